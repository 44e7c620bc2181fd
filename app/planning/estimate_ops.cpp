// The estimate marker as engine operations.
#include "planning/estimate.hpp"

#include "core/ops.hpp"
#include "planning/planning_ops.hpp"

namespace tolvar {

namespace {

// An absent flag reads as false and gives the unmarked form; a present value that is no boolean,
// such as 1, is an error, not true.
bool flag(const Json& args, std::string_view name) { return optBool(args, name, false); }

std::string text(const Json& args) { return optText(args, "text"); }

}  // namespace

void registerEstimateOps() {
  static const OpRow ops[] = {
      {"estimateText", [](const Json& a) {
        // A value that is no string reads as empty text, so with the flag set the answer is "Est.
        // " with nothing after it.
        const Json& v = optArg(a, "value");
        return Json(estimateText(v.isString() ? v.asString() : std::string(), flag(a, "estimated")));
      }},
      {"estimateBadge", [](const Json& a) { return estimateBadge(flag(a, "estimated"), flag(a, "headline")); }},
      {"estimatedNoun", [](const Json& a) { return Json(estimatedNoun(text(a), flag(a, "estimated"))); }},
      {"aboutValue", [](const Json& a) { return Json(aboutValue(text(a), flag(a, "estimated"))); }},
  };
  registerOps(ops);
}

}  // namespace tolvar
