// The dates rules as engine operations.
#include "planning/dates.hpp"
#include <algorithm>
#include <cmath>
#include <ctime>
#include "core/js_text.hpp"
#include "core/ops.hpp"
#include "planning/planning_ops.hpp"

namespace tolvar {
namespace {


// NaN gives false, because it is not equal to itself.
bool isWhole(const Json& v) { return v.isNumber() && std::trunc(v.asNumber()) == v.asNumber(); }

Json civilJson(const CivilDate& d) { return Json::obj({{"year", d.year}, {"month", d.month}, {"day", d.day}}); }

}  // namespace

void registerDatesOps() {
  static const OpRow ops[] = {
      {"todayLocal", [](const Json& args) {
        const double now = argNumber(args, "now");
        // Tested here so that the caller gets an error; todayLocal alone would answer with an
        // empty text.
        if (!std::isfinite(now) || std::fabs(now) > kMaxInstantMs) throw ArgError("argument now is not a representable instant");
        // Without an offset the call falls through to the machine's own zone.
        if (!optArg(args, "utcOffsetMinutes").isNull()) return Json(todayAtOffset(now, argNumber(args, "utcOffsetMinutes")));
        return Json(todayLocal(now));
      }},
      {"isValidCalendarDate", [](const Json& args) {
        const Json &y = optArg(args, "y"), &m = optArg(args, "m"), &d = optArg(args, "d");
        // A missing, fractional or non-numeric part names no date, so the answer is false and not
        // an error.
        if (!isWhole(y) || !isWhole(m) || !isWhole(d)) return Json(false);
        // Keeps the casts below defined: converting a double that does not fit int64_t has no
        // defined result.
        if (std::fabs(y.asNumber()) > 1e9 || std::fabs(m.asNumber()) > 1e9 || std::fabs(d.asNumber()) > 1e9) return Json(false);
        return Json(isValidCalendarDate(static_cast<int64_t>(y.asNumber()), static_cast<int64_t>(m.asNumber()),
                                        static_cast<int64_t>(d.asNumber())));
      }},
      {"parseIsoDate", [](const Json& args) {
        const auto d = parseIsoDate(optText(args, "text"));
        return d ? civilJson(*d) : Json();
      }},
      {"dayNumber", [](const Json& args) {
        const auto n = dayNumber(optText(args, "date"));
        // Day counts of four-digit years are far below 2^53, so the double holds them exactly.
        return n ? Json(static_cast<double>(*n)) : Json();
      }},
      {"dateOfDay", [](const Json& args) {
        // A fraction belongs to the day it falls in: -0.5 becomes -1, which is 1969-12-31.
        const double n = std::floor(argNumber(args, "n"));
        // 1e8 days is roughly 273,800 years either side of 1970, so the year still fits the int in
        // CivilDate.
        if (!std::isfinite(n) || std::fabs(n) > 1e8) throw ArgError("argument n is outside the calendar");
        return Json(dateOfDay(static_cast<int64_t>(n)));
      }},
      {"addMonthsClamped", [](const Json& args) {
        const Json& date = optArg(args, "date");
        // Read before the date is examined, so a fractional n is an error even when the date is
        // unreadable.
        const int64_t n = argInteger(args, "n");
        if (!date.isString() || !parseIsoDate(date.asString())) return date;  // unchanged
        // The limit is 100,000 years of months each way. It follows the date test, so an
        // unreadable date is returned whatever the size of n.
        if (std::llabs(n) > 12 * 100000) throw ArgError("argument n is outside the calendar");
        return Json(addMonthsClamped(date.asString(), n));
      }},
      {"daysInMonth", [](const Json& args) {
        const int64_t y = argInteger(args, "y"), m = argInteger(args, "m");
        // Stricter than daysInMonth itself, which would carry month 0 into the year before.
        if (m < 1 || m > 12) throw ArgError("argument m must be a month from 1 to 12");
        return Json(daysInMonth(y, m));
      }},
      {"financialYearOf", [](const Json& args) {
        const auto fy = financialYearOf(optText(args, "date"));
        return fy ? Json(*fy) : Json();
      }},
      {"currentFinancialYear", [](const Json& args) { return Json(*financialYearOf(argDate(args, "today"))); }},
      {"inFinancialYear", [](const Json& args) {
        const Json& n = optArg(args, "n");
        if (!isWhole(n)) return Json(false);
        return Json(inFinancialYear(optText(args, "date"), static_cast<int64_t>(n.asNumber())));
      }},
      {"fyLabel", [](const Json& args) { return Json(fyLabel(argInteger(args, "n"))); }},
      {"financialYearRange", [](const Json& args) {
        const auto span = financialYearRange(optText(args, "date"), optInteger(args, "yearsBack", 0));
        return span ? Json::obj({{"from", span->from}, {"to", span->to}}) : Json();
      }},
      {"fyLabelOfRange", [](const Json& args) {
        return textOrNull(fyLabelOfRange(optText(args, "from"), optText(args, "to")));
      }},
      {"parseTypedDate", [](const Json& args) { return textOrNull(parseTypedDate(optText(args, "text"))); }},
      {"toSlashDate", [](const Json& args) {
        const Json& date = optArg(args, "date");
        if (date.isNull()) return Json("");
        // Passes a value of another type back as it is, as the display operations do for their
        // dates.
        if (!date.isString()) return date;
        return Json(toSlashDate(date.asString()));
      }},
      {"maskTypedDate", [](const Json& args) { return Json(maskTypedDate(optText(args, "text"))); }},
  };
  registerOps(ops);
}

}  // namespace tolvar
