// Balances, the daily history, set-aside pots and the savings summaries.
#include "transactions/balances.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

// ---- Balances -----------------------------------------------------------

struct BalanceCase {
  const char* name;
  const char* accounts;
  const char* transactions;
  const char* expected;  // computed balances, then accountBalances where they differ
  // Left null when accountBalances must give the same answer as computedBalances.
  const char* shown = nullptr;
};

class Balances : public testing::TestWithParam<BalanceCase> {};

// Runs both functions over one input. The expected text is parsed and dumped again before the
// comparison, so spacing in the case tables does not matter.
TEST_P(Balances, FromStartingBalanceAndTransactions) {
  const BalanceCase& c = GetParam();
  const Json accounts = J(c.accounts), txs = J(c.transactions);
  EXPECT_EQ(computedBalances(accounts, txs).dump(), J(c.expected).dump());
  // In BankReportedBalanceWins, A computes to 10 - 30 = -20 but shows the reported 500. B's null
  // `apiBalance` does not count as a report, so B shows its computed 3 in both.
  EXPECT_EQ(accountBalances(accounts, txs).dump(), J(c.shown ? c.shown : c.expected).dump());
}

// A transaction counts from the `balanceDate` on: with 100 on 2024-07-01, the 30 of the day before
// is already in the balance and the 20 of that day is not, which gives 80. OddDatesCompareAsText
// gives 100 - 2 - 4 = 94, because "2024-02-31" sorts before the date, "soon" sorts after it and
// the undated 8 is left out. In GoalOwnMoneyPaysFirst the goal spends its own 30 before 20 of the
// earmark, so E falls by 20 alone. In RemovedGoalLeavesOnlyWhatItSpent just the 50 in `movedOut`
// leaves E, and the 70 set aside does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, Balances,
    testing::Values(
        BalanceCase{"StartingBalanceAndDate",
                    R"([{"id":"A","type":"bank","balance":100,"balanceDate":"2024-07-01"}])",
                    R"([{"id":"1","type":"expense","account":"A","amount":30,"date":"2024-06-30"},
                        {"id":"2","type":"expense","account":"A","amount":20,"date":"2024-07-01"}])",
                    R"({"A":80})"},
        BalanceCase{"MissingStartAndAmountsCountZero", R"([{"id":"A"},{"id":"B","balance":"x"}])",
                    R"([{"type":"income","account":"A","amount":10.005,"date":"2024-01-01"},
                        {"type":"expense","account":"A","date":"2024-01-02"},
                        {"type":"expense","account":"nobody","amount":5,"date":"2024-01-02"}])",
                    R"({"A":10.01,"B":0})"},
        BalanceCase{"OddDatesCompareAsText",
                    R"([{"id":"A","balance":100,"balanceDate":"2024-03-01"}])",
                    R"([{"type":"expense","account":"A","amount":1,"date":"2024-02-31"},
                        {"type":"expense","account":"A","amount":2,"date":"2024-03-01T09:00"},
                        {"type":"expense","account":"A","amount":4,"date":"soon"},
                        {"type":"expense","account":"A","amount":8}])",
                    R"({"A":94})"},
        BalanceCase{"CentsDoNotDrift", R"([{"id":"A","balance":0.1}])",
                    R"([{"type":"income","account":"A","amount":0.2,"date":"2024-01-01"}])", R"({"A":0.3})"},
        BalanceCase{"TransferBothWays", R"([{"id":"A","balance":100},{"id":"B"}])",
                    R"([{"type":"transfer","account":"A","fromAccount":"A","toAccount":"B","amount":50,"date":"2024-01-01"},
                        {"type":"transfer","account":"B","fromAccount":"B","toAccount":"A","amount":5,"date":"2024-01-02"}])",
                    R"({"A":55,"B":45})"},
        BalanceCase{"UnpairedSentLeavesOneAccount", R"([{"id":"A","balance":100},{"id":"B"}])",
                    R"([{"type":"sent","account":"A","amount":50,"date":"2024-01-01"}])", R"({"A":50,"B":0})"},
        BalanceCase{"PairedLegsCountOnceEach", R"([{"id":"A","balance":100},{"id":"B"}])",
                    R"([{"type":"sent","account":"A","amount":50,"date":"2024-01-01","transferPairId":"p"},
                        {"type":"received","account":"B","amount":50,"date":"2024-01-01","transferPairId":"p"}])",
                    R"({"A":50,"B":50})"},
        BalanceCase{"BankReportedBalanceWins",
                    R"([{"id":"A","balance":10,"apiBalance":500,"connectionId":"c"},{"id":"B","apiBalance":null}])",
                    R"([{"type":"expense","account":"A","amount":30,"date":"2024-01-01"},
                        {"type":"income","account":"B","amount":3,"date":"2024-01-01"}])",
                    R"({"A":-20,"B":3})", R"({"A":500,"B":3})"},
        BalanceCase{"SetAsideStaysInSource",
                    R"([{"id":"E","type":"bank","balance":1000},{"id":"G","type":"save"}])",
                    R"([{"id":"s","type":"save","account":"E","toAccount":"G","amount":200,"date":"2024-01-01"}])",
                    R"({"E":1000,"G":200})"},
        BalanceCase{"SaveIntoBankFilledAccountLeaves",
                    R"([{"id":"E","type":"bank","balance":1000},{"id":"S","type":"save","connectionId":"c"}])",
                    R"([{"id":"s","type":"save","account":"E","toAccount":"S","amount":200,"date":"2024-01-01"}])",
                    R"({"E":800,"S":200})"},
        BalanceCase{"ImportedSaveIsNoSetAside",
                    R"([{"id":"E","type":"bank","balance":1000},{"id":"G","type":"save"}])",
                    R"([{"id":"s","type":"save","account":"E","toAccount":"G","amount":200,"date":"2024-01-01","importedFrom":"csv"}])",
                    R"({"E":800,"G":200})"},
        BalanceCase{"SpendingFromGoalTakesEarmark",
                    R"([{"id":"E","type":"bank","balance":1000},{"id":"G","type":"save"}])",
                    R"([{"id":"s","type":"save","account":"E","toAccount":"G","amount":200,"date":"2024-01-01"},
                        {"id":"x","type":"expense","account":"G","amount":50,"date":"2024-01-05"}])",
                    R"({"E":950,"G":150})"},
        BalanceCase{"GoalOwnMoneyPaysFirst",
                    R"([{"id":"E","type":"bank","balance":1000},{"id":"G","type":"save","balance":30}])",
                    R"([{"id":"s","type":"save","account":"E","toAccount":"G","amount":200,"date":"2024-01-01"},
                        {"id":"x","type":"expense","account":"G","amount":50,"date":"2024-01-05"}])",
                    R"({"E":980,"G":180})"},
        BalanceCase{"RemovedGoalLeavesOnlyWhatItSpent",
                    R"([{"id":"E","type":"bank","balance":1000}])",
                    R"([{"id":"s","type":"save","account":"E","amount":200,"date":"2024-01-01","movedOut":{"E":50}},
                        {"id":"t","type":"transfer","setAside":true,"account":"E","fromAccount":"E","amount":70,"date":"2024-01-01"}])",
                    R"({"E":950})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Balances, FollowOneChangedRecordInALongList) {
  // The facts the balances read are kept per chunk of the list: a list that
  // shares all but one chunk with the last one must still be read whole.
  JsonArray items;
  // Odd indexes go to A and even ones to B, 100 expenses of 1 each, so both accounts end at 1000 -
  // 100 = 900.
  for (int i = 0; i < 200; ++i)
    items.push_back(Json::obj({{"type", "expense"}, {"account", i % 2 ? "A" : "B"}, {"amount", 1}, {"date", "2024-01-01"}}));
  const Json accounts = J(R"([{"id":"A","balance":1000},{"id":"B","balance":1000}])");
  const Json list = Json::array(std::move(items));
  EXPECT_EQ(computedBalances(accounts, list).dump(), R"({"A":900,"B":900})");
  // Item 130 belongs to B. Turning its expense of 1 into an income of 51 gives back the 1 and adds
  // 51: 900 + 1 + 51 = 952. A must not move.
  const Json changed = list.withItem(130, list[size_t{130}].with("amount", 51).with("type", "income"));
  EXPECT_EQ(computedBalances(accounts, changed).dump(), R"({"A":900,"B":952})");
  // Growing the list at its end is the other way a list can differ from the last one seen. The new
  // income moves A from 900 to 900.5 and leaves the edited record in force for B.
  const Json longer = changed.pushed(J(R"({"type":"income","account":"A","amount":0.5,"date":"2024-01-02"})"));
  EXPECT_EQ(computedBalances(accounts, longer).dump(), R"({"A":900.5,"B":952})");
  // The first list is asked again last: facts kept for the newer lists must not leak into the
  // answer for an older one.
  EXPECT_EQ(computedBalances(accounts, list).dump(), R"({"A":900,"B":900})");
}

TEST(Balances, EarlierTransactionCount) {
  const Json txs = J(R"([{"account":"A","date":"2024-06-30"},{"toAccount":"A","date":"2024-05-01"},
                         {"fromAccount":"A","date":"2024-07-01"},{"account":"B","date":"2024-01-01"}])");
  // An account is touched through `account`, `toAccount` or `fromAccount`. Two of the three
  // transactions on A are earlier; the one dated on the balance date itself is not before it.
  EXPECT_EQ(earlierTransactionCount(J(R"({"id":"A","balanceDate":"2024-07-01"})"), txs), 2);
  // An explicit date replaces the account's `balanceDate`, which leaves just the transaction of
  // 2024-05-01.
  EXPECT_EQ(earlierTransactionCount(J(R"({"id":"A","balanceDate":"2024-07-01"})"), txs, "2024-06-01"), 1);
  // With no date from either place there is nothing to be earlier than, so the count is 0.
  EXPECT_EQ(earlierTransactionCount(J(R"({"id":"A"})"), txs), 0);
  // A record without an id matches no transaction, even though it has a date.
  EXPECT_EQ(earlierTransactionCount(J(R"({"balanceDate":"2024-07-01"})"), txs), 0);
}

// ---- Set-aside pots ------------------------------------------------------

const char* kGoals =
    R"([{"id":"E","type":"bank","balance":1000},{"id":"F","type":"bank","balance":500},
        {"id":"G1","type":"save"},{"id":"G2","type":"save"}])";

TEST(SetAsidePots, SetAsideShowsInPotAndLowersAvailable) {
  const Json accounts = J(kGoals);
  const Json before = J("[]");
  const Json after = J(R"([{"id":"s","type":"save","account":"E","toAccount":"G1","amount":200,"date":"2024-01-01"}])");
  // The 200 is still in E, so the spendable total stays 1000 + 500. The next check shows that the
  // amount available to spend does fall by 200.
  EXPECT_EQ(spendableTotal(accounts, after), 1500);
  EXPECT_EQ(availableToSpend(accounts, before) - availableToSpend(accounts, after), 200);
  const Json pots = setAsidePotsJson(accounts, after);
  EXPECT_EQ(pots["pots"].dump(), R"({"G1":{"E":200}})");
  // One leg replaces the ordinary effect of the save: 20000 cents into G1. There is no matching
  // leg out of E, and that is what keeps E at 1000. Legs are in cents, while the pots and the
  // total are in dollars.
  EXPECT_EQ(pots["legs"].dump(), R"({"s":[{"account":"G1","field":"tIn","cents":20000}]})");
  EXPECT_EQ(pots["total"].asNumber(), 200);
}

struct PotCase {
  const char* name;
  const char* transactions;
  const char* pots;
  const char* balances;
};

class Pots : public testing::TestWithParam<PotCase> {};

// Checks the earmarks left in the goals and the account balances from the same input, because a
// spend from a goal has to lower both the pot and the account the money came from.
TEST_P(Pots, FollowTheEarmark) {
  const Json accounts = J(kGoals), txs = J(GetParam().transactions);
  EXPECT_EQ(setAsidePotsJson(accounts, txs)["pots"].dump(), J(GetParam().pots).dump());
  EXPECT_EQ(accountBalances(accounts, txs).dump(), J(GetParam().balances).dump());
}

// In SameDayDepositComesFirst the expense stands first in the list, yet the deposit of that day is
// applied before it; otherwise the 50 would meet an empty pot. In TwoSourcesInArrivalOrder the pot
// holds 30 from E and then 40 from F. Spending 50 uses up the 30 and takes 20 of the 40, so F: 20
// is left, E drops out of the pot, and the accounts end at 970 and 480. In
// WithdrawalBackToSourceReturnsEarmark the 80 never left E, so E stays at 1000 and just the pot
// shrinks, to 120.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pots,
    testing::Values(
        PotCase{"SpendTakesEarmarkThenSource",
                R"([{"id":"s","type":"save","account":"E","toAccount":"G1","amount":200,"date":"2024-01-01"},
                    {"id":"x","type":"expense","account":"G1","amount":50,"date":"2024-01-02"}])",
                R"({"G1":{"E":150}})", R"({"E":950,"F":500,"G1":150,"G2":0})"},
        PotCase{"GoalToGoalMovesEarmark",
                R"([{"id":"s","type":"save","account":"E","toAccount":"G1","amount":200,"date":"2024-01-01"},
                    {"id":"m","type":"transfer","account":"G1","fromAccount":"G1","toAccount":"G2","amount":100,"date":"2024-01-02"}])",
                R"({"G1":{"E":100},"G2":{"E":100}})", R"({"E":1000,"F":500,"G1":100,"G2":100})"},
        PotCase{"SameDayDepositComesFirst",
                R"([{"id":"x","type":"expense","account":"G1","amount":50,"date":"2024-01-02"},
                    {"id":"s","type":"save","account":"E","toAccount":"G1","amount":200,"date":"2024-01-02"}])",
                R"({"G1":{"E":150}})", R"({"E":950,"F":500,"G1":150,"G2":0})"},
        PotCase{"TwoSourcesInArrivalOrder",
                R"([{"id":"a","type":"save","account":"E","toAccount":"G1","amount":30,"date":"2024-01-01"},
                    {"id":"b","type":"save","account":"F","toAccount":"G1","amount":40,"date":"2024-01-01"},
                    {"id":"x","type":"expense","account":"G1","amount":50,"date":"2024-01-02"}])",
                R"({"G1":{"F":20}})", R"({"E":970,"F":480,"G1":20,"G2":0})"},
        PotCase{"WithdrawalBackToSourceReturnsEarmark",
                R"([{"id":"s","type":"save","account":"E","toAccount":"G1","amount":200,"date":"2024-01-01"},
                    {"id":"b","type":"transfer","account":"G1","fromAccount":"G1","toAccount":"E","amount":80,"date":"2024-01-02"}])",
                R"({"G1":{"E":120}})", R"({"E":1000,"F":500,"G1":120,"G2":0})"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Balance history ----------------------------------------------------

TEST(BalanceHistory, WalksBackFromTodayAcrossMonthsAndDaylightSaving) {
  // 2024-04-07 ends daylight saving in Sydney and Melbourne; day lists are
  // calendar days whatever the zone the process runs in.
  const Json accounts = J(R"([{"id":"A","type":"bank","balance":100},{"id":"S","type":"save","balance":7}])");
  // A has no `balanceDate`, so each of the four transactions counts: 100 + 40 - 10 - 5 - 1 = 124,
  // the figure the walk back starts from. One is dated after today and one carries a time late in
  // the evening.
  const Json txs = J(R"([{"type":"income","account":"A","amount":40,"date":"2024-03-30"},
                         {"type":"expense","account":"A","amount":10,"date":"2024-04-06T23:30:00"},
                         {"type":"expense","account":"A","amount":5,"date":"2024-04-08"},
                         {"type":"expense","account":"A","amount":1,"date":"2024-04-20"}])");
  HistoryOptions o;
  o.today = "2024-04-09";
  // Today is one of the 12 days: three in March from the 29th and nine in April up to the 9th.
  o.days = 12;
  const Json h = balanceHistory(accounts, txs, o);
  ASSERT_EQ(h["dates"].size(), 12u);
  EXPECT_EQ(h["dates"][size_t{0}].asString(), "2024-03-29");
  // Index 3 follows 29, 30 and 31 March, so this catches a day lost or doubled at the end of the
  // month.
  EXPECT_EQ(h["dates"][size_t{3}].asString(), "2024-04-01");
  EXPECT_EQ(h["dates"][size_t{11}].asString(), "2024-04-09");
  ASSERT_EQ(h["accounts"].size(), 1u);  // savings not tracked
  const Json& days = h["accounts"][size_t{0}]["days"];
  // 124 today, which holds the expense dated after today; 125 at the end of yesterday.
  const double expected[12] = {100, 140, 140, 140, 140, 140, 140, 140, 130, 130, 125, 124};
  // Going back from 124, leaving today undoes the later expense of 1 (125), leaving 8 April undoes
  // 5 (130), leaving 6 April undoes 10 (140) and leaving 30 March undoes 40 (100). The expense at
  // 23:30 has to fall on 6 April, index 8, and not on the next day.
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(days[i]["balance"].asNumber(), expected[i]) << days[i]["date"].asString();
  EXPECT_EQ(h["totals"][size_t{11}]["balance"].asNumber(), 124);

  // The option adds the savings account to the tracked list but not to the totals: they stay at
  // 124 and do not become 131.
  o.includeNonSpendable = true;
  const Json all = balanceHistory(accounts, txs, o);
  ASSERT_EQ(all["accounts"].size(), 2u);
  EXPECT_EQ(all["accounts"][size_t{1}]["days"][size_t{0}]["balance"].asNumber(), 7);
  EXPECT_EQ(all["totals"][size_t{11}]["balance"].asNumber(), 124);  // spendable only
}

TEST(BalanceHistory, OneDayIsTodayAndReportedBalanceWalksBack) {
  // The account has no type and is still tracked by default. Its figure for today is the reported
  // 500, not one derived from a starting balance.
  const Json accounts = J(R"([{"id":"A","apiBalance":500,"connectionId":"c"}])");
  const Json txs = J(R"([{"type":"expense","account":"A","amount":20,"date":"2024-05-10"}])");
  HistoryOptions o;
  o.today = "2024-05-10";
  o.days = 1;
  Json h = balanceHistory(accounts, txs, o);
  ASSERT_EQ(h["accounts"][size_t{0}]["days"].size(), 1u);
  EXPECT_EQ(h["accounts"][size_t{0}]["days"][size_t{0}]["balance"].asNumber(), 500);
  // A part of a day adds no day: 2.4 gives two. Yesterday is the reported 500 with today's expense
  // of 20 put back, 520.
  o.days = 2.4;
  h = balanceHistory(accounts, txs, o);
  EXPECT_EQ(h["accounts"][size_t{0}]["days"].dump(),
            R"([{"date":"2024-05-09","balance":520},{"date":"2024-05-10","balance":500}])");
  // Zero or fewer days cannot empty the list; a negative number still gives today.
  o.days = -3;
  EXPECT_EQ(balanceHistory(accounts, txs, o)["dates"].size(), 1u);
}

// ---- Summaries ----------------------------------------------------------

TEST(Summaries, InvestmentSavingsAndInterest) {
  const Json accounts = J(R"([{"id":"E","type":"bank","balance":100},{"id":"I","type":"investment","balance":1000,"apiBalance":5},
                              {"id":"S","type":"save","balance":1000,"rate":5},{"id":"T","type":"save","balance":-50,"rate":4}])");
  // One invest and one save name no target account; they feed `invested` and the savings total
  // instead of an account's figure.
  const Json txs = J(R"([{"type":"invest","account":"E","amount":100,"date":"2024-01-01"},
                         {"type":"invest","account":"E","toAccount":"I","amount":50,"date":"2024-01-01"},
                         {"type":"save","account":"E","toAccount":"S","amount":25,"date":"2024-01-01"},
                         {"type":"save","account":"E","amount":10,"date":"2024-01-01"},
                         {"type":"sent","account":"S","amount":30,"date":"2024-01-01","transferPairId":"p"}])");
  EXPECT_EQ(investmentTotals(accounts, txs).dump(), R"({"balances":{"I":1050},"invested":100,"total":1150})");
  // S took in 25 and sent 30, yet shows 0 and not -5, and its starting 1000 is not part of the
  // figure. T saw no movement and has no entry. The total of 10 is the save without a target.
  EXPECT_EQ(savingsTotals(accounts, txs).dump(), R"({"byAccount":{"S":0},"total":10})");
  // The rate goes in as a percentage and comes out as a fraction, compounded monthly by default:
  // (1 + 0.05 / 12)^12 - 1 is about 0.05116. With one period a year nothing compounds, so 12 gives
  // 0.12.
  EXPECT_NEAR(effectiveAnnualRate(5), 0.0511619, 1e-6);
  EXPECT_NEAR(effectiveAnnualRate(12, 1), 0.12, 1e-12);
  auto interest = yearlyInterestEstimate(accounts, txs);
  ASSERT_TRUE(interest.has_value());
  // S stands at 1000 + 25 - 30 = 995. If T's -50 at 4 percent were counted, the estimate would
  // come out lower.
  EXPECT_NEAR(*interest, 995 * effectiveAnnualRate(5), 1e-9);
  // An account with money but no rate gives no estimate at all, not an estimate of 0.
  EXPECT_FALSE(yearlyInterestEstimate(J(R"([{"id":"S","type":"save","balance":10}])"), J("[]")).has_value());
}

// Goes through the registry by name, with the document passed under `state`. This covers the rows
// and their argument handling, which the tests above bypass.
TEST(Summaries, RegisteredQueriesAnswer) {
  const Json state = J(R"({"accounts":[{"id":"A","balance":1}],"transactions":[]})");
  EXPECT_EQ(callOp("accountBalances", Json::obj({{"state", state}})).dump(), R"({"A":1})");
  EXPECT_EQ(callOp("availableToSpend", Json::obj({{"state", state}})).asNumber(), 1);
  // The call leaves out `today`, which the row requires.
  EXPECT_THROW(callOp("balanceHistory", Json::obj({{"state", state}})), ArgError);
}

}  // namespace
}  // namespace tolvar
