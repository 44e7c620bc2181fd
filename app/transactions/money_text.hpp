// The two pieces of the money and date rules the account form needs: an
// amount written for a message (grouping, two decimals) and a typed
// dd/mm/yyyy day.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvar {

// 1000000000000 -> "1,000,000,000,000.00".
std::string moneyForMessage(double value);
// A typed day "5/3/2024", "05.03.2024" or "5-3-2024" (spaces around
// allowed) as YYYY-MM-DD; nothing when unreadable or not a real day.
std::optional<std::string> readTypedDate(std::string_view text);

}  // namespace tolvar
