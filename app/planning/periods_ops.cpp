// The periods rules as engine operations.
#include "planning/periods.hpp"
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include "planning/date_display.hpp"
#include "planning/dates.hpp"
#include "core/ops.hpp"
#include "planning/planning_ops.hpp"

namespace tolvar {
namespace {


// An absent range becomes JSON null, which is how all time reaches the caller.
Json rangeJson(const std::optional<PeriodRange>& r) {
  return r ? Json::obj({{"start", r->start}, {"end", r->end}}) : Json();
}

Json optionsJson(const std::vector<PeriodOption>& options) {
  JsonArray items;
  items.reserve(options.size());
  for (const auto& o : options) items.push_back(Json::obj({{"value", o.value}, {"label", o.label}}));
  return Json::array(std::move(items));
}

}  // namespace

// Each row pairs an operation name with a lambda that reads the JSON arguments, calls the function
// of the same name and turns its result back into JSON.
void registerPeriodsOps() {
  static const OpRow ops[] = {
      {"periodRange", [](const Json& a) {
        return rangeJson(periodRange(optText(a, "id"), argDate(a, "today")));
      }},
      {"periodRangeToDate", [](const Json& a) {
        return rangeJson(periodRangeToDate(optText(a, "id"), argDate(a, "today")));
      }},
      // One date gives one answer; a list of dates gives one answer each.
      {"periodFilter", [](const Json& a) {
        // Built once, so a list of dates is tested against a single range.
        const PeriodFilter accepts = periodFilter(optText(a, "id"), argDate(a, "today"));
        // An entry that is not a string counts as outside the period instead of failing the call,
        // which keeps the answers in step with the list.
        auto test = [&](const Json& d) { return d.isString() && accepts(d.asString()); };
        if (a.has("dates")) {
          JsonArray out;
          for (const Json& d : argArray(a, "dates").items()) out.emplace_back(test(d));
          return Json::array(std::move(out));
        }
        return Json(test(optArg(a, "date")));
      }},
      {"comparisonPeriod", [](const Json& a) {
        const auto c = comparisonPeriod(optText(a, "id"), argDate(a, "today"));
        return c ? Json::obj({{"start", c->start}, {"end", c->end}, {"label", c->label}}) : Json();
      }},
      {"periodLabel", [](const Json& a) { return Json(periodLabel(optText(a, "id"), argDate(a, "today"))); }},
      {"periodLabelSoFar", [](const Json& a) {
        return Json(periodLabelSoFar(optText(a, "id"), argDate(a, "today")));
      }},
      {"periodPhrase", [](const Json& a) { return Json(periodPhrase(optText(a, "id"))); }},
      {"periodOptions", [](const Json& a) {
        std::vector<std::string_view> dates;
        // With a null list dates stays empty, and periodOptions then offers the current year.
        const Json& list = optArg(a, "dates");
        if (!list.isNull()) {
          // Only views are stored, so the strings behind them must stay alive until periodOptions
          // returns. Entries that are not strings are skipped.
          for (const Json& d : argArray(a, "dates").items())
            if (d.isString()) dates.emplace_back(d.asString());
        }
        const std::string current = optText(a, "current");
        const PeriodOptions o = periodOptions(dates, argDate(a, "today"), current);
        return Json::obj({{"years", optionsJson(o.years)}, {"fys", optionsJson(o.fys)}, {"months", optionsJson(o.months)}});
      }},
      {"weekStart", [](const Json& a) { return textOrNull(weekStart(optText(a, "date"))); }},
      {"budgetWindow", [](const Json& a) {
        // The returned PeriodRange converts to a filled optional, so this operation answers with
        // an object and not null.
        return rangeJson(budgetWindow(optText(a, "period"), argDate(a, "today"), optText(a, "anchor")));
      }},
  };
  registerOps(ops);
}

}  // namespace tolvar
