/*
 * Thin entry points in the ledger namespace that pass their arguments on to the transaction
 * functions of the enclosing namespace and return the results unchanged.
 */
#include "transactions/ledger_links.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/js_text.hpp"
#include "core/state_document.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/categorise_memory.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/record_edit.hpp"
#include "transactions/transaction_model.hpp"
#include "transactions/transfer_pairing.hpp"

namespace tolvar::ledger {


std::string merchantKeyOf(std::string_view description) { return merchantKey(description); }

// Without aliases or a description there is nothing to look up, so the description comes back as
// given and displayName is not called.
std::string displayNameOf(const Json& aliases, const std::string& description) {
  if (!aliases.isObject() || aliases.empty() || description.empty()) return description;
  return displayName(aliases, description);
}

// The tolvar:: prefix here and below is needed: the bare name would also find this wrapper, making
// the call recursive or ambiguous. The single account is wrapped in a set of one.
bool isSaveIntoSelection(const Json& tx, std::string_view accountId) {
  return tolvar::isSaveIntoSelection(tx, AccountSet{std::string(accountId)});
}

bool canPair(const Json& a, const Json& b) { return tolvar::canPair(a, b); }
Json linkChoices(const Json& tx, const Json& others) { return tolvar::linkChoices(tx, others); }
Json linkManually(const Json& transactions, std::string_view idA, std::string_view idB) {
  return tolvar::linkManually(transactions, idA, idB);
}
Json unlinkPair(const Json& transactions, std::string_view pairId) { return tolvar::unlinkPair(transactions, pairId); }
Json deleteTransaction(const Json& state, std::string_view id, std::string_view at) {
  return tolvar::deleteTransaction(state, id, at);
}

}  // namespace tolvar::ledger
