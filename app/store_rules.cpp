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
  // Pairs are made sound as a document arrives, so a stored pair that an
  // older version or another device left broken is repaired before anything
  // counts it (the first write stores the repair).
  rules.loadStage = [](const Json& document, std::string_view) {
    const Json& list = document.get("transactions");
    if (!list.isArray()) return document;
    Json repaired = repairPairs(Json(), list);
    return repaired.same(list) ? document : document.with("transactions", std::move(repaired));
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
