/*
 * Forwards the import's type guesses and merchant memory to the namespace above, and works out
 * itself only whether new rows take part in a transfer candidate pair.
 */
#include "import/import_hooks.hpp"

#include <unordered_set>

#include "transactions/categorise_memory.hpp"
#include "transactions/transfer_pairing.hpp"

namespace tolvar::import_hooks {

// The `tolvar::` qualifier is needed: the bare name would find this function again and recurse
// without end.
std::string guessOutType(std::string_view description) { return tolvar::guessOutType(description); }
std::string guessInType(std::string_view description, const Json& memory) {
  return tolvar::guessInType(description, memory);
}
Json applyMerchantMemory(const Json& transactions, const Json& memory, const Json& categoryNames) {
  return tolvar::applyMerchantMemory(transactions, memory, categoryNames);
}
// As the review opened for new rows first lists them: the default window,
// typed rows included.
bool transferCandidatesInvolve(const Json& transactions, const Json& newIds) {
  if (!newIds.isArray() || newIds.empty()) return false;
  std::unordered_set<std::string> fresh;
  for (const Json& id : newIds.items())
    if (id.isString()) fresh.insert(id.asString());
  // One new side is enough, so a new row paired with an older one counts.
  for (const CandidatePair& c : transferCandidates(transactions, 3, false))
    if (fresh.count(c.out.get("id").stringOr("")) || fresh.count(c.in.get("id").stringOr(""))) return true;
  return false;
}

}  // namespace tolvar::import_hooks
