// The rules of transfer pairing and merchant names the ledger and its editor
// lean on, each behind one function here, so the view does not depend on
// where they are kept: merchant keys and display names from categorisation,
// pairs, links and deletion from transfer pairing.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar::ledger {

// The merchant key of a description: lower-case letters, digits and single
// spaces, numbers after the first word and company words dropped, 60 at most.
std::string merchantKeyOf(std::string_view description);
// The alias of the first raw text (in stored order) of `aliases` (settings
// `merchants`) the description contains, ignoring case; else the description.
std::string displayNameOf(const Json& aliases, const std::string& description);

// An external-flow transaction of a type other than transfer whose
// `toAccount` is the selected account and whose `account` is not.
bool isSaveIntoSelection(const Json& tx, std::string_view accountId);

// Two transactions that could be one movement between the user's accounts:
// neither paired or void, opposite directions, different accounts, the same
// cents.
bool canPair(const Json& a, const Json& b);
// The transactions of `others` that can pair with `tx`, nearest date first.
Json linkChoices(const Json& tx, const Json& others);
// Both legs paired by hand; the very list when they cannot pair.
Json linkManually(const Json& transactions, std::string_view idA, std::string_view idB);
// The pair fields removed from both legs; nothing else changes.
Json unlinkPair(const Json& transactions, std::string_view pairId);
// The transaction removed with a tombstone stamped `at`; the other leg of
// its pair becomes Received or Sent. The very document when there is no such
// transaction.
Json deleteTransaction(const Json& state, std::string_view id, std::string_view at);

}  // namespace tolvar::ledger
