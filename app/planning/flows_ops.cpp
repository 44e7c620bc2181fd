// The flows and breakdowns as engine operations. The reads of the
// transaction list are queries: their pure form takes `transactions` (and
// `accounts` and the rest as arguments), their session form reads the
// current document; flowSummary and categorySpend take `period` with `today`
// to look at one reporting period (what a caller outside the engine cannot
// narrow the list to itself).
#include "planning/flows.hpp"

#include "core/ops.hpp"
#include "planning/periods.hpp"
#include "planning/planning_ops.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// A member of the document, or else the argument of that name.
const Json& docOrArg(const Json& doc, const Json& a, std::string_view name) {
  // The argument is looked at first and the document's member only when it is null, so a caller
  // can try other accounts without changing the document. The answer is a reference into one of
  // the two, so both must outlive its use.
  if (const Json& given = optArg(a, name); !given.isNull()) return given;
  return doc.get(name);
}

// The reporting period `period` (with `today`) when one is given.
DateTest dateTest(const Json& a) {
  const std::string period = optText(a, "period");
  // With no period the list stays whole, and `today` is not even read, so it need not be given.
  if (period.empty()) return std::nullopt;
  return periodFilter(period, argDate(a, "today"));
}

// An absent or null argument gives the empty set, which flowSummary takes as every account.
// Entries that are not strings are passed over.
AccountSet accountSet(const Json& a, std::string_view name) {
  AccountSet set;
  const Json& v = optArg(a, name);
  if (v.isNull()) return set;
  for (const Json& id : argArray(a, name).items())
    if (id.isString()) set.insert(id.asString());
  return set;
}

// Keeps the order and any duplicates of the argument, and passes over entries that are not
// strings.
std::vector<std::string> texts(const Json& a, std::string_view name) {
  std::vector<std::string> out;
  for (const Json& m : argArray(a, name).items())
    if (m.isString()) out.push_back(m.asString());
  return out;
}

// Keeps "no list given" apart from "an empty list given", which one plain vector could not tell
// apart.
std::optional<std::vector<std::string>> optTexts(const Json& a, std::string_view name) {
  if (optArg(a, name).isNull()) return std::nullopt;
  return texts(a, name);
}

// Filled by position, so the order here must stay that of ReportFilter's fields. The first four
// are plain strings, and two of them swapped would still compile.
ReportFilter reportFilter(const Json& a) {
  return {optString(a, "from"), optString(a, "to"), optString(a, "profile"), optString(a, "account"),
          optTexts(a, "categories")};
}

// Entries keep the order they were sent in. topCategories keeps the first n - 1, so the caller
// sends them largest first. A missing category becomes "" and a missing amount 0.
std::vector<CategoryTotal> totalsFrom(const Json& a) {
  std::vector<CategoryTotal> out;
  for (const Json& t : argArray(a, "totals").items())
    out.push_back({t.get("category").stringOr(""), t.get("spent").numberOr(0)});
  return out;
}

}  // namespace

// Two tables: an op sees only its arguments, a query sees the document first and the arguments
// second. Queries read the list itself from the document's `transactions`, while accounts,
// profiles and merchant names can be replaced by an argument.
void registerFlowsOps() {
  static const OpRow ops[] = {
      {"topCategories", [](const Json& a) {
         return categoryTotalsJson(topCategories(totalsFrom(a), optInteger(a, "n", 6)));
       }},
      {"perHundred", [](const Json& a) {
         const auto v = perHundred(argNumber(a, "amount"), argNumber(a, "base"));
         // No percentage is answered as null, not 0, so a caller can tell "no base" from "nothing
         // of it".
         return v ? Json(*v) : Json();
       }},
      {"categoryMatrix", [](const Json& a) { return categoryMatrix(argObject(a, "report")); }},
      {"reportFileName", [](const Json& a) {
         return Json(reportFileName(reportFilter(a), optString(a, "kind"), argString(a, "extension")));
       }},
      {"flowSegments", [](const Json&) {
         JsonArray out;
         for (const char* s : FLOW_SEGMENTS) out.emplace_back(s);
         return Json::array(std::move(out));
       }},
      {"monthColumns", [](const Json&) {
         JsonArray out;
         for (const auto& c : monthColumns())
           out.push_back(Json::obj({{"key", c.key}, {"label", c.label}, {"color", c.color}}));
         return Json::array(std::move(out));
       }},
  };
  static const QueryRow queries[] = {
      {"flowSummary", [](const Json& doc, const Json& a) {
         return flowSummaryJson(flowSummary(doc.get("transactions"), docOrArg(doc, a, "accounts"), accountSet(a, "within"),
                                            dateTest(a)));
       }, "transactions"},
      {"categorySpend", [](const Json& doc, const Json& a) {
         return categoryTotalsJson(categorySpend(doc.get("transactions"), dateTest(a)));
       }, "transactions"},
      {"monthSeries", [](const Json& doc, const Json& a) {
         // The closing `false` leaves `future` out of the rows, since there is no `today` here to
         // judge it by.
         return monthFlowsJson(monthSeries(doc.get("transactions"), texts(a, "months"), docOrArg(doc, a, "accounts"),
                                           optString(a, "lastDate")),
                               false);
       }, "transactions"},
      {"financialYearMonths", [](const Json& doc, const Json& a) {
         // `fy` is the year the July falls in: 2024 runs from 2024-07 to 2025-06. `today` only
         // marks months as future; `lastDate` is what cuts transactions off.
         return monthFlowsJson(financialYearMonths(doc.get("transactions"), argInteger(a, "fy"), argDate(a, "today"),
                                                   docOrArg(doc, a, "accounts"), optString(a, "lastDate")),
                               true);
       }, "transactions"},
      {"profileStats", [](const Json& doc, const Json& a) {
         // Not docOrArg, because the fallback is profileList and not the bare member: a document
         // without profiles still gets the default ones.
         const Json& given = optArg(a, "profiles");
         return profileStats(doc.get("transactions"), given.isNull() ? profileList(doc) : given, optText(a, "period"),
                             argDate(a, "today"));
       }, "transactions"},
      {"topMerchants", [](const Json& doc, const Json& a) {
         // The display aliases come under the name `merchants`, in the arguments as in the
         // document.
         return topMerchants(doc.get("transactions"), optText(a, "period"), argDate(a, "today"),
                             optInteger(a, "limit", 6), docOrArg(doc, a, "merchants"));
       }, "transactions"},
      {"receiptsMissing", [](const Json& doc, const Json& a) {
         return receiptsMissing(doc.get("transactions"), optText(a, "period"), argDate(a, "today"));
       }, "transactions"},
      {"categoryReport", [](const Json& doc, const Json& a) {
         // Filtered before it is grouped, so sections, accounts and totals cover only the rows
         // that pass.
         return categoryReport(filterForReport(doc.get("transactions"), reportFilter(a)), optArg(a, "categoryOrder"),
                               optArg(a, "accountOrder"));
       }, "transactions"},
      {"filterForReport", [](const Json& doc, const Json& a) {
         return filterForReport(doc.get("transactions"), reportFilter(a));
       }, "transactions"},
  };
  registerOps(ops);
  registerQueries(queries);
}

}  // namespace tolvar
