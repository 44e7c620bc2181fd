// The loan rules and the Loans view as engine operations.
#include <cmath>

#include "core/ops.hpp"
#include "core/store_ops.hpp"
#include "planning/loans.hpp"
#include "planning/loans_view.hpp"
#include "planning/planning_args.hpp"

namespace tolvar {
namespace {

using planning_args::textOrNull;

double num(const Json& a, std::string_view name) { return argNumber(a, name); }
double optNum(const Json& a, std::string_view name, double fallback) {
  return optArg(a, name).isNull() ? fallback : argNumber(a, name);
}
bool optBool(const Json& a, std::string_view name) { return optArg(a, name).isNull() ? false : argBool(a, name); }
Json optNumber(const std::optional<double>& v) { return v ? Json(*v) : Json(); }

std::string freqArg(const Json& a) { return planning_args::textOr(a, "freq"); }

Loan loanArg(const Json& a) { return normaliseLoan(argObject(a, "loan")); }
std::vector<Loan> loansArg(const Json& a) { return validLoans(argArray(a, "loans")); }

Json rowJson(const ScheduleRow& r) {
  return Json::obj({{"n", r.n},
                    {"payment", r.payment},
                    {"interest", r.interest},
                    {"principal", r.principal},
                    {"balance", r.balance}});
}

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

Json statusJson(const LoanStatus& st) {
  Json out = scheduleJson(st.schedule);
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

const OpRegistrar opPeriodsPerYear("periodsPerYear", [](const Json& a) { return Json(periodsPerYear(freqArg(a))); });
const OpRegistrar opPeriodRate("periodRate",
                               [](const Json& a) { return Json(periodRate(num(a, "annual"), freqArg(a))); });
const OpRegistrar opFutureValue("futureValue",
                                [](const Json& a) { return Json(futureValue(num(a, "pv"), num(a, "r"), num(a, "n"))); });
const OpRegistrar opPresentValue("presentValue", [](const Json& a) {
  return Json(presentValue(num(a, "fv"), num(a, "r"), num(a, "n")));
});
const OpRegistrar opAnnuityPv("annuityPresentValue", [](const Json& a) {
  return Json(annuityPresentValue(num(a, "pmt"), num(a, "r"), num(a, "n"), optBool(a, "due")));
});
const OpRegistrar opAnnuityFv("annuityFutureValue", [](const Json& a) {
  return Json(annuityFutureValue(num(a, "pmt"), num(a, "r"), num(a, "n"), optBool(a, "due")));
});
const OpRegistrar opPerpetuity("perpetuityValue", [](const Json& a) {
  return optNumber(perpetuityValue(num(a, "pmt"), num(a, "r"), optNum(a, "growth", 0)));
});
const OpRegistrar opPaymentFor("paymentFor", [](const Json& a) {
  return Json(paymentFor(num(a, "pv"), num(a, "r"), num(a, "n"), optNum(a, "fv", 0), optBool(a, "due")));
});
const OpRegistrar opPeriodsToClear("periodsToClear", [](const Json& a) {
  return optNumber(periodsToClear(num(a, "pv"), num(a, "r"), num(a, "pmt"), optNum(a, "fv", 0)));
});
const OpRegistrar opImplied("impliedAnnualRate", [](const Json& a) {
  return optNumber(impliedAnnualRate(num(a, "principal"), num(a, "payment"), num(a, "periods"), periodsPerYear(freqArg(a))));
});

const OpRegistrar opLoanConstants("loanConstants", [](const Json&) {
  JsonArray freqs, kinds;
  for (const auto& f : REPAYMENT_FREQUENCIES)
    freqs.push_back(Json::obj({{"id", Json(f.id)}, {"label", Json(f.label)}, {"perYear", f.perYear}, {"noun", Json(f.noun)}}));
  for (const auto& k : LOAN_KINDS) kinds.push_back(Json::obj({{"id", Json(k.id)}, {"label", Json(k.label)}}));
  return Json::obj({{"REPAYMENT_FREQUENCIES", Json::array(std::move(freqs))},
                    {"LOAN_KINDS", Json::array(std::move(kinds))},
                    {"MAX_SCHEDULE_PAYMENTS", MAX_SCHEDULE_PAYMENTS},
                    {"MAX_LOAN_AMOUNT", MAX_LOAN_AMOUNT}});
});

const OpRegistrar opValidate("validateLoan", [](const Json& a) { return textOrNull(validateLoan(argObject(a, "loan"))); });
const OpRegistrar opNormalise("normaliseLoan", [](const Json& a) { return loanJson(loanArg(a)); });
const OpRegistrar opSchedule("loanSchedule", [](const Json& a) { return scheduleJson(loanSchedule(loanArg(a))); });
const OpRegistrar opMadeSince("paymentsMadeSince", [](const Json& a) {
  return Json(static_cast<double>(
      paymentsMadeSince(planning_args::textOr(a, "start"), planning_args::textOr(a, "today"), freqArg(a))));
});
const OpRegistrar opStatus("loanStatus", [](const Json& a) {
  std::optional<int64_t> made;
  if (!optArg(a, "paymentsMade").isNull()) made = planning_args::integer(a, "paymentsMade");
  return statusJson(loanStatus(loanArg(a), planning_args::date(a, "today"), made));
});
const OpRegistrar opPaymentDate("paymentDate", [](const Json& a) {
  return textOrNull(paymentDate(loanArg(a), planning_args::integer(a, "n")));
});
const OpRegistrar opNextPayment("nextPaymentDate", [](const Json& a) {
  return textOrNull(nextPaymentDate(loanArg(a), planning_args::date(a, "today")));
});
const OpRegistrar opExtraEffect("extraRepaymentEffect", [](const Json& a) {
  const auto e = extraRepaymentEffect(loanArg(a));
  if (!e) return Json();
  return Json::obj({{"periodsSaved", e->periodsSaved},
                    {"interestSaved", e->interestSaved},
                    {"baseInterest", e->baseInterest},
                    {"newInterest", e->newInterest},
                    {"estimated", e->estimated}});
});
const OpRegistrar opTotalOwing("totalOwing", [](const Json& a) {
  const auto t = totalOwing(loansArg(a), planning_args::date(a, "today"));
  return Json::obj({{"total", t.total}, {"estimated", t.estimated}});
});
const OpRegistrar opMonthly("monthlyRepayments", [](const Json& a) {
  return Json(monthlyRepayments(loansArg(a), planning_args::date(a, "today")));
});
const OpRegistrar opLifetime("lifetimeCost", [](const Json& a) {
  const auto c = lifetimeCost(loansArg(a));
  return Json::obj({{"interest", c.interest},
                    {"indexation", c.indexation},
                    {"total", c.total},
                    {"estimated", Json::obj({{"interest", c.interestEstimated},
                                             {"indexation", c.indexationEstimated},
                                             {"total", c.totalEstimated}})}});
});
const OpRegistrar opPaidSince("paidSince", [](const Json& a) {
  const auto p = paidSince(loansArg(a), planning_args::date(a, "from"), planning_args::date(a, "today"));
  return Json::obj({{"paid", p.paid}, {"interest", p.interest}, {"estimated", p.estimated}});
});
const OpRegistrar opRateFacts("rateFacts", [](const Json& a) {
  const auto f = rateFacts(loanArg(a));
  return Json::obj({{"periodRate", f.periodRate},
                    {"periodLabel", Json(f.periodLabel)},
                    {"nominalAnnual", f.nominalAnnual},
                    {"ear", f.ear},
                    {"apr", optNumber(f.apr)}});
});
const OpRegistrar opRateText("rateText", [](const Json& a) { return Json(rateText(num(a, "rate"))); });

// The loans a view shows: the given list, else the session document's.
Json loansOf(const Json& a) {
  const Json& given = optArg(a, "loans");
  if (!given.isNull()) return argArray(a, "loans");
  return sessionStore().state().get("loans");
}

// loansView {today, loans?, expanded?, editor?, calculator?}
const OpRegistrar opLoansView("loansView", [](const Json& a) {
  LoansViewOptions o;
  o.today = planning_args::date(a, "today");
  if (const Json& ids = optArg(a, "expanded"); ids.isArray())
    for (const Json& id : ids.items())
      if (id.isString()) o.expanded.push_back(id.asString());
  o.editor = optArg(a, "editor");
  o.calculator = optArg(a, "calculator");
  return loansView(loansOf(a), o);
});
const OpRegistrar opLoanCalculator("loanCalculator", [](const Json& a) { return loanCalculator(a); });
// loanDraft {id?, today, loans?}: the editor's starting fields.
const OpRegistrar opLoanDraft("loanDraft", [](const Json& a) {
  return loanDraft(loansOf(a), planning_args::textOr(a, "id"), planning_args::date(a, "today"));
});

// saveLoan {loan}: the typed loan saved into the document's loans.
const StoreChangeRegistrar changeSaveLoan("saveLoan", [](const Json& state, const Json& a, const ChangeContext&) {
  return saveLoan(state, argObject(a, "loan"));
});

}  // namespace
}  // namespace tolvar
