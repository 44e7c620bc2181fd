#include "planning/estimate.hpp"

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

}  // namespace tolvar
