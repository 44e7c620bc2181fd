// The estimate marker: values that rest on assumptions (a loan balance
// counted from its start date, a projected pay-off date, a balance worked out
// from imported transactions) are marked, not hidden. Each form is switched by
// a flag that is false for exact values, and then adds nothing.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

inline constexpr std::string_view ESTIMATE_PREFIX = "Est.";

// "Est. $1,234.00" in text.
std::string estimateText(std::string_view value, bool estimated);
// The prefix as its own styled element before a value, for a view model:
// null for an exact value, else {"text": "Est.", "headline": bool}, the
// headline variant drawn larger.
Json estimateBadge(bool estimated, bool headline = false);
// "an estimated $1,200 in interest": the sentence form before a noun.
std::string estimatedNoun(std::string_view text, bool estimated);
// "about 2.5 years": the sentence form before a value.
std::string aboutValue(std::string_view text, bool estimated);

}  // namespace tolvar
