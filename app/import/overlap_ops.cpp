// The overlap rules of imports, registered by name.
#include "core/ops.hpp"
#include "import/import_ops.hpp"
#include "import/overlap.hpp"

namespace tolvar {
namespace {

// Copies the items out for the rules that take a JsonArray rather than a Json; a value that is not
// an array gives an empty list instead of an error.
JsonArray itemsOf(const Json& v) { return v.isArray() ? v.items().toVector() : JsonArray(); }

}  // namespace

// Each row pairs an op name with a lambda that unpacks the named arguments, calls one rule from
// overlap.hpp and turns its result struct back into Json.
void registerOverlapOps() {
  static const OpRow ops[] = {
      {"normaliseForMatch", [](const Json& a) { return Json(normaliseForMatch(optString(a, "description"))); }},
      {"descriptionSimilarity",
       [](const Json& a) { return Json(descriptionSimilarity(optString(a, "a"), optString(a, "b"))); }},
      // {held, incoming}: {exactCount, fresh, possible: [{row, match, distance, similarity, skip}]}
      {"compareImport",
       [](const Json& a) {
         const Json& held = argArray(a, "held");
         const Json& incoming = argArray(a, "incoming");
         // The comparison holds row indices, not rows, so both arrays are passed again to turn
         // those indices into the rows the caller sees.
         return comparisonJson(compareImport(held, incoming), held, incoming);
       }},
      {"sameAccountCheck",
       [](const Json& a) {
         const SameAccount r = sameAccountCheck(itemsOf(argArray(a, "counted")), itemsOf(argArray(a, "indexed")));
         return Json::obj({{"count", static_cast<double>(r.count)}, {"of", static_cast<double>(r.of)}, {"same", r.same}});
       }},
      {"findElsewhere",
       [](const Json& a) {
         auto e = findElsewhere(argArray(a, "held"), itemsOf(argArray(a, "incoming")), argArray(a, "accounts"));
         // No other account fits: the op answers null, not an object with zero counts.
         if (!e) return Json();
         return Json::obj(
             {{"account", e->account}, {"count", static_cast<double>(e->count)}, {"of", static_cast<double>(e->of)}});
       }},
      {"matchBankRows",
       [](const Json& a) {
         // Without a dayWindow argument the window is kOverlapDayWindow, three days.
         BankMatch m = matchBankRows(argArray(a, "incoming"), argArray(a, "held"),
                                     static_cast<int>(optInteger(a, "dayWindow", kOverlapDayWindow)));
         return Json::obj({{"pairs", Json::array(std::move(m.pairs))},
                           {"fresh", Json::array(std::move(m.fresh))},
                           {"alreadyImported", Json::array(std::move(m.alreadyImported))}});
       }},
      {"pairConfidence", [](const Json& a) { return Json(pairConfidence(argObject(a, "pair"))); }},
      {"autoOrAsk",
       [](const Json& a) {
         // Without minConfidence only "high" pairs land in auto; "medium" and "low" ones go to
         // ask.
         AutoOrAsk r = autoOrAsk(argArray(a, "pairs"), optText(a, "minConfidence", "high"));
         return Json::obj({{"auto", Json::array(std::move(r.autoPairs))}, {"ask", Json::array(std::move(r.ask))}});
       }},
      {"mergeIntoBankRow",
       [](const Json& a) { return mergeIntoBankRow(argObject(a, "incoming"), argObject(a, "manual")); }},
      {"applyMergeDecisions",
       [](const Json& a) {
         // Decisions are optional. Anything but an object becomes an empty one, which means no
         // pair has been decided: bank rows are added and hand-entered ones kept.
         const Json& d = optArg(a, "decisions");
         MergeDecisions r =
             applyMergeDecisions(argArray(a, "pairs"), argArray(a, "fresh"), d.isObject() ? d : Json::object());
         return Json::obj({{"add", Json::array(std::move(r.add))},
                           {"remove", Json::array(std::move(r.remove))},
                           {"unsure", Json::array(std::move(r.unsure))}});
       }},
  };
  registerOps(ops);
}

}  // namespace tolvar
