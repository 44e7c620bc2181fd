// Removing an account, a stray account name or a bank connection without
// losing the other side of its transfers; folding the older stand-alone
// savings-goal records into savings accounts; the accounts onboarding keeps.
//
// Plans are data: the dialogs show their counts and apply them only once the
// user confirms. Every change is pure and returns the very document when it
// changes nothing; `now` stamps the tombstones it leaves.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

struct RemovalOptions {
  bool keep = false;  // hand-entered transactions move to "Unassigned"
};

// `target`: an account record, or a bare text transactions still carry as
// an account though no account has that id.
// {accountId, reference, keep, delete: [ids], kept: [ids], detach: [ids],
//  unlink: [ids], survivors: [records], holdings: [ids], patches: {id: {setAside?, movedOut?}},
//  receiptsToPurge: [refs]}
Json planAccountRemoval(const Json& state, const Json& target, const RemovalOptions& options = {});
// `accountId` empty: no account record to delete.
Json applyAccountRemoval(const Json& state, const Json& plan, std::string_view accountId, std::string_view now);
Json removeAccount(const Json& state, std::string_view id, const RemovalOptions& options, std::string_view now);
Json removeAccounts(const Json& state, const Json& ids, std::string_view now);
// {accounts: [ids], transactions, holdings, receiptsToPurge: [refs]}
Json removalSummary(const Json& state, const Json& accounts);
Json manualAccountsSummary(const Json& state);

// [{name, count}] sorted by name.
Json orphanAccountNames(const Json& state);
Json removeOrphanName(const Json& state, std::string_view name, const RemovalOptions& options, std::string_view now);

Json removeConnection(const Json& state, std::string_view connectionId, std::string_view now);
// {accounts: [ids], transactions, holdings, receiptsToPurge: [refs]}; null
// when there is no such connection.
Json connectionRemovalSummary(const Json& state, std::string_view connectionId);

// The accounts onboarding keeps when it adds `extraAccounts`.
Json keepReferencedAccounts(const Json& state, const Json& extraAccounts);

// Folds the undeleted records of `savingsAccounts` into accounts of type
// "save"; the very document when there are none. `today` is YYYY-MM-DD.
Json foldSavingsGoals(const Json& state, std::string_view today);

}  // namespace tolvar
