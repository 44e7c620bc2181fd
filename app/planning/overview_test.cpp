/*
 * Checks the home screen's figures and wording, first rule by rule (card status, debts, goals,
 * card colours, bar and chart geometry), then as the composed view model and the quick view. The
 * rule tests are mostly tables of cases, with a trace naming the case that failed. The view tests
 * build a small ledger with `tx` and `doc`, pass it to `overviewView` or `quickView` with a fixed
 * day, and read texts back out of the JSON. Because that day is an argument, no result depends on
 * the clock. Some expected figures are worked out by hand; others come from the operations the
 * screen must agree with.
 */
#include "planning/overview.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "core/ops.hpp"
#include "planning/flows.hpp"
#include "planning/money.hpp"
#include "transactions/balances.hpp"
#include "transactions/bank_groups.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// Builds the credit account the card cases vary. A null `dueDay` or `type` leaves the field out
// altogether, which is how the cases for a missing due day and a missing type are made.
Json card(Json dueDay, Json type = Json("bank")) {
  Json a = Json::obj({{"id", "c1"}, {"name", "Visa"}, {"kind", "credit"}});
  if (!type.isNull()) a = a.with("type", type);
  if (!dueDay.isNull()) a = a.with("dueDay", dueDay);
  return a;
}

// One row of the card table. Where `some` is false no status is expected, so the fields after it
// are placeholders that the loop never reads. `paidOff` has no column because it must follow from
// `owing` being 0.
struct CardCase {
  const char* name;
  Json account;
  double balance;
  const char* today;
  bool some;
  double owing;
  const char* dueDate;  // "" for none
  int64_t daysLeft;     // -1 for none
  bool dueSoon;
  const char* text;
};

// Covers the due date's edges. A due day of 31 falls on the last day of a shorter month, so
// February 2024 gives the 29th; a day already passed moves to the next month, as 5 does on 10
// February, giving 5 March. Five days left still counts as due soon and is worded as a countdown,
// while 14 days is worded as a date. A debt of 0.004 rounds to no cents, so the card reads as paid
// off.
TEST(Overview, CardStatusAndText) {
  const CardCase cases[] = {
      {"due later in a leap February", card(Json(31)), -340.5, "2024-02-10", true, 340.5, "2024-02-29", 19, false,
       "$340.50 owing, due 29 Feb"},
      {"two days left", card(Json(31)), -340.5, "2024-02-27", true, 340.5, "2024-02-29", 2, true,
       "$340.50 owing, due in 2 days"},
      {"one day left", card(Json(31)), -340.5, "2024-02-28", true, 340.5, "2024-02-29", 1, true,
       "$340.50 owing, due in 1 day"},
      {"due today", card(Json(31)), -340.5, "2024-02-29", true, 340.5, "2024-02-29", 0, true,
       "$340.50 owing, due today"},
      {"due day passed: next month", card(Json(5)), -10, "2024-02-10", true, 10, "2024-03-05", 24, false,
       "$10.00 owing, due 5 Mar"},
      {"into the new year", card(Json(3)), -10, "2024-12-20", true, 10, "2025-01-03", 14, false,
       "$10.00 owing, due 3 Jan"},
      {"due day as text", card(Json("15")), -10, "2024-02-10", true, 10, "2024-02-15", 5, true,
       "$10.00 owing, due in 5 days"},
      {"in credit", card(Json(31)), 20, "2024-02-10", true, 0, "", -1, false, "Paid off"},
      {"no due day", card(Json()), -340.5, "2024-02-10", true, 340.5, "", -1, false, "$340.50 owing"},
      {"due day out of range", card(Json(32)), -1, "2024-02-10", true, 1, "", -1, false, "$1.00 owing"},
      {"owing rounded to cents", card(Json()), -0.004, "2024-02-10", true, 0, "", -1, false, "Paid off"},
      {"type missing counts as a bank", card(Json(31), Json()), -5, "2024-02-10", true, 5, "2024-02-29", 19, false,
       "$5.00 owing, due 29 Feb"},
      {"a card held elsewhere", card(Json(31), Json("investment")), -5, "2024-02-10", false, 0, "", -1, false, ""},
      {"a debit account", Json::obj({{"id", "d"}, {"kind", "debit"}, {"type", "bank"}}), -5, "2024-02-10", false, 0,
       "", -1, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = cardStatus(c.account, c.balance, c.today);
    ASSERT_EQ(s.has_value(), c.some);
    // An account that is no bank credit card has no status, so there is nothing further to
    // compare.
    if (!s) continue;
    EXPECT_DOUBLE_EQ(s->owing, c.owing);
    EXPECT_EQ(s->paidOff, c.owing == 0);
    EXPECT_EQ(s->dueDate.value_or(""), c.dueDate);
    // -1 can stand for "no due date" because the days left in these cases are 0 or more; 0 itself
    // means due today.
    EXPECT_EQ(s->daysLeft.value_or(-1), c.daysLeft);
    EXPECT_EQ(s->dueSoon, c.dueSoon);
    EXPECT_EQ(cardStatusText(*s), c.text);
    // Through the operations, as the shell calls them.
    const Json viaOp = callOp("cardStatus", Json::obj({{"account", c.account}, {"balance", c.balance}, {"today", c.today}}));
    // The status goes out as JSON and is read back before it is worded, so a field lost on the way
    // would change the text. No formatter is named, which also holds the operation's defaults to
    // the same wording as the one-argument `cardStatusText`.
    EXPECT_EQ(callOp("cardStatusText", Json::obj({{"status", viaOp}})).asString(), c.text);
  }
}

// Has no `repayment`, so the next payment has to come from the terms: 500,000 at 6% over 30 years
// is about 2,998 a month, which is why the test can ask for more than 2,900.
const Json kMortgage = Json::obj({{"id", "m1"}, {"name", "Home"}, {"kind", "mortgage"}, {"freq", "monthly"},
                                  {"startDate", "2024-01-15"}, {"principal", 500000}, {"annualRate", 6},
                                  {"termYears", 30}, {"propertyValue", 900000}});

// Gives the model one loan of each sort it must tell apart, beside a card that owes, a card in
// credit and a debit account, then checks the order of the rows, their figures and the totals.
TEST(Overview, OweModelWithLoansAndCards) {
  // The empty name makes the row fall back to the label of its kind, and the missing `freq` suits
  // a debt that is indexed once a year rather than repaid on a schedule.
  const Json help = Json::obj({{"id", "h1"}, {"name", ""}, {"kind", "student"}, {"principal", 20000},
                               {"annualRate", 3.2}, {"startDate", "2020-01-01"}});
  // A two-year loan from 2010 is long finished by 2024, so it must give no row, and its
  // `propertyValue` must not bring in a property row either.
  const Json paidOff = Json::obj({{"id", "p1"}, {"name", "Car"}, {"kind", "car"}, {"freq", "monthly"},
                                  {"startDate", "2010-01-01"}, {"principal", 10000}, {"annualRate", 5},
                                  {"termYears", 2}, {"propertyValue", 5000}});
  // Interest is about 167 a month (10,000 at 20% over 12 months) against a repayment of 50, so the
  // debt can never be paid down. That is the case shown as "stuck".
  const Json stuck = Json::obj({{"id", "s1"}, {"name", "Bad"}, {"kind", "personal"}, {"freq", "monthly"},
                                {"startDate", "2024-01-01"}, {"principal", 10000}, {"annualRate", 20},
                                {"termYears", 5}, {"repayment", 50}});
  const Json cards = Json::arr({
      card(Json(31)),
      Json::obj({{"id", "c2"}, {"name", "Amex"}, {"kind", "credit"}, {"type", "bank"}}),
      Json::obj({{"id", "d1"}, {"name", "Everyday"}, {"kind", "debit"}, {"type", "bank"}}),
  });
  const Json balances = Json::obj({{"c1", -340.5}, {"c2", 20}, {"d1", 1000}});
  const Json m = oweModel(Json::arr({kMortgage, help, paidOff, stuck}), cards, balances, "2024-02-10");
  const JsonList& rows = m["rows"].items();
  std::vector<std::string> modes, ids;
  for (const Json& r : rows) {
    modes.push_back(r["mode"].asString());
    ids.push_back(r["id"].asString());
  }
  // The property comes before its loan; the paid-off car loan and its
  // property are gone; the debit account is no card.
  EXPECT_EQ(modes, (std::vector<std::string>{"property", "loan", "help", "stuck", "card", "card"}));
  // The suffix keeps the property row's id apart from that of its loan, since both rows come from
  // `m1`.
  EXPECT_EQ(ids, (std::vector<std::string>{"m1:property", "m1", "h1", "s1", "c1", "c2"}));
  const Json& loan = rows[1];
  EXPECT_EQ(loan["charge"].asString(), "Interest");
  EXPECT_EQ(loan["kindLabel"].asString(), "Mortgage");
  EXPECT_GT(loan["next"].asNumber(), 2900);
  EXPECT_GE(loan["paidPct"].asNumber(), 0);
  EXPECT_LE(loan["paidPct"].asNumber(), 100);
  EXPECT_TRUE(loan["est"]["owing"].asBool());
  // Equity is the property's value less what the loan row itself shows as owing, so the two rows
  // must agree to within half a cent.
  EXPECT_NEAR(rows[0]["equity"].asNumber(), 900000 - loan["owing"].asNumber(), 0.005);
  EXPECT_EQ(rows[2]["name"].asString(), "Student (HELP/HECS)");
  EXPECT_EQ(rows[2]["charge"].asString(), "Indexation");
  EXPECT_EQ(rows[2]["indexed"].asString(), "Indexed 3.2% each 1 June");
  EXPECT_EQ(rows[3]["payment"].asNumber(), 50);
  EXPECT_EQ(rows[4]["owing"].asNumber(), 340.5);
  EXPECT_EQ(rows[4]["dueDate"].asString(), "2024-02-29");
  EXPECT_TRUE(rows[4]["inCredit"].isNull());
  // A positive balance on a card is credit: it shows in its own field and leaves `owing` at 0
  // instead of making it negative.
  EXPECT_EQ(rows[5]["inCredit"].asNumber(), 20);
  EXPECT_EQ(rows[5]["owing"].asNumber(), 0);
  // Totals: loans (help, stuck, loan) and the cards that owe.
  EXPECT_EQ(m["count"].asNumber(), 3);
  // `cardCount` counts both cards, while `cards.count` below counts just the one with something
  // owing.
  EXPECT_EQ(m["cardCount"].asNumber(), 2);
  EXPECT_EQ(m["cards"]["count"].asNumber(), 1);
  EXPECT_EQ(m["cards"]["owing"].asNumber(), 340.5);
  const double loans = loan["owing"].asNumber() + rows[2]["owing"].asNumber() + rows[3]["owing"].asNumber();
  // The 20 in credit on the second card is not set against the debts; taking it off would make the
  // total 20 lower and fail here.
  EXPECT_NEAR(m["owing"].asNumber(), loans + 340.5, 0.005);
  EXPECT_TRUE(m["owingEst"].asBool());
  EXPECT_GT(m["since"]["paid"].asNumber(), 0);

  // With no loans and no cards the model still has its rows and its total, empty and zero, so a
  // reader needs no special case.
  const Json none = oweModel(Json::array(), Json::array(), Json::object(), "2024-02-10");
  EXPECT_TRUE(none["rows"].items().empty());
  EXPECT_EQ(none["owing"].asNumber(), 0);
}

// `done` and `pct` are used for both jars at once. `jarPct` is empty where a percentage would have
// no meaning, and `reason` then says why.
struct JarCase {
  const char* name;
  double earned, done, pct;
  std::optional<double> jarPct;
  double fill;
  const char* reason;
};

// A goal is a share of what was earned: 25% of 4,000 is 1,000, so 500 done is 50%. The percentage
// may leave the range 0 to 100, but the fill that is drawn may not: 1,500 done gives 150% with a
// fill of 100, and -100 gives -10% with a fill of 0.
TEST(Overview, GoalJars) {
  const JarCase cases[] = {
      {"nothing done", 4000, 0, 25, 0.0, 0, ""},
      {"partway", 4000, 500, 25, 50.0, 50, ""},
      {"met", 4000, 1000, 25, 100.0, 100, ""},
      {"over", 4000, 1500, 25, 150.0, 100, ""},
      {"money taken back", 4000, -100, 25, -10.0, 0, ""},
      {"no goal", 4000, 100, 0, std::nullopt, 0, "no-goal"},
      {"no income", 0, 100, 25, std::nullopt, 0, "no-income"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GoalJars j = goalJars(c.earned, c.done, c.done, c.pct, c.pct);
    for (const GoalJar* jar : {&j.invest, &j.save}) {
      EXPECT_EQ(jar->pct.has_value(), c.jarPct.has_value());
      if (jar->pct) EXPECT_DOUBLE_EQ(*jar->pct, *c.jarPct);
      EXPECT_DOUBLE_EQ(jar->fill, c.fill);
      EXPECT_EQ(jar->reason, c.reason);
      EXPECT_DOUBLE_EQ(jar->done, c.done);
    }
  }
  // Different figures for the two jars show that they are not mixed up. Investing has 100 of a
  // goal of 200 (20% of 1,000), which is 50%; with the saved amount in its place it would be 25%.
  const GoalJars split = goalJars(1000, 100, 50, 20, 10);
  EXPECT_DOUBLE_EQ(split.invest.goal, 200);
  EXPECT_DOUBLE_EQ(*split.invest.pct, 50);
  EXPECT_DOUBLE_EQ(split.save.goal, 100);
}

// The four accounts differ in where their colour can come from: a bank they point at, a colour of
// their own, nothing at all, and a text that is no colour. The readability limits must hold
// whichever applies.
TEST(Overview, AccountCardStyles) {
  const Json banks = Json::arr({Json::obj({{"id", "b1"}, {"name", "Lime Bank"}, {"short", "LIME"}, {"color", "#c6f432"}})});
  const Json accounts = Json::arr({
      Json::obj({{"id", "a1"}, {"name", "Everyday"}, {"type", "bank"}, {"kind", "debit"}, {"bankId", "b1"}}),
      Json::obj({{"id", "a2"}, {"name", "Card"}, {"type", "bank"}, {"kind", "credit"}, {"color", "#1d4ed8"}}),
      Json::obj({{"id", "a3"}, {"name", "Goal"}, {"type", "save"}}),
      Json::obj({{"id", "a4"}, {"name", "Shares"}, {"type", "investment"}, {"color", "not a colour"}}),
  });
  const Json s = accountCardStyle(banks, accounts, Json::array());
  // Stops the test if an account has no style; the loop below would otherwise pass over the gap
  // without checking anything.
  ASSERT_EQ(s.members().size(), 4u);
  for (const auto& [id, st] : s.members()) {
    SCOPED_TRACE(id);
    EXPECT_EQ(st["ink"].asString(), "#f4f5f7");
    // The card's first stop keeps the near-white ink readable.
    EXPECT_GE(contrastRatio("#f4f5f7", st["gradient"][0].asString()), 4.5);
    // 4.5 is the WCAG minimum for normal text. The bank's name below is held to a stricter 5.5, on
    // white for the light theme and on near-black for the dark one, because one brand colour
    // seldom reads well on both.
    EXPECT_GE(contrastRatio(st["stampInk"].asString(), st["fill"].asString()), 4.5);
    EXPECT_GE(contrastRatio(st["bankText"]["light"].asString(), "#ffffff"), 5.5);
    EXPECT_GE(contrastRatio(st["bankText"]["dark"].asString(), "#090b10"), 5.5);
    EXPECT_FALSE(st["short"].asString().empty());
  }
  EXPECT_EQ(s["a2"]["fill"].asString(), "#1d4ed8");  // its own colour first
  EXPECT_TRUE(s["a2"]["credit"].asBool());
  EXPECT_EQ(s["a2"]["kindLabel"].asString(), "Credit card");
  EXPECT_EQ(s["a3"]["kindLabel"].asString(), "Savings");
  EXPECT_EQ(s["a4"]["kindLabel"].asString(), "Investing");
  // An unknown colour takes the default bank colour, on a card of its own.
  EXPECT_EQ(s["a4"]["fill"].asString(), kDefaultBankColor);
  // The pale lime needs a dark stamp; the deep blue a white one.
  EXPECT_EQ(s["a2"]["stampInk"].asString(), "#ffffff");
  // Black on white is the highest ratio there is: (1 + 0.05) / (0 + 0.05) = 21.
  EXPECT_DOUBLE_EQ(contrastRatio("#000000", "#ffffff"), 21);
}

// In the ordinary month the widths are 60, 10, 6 and 24, which fill the bar. Where 1,200 is
// allocated out of 1,000, the parts must be drawn smaller to end at 100, and "left" is below 0 and
// has no part. With nothing earned there is no bar to divide, so there are no parts, even though
// 10 was spent.
TEST(Overview, FlowSegmentsNeverPassTheBar) {
  struct Case {
    const char* name;
    double earned, spent, saved, invested;
    std::vector<std::string> keys;
    double total;
  };
  const Case cases[] = {
      {"ordinary month", 5000, 3000, 500, 300, {"spent", "saved", "invested", "left"}, 100},
      {"allocations beyond earnings", 1000, 600, 300, 300, {"spent", "saved", "invested"}, 100},
      {"saving alone beyond earnings", 1000, 0, 1500, 0, {"saved"}, 100},
      {"nothing earned", 0, 10, 0, 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlowSummary f;
    f.earnedIncome = c.earned;
    f.spent = c.spent;
    f.saved = c.saved;
    f.invested = c.invested;
    // The summary is filled in by hand, so this field has to be kept in step with the others. It
    // comes to -200 in the second case, which is what removes the "left" part there.
    f.leftAfterAllocations = c.earned - c.spent - c.saved - c.invested;
    double sum = 0;
    std::vector<std::string> keys;
    for (const auto& s : flowSegments(f)) {
      keys.push_back(s.key);
      sum += s.width;
      EXPECT_GE(s.width, 0);
    }
    EXPECT_EQ(keys, c.keys);
    // Widths have one decimal, which binary fractions can't hold exactly, so the sum is compared
    // with a tiny tolerance.
    EXPECT_NEAR(sum, c.total, 1e-9);
  }
}

TEST(Overview, HeroChartGeometry) {
  // Guards against a scale divided by a span of zero, which is what equal values or a single point
  // would give. The path is searched as well, since it is text of its own and could hold a bad
  // number while the points look right.
  const auto finite = [](const Json& chart) {
    for (const Json& p : chart["points"].items())
      if (!std::isfinite(p["x"].asNumber()) || !std::isfinite(p["y"].asNumber())) return false;
    return chart["path"].asString().find("nan") == std::string::npos;
  };
  // Rising: the lowest value at the bottom, the highest at the top.
  const Json rising = heroChart({{"2024-01-31", 0}, {"2024-02-01", 100}, {"2024-02-10", 300}}, "2024-02-10", 100, 50);
  EXPECT_FALSE(rising["flat"].asBool());
  ASSERT_EQ(rising["points"].items().size(), 2u);  // the first point dropped
  // y grows downwards and 4 is kept free at the edges, so in a box 50 high the lowest value sits
  // at 46 and the highest at 4. The lowest here is 100, not the 0 of 31 January: the dropped point
  // must not stretch the scale either, or 100 would sit higher up.
  EXPECT_EQ(rising["points"][0]["y"].asNumber(), 46);
  EXPECT_EQ(rising["points"][1]["y"].asNumber(), 4);
  EXPECT_EQ(rising["points"][0]["x"].asNumber(), 4);
  // Flat: every value equal, and a single point.
  const Json level = heroChart({{"2024-01-31", 500}, {"2024-02-01", 500}, {"2024-02-10", 500}}, "2024-02-10", 100, 50);
  EXPECT_TRUE(level["flat"].asBool());
  EXPECT_TRUE(finite(level));
  // Half of the box's height of 50: a flat month is drawn through the middle, not along an edge.
  EXPECT_EQ(level["points"][0]["y"].asNumber(), 25);
  EXPECT_EQ(level["points"][1]["y"].asNumber(), 25);
  const Json one = heroChart({{"2024-02-10", 0}}, "2024-02-10", 100, 50);
  EXPECT_TRUE(one["flat"].asBool());
  EXPECT_TRUE(finite(one));
  // A single point still gives a visible line, from the 1st to its own day. Day 10 of 29 lies 9/28
  // of the way across the 92 between the margins: 4 + 29.57, written as 33.6.
  EXPECT_EQ(one["path"].asString(), "M4 25 L33.6 25");
  EXPECT_TRUE(finite(heroChart({}, "2024-02-10")));
  // Ticks: 1, 15, 22 and 29 in February 2024, 8 too near today (the 10th).
  std::vector<std::string> labels;
  for (const Json& t : rising["ticks"].items()) labels.push_back(t["label"].asString());
  EXPECT_EQ(labels, (std::vector<std::string>{"1 Feb", "Today, 10", "15", "22", "29"}));
  labels.clear();
  const Json early = heroChart({}, "2024-02-04");
  for (const Json& t : early["ticks"].items()) labels.push_back(t["label"].asString());
  // With today on the 4th, the tick of the 1st gives way, being three days off, while the 8th,
  // four days off, stays.
  EXPECT_EQ(labels, (std::vector<std::string>{"Today, 4", "8", "15", "22", "29"}));
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// Amounts are given as positive numbers; the type says which way the money goes. The id doubles as
// the description, and `more` adds fields such as the category, profile or receiving account.
Json tx(const char* id, const char* date, const char* type, double amount, const char* account,
        std::initializer_list<JsonMember> more = {}) {
  Json t = Json::obj({{"id", id}, {"date", date}, {"type", type}, {"amount", amount}, {"account", account},
                      {"description", id}});
  for (const auto& [k, v] : more) t = t.with(k, v);
  return t;
}

// The ledger most view tests share: an everyday account that opens with 1,000 and a credit card
// with no opening balance, due on the 31st. It names no profiles and no goals, so the view has to
// use its defaults for both.
Json doc(Json transactions) {
  return Json::obj({{"accounts", Json::arr({Json::obj({{"id", "a1"}, {"name", "Everyday"}, {"type", "bank"},
                                                       {"kind", "debit"}, {"balance", 1000}}),
                                            Json::obj({{"id", "c1"}, {"name", "Visa"}, {"type", "bank"},
                                                       {"kind", "credit"}, {"dueDay", 31}})})},
                    {"transactions", std::move(transactions)},
                    {"loans", Json::array()}});
}

// Follows four transactions through the blocks of the screen. February has 2,000 earned and 1,200
// spent, 300 of it on the card, and the expected texts can be worked out from those figures.
TEST(OverviewView, MonthSentencesAndBlocks) {
  // February 2024: 1,200 spent against 1,000 in all of January.
  const Json d = doc(Json::arr({
      tx("pay", "2024-02-01", "income", 2000, "a1", {{"category", "Salary"}}),
      tx("jan", "2024-01-15", "expense", 1000, "a1", {{"category", "Groceries"}}),
      tx("rent", "2024-02-03", "expense", 900, "a1", {{"category", "Rent"}}),
      tx("food", "2024-02-05", "expense", 300, "c1", {{"category", "Groceries"}}),
  }));
  const Json v = overviewView(d, {"2024-02-10", "tolvar"});
  EXPECT_EQ(v["layout"].asString(), "tolvar");
  std::string sentence;
  for (const Json& p : v["hero"]["sentence"].items()) sentence += p["text"].asString();
  // The sentence is stored as parts, so they are joined before comparing. $200 is 1,200 less
  // January's 1,000, and $800 is 2,000 less 1,200.
  EXPECT_EQ(sentence, "You\u2019ve spent $1,200 so far, $200 more than January\u2019s whole month. $800 is left of what you earned.");
  EXPECT_EQ(v["hero"]["across"].asString(), "Across your 2 spending accounts");
  EXPECT_EQ(v["month"]["figures"][0]["value"].asString(), "$2,000");
  EXPECT_EQ(v["month"]["figures"][2]["value"].asString(), "+$800");
  EXPECT_EQ(v["month"]["sentence"].asString(), "This February, you earned $2,000 and spent $1,200.");
  EXPECT_EQ(v["accounts"]["note"].asString(), "$300 owing on the card");
  EXPECT_EQ(v["accounts"]["cards"][1]["line"].asString(), "$300.00 owing, due 29 Feb");
  // The net covers all dates but not the opening balance: 2,000 - 1,000 - 900 = 100. February
  // alone would give 1,100, and the account's balance would be 1,100 too.
  EXPECT_EQ(v["accounts"]["cards"][0]["line"].asString(), "+$100.00 net");
  EXPECT_EQ(v["where"]["note"].asString(), "of every $100 earned");
  EXPECT_EQ(v["where"]["rows"][0]["category"].asString(), "Rent");
  // Measured against income, not against total spending: 900 of 2,000 is 45 in every 100.
  EXPECT_EQ(v["where"]["rows"][0]["per"].asString(), "$45.0 of $100");
  EXPECT_EQ(v["owe"]["lead"].asString(), "You owe $300.00.");
  // The ledger sets no goal, so the default of 25% applies to both jars; 25% of 2,000 is the $500
  // in the jar's text.
  EXPECT_EQ(v["goals"]["note"].asString(), "25% each of $2,000");
  EXPECT_EQ(v["goals"]["jars"][0]["text"].asString(), "$0 of $500");
  // July 2023 to February 2024, newest first in the table.
  EXPECT_EQ(v["year"]["rows"].items().size(), 8u);
  EXPECT_EQ(v["year"]["rows"][0]["month"].asString(), "February");
  EXPECT_EQ(v["year"]["note"].asString(), "Jul to Feb");
  // Style ids are not layout names: "minimal" takes the ledger layout and "default" the modern
  // one, while "glass" takes "tolvar".
  EXPECT_EQ(overviewView(d, {"2024-02-10", "minimal"})["layout"].asString(), "ledger");
  EXPECT_EQ(overviewView(d, {"2024-02-10", "default"})["layout"].asString(), "modern");
  EXPECT_EQ(overviewView(d, {"2024-02-10", "glass"})["layout"].asString(), "tolvar");
}

// The two months where plain percentages fail or mislead: one with no income to divide by, and one
// where more was spent than earned.
TEST(OverviewView, EmptyMonthAndOverspending) {
  const Json quiet = overviewView(doc(Json::array()), {"2024-02-10", "tolvar"});
  EXPECT_TRUE(quiet["month"]["flowBar"]["empty"].asBool());
  EXPECT_EQ(quiet["goals"]["note"].asString(), "No income yet this month");
  EXPECT_EQ(quiet["goals"]["jars"][1]["text"].asString(), "No income this month");
  EXPECT_EQ(quiet["hero"]["sentence"][0]["text"].asString(), "Nothing spent yet this February.");
  EXPECT_EQ(quiet["where"]["empty"].asString(), "No spending this month.");
  // Months without a single transaction keep their rows in the year's table.
  EXPECT_EQ(quiet["year"]["rows"].items().size(), 8u);

  const Json over = overviewView(doc(Json::arr({tx("pay", "2024-02-01", "income", 2000, "a1"),
                                                tx("big", "2024-02-02", "expense", 2500, "a1")})),
                                 {"2024-02-10", "tolvar"});
  // 2,500 spent of 2,000 earned is 125%. What is left is -500, so the figure changes its label and
  // tone as well as its value.
  EXPECT_EQ(over["month"]["flowBar"]["over"]["title"].asString(), "125% spent");
  EXPECT_EQ(over["month"]["figures"][2]["label"].asString(), "Short after allocations");
  EXPECT_EQ(over["month"]["figures"][2]["tone"].asString(), "bad");
}

// Seven categories are listed in full, as hiding just one would save no room; from eight on the
// list is cut to six, so the button has at least two to show.
TEST(OverviewView, EightCategoriesShowSixSevenShowAll) {
  for (int n : {7, 8}) {
    JsonArray txs;
    for (int i = 0; i < n; ++i) {
      const std::string id = "t" + std::to_string(i);
      // Gives every transaction a category of its own, so the number of rows equals `n`.
      txs.push_back(tx(id.c_str(), "2024-02-02", "expense", 10 + i, "a1", {{"category", Json("C" + std::to_string(i))}}));
    }
    const Json v = overviewView(doc(Json::array(std::move(txs))), {"2024-02-10", "default"});
    EXPECT_EQ(v["where"]["shown"].asNumber(), n == 8 ? 6 : 7);
    if (n == 8) EXPECT_EQ(v["where"]["moreLabel"].asString(), "Show 2 more");
    else EXPECT_TRUE(v["where"]["moreLabel"].isNull());
  }
}

// The screen's balances, total, money yours to spend, profiles and spending
// by account are the operations they stand for (accountBalances,
// availableToSpend, profileStats, spendAmount), on a ledger with what
// those must handle: a bank-reported balance of a fraction of a cent, money
// set aside for a goal, an account id given twice and one missing, paired
// and transfer rows, a refund, a future row, and dates that are no calendar
// day or not written YYYY-MM-DD (which count as their texts compare).
TEST(OverviewView, FiguresAgreeWithTheOperationsTheyStandFor) {
  const Json accounts = Json::arr({
      Json::obj({{"id", "a1"}, {"name", "Everyday"}, {"type", "bank"}, {"kind", "debit"}, {"balance", 1000}}),
      Json::obj({{"id", "c1"}, {"name", "Visa"}, {"type", "bank"}, {"kind", "credit"}, {"apiBalance", -120.255}}),
      Json::obj({{"id", "g1"}, {"name", "Holiday"}, {"type", "save"}, {"balance", 50}}),
      Json::obj({{"id", "i1"}, {"name", "Shares"}, {"type", "investment"}, {"balance", 300}}),
      Json::obj({{"id", "a1"}, {"name", "Everyday again"}, {"type", "bank"}, {"balance", 5}}),
      Json::obj({{"name", "No id"}, {"type", "bank"}, {"balance", 7}}),
  });
  // Today is 10 February, and dates count by comparing texts. "2024-02-20" and "2024-02-31" sort
  // after today; " 2024-02-05" with its leading space, "2024-02" and the empty date sort before
  // "2024-02-01". None of these belongs to the month so far, though some look as if they should.
  const Json txs = Json::arr({
      tx("pay", "2024-02-01", "income", 2000, "a1", {{"category", "Salary"}}),
      tx("fam", "2024-02-04", "expense", 80.5, "a1", {{"category", "Groceries"}, {"profile", "Family"}}),
      tx("card", "2024-02-06", "expense", 40.25, "c1", {{"category", "Dining"}}),
      tx("back", "2024-02-07", "received", 10, "c1", {{"category", "Dining"}}),
      tx("aside", "2024-02-02", "save", 150, "a1", {{"toAccount", "g1"}}),
      tx("move", "2024-02-03", "transfer", 60, "a1", {{"toAccount", "i1"}}),
      tx("p1", "2024-02-05", "expense", 25, "a1", {{"transferPairId", "x"}, {"category", "Groceries"}}),
      tx("later", "2024-02-20", "expense", 999, "a1", {{"category", "Groceries"}}),
      tx("rolls", "2023-11-31", "expense", 11, "a1", {{"category", "Groceries"}, {"profile", "Family"}}),
      tx("ahead", "2024-02-31", "expense", 16, "a1", {{"category", "Groceries"}}),
      tx("early", "2024-01-31", "expense", 12, "a1", {{"category", "Groceries"}, {"profile", "Family"}}),
      tx("spaced", " 2024-02-05", "expense", 13, "a1", {{"category", "Groceries"}}),
      tx("short", "2024-02", "income", 14, "a1", {{"profile", "Family"}}),
      tx("nodate", "", "expense", 15, "a1"),
  });
  // "Family" is there twice, so the rows must be matched by position; a lookup by name could not
  // tell the two apart.
  const Json profiles = Json::arr({Json::obj({{"name", "Personal"}, {"color", "#111111"}}),
                                   Json::obj({{"name", "Family"}, {"color", "#222222"}}),
                                   Json::obj({{"name", "Family"}, {"color", "#333333"}})});
  const Json d = Json::obj({{"accounts", accounts}, {"transactions", txs}, {"loans", Json::array()},
                            {"customProfiles", profiles}});
  const std::string today = "2024-02-10";
  const Json v = overviewView(d, {today, "tolvar"});

  const Json balances = accountBalances(accounts, txs);
  EXPECT_EQ(v["figures"]["available"].asNumber(), availableToSpend(accounts, txs));
  EXPECT_TRUE(v["hero"]["available"].isString());  // the goal holds money set aside
  // The ids expected on the cards, in order. The savings and investment accounts are not among
  // them, the repeated `a1` gets a second card with the same balance, and the account without an
  // id is looked up as the empty text and shows 0 if there is no balance for it.
  const std::vector<std::pair<std::string, std::string>> cards = {{"a1", "a1"}, {"c1", "c1"}, {"a1", "a1"}, {"", ""}};
  ASSERT_EQ(v["accounts"]["cards"].items().size(), cards.size());
  for (size_t i = 0; i < cards.size(); ++i)
    EXPECT_EQ(v["accounts"]["cards"][i]["balance"].asString(),
              formatSignedMoney(balances.get(cards[i].first).numberOr(0)))
        << i;
  for (const Json& o : v["accounts"]["others"].items())
    EXPECT_EQ(o["balance"].asString(), formatSignedMoney(balances.get(o["id"].asString()).asNumber()));

  const Json stats = profileStats(txs, profiles, "2024-02", today);
  ASSERT_EQ(v["profiles"]["rows"].items().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Json& row = v["profiles"]["rows"][i];
    EXPECT_EQ(row["net"].asString(), formatSignedMoney(stats[i]["monthNet"].asNumber(), true)) << i;
    EXPECT_EQ(row["allTime"].asString(), formatSignedMoney(stats[i]["sinceStart"].asNumber(), true) + " all time") << i;
    EXPECT_EQ(row["count"].asString(), formatWholeNumber(stats[i]["monthCount"].asNumber()) + " tx") << i;
  }

  // This month's spending from each spending account, through today.
  std::map<std::string, int64_t> spent;
  // Adds the month up independently of the screen, in whole cents so that the sum is exact. The
  // date test alone lets through the paired expense, the transfer and the money set aside; it is
  // `spendAmount` that must count those as 0.
  for (const Json& t : txs.items()) {
    const std::string& date = recordText(t, "date");
    if (!date.empty() && date >= "2024-02-01" && date <= today)
      spent[recordText(t, "account")] += static_cast<int64_t>(std::llround(spendAmount(t) * 100));
  }
  EXPECT_EQ(v["accounts"]["rows"][0]["sub"].asString(), "Spent " + formatMoneyWhole(spent["a1"] / 100.0).insert(0, "$") + " in February");
  // Pins the expected sum itself, so that the screen and this loop can't agree on a wrong one.
  // Only the 80.50 of "fam" remains.
  EXPECT_EQ(spent["a1"], 8050);  // the rest is paired, future, or dated outside the month as texts compare
}

// The view keeps parts between calls and may reuse one only while its inputs are unchanged. Both
// directions are checked: an untouched part comes back as the same value, and a touched one is
// worked out again.
TEST(OverviewView, ReusesPartsAChangeDidNotTouch) {
  const Json loans = Json::arr({Json::obj({{"id", "m1"}, {"name", "Home"}, {"kind", "mortgage"}, {"principal", 1000},
                                           {"annualRate", 5}, {"termYears", 1}, {"startDate", "2024-01-01"}})});
  const Json d = doc(Json::arr({tx("pay", "2024-02-01", "income", 2000, "a1")})).with("loans", loans);
  const Json first = overviewView(d, {"2024-02-10", "tolvar"});
  // A change to a transaction: the loans' model is the very same value.
  const Json changed = d.with("transactions", Json::arr({tx("pay", "2024-02-01", "income", 2100, "a1")}));
  const Json second = overviewView(changed, {"2024-02-10", "tolvar"});
  // `same` asks more than equal content: a part recomputed to equal figures should fail here. The
  // loans' rows are compared apart from the cards, whose balances depend on the transactions.
  EXPECT_TRUE(first["owe"]["model"]["rows"].same(second["owe"]["model"]["rows"]));
  EXPECT_TRUE(first["accounts"]["cards"][0]["style"].same(second["accounts"]["cards"][0]["style"]));
  EXPECT_EQ(second["month"]["figures"][0]["value"].asString(), "$2,100");
  // A change to the loans recomputes them.
  const Json third = overviewView(changed.with("loans", Json::array()), {"2024-02-10", "tolvar"});
  EXPECT_TRUE(third["owe"]["model"]["rows"].items().empty());
  // In the view the cards have rows of their own beside the loans' rows, so removing the loans
  // leaves the card in place, even with nothing spent on it.
  EXPECT_EQ(third["owe"]["model"]["cardRows"].items().size(), 1u);
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// One ledger seen through two accounts and a profile. The targets are filled by position: kind,
// name, colour, account, profile, period, today, financial year.
TEST(OverviewView, QuickViewOfAnAccountAndAProfile) {
  const Json d = Json::obj({{"accounts", Json::arr({Json::obj({{"id", "a1"}, {"name", "Everyday"}, {"type", "bank"}, {"kind", "debit"}}),
                                                     Json::obj({{"id", "a2"}, {"name", "Other"}, {"type", "bank"}, {"kind", "debit"}})})},
                            {"transactions", Json::arr({
                                Json::obj({{"id", "1"}, {"date", "2024-02-01"}, {"type", "income"}, {"amount", 100}, {"account", "a1"}}),
                                Json::obj({{"id", "2"}, {"date", "2024-02-02"}, {"type", "expense"}, {"amount", 30}, {"account", "a1"},
                                           {"category", "Food"}, {"profile", "Business"}}),
                                Json::obj({{"id", "3"}, {"date", "2023-02-02"}, {"type", "expense"}, {"amount", 5}, {"account", "a2"}}),
                            })}});
  const Json a = quickView(d, {"account", "Everyday", "", "a1", "", "", "2024-02-10", std::nullopt});
  EXPECT_EQ(a["sub"].asString(), "Account \u00b7 2 transactions");
  EXPECT_EQ(a["figures"][0]["value"].asString(), "$100.00");
  EXPECT_EQ(a["figures"][4]["value"].asString(), "$30.00");
  EXPECT_EQ(a["figures"][5]["value"].asString(), "$70.00");
  // The account has no opening balance, so its balance equals its net: 100 - 30.
  EXPECT_EQ(a["balance"].asString(), "$70.00");
  EXPECT_EQ(a["top"][0]["category"].asString(), "Food");
  // Account `a1` has nothing dated in FY 2022-23; the transaction of 2 February 2023 belongs to
  // `a2`.
  ASSERT_EQ(a["years"].items().size(), 2u);  // FY 2023-24 and FY 2022-23
  EXPECT_EQ(a["years"][0]["label"].asString(), "FY 2023-24");
  const Json p = quickView(d, {"profile", "Business", "#f00", "", "Business", "", "2024-02-10", std::nullopt});
  EXPECT_EQ(p["sub"].asString(), "Profile \u00b7 1 transaction");
  EXPECT_EQ(p["balanceLabel"].asString(), "Balance (all time)");
  // Just the one expense carries this profile. The income has no profile, so it must not be
  // counted here.
  EXPECT_EQ(p["balance"].asString(), "-$30.00");
  // A financial year is named by the year it starts in: 2022 runs from July 2022 to June 2023 and
  // so takes in 2 February 2023.
  const Json older = quickView(d, {"account", "Other", "", "a2", "", "", "2024-02-10", 2022});
  EXPECT_EQ(older["sub"].asString(), "Account \u00b7 1 transaction");
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// The profile rows, summed per chunk and kept, agree with profileStats
// before and after a change in one chunk of a list of several.
TEST(OverviewView, ProfileRowsAgreeWithProfileStatsAcrossAChange) {
  JsonArray txs;
  for (int i = 0; i < 300; ++i) {
    const std::string id = "t" + std::to_string(i);
    // Every third record goes to December 2023 and the rest to 2 to 9 February, so the month's net
    // and the all-time net differ. The steps of 3, 4 and 5 mix dates, profiles and types across
    // the whole list.
    const std::string date = i % 3 ? "2024-02-0" + std::to_string(1 + i % 9) : "2023-12-1" + std::to_string(i % 10);
    txs.push_back(tx(id.c_str(), date.c_str(), i % 5 ? "expense" : "income", 10 + i, "a1",
                     {{"profile", Json(i % 4 ? "Personal" : "Contractor")}}));
  }
  Json d = doc(Json::array(std::move(txs)));
  // The first round fills whatever is kept, and the edit at its end is what the second round
  // tests.
  for (int round = 0; round < 2; ++round) {
    const Json v = overviewView(d, {"2024-02-10", "default"});
    const Json expected = profileStats(d["transactions"], profileList(d), "2024-02", "2024-02-10");
    ASSERT_EQ(v["profiles"]["rows"].items().size(), expected.items().size());
    for (size_t i = 0; i < expected.items().size(); ++i) {
      SCOPED_TRACE(expected[i]["name"].asString());
      EXPECT_EQ(v["profiles"]["rows"][i]["net"].asString(), formatSignedMoney(expected[i]["monthNet"].asNumber(), true));
      EXPECT_EQ(v["profiles"]["rows"][i]["allTime"].asString(),
                formatSignedMoney(expected[i]["sinceStart"].asNumber(), true) + " all time");
    }
    // One record in the second chunk changes amount and profile.
    JsonArray edited = d["transactions"].items().toVector();
    // This record is an income of 110 dated 2 February, so raising it to 999 must lift both the
    // month's net and the all-time net of "Contractor" by 889. The edit is made on a copy, and `d`
    // then gets a new list.
    edited[100] = edited[100].with("amount", 999).with("profile", "Contractor");
    d = d.with("transactions", Json::array(std::move(edited)));
  }
}

}  // namespace
}  // namespace tolvar
