// The typed dd/mm/yyyy day the account form reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvar {

// A typed day "5/3/2024", "05.03.2024" or "5-3-2024" (spaces around
// allowed) as YYYY-MM-DD; nothing when unreadable or not a real day.
std::optional<std::string> readTypedDate(std::string_view text);

}  // namespace tolvar
