// The one file that knows which subsystem owns each rule the state store
// applies at its fixed points.
#include "store_rules.hpp"

#include "transactions/account_model.hpp"
#include "transactions/account_removal.hpp"
#include "transactions/transaction_model.hpp"
#include "transactions/transfer_pairing.hpp"

namespace tolvar {

StoreRules composedStoreRules() {
  StoreRules rules;
  // A document as it was stored may hold pairs another device or an older
  // version left broken: they are repaired before anything reads it, and the
  // first write stores the repair.
  rules.loadStage = [](const Json& document, std::string_view) {
    const Json& list = document.get("transactions");
    if (!list.isArray()) return document;
    const Json repaired = repairPairs(Json(), list);
    return repaired.same(list) ? document : document.with("transactions", repaired);
  };
  rules.resolveAccountNames = [](const Json& document) { return resolveAccountNames(document); };
  rules.repairPairs = [](const Json& previous, const Json& transactions) {
    return repairPairs(previous, transactions);
  };
  rules.foldSavingsGoals = [](const Json& document, std::string_view today) { return foldSavingsGoals(document, today); };
  rules.keepFingerprint = [](const Json& held, const Json& next) { return keepImportFingerprint(held, next); };
  return rules;
}

}  // namespace tolvar
