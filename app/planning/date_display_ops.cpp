// The date display rules as engine operations.
#include "planning/date_display.hpp"
#include "core/preferences.hpp"
#include "planning/dates.hpp"
#include "core/ops.hpp"
#include "planning/planning_ops.hpp"

namespace tolvar {
namespace {

// The format argument: one of the four ids; absent means the stored one.
DateFormat formatArg(const Json& args) {
  const Json& f = optArg(args, "format");
  if (f.isNull()) return readDateFormat();
  // A format that is not text, such as a number, takes the same path as an unknown id and ends in
  // the error below.
  const auto named = f.isString() ? dateFormatNamed(f.asString()) : std::nullopt;
  if (!named) throw ArgError("argument format must be one of slash, dmy, iso, mdy");
  return *named;
}

// Runs fn on text only. A null date answers with an empty string and a value of another type goes
// back as it came, so fn need not check what it gets.
template <class Fn>
Json onDate(const Json& args, Fn&& fn) {
  const Json& date = optArg(args, "date");
  if (date.isNull()) return Json("");
  if (!date.isString()) return date;
  return Json(fn(date.asString()));
}

}  // namespace

void registerDateDisplayOps() {
  // The lambdas capture nothing and the table is static, so the rows stay valid for as long as the
  // program runs.
  static const OpRow ops[] = {
      {"formatDate", [](const Json& a) {
        return onDate(a, [](const std::string& d) { return formatDate(d); });
      }},
      {"formatDateAs", [](const Json& a) {
        // The format is resolved before the date is looked at, so an unknown format is an error
        // even when the date is null.
        const DateFormat f = formatArg(a);
        return onDate(a, [f](const std::string& d) { return formatDateAs(d, f); });
      }},
      {"formatDayMonth", [](const Json& a) {
        const DateFormat f = formatArg(a);
        return onDate(a, [f](const std::string& d) { return formatDayMonth(d, f); });
      }},
      {"formatMonthYear", [](const Json& a) {
        const DateFormat f = formatArg(a);
        return onDate(a, [f](const std::string& d) { return formatMonthYear(d, f); });
      }},
      {"formatDayMonthWords", [](const Json& a) {
        return onDate(a, [](const std::string& d) { return formatDayMonthWords(d); });
      }},
      {"formatShortMonthYear", [](const Json& a) {
        return onDate(a, [](const std::string& d) { return formatShortMonthYear(d); });
      }},
      {"formatYearMonth", [](const Json& a) {
        // Does not go through onDate, because a date of another type must give an empty string
        // here instead of being passed back.
        const Json& date = optArg(a, "date");
        return Json(date.isString() ? formatYearMonth(date.asString()) : std::string());
      }},
      {"readDateFormat", [](const Json&) { return Json(dateFormatId(readDateFormat())); }},
      {"saveDateFormat", [](const Json& a) {
        // An id that is not text becomes an empty view, which matches no row of the table, so
        // slash is stored.
        const Json& id = optArg(a, "id");
        return Json(saveDateFormat(id.isString() ? std::string_view(id.asString()) : std::string_view()));
      }},
      // The choices a settings view offers, in order, with the key the shell keeps
      // the choice under.
      {"dateFormatOptions", [](const Json&) {
        JsonArray options;
        for (const auto& o : DATE_FORMATS)
          options.push_back(Json::obj({{"id", o.id}, {"label", o.label}, {"hint", o.hint}}));
        return Json::obj({{"key", DATE_FORMAT_KEY}, {"options", Json::array(std::move(options))}});
      }},
  };
  registerOps(ops);
}

}  // namespace tolvar
