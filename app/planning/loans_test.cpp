/*
 * Checks the loan calculations against fixed figures, from single time-value formulas up to totals
 * over several loans. Most loans start as JSON from the loan helper and pass through
 * normaliseLoan, and the resulting Loan then feeds the schedule, status, rate and total functions;
 * validation reads the JSON directly. Value-parameterised suites hold the tables of cases, while
 * plain tests follow one loan through several calls. Dates are passed in as text, so results do
 * not depend on the day the tests run.
 */
#include "planning/loans.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvar {
namespace {

// Figures worked independently in 50-digit decimal arithmetic.
constexpr double kMortgageRate = 0.062 / 12;        // $600,000 at 6.2% monthly over 30 years
// The level repayment that brings the balance to zero at the 360th period; 3,100 of the first one
// is interest.
constexpr double kMortgagePayment = 3674.8138645578;
constexpr double kCarRate = 0.085 / 26;             // $30,000 at 8.5% fortnightly over 5 years
// Five years of 26 fortnights make 130 repayments of this amount.
constexpr double kCarPayment = 283.6422367813;

// The got value is calculated while the case list is being built, before the test body runs. Cases
// that dereference an optional must therefore be ones that have a value, since dereferencing an
// empty one is undefined; inputs with no answer belong in NothingWhereNoValueExists.
struct PrimitiveCase {
  const char* name;
  double got;
  double expected;
  // Zero demands an exact match. The others grow with the size of the figure, up to 1e-4 for sums
  // in the millions.
  double tolerance;
};

class PrimitiveTest : public testing::TestWithParam<PrimitiveCase> {};

TEST_P(PrimitiveTest, MatchesTheWorkedFigure) {
  const auto& c = GetParam();
  EXPECT_NEAR(c.got, c.expected, c.tolerance) << c.name;
}

// At a rate of zero the payment is simply 12,000 / 24 = 500. At 1e-10 the annuity formula would
// give about 500.0000006, so the 1e-12 tolerance requires such a tiny rate to be treated as zero.
// A payment made at the start of the period is the ordinary one divided by 1 + r: 3,674.81 becomes
// 3,655.92. The fee case prices the car repayments against 28,000 received instead of 30,000,
// which lifts 8.5% to about 11.5%.
INSTANTIATE_TEST_SUITE_P(
    Loans, PrimitiveTest,
    testing::Values(
        PrimitiveCase{"periodsPerYear weekly", double(periodsPerYear("weekly")), 52, 0},
        PrimitiveCase{"periodsPerYear unknown", double(periodsPerYear("daily")), 12, 0},
        PrimitiveCase{"periodRate", periodRate(6.2, "monthly"), kMortgageRate, 1e-15},
        PrimitiveCase{"paymentFor mortgage", paymentFor(600000, kMortgageRate, 360), kMortgagePayment, 1e-6},
        PrimitiveCase{"paymentFor car", paymentFor(30000, kCarRate, 130), kCarPayment, 1e-6},
        PrimitiveCase{"paymentFor zero rate", paymentFor(12000, 0, 24), 500, 1e-12},
        PrimitiveCase{"paymentFor rate below noise", paymentFor(12000, 1e-10, 24), 500, 1e-12},
        PrimitiveCase{"paymentFor due", paymentFor(600000, kMortgageRate, 360, 0, true), 3655.9249191422, 1e-6},
        PrimitiveCase{"paymentFor balloon", paymentFor(40000, 0.07 / 12, 60, 12000), 624.4335591298, 1e-6},
        PrimitiveCase{"paymentFor no periods", paymentFor(40000, 0.01, 0), 0, 0},
        PrimitiveCase{"futureValue", futureValue(600000, kMortgageRate, 360), 3835830.0915912502, 1e-4},
        PrimitiveCase{"presentValue", presentValue(600000, kMortgageRate, 360), 93851.9150754819, 1e-6},
        PrimitiveCase{"annuityPresentValue", annuityPresentValue(3000, kMortgageRate, 360), 489820.7273463078, 1e-5},
        PrimitiveCase{"annuityPresentValue due", annuityPresentValue(3000, kMortgageRate, 360, true),
                      492351.4677709304, 1e-5},
        PrimitiveCase{"annuityPresentValue zero rate", annuityPresentValue(250, 0, 12), 3000, 0},
        PrimitiveCase{"annuityPresentValue no periods", annuityPresentValue(250, 0.01, -1), 0, 0},
        PrimitiveCase{"annuityFutureValue", annuityFutureValue(3000, kMortgageRate, 360), 3131448.4757334679, 1e-4},
        PrimitiveCase{"annuityFutureValue due", annuityFutureValue(3000, kMortgageRate, 360, true),
                      3131448.4757334679 * (1 + kMortgageRate), 1e-4},
        PrimitiveCase{"perpetuityValue", *perpetuityValue(6000, 0.05, 0.02), 200000, 1e-8},
        PrimitiveCase{"periodsToClear car", *periodsToClear(30000, kCarRate, kCarPayment), 130, 1e-6},
        PrimitiveCase{"periodsToClear zero rate", *periodsToClear(12000, 0, 500), 24, 0},
        PrimitiveCase{"periodsToClear nothing owing", *periodsToClear(1000, 0.01, 0, 1000), 0, 0},
        PrimitiveCase{"impliedAnnualRate recovers the rate",
                      *impliedAnnualRate(600000, kMortgagePayment, 360, 12), 6.2, 1e-6},
        PrimitiveCase{"impliedAnnualRate with a fee", *impliedAnnualRate(28000, kCarPayment, 130, 26),
                      11.4952797270, 1e-6},
        PrimitiveCase{"impliedAnnualRate flat", *impliedAnnualRate(12000, 500, 24, 12), 0, 0}));

TEST(LoanPrimitives, NothingWhereNoValueExists) {
  // Growth equal to the rate would divide by zero, and growth above it would give a negative
  // value, so both have no answer.
  EXPECT_FALSE(perpetuityValue(100, 0.03, 0.03));
  EXPECT_FALSE(perpetuityValue(100, 0.03, 0.05));
  // $250 a month of interest on $50,000 at 6%: a $250 repayment never clears it.
  EXPECT_FALSE(periodsToClear(50000, 0.005, 250));
  EXPECT_FALSE(periodsToClear(50000, 0.005, 100));
  // With no interest and no repayment the balance never moves.
  EXPECT_FALSE(periodsToClear(50000, 0, 0));
  // 24 x 499 is 11,976, short of the 12,000 borrowed, so no rate from zero up fits.
  EXPECT_FALSE(impliedAnnualRate(12000, 499, 24, 12));  // less than the principal back
  // At 100% a period, 12 repayments on 1,000 would be about 1,000.24 each, far below 5,000.
  EXPECT_FALSE(impliedAnnualRate(1000, 5000, 12, 12));  // more than even 100% a period asks
  EXPECT_FALSE(impliedAnnualRate(0, 100, 12, 12));
}

// Builds a loan from shared defaults, with the given fields laid over them, so a test can replace
// the kind, frequency or start date. Principal, rate and term have no default: a test that leaves
// them out is testing a loan without them.
Json loan(std::initializer_list<JsonMember> fields) {
  Json l = Json::obj({{"id", "l1"}, {"kind", "mortgage"}, {"freq", "monthly"}, {"startDate", "2024-01-15"}});
  for (const auto& [k, v] : fields) l = l.with(k, v);
  return l;
}

TEST(LoanSchedule, MortgageLastRowAndTotalsToTheCent) {
  // Normalising turns 30 years at 12 repayments a year into the 360 periods the schedule uses.
  const auto s = loanSchedule(normaliseLoan(loan({{"principal", 600000}, {"annualRate", 6.2}, {"termYears", 30}})));
  ASSERT_TRUE(s.clears);
  EXPECT_TRUE(s.reason.empty());
  ASSERT_EQ(s.periods, 360);
  // Must stop the test on failure, because front and back on an empty vector are undefined.
  ASSERT_EQ(s.rows.size(), 360u);
  EXPECT_NEAR(s.payment, kMortgagePayment, 1e-6);
  EXPECT_EQ(s.rows.front().n, 1);
  // 600,000 x 0.062 / 12 = 3,100. The rest of the 3,674.81 repayment, 574.81, comes off the
  // principal.
  EXPECT_NEAR(s.rows.front().interest, 3100, 1e-9);
  EXPECT_NEAR(s.rows.front().principal, 574.81, 0.005);
  EXPECT_NEAR(s.rows.front().balance, 599425.19, 0.005);
  const ScheduleRow& last = s.rows.back();
  EXPECT_EQ(last.n, 360);
  // The last repayment clears the 3,655.92 still owing plus its 18.89 of interest, so it equals
  // the regular one.
  EXPECT_NEAR(last.payment, 3674.81, 0.005);
  EXPECT_NEAR(last.interest, 18.89, 0.005);
  EXPECT_NEAR(last.principal, 3655.92, 0.005);
  EXPECT_NEAR(last.balance, 0, 0.005);
  EXPECT_NEAR(s.interestPaid, 722932.99, 0.005);
  // The 600,000 borrowed plus 722,932.99 of interest.
  EXPECT_NEAR(s.totalPaid, 1322932.99, 0.005);
}

TEST(LoanSchedule, FortnightlyCarLoanAndBalloon) {
  // Principal and rate are given as text here, which normaliseLoan must read as numbers.
  const auto car = loanSchedule(
      normaliseLoan(loan({{"kind", "car"}, {"freq", "fortnightly"}, {"principal", "30000"}, {"annualRate", "8.5"},
                          {"termYears", 5}})));
  ASSERT_TRUE(car.clears);
  EXPECT_EQ(car.periods, 130);
  // 130 x 283.6422 is 36,873.49, less the 30,000 borrowed.
  EXPECT_NEAR(car.interestPaid, 6873.49, 0.005);
  EXPECT_NEAR(car.rows.back().payment, 283.64, 0.005);

  // The balloon stays owing at the end; the rows never go below it.
  const auto balloon = loanSchedule(normaliseLoan(
      loan({{"kind", "car"}, {"principal", 40000}, {"annualRate", 7}, {"termYears", 5}, {"fv", 12000}})));
  ASSERT_TRUE(balloon.clears);
  EXPECT_EQ(balloon.periods, 60);
  EXPECT_NEAR(balloon.rows.back().balance, 12000, 1e-6);
  EXPECT_NEAR(balloon.interestPaid, 9466.01, 0.005);
  // 60 x 624.43 covers 28,000 of principal and 9,466.01 of interest. The 12,000 balloon is not
  // part of totalPaid, though paidSince does count it once the loan ends.
  EXPECT_NEAR(balloon.totalPaid, 37466.01, 0.005);
}

TEST(LoanSchedule, ZeroRateHasNoInterest) {
  const auto s = loanSchedule(normaliseLoan(loan({{"principal", 12000}, {"annualRate", 0}, {"termYears", 2}})));
  ASSERT_TRUE(s.clears);
  EXPECT_EQ(s.periods, 24);
  EXPECT_DOUBLE_EQ(s.payment, 500);
  EXPECT_DOUBLE_EQ(s.interestPaid, 0);
  EXPECT_DOUBLE_EQ(s.totalPaid, 12000);
}

// The reason is compared word for word, so a change to the message must be made here too.
struct NoScheduleCase {
  const char* name;
  Json loan;
  const char* reason;
};

class NoScheduleTest : public testing::TestWithParam<NoScheduleCase> {};

// Covers two outcomes that both leave clears false: no usable schedule at all, with no rows, and a
// schedule cut off at the cap, which keeps its rows.
TEST_P(NoScheduleTest, GivesTheReason) {
  const auto& c = GetParam();
  const Loan l = normaliseLoan(c.loan);
  const auto s = loanSchedule(l);
  EXPECT_FALSE(s.clears) << c.name;
  EXPECT_EQ(s.reason, c.reason) << c.name;
  // A capped loan does come down as it is repaid, so the checks for an untouched balance do not
  // apply to it.
  if (!s.capped) {
    EXPECT_TRUE(s.rows.empty());
    EXPECT_EQ(s.interestPaid, 0);
    // Every view treats the balance as the amount borrowed.
    const auto st = loanStatus(l, "2030-01-01");
    EXPECT_EQ(st.balance, l.principal);
    EXPECT_FALSE(st.paidOff);
    EXPECT_FALSE(st.payoffDate);
    // With no schedule the balance is the principal itself and rests on no assumed repayments, so
    // it is not marked as estimated.
    EXPECT_FALSE(st.est.balance);
  }
}

// 50,000 at 6% charges 250 a month. A repayment of 250 is refused like one of 100, because the
// balance would stand still. Without a term or a repayment there is nothing to work an amount
// from.
INSTANTIATE_TEST_SUITE_P(
    Loans, NoScheduleTest,
    testing::Values(
        NoScheduleCase{"repayment below the interest",
                       loan({{"principal", 50000}, {"annualRate", 6}, {"termYears", 10}, {"repayment", 100}}),
                       "The repayment is smaller than the interest charged each period, so the balance grows instead "
                       "of falling."},
        NoScheduleCase{"repayment equal to the interest",
                       loan({{"principal", 50000}, {"annualRate", 6}, {"termYears", 10}, {"repayment", 250}}),
                       "The repayment is smaller than the interest charged each period, so the balance grows instead "
                       "of falling."},
        NoScheduleCase{"no term", loan({{"principal", 50000}, {"annualRate", 6}, {"termYears", ""}}),
                       "No repayment amount set."},
        NoScheduleCase{"balloon as large as the loan",
                       loan({{"principal", 20000}, {"annualRate", 6}, {"termYears", 3}, {"fv", 20000}}),
                       "The balloon is as large as the amount borrowed, so the repayments never bring it down."},
        // 100 years weekly is 5,200 repayments: more than a schedule holds.
        NoScheduleCase{"more repayments than the cap",
                       loan({{"freq", "weekly"}, {"principal", 500000}, {"annualRate", 5}, {"termYears", 100}}),
                       "This loan needs more than 2,400 repayments to clear, so Tolvar cannot show when it ends."}));

// A schedule cut off at the cap must not show the loan as cleared: it is
// still owing after the 2,400th repayment.
TEST(LoanSchedule, CapReachedIsNeverPaidOff) {
  // At 100 years x 52 weeks the loan needs 5,200 repayments, so the schedule ends less than
  // halfway through.
  const Loan l = normaliseLoan(
      loan({{"freq", "weekly"}, {"startDate", "2020-01-01"}, {"principal", 500000}, {"annualRate", 5}, {"termYears", 100}}));
  const auto s = loanSchedule(l);
  EXPECT_TRUE(s.capped);
  // Checked before the last row is read below.
  ASSERT_EQ(s.periods, MAX_SCHEDULE_PAYMENTS);
  EXPECT_NEAR(s.rows.back().balance, 469263.41, 0.005);

  // 2,400 weeks is about 46 years, ending in late 2065. The count stays at the cap however much
  // later today is.
  const auto after = loanStatus(l, "2080-01-01");  // well past the 2,400th week
  EXPECT_FALSE(after.paidOff);
  EXPECT_FALSE(after.payoffDate);
  EXPECT_EQ(after.periodsDone, MAX_SCHEDULE_PAYMENTS);
  EXPECT_NEAR(after.balance, 469263.41, 0.005);
  // 30,736.59 of 500,000 repaid is about 0.061. Counting repayments instead would give 2,400 /
  // 5,200, or 0.46.
  EXPECT_LT(after.progress, 0.07);

  // Exactly 70 days after the start, so the repayment due today is counted as made.
  const auto early = loanStatus(l, "2020-03-11");  // ten weeks in
  EXPECT_EQ(early.periodsDone, 10);
  EXPECT_NEAR(early.balance, 499967.17, 0.005);
  EXPECT_TRUE(early.est.balance);

  // These answers need a loan that clears, so they are empty even while repayments are still
  // falling due.
  EXPECT_FALSE(extraRepaymentEffect(l));
  EXPECT_FALSE(nextPaymentDate(l, "2020-03-11"));
  // The amount owing still includes the capped loan, while its lifetime interest counts as 0.
  EXPECT_NEAR(totalOwing({l}, "2080-01-01").total, 469263.41, 0.005);
  EXPECT_EQ(lifetimeCost({l}).interest, 0);
}

struct MadeCase {
  const char* start;
  const char* today;
  const char* freq;
  int64_t made;
};

class PaymentsMadeTest : public testing::TestWithParam<MadeCase> {};

// A repayment counts from its due date onwards, today included, and the start date itself is not
// one.
TEST_P(PaymentsMadeTest, CountsRepaymentsFallenDue) {
  const auto& c = GetParam();
  EXPECT_EQ(paymentsMadeSince(c.start, c.today, c.freq), c.made) << c.start << " to " << c.today << " " << c.freq;
}

// Weeks and fortnights are whole blocks of days: 20 days hold two weeks, 27 days one fortnight.
// Month-based dates are worked from the start date, not from the previous repayment. From 31
// December the second falls on 29 February, yet the third returns to the 31st, so 30 March still
// counts 2. Stepping on from 29 February would wrongly count 3 by then.
INSTANTIATE_TEST_SUITE_P(
    Loans, PaymentsMadeTest,
    testing::Values(
        MadeCase{"2024-01-01", "2024-01-21", "weekly", 2},  // 20 days in
        MadeCase{"2024-01-01", "2024-01-07", "weekly", 0},
        MadeCase{"2024-01-01", "2024-01-29", "fortnightly", 2},
        MadeCase{"2024-01-01", "2024-01-28", "fortnightly", 1},
        MadeCase{"2024-03-15", "2024-04-14", "monthly", 0},
        MadeCase{"2024-03-15", "2024-04-15", "monthly", 1},
        // Started on 31 December: the repayments fall due on 31 January,
        // 29 February (a leap year), 31 March.
        MadeCase{"2023-12-31", "2024-01-31", "monthly", 1},
        MadeCase{"2023-12-31", "2024-02-28", "monthly", 1},
        MadeCase{"2023-12-31", "2024-02-29", "monthly", 2},
        MadeCase{"2023-12-31", "2024-03-30", "monthly", 2},
        MadeCase{"2023-12-31", "2024-03-31", "monthly", 3},
        MadeCase{"2024-12-31", "2025-02-28", "monthly", 2},  // 28 February when there is no 29th
        MadeCase{"2024-01-31", "2024-02-29", "monthly", 1},
        MadeCase{"2024-02-29", "2025-02-28", "annually", 1},
        MadeCase{"2024-02-29", "2025-02-27", "annually", 0},
        MadeCase{"2024-01-10", "2024-07-09", "quarterly", 1},
        MadeCase{"2024-01-10", "2024-07-10", "quarterly", 2},
        MadeCase{"2024-01-10", "2024-01-10", "monthly", 0},  // today is not after the start
        MadeCase{"2024-01-10", "2023-06-10", "monthly", 0},
        MadeCase{"", "2024-06-10", "monthly", 0}));

TEST(LoanDates, PaymentDates) {
  const Loan monthly = normaliseLoan(loan({{"startDate", "2023-12-31"}}));
  EXPECT_EQ(paymentDate(monthly, 1), "2024-01-31");
  EXPECT_EQ(paymentDate(monthly, 2), "2024-02-29");
  EXPECT_EQ(paymentDate(monthly, 3), "2024-03-31");
  // Repayments are numbered from 1, one period after the start, so number 0 has no date.
  EXPECT_FALSE(paymentDate(monthly, 0));
  // Two fortnights are 28 days after 1 January.
  EXPECT_EQ(paymentDate(normaliseLoan(loan({{"freq", "fortnightly"}, {"startDate", "2024-01-01"}})), 2), "2024-01-29");
  // Three months after 30 November would be 30 February, which is brought back to the month's last
  // day.
  EXPECT_EQ(paymentDate(normaliseLoan(loan({{"freq", "quarterly"}, {"startDate", "2024-11-30"}})), 1), "2025-02-28");
  // Without a start date there is nothing to count from.
  EXPECT_FALSE(paymentDate(normaliseLoan(loan({{"startDate", ""}})), 1));
}

TEST(LoanStatus, BeforeStartMidTermAndAfterPayOff) {
  // 12 repayments of 1,000 with no interest, so each balance can be checked by hand.
  const Loan l = normaliseLoan(loan({{"principal", 12000}, {"annualRate", 0}, {"termYears", 1}, {"startDate", "2024-01-15"}}));
  const auto before = loanStatus(l, "2023-12-01");
  // A date before the start gives 0 repayments made, not a negative count.
  EXPECT_EQ(before.periodsDone, 0);
  EXPECT_EQ(before.periodsLeft, 12);
  EXPECT_EQ(before.balance, 12000);
  EXPECT_EQ(before.progress, 0);
  EXPECT_FALSE(before.paidOff);
  // Twelve months after the start, the due date of the last repayment.
  EXPECT_EQ(before.payoffDate, "2025-01-15");
  EXPECT_TRUE(before.est.balance);
  EXPECT_TRUE(before.est.payoffDate);

  const auto mid = loanStatus(l, "2024-05-20");
  // Due on the 15th of February, March, April and May, which leaves 12,000 - 4,000 = 8,000.
  EXPECT_EQ(mid.periodsDone, 4);
  EXPECT_EQ(mid.periodsLeft, 8);
  EXPECT_DOUBLE_EQ(mid.balance, 8000);
  EXPECT_NEAR(mid.progress, 1.0 / 3, 1e-12);
  EXPECT_EQ(nextPaymentDate(l, "2024-05-20"), "2024-06-15");

  const auto after = loanStatus(l, "2026-01-01");
  // Held at the 12 scheduled repayments although more months have passed.
  EXPECT_EQ(after.periodsDone, 12);
  EXPECT_EQ(after.balance, 0);
  EXPECT_TRUE(after.paidOff);
  EXPECT_EQ(after.progress, 1);
  EXPECT_FALSE(nextPaymentDate(l, "2026-01-01"));

  // Counted payments given: exact, not estimated.
  const auto given = loanStatus(l, "2026-01-01", 3);
  // The count given wins over the 12 that the dates alone would give.
  EXPECT_EQ(given.periodsDone, 3);
  EXPECT_DOUBLE_EQ(given.balance, 9000);
  EXPECT_FALSE(given.est.balance);
  // Interest still to come depends on future repayments, so it stays an estimate even with a
  // counted past.
  EXPECT_TRUE(given.est.interestToCome);
}

TEST(LoanStatus, InterestSoFarAndToCome) {
  const Loan l = normaliseLoan(loan({{"principal", 600000}, {"annualRate", 6.2}, {"termYears", 30}}));
  // This date is before the start, so the single repayment comes only from the count passed in.
  const auto st = loanStatus(l, "2024-01-01", 1);
  EXPECT_NEAR(st.interestSoFar, 3100, 1e-9);
  // Interest so far and interest to come add up to the schedule's whole interest.
  EXPECT_NEAR(st.interestToCome, 722932.99 - 3100, 0.005);
  EXPECT_NEAR(st.balance, 599425.19, 0.005);
  // 360 months after the start date; the given count does not move it.
  EXPECT_EQ(st.payoffDate, "2054-01-15");
}

TEST(LoanExtra, SavesPeriodsAndInterest) {
  const Loan l = normaliseLoan(loan({{"principal", 500000}, {"annualRate", 6}, {"termYears", 30}, {"extra", 500}}));
  const auto e = extraRepaymentEffect(l);
  ASSERT_TRUE(e);
  // The extra 500 brings 360 repayments down to 252.
  EXPECT_EQ(e->periodsSaved, 108);
  EXPECT_NEAR(e->baseInterest, 579190.95, 0.005);
  EXPECT_NEAR(e->interestSaved, 199501.27, 0.005);
  // The tolerance is wider because the expected value is the difference of two figures already
  // rounded to the cent.
  EXPECT_NEAR(e->newInterest, 579190.95 - 199501.27, 0.01);
  EXPECT_TRUE(e->estimated);

  // A loan that does not clear without the extra has no effect to show.
  const Loan short_ =
      normaliseLoan(loan({{"principal", 50000}, {"annualRate", 6}, {"repayment", 200}, {"extra", 500}}));
  // 200 alone is below the 250 of monthly interest, but with the extra the loan pays 700 and
  // clears.
  EXPECT_TRUE(loanSchedule(short_).clears);
  EXPECT_FALSE(extraRepaymentEffect(short_));
}

TEST(LoanRates, RateFactsAndText) {
  const auto plain = rateFacts(normaliseLoan(loan({{"principal", 500000}, {"annualRate", 6}, {"termYears", 30}})));
  // A percentage, not the fraction 0.005 that the schedule arithmetic uses.
  EXPECT_NEAR(plain.periodRate, 0.5, 1e-12);
  EXPECT_EQ(plain.periodLabel, "Monthly");
  // 1.005 to the 12th power is 1.0616778, the yearly cost once interest compounds monthly.
  EXPECT_NEAR(plain.ear, 6.16778, 1e-5);
  ASSERT_TRUE(plain.apr);
  // With no fees the apr comes back to the stated rate.
  EXPECT_NEAR(*plain.apr, 6, 1e-6);

  const auto fees = rateFacts(normaliseLoan(loan({{"kind", "car"}, {"freq", "fortnightly"}, {"principal", 30000},
                                                  {"annualRate", 8.5}, {"termYears", 5}, {"upfrontFees", 2000}})));
  ASSERT_TRUE(fees.apr);
  // The 2,000 fee leaves 28,000 in hand against repayments set for 30,000, matching the
  // implied-rate case with a fee.
  EXPECT_NEAR(*fees.apr, 11.49528, 1e-5);

  const auto both = rateFacts(normaliseLoan(loan({{"principal", 600000}, {"annualRate", 6.2}, {"termYears", 30},
                                                  {"upfrontFees", 1500}, {"periodicFees", 10}})));
  EXPECT_NEAR(*both.apr, 6.24935, 1e-5);
  // Still the 6.2% rate compounded monthly: fees raise the apr but leave the ear alone.
  EXPECT_NEAR(both.ear, 6.37925, 1e-5);

  // Fees as large as the loan leave nothing borrowed to price.
  EXPECT_FALSE(rateFacts(normaliseLoan(loan({{"principal", 1000}, {"annualRate", 5}, {"termYears", 1},
                                             {"upfrontFees", 1000}})))
                   .apr);

  EXPECT_EQ(rateText(6.19), "6.19%");
  EXPECT_EQ(rateText(6), "6%");
  // Cut to three decimals, with trailing zeros dropped as in 6% above.
  EXPECT_EQ(rateText(5.12345), "5.123%");
  EXPECT_EQ(rateText(0.1), "0.1%");
}

struct ValidateCase {
  Json loan;
  const char* message;  // nullptr: valid
};

class ValidateTest : public testing::TestWithParam<ValidateCase> {};

// Takes the loan before it is normalised, since bounding would turn most of these inputs into
// valid ones. Only the first failure is reported.
TEST_P(ValidateTest, FirstFailingMessage) {
  const auto& c = GetParam();
  const auto got = validateLoan(c.loan);
  if (!c.message)
    EXPECT_FALSE(got) << c.loan.dump() << ": " << got.value_or("");
  else
    EXPECT_EQ(got.value_or("(valid)"), c.message) << c.loan.dump();
}

// Cases with several bad fields fix the order of the checks: the rate comes before the term, and
// the term before the principal. The limits themselves are allowed, so 1e10, 100% and 100 years
// pass while 1e10 + 1 fails. Blank text and null count as not filled in, but text that is not a
// plain number, such as one with a thousands comma, fails with the range message.
INSTANTIATE_TEST_SUITE_P(
    Loans, ValidateTest,
    testing::Values(
        ValidateCase{loan({{"principal", 500000}, {"annualRate", 6}, {"termYears", 30}}), nullptr},
        ValidateCase{loan({{"principal", ""}, {"annualRate", ""}, {"termYears", " "}, {"extra", nullptr}}), nullptr},
        ValidateCase{loan({{"principal", "1e10"}, {"annualRate", "100"}, {"termYears", 100}}), nullptr},
        ValidateCase{loan({{"annualRate", 101}, {"termYears", -1}, {"principal", -5}}),
                     "Enter an interest rate from 0 to 100%."},
        ValidateCase{loan({{"annualRate", "six"}}), "Enter an interest rate from 0 to 100%."},
        ValidateCase{loan({{"termYears", 100.5}, {"principal", -5}}), "Enter a term from 0 to 100 years."},
        ValidateCase{loan({{"termYears", "Infinity"}}), "Enter a term from 0 to 100 years."},
        ValidateCase{loan({{"principal", -5}, {"repayment", "abc"}}),
                     "Enter an amount borrowed from $0 to $10 billion."},
        ValidateCase{loan({{"principal", 1e10 + 1}}), "Enter an amount borrowed from $0 to $10 billion."},
        ValidateCase{loan({{"repayment", "abc"}}), "Enter a repayment from $0 to $10 billion."},
        ValidateCase{loan({{"extra", -1}}), "Enter an extra repayment from $0 to $10 billion."},
        ValidateCase{loan({{"upfrontFees", "1,000"}}), "Enter an upfront fee from $0 to $10 billion."},
        ValidateCase{loan({{"periodicFees", -0.01}}), "Enter an ongoing fee from $0 to $10 billion."},
        ValidateCase{loan({{"propertyValue", "lots"}}), "Enter a property value from $0 to $10 billion."}));

TEST(LoanNormalise, BoundsAndDefaults) {
  // Built without the loan helper, whose defaults would hide those of normaliseLoan.
  const Loan l = normaliseLoan(Json::obj({{"principal", "-10"},
                                          {"annualRate", 250},
                                          {"termYears", "2.5"},
                                          {"freq", ""},
                                          {"kind", ""},
                                          {"repayment", ""},
                                          {"extra", -4},
                                          {"upfrontFees", ""},
                                          {"propertyValue", 900000}}));
  EXPECT_EQ(l.principal, 0);
  EXPECT_EQ(l.annualRate, 100);
  EXPECT_EQ(l.freq, "monthly");
  EXPECT_EQ(l.kind, "mortgage");
  // 2.5 years x 12, so the blank frequency has already become monthly when the term is converted.
  EXPECT_EQ(l.termPeriods, 30);
  // Blank stays unset instead of becoming 0, so a repayment nobody entered is distinct from one of
  // nothing. The extra and the upfront fee do become 0.
  EXPECT_FALSE(l.repayment);
  EXPECT_EQ(l.extra, 0);
  EXPECT_EQ(l.upfrontFees, 0);
  EXPECT_EQ(l.propertyValue, 900000);
  // A property value belongs to a mortgage only.
  EXPECT_FALSE(normaliseLoan(Json::obj({{"kind", "car"}, {"propertyValue", 900000}})).propertyValue);
  // Half a year of 52 weeks.
  EXPECT_EQ(normaliseLoan(Json::obj({{"freq", "weekly"}, {"termYears", 0.5}})).termPeriods, 26);
}

TEST(LoanTotals, OwingRepaymentsCostAndPaidSince) {
  // Repays 1,000 a month, plus a fee of 5 that only paidSince counts among the totals below.
  const Loan zero = normaliseLoan(
      loan({{"id", "a"}, {"principal", 12000}, {"annualRate", 0}, {"termYears", 1}, {"startDate", "2024-01-15"},
            {"periodicFees", 5}}));
  // Has neither term nor repayment, so no schedule, and its full 20,000 stays owing throughout.
  const Loan student = normaliseLoan(loan({{"id", "b"}, {"kind", "student"}, {"principal", 20000}, {"annualRate", 3.2}}));
  const Loan weekly = normaliseLoan(loan({{"id", "c"}, {"freq", "weekly"}, {"principal", 5200}, {"annualRate", 0},
                                          {"termYears", 1}, {"startDate", "2024-01-01"}}));
  const std::vector<Loan> all{zero, student, weekly};

  const auto owing = totalOwing(all, "2024-05-20");  // 4 of 12 monthly, 20 of 52 weekly
  // 12,000 less 4 x 1,000, the untouched 20,000, and 5,200 less 20 x 100.
  EXPECT_DOUBLE_EQ(owing.total, 8000 + 20000 + 3200);
  EXPECT_TRUE(owing.estimated);

  // The student loan is repaid through tax; weekly 100 a week is 433.33 a month.
  EXPECT_NEAR(monthlyRepayments(all, "2024-05-20"), 1000 + 100.0 * 52 / 12, 1e-9);
  // Paid off loans drop out.
  EXPECT_NEAR(monthlyRepayments(all, "2025-06-01"), 0, 1e-9);

  const auto cost = lifetimeCost({normaliseLoan(loan({{"principal", 500000}, {"annualRate", 6}, {"termYears", 30}})),
                                  student, zero});
  EXPECT_NEAR(cost.interest, 579190.95, 0.005);
  EXPECT_EQ(cost.indexation, 0);  // the student loan has no schedule
  // The amounts borrowed plus the interest; the ongoing fee of the zero-rate loan is not part of
  // the cost.
  EXPECT_NEAR(cost.total, 500000 + 20000 + 12000 + 579190.95, 0.005);
  EXPECT_TRUE(cost.interestEstimated);
  EXPECT_FALSE(cost.indexationEstimated);

  // From 1 March: the zero-rate loan's repayments of 15 March, April, May
  // (with the $5 fee each); the weekly loan's from 4 March to 20 May.
  const auto since = paidSince(all, "2024-03-01", "2024-05-20");
  // Eight weekly repayments had fallen due by 26 February, so 12 of the 20 lie in the window. That
  // makes 3,015 + 1,200 = 4,215.
  EXPECT_DOUBLE_EQ(since.paid, 3 * (1000 + 5) + (20 - 8) * 100);
  EXPECT_DOUBLE_EQ(since.interest, 0);
  EXPECT_TRUE(since.estimated);

  // A loan that never clears pays only interest; one starting later is skipped.
  const Loan stuck = normaliseLoan(
      loan({{"principal", 50000}, {"annualRate", 6}, {"repayment", 100}, {"startDate", "2024-01-10"}}));
  const Loan later = normaliseLoan(loan({{"principal", 1000}, {"annualRate", 0}, {"termYears", 1}, {"startDate", "2024-09-01"}}));
  const auto stuckSince = paidSince({stuck, later}, "2024-03-01", "2024-05-20");
  // Due on 10 March, April and May at 100 each. Each is less than the 250 charged, so the whole
  // 300 is interest.
  EXPECT_DOUBLE_EQ(stuckSince.paid, 300);
  EXPECT_DOUBLE_EQ(stuckSince.interest, 300);
}

TEST(LoanTotals, BalloonPaidWhenTheLoanEnds) {
  const Loan l = normaliseLoan(loan(
      {{"principal", 12000}, {"annualRate", 0}, {"termYears", 1}, {"fv", 6000}, {"startDate", "2024-01-15"}}));
  // The window holds the repayments of 15 December and 15 January, each (12,000 - 6,000) / 12 =
  // 500. The second ends the loan, so the 6,000 balloon is paid with it.
  const auto since = paidSince({l}, "2024-12-01", "2025-01-20");  // the last repayment on 15 January
  EXPECT_DOUBLE_EQ(since.paid, 2 * 500 + 6000);
}

TEST(LoanValid, InvalidLoansLeftOutButKept) {
  // A rate of 400 excludes the loan here, although normaliseLoan on its own would bring it down to
  // 100. The first loan has no rate or term and still passes, since unset fields are valid.
  const Json loans = Json::arr({loan({{"id", "ok"}, {"principal", 1000}}), loan({{"id", "bad"}, {"annualRate", 400}}),
                                Json("not a loan")});
  const auto valid = validLoans(loans);
  ASSERT_EQ(valid.size(), 1u);
  EXPECT_EQ(valid[0].id, "ok");
}

}  // namespace
}  // namespace tolvar
