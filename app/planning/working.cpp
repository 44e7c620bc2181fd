/*
 * Turns a worked explanation held as numbers with units into the JSON the view reads, with the
 * figures already written as text. workingJson writes the steps and the optional note; stepsJson
 * calls itself for sub-calculations and passes dated items to itemsJson. Both end in workingValue,
 * so a figure reads the same at the top level, in a nested step or in the note. Nothing is kept
 * between calls.
 */
#include "planning/working.hpp"

#include <cmath>

#include "planning/money.hpp"

namespace tolvar {

namespace {

constexpr const char* kMinus = "\u2212";

std::string counted(double n, const char* one, const char* many) {
  return formatWholeNumber(n) + " " + (n == 1 ? one : many);
}

Json itemsJson(const std::vector<WorkingItem>& items) {
  JsonArray out;
  for (const WorkingItem& i : items)
    out.push_back(Json::obj({{"label", Json(i.label)},
                             {"date", i.date.empty() ? Json() : Json(i.date)},
                             {"amount", Json(workingAmount(i.amount, i.signedAmount))}}));
  return Json::array(std::move(out));
}

Json stepsJson(const std::vector<WorkingStep>& steps) {
  JsonArray out;
  size_t n = 0;
  for (const WorkingStep& s : steps) {
    // `n` restarts at 1 in each nested list, because each call has its own counter. Emphasis needs
    // both the Result kind and "=", so a result reached with "→" stays plain.
    out.push_back(Json::obj({{"n", Json(static_cast<double>(++n))},
                             {"op", s.op.empty() ? Json() : Json(s.op)},
                             {"label", Json(s.label)},
                             {"aside", s.aside ? Json(*s.aside) : Json()},
                             {"value", Json(workingValue(s.value, s.unit))},
                             {"kind", Json(std::string(workingKindName(s.kind)))},
                             {"emphasis", Json(s.kind == WorkingKind::Result && s.op == "=")},
                             {"steps", stepsJson(s.steps)},
                             {"items", itemsJson(s.items)}}));
  }
  return Json::array(std::move(out));
}

}  // namespace

std::string workingValue(double value, WorkingUnit unit) {
  switch (unit) {
    case WorkingUnit::Days: return counted(value, "day", "days");
    case WorkingUnit::Months: return counted(value, "month", "months");
    case WorkingUnit::Count: return formatWholeNumber(value);
    case WorkingUnit::Percent: return formatDecimal(value, 2) + "%";
    case WorkingUnit::Money: break;
  }
  if (!std::isfinite(value)) return std::string(NO_VALUE);
  // The sign at the cent, so an amount that shows as zero has none.
  const bool negative = jsRound(std::fabs(value) * 100) > 0 && value < 0;
  // The absolute value is formatted so the sign can stand before the "$": -12 gives "−$12.00",
  // while -0.004 is 0.4 of a cent, rounds to 0 and gets no sign.
  return std::string(negative ? kMinus : "") + "$" + formatMoney(std::fabs(value));
}

std::string workingAmount(double amount, bool signedAmount) {
  const std::string text = workingValue(amount, WorkingUnit::Money);
  // The "+" is also decided at the cent, so 0.004 gets none.
  return signedAmount && jsRound(amount * 100) > 0 ? "+" + text : text;
}

std::string_view workingKindName(WorkingKind kind) {
  switch (kind) {
    case WorkingKind::Yours: return "yours";
    case WorkingKind::Rule: return "rule";
    case WorkingKind::Result: return "result";
  }
  // Reached only by a value outside the enum.
  return "yours";
}

Json workingJson(const Working& w) {
  Json note;
  if (w.note) {
    const WorkingNote& n = *w.note;
    // Label "Buffer", value 50, per "a week" and text "Kept aside." read "Buffer: $50.00 a week.
    // Kept aside."; without a label, `value` and `per` are not shown.
    const std::string text =
        n.label ? *n.label + ": " + workingValue(n.value, WorkingUnit::Money) + " " + n.per + ". " + n.text : n.text;
    note = Json::obj({{"text", Json(text)}, {"items", itemsJson(n.items)}});
  }
  return Json::obj({{"show", Json(WORKING_SHOW)},
                    {"hide", Json(WORKING_HIDE)},
                    {"key", Json(WORKING_KEY)},
                    {"steps", stepsJson(w.steps)},
                    {"note", note}});
}

}  // namespace tolvar
