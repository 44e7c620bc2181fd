/*
 * Tests the loans model end to end: typed or stored loans go in as Json, and the checks read the
 * composed texts, figures and chart points that come out. The view tests run through one helper
 * that fixes the date format and today's date, so the expected balances and dates hold on whatever
 * day the tests run. Further groups cover the editor with its save, the calculator, and the same
 * operations called by name, both with a list passed in and against the session store. That store
 * is shared state, so the test that loads it resets it before and after. The expected figures
 * follow from the inputs by ordinary loan arithmetic, so changing a fixture means working them out
 * again.
 */
#include "planning/loans_view.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"
#include "core/store_ops.hpp"
#include "planning/date_display.hpp"
#include "planning/money.hpp"

namespace tolvar {
namespace {

// Builds a loan from shared defaults, with the given fields laid over them. A test that lists two
// loans has to give the second its own id, since the default is "l1" for both.
Json loan(std::initializer_list<JsonMember> fields) {
  Json l = Json::obj({{"id", "l1"}, {"name", "Home"}, {"kind", "mortgage"}, {"freq", "monthly"},
                      {"startDate", "2024-01-15"}});
  // with() answers a new value and leaves the old one as it was, so the result must be assigned
  // back. A field such as "kind" replaces its default, while "principal" is added.
  for (const auto& [k, v] : fields) l = l.with(k, v);
  return l;
}

// Gives the model as it stands on 21 December 2026. No format is set in the options, so dates
// follow the stored preference. That is saved anew on each call, which keeps a preference left by
// another test from changing the expected texts.
Json view(const Json& loans, std::vector<std::string> expanded = {}, Json editor = Json(), Json calculator = Json()) {
  saveDateFormat("slash");
  LoansViewOptions o;
  o.today = "2026-12-21";
  o.expanded = std::move(expanded);
  o.editor = std::move(editor);
  o.calculator = std::move(calculator);
  return loansView(loans, o);
}

// The sentence its pieces make.
Json sentence(const Json& parts) {
  // The pieces are joined with nothing between them, so the spaces must be part of the pieces
  // themselves, as in "Paying $120.50 extra each month saves ".
  std::string text;
  for (const Json& p : parts.items()) text += p["text"].asString();
  return Json(text);
}

// At 0.5% a month over 360 months the level repayment is $2,997.75, and the extra makes it
// $3,497.75. Paying that clears the loan in 252 months instead of 360. The balances, dates and
// savings expected below all rest on these numbers.
const Json kMortgage = loan({{"principal", 500000}, {"annualRate", 6}, {"termYears", 30}, {"extra", 500}});

TEST(LoansView, EmptyAndHeader) {
  // With no loans the figures are null, not a row of zeros, and the view gets an empty-state text
  // in their place.
  const Json empty = view(Json::array());
  EXPECT_EQ(empty["subtitle"], Json("Mortgages, car loans, anything you are paying down"));
  EXPECT_EQ(empty["empty"]["title"], Json("No loans tracked yet."));
  EXPECT_TRUE(empty["figures"].isNull());
  EXPECT_EQ(empty["loans"].size(), 0u);

  const Json student = loan({{"id", "s"}, {"name", ""}, {"kind", "student"}, {"principal", 24000}, {"annualRate", 3.2}});
  const Json v = view(Json::arr({kMortgage, student}));
  // The mortgage's $461,940 and the student loan's $24,000 add up to $485,940. The sum is marked
  // as an estimate because the mortgage balance is worked out from its schedule.
  EXPECT_EQ(v["subtitle"], Json("2 loans \u00b7 Est. $485,940 still owing"));
  const Json& items = v["figures"]["items"];
  EXPECT_EQ(items[0]["label"], Json("Still owing"));
  EXPECT_EQ(items[0]["value"], Json("$485,940"));
  EXPECT_EQ(items[0]["badge"]["text"], Json("Est."));
  EXPECT_EQ(items[0]["sub"], Json("Across 2 loans"));
  EXPECT_EQ(items[1]["value"], Json("$3,498"));  // the student loan is repaid through tax
  EXPECT_EQ(items[1]["sub"], Json("A month, not counting HELP"));
  EXPECT_EQ(items[2]["value"], Json("$379,690"));
  EXPECT_EQ(items[2]["sub"], Json("Over the life of them"));
  // Both principals count as borrowed: 500,000 + 24,000 + 379,690 of interest gives 903,690,
  // although the student loan adds nothing to the monthly figure.
  EXPECT_EQ(items[3]["value"], Json("$903,690"));
  EXPECT_EQ(items[3]["sub"], Json("Borrowed plus interest"));
  // The font size is part of the model; the test holds it to a range and not to one value.
  EXPECT_GE(v["figures"]["fontSize"].asNumber(), 13);
  EXPECT_LE(v["figures"]["fontSize"].asNumber(), 22);
}

TEST(LoansView, LoanCard) {
  // Fees are added here so that the APR differs from the nominal rate, which is what brings the
  // seventh fact onto the card.
  const Json model = view(Json::arr({kMortgage.with("upfrontFees", 2000)}));
  EXPECT_EQ(model["hints"]["ear"], Json("What the interest costs across a year once each period\u2019s interest starts "
                                         "earning interest of its own."));
  EXPECT_EQ(model["hints"]["apr"].asString().substr(0, 30), "The nominal rate once fees are");
  EXPECT_EQ(model["labels"]["owing"], Json("still owing"));
  EXPECT_EQ(model["labels"]["hideSchedule"], Json("Hide schedule"));
  const Json card = model["loans"][0];
  EXPECT_EQ(card["type"], Json("loan"));
  EXPECT_EQ(card["meta"], Json("Mortgage \u00b7 6% \u00b7 Monthly"));
  // From 15 January 2024 the first repayment falls on 15 February, so 35 have been made by 21
  // December 2026. After those, $461,940 is left.
  EXPECT_EQ(card["balance"], Json("$461,940"));
  EXPECT_EQ(card["paid"], Json("Est. 8% paid off"));
  EXPECT_EQ(card["percent"], Json(8));
  // The bar and the text round differently: 38,060 paid of 500,000 is 7.61%, which the bar keeps
  // to two decimals while the text and percent show 8.
  EXPECT_EQ(card["bar"], Json("7.61%"));
  // 252 repayments in all less the 35 already made.
  EXPECT_EQ(card["toGo"], Json("217 payments to go"));
  const Json& facts = card["facts"];
  EXPECT_EQ(facts[0]["label"], Json("Repayment"));
  // The repayment shown includes the extra: 2,997.75 + 500.
  EXPECT_EQ(facts[0]["value"], Json("$3,497.75"));
  EXPECT_EQ(facts[1]["value"], Json("Est. 15/01/2045"));
  EXPECT_EQ(facts[2]["label"], Json("Interest so far"));
  EXPECT_EQ(facts[4]["label"], Json("Monthly rate"));
  EXPECT_EQ(facts[4]["value"], Json("0.500%"));
  // The effective rate of 0.5% a month compounded twelve times: 1.005^12 - 1 is about 6.17%.
  EXPECT_EQ(facts[5]["value"], Json("6.17%"));
  EXPECT_EQ(facts[5]["hint"], Json("ear"));
  EXPECT_EQ(facts[6]["label"], Json("With fees (APR)"));
  EXPECT_EQ(facts[6]["hint"], Json("apr"));
  EXPECT_EQ(card["editLabel"], Json("Edit Home"));
  // Interest without the extra is about $579,191 and with it $379,690, a saving of $199,501. The
  // time is 360 - 252 = 108 months, or 9 years.
  EXPECT_EQ(sentence(card["saving"]),
            Json("Paying $500 extra each month saves an estimated $199,501 in interest and finishes about 9 years "
                 "sooner."));
  EXPECT_FALSE(card["scheduleOpen"].asBool());
  // A closed schedule is absent from the card altogether, so no rows are sent for loans the user
  // has not opened.
  EXPECT_FALSE(card.has("schedule"));

  // Without fees the APR equals the nominal rate and is not shown; without
  // an extra there is no saving.
  const Json plain = view(Json::arr({kMortgage.with("extra", "")}))["loans"][0];
  EXPECT_EQ(plain["facts"].size(), 6u);
  EXPECT_FALSE(plain.has("saving"));
  // An extra with cents is written with them.
  const Json centsExtra = view(Json::arr({kMortgage.with("extra", 120.5)}))["loans"][0];
  EXPECT_EQ(centsExtra["saving"][0]["text"], Json("Paying $120.50 extra each month saves "));
  EXPECT_TRUE(card["saving"][1]["marker"].asBool());
}

TEST(LoansView, StudentAndBlockedCards) {
  // A student loan with neither a term nor a repayment has no schedule to work out, so it gets the
  // "help" card and its balance stays at the amount borrowed. The empty name falls back to the
  // text for its kind.
  const Json help = view(Json::arr({loan({{"name", ""}, {"kind", "student"}, {"principal", 24000}, {"annualRate", 3.2}})}))["loans"][0];
  EXPECT_EQ(help["type"], Json("help"));
  EXPECT_EQ(help["name"], Json("Student (HELP/HECS)"));
  EXPECT_EQ(help["balance"], Json("$24,000"));
  EXPECT_EQ(help["note"], Json("Repaid through your tax return"));
  EXPECT_EQ(help["indexation"], Json("Indexed 3.2% each 1 June"));

  // The first month's interest is 50,000 x 0.005 = $250, more than the $100 repaid, so there is no
  // pay-off date to show.
  const Json blocked = view(Json::arr({loan({{"principal", 50000}, {"annualRate", 6}, {"repayment", 100}})}))["loans"][0];
  EXPECT_EQ(blocked["type"], Json("blocked"));
  EXPECT_EQ(blocked["meta"], Json("Mortgage \u00b7 Monthly"));
  EXPECT_EQ(blocked["balance"], Json("$50,000"));
  EXPECT_EQ(blocked["warning"], Json("The repayment is smaller than the interest charged each period, so the balance "
                                     "grows instead of falling."));

  // A student loan with a schedule speaks of indexation and shows no rate.
  const Json indexed = view(Json::arr({loan({{"kind", "student"}, {"principal", 24000}, {"annualRate", 3.2},
                                             {"termYears", 10}, {"extra", 50}})}))["loans"][0];
  // The term is what turns the same kind of loan from a "help" card into an ordinary "loan" card
  // with facts and a saving.
  EXPECT_EQ(indexed["type"], Json("loan"));
  EXPECT_EQ(indexed["meta"], Json("Student (HELP/HECS) \u00b7 Monthly"));
  EXPECT_EQ(indexed["facts"][2]["label"], Json("Indexation so far"));
  EXPECT_EQ(indexed["indexation"], Json("Indexed 3.2% each 1 June"));
  EXPECT_NE(sentence(indexed["saving"]).asString().find(" in indexation and "), std::string::npos);
}

// The loan that needs more repayments than a schedule holds: shown as not
// clearing, with the balance of its rows and the cap as its reason.
TEST(LoansView, CappedLoanIsNotPaidOff) {
  // A hundred years of weekly repayments is about 5,200, well over the cap of 2,400. More than
  // 2,900 weeks have also passed since the start, so the rows run out before today and the balance
  // is the one after the 2,400th.
  const Json card = view(Json::arr({loan({{"freq", "weekly"}, {"startDate", "1970-01-01"}, {"principal", 500000},
                                          {"annualRate", 5}, {"termYears", 100}})}))["loans"][0];
  EXPECT_EQ(card["type"], Json("blocked"));
  EXPECT_EQ(card["balance"], Json("$469,263"));
  EXPECT_EQ(card["badge"]["text"], Json("Est."));
  EXPECT_EQ(card["warning"],
            Json("This loan needs more than 2,400 repayments to clear, so Tolvar cannot show when it ends."));
}

// One loan length and the table expected for it. A null gap means the rows are shown in full.
struct TableCase {
  int rows;
  size_t shown;  // lines in the table, the gap line included
  const char* gap;
};

class ScheduleTableTest : public testing::TestWithParam<TableCase> {};

TEST_P(ScheduleTableTest, ShortensTheMiddle) {
  const auto& c = GetParam();
  // With no interest and a term of rows / 12 years, the loan takes exactly `rows` monthly
  // repayments of $100. That makes the length of the schedule easy to choose.
  const Json l = loan({{"principal", c.rows * 100}, {"annualRate", 0}, {"termYears", c.rows / 12.0}});
  const Json card = view(Json::arr({l}), {"l1"})["loans"][0];
  EXPECT_TRUE(card["scheduleOpen"].asBool());
  const Json& rows = card["schedule"]["rows"];
  // An assertion that stops the test, because the checks below index into the rows.
  ASSERT_EQ(rows.size(), c.shown) << c.rows;
  if (c.gap) {
    EXPECT_EQ(rows[24]["gap"], Json(c.gap));
    EXPECT_EQ(rows[25]["n"], Json(std::to_string(c.rows - 1)));
    EXPECT_EQ(rows[26]["n"], Json(std::to_string(c.rows)));
  } else {
    EXPECT_EQ(rows[c.shown - 1]["n"], Json(std::to_string(c.rows)));
  }
  EXPECT_EQ(rows[0]["payment"], Json("$100.00"));
  EXPECT_EQ(rows[0]["balance"].asString(), "$" + formatMoneyWhole((c.rows - 1) * 100));
}

// The cases sit on both sides of the limit. 26 rows are shown in full; 27 is the shortest schedule
// with a gap, which hides a single row and so still takes 27 lines.
INSTANTIATE_TEST_SUITE_P(Loans, ScheduleTableTest,
                         testing::Values(TableCase{12, 12, nullptr}, TableCase{25, 25, nullptr},
                                         TableCase{26, 26, nullptr}, TableCase{27, 27, "\u2026 1 more payments \u2026"},
                                         TableCase{60, 27, "\u2026 34 more payments \u2026"}));

TEST(LoansView, ChartWithAndWithoutTheExtra) {
  const Json chart = view(Json::arr({kMortgage}), {"l1"})["loans"][0]["chart"];
  // The line without the extra comes first, and its 360 months set the width of the chart for both
  // lines.
  ASSERT_EQ(chart["lines"].size(), 2u);
  EXPECT_EQ(chart["lines"][0]["label"], Json("Without the extra"));
  EXPECT_EQ(chart["lines"][1]["label"], Json("With $500 extra"));
  EXPECT_EQ(chart["description"],
            Json("Balance from $500,000 down to $0 by 15/01/2054, or by 15/01/2045 with the extra."));
  // Both lines start at the full balance at the left and end at nothing; the
  // one with the extra ends sooner, so further left.
  const std::string base = chart["lines"][0]["points"].asString();
  const std::string extra = chart["lines"][1]["points"].asString();
  EXPECT_EQ(base.substr(0, 8), "4.0,4.0 ");
  // The last point lies at the right and bottom edges: x runs from 4 to 316 and y from 4 at the
  // full balance to 116 at nothing.
  EXPECT_EQ(base.substr(base.rfind(' ') + 1), "316.0,116.0");
  // The loan with the extra ends after 252 of 360 months, so its last x is 4 + 312 x 0.7 = 222.4.
  EXPECT_EQ(extra.substr(extra.rfind(' ') + 1), jsToFixed(4 + 312.0 * 252 / 360, 1) + ",116.0");

  // An extra of zero counts as none, so there is one line and its label does not mention an extra.
  const Json single = view(Json::arr({kMortgage.with("extra", 0)}), {"l1"})["loans"][0]["chart"];
  ASSERT_EQ(single["lines"].size(), 1u);
  EXPECT_EQ(single["lines"][0]["label"], Json("Balance"));
}

TEST(LoansView, InvalidLoansLeftOut) {
  // A rate of 400 fails validation. The loan is missing from the cards and also from the count in
  // the subtitle.
  const Json v = view(Json::arr({kMortgage, loan({{"id", "bad"}, {"annualRate", 400}})}));
  EXPECT_EQ(v["loans"].size(), 1u);
  EXPECT_EQ(v["subtitle"].asString().substr(0, 6), "1 loan");
}

// Runs a draft through the whole view with no loans stored. It does not pass isNew, so the title
// has to follow from the draft itself.
Json editor(Json draft) { return view(Json::array(), {}, Json::obj({{"draft", std::move(draft)}}))["editor"]; }

TEST(LoansEditor, MessagePreviewAndFields) {
  const Json fresh = editor(loanDraft(Json::array(), "", "2026-12-21"));
  EXPECT_EQ(fresh["title"], Json("Add loan"));
  // An untouched new draft can be saved although it has nothing to preview yet.
  EXPECT_TRUE(fresh["canSave"].asBool());
  EXPECT_TRUE(fresh["preview"].isNull());
  EXPECT_EQ(fresh["fields"][6]["value"], Json("2026-12-21"));
  EXPECT_EQ(fresh["fields"].size(), 11u);  // a mortgage has the property value

  const Json typed = editor(Json::obj({{"id", "l1"}, {"kind", "car"}, {"principal", "30000"}, {"annualRate", "8.5"},
                                       {"termYears", "5"}, {"freq", "fortnightly"}}));
  EXPECT_EQ(typed["title"], Json("Edit loan"));
  EXPECT_EQ(typed["fields"].size(), 10u);
  // Five years of fortnights is 130 payments, and 130 x 283.64 less the 30,000 borrowed leaves
  // about $6,873 of interest.
  EXPECT_EQ(typed["preview"], Json("Repayment $283.64 \u00b7 total interest $6,873 \u00b7 130 payments"));

  const Json bad = editor(Json::obj({{"principal", "-5"}, {"annualRate", "6"}, {"termYears", "5"}}));
  EXPECT_EQ(bad["message"], Json("Enter an amount borrowed from $0 to $10 billion."));
  EXPECT_FALSE(bad["canSave"].asBool());
  EXPECT_TRUE(bad["preview"].isNull());

  // At 100% a year over 5,200 weeks the level repayment is practically equal to the interest, so
  // the balance hardly moves. The input is valid, so the trouble shows as a warning in the
  // preview.
  const Json stuck = editor(Json::obj({{"principal", "50000"}, {"annualRate", "100"}, {"termYears", "100"}, {"freq", "weekly"}}));
  EXPECT_TRUE(stuck["previewWarning"].asBool());
}

TEST(LoansEditor, SaveAddsEditsAndRefuses) {
  // `lender` and `fv` stand for members the editor has no field for; a save has to carry them
  // over.
  const Json state = Json::obj({{"loans", Json::arr({kMortgage.with("lender", "Big Bank").with("fv", 1000)})}});
  // Unchanged: the very same document.
  const Json draft = loanDraft(state["loans"], "l1", "2026-12-21");
  EXPECT_EQ(draft["principal"], Json("500000"));
  // same() compares identity, not content. The typed "500000" must be recognised as the stored
  // number 500000, or an untouched draft would produce a new document.
  EXPECT_TRUE(saveLoan(state, draft).same(state));

  // Typed texts are stored in their proper form: "750" becomes a number and the name loses its
  // outer spaces.
  const Json edited = saveLoan(state, draft.with("extra", "750").with("name", "  Home loan "));
  const Json& l = edited["loans"][0];
  EXPECT_EQ(l["extra"], Json(750));
  EXPECT_EQ(l["name"], Json("Home loan"));
  EXPECT_EQ(l["lender"], Json("Big Bank"));  // members the editor does not show are kept
  EXPECT_EQ(l["fv"], Json(1000));
  EXPECT_EQ(edited["loans"].size(), 1u);

  const Json added = saveLoan(state, loanDraft(state["loans"], "", "2026-12-21").with("principal", "30000").with("upfrontFees", ""));
  ASSERT_EQ(added["loans"].size(), 2u);
  const Json& fresh = added["loans"][1];
  EXPECT_FALSE(fresh.has("id"));  // the store gives it one
  EXPECT_EQ(fresh["principal"], Json(30000));
  // A fee left blank stays an empty text and is not turned into 0.
  EXPECT_EQ(fresh["upfrontFees"], Json(""));
  EXPECT_EQ(fresh["purpose"], Json("owner"));
  EXPECT_EQ(fresh["repaymentType"], Json("pi"));
  EXPECT_EQ(fresh["rateType"], Json("variable"));
  EXPECT_EQ(fresh["startDate"], Json("2026-12-21"));

  try {
    saveLoan(state, draft.with("termYears", "120"));
    // Reached when the save does not throw; FAIL then ends the test. The catch takes ArgError
    // alone, so an exception of another type also fails the test.
    FAIL() << "an invalid loan was saved";
  } catch (const ArgError& e) {
    EXPECT_STREQ(e.what(), "Enter a term from 0 to 100 years.");
  }
}

// One set of calculator inputs and its outcome. When `value` is null, `note` holds the error or
// the empty-state text, whichever the model gives.
struct CalcCase {
  Json inputs;
  const char* value;  // the result's value, or nullptr
  const char* note;   // the note, error or empty text
};

class CalculatorTest : public testing::TestWithParam<CalcCase> {};

TEST_P(CalculatorTest, ValueAndNote) {
  const auto& c = GetParam();
  const Json m = loanCalculator(c.inputs);
  if (c.value) {
    EXPECT_EQ(m["result"]["value"], Json(c.value)) << c.inputs.dump();
    // Streaming the inputs into the message tells which case failed, since the cases share this
    // one body.
    EXPECT_EQ(m["result"]["note"], Json(c.note)) << c.inputs.dump();
  } else if (m["error"].isString()) {
    EXPECT_EQ(m["error"], Json(c.note)) << c.inputs.dump();
  } else {
    EXPECT_EQ(m["empty"]["text"], Json(c.note)) << c.inputs.dump();
  }
}

// Compounding is monthly: 1.005^120 is 1.819397, which gives $18,193.97. The perpetuity divides by
// rate less growth, 6,000 / (0.05 - 0.02) = 200,000, so growth equal to the rate has no answer. A
// term of 0.01 years is about 0.12 of a month and counts as no period. Where both amount and rate
// are out of range, the amount's message wins.
INSTANTIATE_TEST_SUITE_P(
    Loans, CalculatorTest,
    testing::Values(
        CalcCase{Json::obj({}), "$18,193.97", "$10,000 compounding at 6% for 10 years."},
        CalcCase{Json::obj({{"tab", "present"}}), "$5,496.33", "What $10,000 in 10 years is worth today at 6%."},
        CalcCase{Json::obj({{"tab", "annuity"}}), "$45,036.73", "120 payments of $500 at 6%."},
        CalcCase{Json::obj({{"tab", "repayment"}}), "$111.02", "Borrowing $10,000 at 6% over 10 years."},
        CalcCase{Json::obj({{"tab", "perpetuity"}, {"rate", "5"}, {"growth", "2"}}), "$200,000.00",
                 "$6,000 a year forever, discounted at 5%, growing 2%."},
        CalcCase{Json::obj({{"tab", "perpetuity"}, {"rate", "5"}}), "$120,000.00",
                 "$6,000 a year forever, discounted at 5%."},
        CalcCase{Json::obj({{"tab", "perpetuity"}, {"rate", "5"}, {"growth", "5"}}), nullptr,
                 "Growth of 5% is not below the 5% discount rate, so this has no finite value."},
        CalcCase{Json::obj({{"tab", "annuity"}, {"years", "0"}}), nullptr,
                 "A stream of payments needs a number of them. Set the years to at least one period."},
        CalcCase{Json::obj({{"tab", "repayment"}, {"years", "0.01"}}), nullptr,
                 "A loan has to run for some time before it has a repayment. Set the years to at least one period."},
        CalcCase{Json::obj({{"amount", "-1"}, {"rate", "500"}}), nullptr, "Enter amounts and years of 0 or more."},
        CalcCase{Json::obj({{"tab", "annuity"}, {"payment", "abc"}}), nullptr, "Enter amounts and years of 0 or more."},
        CalcCase{Json::obj({{"rate", "101"}}), nullptr, "Enter a rate from 0 to 100%."}));

TEST(LoansCalculator, TabsFieldsAndDetails) {
  const Json m = loanCalculator(Json::obj({{"tab", "perpetuity"}}));
  EXPECT_EQ(m["tabs"].size(), 5u);
  EXPECT_TRUE(m["tabs"][3]["selected"].asBool());
  EXPECT_EQ(m["fields"][1]["label"], Json("Discount rate (% a year)"));
  EXPECT_EQ(m["fields"][2]["hint"], Json("Must stay below the discount rate."));
  EXPECT_EQ(loanCalculator(Json::obj({}))["fields"][1]["label"], Json("Rate (% a year)"));
  // The same 120 payments of $500 valued at the end instead of today: 45,036.73 x 1.819397 is
  // about 81,939.67.
  EXPECT_EQ(loanCalculator(Json::obj({{"tab", "annuity"}}))["result"]["detail"],
            Json("Grows to $81,939.67 by the end if invested instead."));
  EXPECT_EQ(loanCalculator(Json::obj({{"tab", "repayment"}}))["result"]["detail"],
            Json("Total interest over the life of it: $3,322."));
}

// A stored loan that fails validation is left out of the view, never deleted
// from the document: the user's record survives a load and a later change.
TEST(LoansStore, InvalidLoanKeptThroughLoadAndChanges) {
  // The session store outlives a single test, so it is emptied here and again at the end;
  // otherwise loans would leak between tests.
  resetSessionStore();
  const Json doc = Json::obj({{"schemaVersion", 6},
                              {"loans", Json::arr({kMortgage.with("updatedAt", "2024-01-01T00:00:00.000Z"),
                                                   loan({{"id", "bad"}, {"annualRate", 400},
                                                         {"updatedAt", "2024-01-01T00:00:00.000Z"}})})}});
  callOp("storeLoad", Json::obj({{"document", doc}, {"today", "2026-12-21"}}));
  // No loans are passed: the query reads them from the document just loaded.
  const Json v = callOp("storeQuery", Json::obj({{"op", "loansView"}, {"args", Json::obj({{"today", "2026-12-21"}})}}));
  EXPECT_EQ(v["loans"].size(), 1u);
  // The change goes to the valid loan, so the checks below show that saving one loan leaves its
  // invalid neighbour alone.
  const Json saved = callOp("storeChange", Json::obj({{"op", "saveLoan"},
                                                      {"args", Json::obj({{"loan", loanDraft(doc["loans"], "l1", "2026-12-21").with("extra", "900")}})},
                                                      {"now", "2026-12-21T01:00:00.000Z"}}));
  EXPECT_TRUE(saved["changed"].asBool());
  const Json loans = sessionStore().state()["loans"];
  ASSERT_EQ(loans.size(), 2u);
  EXPECT_EQ(loans[1]["id"], Json("bad"));
  EXPECT_EQ(loans[1]["annualRate"], Json(400));
  // The change was made with a `now` in 2026, so a loan that had been rewritten could be told by a
  // newer stamp.
  EXPECT_EQ(loans[1]["updatedAt"], Json("2024-01-01T00:00:00.000Z"));  // not written back changed
  EXPECT_EQ(loans[0]["extra"], Json(900));
  resetSessionStore();
}

// The registered forms: the pure query over a given list, with the date
// format the shell shows, and the change answering the next list.
TEST(LoansOps, PureFormsByName) {
  // The format given in the arguments takes the place of the stored preference, so the pay-off
  // date 15/01/2045 is written as 2045-01-15.
  const Json v = callOp("loansView", Json::obj({{"loans", Json::arr({kMortgage})}, {"today", "2026-12-21"},
                                                {"format", "iso"}}));
  EXPECT_EQ(v["loans"][0]["facts"][1]["value"], Json("Est. 2045-01-15"));
  const Json next = callOp("saveLoan", Json::obj({{"loans", Json::arr({kMortgage})},
                                                  {"loan", Json::obj({{"id", "l1"}, {"extra", "10"}})}}));
  // By name, the change takes the list of loans and answers a list, whereas the function itself
  // takes and returns the whole document.
  ASSERT_TRUE(next.isArray());
  EXPECT_EQ(next[0]["extra"], Json(10));
  // A month after 31 December is 31 January, and the next repayment falls on 29 February because
  // the month has no 31st. That day is today and counts, which makes two.
  EXPECT_EQ(callOp("paymentsMadeSince", Json::obj({{"start", "2023-12-31"}, {"today", "2024-02-29"}, {"freq", "monthly"}})),
            Json(2));
  // Interest of 50,000 x 0.005 = 250 a period exceeds the payment of 100, so no number of periods
  // clears it and the answer is null.
  EXPECT_TRUE(callOp("periodsToClear", Json::obj({{"pv", 50000}, {"r", 0.005}, {"pmt", 100}})).isNull());
  EXPECT_EQ(callOp("validateLoan", Json::obj({{"loan", Json::obj({{"repayment", "abc"}})}})),
            Json("Enter a repayment from $0 to $10 billion."));
  // Dates must come in year-month-day order; the form used for display is refused with an
  // ArgError.
  EXPECT_THROW(callOp("loanStatus", Json::obj({{"loan", kMortgage}, {"today", "21/12/2026"}})), ArgError);
}

}  // namespace
}  // namespace tolvar
