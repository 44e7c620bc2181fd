#include "import/import_hooks.hpp"

namespace tolvar::import_hooks {

std::string guessOutType(std::string_view) { return "expense"; }
std::string guessInType(std::string_view, const Json&) { return "income"; }
Json applyMerchantMemory(const Json& transactions, const Json&, const Json&) { return transactions; }
bool transferCandidatesInvolve(const Json&, const Json&) { return false; }

}  // namespace tolvar::import_hooks
