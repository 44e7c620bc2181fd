// The transaction editor: the draft the dialog edits (texts and flags as the
// user typed them), the rules that move it when the type, category or account
// changes, its view model, the save checks in their order, and the record a
// save writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "transactions/account_model.hpp"

namespace tolvar {

// A new transaction: an expense dated today in the first account offered,
// the first spending default category, profile "Unassigned".
Json newTransactionDraft(const Json& state, std::string_view today);
// An edited one, from its own values; its type is its effective type.
Json draftOfTransaction(const Json& tx);

// The draft after the user picks a type, a category or an account button.
Json draftWithType(const Json& state, const Json& draft, std::string_view type);
Json draftWithCategory(const Json& state, const Json& draft, std::string_view category);
Json draftWithAccount(const Json& state, const Json& draft, std::string_view accountId);

// The first failing check, in the order the dialog shows them.
std::optional<FieldMessage> checkTransactionSave(const Json& state, const Json& draft, bool receiptBusy = false);

// The record a save writes: for an edit, merged into the stored one (a
// bank-sourced record takes only the fields its owner may change).
Json transactionRecord(const Json& state, const Json& draft, const Json& stored);

// The document after saving the draft. Throws FieldError when a check fails
// and StaleEdit when the edited transaction no longer exists.
struct StaleEdit : std::runtime_error {
  StaleEdit();
};
struct FieldError : std::runtime_error {
  FieldMessage field;
  explicit FieldError(FieldMessage m);
};
Json saveTransaction(const Json& state, const Json& draft, std::string_view newId);

// What saving the draft will say: {error, stale, toast, siblings}.
Json transactionSavePlan(const Json& state, const Json& draft, bool another);

// The given expenses marked deductible, still only those that qualify.
Json markDeductible(const Json& transactions, const Json& ids);
// The transactions with these ids marked not deductible.
Json unmarkDeductible(const Json& transactions, const Json& ids);

// The dialog's view model.
Json transactionEditor(const Json& state, const Json& draft, bool apple);

}  // namespace tolvar
