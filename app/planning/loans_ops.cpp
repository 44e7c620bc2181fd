// The loan rules and the Loans view as engine operations.
#include <cmath>

#include "core/ops.hpp"
#include "planning/date_display.hpp"
#include "planning/loans.hpp"
#include "planning/loans_view.hpp"
#include "planning/planning_ops.hpp"

namespace tolvar {
namespace {

double num(const Json& a, std::string_view name) { return argNumber(a, name); }
// A missing or null argument gives the fallback; anything else is read by argNumber, as a required
// number would be.
double optNum(const Json& a, std::string_view name, double fallback) {
  return optArg(a, name).isNull() ? fallback : argNumber(a, name);
}
// An empty optional becomes JSON null, so a caller can tell that no value exists from a real
// answer of 0, such as the 0 periods needed when nothing is owing.
Json optNumber(const std::optional<double>& v) { return v ? Json(*v) : Json(); }

std::string freqArg(const Json& a) { return optText(a, "freq"); }

// Operations that calculate on one loan take it through here, so out-of-range fields are bounded
// instead of refused: a rate of 250 is worked as 100 and a principal of -10 as 0. validateLoan
// skips this step, because bounding the fields first would hide what it has to report.
Loan loanArg(const Json& a) { return normaliseLoan(argObject(a, "loan")); }
// Works differently from loanArg on bad input: a loan with a rate of 400 is dropped from the list
// here, not brought down to 100.
std::vector<Loan> loansArg(const Json& a) { return validLoans(argArray(a, "loans")); }

// The balance is what is still owing after repayment n, and n counts from 1.
Json rowJson(const ScheduleRow& r) {
  return Json::obj({{"n", r.n},
                    {"payment", r.payment},
                    {"interest", r.interest},
                    {"principal", r.principal},
                    {"balance", r.balance}});
}

// Also the base of statusJson. When capped is set the rows stop at MAX_SCHEDULE_PAYMENTS with
// money still owing, so a reader must look at clears before treating the last row as the end of
// the loan.
Json scheduleJson(const LoanSchedule& s) {
  JsonArray rows;
  rows.reserve(s.rows.size());
  for (const auto& r : s.rows) rows.push_back(rowJson(r));
  return Json::obj({{"rows", Json::array(std::move(rows))},
                    {"periods", s.periods},
                    {"interestPaid", s.interestPaid},
                    {"totalPaid", s.totalPaid},
                    {"payment", s.payment},
                    {"extra", s.extra},
                    {"periodRate", s.periodRate},
                    {"clears", s.clears},
                    {"capped", s.capped},
                    {"reason", s.reason.empty() ? Json() : Json(s.reason)}});
}

// The status members are laid beside the schedule's own in one flat object. A status name equal to
// a schedule name would take that member's place, so new names must differ from those in
// scheduleJson.
Json statusJson(const LoanStatus& st) {
  Json out = scheduleJson(st.schedule);
  // The temporary list lives until the loop ends, so each value can be moved out of it. The est
  // flags sit in their own object because they reuse names such as balance and progress, which
  // would otherwise overwrite the figures they describe.
  for (auto& [k, v] : JsonMembers{
           {"periodsDone", st.periodsDone},
           {"periodsLeft", st.periodsLeft},
           {"balance", st.balance},
           {"paidOff", st.paidOff},
           {"interestSoFar", st.interestSoFar},
           {"interestToCome", st.interestToCome},
           {"progress", st.progress},
           {"payoffDate", textOrNull(st.payoffDate)},
           {"viaTax", st.viaTax},
           {"est", Json::obj({{"balance", st.est.balance},
                              {"progress", st.est.progress},
                              {"interestSoFar", st.est.interestSoFar},
                              {"payoffDate", st.est.payoffDate},
                              {"interestToCome", st.est.interestToCome}})}})
    out = std::move(out).with(k, std::move(v));
  return out;
}

// loansView {state | loans, today, format?, expanded?, editor?, calculator?}:
// `format` is the date-format id the shell shows dates in.
Json loansViewOf(const Json& doc, const Json& a) {
  LoansViewOptions o;
  o.today = argDate(a, "today");
  // Set only when a format is given, so the default in LoansViewOptions stands otherwise.
  if (const std::string f = optText(a, "format"); !f.empty()) o.format = dateFormatNamed(f);
  // Anything but an array is ignored, and so are ids that are not text; neither fails the view.
  if (const Json& ids = optArg(a, "expanded"); ids.isArray())
    for (const Json& id : ids.items())
      if (id.isString()) o.expanded.push_back(id.asString());
  o.editor = optArg(a, "editor");
  o.calculator = optArg(a, "calculator");
  // The stored list is passed on as it is, without the validLoans filter that the totals use.
  return loansView(doc.get("loans"), o);
}

}  // namespace

// Operations work from their arguments alone, queries also read the document, and changes return a
// result built from it. The tables are static, so they outlive this call.
void registerLoansOps() {
  static const OpRow ops[] = {
      // Time-value primitives: r a fraction a period, n periods.
      {"periodsPerYear", [](const Json& a) { return Json(periodsPerYear(freqArg(a))); }},
      {"periodRate", [](const Json& a) { return Json(periodRate(num(a, "annual"), freqArg(a))); }},
      {"futureValue", [](const Json& a) { return Json(futureValue(num(a, "pv"), num(a, "r"), num(a, "n"))); }},
      {"presentValue", [](const Json& a) { return Json(presentValue(num(a, "fv"), num(a, "r"), num(a, "n"))); }},
      {"annuityPresentValue", [](const Json& a) {
        // With due set, payments fall at the start of each period, which multiplies the value by 1
        // + r: 3,000 over 360 periods at 0.062 / 12 rises from 489,820.73 to 492,351.47.
        return Json(annuityPresentValue(num(a, "pmt"), num(a, "r"), num(a, "n"), optBool(a, "due", false)));
      }},
      {"annuityFutureValue", [](const Json& a) {
        return Json(annuityFutureValue(num(a, "pmt"), num(a, "r"), num(a, "n"), optBool(a, "due", false)));
      }},
      {"perpetuityValue", [](const Json& a) {
        // Null unless growth is below r. A payment of 6,000 at 0.05 growing by 0.02 is worth 6,000
        // / 0.03 = 200,000.
        return optNumber(perpetuityValue(num(a, "pmt"), num(a, "r"), optNum(a, "growth", 0)));
      }},
      {"paymentFor", [](const Json& a) {
        // Here fv is the balloon left owing after the last payment, not a sum the payments cover.
        return Json(paymentFor(num(a, "pv"), num(a, "r"), num(a, "n"), optNum(a, "fv", 0), optBool(a, "due", false)));
      }},
      {"periodsToClear", [](const Json& a) {
        // Null when pmt does not exceed the interest: 50,000 at 0.005 charges 250 a period, so
        // paying 250 never clears it.
        return optNumber(periodsToClear(num(a, "pv"), num(a, "r"), num(a, "pmt"), optNum(a, "fv", 0)));
      }},
      {"impliedAnnualRate", [](const Json& a) {
        // Null when the payments return less than the principal, as 24 payments of 499 do on
        // 12,000.
        return optNumber(
            impliedAnnualRate(num(a, "principal"), num(a, "payment"), num(a, "periods"), periodsPerYear(freqArg(a))));
      }},
      {"loanConstants", [](const Json&) {
        // Copied from the rules' own tables, so a caller's choices and limits match what the
        // calculations use.
        JsonArray freqs, kinds;
        for (const auto& f : REPAYMENT_FREQUENCIES)
          freqs.push_back(Json::obj({{"id", Json(f.id)}, {"label", Json(f.label)}, {"perYear", f.perYear},
                                     {"noun", Json(f.noun)}}));
        for (const auto& k : LOAN_KINDS) kinds.push_back(Json::obj({{"id", Json(k.id)}, {"label", Json(k.label)}}));
        return Json::obj({{"REPAYMENT_FREQUENCIES", Json::array(std::move(freqs))},
                          {"LOAN_KINDS", Json::array(std::move(kinds))},
                          {"MAX_SCHEDULE_PAYMENTS", MAX_SCHEDULE_PAYMENTS},
                          {"MAX_LOAN_AMOUNT", MAX_LOAN_AMOUNT}});
      }},
      // One loan, as entered.
      {"validateLoan", [](const Json& a) { return textOrNull(validateLoan(argObject(a, "loan"))); }},
      {"normaliseLoan", [](const Json& a) { return loanJson(loanArg(a)); }},
      {"loanSchedule", [](const Json& a) { return scheduleJson(loanSchedule(loanArg(a))); }},
      {"paymentsMadeSince", [](const Json& a) {
        // The count is far below 2^53, so a double holds it exactly.
        return Json(static_cast<double>(paymentsMadeSince(optText(a, "start"), optText(a, "today"), freqArg(a))));
      }},
      {"loanStatus", [](const Json& a) {
        // A given count, even 0, replaces the one worked out from the dates; only a missing or
        // null one leaves made empty.
        std::optional<int64_t> made;
        if (!optArg(a, "paymentsMade").isNull()) made = argInteger(a, "paymentsMade");
        return statusJson(loanStatus(loanArg(a), argDate(a, "today"), made));
      }},
      {"paymentDate", [](const Json& a) { return textOrNull(paymentDate(loanArg(a), argInteger(a, "n"))); }},
      {"nextPaymentDate", [](const Json& a) { return textOrNull(nextPaymentDate(loanArg(a), argDate(a, "today"))); }},
      {"extraRepaymentEffect", [](const Json& a) {
        // Null when there is nothing to compare, such as a loan that does not clear without its
        // extra repayment.
        const auto e = extraRepaymentEffect(loanArg(a));
        if (!e) return Json();
        return Json::obj({{"periodsSaved", e->periodsSaved},
                          {"interestSaved", e->interestSaved},
                          {"baseInterest", e->baseInterest},
                          {"newInterest", e->newInterest},
                          {"estimated", e->estimated}});
      }},
      {"rateFacts", [](const Json& a) {
        // This periodRate is a percentage, 0.5 for 6% monthly, while the periodRate operation
        // gives the fraction 0.005.
        const auto f = rateFacts(loanArg(a));
        return Json::obj({{"periodRate", f.periodRate},
                          {"periodLabel", Json(f.periodLabel)},
                          {"nominalAnnual", f.nominalAnnual},
                          {"ear", f.ear},
                          {"apr", optNumber(f.apr)}});
      }},
      {"rateText", [](const Json& a) { return Json(rateText(num(a, "rate"))); }},
      // Lists of loans, as stored; those failing validation are left out.
      {"totalOwing", [](const Json& a) {
        const auto t = totalOwing(loansArg(a), argDate(a, "today"));
        return Json::obj({{"total", t.total}, {"estimated", t.estimated}});
      }},
      {"monthlyRepayments", [](const Json& a) {
        // Other frequencies are brought to a monthly figure: 100 a week counts as 100 x 52 / 12 =
        // 433.33. Loans paid off by today add nothing.
        return Json(monthlyRepayments(loansArg(a), argDate(a, "today")));
      }},
      {"lifetimeCost", [](const Json& a) {
        const auto c = lifetimeCost(loansArg(a));
        return Json::obj({{"interest", c.interest},
                          {"indexation", c.indexation},
                          {"total", c.total},
                          {"estimated", Json::obj({{"interest", c.interestEstimated},
                                                   {"indexation", c.indexationEstimated},
                                                   {"total", c.totalEstimated}})}});
      }},
      {"paidSince", [](const Json& a) {
        const auto p = paidSince(loansArg(a), argDate(a, "from"), argDate(a, "today"));
        return Json::obj({{"paid", p.paid}, {"interest", p.interest}, {"estimated", p.estimated}});
      }},
      // loanCalculator {tab, amount, rate, years, compounding, payment, growth}
      {"loanCalculator", [](const Json& a) { return loanCalculator(a); }},
      // loanEditor {draft, isNew}
      {"loanEditor", [](const Json& a) { return loanEditor(a); }},
  };
  static const QueryRow queries[] = {
      {"loansView", loansViewOf, "loans"},
      // loanDraft {id?, today}: the editor's starting fields.
      {"loanDraft", [](const Json& doc, const Json& a) {
        return loanDraft(doc.get("loans"), optText(a, "id"), argDate(a, "today"));
      }, "loans"},
  };
  // The document is const here, so the save comes back as the handler's result.
  static const ChangeRow changes[] = {
      // saveLoan {loan}: the typed loan saved into the document's loans.
      {"saveLoan", [](const Json& doc, Json a, const ChangeContext&) { return saveLoan(doc, argObject(a, "loan")); },
       "loans"},
  };
  registerOps(ops);
  registerQueries(queries);
  registerChanges(changes);
}

}  // namespace tolvar
