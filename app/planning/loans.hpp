// Loans: the time-value primitives and what the Loans view and the Overview
// work out from a loan's typed-in facts (amount borrowed, rate, term,
// frequency, start date, extra repayment and fees): the amortisation
// schedule, the repayments fallen due by a date and so the balance, the
// pay-off date, interest paid and to come, effective and fee-inclusive rates
// and what the extra repayment saves. Nothing is matched against the ledger:
// balances counted from the calendar are estimates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

struct RepaymentFrequency {
  std::string_view id;
  std::string_view label;
  int perYear;
  std::string_view noun;  // "month": "extra each month"
};
// In the order they are offered.
extern const std::array<RepaymentFrequency, 5> REPAYMENT_FREQUENCIES;
// The frequency of an id; monthly for an unknown one.
const RepaymentFrequency& repaymentFrequency(std::string_view id);

struct LoanKind {
  std::string_view id;
  std::string_view label;
};
extern const std::array<LoanKind, 6> LOAN_KINDS;
// The label of a kind id; "Other" for an unknown one.
std::string_view loanKindLabel(std::string_view id);

inline constexpr int MAX_SCHEDULE_PAYMENTS = 2400;
inline constexpr double MAX_LOAN_AMOUNT = 1e10;

// Time-value primitives. r is the rate per period as a fraction (below 1e-9
// in size it counts as 0), n the number of periods; `due` means payments at
// the start of each period.
int periodsPerYear(std::string_view freq);
double periodRate(double annualPercent, std::string_view freq);
double futureValue(double pv, double r, double n);
double presentValue(double fv, double r, double n);
double annuityPresentValue(double pmt, double r, double n, bool due = false);
double annuityFutureValue(double pmt, double r, double n, bool due = false);
std::optional<double> perpetuityValue(double pmt, double r, double growth);
double paymentFor(double pv, double r, double n, double fv = 0, bool due = false);
// Periods (fractional) until the balance reaches fv; nothing when the payment
// never gets there.
std::optional<double> periodsToClear(double pv, double r, double pmt, double fv = 0);
// The nominal annual rate (percent) at which `periods` payments of `payment`
// repay `principal`, found by halving; nothing when no rate from 0 to 100% a
// period does.
std::optional<double> impliedAnnualRate(double principal, double payment, double periods, int perYear);

// A loan as every calculation takes it: numbers bounded, blanks as zero.
struct Loan {
  std::string id;
  std::string name;
  std::string kind = "mortgage";
  std::string freq = "monthly";
  std::string startDate;
  double principal = 0;
  double annualRate = 0;
  double termYears = 0;
  int64_t termPeriods = 0;
  std::optional<double> repayment;
  double extra = 0;
  double fv = 0;  // the balloon left owing at the end
  double upfrontFees = 0;
  double periodicFees = 0;
  std::optional<double> propertyValue;
  bool student() const { return kind == "student"; }
};

// The first failing message for a loan as entered, or nothing.
std::optional<std::string> validateLoan(const Json& loan);
Loan normaliseLoan(const Json& loan);
Json loanJson(const Loan& loan);

struct ScheduleRow {
  int n = 0;
  double payment = 0;
  double interest = 0;
  double principal = 0;  // the part of the payment that brings the balance down
  double balance = 0;    // after the payment
};

struct LoanSchedule {
  std::vector<ScheduleRow> rows;
  int periods = 0;
  double interestPaid = 0;
  double totalPaid = 0;
  double payment = 0;  // the repayment, without the extra
  double extra = 0;
  double periodRate = 0;
  bool clears = false;
  // Ran the full MAX_SCHEDULE_PAYMENTS rows without clearing: the rows are
  // kept (the balance falls along them) but the loan has no end in sight.
  bool capped = false;
  std::string reason;
};
LoanSchedule loanSchedule(const Loan& loan);

int64_t paymentsMadeSince(std::string_view start, std::string_view today, std::string_view freq);

struct LoanEstimates {
  bool balance = false;
  bool progress = false;
  bool interestSoFar = false;
  bool payoffDate = false;
  bool interestToCome = false;
};

struct LoanStatus {
  LoanSchedule schedule;
  int periodsDone = 0;
  int periodsLeft = 0;
  double balance = 0;
  bool paidOff = false;
  double interestSoFar = 0;
  double interestToCome = 0;
  double progress = 0;
  std::optional<std::string> payoffDate;
  bool viaTax = false;
  LoanEstimates est;
};
// With `paymentsMade` the balance is exact; without, it is counted from the
// calendar up to `today`.
LoanStatus loanStatus(const Loan& loan, std::string_view today, std::optional<int64_t> paymentsMade = std::nullopt);
LoanStatus loanStatus(const Loan& loan, LoanSchedule schedule, std::string_view today,
                      std::optional<int64_t> paymentsMade = std::nullopt);

std::optional<std::string> paymentDate(const Loan& loan, int64_t n);
std::optional<std::string> nextPaymentDate(const Loan& loan, std::string_view today);

struct ExtraRepaymentEffect {
  int periodsSaved = 0;
  double interestSaved = 0;
  double baseInterest = 0;
  double newInterest = 0;
  bool estimated = true;
};
std::optional<ExtraRepaymentEffect> extraRepaymentEffect(const Loan& loan);
// The same from schedules already worked out (without and with the extra).
std::optional<ExtraRepaymentEffect> extraRepaymentEffect(const LoanSchedule& base, const LoanSchedule& withExtra);

struct TotalOwing {
  double total = 0;
  bool estimated = false;
};
TotalOwing totalOwing(const std::vector<Loan>& loans, std::string_view today);
double monthlyRepayments(const std::vector<Loan>& loans, std::string_view today);

struct LifetimeCost {
  double interest = 0;
  double indexation = 0;
  double total = 0;
  bool interestEstimated = false;
  bool indexationEstimated = false;
  bool totalEstimated = false;
};
LifetimeCost lifetimeCost(const std::vector<Loan>& loans);

struct PaidSince {
  double paid = 0;
  double interest = 0;
  bool estimated = false;
};
PaidSince paidSince(const std::vector<Loan>& loans, std::string_view from, std::string_view today);

struct RateFacts {
  double periodRate = 0;  // percent a period
  std::string periodLabel;
  double nominalAnnual = 0;
  double ear = 0;
  std::optional<double> apr;
};
RateFacts rateFacts(const Loan& loan);

// At most three decimals, trailing zeros dropped, and "%": "6.19%".
std::string rateText(double rate);
// How a student loan grows: "Indexed 3.2% each 1 June".
std::string indexationLine(const Loan& loan);

// The loans of a document that pass validation, normalised, in stored order.
// A loan that fails is left out of every figure but stays in the document.
std::vector<Loan> validLoans(const Json& loans);

}  // namespace tolvar
