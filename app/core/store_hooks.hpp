// The rules of other subsystems that the state store applies at fixed points.
// Each is called from exactly one place in the store, and each returns its
// input itself until the subsystem that owns the rule provides it, so the
// store's behaviour (and its "unchanged means identical" contract) holds
// either way.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar::hooks {

// The load stage: schema migrations and load repair of a document read from
// the record store, the browser copy or a backup. `today` is YYYY-MM-DD.
Json loadStage(const Json& document, std::string_view today);

// Folds older savings-goal records into accounts; runs on every change and
// every merge result. Returns the very document when there is nothing to fold.
Json foldSavingsGoals(const Json& document, std::string_view today);

// Keeps transfer pairs sound after a change; returns the very list when no
// pair needs repair.
Json repairPairs(const Json& transactions);

// Converts account names left in account fields of older data into account
// ids; runs on every merge. Returns the very document when nothing changed.
Json resolveAccountNames(const Json& document);

// Keeps the import fingerprint of a transaction whose held version is
// replaced by a changed one: returns `next` itself or a copy with
// `importedAs` set.
Json keepFingerprint(const Json& held, const Json& next);

// The receipt references a cloud merge makes orphans of: the references of
// current records that `remote` deletes or holds with another reference.
// An array of reference texts.
Json receiptOrphansOfMerge(const Json& current, const Json& remote);

}  // namespace tolvar::hooks
