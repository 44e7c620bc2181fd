#include "planning/estimate.hpp"

#include "core/ops.hpp"
#include "core/js_text.hpp"

namespace tolvar {

std::string estimateText(std::string_view value, bool estimated) {
  if (!estimated) return std::string(value);
  return std::string(ESTIMATE_PREFIX) + " " + std::string(value);
}

Json estimateBadge(bool estimated, bool headline) {
  if (!estimated) return Json();
  return Json::obj({{"text", ESTIMATE_PREFIX}, {"headline", headline}});
}

// What follows the sentence forms reads on, so its first letter is lowered.
std::string estimatedNoun(std::string_view text, bool estimated) {
  if (!estimated) return std::string(text);
  return "an estimated " + lowerFirst(text);
}

std::string aboutValue(std::string_view text, bool estimated) {
  if (!estimated) return std::string(text);
  return "about " + lowerFirst(text);
}

namespace {

bool flag(const Json& args, std::string_view name) {
  return optArg(args, name).isNull() ? false : argBool(args, name);
}

std::string text(const Json& args) {
  const Json& v = optArg(args, "text");
  return v.isString() ? v.asString() : std::string();
}

const OpRegistrar opEstimateText("estimateText", [](const Json& a) {
  const Json& v = optArg(a, "value");
  return Json(estimateText(v.isString() ? v.asString() : std::string(), flag(a, "estimated")));
});
const OpRegistrar opEstimateBadge("estimateBadge",
                                  [](const Json& a) { return estimateBadge(flag(a, "estimated"), flag(a, "headline")); });
const OpRegistrar opEstimatedNoun("estimatedNoun",
                                  [](const Json& a) { return Json(estimatedNoun(text(a), flag(a, "estimated"))); });
const OpRegistrar opAboutValue("aboutValue",
                               [](const Json& a) { return Json(aboutValue(text(a), flag(a, "estimated"))); });

}  // namespace
}  // namespace tolvar
