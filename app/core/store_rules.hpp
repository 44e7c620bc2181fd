// The rules of other subsystems that the state store applies at fixed points.
// The store knows them only through this value, which one file outside core
// composes (app/store_rules.cpp) and the engine installs once. A rule left
// unset passes its input through, so the store's behaviour (and its
// "unchanged means identical" contract) holds either way.
#pragma once

#include <functional>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

struct StoreRules {
  // The load stage: schema migrations and load repair of a document read from
  // the record store, the browser copy or a backup. `today` is YYYY-MM-DD.
  std::function<Json(const Json& document, std::string_view today)> loadStage;
  // Folds older savings-goal records into accounts; runs on every change and
  // every merge result. Returns the very document when there is nothing to fold.
  std::function<Json(const Json& document, std::string_view today)> foldSavingsGoals;
  // Keeps transfer pairs sound: `transactions` is the list after a change,
  // `previous` the list before it (null when everything is to be looked at,
  // as on load and merge), so a repair may look only at what changed.
  // Returns the very list when no pair needs repair.
  std::function<Json(const Json& previous, const Json& transactions)> repairPairs;
  // Converts account names left in account fields of older data into account
  // ids; runs on every merge. Returns the very document when nothing changed.
  std::function<Json(const Json& document)> resolveAccountNames;
  // Keeps the import fingerprint of a transaction whose held version is
  // replaced by a changed one: returns `next` itself or a copy with
  // `importedAs` set.
  std::function<Json(const Json& held, const Json& next)> keepFingerprint;
  // The receipt references a cloud merge makes orphans of: the references of
  // current records that `remote` deletes or holds with another reference.
  // An array of reference texts.
  std::function<Json(const Json& current, const Json& remote)> receiptOrphansOfMerge;
};

// The installed rules, every member set (pass-throughs where none was given).
const StoreRules& storeRules();
void installStoreRules(StoreRules rules);

}  // namespace tolvar
