// The Loans view's model: the header and its four figures, a card per loan
// (balance, progress, pay-off date, interest, rates, what the extra
// repayment saves, the schedule with its shortened middle and a small chart
// of the balance with and without the extra), the editor and the "Work it
// out" calculator. Every text and figure is composed here; the view only
// lays it out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "planning/date_display.hpp"

namespace tolvar {

struct LoansViewOptions {
  std::string today;
  // How dates are shown; the stored preference when not given.
  std::optional<DateFormat> format;
  // Ids of the loans whose schedule is open.
  std::vector<std::string> expanded;
  // The loan being edited, as typed ({} fields as texts), and whether it is
  // a new one; null when the editor is closed.
  Json editor;
  // The calculator's tab and inputs as typed; missing ones take the starting
  // values.
  Json calculator;
};

// `loans` is the document's `loans` collection as stored; loans that fail
// validation are left out.
Json loansView(const Json& loans, const LoansViewOptions& options);

// The editor's starting fields: the stored loan's (numbers as texts), or a
// new loan's defaults starting today.
Json loanDraft(const Json& loans, std::string_view id, std::string_view today);

// The document with the typed loan saved: the loan with the same id has its
// edited fields replaced (members the editor does not show are kept), or a
// new loan with the defaults of a new record is appended (the store gives
// it an id). Throws ArgError with the validation message for a loan that
// fails, so a refused save is never taken for a saved one. The very same
// document when nothing changes.
Json saveLoan(const Json& state, const Json& draft);

// The calculator alone, and the editor alone ({draft, isNew}): what the view
// asks for as the user types, without working out every loan again.
Json loanCalculator(const Json& inputs);
Json loanEditor(const Json& editor);

}  // namespace tolvar
