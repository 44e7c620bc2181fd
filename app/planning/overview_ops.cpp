// The Overview's rules and its view model as engine operations.
#include "core/op_args.hpp"
#include "core/ops.hpp"
#include "planning/date_display.hpp"
#include "planning/money.hpp"
#include "planning/overview.hpp"
#include "planning/planning_ops.hpp"

namespace tolvar {
namespace {

// cardStatusText {status, money?, date?}: `money` names a money formatter
// ("formatMoney" by default), `date` a date format id (the day and month in
// words, 5 Mar, by default).
Json cardStatusTextOf(const Json& a) {
  const CardStatus s = cardStatusFrom(argObject(a, "status"));
  MoneyFormat money = MoneyFormat::Money;
  if (const std::string m = optText(a, "money"); !m.empty()) {
    const auto named = moneyFormatNamed(m);
    if (!named) throw ArgError("Unknown money formatter: " + m);
    money = *named;
  }
  DateText date = [](std::string_view d) { return formatDayMonthWords(d); };
  if (const std::string f = optText(a, "date"); !f.empty()) {
    const auto format = dateFormatNamed(f);
    if (!format) throw ArgError("Unknown date format: " + f);
    date = [format](std::string_view d) { return formatDayMonth(d, *format); };
  }
  return Json(cardStatusText(s, [money](double v) { return "$" + formatWith(money, v); }, date));
}

}  // namespace

void registerOverviewOps() {
  static const OpRow ops[] = {
      // cardStatus {account, balance, today}
      {"cardStatus", [](const Json& a) {
         return cardStatusJson(cardStatus(argObject(a, "account"), argNumber(a, "balance"), argDate(a, "today")));
       }},
      {"cardStatusText", cardStatusTextOf},
      // oweModel {loans, accounts (the spending accounts), balances, today}
      {"oweModel", [](const Json& a) {
         return oweModel(argArray(a, "loans"), argArray(a, "accounts"), argObject(a, "balances"), argDate(a, "today"));
       }},
      // goalJars {earned, invested, saved, investPct?, savePct?}
      {"goalJars", [](const Json& a) {
         const auto pct = [&](std::string_view k) { return optArg(a, k).isNull() ? 25.0 : argNumber(a, k); };
         return goalJarsJson(goalJars(argNumber(a, "earned"), argNumber(a, "invested"), argNumber(a, "saved"),
                                      pct("investPct"), pct("savePct")));
       }},
      // accountCardStyle {banks, accounts, connections}
      {"accountCardStyle", [](const Json& a) {
         return accountCardStyle(optArg(a, "banks"), argArray(a, "accounts"), optArg(a, "connections"));
       }},
  };
  static const QueryRow queries[] = {
      // overviewView {today, style?}
      {"overviewView", [](const Json& doc, const Json& a) {
         return overviewView(doc, {argDate(a, "today"), optText(a, "style")});
       }},
  };
  registerOps(ops);
  registerQueries(queries);
  static const QueryRow quick[] = {
      // quickView {kind, name?, color?, account?, profile?, period?, today, fy?}
      {"quickView", [](const Json& doc, const Json& a) {
         QuickViewTarget q{optText(a, "kind", "account"), optText(a, "name"), optText(a, "color"), optText(a, "account"),
                           optText(a, "profile"), optText(a, "period"), argDate(a, "today"), std::nullopt};
         if (!optArg(a, "fy").isNull()) q.fy = static_cast<int>(argInteger(a, "fy"));
         return quickView(doc, q);
       }},
  };
  registerQueries(quick);
}

}  // namespace tolvar
