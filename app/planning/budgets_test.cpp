/*
 * Pins down how a cap is read, stored, measured and shown, from single functions up to the state
 * store. Tables of cases cover the stored forms, the spending sums, the limit field and the period
 * windows, while separate tests cover changes of the document and the composed view. Most
 * expectations compare whole JSON dumps or finished texts, so a changed key order or wording fails
 * as surely as a wrong sum. Dates are passed in as text, mostly in May 2024, so the results do not
 * depend on the day the tests run. The last test goes through the session store, which outlives a
 * single test and is therefore reset before and after.
 */
#include "planning/budgets.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/ops.hpp"
#include "core/store_ops.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

struct NormaliseCase {
  // JSON text, not a bare value: `150` is a number, while the case written with inner quotes is a
  // JSON string and must not be read as one.
  const char* stored;
  Cap cap;
};

class NormaliseCap : public testing::TestWithParam<NormaliseCase> {};

// Cap's defaulted equality compares amount, period and anchor, so a right amount with a lost
// anchor or a wrong period still fails.
TEST_P(NormaliseCap, ReadsEveryStoredForm) {
  EXPECT_EQ(normaliseCap(J(GetParam().stored)), GetParam().cap) << GetParam().stored;
}

// The amount and period count only as a valid pair. A text amount of "5" beside `weekly` 7 gives 7
// a week, dropping the month too, and the unknown period "daily" turns an amount of 5 into 0.
// makeCap differs on purpose in the last table row below: there an unknown period becomes a week
// and the amount is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseCap,
    testing::Values(NormaliseCase{"150", {150, "week", ""}},
                    NormaliseCase{R"({"weekly":80})", {80, "week", ""}},
                    NormaliseCase{R"({"weekly":"80"})", {0, "week", ""}},
                    NormaliseCase{R"({"amount":500,"period":"month"})", {500, "month", ""}},
                    NormaliseCase{R"({"amount":300,"period":"fortnight","anchor":"2024-05-12"})",
                                  {300, "fortnight", "2024-05-12"}},
                    NormaliseCase{R"({"amount":"5","period":"month","weekly":7})", {7, "week", ""}},
                    NormaliseCase{R"({"amount":5,"period":"daily"})", {0, "week", ""}},
                    NormaliseCase{R"({"monthly":80})", {0, "week", ""}},
                    NormaliseCase{R"("150")", {0, "week", ""}},
                    NormaliseCase{"null", {0, "week", ""}}));

struct MakeCase {
  double amount;
  const char* period;
  const char* today;
  // The exact dump expected, so the order of the keys is part of the check.
  const char* stored;
};

class MakeCap : public testing::TestWithParam<MakeCase> {};

TEST_P(MakeCap, TheStoredForm) {
  const MakeCase& c = GetParam();
  EXPECT_EQ(makeCap(c.amount, c.period, c.today).dump(), c.stored);
}

// Only a week carries `weekly` and only a fortnight carries `anchor`. The two fortnight cases
// reach the same anchor: from Wednesday 15 May it goes back three days to Sunday 12 May, and on
// that Sunday it is today itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeCap,
    testing::Values(MakeCase{150, "week", "2024-05-15", R"({"amount":150,"period":"week","weekly":150})"},
                    // A Wednesday: the fortnights count from the Sunday before.
                    MakeCase{300, "fortnight", "2024-05-15",
                             R"({"amount":300,"period":"fortnight","anchor":"2024-05-12"})"},
                    MakeCase{300, "fortnight", "2024-05-12",
                             R"({"amount":300,"period":"fortnight","anchor":"2024-05-12"})"},
                    MakeCase{500, "month", "2024-05-15", R"({"amount":500,"period":"month"})"},
                    MakeCase{900, "quarter", "2024-05-15", R"({"amount":900,"period":"quarter"})"},
                    MakeCase{5000, "year", "2024-05-15", R"({"amount":5000,"period":"year"})"},
                    MakeCase{20, "daily", "2024-05-15", R"({"amount":20,"period":"week","weekly":20})"}));

// ---- Spent in a window --------------------------------------------------------

const char* kLedger = R"([
  {"date":"2024-05-11","type":"expense","amount":100,"category":"Groceries"},
  {"date":"2024-05-12","type":"expense","amount":40.10,"category":"Groceries"},
  {"date":"2024-05-14","type":"received","amount":30,"category":"Groceries"},
  {"date":"2024-05-15","type":"expense","amount":20,"category":"groceries"},
  {"date":"2024-05-15","type":"expense","amount":25,"category":""},
  {"date":"2024-05-15","type":"expense","amount":60,"category":"Groceries","transferPairId":"tp_a_b"},
  {"date":"2024-05-15","type":"sent","amount":70,"category":"Groceries"},
  {"date":"2024-05-15","type":"expense","amount":80,"category":"Savings"},
  {"date":"2024-05-16","type":"expense","amount":9.90,"category":"Groceries"},
  {"date":"2024-05-18","type":"expense","amount":500,"category":"Groceries"},
  {"date":"2024-05-19","type":"expense","amount":1000,"category":"Groceries"}
])";

// `why` is printed when a case fails, since the category and sums alone would not tell which rule
// broke.
struct SpentCase {
  const char* category;
  PeriodRange window;
  const char* today;
  double spent;
  const char* why;
};

class CapSpent : public testing::TestWithParam<SpentCase> {};

TEST_P(CapSpent, SpendingLessRefundsUpToToday) {
  const SpentCase& c = GetParam();
  // Compared with a small tolerance: 40.10 and 9.90 have no exact binary form, so the order of
  // adding could shift the last bits.
  EXPECT_DOUBLE_EQ(capSpent(J(kLedger), c.category, c.window, c.today), c.spent) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapSpent,
    testing::Values(
        SpentCase{"Groceries", {"2024-05-12", "2024-05-18"}, "2024-05-16", 40.10 - 30 + 9.90,
                  "the refund lowers it; paired and sent rows, other spellings and later rows do not count"},
        SpentCase{"Groceries", {"2024-05-12", "2024-05-18"}, "2024-05-31", 520, "the window's end when today is past it"},
        SpentCase{"Savings", {"2024-05-12", "2024-05-18"}, "2024-05-31", 0, "savings are not spending"},
        SpentCase{"", {"2024-05-12", "2024-05-18"}, "2024-05-31", 0, "no category counts against no cap"}));

// ---- Reading the limit ----------------------------------------------------------

struct LimitCase {
  const char* text;
  std::optional<double> amount;
  // Whether a message is expected at all; its wording is the same for each refused case and is
  // checked in the test body.
  bool message;
};

class ReadCapLimit : public testing::TestWithParam<LimitCase> {};

// Three outcomes are told apart: an amount, a message, or neither. Checking both fields in each
// case catches a reader that gives an amount and a message together.
TEST_P(ReadCapLimit, ANumberAboveZeroThatCanBeRecorded) {
  const LimitCase& c = GetParam();
  const CapLimit r = readCapLimit(c.text);
  EXPECT_EQ(r.amount, c.amount) << c.text;
  EXPECT_EQ(r.message.has_value(), c.message) << c.text;
  // Guards the check of the text by what the case expects, so the other cases do not read an empty
  // optional.
  if (c.message) {
    EXPECT_EQ(*r.message, "A limit can be at most $1,000,000,000,000.00.");
  }
}

// The largest amount itself, 1e12, is accepted and one cent more is refused. A double still tells
// these apart, as its steps at that size are about 0.0001. Blanks around a number are ignored, as
// " 12.5 " shows.
INSTANTIATE_TEST_SUITE_P(Cases, ReadCapLimit,
                         testing::Values(LimitCase{"150", 150, false}, LimitCase{" 12.5 ", 12.5, false},
                                         LimitCase{"1000000000000", 1e12, false},
                                         // Nothing happens, and nothing is said.
                                         LimitCase{"", std::nullopt, false}, LimitCase{"0", std::nullopt, false},
                                         LimitCase{"-5", std::nullopt, false}, LimitCase{"abc", std::nullopt, false},
                                         // Refused with a message: never stored.
                                         LimitCase{"1000000000000.01", std::nullopt, true},
                                         LimitCase{"1e400", std::nullopt, true},
                                         LimitCase{"Infinity", std::nullopt, true}));

TEST(SetCap, AnUnrecordableLimitIsNeverStored) {
  const Json doc = J(R"({"budgetCaps":{},"transactions":[]})");
  // Past the largest recordable amount. (An infinite limit, which the typed
  // text 1e400 reads as, would be written out as null.)
  const std::string args = R"({"state":{"budgetCaps":{}},"category":"Fuel","amount":1000000000000.01,"period":"week","today":"2024-05-15"})";
  // Through `call` the refusal comes back as an `error` reply, while the direct calls below see
  // the ArgError itself. Both routes have to refuse, or a bad limit could reach the document by
  // the other one.
  EXPECT_EQ(Json::parse(call("setCap", args)).dump(), R"({"error":"A limit can be at most $1,000,000,000,000.00."})");
  EXPECT_THROW(setCap(doc, "Fuel", 2e12, "month", "2024-05-15"), ArgError);
  // Passed directly because JSON has no way to write an infinite number.
  EXPECT_THROW(setCap(doc, "Fuel", std::numeric_limits<double>::infinity(), "month", "2024-05-15"), ArgError);
  EXPECT_EQ(Json::parse(call("makeCap", R"({"amount":2e12,"period":"week","today":"2024-05-15"})")).dump(),
            R"({"error":"A limit can be at most $1,000,000,000,000.00."})");
}

TEST(SetCap, SetsReplacesAndRemoves) {
  const Json doc = J(R"({"budgetCaps":{"Fuel":{"weekly":80}},"transactions":[]})");
  // `same` asks for the very document, not an equal copy, because an unchanged document is how a
  // caller learns that nothing happened.
  EXPECT_TRUE(setCap(doc, "", 50, "week", "2024-05-15").same(doc));
  EXPECT_TRUE(setCap(doc, "Fuel", 0, "week", "2024-05-15").same(doc));
  const Json set = setCap(doc, "Groceries", 150, "fortnight", "2024-05-15");
  // The neighbouring Fuel cap keeps its older form: setting one cap does not rewrite the others.
  EXPECT_EQ(set["budgetCaps"].dump(),
            R"({"Fuel":{"weekly":80},"Groceries":{"amount":150,"period":"fortnight","anchor":"2024-05-12"}})");
  // A day later the Sunday on or before today is still 12 May, so the new cap equals the stored
  // one and the document comes back untouched.
  EXPECT_TRUE(setCap(set, "Groceries", 150, "fortnight", "2024-05-16").same(set));
  // The stored cap is replaced whole, not merged: no `weekly` is left over from the old form to
  // contradict the month.
  EXPECT_EQ(setCap(set, "Fuel", 90, "month", "2024-05-15")["budgetCaps"]["Fuel"].dump(),
            R"({"amount":90,"period":"month"})");
  EXPECT_EQ(removeCap(set, "Fuel")["budgetCaps"].dump(),
            R"({"Groceries":{"amount":150,"period":"fortnight","anchor":"2024-05-12"}})");
  EXPECT_TRUE(removeCap(set, "Travel").same(set));
  // A missing or null setting reads as no caps.
  EXPECT_EQ(setCap(J(R"({"budgetCaps":null})"), "Fuel", 5, "month", "2024-05-15")["budgetCaps"].dump(),
            R"({"Fuel":{"amount":5,"period":"month"}})");
}

// ---- The view model --------------------------------------------------------------

Json viewOf(const char* caps, const char* transactions, const char* today, const char* extra = "") {
  // `extra` is pasted in just before the closing brace, so it must bring its own leading comma.
  return budgetsView(J(std::string(R"({"budgetCaps":)") + caps + R"(,"transactions":)" + transactions + extra + "}"),
                     today);
}

// 520 of 500 is really 104%, but the bar stops at 100 and the amount left stops at $0.00; the
// $20.00 beyond the limit appears only as the excess in the `over` list.
TEST(BudgetsView, ACapOverItsLimit) {
  const Json v = viewOf(R"({"Groceries":{"amount":500,"period":"month"}})",
                        R"([{"date":"2024-05-02","type":"expense","amount":520,"category":"Groceries"}])", "2024-05-20");
  EXPECT_EQ(v["over"].dump(),
            R"({"title":"1 cap over the limit","lines":[{"category":"Groceries",)"
            R"("text":": $520.00 of $500.00 this month, ","excess":"$20.00 over"}]})");
  EXPECT_EQ(v["caps"][0].dump(),
            R"({"category":"Groceries","emoji":"🛒","over":true,"spent":"$520.00","ofLimit":"of $500.00 this month",)"
            R"("used":100,"tone":"over","window":"1 May to 31 May 2024","usage":"100% used, $0.00 left"})");
  // Null, not an empty text, once there is a cap to show.
  EXPECT_TRUE(v["empty"].isNull());
}

// Spending is 20 - 50 = -30. The bar is held at 0, yet the refund still counts in full towards
// what is left: 150 + 30 = 180.
TEST(BudgetsView, RefundsBeyondSpendingDrawNoBarBackwards) {
  const Json v = viewOf(R"({"Travel":{"amount":150,"period":"week","weekly":150}})",
                        R"([{"date":"2024-05-13","type":"expense","amount":20,"category":"Travel"},
                            {"date":"2024-05-14","type":"received","amount":50,"category":"Travel"}])",
                        "2024-05-15");
  const Json& card = v["caps"][0];
  EXPECT_EQ(card["used"].asNumber(), 0);
  EXPECT_EQ(card["tone"].asString(), "ok");
  EXPECT_EQ(card["spent"].asString(), "-$30.00");
  EXPECT_EQ(card["usage"].asString(), "0% used, $180.00 left");
  EXPECT_FALSE(card["over"].asBool());
}

// `monthly` is not a known form, so the limit reads as 0 with 0 spent. Reaching a limit counts as
// over elsewhere, so 0 of 0 needs its own exception, and the percentage must come out as 0
// although there is nothing to divide by.
TEST(BudgetsView, AnUnreadableCapIsNeverOver) {
  const Json v = viewOf(R"({"Fuel":{"monthly":80}})", "[]", "2024-05-15");
  EXPECT_FALSE(v["caps"][0]["over"].asBool());
  EXPECT_TRUE(v["over"].isNull());
  EXPECT_EQ(v["caps"][0]["usage"].asString(), "0% used, $0.00 left");
}

struct WindowCase {
  const char* cap;
  const char* today;
  const char* window;
  const char* ofLimit;
  const char* why;
};

class CapWindows : public testing::TestWithParam<WindowCase> {};

TEST_P(CapWindows, EachPeriodAtItsBoundaries) {
  const WindowCase& c = GetParam();
  // The joined string is a temporary that lives until the end of this statement, long enough for
  // viewOf to read the pointer.
  const Json v = viewOf((std::string(R"({"Fuel":)") + c.cap + "}").c_str(), "[]", c.today);
  EXPECT_EQ(v["caps"][0]["window"].asString(), c.window) << c.why;
  EXPECT_EQ(v["caps"][0]["ofLimit"].asString(), c.ofLimit) << c.why;
}

// Pairs of neighbouring days catch a boundary that is off by one. From the anchor 12 May the first
// fortnight runs 14 days, to 25 May, and 26 May opens the second. The text names only the year of
// the window's end, so "1 Jul to 30 Jun 2024" starts in July 2023.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapWindows,
    testing::Values(
        WindowCase{"60", "2024-05-18", "12 May to 18 May 2024", "of $60.00 this week", "a week ends on Saturday"},
        WindowCase{"60", "2024-05-19", "19 May to 25 May 2024", "of $60.00 this week", "and starts on Sunday"},
        WindowCase{R"({"amount":300,"period":"fortnight","anchor":"2024-05-12"})", "2024-05-25",
                   "12 May to 25 May 2024", "of $300.00 this fortnight", "the first fortnight from its anchor"},
        WindowCase{R"({"amount":300,"period":"fortnight","anchor":"2024-05-12"})", "2024-05-26",
                   "26 May to 8 Jun 2024", "of $300.00 this fortnight", "the second"},
        WindowCase{R"({"amount":300,"period":"fortnight"})", "2024-01-20", "7 Jan to 20 Jan 2024",
                   "of $300.00 this fortnight", "no anchor: from 7 January 2024"},
        WindowCase{R"({"amount":900,"period":"quarter"})", "2024-03-31", "1 Jan to 31 Mar 2024",
                   "of $900.00 this quarter", "the last day of a quarter"},
        WindowCase{R"({"amount":900,"period":"quarter"})", "2024-04-01", "1 Apr to 30 Jun 2024",
                   "of $900.00 this quarter", "a quarter starts"},
        WindowCase{R"({"amount":5000,"period":"year"})", "2024-06-30", "1 Jul to 30 Jun 2024",
                   "of $5,000.00 this financial year", "30 June ends the financial year"},
        WindowCase{R"({"amount":5000,"period":"year"})", "2024-07-01", "1 Jul to 30 Jun 2025",
                   "of $5,000.00 this financial year", "1 July starts the next"},
        WindowCase{R"({"amount":5000,"period":"year"})", "2024-08-15", "1 Jul to 30 Jun 2025",
                   "of $5,000.00 this financial year", "a cap set in August"}));

TEST(BudgetsView, FormCardsInOrderAndTheEmptyText) {
  const Json empty = viewOf("{}", "[]", "2024-05-15", R"(,"deletedCategories":["Uni"],
    "customCategories":[{"name":"Pets","emoji":"🐶"},{"name":"Fuel","emoji":"🚗"}])");
  EXPECT_EQ(empty["empty"].asString(), "No caps set yet. Pick a category, a period and a limit above.");
  std::vector<std::string> labels;
  for (const Json& o : empty["form"]["categories"].items()) labels.push_back(o["label"].asString());
  // The deleted category Uni is not offered, the custom Fuel does not list that name twice, and
  // Pets follows the others.
  EXPECT_EQ(labels, (std::vector<std::string>{"🍜 Food & Drink", "🛒 Groceries", "🚌 Transport", "🚗 Fuel",
                                              "💡 Utilities", "🏠 Rent & Housing", "🛍️ Shopping", "📱 Subscriptions",
                                              "🧾 Tax", "🧴 Personal Care", "✈️ Travel", "🛡️ Insurance",
                                              "🏋️ Gym & Sport", "📦 Miscellaneous", "Pets"}));
  EXPECT_EQ(empty["form"]["periods"][4].dump(), R"({"value":"year","label":"Yearly"})");

  const Json v = viewOf(R"({"travel":10,"Fuel":10,"Ábaco":10,"Food & Drink":{"amount":5,"period":"month"}})",
                        R"([{"date":"2024-05-14","type":"expense","amount":10,"category":"Fuel"},
                            {"date":"2024-05-14","type":"expense","amount":6,"category":"Food & Drink"}])",
                        "2024-05-15");
  std::vector<std::string> order;
  for (const Json& c : v["caps"].items()) order.push_back(c["category"].asString());
  // Locale order, not byte order: by bytes the accented Ábaco would come last instead of first.
  EXPECT_EQ(order, (std::vector<std::string>{"Ábaco", "Food & Drink", "Fuel", "travel"}));
  // Fuel stands at exactly 10 of 10 and Food & Drink at 6 of 5, so reaching the limit already
  // counts as over.
  EXPECT_EQ(v["over"]["title"].asString(), "2 caps over the limit");
  EXPECT_EQ(v["caps"][0]["emoji"].asString(), "");
  EXPECT_EQ(v["caps"][0]["tone"].asString(), "ok");
}

// The warning starts at 80% of the limit and uses the exact share: 79.99 of 100 is still ok,
// though it would round to 80. At 99.99 the usage text rounds up to 100%, but the tone stays at
// warn because the limit is not reached.
TEST(BudgetsView, BarTones) {
  const char* caps = R"({"A":100,"B":100,"C":100})";
  const Json v = viewOf(caps, R"([{"date":"2024-05-14","type":"expense","amount":79.99,"category":"A"},
    {"date":"2024-05-14","type":"expense","amount":80,"category":"B"},
    {"date":"2024-05-14","type":"expense","amount":99.99,"category":"C"}])", "2024-05-15");
  EXPECT_EQ(v["caps"][0]["tone"].asString(), "ok");
  EXPECT_EQ(v["caps"][1]["tone"].asString(), "warn");
  EXPECT_EQ(v["caps"][2]["tone"].asString(), "warn");
  EXPECT_EQ(v["caps"][2]["usage"].asString(), "100% used, $0.01 left");  // rounded, and not over
  EXPECT_FALSE(v["caps"][2]["over"].asBool());
}

// Caps live in the document's setting, changed through the state store.
TEST(BudgetCaps, ThroughTheStateStore) {
  resetSessionStore();
  // An ASSERT, since the steps below mean nothing without a loaded document.
  ASSERT_EQ(Json::parse(call("storeLoad", R"({"today":"2024-05-15","document":{"transactions":[
    {"id":"t1","date":"2024-05-14","type":"expense","amount":30,"category":"Fuel"}],"accounts":[],"budgetCaps":{}}})"))
                .has("ok"),
            true);
  // `today` goes beside `args`, not inside them, so setCap has to take the day from the change's
  // context. `args` is pasted in as raw JSON.
  const auto change = [](const char* op, const char* args) {
    return Json::parse(call("storeChange", std::string(R"({"op":")") + op + R"(","args":)" + args +
                                               R"(,"now":"2024-05-15T01:00:00.000Z","today":"2024-05-15"})"));
  };
  EXPECT_TRUE(change("setCap", R"({"category":"Fuel","amount":20,"period":"fortnight"})")["ok"]["changed"].asBool());
  const Json view = Json::parse(call("storeQuery", R"({"op":"budgetsView","args":{"today":"2024-05-15"}})"))["ok"];
  // The window starting on 12 May proves that the day reached the anchor.
  EXPECT_EQ(view["caps"][0]["window"].asString(), "12 May to 25 May 2024");
  EXPECT_TRUE(view["caps"][0]["over"].asBool());
  EXPECT_EQ(sessionStore().state()["budgetCaps"].dump(),
            R"({"Fuel":{"amount":20,"period":"fortnight","anchor":"2024-05-12"}})");
  // An empty category is a change that does nothing: the reply is still `ok`, with `changed`
  // false. The limit beyond the largest amount gets an `error` instead.
  EXPECT_FALSE(change("setCap", R"({"category":"","amount":20,"period":"week"})")["ok"]["changed"].asBool());
  EXPECT_EQ(change("setCap", R"({"category":"Fuel","amount":2e12,"period":"week"})").dump(),
            R"({"error":"A limit can be at most $1,000,000,000,000.00."})");
  // That this still reports a change shows the refused limit left the earlier Fuel cap in place.
  EXPECT_TRUE(change("removeCap", R"({"category":"Fuel"})")["ok"]["changed"].asBool());
  EXPECT_EQ(sessionStore().state()["budgetCaps"].dump(), "{}");
  resetSessionStore();
}

}  // namespace
}  // namespace tolvar
