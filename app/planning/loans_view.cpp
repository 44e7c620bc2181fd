/*
 * Turns stored loan records into the JSON models a loans page draws, and turns an edited draft
 * back into a stored record. For the page, each valid loan is worked out once into a set of
 * figures, which feeds both the header totals and that loan's card; the header is formatted after
 * the last loan has been added. Editing goes round a loop: loanDraft gives the field texts, the
 * editor model checks and previews them, and saveLoan checks them again before merging them into
 * the state. The calculator stands apart and reads nothing but its own inputs. No state is kept
 * between calls, and changes come back as new values.
 */
#include "planning/loans_view.hpp"

#include <algorithm>
#include <cmath>

#include "core/js_text.hpp"
#include "core/op_args.hpp"
#include "planning/date_display.hpp"
#include "planning/dates.hpp"
#include "planning/estimate.hpp"
#include "planning/loans.hpp"
#include "planning/money.hpp"

namespace tolvar {

namespace {

std::string dollars(double v) { return formatSignedMoney(v, false, MoneyFormat::MoneyWhole); }
std::string cents(double v) { return formatSignedMoney(v, false, MoneyFormat::Money); }
std::string num(double v) { return jsNumberToString(v); }
// The count passes through a double, which holds whole numbers exactly up to 2^53.
std::string count(int64_t n) { return formatWholeNumber(static_cast<double>(n)); }
std::string percentFixed(double v, int decimals) { return jsToFixed(v, decimals) + "%"; }

// A name made only of spaces counts as missing, so the card, its button labels and the table
// caption fall back to the label of the loan's kind.
std::string displayName(const Loan& l) {
  const std::string name = trimText(l.name);
  return name.empty() ? std::string(loanKindLabel(l.kind)) : name;
}

// The loan's figures worked out once for everything the view shows of it.
struct LoanFigures {
  Loan loan;
  // Its `schedule` is the one with the extra repayment; the rows, the chart and the header totals
  // read it from here.
  LoanStatus status;
  std::optional<LoanSchedule> base;  // without the extra, when there is one
  std::optional<ExtraRepaymentEffect> effect;
  RateFacts rates;
  DateFormat dateFormat = DateFormat::Slash;
};

// Runs the schedule once for the loan as it stands and a second time with the extra set to zero,
// but only when there is an extra. An empty `base` therefore tells the chart that there is nothing
// to compare with.
LoanFigures figuresOf(Loan loan, std::string_view today, DateFormat format) {
  LoanFigures f;
  f.dateFormat = format;
  f.loan = std::move(loan);
  LoanSchedule withExtra = loanSchedule(f.loan);
  if (f.loan.extra > 0) {
    // A copy is changed, because f.loan must keep its extra for the status, the saving sentence
    // and the chart label.
    Loan base = f.loan;
    base.extra = 0;
    f.base = loanSchedule(base);
  }
  // This has to come before the status is made, since withExtra is moved away there. Without an
  // extra the schedule is compared with itself, so both arguments are the same object.
  f.effect = extraRepaymentEffect(f.base ? *f.base : withExtra, withExtra);
  f.status = loanStatus(f.loan, std::move(withExtra), today);
  f.rates = rateFacts(f.loan);
  return f;
}

// Explanations shown beside a fact, once in the model for every card.
constexpr std::string_view EAR_HINT =
    "What the interest costs across a year once each period\u2019s interest starts earning interest of its own.";
constexpr std::string_view APR_HINT =
    "The nominal rate once fees are counted as part of the cost of borrowing. Not a regulated comparison rate, which "
    "is worked out on a prescribed loan size and term, not on yours.";

// `hint` names one of the model's hints.
Json fact(std::string label, std::string value, std::string_view hint = {}) {
  // The member is left out entirely when there is no hint. Otherwise it holds a key such as "ear",
  // and the text is looked up in the `hints` that loansView returns.
  if (hint.empty()) return Json::obj({{"label", Json(std::move(label))}, {"value", Json(std::move(value))}});
  return Json::obj({{"label", Json(std::move(label))}, {"value", Json(std::move(value))}, {"hint", Json(hint)}});
}

// The sentence about the extra repayment, in pieces so the estimate markers
// can be set apart.
Json savingSentence(const LoanFigures& f) {
  // Null stands for "no sentence": loanCard tests for it and leaves the member out. A saving of
  // less than one whole period counts as none.
  if (!f.effect || f.effect->periodsSaved < 1) return Json();
  const Loan& l = f.loan;
  const RepaymentFrequency& freq = repaymentFrequency(l.freq);
  // A whole extra is written without cents and any other goes through formatMoney, so 200 reads as
  // a plain whole number while 200.5 keeps its cents.
  const std::string extra = std::trunc(l.extra) == l.extra ? formatWholeNumber(l.extra) : formatMoney(l.extra);
  // Years to one decimal: 31 periods saved at 12 a year is 2.583, times 10 is 25.83, rounded to
  // 26, giving 2.6. The cast keeps the division from dropping the fraction.
  const double years = jsRound(f.effect->periodsSaved / static_cast<double>(freq.perYear) * 10) / 10;
  const std::string noun = freq.noun.empty() ? "payment" : std::string(freq.noun);
  JsonArray parts;
  parts.push_back(Json::obj({{"text", Json("Paying $" + extra + " extra each " + noun + " saves ")}}));
  // Pieces with `marker` are the estimate words. The neighbouring texts carry the spaces around
  // them, so the pieces join into one sentence without further separators.
  parts.push_back(Json::obj({{"text", "an estimated"}, {"marker", true}}));
  parts.push_back(Json::obj({{"text", Json(" " + dollars(f.effect->interestSaved) + " in " +
                                           (l.student() ? "indexation" : "interest") + " and finishes ")}}));
  parts.push_back(Json::obj({{"text", "about"}, {"marker", true}}));
  parts.push_back(Json::obj({{"text", Json(" " + num(years) + " years sooner.")}}));
  return Json::array(std::move(parts));
}

// Payment, interest and principal keep their cents because they are small and should be seen to
// add up; the balance is shown in whole dollars.
Json scheduleRow(const ScheduleRow& r) {
  return Json::obj({{"n", Json(std::to_string(r.n))},
                    {"payment", Json(cents(r.payment))},
                    {"interest", Json(cents(r.interest))},
                    {"principal", Json(cents(r.principal))},
                    {"balance", Json(dollars(r.balance))}});
}

// The first 24 rows, then (past 26) a line for the ones left out and the last
// two: the start and the end of a schedule are what people look for.
Json scheduleTable(const LoanFigures& f) {
  const auto& rows = f.status.schedule.rows;
  const std::string interestLabel = f.loan.student() ? "Indexation" : "Interest";
  JsonArray out;
  const size_t n = rows.size();
  // The limit is 24 + 2, so the gap line appears only when at least one row is really left out.
  // With 360 rows it shows indexes 0 to 23, a gap of 334, then indexes 358 and 359. Lowering the
  // limit below 26 would print some rows twice.
  if (n <= 26) {
    for (const auto& r : rows) out.push_back(scheduleRow(r));
  } else {
    for (size_t i = 0; i < 24; ++i) out.push_back(scheduleRow(rows[i]));
    out.push_back(Json::obj({{"gap", Json("\u2026 " + count(static_cast<int64_t>(n - 26)) + " more payments \u2026")}}));
    out.push_back(scheduleRow(rows[n - 2]));
    out.push_back(scheduleRow(rows[n - 1]));
  }
  return Json::obj({{"caption", Json("Repayment schedule for " + displayName(f.loan))},
                    {"columns", Json::arr({"#", "Payment", Json(interestLabel), "Principal", "Balance"})},
                    {"rows", Json::array(std::move(out))}});
}

// The padding keeps the line clear of the edges, leaving 312 by 112 units to plot in.
constexpr double kChartWidth = 320, kChartHeight = 120, kChartPad = 4;
constexpr size_t kChartPoints = 60;

// Points of a balance line as SVG `points`: the balance before the first
// repayment, then at most kChartPoints rows spread evenly, always the last.
std::string chartLine(const LoanSchedule& s, double principal, int maxPeriods) {
  std::string out;
  // SVG's y grows downwards, so the balance share is taken from 1: with 25000 left of 100000, y is
  // 4 + 112 * 0.75 = 88. Period 180 of 360 gives x = 4 + 312 * 0.5 = 160. The zero checks avoid
  // dividing by zero, which would put "NaN" or "Infinity" into the points.
  const auto point = [&](double period, double balance) {
    const double x = kChartPad + (kChartWidth - 2 * kChartPad) * (maxPeriods > 0 ? period / maxPeriods : 0);
    const double y = kChartPad + (kChartHeight - 2 * kChartPad) * (1 - (principal > 0 ? balance / principal : 0));
    if (!out.empty()) out += ' ';
    out += jsToFixed(x, 1) + "," + jsToFixed(y, 1);
  };
  point(0, principal);
  const size_t n = s.rows.size();
  // Division rounded up, so no more than 60 rows are picked: 360 rows give a step of 6, 61 rows
  // give 2, and 60 or fewer give 1.
  const size_t step = std::max<size_t>(1, (n + kChartPoints - 1) / kChartPoints);
  // Starting at step - 1 keeps the picks evenly spaced from period 0: with a step of 6 the first
  // is the sixth row. The last row is skipped here and added after the loop, so it appears exactly
  // once whether or not the step lands on it.
  for (size_t i = step - 1; i < n; i += step)
    if (i != n - 1) point(s.rows[i].n, s.rows[i].balance);
  if (n > 0) point(s.rows[n - 1].n, s.rows[n - 1].balance);
  return out;
}


// The balance over time, without and (when there is one) with the extra
// repayment, on the same scales.
Json balanceChart(const LoanFigures& f) {
  const LoanSchedule& with = f.status.schedule;
  // The line without the extra is drawn only if that schedule reaches its end. A loan that clears
  // only thanks to the extra therefore shows a single line, labelled "Balance".
  const bool both = f.base && f.base->clears;
  // Both lines share the longer run as their x scale, so the one with the extra visibly stops
  // earlier instead of being stretched to the full width.
  const int maxPeriods = std::max(with.periods, both ? f.base->periods : 0);
  const double principal = f.loan.principal;
  JsonArray lines;
  // paymentDate may give no date, in which case the phrase that would name it is left out of the
  // description.
  const std::optional<std::string> endWith = paymentDate(f.loan, with.periods);
  std::string description = "Balance from " + dollars(principal) + " down to " +
                            dollars(with.rows.empty() ? principal : with.rows.back().balance);
  if (both) {
    lines.push_back(Json::obj({{"id", "base"},
                               {"label", "Without the extra"},
                               {"points", Json(chartLine(*f.base, principal, maxPeriods))}}));
    const std::optional<std::string> endBase = paymentDate(f.loan, f.base->periods);
    if (endBase) description += " by " + formatDateAs(*endBase, f.dateFormat);
    if (endWith) description += ", or by " + formatDateAs(*endWith, f.dateFormat) + " with the extra";
  } else if (endWith) {
    description += " by " + formatDateAs(*endWith, f.dateFormat);
  }
  description += ".";
  const std::string extra = std::trunc(f.loan.extra) == f.loan.extra ? formatWholeNumber(f.loan.extra)
                                                                      : formatMoney(f.loan.extra);
  // The id and label depend on how many lines there are: "extra" beside a "base" line, "balance"
  // when it stands alone.
  lines.push_back(Json::obj({{"id", both ? "extra" : "balance"},
                             {"label", Json(both ? "With $" + extra + " extra" : "Balance")},
                             {"points", Json(chartLine(with, principal, maxPeriods))}}));
  // A start date that does not parse leaves the axis label empty rather than failing the chart.
  const auto startYear = [&]() -> std::string {
    const auto d = parseIsoDate(f.loan.startDate);
    return d ? std::to_string(d->year) : std::string();
  }();
  // The right end of the axis belongs to the longer schedule. The year is the first four
  // characters of the ISO date, "2054" from "2054-03-01".
  const std::optional<std::string> last = paymentDate(f.loan, maxPeriods);
  return Json::obj({{"title", "Balance over time"},
                    {"description", Json(std::move(description))},
                    {"width", kChartWidth},
                    {"height", kChartHeight},
                    {"top", Json("$" + formatCompactNumber(principal))},
                    {"start", Json(startYear)},
                    {"end", last ? Json(last->substr(0, 4)) : Json("")},
                    {"lines", Json::array(std::move(lines))}});
}

// Members of every card: what it is and the names its buttons read out.
JsonMembers cardHead(const Loan& l, std::string_view type, const std::string& name) {
  // Returned as a member list and not as a finished object, so that loanCard can go on appending
  // to it.
  return {{"id", Json(l.id)},
          {"type", Json(type)},
          {"name", Json(name)},
          {"editLabel", Json("Edit " + name)},
          {"deleteLabel", Json("Delete " + name)}};
}

// Gives one of three shapes, told apart by `type`: "help" for a student loan with neither a
// clearing nor a capped schedule, "blocked" for any other schedule that does not clear, and "loan"
// for the rest. The order of the tests matters, as the second would also catch the student loans
// of the first. `expanded` affects only the "loan" shape.
Json loanCard(const LoanFigures& f, bool expanded) {
  const Loan& l = f.loan;
  const LoanStatus& st = f.status;
  const LoanSchedule& s = st.schedule;
  const std::string name = displayName(l);
  const std::string kind(loanKindLabel(l.kind));
  const RepaymentFrequency& freq = repaymentFrequency(l.freq);
  if (!s.clears && !s.capped && l.student()) {
    JsonMembers m = cardHead(l, "help", name);
    m.emplace_back("meta", Json(kind));
    m.emplace_back("balance", Json(dollars(st.balance)));
    m.emplace_back("badge", estimateBadge(st.est.balance));
    m.emplace_back("note", "Repaid through your tax return");
    m.emplace_back("indexation", Json(indexationLine(l)));
    return Json::object(std::move(m));
  }
  if (!s.clears) {
    // A capped loan has a balance that falls along its rows; any other has
    // no schedule and owes what was borrowed.
    JsonMembers m = cardHead(l, "blocked", name);
    m.emplace_back("meta", Json(kind + " \u00b7 " + std::string(freq.label)));
    m.emplace_back("balance", Json(dollars(s.capped ? st.balance : l.principal)));
    m.emplace_back("badge", estimateBadge(s.capped && st.est.balance));
    // The schedule itself says why it does not clear; the editor's preview shows the same reason
    // while the loan is being typed in.
    m.emplace_back("warning", Json(s.reason));
    return Json::object(std::move(m));
  }
  // Progress is a fraction, so 0.42667 becomes 43 here, while the bar's width further down keeps
  // two decimals and becomes "42.67%".
  const double p = jsRound(st.progress * 100);
  const std::string paid = num(p) + "% paid off";
  const std::string interestWord = l.student() ? "Indexation" : "Interest";
  JsonArray facts;
  // The schedule holds the regular payment and the extra apart; the card shows their sum, the
  // amount that leaves the account each period.
  facts.push_back(fact("Repayment", cents(s.payment + s.extra)));
  facts.push_back(fact("Paid off by", st.payoffDate ? estimateText(formatDateAs(*st.payoffDate, f.dateFormat), st.est.payoffDate)
                                                    : std::string(NO_VALUE)));
  facts.push_back(fact(interestWord + " so far", estimateText(dollars(st.interestSoFar), st.est.interestSoFar)));
  facts.push_back(fact(interestWord + " to come", estimateText(dollars(st.interestToCome), st.est.interestToCome)));
  // Stays null for loans other than student ones, and the member is then left out. Student loans
  // get this line in place of the rate facts.
  Json indexation;
  if (l.student()) {
    indexation = Json(indexationLine(l));
  } else {
    facts.push_back(fact(std::string(f.rates.periodLabel) + " rate", percentFixed(f.rates.periodRate, 3)));
    facts.push_back(fact("Effective (EAR)", percentFixed(f.rates.ear, 2), "ear"));
    // The APR is shown only if it differs from the nominal rate by more than 0.005, half of the
    // last decimal shown. With a nominal 6, an APR of 6.004 is dropped and 6.02 is shown.
    if (f.rates.apr && std::fabs(*f.rates.apr - f.rates.nominalAnnual) > 0.005)
      facts.push_back(fact("With fees (APR)", percentFixed(*f.rates.apr, 2), "apr"));
  }
  std::string meta = kind;
  if (!l.student()) meta += " \u00b7 " + rateText(l.annualRate);
  meta += " \u00b7 " + std::string(freq.label);
  JsonMembers m = cardHead(l, "loan", name);
  m.emplace_back("meta", Json(std::move(meta)));
  m.emplace_back("balance", Json(dollars(st.balance)));
  m.emplace_back("badge", estimateBadge(st.est.balance));
  // The bar: its percent, its width, and `paid` as its accessible text.
  m.emplace_back("percent", Json(std::clamp(p, 0.0, 100.0)));
  m.emplace_back("bar", Json(jsToFixed(std::clamp(st.progress, 0.0, 1.0) * 100, 2) + "%"));
  m.emplace_back("paid", Json(estimateText(paid, st.est.progress)));
  m.emplace_back("toGo", Json(count(st.periodsLeft) + " payments to go"));
  m.emplace_back("facts", Json::array(std::move(facts)));
  if (!indexation.isNull()) m.emplace_back("indexation", std::move(indexation));
  if (Json saving = savingSentence(f); !saving.isNull()) m.emplace_back("saving", std::move(saving));
  m.emplace_back("scheduleOpen", expanded);
  // The table and the chart are built only for an open card, which keeps the model small when many
  // loans are listed.
  if (expanded) {
    m.emplace_back("schedule", scheduleTable(f));
    m.emplace_back("chart", balanceChart(f));
  }
  return Json::object(std::move(m));
}

// What the header adds up over the loans, taken from each loan's figures as
// its card is made (the rows are not kept for all loans at once).
struct HeaderTotals {
  size_t count = 0;
  // Money is summed in whole cents, so adding many loans does not gather the rounding error that
  // fractions have in a double.
  int64_t owingCents = 0, principalCents = 0, interestCents = 0, indexationCents = 0;
  // Dollars and not cents: this one is an average over the year and is rounded only when it is
  // shown.
  double monthly = 0;
  bool owingEst = false, anyStudent = false, interestEst = false;

  void add(const LoanFigures& f) {
    const LoanStatus& st = f.status;
    const bool student = f.loan.student();
    ++count;
    owingCents += static_cast<int64_t>(jsRound(st.balance * 100));
    // A balance of half a cent or less does not mark the total as an estimate, since it adds
    // nothing that could be seen.
    if (st.balance > 0.005 && st.est.balance) owingEst = true;
    if (student) anyStudent = true;
    // Loans with different frequencies are brought to a common month through the year: 500 paid 26
    // times a year is 13000, or 1083.33 a month. Student loans and loans already paid off are left
    // out.
    if (!student && !st.paidOff)
      monthly += (st.schedule.payment + st.schedule.extra) * repaymentFrequency(f.loan.freq).perYear / 12;
    principalCents += static_cast<int64_t>(jsRound(f.loan.principal * 100));
    // Interest is counted only where the schedule clears, and a student loan's goes into its own
    // sum, because the Interest tile leaves indexation out while Total cost includes it.
    if (st.schedule.clears) {
      (student ? indexationCents : interestCents) += static_cast<int64_t>(jsRound(st.schedule.interestPaid * 100));
      // Interest over the lives of the loans is a projection whenever a loan has one.
      if (!student) interestEst = true;
    }
  }
};

// Figures of the header, their font fitted together: 22 points while the
// longest value fits the tile, smaller for longer ones, never below 13.
Json headerFigures(const HeaderTotals& t) {
  const int64_t owingCents = t.owingCents, principalCents = t.principalCents, interestCents = t.interestCents,
                indexationCents = t.indexationCents;
  const bool owingEst = t.owingEst, anyStudent = t.anyStudent, interestEst = t.interestEst;
  const double monthly = t.monthly;
  const double owing = static_cast<double>(owingCents) / 100;
  const size_t n = t.count;
  const std::string across = "Across " + count(static_cast<int64_t>(n)) + (n == 1 ? " loan" : " loans");
  struct Tile {
    std::string label, value;
    bool est;
    std::string sub;
  };
  // The note under Repayments depends on there being a student loan at all, whereas the notes
  // under Interest and Total cost change only when some indexation has been counted.
  const std::vector<Tile> tiles = {
      {"Still owing", dollars(owing), owingEst, across},
      {"Repayments", dollars(monthly), false, anyStudent ? "A month, not counting HELP" : "A month, all frequencies"},
      {"Interest", dollars(static_cast<double>(interestCents) / 100), interestEst,
       indexationCents != 0 ? "Over the life of them, not counting HELP" : "Over the life of them"},
      {"Total cost", dollars(static_cast<double>(principalCents + interestCents + indexationCents) / 100), false,
       indexationCents != 0 ? "Borrowed, plus interest and indexation" : "Borrowed plus interest"},
  };
  size_t longest = 0;
  JsonArray items;
  for (const Tile& t : tiles) {
    // An estimated value takes up its prefix as well, plus one for the space between them.
    longest = std::max(longest, t.value.size() + (t.est ? ESTIMATE_PREFIX.size() + 1 : 0));
    items.push_back(Json::obj({{"label", Json(t.label)},
                               {"value", Json(t.value)},
                               {"badge", estimateBadge(t.est, true)},
                               {"sub", Json(t.sub)}}));
  }
  constexpr size_t kFits = 11;  // characters a tile holds at 22 points
  // One size for all tiles, set by the longest value. A length of 15 gives 22 * 11 / 15 = 16.1, so
  // 16; a length of 19 gives 12 and is raised to 13.
  const double size = longest <= kFits ? 22 : std::max(13.0, std::floor(22.0 * kFits / static_cast<double>(longest)));
  // `owing` and `owingEst` are not for the page: loansView reads them for its subtitle, so that it
  // agrees with the tile, and then removes them.
  return Json::obj({{"fontSize", size}, {"items", Json::array(std::move(items))}, {"owing", owing}, {"owingEst", owingEst}});
}

// ---- The editor ----

struct EditorField {
  // Also the name of the member in the draft and in the stored record, so changing a key would cut
  // off values already saved.
  std::string_view key;
  std::string_view label;
  std::string_view type;  // "text", "number", "select", "date"
  std::string_view hint;
};

// One table drives the editor's fields and their order, the members of a draft and what saveLoan
// writes. A row added here is offered, drafted and saved with no other code, as a number if its
// type is "number" and as trimmed text otherwise. The array's size has to grow with it.
constexpr std::array<EditorField, 11> EDITOR_FIELDS = {{
    {"name", "Name", "text", ""},
    {"kind", "Kind", "select", ""},
    {"principal", "Amount borrowed", "number", ""},
    {"annualRate", "Interest rate (% a year)", "number", ""},
    {"termYears", "Term (years)", "number", ""},
    {"freq", "Repayments", "select", ""},
    {"startDate", "Loan start", "date", "Repayments fall due on this day each period, the first one a period later."},
    {"extra", "Extra each payment (optional)", "number", "The single most effective thing you can do to a loan."},
    {"upfrontFees", "Upfront fees (optional)", "number", "Establishment, settlement, valuation. Only affects the APR."},
    {"periodicFees", "Fee each payment (optional)", "number", "Monthly or annual account-keeping fees."},
    {"propertyValue", "Property value, your estimate (optional)", "number",
     "What you think the property would sell for. Overview shows your equity: this, less what the mortgage still "
     "owes."},
}};

bool isNumericField(std::string_view key) {
  for (const auto& f : EDITOR_FIELDS)
    if (f.key == key) return f.type == "number";
  return false;
}

// What a field shows: a text as it is, a number as JavaScript writes it.
std::string fieldText(const Json& v) {
  if (v.isString()) return v.asString();
  if (v.isNumber()) return num(v.asNumber());
  // Null, booleans, arrays and objects show as an empty field.
  return "";
}

Json kindOptions() {
  JsonArray out;
  for (const auto& k : LOAN_KINDS) out.push_back(Json::obj({{"value", Json(k.id)}, {"label", Json(k.label)}}));
  return Json::array(std::move(out));
}

Json frequencyOptions() {
  JsonArray out;
  for (const auto& f : REPAYMENT_FREQUENCIES)
    out.push_back(Json::obj({{"value", Json(f.id)}, {"label", Json(f.label)}}));
  return Json::array(std::move(out));
}

Json editorModel(const Json& editor) {
  const Json& draft = editor.get("draft").isObject() ? editor.get("draft") : Json::object();
  // An explicit flag wins. Without one, a draft with no id or an empty id counts as new, which is
  // what loanDraft gives for a loan that is not stored.
  const bool isNew = editor.get("isNew").boolOr(!isTruthy(draft.get("id")));
  // A missing kind is treated as a mortgage, as in loanDraft, so the property value field is
  // offered for it too.
  const std::string kind = draft.get("kind").stringOr("mortgage");
  JsonArray fields;
  for (const auto& f : EDITOR_FIELDS) {
    if (f.key == "propertyValue" && kind != "mortgage") continue;
    JsonMembers m{{"key", Json(f.key)},
                  {"label", Json(f.label)},
                  {"type", Json(f.type)},
                  {"value", Json(fieldText(draft.get(f.key)))}};
    if (!f.hint.empty()) m.emplace_back("hint", Json(f.hint));
    if (f.key == "name") m.emplace_back("placeholder", "e.g. Home loan");
    if (f.key == "kind") m.emplace_back("options", kindOptions());
    if (f.key == "freq") m.emplace_back("options", frequencyOptions());
    if (f.type == "number") {
      m.emplace_back("min", 0);
      if (f.key == "annualRate") {
        m.emplace_back("max", 100);
        m.emplace_back("step", "0.01");
      } else if (f.key == "termYears") {
        m.emplace_back("max", 100);
        // "any" lifts the browser's step check, so a term such as 2.5 or 1.25 years is accepted.
        m.emplace_back("step", "any");
      } else {
        m.emplace_back("step", "0.01");
      }
    }
    fields.push_back(Json::object(std::move(m)));
  }
  // The same check saveLoan makes, so `canSave` is false exactly when saving this draft would be
  // refused with this message.
  const std::optional<std::string> message = validateLoan(draft);
  Json preview;
  bool previewWarning = false;
  if (!message) {
    const Loan l = normaliseLoan(draft);
    // A draft may pass the check before there is anything to work out; the preview then stays null
    // and no warning is raised.
    if (l.principal > 0 && l.termYears > 0) {
      const LoanSchedule s = loanSchedule(l);
      if (s.clears) {
        preview = Json("Repayment " + cents(s.payment + s.extra) + " \u00b7 total interest " + dollars(s.interestPaid) +
                       " \u00b7 " + count(s.periods) + " payments");
      } else {
        // A schedule that does not clear is a warning and not an error: `canSave` depends on the
        // message alone, so the loan can still be saved.
        preview = Json(s.reason);
        previewWarning = true;
      }
    }
  }
  return Json::obj({{"title", isNew ? "Add loan" : "Edit loan"},
                    {"isNew", isNew},
                    {"fields", Json::array(std::move(fields))},
                    {"preview", preview},
                    {"previewWarning", previewWarning},
                    {"message", message ? Json(*message) : Json()},
                    {"canSave", !message},
                    {"save", "Save"},
                    {"cancel", "Cancel"}});
}

// ---- The calculator ----

struct CalcTab {
  std::string_view id;
  std::string_view label;
};
// loanCalculator compares these ids as literal text, and its last branch takes whatever the others
// have not matched. A new tab therefore needs its own fields and its own branch there.
constexpr std::array<CalcTab, 5> CALC_TABS = {{
    {"future", "Future value"},
    {"present", "Present value"},
    {"annuity", "Annuity"},
    {"perpetuity", "Perpetuity"},
    {"repayment", "Repayment"},
}};

// Starting values, as the fields show them.
Json calcInput(const Json& inputs, std::string_view key) {
  const Json& v = inputs.get(key);
  // Only a missing value gets a default. A field the user has emptied holds "", which is not null,
  // so it stays empty instead of jumping back to the starting value.
  if (!v.isNull()) return Json(fieldText(v));
  if (key == "amount") return Json("10000");
  if (key == "rate") return Json("6");
  if (key == "years") return Json("10");
  if (key == "compounding") return Json("monthly");
  if (key == "payment") return Json("500");
  if (key == "growth") return Json("0");
  return Json("");
}

}  // namespace

// Anything but an object gives the form for a new loan, with empty fields.
Json loanEditor(const Json& editor) { return editorModel(editor.isObject() ? editor : Json::object()); }

// Picks the tab, builds that tab's fields, then checks the inputs and works out the answer.
// Exactly one of `error`, `empty` and `result` is filled and the other two stay null.
Json loanCalculator(const Json& given) {
  const Json inputs = given.isObject() ? given : Json::object();
  std::string tab = inputs.get("tab").stringOr("future");
  if (std::none_of(CALC_TABS.begin(), CALC_TABS.end(), [&](const CalcTab& t) { return t.id == tab; })) tab = "future";
  // The sums read the same text the fields show, defaults included, so the answer matches the form
  // even before anything has been typed.
  const auto text = [&](std::string_view key) { return calcInput(inputs, key).asString(); };
  const auto value = [&](std::string_view key) { return jsNumberFromText(text(key)); };
  // Taken through the frequency table, so the select, the period count and the rate all work from
  // one id that the table holds.
  const std::string compounding(repaymentFrequency(text("compounding")).id);
  const bool perpetuity = tab == "perpetuity";
  // These flags decide which inputs are checked below, so that a bad value left in a field of
  // another tab cannot block this one.
  const bool usesAmount = tab == "future" || tab == "present" || tab == "repayment";
  const bool usesYears = !perpetuity;

  JsonArray fields;
  const auto field = [&](std::string_view key, std::string label, std::string_view hint = {}) {
    const bool select = key == "compounding";
    JsonMembers m{{"key", Json(key)},
                  {"label", Json(std::move(label))},
                  {"value", select ? Json(compounding) : calcInput(inputs, key)}};
    if (select) {
      m.emplace_back("type", "select");
      m.emplace_back("options", frequencyOptions());
    } else {
      m.emplace_back("type", "number");
      m.emplace_back("step", key == "rate" || key == "growth" ? "0.01" : "any");
    }
    if (!hint.empty()) m.emplace_back("hint", Json(hint));
    fields.push_back(Json::object(std::move(m)));
  };
  if (tab == "future") field("amount", "Amount today");
  if (tab == "present") field("amount", "Amount in the future");
  if (tab == "repayment") field("amount", "Amount borrowed");
  if (tab == "annuity" || perpetuity) field("payment", "Payment each period");
  field("rate", perpetuity ? "Discount rate (% a year)" : "Rate (% a year)");
  if (perpetuity) field("growth", "Growth (% a year)", "Must stay below the discount rate.");
  if (usesYears) field("years", "Years");
  field("compounding", "Compounding");

  JsonArray tabs;
  for (const auto& t : CALC_TABS)
    tabs.push_back(Json::obj({{"id", Json(t.id)}, {"label", Json(t.label)}, {"selected", t.id == tab}}));
  std::string label;
  for (const auto& t : CALC_TABS)
    if (t.id == tab) label = std::string(t.label);

  Json error, empty, result;
  const double amount = value("amount"), payment = value("payment"), years = value("years"), rate = value("rate"),
               growth = value("growth");
  // Written as !(x >= 0) and not x < 0, because every comparison with NaN is false: text that is
  // not a number is caught here as well.
  const bool badMoney = (usesAmount && !(amount >= 0 && std::isfinite(amount))) ||
                        (!usesAmount && !(payment >= 0 && std::isfinite(payment))) ||
                        (usesYears && !(years >= 0 && std::isfinite(years)));
  // A rate of exactly 0 or 100 is accepted. Growth is checked only for a perpetuity and may be
  // negative; growth that is too high is dealt with after the calculation, with a message of its
  // own.
  const bool badRate = !(rate >= 0 && rate <= 100) || (perpetuity && !std::isfinite(growth));
  if (badMoney) {
    error = Json("Enter amounts and years of 0 or more.");
  } else if (badRate) {
    error = Json("Enter a rate from 0 to 100%.");
  } else {
    const int perYear = periodsPerYear(compounding);
    const double r = periodRate(rate, compounding);
    // Rounded to whole periods: at 12 a year, 10 years is 120, and 0.04 years is 0.48, which
    // becomes 0 and leads to the "Needs a term" text on the annuity and repayment tabs.
    const double n = jsRound(years * perYear);
    const auto answer = [&](double v, std::string note, Json detail = Json()) {
      result = Json::obj({{"value", Json(formatSignedMoney(v))}, {"note", Json(std::move(note))}, {"detail", detail}});
    };
    const auto needsTerm = [&](std::string_view why) {
      empty = Json::obj({{"title", "Needs a term"}, {"text", Json(why)}});
    };
    if (tab == "future") {
      answer(futureValue(amount, r, n),
             dollars(amount) + " compounding at " + num(rate) + "% for " + num(years) + " years.");
    } else if (tab == "present") {
      answer(presentValue(amount, r, n),
             "What " + dollars(amount) + " in " + num(years) + " years is worth today at " + num(rate) + "%.");
    } else if (tab == "annuity") {
      if (n <= 0) {
        needsTerm("A stream of payments needs a number of them. Set the years to at least one period.");
      } else {
        answer(annuityPresentValue(payment, r, n),
               formatWholeNumber(n) + " payments of " + dollars(payment) + " at " + num(rate) + "%.",
               Json("Grows to " + cents(annuityFutureValue(payment, r, n)) + " by the end if invested instead."));
      }
    } else if (perpetuity) {
      // The perpetuity is worked out by the year, so the payment is scaled up and the yearly rates
      // are passed as fractions: 500 at 12 a year, 6% and no growth go in as 6000, 0.06 and 0.
      const double yearly = payment * perYear;
      const auto v = perpetuityValue(yearly, rate / 100, growth / 100);
      if (!v) {
        empty = Json::obj({{"title", "No finite value"},
                           {"text", Json("Growth of " + num(growth) + "% is not below the " + num(rate) +
                                         "% discount rate, so this has no finite value.")}});
      } else {
        std::string note = dollars(yearly) + " a year forever, discounted at " + num(rate) + "%";
        if (growth != 0) note += ", growing " + num(growth) + "%";
        answer(*v, note + ".");
      }
    } else {
      if (n <= 0) {
        needsTerm("A loan has to run for some time before it has a repayment. Set the years to at least one period.");
      } else {
        const double pmt = paymentFor(amount, r, n);
        // Interest is what is paid beyond the amount borrowed: 120 payments of 111.02 come to
        // 13322.40, which on 10000 is 3322 in whole dollars.
        answer(pmt, "Borrowing " + dollars(amount) + " at " + num(rate) + "% over " + num(years) + " years.",
               Json("Total interest over the life of it: " + dollars(pmt * n - amount) + "."));
      }
    }
  }
  return Json::obj({{"title", "Work it out"},
                    {"tab", Json(tab)},
                    {"label", Json(label)},
                    {"tabs", Json::array(std::move(tabs))},
                    {"fields", Json::array(std::move(fields))},
                    {"error", error},
                    {"empty", empty},
                    {"result", result}});
}

Json loansView(const Json& loans, const LoansViewOptions& o) {
  // Settled once before the loop, so that all cards write their dates the same way.
  const DateFormat format = o.format ? *o.format : readDateFormat();
  HeaderTotals totals;
  JsonArray cards;
  cards.reserve(loans.size());
  // The loan is moved into its figures, leaving `l` emptied, which is why the id is read from
  // f.loan when looking it up among the expanded ones.
  for (Loan& l : validLoans(loans)) {
    const LoanFigures f = figuresOf(std::move(l), o.today, format);
    totals.add(f);
    cards.push_back(loanCard(f, std::find(o.expanded.begin(), o.expanded.end(), f.loan.id) != o.expanded.end()));
  }
  // Counts the loans that became cards, which can be fewer than the records handed in, so the
  // empty state also appears when none of them is valid.
  const size_t n = totals.count;
  Json figures, empty;
  std::string subtitle = "Mortgages, car loans, anything you are paying down";
  if (n > 0) {
    figures = headerFigures(totals);
    subtitle = count(static_cast<int64_t>(n)) + (n == 1 ? " loan" : " loans") + " \u00b7 " +
               estimateText("$" + formatWholeNumber(figures.get("owing").asNumber()), figures.get("owingEst").asBool()) +
               " still owing";
    // Must come after the subtitle, which reads both members.
    figures = std::move(figures).without("owing").without("owingEst");
  } else {
    empty = Json::obj({{"title", "No loans tracked yet."},
                       {"text", "Add a mortgage or a car loan and Tolvar works out what you still owe, what it will "
                                "cost in interest, and what paying a bit extra would do."}});
  }
  // `figures` and `empty` are never both filled: one is null whenever the other is set. `editor`
  // is null unless an editor object was given, while the calculator is part of every model.
  return Json::obj({{"title", "Loans"},
                    {"subtitle", Json(std::move(subtitle))},
                    {"add", "Add loan"},
                    // Texts every card shares.
                    {"labels", Json::obj({{"owing", "still owing"},
                                          {"schedule", "Schedule"},
                                          {"hideSchedule", "Hide schedule"},
                                          {"edit", "Edit"},
                                          {"delete", "Delete"}})},
                    {"hints", Json::obj({{"ear", Json(EAR_HINT)}, {"apr", Json(APR_HINT)}})},
                    {"figures", figures},
                    {"empty", empty},
                    {"loans", Json::array(std::move(cards))},
                    {"editor", o.editor.isObject() ? editorModel(o.editor) : Json()},
                    {"calculator", loanCalculator(o.calculator)}});
}

// Gives the text of each editor field. An id that is empty or not found leads to a draft for a new
// loan, monthly and starting today, rather than to an error.
Json loanDraft(const Json& loans, std::string_view id, std::string_view today) {
  if (!id.empty() && loans.isArray())
    for (const Json& l : loans.items()) {
      if (!l.isObject() || l.get("id").stringOr("") != id) continue;
      JsonMembers m{{"id", Json(id)}};
      for (const auto& f : EDITOR_FIELDS) {
        std::string v = fieldText(l.get(f.key));
        if (f.key == "kind" && v.empty()) v = "mortgage";
        // Taken through the frequency table, so the select gets an id that is among its options.
        if (f.key == "freq") v = std::string(repaymentFrequency(v).id);
        m.emplace_back(std::string(f.key), Json(std::move(v)));
      }
      return Json::object(std::move(m));
    }
  // The empty id is what marks the draft as new, both for the editor's title and for saveLoan,
  // which then appends.
  JsonMembers m{{"id", ""}};
  for (const auto& f : EDITOR_FIELDS) {
    std::string v;
    if (f.key == "kind") v = "mortgage";
    if (f.key == "freq") v = "monthly";
    if (f.key == "startDate") v = std::string(today);
    m.emplace_back(std::string(f.key), Json(std::move(v)));
  }
  return Json::object(std::move(m));
}

// Checks the draft, finds the stored loan by id, lays the draft's fields over it and returns the
// new state. Both checks throw before any work is done, and the state passed in is never changed.
Json saveLoan(const Json& state, const Json& draft) {
  if (!draft.isObject()) throw ArgError("argument loan must be an object");
  if (const auto message = validateLoan(draft)) throw ArgError(*message);
  const Json& list = state.get("loans").isArray() ? state.get("loans") : Json::array();
  const std::string id = draft.get("id").stringOr("");
  // -1 means that no stored loan has this id, and the draft is then appended as a new one.
  long at = -1;
  if (!id.empty())
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].isObject() && list[i].get("id").stringOr("") == id) at = static_cast<long>(i);
  // A new loan carries the members every loan record has, with their
  // defaults, though nothing here reads them.
  Json record = at >= 0 ? list[static_cast<size_t>(at)]
                        : Json::obj({{"name", ""},
                                     {"kind", "mortgage"},
                                     {"lender", ""},
                                     {"purpose", "owner"},
                                     {"repaymentType", "pi"},
                                     {"rateType", "variable"},
                                     {"fixedYears", ""},
                                     {"offsetAccountId", ""},
                                     {"switchOther", ""}});
  if (at < 0 && !id.empty()) {
    // The members are rebuilt so that the id comes first in the record instead of after the
    // defaults.
    JsonMembers m{{"id", Json(id)}};
    for (const auto& [k, v] : record.members()) m.emplace_back(k, v);
    record = Json::object(std::move(m));
  }
  const Json before = record;
  for (const auto& f : EDITOR_FIELDS) {
    const Json* given = draft.find(f.key);
    // A field missing from the draft keeps its stored value, so a draft may carry just the fields
    // that changed.
    if (!given) continue;
    Json v;
    if (isNumericField(f.key)) {
      const std::string t = trimText(fieldText(*given));
      // A blank number is stored as "" and not as 0, which keeps "not filled in" apart from a zero
      // that was typed.
      v = t.empty() ? Json("") : Json(jsNumberFromText(t));
    } else if (f.key == "name") {
      v = Json(trimText(fieldText(*given)));
    } else if (f.key == "kind") {
      const std::string k = fieldText(*given);
      // An id that is not in the list of kinds is stored as a mortgage, so the record never holds
      // a kind the select could not show.
      v = Json(std::any_of(LOAN_KINDS.begin(), LOAN_KINDS.end(), [&](const LoanKind& x) { return x.id == k; })
                   ? k
                   : std::string("mortgage"));
    } else if (f.key == "freq") {
      v = Json(std::string(repaymentFrequency(fieldText(*given)).id));
    } else {
      v = Json(trimText(fieldText(*given)));
    }
    // On a new loan, a blank field with no default is still written as "", so the record gets a
    // member for each field the draft carries.
    const Json* held = record.find(f.key);
    // On a stored loan a blank field and a missing member mean the same.
    if (held ? *held == v : (at >= 0 && v == Json(""))) continue;
    // Only the editor's own fields are replaced; other members of a stored loan, such as the
    // lender, pass through untouched.
    record = std::move(record).with(f.key, std::move(v));
  }
  if (at >= 0) {
    // When nothing differs, the state is handed back as it came, without rebuilding the list.
    if (record.same(before)) return state;
    // The loan keeps its place in the list, so the order of the cards does not change after an
    // edit.
    return state.with("loans", list.withItem(static_cast<size_t>(at), std::move(record)));
  }
  return state.with("loans", list.pushed(std::move(record)));
}

}  // namespace tolvar
