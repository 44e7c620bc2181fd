// The toast rules: one toast visible at a time, errors stay until dismissed
// and hold back everything but another error, the others replace each other
// at once and last 4 s (6 s with an action).
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar::shell {

// "info", "success" or "error"; anything else is "info".
std::string toastKind(std::string_view kind);

// How a new toast of `kind` arrives while `visible` (a kind, or empty when
// nothing shows): "show", "replace" or "queue".
std::string toastArrival(std::string_view visible, std::string_view kind);

// {"kind", "arrival", "lifetimeMs" (null: until dismissed), "icon" ("tick",
// "alert" or null), "live" ("assertive" or "polite"), "fadeMs",
// "fadeGraceMs", "dismissLabel"} for one toast.
Json toastPlan(const Json& args);

}  // namespace tolvar::shell
