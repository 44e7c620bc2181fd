// The single call sites, for the import, of rules that belong to other
// subsystems: the type guesses and the merchant memory of categorisation,
// and the transfer candidates of pairing.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar::import_hooks {

// "sent" or "expense".
std::string guessOutType(std::string_view description);
// "received" or "income".
std::string guessInType(std::string_view description, const Json& merchantCategories);
// The rows with remembered categories applied (the list itself when none applies).
Json applyMerchantMemory(const Json& transactions, const Json& merchantCategories, const Json& categoryNames);
// Whether a transfer candidate pair over `transactions` involves one of `newIds`.
bool transferCandidatesInvolve(const Json& transactions, const Json& newIds);

}  // namespace tolvar::import_hooks
