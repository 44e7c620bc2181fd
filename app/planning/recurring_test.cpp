/*
 * Checks recurring detection from the gaps between payments up to the finished cards. Small
 * helpers build transaction lists as JSON; some tests hand them straight to analyseStream, others
 * run detectRecurring and pass its streams on to the cost, projection, income and card functions.
 * Decisions are fed back under the key a first detection returned, as the views would do. The last
 * two suites compare whole dumps: detection after edits against a run with dropped caches, and
 * detection against a plain regrouping of the records. Those caches outlive a single call, so the
 * order of detectRecurring and dropCaches matters there.
 */
#include "planning/recurring.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/ops.hpp"
#include "planning/dates.hpp"

namespace tolvar {
namespace {

Json J(std::string_view t) { return Json::parse(t); }

struct Pay {
  const char* date;
  double amount;
};

// A group of payments to one payee, as the ledger holds them.
Json payments(const char* description, std::initializer_list<Pay> pays, const char* type = "expense",
              const char* category = nullptr) {
  JsonArray out;
  int n = 0;
  for (const Pay& p : pays) {
    // Ids are the description and a running number from 1, so a test can name the payments it
    // expects in `txIds`.
    Json t = Json::obj({{"id", Json(std::string(description) + "-" + std::to_string(++n))},
                        {"date", Json(p.date)},
                        {"amount", Json(p.amount)},
                        {"type", Json(type)},
                        {"description", Json(description)},
                        {"account", Json("acc1")}});
    // Without a category the field is absent, not empty.
    if (category) t = t.with("category", Json(category));
    out.push_back(t);
  }
  return Json::array(std::move(out));
}

Json concat(std::initializer_list<Json> lists) {
  JsonArray out;
  for (const Json& l : lists)
    for (const Json& t : l.items()) out.push_back(t);
  return Json::array(std::move(out));
}

// Goes past grouping: the payments are taken as one group under a fixed key, whatever their
// descriptions say.
Json analyse(const Json& txs, const char* today = "2024-06-01") {
  return analyseStream("key", txs, dayNumber(today));
}

TEST(Recurring, ThreeMonthlyPaymentsWithAPriceRise) {
  // Both gaps are 30 days, from 10 January to 9 February and on to 10 March, 2024 being a leap
  // year.
  const Json s = analyse(payments("Netflix.com", {{"2024-01-10", 15.99}, {"2024-02-09", 15.99}, {"2024-03-10", 17.99}}));
  ASSERT_TRUE(s.isObject());
  EXPECT_EQ(s["cadence"].asString(), "monthly");
  EXPECT_TRUE(s["fixed"].asBool());  // one of two neighbour pairs steady is half
  // The typical amount follows the latest price here; the median of the three would be 15.99.
  EXPECT_EQ(s["typicalAmount"].asNumber(), 17.99);
  EXPECT_EQ(s["confidence"].asNumber(), 0.72);
  // A calendar month after 10 March. Adding the 30 days of the interval would give 9 April.
  EXPECT_EQ(s["nextExpected"].asString(), "2024-04-10");
  // `since` is the date of the last payment at the old price, not of the first at the new one.
  EXPECT_EQ(s["changed"].dump(), R"({"from":15.99,"to":17.99,"diff":2,"since":"2024-02-09"})");
  EXPECT_EQ(s["suggestedKind"].asString(), "subscription");
  // From 10 April to 1 June is 20 + 31 + 1 = 52 days, negative because the date has passed.
  EXPECT_EQ(s["daysUntilNext"].asNumber(), -52);
  EXPECT_EQ(s["txIds"].dump(), R"(["Netflix.com-1","Netflix.com-2","Netflix.com-3"])");
}

TEST(Recurring, MonthEndsStepByCalendarMonths) {
  // The gaps are 29 and 31 days, so the interval is their median, 30. A month on from 31 March
  // falls on the last day of April, which has no 31st.
  const Json s = analyse(payments("Gym", {{"2024-01-31", 20}, {"2024-02-29", 20}, {"2024-03-31", 20}}));
  ASSERT_TRUE(s.isObject());
  EXPECT_EQ(s["cadence"].asString(), "monthly");
  EXPECT_EQ(s["intervalDays"].asNumber(), 30);
  EXPECT_EQ(s["nextExpected"].asString(), "2024-04-30");
}

// The median gap picks the cadence, then enough of the gaps must lie in that cadence's window. For
// 7, 7, 14, 7 the median is 7 and three of four gaps fit, which is enough; for 7, 21 the median is
// 14 and neither fits.
TEST(Recurring, CadenceAndRegularityFromTheGaps) {
  struct Case {
    std::vector<int> gaps;
    const char* cadence;  // nullptr: no stream
  } cases[] = {
      {{7, 7, 14, 7}, "weekly"},          // median 7, regularity 0.75
      {{7, 14, 14, 14}, "fortnightly"},   // median 14, regularity 0.75
      {{7, 21}, nullptr},                 // median 14 holds neither gap
      {{91, 91}, "quarterly"},
      {{365, 366}, "yearly"},
      {{26, 35}, "monthly"},              // both window edges
      {{25, 25}, nullptr},                // between fortnightly and monthly
      {{9, 10}, nullptr},
      {{14, 0}, nullptr},                 // two on one day: never a stream
      {{381, 381}, nullptr},
  };
  for (const Case& c : cases) {
    JsonArray txs;
    int64_t day = *dayNumber("2020-01-01");
    auto add = [&](int64_t d) {
      txs.push_back(Json::obj({{"id", Json(std::to_string(txs.size()))},
                               {"date", Json(dateOfDay(d))},
                               {"amount", Json(10)},
                               {"type", Json("expense")},
                               {"description", Json("Coles")}}));
    };
    add(day);
    // `day` moves on with each gap, so n gaps make n + 1 payments: the cases with two gaps have
    // the three payments a stream needs.
    for (int g : c.gaps) add(day += g);
    const Json s = analyseStream("coles", Json::array(std::move(txs)), std::nullopt);
    if (!c.cadence) {
      EXPECT_TRUE(s.isNull()) << c.gaps.size() << " gaps from " << c.gaps[0];
      continue;
    }
    ASSERT_TRUE(s.isObject()) << c.cadence;
    EXPECT_EQ(s["cadence"].asString(), c.cadence);
    // No day was passed in, so the countdown must be null and not a number such as 0, which would
    // read as due today.
    EXPECT_TRUE(s["daysUntilNext"].isNull());
  }
}

TEST(Recurring, FewerThanThreeIsNoStream) {
  // Two payments are refused by analyseStream itself, before `minOccurrences` has a say.
  EXPECT_TRUE(analyse(payments("Optus", {{"2024-01-10", 50}, {"2024-02-10", 50}})).isNull());
  const Json txs = payments("Optus", {{"2024-01-10", 50}, {"2024-02-10", 50}, {"2024-03-10", 50}});
  DetectOptions o;
  o.today = "2024-03-20";
  EXPECT_EQ(detectRecurring(txs, o).size(), 1u);
  // Raising the minimum to 4 drops the same three payments that made a stream a line earlier.
  o.minOccurrences = 4;
  EXPECT_EQ(detectRecurring(txs, o).size(), 0u);
}

// The direction and type settle transfers and income first. Then known words in the label count,
// matched as whole words: "Parent rent" is a bill, "Parentrent" is not. Where no word matches, a
// fixed amount suggests a subscription, and a varying one depends on the category: Groceries or
// Shopping give spending, none gives a bill.
TEST(Recurring, SuggestedKinds) {
  struct Case {
    const char* label;
    const char* category;
    bool fixed;
    const char* direction;
    const char* type;
    const char* kind;
  } cases[] = {
      {"Transfer to Sam", "", true, "out", "sent", "sent"},
      {"Salary ACME", "", true, "in", "income", "income"},
      {"From Mum", "", true, "in", "received", "received"},
      {"AGL Energy", "", false, "out", "expense", "bill"},
      {"Flagler St Cafe", "", true, "out", "expense", "subscription"},  // "agl" inside a word is not AGL
      {"Telstra", "", false, "out", "expense", "bill"},
      {"APPLE.COM/BILL", "", true, "out", "expense", "subscription"},
      {"applecom bill", "", false, "out", "expense", "subscription"},
      {"Pineapple compote", "Groceries", false, "out", "expense", "spending"},  // not the word apple
      {"Woolworths", "Groceries", false, "out", "expense", "spending"},
      {"Woolworths", "Groceries", true, "out", "expense", "subscription"},
      {"Parent rent", "", true, "out", "expense", "bill"},
      {"Parentrent", "", true, "out", "expense", "subscription"},
      {"Stan.com.au", "", true, "out", "expense", "subscription"},
      {"Random Shop", "Shopping", false, "out", "expense", "spending"},
      {"Random Shop", "", false, "out", "expense", "bill"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(suggestKind(c.label, c.category, c.fixed, c.direction, c.type), c.kind) << c.label;
}

TEST(Recurring, GroupKeysSeparateReceivedAndSent) {
  const Json txs = concat({
      payments("Sam Smith", {{"2024-01-01", 10}, {"2024-01-08", 10}, {"2024-01-15", 10}}, "income"),
      payments("Sam Smith", {{"2024-01-02", 12}, {"2024-01-09", 12}, {"2024-01-16", 12}}, "expense"),
      payments("Sam Smith", {{"2024-01-03", 5}, {"2024-01-10", 5}, {"2024-01-17", 5}}, "received"),
      payments("Sam Smith", {{"2024-01-04", 7}, {"2024-01-11", 7}, {"2024-01-18", 7}}, "sent"),
  });
  DetectOptions o;
  o.today = "2024-01-20";
  // Income and expense under the bare key fall on 1, 2, 8, 9, 15 and 16 January. The gaps 1, 6, 1,
  // 6, 1 have the median 1, which no cadence window holds.
  const Json streams = detectRecurring(txs, o);
  std::vector<std::string> keys;
  for (const Json& s : streams.items()) keys.push_back(s["key"].asString());
  // Sorted by key so the checks below do not depend on the order detection gives; "received" then
  // comes before "sent".
  std::sort(keys.begin(), keys.end());
  // The income and the expense share the bare key (and two on neighbouring
  // days make it no weekly stream); received and sent have their own.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0].find("|received"), std::string::npos);
  EXPECT_NE(keys[1].find("|sent"), std::string::npos);
}

TEST(Recurring, DecisionsSetKindDropOrLapse) {
  const Json txs = payments("Spotify", {{"2024-01-05", 12.99}, {"2024-02-05", 12.99}, {"2024-03-05", 12.99}});
  DetectOptions o;
  o.today = "2024-03-10";
  const Json s0 = detectRecurring(txs, o)[size_t{0}];
  // The key is taken from a first detection and not spelled out, so the decisions below match
  // however the key is formed.
  const std::string key = s0["key"].asString();
  EXPECT_TRUE(s0["needsConfirmation"].asBool());
  EXPECT_TRUE(s0["lapse"].isNull());

  // A stored kind replaces the suggested one and ends the request for confirmation.
  o.decisions = Json::obj({{key, J(R"({"kind":"bill","decidedAt":"2024-03-06T00:00:00.000Z"})")}});
  const Json s1 = detectRecurring(txs, o)[size_t{0}];
  EXPECT_FALSE(s1["needsConfirmation"].asBool());
  EXPECT_EQ(s1["kind"].asString(), "bill");

  o.decisions = Json::obj({{key, J(R"({"kind":"none"})")}});
  EXPECT_EQ(detectRecurring(txs, o).size(), 0u);

  // A kind outside the known set is passed through unchanged; decideRecurring is where such a
  // value is turned away.
  o.decisions = Json::obj({{key, J(R"({"kind":"odd"})")}});
  EXPECT_EQ(detectRecurring(txs, o)[size_t{0}]["kind"].asString(), "odd");

  // Cancelled after the last payment: gone, unless retired streams are asked for.
  o.decisions = Json::obj({{key, J(R"({"kind":"subscription","lapse":"cancelled","lapseAt":"2024-03-06"})")}});
  EXPECT_EQ(detectRecurring(txs, o).size(), 0u);
  o.includeRetired = true;
  EXPECT_TRUE(detectRecurring(txs, o)[size_t{0}]["retired"].asBool());
  o.includeRetired = false;
  // A payment after the answer voids it.
  o.decisions = Json::obj({{key, J(R"({"kind":"subscription","lapse":"cancelled","lapseAt":"2024-03-01"})")}});
  const Json s2 = detectRecurring(txs, o)[size_t{0}];
  EXPECT_TRUE(s2["lapse"].isNull());
  // `retired` is absent on a live stream, not false, so readers must allow for a missing field.
  EXPECT_FALSE(s2.has("retired"));
}

TEST(Recurring, LateGraceAndStates) {
  // The values fit a quarter of the interval, rounded, and held between 3 and 14 days: 30 ÷ 4 =
  // 7.5 gives 8, while 7 ÷ 4 is raised to 3 and 91 ÷ 4 cut to 14.
  EXPECT_EQ(lateGrace(7), 3);
  EXPECT_EQ(lateGrace(14), 4);
  EXPECT_EQ(lateGrace(30), 8);
  EXPECT_EQ(lateGrace(91), 14);
  EXPECT_EQ(lateGrace(365), 14);
  auto at = [](double d) { return Json::obj({{"intervalDays", Json(30)}, {"daysUntilNext", Json(d)}}); };
  // Both limits are inclusive. With an interval of 30 the grace is 8, so 8 days overdue is still
  // active and 9 is late; a full interval overdue is late and one day more is lapsed.
  EXPECT_EQ(streamState(at(-8)), "active");
  EXPECT_EQ(streamState(at(-9)), "late");
  EXPECT_EQ(streamState(at(-30)), "late");
  EXPECT_EQ(streamState(at(-31)), "lapsed");
  // With no countdown there is nothing to be late against, so the stream counts as active.
  EXPECT_EQ(streamState(Json::obj({{"intervalDays", Json(30)}})), "active");
}

TEST(Recurring, StatusMessagesByKind) {
  // One stream with an interval of 30, varied by kind and countdown: -9 is just past the grace of
  // 8, and -40 is past a whole interval.
  auto stream = [](const char* kind, double days) {
    return Json::obj({{"label", Json("Origin Energy")},
                      {"kind", Json(kind)},
                      {"cadenceLabel", Json("Monthly")},
                      {"intervalDays", Json(30)},
                      {"daysUntilNext", Json(days)},
                      {"lastSeen", Json("2024-03-05")},
                      {"typicalAmount", Json(120.5)},
                      {"key", Json("origin energy")}});
  };
  EXPECT_EQ(streamStatus(stream("bill", -9), DateFormat::Slash).dump(),
            R"({"state":"late","tone":"note","message":"Origin Energy is later than usual."})");
  // The state is late for a subscription too, but it carries no message: of these two kinds, the
  // bill alone speaks up before it lapses.
  EXPECT_EQ(streamStatus(stream("subscription", -9), DateFormat::Slash).dump(),
            R"({"state":"late","tone":null,"message":null})");
  EXPECT_EQ(streamStatus(stream("bill", -40), DateFormat::Slash)["message"].asString(),
            "Origin Energy usually arrives monthly and has not since 05/03/2024. If you pay it by hand, it may still be "
            "owing.");
  EXPECT_EQ(streamStatus(stream("subscription", -40), DateFormat::Slash)["message"].asString(),
            "Origin Energy has not charged since 05/03/2024. Did you cancel it?");
  // Regular spending is not held to a date: 40 days overdue it still reads as active.
  EXPECT_EQ(streamStatus(stream("spending", -40), DateFormat::Slash).dump(),
            R"({"state":"active","tone":null,"message":null})");
  const Json q = stoppedQuestion(stream("bill", -40), DateFormat::Slash);
  EXPECT_EQ(q["title"].asString(), "Origin Energy has stopped");
  EXPECT_EQ(q["body"].asString(),
            "The last one was 05/03/2024, and it usually comes monthly. If you still have it, it may be owing.");
  EXPECT_EQ(q["answers"][size_t{0}]["label"].asString(), "I do not have this any more");
  // The sum comes from `typicalAmount`, written with two decimals.
  EXPECT_EQ(q["answers"][size_t{0}]["detail"].asString(), "Stops counting the $120.50 against you.");
}

TEST(Recurring, WeeklyBillProjectsFromTodayWhenOverdue) {
  const Json s = Json::obj({{"key", Json("council")},
                            {"label", Json("Council")},
                            {"direction", Json("out")},
                            {"cadence", Json("weekly")},
                            {"intervalDays", Json(7)},
                            {"kind", Json("bill")},
                            {"needsConfirmation", Json(false)},
                            {"typicalAmount", Json(40)},
                            {"nextExpected", Json("2024-05-15")},
                            {"daysUntilNext", Json(-17)}});
  // The window runs from 1 June to 1 July. Weekly steps from 15 May fall 17, 10 and 3 days before
  // today, then 4, 11, 18 and 25 days after; the next would be 3 July, outside it.
  const Json charges = projectCharges(Json::arr({s}), "2024-06-01", 30);
  std::vector<std::string> dates;
  for (const Json& c : charges.items()) dates.push_back(c["date"].asString());
  // Today for the overdue one; then 4, 11, 18 and 25 days ahead (the
  // occurrences 10 and 3 days ago are not charged).
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-06-01", "2024-06-05", "2024-06-12", "2024-06-19", "2024-06-26"}));
  // The suffix is the number of steps from `nextExpected`, not the place in the list: 5 June is
  // three weeks after 15 May. The first charge keeps the bare key.
  EXPECT_EQ(charges[size_t{1}]["key"].asString(), "council:3");
  EXPECT_EQ(charges[size_t{0}]["key"].asString(), "council");

  // Month steps are taken from the first date, so a short month does not drift.
  const Json m = s.with("cadence", Json("monthly")).with("nextExpected", Json("2024-01-31")).with("daysUntilNext", Json(0));
  // Seventy days from 31 January reach 10 April, so 30 April is left out. Stepping from 29
  // February instead of the first date would give 29 March.
  const Json mc = projectCharges(Json::arr({m}), "2024-01-31", 70);
  std::vector<std::string> md;
  for (const Json& c : mc.items()) md.push_back(c["date"].asString());
  EXPECT_EQ(md, (std::vector<std::string>{"2024-01-31", "2024-02-29", "2024-03-31"}));
  // A stream that is not committed projects nothing.
  EXPECT_EQ(projectCharges(Json::arr({s.with("needsConfirmation", Json(true))}), "2024-06-01", 30).size(), 0u);
}

TEST(Recurring, NextIncomeForFortnightlyPay) {
  // Two gaps of 14 days, so the next pay is due 14 days after 31 May.
  const Json txs = payments("ACME PAYROLL", {{"2024-05-03", 2500}, {"2024-05-17", 2500}, {"2024-05-31", 2500}}, "income");
  DetectOptions o;
  o.today = "2024-06-05";
  const Json streams = detectRecurring(txs, o);
  // No decision was given, so an income stream need not be confirmed to be returned.
  const Json next = nextIncome(streams, "2024-06-05");
  ASSERT_TRUE(next.isObject());
  EXPECT_EQ(next["nextExpected"].asString(), "2024-06-14");
  EXPECT_EQ(next["cadence"].asString(), "fortnightly");
  // The same streams asked about a day after the expected pay give null: the date is not rolled on
  // by another fortnight.
  EXPECT_TRUE(nextIncome(streams, "2024-06-15").isNull());
}

TEST(Recurring, SortOrderAndMonthlyCost) {
  const Json txs = concat({
      payments("Netflix", {{"2024-01-05", 10}, {"2024-02-05", 10}, {"2024-03-05", 10}, {"2024-04-05", 10}}),
      payments("Disney Plus", {{"2024-01-06", 14}, {"2024-02-06", 14}, {"2024-03-06", 14}}),
      payments("Origin Energy", {{"2024-01-07", 300}, {"2024-04-07", 320}, {"2024-07-07", 310}}),
  });
  DetectOptions o;
  o.today = "2024-07-10";
  Json streams = detectRecurring(txs, o);
  ASSERT_EQ(streams.size(), 3u);
  // Unconfirmed all: higher confidence first (4 occurrences 0.81, 3 fixed
  // 0.72, the varying bill 0.72 × 0.92).
  EXPECT_EQ(streams[size_t{0}]["label"].asString(), "Netflix");
  EXPECT_EQ(streams[size_t{1}]["label"].asString(), "Disney Plus");
  EXPECT_EQ(streams[size_t{2}]["label"].asString(), "Origin Energy");
  // 0.72 × 0.92 = 0.6624, rounded to two decimals.
  EXPECT_EQ(streams[size_t{2}]["confidence"].asNumber(), 0.66);
  EXPECT_EQ(streams[size_t{2}]["typicalAmount"].asNumber(), 310);
  // 10 + 14 a month of subscriptions; the quarterly bill 310 × 4 ÷ 12.
  EXPECT_NEAR(monthlyCost(streams, {"subscription"}), 24, 1e-9);
  // The kinds here are suggestions still awaiting an answer, and by July both subscriptions are
  // more than a month overdue, yet they count: monthlyCost goes by kind and direction, not by
  // confirmation or lateness.
  EXPECT_NEAR(monthlyCost(streams, {"bill"}), 310.0 * 4 / 12, 1e-9);
}

TEST(Recurring, DecisionsAreWrittenOnceAndKeepTheirFields) {
  const Json doc = J(R"({"recurringDecisions":{"k":{"kind":"bill","lapse":"paused","lapseAt":"2024-01-01"}}})");
  // Changing the kind leaves `lapse` and `lapseAt` as they were and adds the stamp at the end.
  const Json next = recordRecurringDecision(doc, "k", "subscription", "2024-02-02T00:00:00.000Z");
  EXPECT_EQ(next["recurringDecisions"]["k"].dump(),
            R"({"kind":"subscription","lapse":"paused","lapseAt":"2024-01-01","decidedAt":"2024-02-02T00:00:00.000Z"})");
  // Repeating an answer gives back the same document and ignores the later stamp, so a caller can
  // tell by identity that nothing changed.
  EXPECT_TRUE(recordRecurringDecision(next, "k", "subscription", "2024-03-03T00:00:00.000Z").same(next));
  // A document without `recurringDecisions` gets the object made for it.
  const Json fresh = recordRecurringDecision(J("{}"), "n", "none", "2024-02-02T00:00:00.000Z");
  EXPECT_EQ(fresh["recurringDecisions"].dump(), R"({"n":{"kind":"none","decidedAt":"2024-02-02T00:00:00.000Z"}})");
}

TEST(Recurring, CardsCarryTheirTexts) {
  const Json txs = concat({
      payments("Netflix", {{"2024-05-05", 10}, {"2024-06-05", 10}, {"2024-07-05", 12}}),
      payments("Origin Energy", {{"2024-01-07", 300}, {"2024-04-07", 320}, {"2024-07-07", 310}}),
  });
  DetectOptions o;
  o.today = "2024-07-10";
  const Json streams = detectRecurring(txs, o);
  const Json cards = recurringCards(streams, DateFormat::Slash)["cards"];
  ASSERT_GE(cards.size(), 1u);
  EXPECT_EQ(cards[size_t{0}]["title"].asString(), "Recurring movements");
  EXPECT_EQ(cards[size_t{0}]["note"].asString(), "2 to sort");
  EXPECT_EQ(cards[size_t{0}]["rows"][size_t{0}]["answers"][size_t{2}]["label"].asString(), "Regular spending");

  // Confirmed, they make the lists and the price-rise card.
  ASSERT_EQ(cards.size(), 2u);
  // The price-rise card does not wait for confirmation: it stands here beside the card of streams
  // still to sort.
  EXPECT_EQ(cards[size_t{1}]["title"].asString(), "Quietly getting more expensive");
  // Accepts each suggestion as the user's answer, so the second detection has nothing left to
  // confirm and the sorting card gives way to the lists.
  Json decided = Json::object();
  for (const Json& s : streams.items())
    decided = decided.with(s["key"].asString(), Json::obj({{"kind", s["suggestedKind"]}}));
  o.decisions = decided;
  const Json confirmed = recurringCards(detectRecurring(txs, o), DateFormat::Slash)["cards"];
  std::vector<std::string> titles;
  for (const Json& c : confirmed.items()) titles.push_back(c["title"].asString());
  EXPECT_EQ(titles, (std::vector<std::string>{"Subscriptions", "Bills", "Quietly getting more expensive"}));
  ASSERT_EQ(confirmed.size(), 3u);
  // The cost uses the latest price, 12, though two of the three payments were 10.
  EXPECT_EQ(confirmed[size_t{0}]["headline"].asString(), "$12.00 a month");
  EXPECT_EQ(confirmed[size_t{0}]["rows"][size_t{0}]["sub"].asString(), "Monthly");
  // A rise of 2 a month makes 24 a year. Origin Energy, whose amounts go 300, 320, 310, adds
  // nothing to it.
  EXPECT_EQ(confirmed[size_t{2}]["headline"].asString(), "+$24 a year");
  EXPECT_EQ(confirmed[size_t{2}]["rows"][size_t{0}]["amount"].asString(), "+$24/yr");
}

TEST(Recurring, AStoppedSubscriptionAsksOnce) {
  const Json txs = concat({
      payments("Netflix", {{"2024-01-05", 10}, {"2024-02-05", 10}, {"2024-03-05", 10}}),
      payments("Stan", {{"2024-01-09", 12}, {"2024-02-09", 12}, {"2024-03-09", 12}}),
  });
  DetectOptions o;
  // The next payments were due on 5 and 9 April, so by 20 May they are 45 and 41 days overdue,
  // more than a whole interval, and both have lapsed.
  o.today = "2024-05-20";
  Json decided = Json::object();
  const Json found = detectRecurring(txs, o);
  // The decision holds a kind but no `lapse` answer, so the question whether it has stopped is
  // still open.
  for (const Json& s : found.items())
    decided = decided.with(s["key"].asString(), Json::obj({{"kind", Json("subscription")}}));
  o.decisions = decided;
  const Json cards = recurringCards(detectRecurring(txs, o), DateFormat::Slash)["cards"];
  // Points into `cards`, which must stay alive until the checks below are done.
  const Json* stopped = nullptr;
  for (const Json& c : cards.items())
    if (c["id"].asString() == "stopped") stopped = &c;
  ASSERT_NE(stopped, nullptr);
  // The larger first, the other counted.
  EXPECT_EQ((*stopped)["title"].asString(), "Stan has stopped");
  EXPECT_EQ((*stopped)["note"].asString(), "1 more");
  // A subscription's text ends here; the sentence about owing seen in the bill's question is not
  // added.
  EXPECT_EQ((*stopped)["body"].asString(), "The last one was 09/03/2024, and it usually comes monthly.");
  // Lapsed subscriptions are no commitments and not coming up.
  EXPECT_EQ(projectCharges(detectRecurring(txs, o), "2024-05-20", 30).size(), 0u);
}

TEST(Recurring, OperationsAnswerByName) {
  // An even count takes the mean of the two middle values: 1, 2, 3, 10 gives (2 + 3) ÷ 2 = 2.5.
  // Results come back under "ok", refusals under "error".
  EXPECT_EQ(call("median", R"({"numbers":[3,1,2,10]})"), R"({"ok":2.5})");
  EXPECT_EQ(call("median", R"({"numbers":[]})"), R"({"ok":0})");
  EXPECT_EQ(call("lateGrace", R"({"interval":14})"), R"({"ok":4})");
  // The query is given its transactions directly, without a `state`, and finds no decisions, so
  // the stream comes back on its payments alone.
  const std::string detect = call("detectRecurring", R"({"today":"2024-04-01","transactions":[
    {"id":"a","date":"2024-01-10","amount":9,"type":"expense","description":"Kayo Sports"},
    {"id":"b","date":"2024-02-10","amount":9,"type":"expense","description":"Kayo Sports"},
    {"id":"c","date":"2024-03-10","amount":9,"type":"expense","description":"Kayo Sports"}]})");
  EXPECT_NE(detect.find(R"("cadence":"monthly")"), std::string::npos) << detect;
  // The empty state is fine; the kind alone is refused, with the ArgError text as the answer.
  EXPECT_EQ(call("decideRecurring", R"({"state":{},"key":"k","kind":"maybe"})"),
            R"({"error":"argument kind must be subscription, bill, spending or none"})");
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// Detection keeps each group's stream between calls: after any edit the
// answer is the one a fresh detection gives.
TEST(RecurringCache, AnswersAsAFreshDetectionAfterRandomEdits) {
  const char* payees[] = {"Netflix", "Spotify", "Origin Energy", "Woolworths Bondi", "ACME PAYROLL", "Telstra"};
  JsonArray txs;
  // A fixed seed makes the same edits on each run, so a failing round can be repeated.
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33);
  };
  const int64_t start = *dayNumber("2023-01-01");
  // Six payees take turns, each paying every 14 days and a day after the one before: i = 13 is
  // payee 1 on day 2 × 14 + 1 = 29.
  for (int i = 0; i < 400; ++i) {
    const int p = i % 6;
    txs.push_back(Json::obj({{"id", Json("t" + std::to_string(i))},
                             {"date", Json(dateOfDay(start + (i / 6) * 14 + p))},
                             {"amount", Json(10.0 + p)},
                             {"type", Json(p == 4 ? "income" : "expense")},
                             {"description", Json(payees[p])}}));
  }
  Json list = Json::array(std::move(txs));
  DetectOptions o;
  o.today = "2024-06-01";
  for (int round = 0; round < 60; ++round) {
    const size_t i = next() % list.size();
    switch (next() % 4) {
      case 0:  // another amount
        list = list.withItem(i, list[i].with("amount", Json(5.0 + next() % 50)));
        break;
      case 1:  // another payee
        list = list.withItem(i, list[i].with("description", Json(payees[next() % 6])));
        break;
      case 2: {  // a new one in front, which shifts every chunk
        // The copy keeps its date and payee and changes only its id, so that group now has two
        // payments on one day.
        JsonArray more{list[i].with("id", Json("n" + std::to_string(round)))};
        for (const Json& t : list.items()) more.push_back(t);
        list = Json::array(std::move(more));
        break;
      }
      default:
        // Moves today while the list stays the same, so a kept stream must not bring back an old
        // countdown.
        o.today = round % 2 ? "2024-06-01" : "2024-07-15";
    }
    // The order matters: this call may use what earlier rounds kept, and the caches are dropped
    // only afterwards, for the fresh answer. Swapped, both calls would start without that history.
    const std::string incremental = detectRecurring(list, o).dump();
    dropCaches();
    EXPECT_EQ(incremental, detectRecurring(list, o).dump()) << "round " << round;
  }
}

// Detection reads the ledger's columns; what it finds must be what grouping
// each record by recurringGroupKey and analysing each group from its records
// finds, for records with every awkward field: pair legs, transfers, types
// outside the table, income in the category Transfer, dates that are no
// calendar date or carry spaces, amounts with a third decimal or as text,
// ids and descriptions that are not text, descriptions with no key.
Json referenceDetection(const Json& list, const char* today) {
  // The map sorts by key, so the order in which keys first appear is kept apart; it decides
  // between streams that tie in the sort below.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const Json*>> members;
  for (const Json& tx : list.items()) {
    const std::string key = recurringGroupKey(tx);
    if (key.empty()) continue;
    auto& m = members[key];
    if (m.empty()) order.push_back(key);
    // Keeps pointers into `list`, valid because the list outlives the grouping.
    m.push_back(&tx);
  }
  std::vector<Json> streams;
  for (const std::string& key : order) {
    Json s = analyseStream(key, members[key], dayNumber(today));
    if (s.isNull()) continue;
    // With no decisions given, the suggestion is the kind and the lapse fields are null. They are
    // added in the order detection writes them, since the test compares dumps.
    streams.push_back(s.with("kind", s.get("suggestedKind"))
                          .with("needsConfirmation", Json(true))
                          .with("lapse", Json())
                          .with("lapseAt", Json()));
  }
  // Confirmation is left out of the comparison because it is true for every stream here. Equal
  // pairs keep their first-seen order, which needs a stable sort.
  std::stable_sort(streams.begin(), streams.end(), [](const Json& a, const Json& b) {
    if (a["confidence"].asNumber() != b["confidence"].asNumber())
      return a["confidence"].asNumber() > b["confidence"].asNumber();
    return a["typicalAmount"].asNumber() > b["typicalAmount"].asNumber();
  });
  return Json::array(JsonArray(streams.begin(), streams.end()));
}

TEST(RecurringColumns, FindWhatTheRecordsSay) {
  const char* payees[] = {"NETFLIX.COM",        "Spotify P0123",  "ORIGIN ENERGY 4411 SYDNEY", "Café Crème",
                          "ACME PAYROLL 2041",  "Sam Smith",      "PTY LTD",                   "Telstra Corp Ltd"};
  const char* types[] = {"expense", "expense", "expense", "income", "received", "sent", "transfer", "bogus"};
  for (uint32_t seed : {1u, 2u, 3u}) {
    uint64_t state = seed;
    auto next = [&] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<uint32_t>(state >> 33);
    };
    const int64_t start = *dayNumber("2023-01-01");
    JsonArray txs;
    for (int i = 0; i < 700; ++i) {
      const int p = i % 8;
      JsonMembers m;
      m.emplace_back("id", next() % 40 ? Json("t" + std::to_string(i)) : Json(i));
      // A payee pays every 30 days, and in about one case of five the date slips by up to 5 days,
      // enough to make some gaps miss the monthly window.
      std::string date = dateOfDay(start + (i / 8) * 30 + p + (next() % 5 == 0 ? next() % 6 : 0));
      switch (next() % 25) {
        case 0: date = "2024-13-02"; break;
        case 1: date = " " + date; break;
        default: break;
      }
      m.emplace_back("date", Json(date));
      // Nine in ten records have the payee's usual type, so steady groups survive; the rest draw
      // from `types`, which includes transfer and a type outside the table.
      m.emplace_back("type", Json(next() % 10 ? (p == 4 ? "income" : "expense") : types[next() % 8]));
      switch (next() % 12) {
        case 0: m.emplace_back("amount", Json("12.50")); break;
        case 1: m.emplace_back("amount", Json(9.995 + p)); break;
        // Each payee has its own base amount, 7 apart, and about one payment in four is 3 higher,
        // so price changes and unsteady amounts both occur.
        default: m.emplace_back("amount", Json(10.0 + p * 7 + (next() % 4 == 0 ? 3 : 0)));
      }
      switch (next() % 20) {
        case 0: m.emplace_back("description", Json(42)); break;
        case 1: break;
        default: m.emplace_back("description", Json(payees[p]));
      }
      if (next() % 6 == 0) m.emplace_back("category", Json(next() % 2 ? "Transfer" : "Groceries"));
      if (next() % 15 == 0) m.emplace_back("transferPairId", Json("tp" + std::to_string(i)));
      m.emplace_back("account", Json(next() % 3 ? "acc_a" : "acc_b"));
      txs.push_back(Json::object(std::move(m)));
    }
    const Json list = Json::array(std::move(txs));
    DetectOptions o;
    o.today = "2024-06-01";
    // Clears what earlier tests or seeds left behind, so this detection is built from the list at
    // hand.
    dropCaches();
    const Json found = detectRecurring(list, o);
    // Guards the comparison below, which two empty results would also pass.
    EXPECT_GE(found.size(), 3u) << "seed " << seed;
    EXPECT_EQ(found.dump(), referenceDetection(list, "2024-06-01").dump()) << "seed " << seed;
  }
}

}  // namespace
}  // namespace tolvar
