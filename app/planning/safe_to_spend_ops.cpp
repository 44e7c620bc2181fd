// Safe to spend as engine operations.
#include "core/ops.hpp"
#include "planning/planning_ops.hpp"
#include "planning/safe_to_spend.hpp"
#include "planning/safe_to_spend_card.hpp"
#include "transactions/balances.hpp"

namespace tolvar {

namespace {

const Json& listArg(const Json& a, std::string_view name) {
  const Json& v = optArg(a, name);
  if (v.isNull()) {
    static const Json kEmpty = Json::array();
    return kEmpty;
  }
  return argArray(a, name);
}

std::unordered_set<std::string> keysArg(const Json& a) {
  std::unordered_set<std::string> keys;
  for (const Json& k : listArg(a, "committedKeys").items())
    if (k.isString()) keys.insert(k.asString());
  return keys;
}

std::optional<int64_t> daysArg(const Json& a) {
  if (optArg(a, "days").isNull()) return std::nullopt;
  return argInteger(a, "days");
}

// The streams given, or those of the document for today.
Json streamsFor(const Json& doc, const Json& a, const std::string& today) {
  const Json& given = optArg(a, "streams");
  return given.isNull() ? documentStreams(doc, today) : argArray(a, "streams");
}

DateFormat formatArg(const Json& a) {
  // The user's own format unless one is named.
  if (optArg(a, "format").isNull()) return readDateFormat();
  const auto f = dateFormatNamed(argString(a, "format"));
  if (!f) throw ArgError("argument format must be a date format id");
  return *f;
}

}  // namespace

void registerSafeToSpendOps() {
  static const OpRow ops[] = {
      // safeToSpendView {available, setAside, commitments, pace, allocated, today, days?, billsConfirmed?}
      {"safeToSpendView", [](const Json& a) {
         return safeToSpendFiguresJson(safeToSpendView(
             argNumber(a, "available"), argNumber(a, "setAside"), listArg(a, "commitments"), argNumber(a, "pace"),
             argNumber(a, "allocated"), argString(a, "today"), optInteger(a, "days", DEFAULT_HORIZON_DAYS),
             optInteger(a, "billsConfirmed", 0)));
       }},
      {"horizonDays", [](const Json& a) {
         return Json(static_cast<double>(horizonDays(optArg(a, "nextPay"), argString(a, "today"))));
       }},
      // spendingPace {transactions, today, committedKeys, monthStart}
      {"spendingPace", [](const Json& a) {
         const auto pace =
             spendingPace(argArray(a, "transactions"), argString(a, "today"), keysArg(a), argString(a, "monthStart"));
         return pace ? Json(*pace) : Json();
       }},
      {"goalAllocation", [](const Json& a) { return Json(goalAllocation(argObject(a, "goal"), argString(a, "today"))); }},
      {"putInThisMonth", [](const Json& a) {
         return Json(putInThisMonth(argString(a, "account"), argArray(a, "transactions"), argString(a, "today")));
       }},
      {"monthlyGoalProgress", [](const Json& a) {
         return monthlyGoalProgress(argObject(a, "goal"), argArray(a, "transactions"), argString(a, "today"));
       }},
      {"suggestedMonthlyGoal", [](const Json& a) {
         return Json(suggestedMonthlyGoal(argObject(a, "goal"), argString(a, "today")));
       }},
      {"goalPercent", [](const Json& a) {
         const auto p = goalPercent(argObject(a, "goal"));
         return p ? Json(static_cast<double>(*p)) : Json();
       }},
      // accountShortfalls {streams, accounts, balances, today, days?}
      {"accountShortfalls", [](const Json& a) {
         return accountShortfalls(argArray(a, "streams"), argArray(a, "accounts"), argObject(a, "balances"),
                                  argString(a, "today"), optInteger(a, "days", SHORTFALL_DAYS));
       }},
      {"perPeriod", [](const Json& a) { return Json(perPeriod(argNumber(a, "amount"), optText(a, "period", "day"))); }},
      {"safePeriods", [](const Json&) {
         JsonArray out;
         for (const SafePeriod& p : SAFE_PERIODS)
           out.push_back(Json::obj({{"id", Json(std::string(p.id))},
                                    {"days", Json(static_cast<double>(p.days))},
                                    {"word", Json(std::string(p.word))},
                                    {"label", Json(std::string(p.label))}}));
         return Json::array(std::move(out));
       }},
  };
  static const QueryRow queries[] = {
      // safeToSpend {state, today, streams?, days?}: the whole model; the
      // streams are the document's own for today unless given.
      {"safeToSpend", [](const Json& doc, const Json& a) {
         const std::string& today = argDate(a, "today");
         return safeToSpendJson(
             safeToSpend(doc.get("transactions"), doc.get("accounts"), streamsFor(doc, a, today), today, daysArg(a)));
       }},
      // documentShortfalls {state, today, days?}: the per-account shortfalls
      // of the document's own streams and balances.
      {"documentShortfalls", [](const Json& doc, const Json& a) {
         const std::string& today = argDate(a, "today");
         return accountShortfalls(streamsFor(doc, a, today), doc.get("accounts"),
                                  accountBalances(doc.get("accounts"), doc.get("transactions")), today,
                                  optInteger(a, "days", SHORTFALL_DAYS));
       }},
      // safeToSpendCard {state, today, period?, format?, scoped?}: the Insights
      // view's card with its working; null without a transaction. The period
      // is the device's Day/Week choice (anything else reads as a day).
      {"safeToSpendCard", [](const Json& doc, const Json& a) {
         SafeToSpendCardOptions o;
         const std::string period = optText(a, "period", "day");
         o.period = safePeriodNamed(period).id;
         o.format = formatArg(a);
         o.scoped = optBool(a, "scoped", false);
         return Json::obj({{"card", safeToSpendCardOf(doc, argDate(a, "today"), o)}});
       }},
  };
  registerOps(ops);
  registerQueries(queries);
}

}  // namespace tolvar
