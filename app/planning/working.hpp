// A worked explanation: how a headline figure was reached, step by step,
// with the user's own numbers marked apart from fixed rules. Any figure
// worked out from the user's data can carry one; the view shows it behind a
// "How is this worked out?" toggle. Values are held as numbers with a unit
// and written here, so every explanation writes them alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

enum class WorkingUnit { Money, Days, Months, Count, Percent };
enum class WorkingKind { Yours, Rule, Result };

// A dated amount listed under a step or the note.
struct WorkingItem {
  std::string label;
  std::string date;  // as the user reads dates; may be empty
  double amount = 0;
  bool signedAmount = false;  // "+" before positive amounts
};

struct WorkingStep {
  std::string op;  // "" for the first step, else "−", "+", "×", "÷", "=", "→"
  std::string label;
  std::optional<std::string> aside;
  double value = 0;
  WorkingUnit unit = WorkingUnit::Money;
  WorkingKind kind = WorkingKind::Yours;
  std::vector<WorkingStep> steps;  // a sub-calculation
  std::vector<WorkingItem> items;
};

struct WorkingNote {
  // With a label the note reads "{label}: {money} {per}. {text}".
  std::optional<std::string> label;
  double value = 0;
  std::string per;
  std::string text;
  std::vector<WorkingItem> items;
};

struct Working {
  std::vector<WorkingStep> steps;
  std::optional<WorkingNote> note;
};

inline constexpr const char* WORKING_SHOW = "How is this worked out?";
inline constexpr const char* WORKING_HIDE = "Hide the working";
inline constexpr const char* WORKING_KEY = "Your numbers are in colour.";

// "$1,234.50", "−$12.00" (U+2212), "3 days", "1 month", "12", "12.50%".
std::string workingValue(double value, WorkingUnit unit);
// An item's amount: money, with "+" before a positive amount when signed.
std::string workingAmount(double amount, bool signedAmount);
std::string_view workingKindName(WorkingKind kind);

// {show, hide, key, steps: [{n, op, label, aside, value, kind, emphasis,
// steps, items: [{label, date, amount}]}], note: {text, items} | null}.
Json workingJson(const Working& working);

}  // namespace tolvar
