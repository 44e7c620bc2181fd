// Budget caps as engine operations: the rules of a cap, the "Budget caps"
// view model, and the two changes of the document's `budgetCaps`.
#include "planning/budgets.hpp"

#include "core/ops.hpp"
#include "planning/planning_ops.hpp"

namespace tolvar {
namespace {

// An explicit `today` among the arguments wins. The context's day fills in only when the argument
// is absent, so a change sent without a date still gets one. With neither, argDate is left to deal
// with the missing argument.
const std::string& todayOf(const Json& a, const ChangeContext& ctx) {
  if (!ctx.today.empty() && !a.has("today")) return ctx.today;
  return argDate(a, "today");
}

}  // namespace

// Plain operations see only their arguments, queries also read the document, and changes return
// the document to keep. Handing back the very document passed in is how setCap and removeCap say
// that nothing changed.
void registerBudgetsOps() {
  static const OpRow ops[] = {
      {"normaliseCap", [](const Json& a) { return capJson(normaliseCap(optArg(a, "cap"))); }},
      {"makeCap", [](const Json& a) {
         return makeCap(argNumber(a, "amount"), optText(a, "period"), argDate(a, "today"));
       }},
      {"capSpent", [](const Json& a) {
         const Json& w = argObject(a, "window");
         const PeriodRange window{argDate(w, "start"), argDate(w, "end")};
         return Json(capSpent(argArray(a, "transactions"), optString(a, "category"), window, argDate(a, "today")));
       }},
      {"readCapLimit", [](const Json& a) {
         const CapLimit r = readCapLimit(optString(a, "text"));
         // Both keys are present in each reply. A text that asks for nothing, such as "0", gives
         // null for both, which sets it apart from a refused limit.
         return Json::obj({{"amount", r.amount ? Json(*r.amount) : Json()}, {"message", textOrNull(r.message)}});
       }},
      {"budgetPeriods", [](const Json&) {
         JsonArray out;
         for (const auto& p : budgetPeriods())
           out.push_back(Json::obj({{"id", p.id}, {"label", p.label}, {"noun", p.noun}}));
         return Json::array(std::move(out));
       }},
  };
  static const QueryRow queries[] = {
      {"budgetsView", [](const Json& doc, const Json& a) { return budgetsView(doc, argDate(a, "today")); }},
  };
  static const ChangeRow changes[] = {
      {"setCap", [](const Json& doc, Json a, const ChangeContext& ctx) {
         // The day matters here because a fortnight's anchor is worked out from it; removeCap
         // needs no day.
         return setCap(doc, optString(a, "category"), argNumber(a, "amount"), optText(a, "period"), todayOf(a, ctx));
       }},
      {"removeCap", [](const Json& doc, Json a, const ChangeContext&) {
         return removeCap(doc, argString(a, "category"));
       }},
  };
  registerOps(ops);
  registerQueries(queries);
  registerChanges(changes);
}

}  // namespace tolvar
