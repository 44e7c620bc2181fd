/*
 * Checks the card by running the real model on small made-up accounts, streams and transactions
 * and comparing the texts word for word, so a change in wording fails here too. A shared helper
 * hands the same streams to the model and the card, and others flatten text parts or working steps
 * for comparison. One test checks the working's own formatting without a model, and the last goes
 * through the session query with a whole document. Stream dates count from one fixed day, on which
 * the expected texts depend.
 */
#include "planning/safe_to_spend_card.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"
#include "planning/dates.hpp"
#include "planning/working.hpp"

namespace tolvar {
namespace {

Json J(std::string_view t) { return Json::parse(t); }

// The tenth of the month is late enough for a spending pace, and what was spent since the 1st is
// divided by 10. Expected dates and rates below rest on it.
const char* const kToday = "2024-07-10";

// Counts from the fixed day even when a test gives the model another today: 28 days on is
// 2024-08-07. The dereference relies on that day parsing as a date.
std::string plusDays(int64_t n) { return dateOfDay(*dayNumber(kToday) + n); }

// The key doubles as the label, so the names passed in turn up in the card's texts. The confirmed
// argument is stored inverted as needsConfirmation, and both due fields are built from the same
// day count so that they agree.
Json stream(std::string key, std::string direction, std::string kind, int64_t dueIn, double amount,
            bool confirmed = true) {
  return Json::obj({{"key", Json(key)},
                    {"label", Json(key)},
                    {"direction", Json(direction)},
                    {"kind", Json(kind)},
                    {"needsConfirmation", Json(!confirmed)},
                    {"confidence", Json(0.9)},
                    {"cadence", Json("monthly")},
                    {"intervalDays", Json(30)},
                    {"nextExpected", Json(plusDays(dueIn))},
                    {"daysUntilNext", Json(static_cast<double>(dueIn))},
                    {"typicalAmount", Json(amount)},
                    {"accounts", Json::arr({"acc1"})}});
}

// Makes one bank account, plus a second account when its JSON object is passed in as text. The
// balance is the one before the test's transactions: 1,500 with an expense of 120 shows as 1,380.
Json accounts(double balance, std::string goal = "") {
  std::string t = R"([{"id":"acc1","name":"Everyday","type":"bank","balance":)" + std::to_string(balance) + "}";
  if (!goal.empty()) t += "," + goal;
  return J(t + "]");
}

// Keeps the model beside the card, so a test can check a figure as well as the text made from it.
struct Built {
  SafeToSpend model;
  Json card;
};

// The card looks up bills in the streams by date, so it has to get the ones the model was given.
// The slash format is why expected dates read day first. Without transactions nothing has been
// spent, and the account holds its given balance.
Built build(const Json& accs, const Json& streams, const Json& txs = Json::array(), const char* period = "day",
            const char* today = kToday) {
  Built b{safeToSpend(txs, accs, streams, today), Json()};
  SafeToSpendCardOptions o;
  o.period = period;
  o.format = DateFormat::Slash;
  b.card = safeToSpendCard(b.model, streams, o);
  return b;
}

std::string joined(const Json& parts) {
  std::string out;
  for (const Json& p : parts.items()) out += p["text"].asString();
  return out;
}

// Joins sign, label and value into one line a step. The first step has no sign, which the JSON
// gives as null, so it gets no leading space.
std::vector<std::string> stepLabels(const Json& card) {
  std::vector<std::string> out;
  for (const Json& s : card["working"]["steps"].items())
    out.push_back((s["op"].isNull() ? std::string() : s["op"].asString() + " ") + s["label"].asString() + ": " +
                  s["value"].asString());
  return out;
}

TEST(WorkingValues, WrittenByUnit) {
  // An amount that rounds to nothing loses its minus, so -0.004 reads $0.00. A single day or month
  // takes the singular, and money and percentages carry two decimals where counts have none.
  struct Case {
    double value;
    WorkingUnit unit;
    const char* text;
  } cases[] = {
      {1234.5, WorkingUnit::Money, "$1,234.50"},
      {-12, WorkingUnit::Money, "\u2212$12.00"},
      {-0.004, WorkingUnit::Money, "$0.00"},
      {1, WorkingUnit::Days, "1 day"},
      {14, WorkingUnit::Days, "14 days"},
      {1, WorkingUnit::Months, "1 month"},
      {3, WorkingUnit::Months, "3 months"},
      {1200, WorkingUnit::Count, "1,200"},
      {12.5, WorkingUnit::Percent, "12.50%"},
  };
  for (const Case& c : cases) EXPECT_EQ(workingValue(c.value, c.unit), c.text) << c.value;
  EXPECT_EQ(workingAmount(5, true), "+$5.00");
  EXPECT_EQ(workingAmount(-5, true), "\u2212$5.00");
  EXPECT_EQ(workingAmount(5, false), "$5.00");

  Working w;
  w.steps.push_back({"", "Start", std::nullopt, 10, WorkingUnit::Money, WorkingKind::Yours, {}, {}});
  w.steps.push_back({"=", "Total", std::string("aside"), 10, WorkingUnit::Money, WorkingKind::Result, {}, {}});
  w.steps.push_back({"\u2192", "Then", std::nullopt, 2, WorkingUnit::Days, WorkingKind::Result, {}, {}});
  // The nested step is numbered from 1 again, and the item's true flag is what puts the plus in
  // +$3.00.
  w.steps[0].steps.push_back({"+", "Nested", std::nullopt, 3, WorkingUnit::Count, WorkingKind::Rule, {}, {}});
  w.steps[0].items.push_back({"Refund", "05/07/2024", 3, true});
  w.note = WorkingNote{std::string("Pace"), 12.345, "a day", "It is not taken off.", {}};
  const Json j = workingJson(w);
  EXPECT_EQ(j["show"].asString(), "How is this worked out?");
  EXPECT_EQ(j["hide"].asString(), "Hide the working");
  EXPECT_EQ(j["key"].asString(), "Your numbers are in colour.");
  // Comparing the dumped text also fixes the order of the keys, and that an empty sign or aside is
  // written as null and an empty list as [].
  EXPECT_EQ(j["steps"][size_t{0}].dump(),
            R"({"n":1,"op":null,"label":"Start","aside":null,"value":"$10.00","kind":"yours","emphasis":false,)"
            R"("steps":[{"n":1,"op":"+","label":"Nested","aside":null,"value":"3","kind":"rule","emphasis":false,)"
            R"("steps":[],"items":[]}],"items":[{"label":"Refund","date":"05/07/2024","amount":"+$3.00"}]})");
  EXPECT_TRUE(j["steps"][size_t{1}]["emphasis"].asBool());   // a result after "="
  EXPECT_FALSE(j["steps"][size_t{2}]["emphasis"].asBool());  // a result after "→"
  EXPECT_EQ(j["note"]["text"].asString(), "Pace: $12.35 a day. It is not taken off.");
  w.note = WorkingNote{std::nullopt, 0, "", "Just the text.", {}};
  EXPECT_EQ(workingJson(w)["note"]["text"].asString(), "Just the text.");
}

// Covers a card with much in play: money set aside earlier, bills, a goal met in part, and a pay.
// Asking for the week makes both the daily and the weekly rows appear.
TEST(SafeToSpendCard, TheWorkingToTheNextPay) {
  // 1,500 in the account, 200 of it set aside last month, rent 888 and power
  // 120 before the pay six days away, a goal wanting 300 of which 100 fits.
  const Json accs = accounts(1500, R"({"id":"goal","name":"Trip","type":"save","monthlyGoal":300})");
  // The transfer to the goal is dated in June, so it counts as set aside but not toward July's
  // 300, which the goal still asks for in full. The July expense sets the pace.
  const Json txs = J(R"([{"id":"s","date":"2024-06-20","amount":200,"type":"save","account":"acc1","toAccount":"goal"},
                         {"id":"e","date":"2024-07-03","amount":120,"type":"expense","description":"COLES","category":"Groceries","account":"acc1"}])");
  // Rent is due today, which still counts as before the pay and lowers the first point of the
  // line.
  const Json streams = Json::arr({stream("Rent", "out", "bill", 0, 888), stream("Power", "out", "bill", 4, 120),
                                  stream("Salary", "in", "income", 6, 2400)});
  // The 120 spent went out of the account: 1,380 there, 1,180 available.
  const Built b = build(accs, streams, txs, "week");
  const Json& c = b.card;
  EXPECT_EQ(b.model.days, 6);
  EXPECT_EQ(c["status"].asString(), "ok");
  EXPECT_EQ(c["title"].asString(), "Safe to spend");
  EXPECT_EQ(c["note"].asString(), "to your next pay");
  EXPECT_EQ(c["until"].asString(), "until 16/07/2024, when about $2,400 usually arrives.");
  // Pace 120 / 10 = 12 a day: 72 over the horizon. Goals: min(300, 1180 - 1008 - 72).
  EXPECT_EQ(b.model.view.forGoals, 100);
  // The rows check against one another: 1,380 - 200 - 1,008 - 100 = 72, 72 / 6 = 12, and 12 x 7 =
  // 84.
  EXPECT_EQ(stepLabels(c), (std::vector<std::string>{
                               "In your spending accounts: $1,380.00",
                               "\u2212 Already set aside: $200.00",
                               "\u2212 Bills and subscriptions due before 16/07/2024: $1,008.00",
                               "\u2212 Still to set aside for your goals: $100.00",
                               "= Left to spend: $72.00",
                               "\u00f7 Days until 16/07/2024: 6 days",
                               "= Safe to spend a day: $12.00",
                               "\u00d7 Days in a week: 7 days",
                               "= Safe to spend a week: $84.00",
                           }));
  const Json& bills = c["working"]["steps"][size_t{2}];
  EXPECT_EQ(bills["aside"].asString(), "2 payments");
  EXPECT_EQ(bills["items"].dump(),
            R"([{"label":"Rent","date":"10/07/2024","amount":"$888.00"},{"label":"Power","date":"14/07/2024","amount":"$120.00"}])");
  EXPECT_EQ(c["working"]["steps"][size_t{3}]["aside"].asString(), "your goals wanted $300.00");
  EXPECT_EQ(c["working"]["steps"][size_t{5}]["kind"].asString(), "yours");
  EXPECT_EQ(c["working"]["note"]["text"].asString(),
            "Your day-to-day spending this month, without bills: $12.00 a day. It decides how much goes to your goals "
            "and when you would run out. It is not taken off above.");
  EXPECT_EQ(c["headline"].dump(), R"({"badge":{"text":"Est.","headline":true},"amount":"$84.00","word":"a week"})");
  EXPECT_EQ(c["goals"].asString(),
            "Your goals wanted $300 this month, and $100 is what is spare once the bills and your day-to-day spending "
            "are covered. Those come first here. At this rate they fall behind, so a target date may need moving.");
  // 1,180 less 100 for goals and 888 of rent is 192: today's point has no daily spending taken
  // off. Six days at 12 and the 120 power bill then bring the line to 0.
  EXPECT_EQ(c["start"].dump(), R"({"label":"Today, after goals and today’s bills","balance":"$192"})");
  EXPECT_EQ(c["end"].dump(), R"({"date":"16/07/2024","balance":"$0","then":", then your pay"})");
  EXPECT_EQ(c["spread"].asString(),
            "The weekly figure spreads what you can spend evenly until 16/07/2024; the line follows what you have "
            "spent a day so far this month.");
  EXPECT_EQ(c["caption"].asString(), "Where this heads at this month’s spending so far");
  EXPECT_EQ(c["choice"].dump(),
            R"({"label":"Safe to spend per","options":[{"id":"day","label":"Day","selected":false},)"
            R"({"id":"week","label":"Week","selected":true}]})");
  // Seven days and the pay: eight points, the last one drawn apart.
  const std::string points = c["chart"]["points"].asString();
  EXPECT_EQ(std::count(points.begin(), points.end(), ' '), 6);
  EXPECT_TRUE(c["chart"]["pay"].isObject());
  EXPECT_TRUE(c["bills"].isNull());
  EXPECT_TRUE(c["short"].isNull());
  EXPECT_TRUE(c["tight"].isNull());
  EXPECT_TRUE(c["paceUnknown"].isNull());
}

TEST(SafeToSpendCard, NotesWhenNothingIsCommitted) {
  struct Case {
    const char* name;
    Json streams;
    const char* lead;
    std::string text;
    const char* sort;
    const char* after;
  } cases[] = {
      {"nothing repeats yet", Json::array(), "Before any bills:", " none are confirmed yet. ", nullptr,
       "Once a payment repeats, Tolvar asks here whether it is a bill."},
      {"two payments to sort",
       Json::arr({stream("Gym", "out", "subscription", 3, 20, false), stream("Phone", "out", "bill", 5, 50, false)}),
       "Before any bills:", " none are confirmed yet. ", "Sort 2 repeating payments",
       " and this works around the bills among them."},
      {"one payment to sort", Json::arr({stream("Gym", "out", "subscription", 3, 20, false)}), "Before any bills:",
       " none are confirmed yet. ", "Sort 1 repeating payment", " and this works around the bills among them."},
      {"a confirmed bill due later", Json::arr({stream("Rates", "out", "bill", 45, 400)}), "No bills before then:",
       " none of your confirmed bills is due in the next 30 days.", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const Built b = build(accounts(900), c.streams);
    const Json& bills = b.card["bills"];
    ASSERT_TRUE(bills.isObject()) << c.name;
    EXPECT_EQ(bills["lead"].asString(), c.lead) << c.name;
    EXPECT_EQ(bills["text"].asString(), c.text) << c.name;
    // A nullptr in the table stands for a null field; this comparison reads null and an empty text
    // alike.
    EXPECT_EQ(bills["sort"].isNull() ? "" : bills["sort"].asString(), c.sort ? c.sort : "") << c.name;
    EXPECT_EQ(bills["after"].isNull() ? "" : bills["after"].asString(), c.after ? c.after : "") << c.name;
    EXPECT_EQ(b.card["note"].asString(), "next 30 days") << c.name;
    EXPECT_EQ(b.card["until"].asString(), "next 30 days. $0 is set aside for your goals.") << c.name;
  }
  // With a pay on the way the later bill is "before your next pay".
  const Built pay = build(accounts(900), Json::arr({stream("Rates", "out", "bill", 45, 400), stream("Salary", "in", "income", 9, 2000)}));
  EXPECT_EQ(pay.card["bills"]["text"].asString(), " none of your confirmed bills is due before your next pay.");
  const Json& step = pay.card["working"]["steps"][size_t{1}];
  EXPECT_EQ(step["label"].asString(), "Bills and subscriptions due before 19/07/2024");
  // The bill is confirmed but falls after the pay, so the row counts 0 payments instead of saying
  // none is confirmed.
  EXPECT_EQ(step["aside"].asString(), "0 payments");
  // No confirmed stream at all.
  EXPECT_EQ(build(accounts(900), Json::array()).card["working"]["steps"][size_t{1}]["aside"].asString(), "none confirmed yet");
}

TEST(SafeToSpendCard, ShortAndTight) {
  // Short: 300 of bills and 250 in the account.
  const Built s = build(accounts(250), Json::arr({stream("Rent", "out", "bill", 3, 300)}));
  EXPECT_EQ(s.card["status"].asString(), "short");
  EXPECT_EQ(s.card["title"].asString(), "Won’t cover it");
  EXPECT_EQ(s.card["short"].asString(),
            "$300 of bills and subscriptions fall due in the next 30 days, and there is $250 to meet them. Spending "
            "nothing at all does not close that gap. Something has to be cancelled, moved, or paid from elsewhere.");
  // What is left is 250 - 300 = -50, so the amount is $0.00 whatever the period and no choice is
  // offered. Step 4 is the daily row, as there are no rows for set-aside money or goals.
  EXPECT_TRUE(s.card["choice"].isNull());
  EXPECT_EQ(s.card["headline"]["amount"].asString(), "$0.00");
  EXPECT_EQ(s.card["working"]["steps"][size_t{4}]["aside"].asString(), "less than nothing is left, so nothing a day");
  // Below zero, in whole dollars with its sign.
  const Built below = build(accounts(-20.4), Json::arr({stream("Rent", "out", "bill", 3, 300)}));
  EXPECT_NE(below.card["short"].asString().find("there is -$20 to meet them"), std::string::npos);

  // Tight: 2,000 in the account, spending 60 a day, rent 300 in three days
  // and insurance 50 in 28: on day 28 the line reaches 2,000 - 1,680 - 350,
  // below zero, on the insurance's day.
  const Json txs = J(R"([{"id":"e","date":"2024-07-01","amount":600,"type":"expense","description":"COLES","category":"Groceries","account":"acc1"}])");
  const Json streams = Json::arr({stream("Rent", "out", "bill", 3, 300), stream("Insurance", "out", "bill", 28, 50)});
  const Built t = build(accounts(2600), streams, txs);
  ASSERT_EQ(t.card["status"].asString(), "tight");
  EXPECT_EQ(t.model.view.shortfallOn, std::optional<std::string>("2024-08-07"));
  EXPECT_EQ(t.card["title"].asString(), "Tight");
  EXPECT_EQ(joined(t.card["tight"]),
            "The bills are covered, but not at $60 a day. You run out on 07/08/2024, when Insurance is due. Staying "
            "under $55.00 a day gets you through.");
  EXPECT_TRUE(t.card["tight"][size_t{1}]["strong"].asBool());
}

TEST(SafeToSpendCard, TooEarlyInTheMonthForAPace) {
  const Json txs = J(R"([{"id":"e","date":"2024-07-01","amount":60,"type":"expense","description":"COLES","category":"Groceries","account":"acc1"}])");
  // On 4 July four days have gone, one fewer than a pace needs, so the 60 spent gives no rate.
  const Built b = build(accounts(900), Json::array(), txs, "day", "2024-07-04");
  const std::string text = "Too little of the month has gone to judge a spending rate, so this is bills only so far.";
  EXPECT_EQ(b.card["paceUnknown"].asString(), text);
  EXPECT_EQ(b.card["working"]["note"]["text"].asString(), text);
  EXPECT_EQ(b.card["caption"].asString(), "Where this heads with the bills taken out");
  EXPECT_TRUE(b.card["spread"].isNull());
  EXPECT_EQ(b.card["start"]["label"].asString(), "Today");
  EXPECT_TRUE(b.card["end"]["then"].isNull());
  // Without a pay the days are a rule, not the user's.
  EXPECT_EQ(stepLabels(b.card).at(3), "\u00f7 Days ahead: 30 days");
  EXPECT_EQ(b.card["working"]["steps"][size_t{3}]["kind"].asString(), "rule");
}

// Goes through callOp with the whole document as state, so reading the transactions and finding
// the streams are covered as well.
TEST(SafeToSpendCard, TheSessionQuery) {
  const Json empty = J(R"({"accounts":[],"transactions":[]})");
  EXPECT_TRUE(callOp("safeToSpendCard", Json::obj({{"state", empty}, {"today", kToday}}))["card"].isNull());
  const Json state = J(R"({"accounts":[{"id":"acc1","name":"Everyday","type":"bank","balance":310}],
                          "transactions":[{"id":"e","date":"2024-07-01","amount":10,"type":"expense","account":"acc1"}]})");
  const Json week = callOp("safeToSpendCard", Json::obj({{"state", state}, {"today", kToday}, {"period", "week"}}));
  EXPECT_EQ(week["card"]["period"].asString(), "week");
  // An unknown period falls back to day, and the amount follows: 310 less the 10 spent is 300,
  // spread over 30 days.
  const Json odd = callOp("safeToSpendCard", Json::obj({{"state", state}, {"today", kToday}, {"period", "fortnight"}}));
  EXPECT_EQ(odd["card"]["period"].asString(), "day");
  EXPECT_EQ(odd["card"]["headline"]["amount"].asString(), "$10.00");  // 300 over 30 days
}

}  // namespace
}  // namespace tolvar
