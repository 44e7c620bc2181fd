// Transactions waiting in "Unassigned": for a profile (whose tax return the
// money belongs to) or for an account. The profile and account decks walk a
// triage queue of them, one transaction a card; decisions apply in one
// change when the deck closes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

bool needsProfile(const Json& tx);
bool needsAccount(const Json& tx);
size_t waitingCount(const Json& transactions);
// Profiles as records ({name}) or names.
std::string defaultImportProfile(const Json& profiles);
std::string unassignedSummary(size_t unassigned, size_t merchants);
Json assignProfile(const Json& transactions, const Json& ids, std::string_view profile);
Json fileIntoAccount(const Json& transactions, const Json& ids, std::string_view accountId);

// "brand:{brand}" or the first four words of the key without digits.
std::optional<std::string> payeeKey(const Json& tx);
// {profile, count, total, share, by: "payee" | "account", hint}, or null.
// `decisions`: transaction id -> profile chosen in the deck so far.
Json suggestProfile(const Json& transactions, const Json& tx, const Json& accounts, const Json& decisions = Json());

// ---- Triage queue: {queue, index, decisions} ------------------------------
// A skipped item's decision is the marker false.
Json newQueue(const Json& items);
Json queueCurrent(const Json& q);
Json queueProgress(const Json& q);  // {position, total}
bool queueFinished(const Json& q);
// `value` false skips.
Json queueChoose(const Json& q, const Json& value);
Json queueBack(const Json& q);
Json queueUndoCurrent(const Json& q);
// value -> ids, in first-decision order; skips left out.
Json queueDecisions(const Json& q);
size_t queueChosenCount(const Json& q);
size_t queueSkippedCount(const Json& q);

struct Swipe {
  double dx = 0, dy = 0, ms = 0;
  double commit = 96;
  double flick = 0.6;
};
// "left", "right", or nullopt.
std::optional<std::string> swipeDirection(const Swipe& s);

// The profile or account deck's window. `kind` "profile" or "account";
// `newAccounts` the accounts made in the deck; `state` the document.
Json triageDeckView(std::string_view kind, const Json& queue, const Json& state, const Json& newAccounts, bool touch,
                    bool offersList);
// The items of the deck: the transactions that need a profile or an account.
Json triageItems(std::string_view kind, const Json& transactions);
// The document with the deck's decisions applied; the deck-made accounts
// that some decision uses are added.
Json applyTriage(std::string_view kind, const Json& state, const Json& queue, const Json& newAccounts);
// {text, count} for the "Unassigned" entry of the side bar.
Json unassignedEntry(const Json& state);

}  // namespace tolvar
