// The en-AU name order as engine operations: the shell's tests hold it
// against the page's own collator.
#include <algorithm>

#include "core/ops.hpp"
#include "planning/collation.hpp"
#include "planning/planning_ops.hpp"

namespace tolvar {

void registerCollationOps() {
  static const OpRow ops[] = {
      {"localeCompare", [](const Json& a) { return Json(collationCompare(argString(a, "a"), argString(a, "b"))); }},
      // The texts of `names` in locale order (equal names keep their order).
      {"localeSort", [](const Json& a) {
         std::vector<std::pair<std::u32string, Json>> keyed;
         for (const Json& n : argArray(a, "names").items())
           if (n.isString()) keyed.emplace_back(collationKey(n.asString()), n);
         std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
         JsonArray out;
         for (auto& k : keyed) out.push_back(std::move(k.second));
         return Json::array(std::move(out));
       }},
  };
  registerOps(ops);
}

}  // namespace tolvar
