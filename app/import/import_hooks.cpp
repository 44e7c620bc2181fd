#include "import/import_hooks.hpp"

#include "transactions/categorise_memory.hpp"

namespace tolvar::import_hooks {

std::string guessOutType(std::string_view description) { return tolvar::guessOutType(description); }
std::string guessInType(std::string_view description, const Json& memory) {
  return tolvar::guessInType(description, memory);
}
Json applyMerchantMemory(const Json& transactions, const Json& memory, const Json& categoryNames) {
  return tolvar::applyMerchantMemory(transactions, memory, categoryNames);
}
bool transferCandidatesInvolve(const Json&, const Json&) { return false; }

}  // namespace tolvar::import_hooks
