#pragma once

#include "core/json.hpp"

namespace tolvar::host {

// The birth time of the running program file in nanoseconds since 1970, as a
// decimal text, or null when it cannot be read.
Json installStamp(const Json& args);

}  // namespace tolvar::host
