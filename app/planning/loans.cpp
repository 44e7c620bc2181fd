/*
 * Works out what loans cost and where they stand on a given day. Raw JSON is validated, then
 * normalised into a Loan, and the later calculations take that form. The schedule built from a
 * Loan is the centre: status, totals, lifetime cost and the effect of extra repayments all read
 * its rows and its clears and capped flags. Dates enter separately, by counting the repayments due
 * since the start date and using that count as an index into the rows. Totals over several loans
 * are mostly summed in whole cents. No state is kept between calls.
 */
#include "planning/loans.hpp"

#include <algorithm>
#include <cmath>

#include "core/js_text.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"

namespace tolvar {

// Order matters beyond display: repaymentFrequency falls back to index 2, which must stay monthly.
const std::array<RepaymentFrequency, 5> REPAYMENT_FREQUENCIES = {{
    {"weekly", "Weekly", 52, "week"},
    {"fortnightly", "Fortnightly", 26, "fortnight"},
    {"monthly", "Monthly", 12, "month"},
    {"quarterly", "Quarterly", 4, "quarter"},
    {"annually", "Annually", 1, "year"},
}};

// The last entry doubles as the label for unknown ids, so new kinds go before it.
const std::array<LoanKind, 6> LOAN_KINDS = {{
    {"mortgage", "Mortgage"},
    {"personal", "Personal loan"},
    {"car", "Car loan"},
    {"student", "Student (HELP/HECS)"},
    {"card", "Credit card"},
    {"other", "Other"},
}};

namespace {

const RepaymentFrequency* findFrequency(std::string_view id) {
  for (const auto& f : REPAYMENT_FREQUENCIES)
    if (f.id == id) return &f;
  return nullptr;
}

// Rates this small are rounding noise from a zero rate, and the closed forms
// divide by them.
double cleanRate(double r) { return std::fabs(r) < 1e-9 ? 0 : r; }

bool isBlank(const Json& v) { return v.isNull() || (v.isString() && jsTrim(v.asString()).empty()); }

// Blank is tested before conversion because jsNumberOf reads blank text as 0. Keeping the two
// apart lets an empty repayment mean "work it out" and not a repayment of zero.
std::optional<double> finiteValue(const Json& v) {
  if (isBlank(v)) return std::nullopt;
  const double n = jsNumberOf(v);
  return std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
}

// Number(value) with what cannot be read as 0, for fields that have passed
// validation or are blank.
double numberOrZero(const Json& v) {
  const auto n = finiteValue(v);
  return n ? *n : 0;
}

}  // namespace

const RepaymentFrequency& repaymentFrequency(std::string_view id) {
  const RepaymentFrequency* f = findFrequency(id);
  return f ? *f : REPAYMENT_FREQUENCIES[2];
}

std::string_view loanKindLabel(std::string_view id) {
  for (const auto& k : LOAN_KINDS)
    if (k.id == id) return k.label;
  return LOAN_KINDS.back().label;
}

int periodsPerYear(std::string_view freq) {
  const RepaymentFrequency* f = findFrequency(freq);
  return f ? f->perYear : 12;
}

// 6 percent paid monthly gives 6 / 100 / 12 = 0.005.
double periodRate(double annualPercent, std::string_view freq) {
  return annualPercent / 100 / periodsPerYear(freq);
}

double futureValue(double pv, double r, double n) { return pv * std::pow(1 + cleanRate(r), n); }

double presentValue(double fv, double r, double n) { return fv / std::pow(1 + cleanRate(r), n); }

double annuityPresentValue(double pmt, double r, double n, bool due) {
  r = cleanRate(r);
  // Written as a negated test so that a NaN count also ends here.
  if (!(n > 0)) return 0;
  if (r == 0) return pmt * n;
  const double v = pmt * (1 - std::pow(1 + r, -n)) / r;
  // Payments at the start of a period each sit one period earlier, which is worth one more factor
  // of 1 + r.
  return due ? v * (1 + r) : v;
}

double annuityFutureValue(double pmt, double r, double n, bool due) {
  r = cleanRate(r);
  if (!(n > 0)) return 0;
  if (r == 0) return pmt * n;
  const double v = pmt * (std::pow(1 + r, n) - 1) / r;
  return due ? v * (1 + r) : v;
}

// The closed form holds only while the discount rate exceeds the growth; otherwise the sum has no
// limit. A payment of 50 at 0.07 with growth 0.02 is worth 50 / 0.05 = 1000.
std::optional<double> perpetuityValue(double pmt, double r, double growth) {
  const double spread = r - growth;
  if (!(spread > 0)) return std::nullopt;
  return pmt / spread;
}

// The level payment that takes pv down to fv in n periods. For 1000 at 0.01 over 12 periods,
// growth is about 1.1268 and the payment about 88.85. The zero-rate case is split off because
// growth - 1 would be the divisor.
double paymentFor(double pv, double r, double n, double fv, bool due) {
  r = cleanRate(r);
  if (!(n > 0)) return 0;
  if (r == 0) return (pv - fv) / n;
  const double growth = std::pow(1 + r, n);
  const double pmt = (pv * r * growth - fv * r) / (growth - 1);
  return due ? pmt / (1 + r) : pmt;
}

// Solves the balance formula for time. For 1000 at 0.1 with payments of 600, log(600 / 500) /
// log(1.1) is about 1.91, which the schedule turns into two repayments, the second one smaller.
std::optional<double> periodsToClear(double pv, double r, double pmt, double fv) {
  r = cleanRate(r);
  // Already at or below the target counts as reached, even with no payment.
  if (pv <= fv) return 0.0;
  if (!(pmt > 0)) return std::nullopt;
  if (r == 0) return (pv - fv) / pmt;
  // A payment that only matches the interest never lowers the balance, and the logarithm below
  // would divide by zero or take a negative number.
  if (pmt <= pv * r) return std::nullopt;
  return std::log((pmt - fv * r) / (pmt - pv * r)) / std::log(1 + r);
}

// No closed form gives the rate, so it is searched for between 0 and 1 a period. The early exits
// settle what the search cannot: payments that fall short of the principal, payments that just
// equal it (rate 0), and payments too large for even 100% a period.
std::optional<double> impliedAnnualRate(double principal, double payment, double periods, int perYear) {
  if (!(principal > 0 && payment > 0 && periods > 0)) return std::nullopt;
  const double flat = principal / periods;
  if (payment < flat - 1e-9) return std::nullopt;
  if (std::fabs(payment - flat) <= 1e-9) return 0.0;
  if (paymentFor(principal, 1, periods) < payment) return std::nullopt;
  double lo = 0, hi = 1;
  // The payment rises with the rate, so a payment below the target means the rate must be higher.
  // Sixty halvings narrow the interval to about the precision of a double.
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    if (paymentFor(principal, mid, periods) < payment)
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) / 2 * perYear * 100;
}

namespace {

struct MoneyField {
  std::string_view key;
  std::string_view label;
};
// Checked in this order; the article follows the label's first letter.
constexpr std::array<MoneyField, 6> MONEY_FIELDS = {{
    {"principal", "amount borrowed"},
    {"repayment", "repayment"},
    {"extra", "extra repayment"},
    {"upfrontFees", "upfront fee"},
    {"periodicFees", "ongoing fee"},
    {"propertyValue", "property value"},
}};

bool startsWithVowel(std::string_view s) {
  return !s.empty() && std::string_view("aeiou").find(s.front()) != std::string_view::npos;
}

// A blank field passes; anything else must read as a finite number within
// the bounds.
bool fieldFails(const Json& loan, std::string_view key, double upper) {
  const Json& v = loan.get(key);
  if (isBlank(v)) return false;
  const double n = jsNumberOf(v);
  // The finite test also turns away text that reads as NaN.
  return !(std::isfinite(n) && n >= 0 && n <= upper);
}

}  // namespace

// Returns the first problem only, with rate and term ahead of the money fields. A value here means
// failure, so callers treat a filled optional as a rejection.
std::optional<std::string> validateLoan(const Json& loan) {
  if (!loan.isObject()) return std::nullopt;  // nothing typed in, nothing to fail
  if (fieldFails(loan, "annualRate", 100)) return std::string("Enter an interest rate from 0 to 100%.");
  if (fieldFails(loan, "termYears", 100)) return std::string("Enter a term from 0 to 100 years.");
  for (const auto& f : MONEY_FIELDS)
    if (fieldFails(loan, f.key, MAX_LOAN_AMOUNT))
      return "Enter " + std::string(startsWithVowel(f.label) ? "an " : "a ") + std::string(f.label) +
             " from $0 to $10 billion.";
  return std::nullopt;
}

// Expects input that validateLoan has passed, since it does not repeat the upper limits on amounts
// and term. Unreadable numbers become 0 and an unknown frequency becomes monthly, so later code
// can rely on freq being a listed id.
Loan normaliseLoan(const Json& loan) {
  Loan out;
  if (!loan.isObject()) return out;
  out.id = loan.get("id").stringOr("");
  out.name = loan.get("name").stringOr("");
  const std::string kind = loan.get("kind").stringOr("");
  out.kind = kind.empty() ? "mortgage" : kind;
  out.freq = std::string(repaymentFrequency(loan.get("freq").stringOr("")).id);
  out.startDate = loan.get("startDate").stringOr("");
  out.principal = std::max(0.0, numberOrZero(loan.get("principal")));
  out.annualRate = std::clamp(numberOrZero(loan.get("annualRate")), 0.0, 100.0);
  out.upfrontFees = numberOrZero(loan.get("upfrontFees"));
  out.periodicFees = numberOrZero(loan.get("periodicFees"));
  out.termYears = numberOrZero(loan.get("termYears"));
  // Derived from the years on each call, never read from the JSON. A term of 1.3 years paid
  // fortnightly is 33.8 periods and becomes 34.
  out.termPeriods = static_cast<int64_t>(jsRound(out.termYears * periodsPerYear(out.freq)));
  out.repayment = finiteValue(loan.get("repayment"));
  out.extra = std::max(0.0, numberOrZero(loan.get("extra")));
  out.fv = std::max(0.0, numberOrZero(loan.get("fv")));
  if (out.kind == "mortgage")
    if (const auto v = finiteValue(loan.get("propertyValue")); v && *v > 0) out.propertyValue = *v;
  return out;
}

// An unset repayment or property value is written as null, which normaliseLoan reads back as
// unset.
Json loanJson(const Loan& l) {
  return Json::obj({
      {"id", Json(l.id)},
      {"name", Json(l.name)},
      {"kind", Json(l.kind)},
      {"freq", Json(l.freq)},
      {"startDate", Json(l.startDate)},
      {"principal", Json(l.principal)},
      {"annualRate", Json(l.annualRate)},
      {"termYears", Json(l.termYears)},
      {"termPeriods", Json(static_cast<double>(l.termPeriods))},
      {"repayment", l.repayment ? Json(*l.repayment) : Json()},
      {"extra", Json(l.extra)},
      {"fv", Json(l.fv)},
      {"upfrontFees", Json(l.upfrontFees)},
      {"periodicFees", Json(l.periodicFees)},
      {"propertyValue", l.propertyValue ? Json(*l.propertyValue) : Json()},
  });
}

// Runs the loan one repayment at a time. Rate, payment and extra are filled in before any early
// return, because callers use them even for a loan that never clears; such a result has no rows
// and a reason. 1000 at 0.1 a period with 600 each time gives interest of 100 and 50, payments of
// 600 and 550, and a total of 1150.
LoanSchedule loanSchedule(const Loan& loan) {
  LoanSchedule s;
  const double r = cleanRate(periodRate(loan.annualRate, loan.freq));
  s.periodRate = r;
  s.extra = loan.extra;
  s.payment = loan.repayment && *loan.repayment > 0
                  ? *loan.repayment
                  : paymentFor(loan.principal, r, static_cast<double>(loan.termPeriods), loan.fv);
  const double each = s.payment + loan.extra;
  const double balloon = loan.fv;
  // Must come before the periodsToClear test, which answers 0 periods when the principal is
  // already at or below the balloon and would let the loan count as cleared.
  if (balloon > 0 && loan.principal <= balloon + 0.005) {
    s.reason = "The balloon is as large as the amount borrowed, so the repayments never bring it down.";
    return s;
  }
  if (!periodsToClear(loan.principal, r, each, balloon)) {
    s.reason = each > 0
                   ? "The repayment is smaller than the interest charged each period, so the balance grows instead of falling."
                   : "No repayment amount set.";
    return s;
  }
  double b = loan.principal;
  // Half a cent of tolerance keeps rounding residue from adding one more, nearly empty, repayment.
  const double stop = balloon + 0.005;
  // The cap is applied before the cast because a payment barely above the interest can need an
  // enormous number of periods.
  s.rows.reserve(static_cast<size_t>(std::min<double>(MAX_SCHEDULE_PAYMENTS, std::ceil(*periodsToClear(loan.principal, r, each, balloon)) + 1)));
  for (int k = 1; k <= MAX_SCHEDULE_PAYMENTS && b > stop; ++k) {
    const double interest = b * r;
    // The last repayment shrinks to what is left above the balloon. The balloon itself is not part
    // of any row or of totalPaid.
    const double pay = std::min(each, b + interest - balloon);
    const double part = pay - interest;
    b -= part;
    s.rows.push_back({k, pay, interest, part, std::max(b, balloon)});
    s.interestPaid += interest;
    s.totalPaid += pay;
  }
  s.periods = static_cast<int>(s.rows.size());
  if (b > stop) {
    // The cap reached with money still owing: the loan has not ended, and
    // calling it paid off after the last row would show a debt as cleared.
    s.capped = true;
    // The figure in this text repeats MAX_SCHEDULE_PAYMENTS and has to change with it.
    s.reason = "This loan needs more than 2,400 repayments to clear, so Tolvar cannot show when it ends.";
    return s;
  }
  s.clears = true;
  return s;
}

// Counts repayments due from the start date up to and including today. The first falls one period
// after the start, so the start day itself gives 0, and 15 days of weekly repayments give 2.
// Unreadable dates also give 0.
int64_t paymentsMadeSince(std::string_view start, std::string_view today, std::string_view freq) {
  const auto s = parseIsoDate(start);
  const auto t = parseIsoDate(today);
  if (!s || !t) return 0;
  const auto sd = dayNumber(start);
  const auto td = dayNumber(today);
  if (!sd || !td || *td <= *sd) return 0;
  const std::string_view id = repaymentFrequency(freq).id;
  if (id == "weekly") return (*td - *sd) / 7;
  if (id == "fortnightly") return (*td - *sd) / 14;
  int64_t months = static_cast<int64_t>(t->year - s->year) * 12 + (t->month - s->month);
  // In a month too short for the start day, the repayment is due on its last day. A loan begun on
  // 31 January has its first monthly repayment counted on 28 February.
  const int dueDay = std::min(s->day, daysInMonth(t->year, t->month));
  if (t->day < dueDay) --months;
  if (months <= 0) return 0;
  if (id == "quarterly") return months / 3;
  if (id == "annually") return months / 12;
  return months;
}

LoanStatus loanStatus(const Loan& loan, std::string_view today, std::optional<int64_t> paymentsMade) {
  return loanStatus(loan, loanSchedule(loan), today, paymentsMade);
}

// Takes over the schedule it is given, so a caller that already has one avoids a second run. It
// must belong to the same loan, since the repayment count indexes its rows.
LoanStatus loanStatus(const Loan& loan, LoanSchedule schedule, std::string_view today,
                      std::optional<int64_t> paymentsMade) {
  LoanStatus st;
  st.schedule = std::move(schedule);
  const LoanSchedule& s = st.schedule;
  // With no rows to follow, the amount borrowed stands as the balance and is not marked as an
  // estimate.
  if (!s.clears && !s.capped) {
    st.balance = loan.principal;
    st.viaTax = loan.student();
    return st;
  }
  const bool counted = !paymentsMade.has_value();
  const int64_t made = counted ? paymentsMadeSince(loan.startDate, today, loan.freq) : *paymentsMade;
  const int rows = s.periods;
  // Clamping keeps the count usable as a row index when the calendar has run past the last
  // repayment or a caller passes a negative number.
  st.periodsDone = static_cast<int>(std::clamp<int64_t>(made, 0, rows));
  st.periodsLeft = rows - st.periodsDone;
  // Row k - 1 holds the balance after repayment k, so zero repayments needs its own case. After
  // the final row of a clearing loan the balance is 0 and not the balloon, which is taken as
  // settled with it.
  if (st.periodsDone == 0)
    st.balance = loan.principal;
  else if (st.periodsDone == rows && s.clears)
    st.balance = 0;
  else
    st.balance = s.rows[static_cast<size_t>(st.periodsDone - 1)].balance;
  for (int i = 0; i < st.periodsDone; ++i) st.interestSoFar += s.rows[static_cast<size_t>(i)].interest;
  st.progress = loan.principal > 0 ? 1 - st.balance / loan.principal : 0;
  // These figures are estimates only when the count came from the calendar. The pay-off date and
  // the interest to come are marked below in either case, as both look ahead.
  st.est.balance = st.est.progress = st.est.interestSoFar = counted;
  if (s.capped) {
    // No end, so neither a pay-off date nor the interest still to come.
    st.periodsLeft = 0;
    return st;
  }
  st.interestToCome = s.interestPaid - st.interestSoFar;
  st.paidOff = st.balance <= 0.005;
  st.payoffDate = paymentDate(loan, rows);
  st.est.payoffDate = st.est.interestToCome = true;
  return st;
}

// Repayment n counted from 1. Months are added to the start date itself and not to the previous
// repayment, so one short month does not pull later dates forward.
std::optional<std::string> paymentDate(const Loan& loan, int64_t n) {
  if (n < 1) return std::nullopt;
  const auto day = dayNumber(loan.startDate);
  if (!day) return std::nullopt;
  const std::string_view id = repaymentFrequency(loan.freq).id;
  if (id == "weekly") return dateOfDay(*day + 7 * n);
  if (id == "fortnightly") return dateOfDay(*day + 14 * n);
  const int64_t step = id == "quarterly" ? 3 : id == "annually" ? 12 : 1;
  return addMonthsClamped(dateOfDay(*day), n * step);
}

// Gives nothing for a capped loan, because only a clearing schedule passes this test.
std::optional<std::string> nextPaymentDate(const Loan& loan, std::string_view today) {
  const LoanStatus st = loanStatus(loan, today);
  if (!st.schedule.clears || st.paidOff || st.periodsLeft <= 0) return std::nullopt;
  return paymentDate(loan, st.periodsDone + 1);
}

std::optional<ExtraRepaymentEffect> extraRepaymentEffect(const LoanSchedule& base, const LoanSchedule& withExtra) {
  // Both runs must end for a saving to mean anything. A loan that clears only thanks to its extra
  // therefore has no effect to report.
  if (!base.clears || !withExtra.clears) return std::nullopt;
  ExtraRepaymentEffect e;
  e.periodsSaved = base.periods - withExtra.periods;
  e.baseInterest = base.interestPaid;
  e.newInterest = withExtra.interestPaid;
  e.interestSaved = base.interestPaid - withExtra.interestPaid;
  return e;
}

std::optional<ExtraRepaymentEffect> extraRepaymentEffect(const Loan& loan) {
  Loan base = loan;
  base.extra = 0;
  return extraRepaymentEffect(loanSchedule(base), loanSchedule(loan));
}

// Each balance is rounded to cents before adding, so the total equals the sum of the rounded
// balances and no binary fractions build up.
TotalOwing totalOwing(const std::vector<Loan>& loans, std::string_view today) {
  TotalOwing out;
  int64_t cents = 0;
  for (const Loan& l : loans) {
    const LoanStatus st = loanStatus(l, today);
    cents += static_cast<int64_t>(jsRound(st.balance * 100));
    if (st.balance > 0.005 && st.est.balance) out.estimated = true;
  }
  out.total = static_cast<double>(cents) / 100;
  return out;
}

// Spreads each repayment over the year: 300 a fortnight is 300 * 26 / 12 = 650 a month. Student
// loans are left out, while loans that never clear still count because they are not paid off.
double monthlyRepayments(const std::vector<Loan>& loans, std::string_view today) {
  double sum = 0;
  for (const Loan& l : loans) {
    if (l.student()) continue;
    const LoanStatus st = loanStatus(l, today);
    if (st.paidOff) continue;
    sum += (st.schedule.payment + st.schedule.extra) * periodsPerYear(l.freq) / 12;
  }
  return sum;
}

LifetimeCost lifetimeCost(const std::vector<Loan>& loans) {
  LifetimeCost out;
  int64_t principal = 0, interest = 0, indexation = 0;
  for (const Loan& l : loans) {
    // Added before the clears test, so a loan with no end still contributes its principal, though
    // not its interest.
    principal += static_cast<int64_t>(jsRound(l.principal * 100));
    const LoanSchedule s = loanSchedule(l);
    if (!s.clears) continue;
    const int64_t cents = static_cast<int64_t>(jsRound(s.interestPaid * 100));
    if (l.student()) {
      indexation += cents;
      out.indexationEstimated = true;
    } else {
      interest += cents;
      out.interestEstimated = true;
    }
  }
  out.interest = static_cast<double>(interest) / 100;
  out.indexation = static_cast<double>(indexation) / 100;
  out.total = static_cast<double>(principal + interest + indexation) / 100;
  out.totalEstimated = out.interestEstimated || out.indexationEstimated;
  return out;
}

// Sums the repayments falling due from the later of the loan's start and `from` through today.
// Comparing dates as text relies on year-first ISO form.
PaidSince paidSince(const std::vector<Loan>& loans, std::string_view from, std::string_view today) {
  PaidSince out;
  int64_t paid = 0, interest = 0;
  const auto cents = [](double v) { return static_cast<int64_t>(jsRound(v * 100)); };
  for (const Loan& l : loans) {
    if (l.student()) continue;
    if (l.startDate > today) continue;
    const std::string_view begin = std::max<std::string_view>(l.startDate, from);
    const auto beginDay = dayNumber(begin);
    if (!beginDay) continue;
    // Counting up to the day before makes a repayment due on the first day of the window part of
    // it.
    const std::string before = dateOfDay(*beginDay - 1);
    const LoanSchedule s = loanSchedule(l);
    int64_t counted = 0;
    if (s.clears || s.capped) {
      const int rows = s.periods;
      const int64_t done0 = std::clamp<int64_t>(paymentsMadeSince(l.startDate, before, l.freq), 0, rows);
      const int64_t done1 = std::clamp<int64_t>(paymentsMadeSince(l.startDate, today, l.freq), 0, rows);
      // Rows done0 up to but not including done1 fell due in the window. With 3 repayments before
      // it and 5 by today, these are rows 3 and 4, the fourth and fifth repayments.
      for (int64_t i = done0; i < done1; ++i) {
        paid += cents(s.rows[static_cast<size_t>(i)].payment);
        interest += cents(s.rows[static_cast<size_t>(i)].interest);
      }
      // The balloon is in no row, so it is added once, in the window that holds the final
      // repayment.
      if (s.clears && done1 == rows && done0 < rows) paid += cents(l.fv);
      counted = std::max<int64_t>(0, done1 - done0);
    } else {
      // The balance never falls, so every repayment goes on interest.
      counted = std::max<int64_t>(
          0, paymentsMadeSince(l.startDate, today, l.freq) - paymentsMadeSince(l.startDate, before, l.freq));
      paid += counted * cents(s.payment + s.extra);
      interest += counted * cents(s.payment + s.extra);
    }
    paid += counted * cents(l.periodicFees);
    out.estimated = true;
  }
  out.paid = static_cast<double>(paid) / 100;
  out.interest = static_cast<double>(interest) / 100;
  return out;
}

RateFacts rateFacts(const Loan& loan) {
  RateFacts f;
  const RepaymentFrequency& freq = repaymentFrequency(loan.freq);
  const double r = periodRate(loan.annualRate, loan.freq);
  f.periodRate = r * 100;
  f.periodLabel = std::string(freq.label);
  f.nominalAnnual = loan.annualRate;
  // Compounds the period rate over a year: 6 percent monthly is 1.005 to the 12th, less 1, or
  // about 6.17 percent.
  f.ear = (std::pow(1 + r, freq.perYear) - 1) * 100;
  const double payment = loan.repayment && *loan.repayment > 0
                             ? *loan.repayment
                             : paymentFor(loan.principal, r, static_cast<double>(loan.termPeriods));
  // Upfront fees reduce what the borrower really receives and ongoing fees raise each payment, so
  // the rate that links the two includes both. When fees use up the whole principal there is no
  // rate to find.
  const double net = loan.principal - loan.upfrontFees;
  if (net > 0)
    f.apr = impliedAnnualRate(net, payment + loan.periodicFees, static_cast<double>(loan.termPeriods), freq.perYear);
  return f;
}

std::string indexationLine(const Loan& l) { return "Indexed " + rateText(l.annualRate) + " each 1 June"; }

std::string rateText(double rate) {
  if (!std::isfinite(rate)) return std::string(NO_VALUE);
  std::string s = jsToFixed(rate, 3);
  // Without a decimal point the zeros carry value, and stripping them would turn 100 into 1.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A tiny negative rate rounds to -0.000 and is stripped to -0.
  if (s == "-0") s = "0";
  return s + "%";
}

std::vector<Loan> validLoans(const Json& loans) {
  std::vector<Loan> out;
  if (!loans.isArray()) return out;
  out.reserve(loans.size());
  for (const Json& l : loans.items()) {
    // The object test is needed because validateLoan passes anything that is not an object.
    // Validating first also bounds the term that normaliseLoan converts to an integer.
    if (!l.isObject() || validateLoan(l)) continue;
    out.push_back(normaliseLoan(l));
  }
  return out;
}

}  // namespace tolvar
