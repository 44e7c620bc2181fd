// The appearance preferences: theme, style, accent hue and the ambient glow,
// read from the raw stored texts (missing or odd values fall back to the
// defaults) with the mapping of styles stored by older versions.
#pragma once

#include <optional>
#include <string_view>

#include "core/json.hpp"

namespace tolvar::shell {

// The hue of a stored accent: a named hue or "h:" and a whole hue 0 to 359.
std::optional<int> accentHue(std::string_view stored);

// From {"theme", "style", "accent", "glass", "ambient": {styleId: stored}}
// (each a stored text or null) to the preferences in force, with the storage
// writes ("writes": {key: value}) and removals ("removes": [key]) that bring
// old values up to date.
Json readAppearance(const Json& stored);

}  // namespace tolvar::shell
