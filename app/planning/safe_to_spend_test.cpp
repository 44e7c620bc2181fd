/*
 * Pins down how much money can be spent per day until the next pay, from the day count itself up
 * to the finished model. Small builders make ledger rows and recurring streams as JSON, and
 * table-driven cases then feed them to the pure functions: horizon, pace, goals, per-account
 * shortfalls and the day-by-day balance line. Every date is passed in as text, so no result here
 * depends on the clock. Later tests go through safeToSpend, which joins those parts, and the last
 * one calls the same functions by name with JSON arguments.
 */
#include "planning/safe_to_spend.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"
#include "planning/dates.hpp"
#include "planning/recurring.hpp"
#include "transactions/categorise_merchants.hpp"

namespace tolvar {
namespace {

Json J(std::string_view t) { return Json::parse(t); }

// Goes through the day number, so month ends need no care: "2024-07-10" plus 10 is "2024-07-20",
// and a negative n steps back. The result of dayNumber is dereferenced unchecked, so date must be
// a real calendar day.
std::string plusDays(std::string_view date, int64_t n) { return dateOfDay(*dayNumber(date) + n); }

// A confirmed stream as detection describes it.
Json stream(std::string key, std::string direction, std::string kind, std::string cadence, std::string next,
            double amount, std::string today, std::vector<std::string> accounts = {"acc1"}) {
  JsonArray accs;
  for (auto& a : accounts) accs.emplace_back(a);
  // Anything other than weekly or fortnightly gets 30, so a "monthly" stream carries a nominal
  // interval and its real due date comes from next.
  const int64_t interval = cadence == "fortnightly" ? 14 : cadence == "weekly" ? 7 : 30;
  // The key doubles as the label, so an expected bill name such as "acc1-b" matches whichever of
  // the two is reported. daysUntilNext is worked out from next and today, so both must be readable
  // dates and must agree with the today given to the code under test.
  return Json::obj({{"key", Json(key)},
                    {"label", Json(key)},
                    {"direction", Json(direction)},
                    {"kind", Json(kind)},
                    {"needsConfirmation", Json(false)},
                    {"confidence", Json(0.9)},
                    {"cadence", Json(cadence)},
                    {"intervalDays", Json(static_cast<double>(interval))},
                    {"nextExpected", Json(next)},
                    {"daysUntilNext", Json(static_cast<double>(*dayNumber(next) - *dayNumber(today)))},
                    {"typicalAmount", Json(amount)},
                    {"accounts", Json::array(std::move(accs))}});
}

// Amounts are passed as positive numbers and type carries the direction. Fields that few rows
// need, such as toAccount, category or transferPairId, are added by the caller with with().
Json tx(std::string id, std::string date, double amount, std::string type, std::string description,
        std::string account = "acc1") {
  return Json::obj({{"id", Json(id)},
                    {"date", Json(date)},
                    {"amount", Json(amount)},
                    {"type", Json(type)},
                    {"description", Json(description)},
                    {"account", Json(account)}});
}

// ---- The horizon -----------------------------------------------------

// A fortnightly pay found in the ledger, as the view gets it.
Json fortnightlyPay(std::string lastPaid) {
  JsonArray txs;
  // Counts back from lastPaid in steps of 14 days: for 2024-06-28 the pays fall on 28 June, 14
  // June, 31 May and 17 May, which puts the next one on 2024-07-12.
  for (int i = 0; i < 4; ++i) txs.push_back(tx("pay" + std::to_string(i), plusDays(lastPaid, -14 * i), 2000, "income", "ACME PAYROLL"));
  return Json::array(std::move(txs));
}

// The horizon is the number of days to the next pay, never below one: on 12 July the pay is 0 days
// away and the answer is 1. Without an income stream it is the default length.
TEST(SafeToSpend, TheHorizonRunsToTheNextPay) {
  const Json accounts = J(R"([{"id":"acc1","name":"Everyday","type":"bank","balance":1000}])");
  struct Case {
    const char* name;
    const char* today;
    bool withPay;
    int64_t days;
    bool nextPay;
  } cases[] = {
      {"fortnightly pay two days away", "2024-07-10", true, 2, true},
      {"pay today", "2024-07-12", true, 1, true},
      {"no income stream", "2024-07-10", false, DEFAULT_HORIZON_DAYS, false},
  };
  for (const Case& c : cases) {
    const Json txs = c.withPay ? fortnightlyPay("2024-06-28") : Json::array();
    DetectOptions o;
    // Detection and the model must be given the same day, or the expected pay and the days counted
    // to it would not line up.
    o.today = c.today;
    const Json streams = detectRecurring(txs, o);
    const SafeToSpend m = safeToSpend(txs, accounts, streams, c.today);
    EXPECT_EQ(m.days, c.days) << c.name;
    EXPECT_EQ(m.nextPay.isObject(), c.nextPay) << c.name;
    // The line holds a point for today as well as one for each day of the horizon, so 2 days give
    // 3 points.
    EXPECT_EQ(m.view.line.size(), static_cast<size_t>(c.days + 1)) << c.name;
  }
  // A pay already overdue still leaves a day; a fixed horizon has no pay.
  EXPECT_EQ(horizonDays(J(R"({"nextExpected":"2024-07-01"})"), "2024-07-10"), 1);
  // A next date that can't be read is treated like no pay at all and gives the default, not an
  // error.
  EXPECT_EQ(horizonDays(J(R"({"nextExpected":"soon"})"), "2024-07-10"), DEFAULT_HORIZON_DAYS);
  const Json txs = fortnightlyPay("2024-06-28");
  DetectOptions o;
  o.today = "2024-07-10";
  // The streams still hold a pay two days away; the explicit 10 wins over it, and nextPay is left
  // null so that the result doesn't claim the horizon ends on a payday.
  const SafeToSpend fixed = safeToSpend(txs, accounts, detectRecurring(txs, o), "2024-07-10", 10);
  EXPECT_EQ(fixed.days, 10);
  EXPECT_TRUE(fixed.nextPay.isNull());
}

// Both ends of the horizon are inclusive: with 10 days, a bill due in 0 or 10 days is committed
// and one due in 11 is not.
TEST(SafeToSpend, CommitmentsInsideTheHorizonOnly) {
  const std::string today = "2024-07-10";
  const Json accounts = J(R"([{"id":"acc1","name":"Everyday","type":"bank","balance":1000}])");
  struct Case {
    const char* name;
    int64_t dueIn;
    int64_t count;
    double total;
  } cases[] = {
      {"due today", 0, 1, 120},
      {"due on the horizon's last day", 10, 1, 120},
      {"due the day after", 11, 0, 0},
  };
  for (const Case& c : cases) {
    const Json streams = Json::arr({stream("power", "out", "bill", "monthly", plusDays(today, c.dueIn), 120, today)});
    // The empty ledger keeps pace at zero and leaves the account at its stated 1000, so the bill
    // is the one thing that can change the daily figure.
    const SafeToSpend m = safeToSpend(Json::array(), accounts, streams, today, 10);
    EXPECT_EQ(m.view.committedCount, c.count) << c.name;
    EXPECT_EQ(m.view.committedTotal, c.total) << c.name;
    // Stays 1 even for the bill due in 11 days: it counts confirmed bills whether or not they fall
    // inside the horizon, unlike committedCount.
    EXPECT_EQ(m.view.billsConfirmed, 1) << c.name;
    // (1000 - bills) over 10 days.
    EXPECT_DOUBLE_EQ(m.safePerDay, (1000 - c.total) / 10) << c.name;
  }
}

// ---- The spending pace -----------------------------------------------

TEST(SafeToSpend, PaceFromTheFifthDayOfTheMonth) {
  const Json txs = Json::arr({
      tx("a", "2024-07-01", 100, "expense", "WOOLWORTHS 1234"),
      tx("b", "2024-07-02", 40, "expense", "NETFLIX.COM"),  // a committed bill, counted as a commitment
      tx("c", "2024-07-03", 20, "received", "WOOLWORTHS 1234"),  // a refund lowers the pace
      tx("d", "2024-06-30", 500, "expense", "WOOLWORTHS 1234"),  // last month
      tx("e", "2024-07-04", 30, "expense", "CAFE"),
      tx("f", "2024-07-06", 999, "expense", "LATER"),  // after today
  });
  JsonArray items;
  // All rows get the same category, so a row left out of the pace is left out for its date or
  // merchant and not for its category.
  for (const Json& t : txs.items()) items.push_back(t.with("category", Json("Groceries")));
  const Json withCategory = Json::array(std::move(items));
  // The set holds merchant keys, not descriptions, so the entry has to be made with merchantKey to
  // match the ledger row.
  const std::unordered_set<std::string> committed = {merchantKey("NETFLIX.COM")};
  // Before the fifth there is no pace at all, which callers must tell apart from a pace of zero.
  EXPECT_FALSE(spendingPace(withCategory, "2024-07-04", committed, "2024-07-01").has_value());
  const auto pace = spendingPace(withCategory, "2024-07-05", committed, "2024-07-01");
  ASSERT_TRUE(pace.has_value());
  // The divisor is the day of the month, not the number of days with spending: 110 over 5 days is
  // 22, although money moved on just three counted days.
  EXPECT_DOUBLE_EQ(*pace, (100 - 20 + 30) / 5.0);
  // Without the committed key the bill counts.
  EXPECT_DOUBLE_EQ(*spendingPace(withCategory, "2024-07-05", {}, "2024-07-01"), (100 + 40 - 20 + 30) / 5.0);
  // More refunds than spending: nothing, never less.
  const Json refunds = Json::arr({tx("r", "2024-07-02", 50, "received", "SHOP").with("category", Json("Shopping"))});
  // The refund alone would give -50 / 5 = -10, which is held at 0. The optional does have a value
  // here, because the fifth has been reached.
  EXPECT_EQ(*spendingPace(refunds, "2024-07-05", {}, "2024-07-01"), 0);
}

// ---- Goals -----------------------------------------------------------

TEST(SafeToSpend, GoalAllocations) {
  const char* today = "2024-07-10";
  // asks is the exact amount from goalAllocation, while suggested is rounded up to a whole dollar
  // and is 0 for goals without a target date. With 1000 left and 100 days to go, asks is 304.40
  // and suggested 305. At 20 days the same division would ask about 1522, more than is left, so
  // the remaining 1000 is used. For monthly goals putIn is taken off, but a negative putIn counts
  // as 0: 300 is asked, not 380.
  struct Case {
    const char* name;
    std::string goal;
    double asks;
    double suggested;
  } cases[] = {
      {"a target 100 days away spreads over its months",
       R"({"target":1200,"balance":200,"targetDate":")" + plusDays(today, 100) + R"("})", 1000 / (100 / 30.44), 305},
      {"a target 20 days away asks for everything left",
       R"({"target":1200,"balance":200,"targetDate":")" + plusDays(today, 20) + R"("})", 1000, 1000},
      {"a target date already past asks for everything left",
       R"({"target":1200,"balance":200,"targetDate":"2024-01-01"})", 1000, 1000},
      {"a reached target asks nothing", R"({"target":1200,"balance":1300,"targetDate":"2025-01-01"})", 0, 0},
      {"an unreadable target date asks nothing", R"({"target":1200,"balance":200,"targetDate":"someday"})", 0, 0},
      {"a monthly goal, part done", R"({"monthlyGoal":300,"putIn":120,"balance":50})", 180, 0},
      {"a monthly goal capped at what remains", R"({"monthlyGoal":300,"putIn":120,"target":1000,"balance":900})", 100,
       0},
      {"a monthly goal with money taken out counts nothing done", R"({"monthlyGoal":300,"putIn":-80})", 300, 0},
      {"a monthly goal already met", R"({"monthlyGoal":300,"putIn":450})", 0, 0},
      {"an exact amount is not rounded up a dollar",
       R"({"target":400,"balance":100,"targetDate":")" + plusDays(today, 15) + R"("})", 300, 300},
  };
  for (const Case& c : cases) {
    const Json goal = J(c.goal);
    EXPECT_NEAR(goalAllocation(goal, today), c.asks, 1e-9) << c.name;
    EXPECT_EQ(suggestedMonthlyGoal(goal, today), c.suggested) << c.name;
  }
  // 18 October is 100 days after 10 July. The literal result fixes the month length of 30.44 days
  // as a number, where the first table row repeats the formula.
  EXPECT_NEAR(goalAllocation(J(R"({"target":1200,"balance":200,"targetDate":"2024-10-18"})"), today), 304.40, 1e-9);
}

// No target, or a target of 0, gives no percentage rather than a division by zero. Otherwise the
// share is rounded to a whole number and held between 0 and 100: 505 of 1000 is 50.5 and becomes
// 51, 1500 of 1000 becomes 100, and a balance of -40 becomes 0.
TEST(SafeToSpend, GoalPercentHeldBetweenNoneAndAll) {
  struct Case {
    const char* goal;
    std::optional<int> percent;
  } cases[] = {
      {R"({"balance":500})", std::nullopt},
      {R"({"target":0,"balance":500})", std::nullopt},
      {R"({"target":1000,"balance":505})", 51},
      {R"({"target":1000,"balance":1500})", 100},
      {R"({"target":1000,"balance":-40})", 0},
      {R"({"target":3,"balance":1})", 33},
  };
  for (const Case& c : cases) EXPECT_EQ(goalPercent(J(c.goal)), c.percent) << c.goal;
}

// Money counts by which side of the movement the goal is on: as toAccount it adds, as account of
// an outgoing row it takes away. Income and expense rows on the goal count here when they carry a
// transferPairId, so the unpaired 999 is left out. Rows before the month or after today are left
// out too.
TEST(SafeToSpend, MoneyPutIntoAGoalThisMonth) {
  const Json txs = Json::arr({
      tx("t1", "2024-07-02", 200, "transfer", "To goal", "acc1").with("toAccount", Json("goal")),
      tx("t2", "2024-07-03", 50, "save", "From goal", "goal").with("toAccount", Json("acc1")),
      tx("t3", "2024-07-04", 30.10, "received", "Interest", "goal"),
      tx("t4", "2024-07-05", 10.05, "sent", "Fee", "goal"),
      tx("t5", "2024-07-06", 100, "income", "Paired in", "goal").with("transferPairId", Json("p1")),
      tx("t6", "2024-07-06", 20, "expense", "Paired out", "goal").with("transferPairId", Json("p2")),
      tx("t7", "2024-07-07", 999, "expense", "Unpaired spending", "goal"),
      tx("t8", "2024-06-30", 400, "transfer", "Last month", "acc1").with("toAccount", Json("goal")),
      tx("t9", "2024-07-11", 400, "transfer", "After today", "acc1").with("toAccount", Json("goal")),
  });
  EXPECT_EQ(putInThisMonth("goal", txs, "2024-07-10"), 250.05);  // 200 - 50 + 30.10 - 10.05 + 100 - 20
  // On 1 July only that day counts; on 30 June, June's money.
  EXPECT_EQ(putInThisMonth("goal", txs, "2024-07-01"), 0);
  // Moving today back to 30 June moves the whole window, so t8 is now the one row inside it and
  // the July rows are in the future.
  EXPECT_EQ(putInThisMonth("goal", txs, "2024-06-30"), 400);

  const Json goal = J(R"({"id":"goal","type":"save","monthlyGoal":300})");
  // done isn't capped at the amount, so overshooting the goal stays visible: 400 against 300.
  EXPECT_EQ(monthlyGoalProgress(goal, txs, "2024-06-30").dump(), R"({"amount":300,"done":400})");
  // The single row takes 50 out of the goal, and the progress shows 0 instead of -50.
  EXPECT_EQ(monthlyGoalProgress(goal, Json::arr({txs[size_t{1}]}), "2024-07-10").dump(), R"({"amount":300,"done":0})");
  // A goal without a monthlyGoal has no progress to report, which is null and not an amount of 0.
  EXPECT_TRUE(monthlyGoalProgress(J(R"({"id":"goal","type":"save"})"), txs, "2024-07-10").isNull());
}

// The month's transactions are chosen by their dates as texts compare: a
// date with a time or that is no calendar day is not placed by its day
// number (30 June 31 would be 1 July as a number).
TEST(SafeToSpend, TheMonthIsChosenByDateTexts) {
  // The amounts are powers of two, so a total tells exactly which rows were counted.
  const Json txs = Json::arr({
      tx("a", "2024-06-31", 1, "received", "No such day", "goal"),
      tx("b", "2024-07-05T09:30", 2, "received", "With a time", "goal"),
      tx("c", "2024-07-10T00:00", 4, "received", "Later than today as text", "goal"),
      tx("d", " 2024-07-03", 8, "received", "Leading space sorts first", "goal"),
      tx("e", "2024-07-10", 16, "received", "Today", "goal"),
  });
  // 18 is 2 + 16, rows b and e. Row c is left out because "2024-07-10T00:00" is longer than
  // "2024-07-10" and so sorts after it, and row d because a space sorts before any digit.
  EXPECT_EQ(putInThisMonth("goal", txs, "2024-07-10"), 18);
  // A day that is no calendar day as the bound: every date compared as text.
  EXPECT_EQ(putInThisMonth("goal", txs, "2024-06-31"), 1);
}

// A month end and 1 July: the pace starts again and the goal's month with it.
TEST(SafeToSpend, TheMonthTurnsOver) {
  const Json accounts = J(R"([{"id":"acc1","name":"Everyday","type":"bank","balance":3000},
                             {"id":"goal","name":"Holiday","type":"save","monthlyGoal":300}])");
  const Json txs = Json::arr({
      tx("s1", "2024-06-10", 300, "expense", "COLES").with("category", Json("Groceries")),
      tx("g1", "2024-06-30", 300, "transfer", "To holiday", "acc1").with("fromAccount", Json("acc1")).with("toAccount", Json("goal")),
  });
  const SafeToSpend june = safeToSpend(txs, accounts, Json::array(), "2024-06-30");
  EXPECT_TRUE(june.paceKnown);
  // The 300 moved to the goal is no spending; if it were counted, the pace would be 20.
  EXPECT_DOUBLE_EQ(june.view.pace, 10);  // 300 over 30 days
  EXPECT_EQ(june.view.allocated, 0);     // the month's 300 is in
  const SafeToSpend july = safeToSpend(txs, accounts, Json::array(), "2024-07-01");
  EXPECT_FALSE(july.paceKnown);
  // An unknown pace enters the arithmetic as 0, so paceKnown is what separates it from a month
  // with no spending.
  EXPECT_EQ(july.view.pace, 0);
  EXPECT_EQ(july.view.allocated, 300);  // a new month asks again
  EXPECT_EQ(july.view.forGoals, 300);
  EXPECT_EQ(july.available, 2400);  // 3000 less June's spending and the 300 moved out
}

// ---- The model's arithmetic ------------------------------------------

TEST(SafeToSpend, GoalsGetWhatIsSpareAfterBillsAndSpending) {
  const char* today = "2024-07-10";
  // The rent falls three days after today, so it comes off at index 3 of the line.
  const Json commitments = Json::arr({Json::obj({{"label", "Rent"}, {"amount", 300}, {"date", "2024-07-13"}})});
  // Goals get what is left after bills and pace, up to what they ask. At pace 50 that is 1000 -
  // 300 - 500 = 200 of the 400, leaving 800 spendable, (800 - 300) / 10 = 50 a day and an end
  // balance of 0. At pace 80 nothing is spare, and 700 - 80 x 9 = -20 first drops below zero on 19
  // July. In these rows "tight" means the bills are covered but the pace is not, and "short" that
  // the bills alone exceed the money.
  struct Case {
    const char* name;
    double available, pace, allocated;
    double forGoals, goalShortfall, spendable, safePerDay, endBalance;
    const char* shortfallOn;
    const char* status;
  } cases[] = {
      {"pace 50", 1000, 50, 400, 200, 200, 800, 50, 0, nullptr, "ok"},
      {"pace 80", 1000, 80, 400, 0, 400, 1000, 70, -100, "2024-07-19", "tight"},
      {"bills beyond the money", 250, 0, 400, 0, 400, 250, 0, -50, "2024-07-13", "short"},
      {"accounts below zero", -20, 0, 0, 0, 0, -20, 0, -320, "2024-07-10", "short"},
  };
  for (const Case& c : cases) {
    const SafeToSpendFigures v = safeToSpendView(c.available, 0, commitments, c.pace, c.allocated, today, 10, 1);
    EXPECT_EQ(v.committedTotal, 300) << c.name;
    EXPECT_EQ(v.forGoals, c.forGoals) << c.name;
    EXPECT_EQ(v.goalShortfall, c.goalShortfall) << c.name;
    EXPECT_EQ(v.spendable, c.spendable) << c.name;
    EXPECT_DOUBLE_EQ(v.safePerDay, c.safePerDay) << c.name;
    // Has to stop the test when it fails, because front() and back() below are undefined on an
    // empty line.
    ASSERT_EQ(v.line.size(), 11u) << c.name;
    EXPECT_EQ(v.line.front().date, today) << c.name;
    EXPECT_EQ(v.line.back().date, "2024-07-20") << c.name;
    EXPECT_NEAR(v.endBalance, c.endBalance, 1e-9) << c.name;
    EXPECT_EQ(v.shortfallOn, c.shortfallOn ? std::optional<std::string>(c.shortfallOn) : std::nullopt) << c.name;
    EXPECT_EQ(v.status, c.status) << c.name;
  }
  // The bill comes off on its own day, the pace from tomorrow.
  const SafeToSpendFigures v = safeToSpendView(1000, 0, commitments, 50, 0, today, 10);
  // Nothing is allocated to goals here, so the line starts at the full 1000. Two days of pace give
  // 900, and the third day takes both 50 and the rent of 300, giving 550.
  EXPECT_EQ(v.line[0].balance, 1000);
  EXPECT_EQ(v.line[2].balance, 900);
  EXPECT_EQ(v.line[3].balance, 550);
  // An absurd horizon is held to a century of days.
  EXPECT_EQ(safeToSpendView(100, 0, Json::array(), 0, 0, today, 1'000'000'000).line.size(),
            static_cast<size_t>(MAX_HORIZON_DAYS + 1));
  // The same cap applies when the length comes from a pay date, so a far-off date can't ask for
  // millions of points.
  EXPECT_EQ(horizonDays(J(R"({"nextExpected":"9999-12-31"})"), today), MAX_HORIZON_DAYS);
  // An unreadable today: no line, no shortfall date.
  const SafeToSpendFigures none = safeToSpendView(100, 0, commitments, 80, 0, "someday", 10);
  EXPECT_TRUE(none.line.empty());
  EXPECT_FALSE(none.shortfallOn);
  // With no days to walk, the end balance stays at the starting 100; neither the 300 bill nor the
  // pace of 80 is taken off.
  EXPECT_EQ(none.endBalance, 100);
}

TEST(SafeToSpend, SetAsideMoneyIsNotAvailable) {
  // Each account tests a different rule: the credit card's debt lowers what is available, while
  // the 9000 in shares adds nothing to it.
  const Json accounts = J(R"([{"id":"acc1","name":"Everyday","type":"bank","balance":1000},
                             {"id":"card","name":"Card","type":"bank","kind":"credit","balance":-200},
                             {"id":"goal","name":"Holiday","type":"save"},
                             {"id":"inv","name":"Shares","type":"investment","balance":9000}])");
  const Json txs = Json::arr({tx("s", "2024-07-02", 150, "save", "Holiday").with("toAccount", Json("goal"))});
  const SafeToSpend m = safeToSpend(txs, accounts, Json::array(), "2024-07-10");
  EXPECT_EQ(m.view.setAside, 150);
  EXPECT_EQ(m.available, 650);  // 1000 - 200, less the 150 set aside
  // In the JSON, available and status sit at the top level, but setAside is found under view.
  const Json j = safeToSpendJson(m);
  EXPECT_EQ(j["available"].asNumber(), 650);
  EXPECT_EQ(j["view"]["setAside"].asNumber(), 150);
  EXPECT_EQ(j["status"].asString(), "ok");
}

// ---- Per-account shortfalls ------------------------------------------

TEST(SafeToSpend, AccountShortfallsEarliestFirst) {
  const std::string today = "2024-07-10";
  // acc2 has no type, just the kind "debit", and must still be checked as an everyday account.
  const Json accounts = J(R"([{"id":"acc1","name":"Everyday","type":"bank"},
                             {"id":"acc2","name":"Bills","kind":"debit"},
                             {"id":"card","name":"Card","type":"bank","kind":"credit"},
                             {"id":"goal","name":"Holiday","type":"save"},
                             {"id":"inv","name":"Shares","type":"investment"}])");
  // Makes a 300 bill in 3 days and a 400 bill in 10, with a pay of 1000 after payIn days; a
  // negative payIn means no pay. From 500 the first bill leaves 200 and the second goes 200 short,
  // unless the pay arrives in between.
  auto bills = [&](std::string account, int64_t payIn) {
    std::vector<Json> s = {stream(account + "-a", "out", "bill", "monthly", plusDays(today, 3), 300, today, {account}),
                           stream(account + "-b", "out", "bill", "monthly", plusDays(today, 10), 400, today, {account})};
    if (payIn >= 0) s.push_back(stream(account + "-pay", "in", "income", "monthly", plusDays(today, payIn), 1000, today, {account}));
    return s;
  };
  struct Case {
    const char* name;
    int64_t payIn;
    bool shortfall;
  } cases[] = {{"pay after the bill", 12, true}, {"pay before the bill", 8, false}, {"pay beyond 14 days", 20, true}};
  for (const Case& c : cases) {
    JsonArray s;
    for (Json& x : bills("acc1", c.payIn)) s.push_back(x);
    const Json out = accountShortfalls(Json::array(std::move(s)), accounts, J(R"({"acc1":500})"), today);
    ASSERT_EQ(out.size(), c.shortfall ? 1u : 0u) << c.name;
    if (!c.shortfall) continue;
    // The whole object is compared, key order included. The bill named is the one that takes the
    // account below zero, not the first one due; balance is the starting 500, and short is how far
    // below zero it goes.
    EXPECT_EQ(out[size_t{0}].dump(),
              R"({"accountId":"acc1","accountName":"Everyday","balance":500,"bill":"acc1-b","amount":400,)"
              R"("date":"2024-07-20","short":200,"payCounted":false})")
        << c.name;
  }

  // Every kind of account with the same bills: only the everyday accounts
  // are checked, and the earlier one comes first; a stream paid from two
  // accounts belongs to neither.
  JsonArray s;
  // These three hold a balance of 0 and have bills, so each would be reported as short if its kind
  // were checked.
  for (const char* id : {"card", "goal", "inv"})
    for (Json& x : bills(id, -1)) s.push_back(x);
  for (Json& x : bills("acc1", -1)) s.push_back(x);
  // Added after the bills of acc1 but due sooner, so the order of the result can't come from the
  // order of the input. 900 against a balance of 100 is 800 short.
  s.push_back(stream("early", "out", "bill", "monthly", plusDays(today, 1), 900, today, {"acc2"}));
  // Charging this 5000 to either account would make it short today and change the expected amounts
  // below.
  s.push_back(stream("shared", "out", "bill", "monthly", plusDays(today, 0), 5000, today, {"acc1", "acc2"}));
  const Json balances = J(R"({"acc1":500,"acc2":100,"card":0,"goal":0,"inv":0})");
  const Json out = accountShortfalls(Json::array(std::move(s)), accounts, balances, today);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[size_t{0}]["accountId"].asString(), "acc2");
  EXPECT_EQ(out[size_t{0}]["short"].asNumber(), 800);
  EXPECT_EQ(out[size_t{1}]["accountId"].asString(), "acc1");
  // Without a balance an account is not judged.
  EXPECT_EQ(accountShortfalls(Json::array(), accounts, Json::object(), today).size(), 0u);
}

// The daily figure is rounded to cents before it is multiplied, so a week is seven times the day
// amount a user sees. The product is then rounded again, which clears what floating point leaves
// behind and allows the exact comparison.
TEST(SafeToSpend, PerPeriodRoundsTwice) {
  struct Case {
    double daily;
    const char* period;
    double amount;
  } cases[] = {
      {10.006, "week", 70.07},   // 10.01 x 7, not 70.042
      {10.004, "week", 70.0},    // 10.00 x 7
      {10.006, "day", 10.01},
      {12.5, "fortnight", 12.5}, // an unknown period reads as a day
      {0, "week", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(perPeriod(c.daily, c.period), c.amount) << c.daily << " " << c.period;
}

// ---- Through the registry --------------------------------------------

TEST(SafeToSpend, AnswersAsOperations) {
  EXPECT_EQ(callOp("perPeriod", J(R"({"amount":10.006,"period":"week"})")).asNumber(), 70.07);
  // A null nextPay is accepted and gives the default horizon, 30 days.
  EXPECT_EQ(callOp("horizonDays", J(R"({"nextPay":null,"today":"2024-07-10"})")).asNumber(), 30);
  EXPECT_EQ(callOp("goalPercent", J(R"({"goal":{"target":200,"balance":50}})")).asNumber(), 25);
  // An empty optional comes out of the operation as JSON null.
  EXPECT_TRUE(callOp("goalPercent", J(R"({"goal":{}})")).isNull());
  const Json state = J(R"({"accounts":[{"id":"acc1","name":"Everyday","type":"bank","balance":310}],
                          "transactions":[]})");
  // safeToSpend is registered as a query, so it reads the ledger from state. No streams are
  // passed, so they are found in the document itself, and with no transactions there is no pay and
  // the default 30 days apply.
  const Json m = callOp("safeToSpend", Json::obj({{"state", state}, {"today", "2024-07-10"}}));
  EXPECT_EQ(m["available"].asNumber(), 310);
  EXPECT_EQ(m["days"].asNumber(), 30);
  EXPECT_EQ(m["status"].asString(), "ok");
  // The query checks today and throws on a day-first date, whereas a direct call to
  // safeToSpendView with an unreadable day returns an empty line.
  EXPECT_THROW(callOp("safeToSpend", Json::obj({{"state", state}, {"today", "10/07/2024"}})), ArgError);
}

}  // namespace
}  // namespace tolvar
