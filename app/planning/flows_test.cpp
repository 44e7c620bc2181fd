/*
 * Checks the flows and breakdowns against short lists of transactions whose sums can be done by
 * hand. JSON text goes through J into a flow function, and the answer is compared by field, or as
 * dumped text where the order of rows and members counts too. kAccounts and kMonth are shared by
 * several tests, so a changed amount there moves expected figures in the summary, saving, boundary
 * and registry tests together. Parameterised suites hold the cases that differ by a few values.
 * The last test reaches the same functions by name through callOp, with bare arguments and with a
 * document.
 */
#include "planning/flows.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"

namespace tolvar {
namespace {

// Lets the fixtures stand as JSON text. Each test parses its own list, so none can disturb the
// list of another.
Json J(std::string_view text) { return Json::parse(text); }

// S alone has the type "save", so it is the account whose paired legs make saving. C is a bank
// account like E: the 999.90 spent on it counts as spending, and the 250 moved to it from E does
// not.
const Json kAccounts = J(R"([{"id":"E","name":"Everyday","type":"bank"},{"id":"S","name":"Goal","type":"save"},
  {"id":"B","name":"Broker","type":"investment"},{"id":"C","name":"Card","type":"bank","kind":"credit"}])");

// One month: pay 5,000; 3,200 of spending with a 200 refund in Groceries;
// 500 moved into a savings goal by a paired transfer; 300 invested; money
// moved between the user's accounts; income filed under Transfer.
const char* kMonth = R"([
  {"id":"p1","date":"2024-05-01","type":"income","amount":5000,"category":"Income","account":"E","description":"ACME PAYROLL"},
  {"id":"g1","date":"2024-05-02","type":"expense","amount":1200.10,"category":"Groceries","account":"E","description":"Coles Bondi"},
  {"id":"g2","date":"2024-05-09","type":"expense","amount":999.90,"category":"Groceries","account":"C","description":"Woolworths"},
  {"id":"r1","date":"2024-05-10","type":"expense","amount":1000,"category":"Rent & Housing","account":"E","description":"Ray White"},
  {"id":"g3","date":"2024-05-12","type":"received","amount":200,"category":"Groceries","account":"E","description":"Coles refund"},
  {"id":"t1","date":"2024-05-15","type":"sent","amount":500,"account":"E","transferPairId":"tp_t1_t2","description":"To goal"},
  {"id":"t2","date":"2024-05-15","type":"received","amount":500,"account":"S","transferPairId":"tp_t1_t2","description":"From everyday"},
  {"id":"i1","date":"2024-05-20","type":"invest","amount":300,"account":"E","toAccount":"B","description":"Buy ETF"},
  {"id":"x1","date":"2024-05-21","type":"transfer","amount":250,"account":"E","fromAccount":"E","toAccount":"C"},
  {"id":"x2","date":"2024-05-22","type":"income","amount":50,"category":"Transfer","account":"E","description":"Mum"},
  {"id":"s1","date":"2024-05-23","type":"sent","amount":40,"account":"E","description":"To my other bank"}
])";

// The amounts differ from one another so that a row counted under the wrong figure shows up in the
// sums.
TEST(FlowSummary, EachFigureOfAMonth) {
  const FlowSummary s = flowSummary(J(kMonth), kAccounts);
  EXPECT_DOUBLE_EQ(s.earnedIncome, 5000);
  // 1200.10 + 999.90 + 1000 is 3200 of expenses, less the 200 refund in Groceries.
  EXPECT_DOUBLE_EQ(s.spent, 3000);
  EXPECT_DOUBLE_EQ(s.refunded, 200);
  // From the paired transfer: 500 arrives on S. The leg that leaves E must not add a second 500.
  EXPECT_DOUBLE_EQ(s.saved, 500);
  EXPECT_DOUBLE_EQ(s.invested, 300);
  // 5000 earned - 3000 spent - 500 saved - 300 invested. The 50 received and the 40 sent play no
  // part.
  EXPECT_DOUBLE_EQ(s.leftAfterAllocations, 1200);
  // Income filed under Transfer is received, not earned.
  EXPECT_DOUBLE_EQ(s.received, 50);
  // s1 has no transferPairId, so it is money sent out. The 500 that left E is paired and stays out
  // of this figure.
  EXPECT_DOUBLE_EQ(s.sent, 40);
  // Paired legs and transfers are no money in or out.
  EXPECT_DOUBLE_EQ(s.moneyIn, 5000 + 200 + 50);
  // Expenses before refunds, as the 200 already stands in moneyIn; taking it off here as well
  // would count it twice.
  EXPECT_DOUBLE_EQ(s.moneyOut, 3200 + 300 + 40);
  // 1710, not the 1200 left after allocations: the net still holds the 500 saved and the 50
  // received, and has lost the 40 sent (1710 - 500 - 50 + 40 = 1200).
  EXPECT_DOUBLE_EQ(s.netCashFlow, 5250 - 3540);
}

TEST(FlowSummary, SummedInWholeCents) {
  // 0.1 + 0.2 in doubles is 0.30000000000000004; in cents it is 30.
  const FlowSummary s = flowSummary(J(R"([{"type":"expense","amount":0.1,"category":"Fuel"},
    {"type":"expense","amount":0.2,"category":"Fuel"},{"type":"income","amount":0.3}])"), kAccounts);
  // EXPECT_EQ on purpose: EXPECT_DOUBLE_EQ allows a few units in the last place and would let
  // 0.30000000000000004 pass.
  EXPECT_EQ(s.spent, 0.3);
  // 30 cents earned less 30 spent is exactly 0, where a sum in doubles would leave a tiny
  // remainder. The income has no category and still counts as earned.
  EXPECT_EQ(s.leftAfterAllocations, 0);
}

// One withdrawal from the goal and the saved figure that should remain of the month's 500.
struct SavedCase {
  const char* name;
  double backOut;  // moved back out of the goal by a paired leg
  double saved;
};

class SavedNeverNegative : public testing::TestWithParam<SavedCase> {};

// A withdrawal is a paired transfer too, only with S as the sending side, so it counts against
// what went in.
TEST_P(SavedNeverNegative, WithdrawalsFromTheGoalLowerSaved) {
  const SavedCase& c = GetParam();
  const Json month = J(kMonth);
  JsonArray txs;
  for (const Json& t : month.items()) txs.push_back(t);
  // The leg on S is the one that lowers saved; its partner on E completes the pair, as a real
  // transfer between the two accounts would.
  txs.push_back(Json::obj({{"id", "w1"}, {"date", "2024-05-25"}, {"type", "sent"}, {"amount", c.backOut},
                           {"account", "S"}, {"transferPairId", "tp_w1_w2"}}));
  txs.push_back(Json::obj({{"id", "w2"}, {"date", "2024-05-25"}, {"type", "received"}, {"amount", c.backOut},
                           {"account", "E"}, {"transferPairId", "tp_w1_w2"}}));
  EXPECT_DOUBLE_EQ(flowSummary(Json::array(std::move(txs)), kAccounts).saved, c.saved) << c.name;
}

// 500 - 400 leaves 100. 500 - 600 would be -100 and is held at 0, so a month that draws on older
// savings shows no negative saving.
INSTANTIATE_TEST_SUITE_P(Cases, SavedNeverNegative,
                         testing::Values(SavedCase{"400 back of 500", 400, 100}, SavedCase{"600 back of 500", 600, 0}));

// A choice of accounts with the two figures it can change: what counts as saved and what counts as
// money out.
struct WithinCase {
  const char* name;
  std::vector<std::string> within;
  double saved;
  double moneyOut;
};

class StayWithin : public testing::TestWithParam<WithinCase> {};

// The month plus 80 put into the goal as a "save" recorded on the everyday
// account: money that arrives in the goal from outside a chosen set.
TEST_P(StayWithin, MovementAcrossTheBoundaryIsNotSaving) {
  // The list goes in whole whatever the set is. `within` only decides how movement between
  // accounts is read; narrowing the list to the chosen accounts is the caller's part.
  const WithinCase& c = GetParam();
  const Json month = J(kMonth);
  JsonArray txs;
  for (const Json& t : month.items()) txs.push_back(t);
  txs.push_back(J(R"({"id":"v1","date":"2024-05-26","type":"save","amount":80,"account":"E","toAccount":"S"})"));
  // An empty vector gives an empty set, which stands for every account and not for none.
  const AccountSet within(c.within.begin(), c.within.end());
  const FlowSummary s = flowSummary(Json::array(std::move(txs)), kAccounts, within);
  EXPECT_DOUBLE_EQ(s.saved, c.saved) << c.name;
  EXPECT_DOUBLE_EQ(s.moneyOut, c.moneyOut) << c.name;
}

// 3620 is the month's 3540 plus the save of 80. With S alone the save drops out of both figures,
// but the spending on E stays in moneyOut because the set removes no rows: 3540, not 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StayWithin,
    testing::Values(WithinCase{"no set: the pair and the save both count", {}, 580, 3620},
                    // The pair's partner is on E, outside; the save arrives from outside.
                    WithinCase{"goal alone", {"S"}, 0, 3540},
                    // Both legs inside: the pair is saving; the save is within too.
                    WithinCase{"goal and everyday", {"S", "E"}, 580, 3620}));

TEST(FlowSummary, APartnerLegOutsideTheListCountsAsOutside) {
  // Only the arriving leg is here, as when a list is cut at a month's end and the other leg falls
  // on the far side.
  const Json inLeg = J(R"([{"id":"t2","date":"2024-06-01","type":"received","amount":500,"account":"S",
    "transferPairId":"tp_t1_t2"}])");
  // Without a set the leg on the savings account is enough, and its partner is not needed.
  EXPECT_DOUBLE_EQ(flowSummary(inLeg, kAccounts).saved, 500);
  // E is in the set, but the leg on E is not in the list, so nothing shows that the money came
  // from inside.
  EXPECT_DOUBLE_EQ(flowSummary(inLeg, kAccounts, {"S", "E"}).saved, 0);
}

// ---- Categories ------------------------------------------------------------

TEST(CategorySpend, LargestFirstWithoutEmptyCategories) {
  // Two rows must leave no trace. The 99 under Savings is put aside, not spent, and would
  // otherwise come first. The 70 of Fuel is a paired leg and would raise Fuel from 30 to 100.
  const Json txs = J(R"([
    {"type":"expense","amount":30,"category":"Fuel"},
    {"type":"expense","amount":12.5,"category":""},
    {"type":"expense","amount":50,"category":"Groceries"},
    {"type":"received","amount":50,"category":"Travel"},
    {"type":"expense","amount":50,"category":"Travel"},
    {"type":"received","amount":20,"category":"Shopping"},
    {"type":"expense","amount":50,"category":"Food & Drink"},
    {"type":"expense","amount":99,"category":"Savings"},
    {"type":"expense","amount":70,"category":"Fuel","transferPairId":"tp_a_b"}
  ])");
  const Json got = categoryTotalsJson(categorySpend(txs));
  // Travel's refund cancels it; Shopping holds only a refund; equal totals in
  // locale order; "" is the uncategorised spending.
  EXPECT_EQ(got.dump(),
            R"([{"category":"Food & Drink","spent":50},{"category":"Groceries","spent":50},)"
            R"({"category":"Fuel","spent":30},{"category":"","spent":12.5},{"category":"Shopping","spent":-20}])");
}

// Nine positive totals from 90 (A) down to 10 (I), already largest first as topCategories expects,
// then one below zero that must not show up.
std::vector<CategoryTotal> nine() {
  std::vector<CategoryTotal> v;
  const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
  double amount = 100;
  // The amount is lowered before it is stored, so the first entry gets 90 and not 100.
  for (const char* n : names) v.push_back({n, amount -= 10});
  v.push_back({"Refunds only", -15});
  return v;
}

// -1 can mark "no rest entry" because a real rest is a sum of positive totals and so above 0.
struct TopCase {
  int64_t n;
  size_t size;
  double rest;  // "Everything else", or -1 for none
};

class TopCategories : public testing::TestWithParam<TopCase> {};

// `size` counts the rest entry as well, so n is the length of the whole answer and not the number
// of named categories.
TEST_P(TopCategories, FirstNMinusOneAndTheRest) {
  const TopCase& c = GetParam();
  const auto got = topCategories(nine(), c.n);
  ASSERT_EQ(got.size(), c.size);
  if (c.rest < 0) {
    EXPECT_NE(got.back().category, EVERYTHING_ELSE);
  } else {
    EXPECT_EQ(got.back().category, EVERYTHING_ELSE);
    EXPECT_DOUBLE_EQ(got.back().spent, c.rest);
  }
  // Holds for each case: the -15 is neither listed nor taken off the rest.
  for (const auto& t : got) EXPECT_GT(t.spent, 0) << t.category;
}

// With n = 6, A to E are named and the rest is 100, not 85. Nine positives with n = 9 sit right on
// the limit and need no rest entry. n = 1 is raised to 2: A, then 360 for the others.
INSTANTIATE_TEST_SUITE_P(Cases, TopCategories,
                         testing::Values(TopCase{6, 6, 40 + 30 + 20 + 10},  // F to I
                                         TopCase{9, 9, -1},                  // nine positives fit
                                         TopCase{1, 2, 80 + 70 + 60 + 50 + 40 + 30 + 20 + 10},  // n taken as 2
                                         TopCase{12, 9, -1}));

// A base below 0 gives nothing as well: dividing by it would turn the sign of the share round.
TEST(PerHundred, NothingWithoutAPositiveBase) {
  EXPECT_EQ(perHundred(25, 200), 12.5);
  EXPECT_EQ(perHundred(25, 0), std::nullopt);
  EXPECT_EQ(perHundred(25, -3), std::nullopt);
}

// ---- Months ------------------------------------------------------------------

const char* kYear = R"([
  {"date":"2024-06-30","type":"income","amount":100},
  {"date":"2024-07-01","type":"income","amount":1000},
  {"date":"2024-07-15","type":"expense","amount":400,"category":"Fuel"},
  {"date":"2024-07-31","type":"invest","amount":100},
  {"date":"2025-06-30","type":"expense","amount":60,"category":"Fuel"},
  {"date":"2025-07-01","type":"income","amount":9}
])";

TEST(MonthSeries, NewestFirstWithTheLastDateLeftOut) {
  // The months are given oldest first to show that the answer is turned round. The cut at 20 July
  // drops the 100 invested on the 31st and the 60 spent in June 2025, yet that month keeps its
  // row, with zeros.
  const auto months = monthSeries(J(kYear), {"2024-06", "2024-07", "2025-06"}, kAccounts, "2024-07-20");
  EXPECT_EQ(monthFlowsJson(months, false).dump(),
            R"([{"ym":"2025-06","earned":0,"spent":0,"saved":0,"invested":0,"left":0},)"
            R"({"ym":"2024-07","earned":1000,"spent":400,"saved":0,"invested":0,"left":600},)"
            R"({"ym":"2024-06","earned":100,"spent":0,"saved":0,"invested":0,"left":100}])");
}

TEST(FinancialYearMonths, JulyToJuneWithFutureMonths) {
  // No lastDate is given, so rows dated after today still count: June 2025 is a future month and
  // shows its 60 spent all the same.
  const auto months = financialYearMonths(J(kYear), 2024, "2025-02-15", kAccounts);
  ASSERT_EQ(months.size(), 12u);
  EXPECT_EQ(months.front().ym, "2024-07");
  EXPECT_EQ(months.back().ym, "2025-06");
  // 1000 earned - 400 spent - 100 invested.
  EXPECT_DOUBLE_EQ(months.front().flow.leftAfterAllocations, 500);  // the June and next July pay not in it
  EXPECT_DOUBLE_EQ(months.back().flow.spent, 60);
  // Comparing text is enough here: YYYY-MM has a fixed width with the year first, so it sorts as
  // time does.
  for (const auto& m : months) EXPECT_EQ(m.future, m.ym > std::string("2025-02")) << m.ym;  // this month is not future
  EXPECT_FALSE(months[7].future);  // 2025-02
  EXPECT_TRUE(months[8].future);   // 2025-03
}

// ---- Profiles ------------------------------------------------------------------

TEST(ProfileStats, PerProfileUpToToday) {
  // Side Hustle: 700 - 5 = 695 from two rows, the paired 50 not counted. Personal also takes the
  // April row, which names no profile: 1000 - 100 = 900 since the start, but -100 in May. The 999
  // is dated after today, and the "Unassigned" row belongs to neither profile.
  const Json txs = J(R"([
    {"date":"2024-04-30","type":"income","amount":1000},
    {"date":"2024-05-02","type":"expense","amount":100,"category":"Fuel","profile":"Personal"},
    {"date":"2024-05-03","type":"income","amount":700,"profile":"Side Hustle"},
    {"date":"2024-05-04","type":"expense","amount":50,"profile":"Side Hustle","transferPairId":"tp_a_b"},
    {"date":"2024-05-06","type":"expense","amount":5,"profile":"Side Hustle"},
    {"date":"2024-05-30","type":"expense","amount":999,"profile":"Personal"},
    {"date":"2024-05-05","type":"expense","amount":1,"profile":"Unassigned"}
  ])");
  const Json profiles = J(R"([{"name":"Side Hustle","color":"#ff0000"},{"name":"Personal"}])");
  // Profiles come back in the order given, not by size, and Personal, which has no colour of its
  // own, gets a default one.
  EXPECT_EQ(profileStats(txs, profiles, "2024-05", "2024-05-10").dump(),
            R"([{"name":"Side Hustle","color":"#ff0000","monthNet":695,"sinceStart":695,"monthCount":2},)"
            R"({"name":"Personal","color":"#60a5fa","monthNet":-100,"sinceStart":900,"monthCount":1}])");
}

// ---- Payees ------------------------------------------------------------------------

const char* kPayees = R"([
  {"date":"2024-05-01","type":"expense","amount":20,"category":"Food & Drink","description":"  Café Sydney ","account":"C","profile":"Contractor"},
  {"date":"2024-05-03","type":"expense","amount":30,"category":"Food & Drink","description":"CAFÉ SYDNEY","account":"E"},
  {"date":"2024-05-02","type":"expense","amount":10,"category":"Food & Drink","description":"café sydney","account":"E"},
  {"date":"2024-05-04","type":"expense","amount":60,"category":"Groceries","description":"Aldi","account":"E"},
  {"date":"2024-05-05","type":"received","amount":60,"category":"Groceries","description":"Aldi","account":"E"},
  {"date":"2024-05-05","type":"expense","amount":60,"category":"Fuel","description":"ampol","account":"C"},
  {"date":"2024-05-06","type":"expense","amount":60,"category":"Fuel","description":"Ampol","account":"C"},
  {"date":"2024-05-07","type":"expense","amount":60,"category":"Shopping","description":"Kmart","account":"E"},
  {"date":"2024-05-08","type":"received","amount":10,"category":"Shopping","description":"Kmart","account":"E"},
  {"date":"2024-05-08","type":"expense","amount":5,"category":"","description":"","account":"E"},
  {"date":"2024-04-30","type":"expense","amount":500,"category":"Shopping","description":"Kmart","account":"E"},
  {"date":"2024-05-09","type":"expense","amount":70,"category":"Savings","description":"Goal","account":"E"}
])";

TEST(TopMerchants, SpendingByPayeeWithAliases) {
  // Aliases are matched on the exact key. "ampol " with its trailing space is not the key "ampol",
  // so that payee keeps the label from its own transactions.
  const Json names = J(R"({"kmart":"Kmart Australia","ampol ":"not this one"})");
  // Three spellings share the key "caf sydney", as the é is dropped. Label and account match the
  // row of 3 May, the latest by date though not the last in the list. Kmart is 60 - 10 = 50 with a
  // count of 1: the refund lowers the total but is no purchase, and does not move lastSeen. The
  // row without a description is neither listed nor part of the 230, so Ampol's share is 120 /
  // 230.
  const Json got = topMerchants(J(kPayees), "2024-05", "2024-05-31", 6, names);
  // Grand total 20+30+10+0 (Aldi nets out) +120 +50 = 230 of counted spending.
  EXPECT_EQ(got.dump(),
            R"([{"key":"ampol","label":"Ampol","total":120,"count":2,"lastSeen":"2024-05-06","avg":60,)"
            R"("share":52.17391304347826,"account":"C","profile":"Personal","accountMixed":false,"profileMixed":false},)"
            R"({"key":"caf sydney","label":"CAFÉ SYDNEY","total":60,"count":3,"lastSeen":"2024-05-03","avg":20,)"
            R"("share":26.08695652173913,"account":"E","profile":"Personal","accountMixed":true,"profileMixed":true},)"
            R"({"key":"kmart","label":"Kmart Australia","total":50,"count":1,"lastSeen":"2024-05-07","avg":50,)"
            R"("share":21.73913043478261,"account":"E","profile":"Personal","accountMixed":false,"profileMixed":false}])");
}

TEST(TopMerchants, LimitAndTiesInLocaleOrder) {
  const Json txs = J(R"([
    {"date":"2024-05-01","type":"expense","amount":10,"category":"Fuel","description":"zeta"},
    {"date":"2024-05-01","type":"expense","amount":10,"category":"Fuel","description":"Éclair"},
    {"date":"2024-05-01","type":"expense","amount":10,"category":"Fuel","description":"eclair co"},
    {"date":"2024-05-01","type":"expense","amount":11,"category":"Fuel","description":"Zoo"}
  ])");
  // Zoo leads with 11. The other three tie at 10 and are put in order before the limit cuts, so
  // zeta is the one dropped. Sorted by bytes, "Éclair" would come after zeta. Null names mean no
  // aliases.
  const Json got = topMerchants(txs, "", "2024-05-31", 3, Json());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["label"].asString(), "Zoo");
  EXPECT_EQ(got[1]["label"].asString(), "Éclair");
  EXPECT_EQ(got[2]["label"].asString(), "eclair co");
}

TEST(ReceiptsMissing, DeductibleExpensesWithoutAReceipt) {
  const Json txs = J(R"([
    {"id":"a","date":"2024-05-01","type":"expense","amount":10.10,"deductible":true},
    {"id":"b","date":"2024-05-02","type":"expense","amount":20.20,"deductible":true,"receipt":null},
    {"id":"c","date":"2024-05-03","type":"expense","amount":30,"deductible":true,"receipt":"receipt:c.jpg"},
    {"id":"d","date":"2024-05-04","type":"expense","amount":40,"deductible":false},
    {"id":"e","date":"2024-05-05","type":"expense","amount":50,"deductible":true,"transferPairId":"tp_e_f"},
    {"id":"f","date":"2024-05-06","type":"received","amount":60,"deductible":true},
    {"id":"g","date":"2024-04-30","type":"expense","amount":70,"deductible":true}
  ])");
  // Only a and b remain, and a null receipt counts as none. The others each fail one test: c has a
  // receipt, d is not deductible, e is a paired leg, f is not an expense and g lies before the
  // period.
  const Json got = receiptsMissing(txs, "2024-05", "2024-05-31");
  EXPECT_EQ(got["count"].asNumber(), 2);
  EXPECT_DOUBLE_EQ(got["total"].asNumber(), 30.3);
  EXPECT_EQ(got["rows"][0]["id"].asString(), "a");
  EXPECT_EQ(got["rows"][1]["id"].asString(), "b");
}

// ---- Category report ---------------------------------------------------------------

const char* kReport = R"([
  {"id":"3","date":"2024-05-03","type":"expense","amount":40,"category":"Groceries","account":"E"},
  {"id":"1","date":"2024-05-03","type":"expense","amount":10,"category":"Groceries","account":"C"},
  {"id":"2","date":"2024-05-01","type":"received","amount":5,"category":"Groceries","account":"E"},
  {"id":"4","date":"2024-05-02","type":"income","amount":100,"category":"Income","account":"E"},
  {"id":"5","date":"2024-05-02","type":"expense","amount":7.5,"category":"","account":""},
  {"id":"6","date":"2024-05-02","type":"expense","amount":3,"category":"Zoo visits","account":"E"},
  {"id":"7","date":"2024-05-04","type":"expense","amount":2,"category":"art supplies","account":"E"},
  {"id":"9","date":"2024-05-05","type":"transfer","amount":50,"account":"E","toAccount":"C"},
  {"id":"8","date":"2024-05-05","type":"sent","amount":50,"account":"E","transferPairId":"tp_8_x"}
])";

TEST(CategoryReport, SectionsAccountsTotalsAndMoved) {
  // Both orders name only some of the entries. Accounts or categories they leave out are placed
  // after the named ones and are not dropped.
  const Json report = categoryReport(J(kReport), J(R"(["Income","Groceries"])"), J(R"(["C"])"));
  std::vector<std::string> order;
  for (const Json& s : report["sections"].items()) order.push_back(s["category"].asString());
  // Preferred order first, then the rest in locale order (case ignored first).
  EXPECT_EQ(order, (std::vector<std::string>{"Income", "Groceries", "art supplies", "Uncategorised", "Zoo visits"}));
  // A row with an empty account gets a column of its own, so the account totals can still add up
  // to the whole.
  EXPECT_EQ(report["accounts"].dump(), R"(["C","E","No account"])");
  const Json& groceries = report["sections"][1];
  EXPECT_EQ(groceries["in"].asNumber(), 5);
  EXPECT_EQ(groceries["out"].asNumber(), 50);
  EXPECT_EQ(groceries["net"].asNumber(), -45);
  EXPECT_EQ(groceries["count"].asNumber(), 3);
  EXPECT_EQ(groceries["accounts"].dump(),
            R"([{"name":"C","in":0,"out":10,"net":-10,"count":1},{"name":"E","in":5,"out":40,"net":-35,"count":2}])");
  std::vector<std::string> ids;
  for (const Json& r : groceries["rows"].items()) ids.push_back(r["id"].asString());
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "1", "3"}));  // by date, then id
  // Seven rows: the transfer and the paired leg are under `moved` and in no total. In is 100 + 5,
  // out is 40 + 10 + 7.5 + 3 + 2, and spent is 62.5 less the 5 refunded.
  EXPECT_EQ(report["totals"].dump(), R"({"in":105,"out":62.5,"net":42.5,"count":7,"spent":57.5})");
  // The same date: by id.
  EXPECT_EQ(report["moved"][0]["id"].asString(), "8");
  EXPECT_EQ(report["moved"][1]["id"].asString(), "9");
}

TEST(CategoryMatrix, NothingWhereACategoryHasNoRows) {
  const Json report = categoryReport(J(kReport), J(R"(["Income","Groceries"])"), J(R"(["C"])"));
  const Json m = categoryMatrix(report);
  EXPECT_EQ(m["accounts"].dump(), R"(["C","E","No account"])");
  // Null, not 0, where Income has no row: a 0 would read as amounts that cancelled out.
  EXPECT_EQ(m["rows"][0].dump(), R"({"category":"Income","cells":[null,100,null],"total":100})");
  // A cell is the net of the category in that account: 5 in less 40 out is -35 on E.
  EXPECT_EQ(m["rows"][1].dump(), R"({"category":"Groceries","cells":[-10,-35,null],"total":-45})");
  // Null cells add nothing. E is 100 - 35 - 3 - 2 = 60, and the three totals come to 42.5, the net
  // of the report.
  EXPECT_EQ(m["accountTotals"].dump(), R"([-10,60,-7.5])");
  EXPECT_EQ(m["total"].asNumber(), 42.5);
}

TEST(FilterForReport, EachFilterOnlyWhenGiven) {
  const Json txs = J(R"([
    {"id":"a","date":"2024-07-01","category":"Fuel","account":"E","profile":"Side Hustle"},
    {"id":"b","date":"2024-06-30","category":"","account":"X","toAccount":"E"},
    {"id":"c","date":"2024-08-01","category":"Travel","account":"C"}
  ])");
  // Joins the one-letter ids, so a single string shows both which rows passed and in what order.
  auto ids = [](const Json& list) {
    std::string s;
    for (const Json& t : list.items()) s += t["id"].asString();
    return s;
  };
  // same() asks for the very list, not an equal copy, so a caller can tell cheaply that nothing
  // was filtered.
  EXPECT_TRUE(filterForReport(txs, {}).same(txs));
  // Both bounds are inclusive: a is dated on the very day of `from`.
  EXPECT_EQ(ids(filterForReport(txs, {"2024-07-01", "", "", "", std::nullopt})), "ac");
  EXPECT_EQ(ids(filterForReport(txs, {"", "2024-07-31", "", "", std::nullopt})), "ab");
  // b and c name no profile and so count as Personal, as in profileStats.
  EXPECT_EQ(ids(filterForReport(txs, {"", "", "Personal", "", std::nullopt})), "bc");
  // a has E as its account and b only as its toAccount; either is enough.
  EXPECT_EQ(ids(filterForReport(txs, {"", "", "", "E", std::nullopt})), "ab");
  // "Uncategorised" is the display name of an empty category, and choosing it finds b.
  EXPECT_EQ(ids(filterForReport(txs, {"", "", "", "", std::vector<std::string>{"Uncategorised", "Travel"}})), "bc");
}

// The filter is written by position: from, to, profile, account, categories.
struct FileNameCase {
  ReportFilter filter;
  const char* kind;
  const char* extension;
  const char* name;
};

class ReportFileName : public testing::TestWithParam<FileNameCase> {};

TEST_P(ReportFileName, PartsJoinedByDashes) {
  const FileNameCase& c = GetParam();
  EXPECT_EQ(reportFileName(c.filter, c.kind, c.extension), c.name);
}

// A missing bound is written out as "start" or "today". One category is named and two or more are
// counted. Parts with nothing to say vanish without leaving a dash: a profile that slugs to "", an
// empty category list and a kind without a name of its own, down to plain "tolvar.zip".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportFileName,
    testing::Values(
        FileNameCase{{"", "", "Side Hustle", "", std::vector<std::string>{"Fuel", "Travel"}}, "categories", "csv",
                     "tolvar-by-category-side-hustle-2-categories.csv"},
        FileNameCase{{"2024-07-01", "", "", "Everyday (CBA)", std::nullopt}, "matrix", "pdf",
                     "tolvar-category-by-account-2024-07-01-to-today-everyday-cba.pdf"},
        FileNameCase{{"", "2025-06-30", "", "", std::vector<std::string>{"Food & Drink"}}, "year", "csv",
                     "tolvar-year-summary-start-to-2025-06-30-food-drink.csv"},
        FileNameCase{{"", "", "  --  ", "", std::vector<std::string>{}}, "other", "zip", "tolvar.zip"}));

// ---- Through the registry -----------------------------------------------------------

TEST(FlowOps, AnswerByName) {
  // The arguments alone, without a document. The set reaches flowSummary: the pair's partner on E
  // is outside, so saved is 0 while the spending stays.
  const Json month = J(kMonth);
  const Json s = callOp("flowSummary", Json::obj({{"transactions", month}, {"accounts", kAccounts},
                                                  {"within", Json::arr({"S"})}}));
  EXPECT_EQ(s["saved"].asNumber(), 0);
  EXPECT_EQ(s["spent"].asNumber(), 3000);
  // The same data as a document, passed as `state`. It has no `profiles`, which the last check
  // relies on.
  const Json doc = Json::obj({{"transactions", month}, {"accounts", kAccounts}});
  // A period narrows the document's transactions.
  EXPECT_EQ(callOp("flowSummary", Json::obj({{"state", doc}, {"period", "2024-04"}, {"today", "2024-05-31"}}))["spent"]
                .asNumber(),
            0);
  // Groceries is 1200.10 + 999.90 - 200 = 2000 and comes before the 1000 of Rent & Housing.
  EXPECT_EQ(callOp("categorySpend", Json::obj({{"state", doc}}))[0].dump(),
            R"({"category":"Groceries","spent":2000})");
  EXPECT_EQ(callOp("financialYearMonths", Json::obj({{"state", doc}, {"fy", 2023}, {"today", "2024-05-31"}})).size(),
            12u);
  // n = 2 names one category and adds up the others: 4 + 3 = 7.
  EXPECT_EQ(callOp("topCategories", J(R"({"totals":[{"category":"A","spent":5},{"category":"B","spent":4},
    {"category":"C","spent":3}],"n":2})")).dump(),
            R"([{"category":"A","spent":5},{"category":"Everything else","spent":7}])");
  EXPECT_TRUE(callOp("perHundred", J(R"({"amount":1,"base":0})")).isNull());
  EXPECT_EQ(callOp("reportFileName", J(R"({"profile":"Side Hustle","kind":"categories","categories":["A","B"],
    "extension":"csv"})")).asString(),
            "tolvar-by-category-side-hustle-2-categories.csv");
  EXPECT_EQ(callOp("profileStats", Json::obj({{"state", doc}, {"period", "2024-05"}, {"today", "2024-05-31"}}))
                .size(),
            3u);  // the default profiles
}

}  // namespace
}  // namespace tolvar
