// The device's preferences as the engine sees them: a copy of the entries the
// shell keeps in its local preference store (key to stored value), handed in
// at start and on every change with `setPreferences`. Operations that depend
// on a device preference, such as the date display format, read it here;
// the engine never reads the store itself. A `tolvar-engine` session may set
// them too. The engine runs on one thread; so do these.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

// The stored value of a key, or null when it is not set.
Json preference(std::string_view key);
// Sets one key; null removes it.
void setPreference(std::string_view key, Json value);
// Merges an object of key to value (null removes the key). With `replace`
// the preferences become exactly `values`. Throws JsonError when `values` is
// not an object.
void setPreferences(const Json& values, bool replace = false);
// Every preference as an object; the same value until something changes.
Json preferences();

}  // namespace tolvar
