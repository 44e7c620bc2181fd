// The one file that knows which subsystem owns each rule the state store
// applies at its fixed points.
#include "store_rules.hpp"

#include "transactions/account_model.hpp"
#include "transactions/account_removal.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

StoreRules composedStoreRules() {
  StoreRules rules;
  rules.resolveAccountNames = [](const Json& document) { return resolveAccountNames(document); };
  rules.foldSavingsGoals = [](const Json& document, std::string_view today) { return foldSavingsGoals(document, today); };
  rules.keepFingerprint = [](const Json& held, const Json& next) { return keepImportFingerprint(held, next); };
  return rules;
}

}  // namespace tolvar
