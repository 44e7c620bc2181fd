/*
 * Checks the transaction editor from outside, through the draft functions, the save checks, the
 * save itself and the view model. A test starts from newTransactionDraft or draftOfTransaction,
 * changes draft members as typed text, and then reads either the message or the saved document.
 * The fixtures are small JSON documents whose transactions are addressed by position, so
 * reordering them changes what the tests mean. The save plan and the save are run on the same
 * draft in places, because the text the plan promises has to match what the save does.
 */
#include "transactions/transaction_editor.hpp"

#include <gtest/gtest.h>

#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

// One document shared by the tests and never changed, since with() yields a new value. Positions
// matter: 0 is the bank record, 1 the plain expense, 2 and 3 the two legs of a paired transfer.
// Account "e" is the only one that is neither linked nor an investment or savings account.
const Json& state() {
  static const Json s = J(R"({
    "accounts":[{"id":"e","name":"Everyday"},{"id":"t","name":"Shares","type":"investment"},
                {"id":"g","name":"Goal","type":"save"},{"id":"bank","name":"Bank","connectionId":"c1"}],
    "transactions":[
      {"id":"b1","date":"2024-08-01","type":"expense","amount":42.5,"description":"WOOLWORTHS 12 SYDNEY","account":"bank",
       "upId":"u1","category":"Groceries","time":"09:30","notes":""},
      {"id":"h1","date":"2024-08-02","type":"expense","amount":10,"description":"Cafe","account":"e","category":"Food & Drink"},
      {"id":"p1","date":"2024-08-03","type":"expense","amount":20,"description":"To goal","account":"e","transferPairId":"tp_p1_p2"},
      {"id":"p2","date":"2024-08-03","type":"income","amount":20,"description":"From e","account":"g","transferPairId":"tp_p1_p2"}],
    "merchantCategories":{}})");
  return s;
}

// Lays the patch over a new draft member by member, without draftWithType or draftWithAccount. A
// patch that sets only the type therefore leaves the expense category in place, and whatever the
// type requires has to come from the save itself.
Json draft(std::string_view patch) {
  Json d = newTransactionDraft(state(), "2024-09-01");
  const Json p = J(patch);
  for (const auto& [k, v] : p.members()) d = d.with(k, v);
  return d;
}

TEST(Editor, StartingValuesOfANewTransaction) {
  const Json d = newTransactionDraft(state(), "2024-09-01");
  EXPECT_EQ(d.get("type").asString(), "expense");
  EXPECT_EQ(d.get("date").asString(), "2024-09-01");
  EXPECT_EQ(d.get("account").asString(), "e");  // not the trading, savings or linked account
  EXPECT_EQ(d.get("category").asString(), "Food & Drink");
  EXPECT_EQ(d.get("profile").asString(), "Unassigned");
  // Amounts in a draft are text, and the save turns "12.30" into the number 12.3. A new record
  // goes to the front of the list, which is why it is read back at position 0.
  const Json saved = saveTransaction(state(), d.with("amount", Json("12.30")).with("description", Json("Lunch")), "n1");
  const Json& rec = saved.get("transactions")[0];
  EXPECT_EQ(rec.get("id").asString(), "n1");
  EXPECT_EQ(rec.get("category").asString(), "Food & Drink");
  EXPECT_EQ(rec.get("profile").asString(), "Unassigned");
  EXPECT_EQ(rec.get("amount").asNumber(), 12.3);
  EXPECT_EQ(rec.get("categorySource").asString(), "user");
  EXPECT_FALSE(rec.has("toAccount"));
  // The expense taught the merchant memory.
  EXPECT_EQ(saved.get("merchantCategories").get("lunch").get("category").asString(), "Food & Drink");
}

// One row of the table below. An empty field means the draft must pass, and the message is then
// unused.
struct CheckCase {
  const char* patch;
  const char* field;
  const char* message;
};

class SaveChecks : public ::testing::TestWithParam<CheckCase> {};

// Only the first failing check is reported, so a row whose draft breaks several rules also pins
// the order of the checks.
TEST_P(SaveChecks, InOrderWithTheirMessages) {
  const auto& c = GetParam();
  const auto e = checkTransactionSave(state(), draft(c.patch));
  // The first character is tested, so "" selects the passing branch. It returns early because
  // there is no message to compare.
  if (!*c.field) {
    EXPECT_FALSE(e) << e->message;
    return;
  }
  ASSERT_TRUE(e) << c.patch;
  EXPECT_EQ(e->field, c.field);
  EXPECT_EQ(e->message, c.message);
}

// Several rows are wrong in more than one way on purpose. With both amount and date empty the
// amount is reported, and with both date and description empty the date is. The limit is passed by
// a single cent, and 1.005 fails for its third decimal rather than being rounded. The last row
// shows that a save into a goal needs no description.
INSTANTIATE_TEST_SUITE_P(
    Editor, SaveChecks,
    ::testing::Values(
        CheckCase{R"({"amount":"","date":""})", "amount", "Enter the amount."},
        CheckCase{R"({"amount":"0","date":""})", "amount", "Enter an amount above $0."},
        CheckCase{R"({"amount":"-3"})", "amount", "Enter an amount above $0."},
        CheckCase{R"({"amount":"1000000000000.01"})", "amount",
                  "That is larger than Tolvar can record exactly, which is at most $1,000,000,000,000.00."},
        CheckCase{R"({"amount":"1.005","date":""})", "amount",
                  "Enter the amount to the cent, with at most two decimal places."},
        CheckCase{R"({"amount":"1","date":"","description":""})", "date", "Enter the date."},
        CheckCase{R"({"amount":"1","description":"  "})", "description",
                  "Enter a description, such as the shop or who paid you."},
        CheckCase{R"({"amount":"1","type":"invest","description":"","toAccount":""})", "toAccount",
                  "Choose a trading account. Add one with Add account in Settings, Accounts."},
        CheckCase{R"({"amount":"1","type":"save","description":"","toAccount":""})", "toAccount",
                  "Choose a savings account. Add one with Add account in Settings, Accounts."},
        CheckCase{R"({"amount":"1","type":"transfer","description":"x","fromAccount":"Unassigned"})", "fromAccount",
                  "Choose the account the money left."},
        CheckCase{R"({"amount":"1","type":"transfer","description":"x","fromAccount":"e","toAccount":""})", "toAccount",
                  "Choose the account it went to."},
        CheckCase{R"({"amount":"1","type":"transfer","description":"x","fromAccount":"e","toAccount":"e"})",
                  "toAccount", "Choose a different account from the one it left."},
        CheckCase{R"({"amount":"1","description":"x","account":""})", "account",
                  "Add an account first, with Add account in Settings, Accounts."},
        CheckCase{R"({"amount":"1","type":"save","description":"","toAccount":"g"})", "", ""}));

// The draft disagrees with the stored bank record on nearly everything, and only the notes and
// category may come through. Amount, date, description, account and direction must still be the
// bank's afterwards.
TEST(Editor, BankSourcedEditMergesOnlyWhatTheOwnerMayChange) {
  const Json& stored = state().get("transactions")[0];
  Json d = draftOfTransaction(stored);
  // The dialog's disabled fields cannot be trusted to come back unchanged.
  d = d.with("description", Json("My groceries")).with("amount", Json("99")).with("date", Json("2024-01-01"));
  // The notes carry outer spaces to show that the save trims them. The account is changed to one
  // that exists, so it is the merge that keeps "bank" and not a failed check.
  d = d.with("account", Json("e")).with("notes", Json("  weekly shop ")).with("category", Json("Food & Drink"));
  d = d.with("type", Json("income"));
  // The draft has the id of the stored record, so this is an edit and the new id can be empty. The
  // record keeps its position.
  const Json next = saveTransaction(state(), d, "");
  const Json& rec = next.get("transactions")[0];
  EXPECT_EQ(rec.get("description").asString(), "WOOLWORTHS 12 SYDNEY");
  EXPECT_EQ(rec.get("amount").asNumber(), 42.5);
  EXPECT_EQ(rec.get("date").asString(), "2024-08-01");
  EXPECT_EQ(rec.get("account").asString(), "bank");
  EXPECT_EQ(rec.get("time").asString(), "09:30");
  EXPECT_EQ(rec.get("type").asString(), "expense");  // the direction is the bank's
  EXPECT_EQ(rec.get("upId").asString(), "u1");
  EXPECT_EQ(rec.get("notes").asString(), "weekly shop");
  EXPECT_EQ(rec.get("category").asString(), "Food & Drink");
}

// The draft still holds the expense category here, so these expectations show that the type
// decides the category. An empty description on a save is filled from the goal's name.
TEST(Editor, RecordFieldsByType) {
  Json next = saveTransaction(state(), draft(R"({"amount":"5","type":"save","description":"","toAccount":"g"})"), "n");
  Json rec = next.get("transactions")[0];
  EXPECT_EQ(rec.get("description").asString(), "Saved to Goal");
  EXPECT_EQ(rec.get("category").asString(), "Savings");
  EXPECT_EQ(rec.get("account").asString(), "e");
  EXPECT_FALSE(rec.has("fromAccount"));
  EXPECT_FALSE(rec.get("deductible").asBool());
  // The draft asks for deductible, which a transfer cannot be, so the record must say false. A
  // transfer also keeps fromAccount, with account set to the same value, while the save above has
  // no fromAccount.
  next = saveTransaction(state(), draft(R"({"amount":"5","type":"transfer","description":"Move","fromAccount":"e",
                                            "toAccount":"g","deductible":true})"), "n");
  rec = next.get("transactions")[0];
  EXPECT_EQ(rec.get("account").asString(), "e");
  EXPECT_EQ(rec.get("fromAccount").asString(), "e");
  EXPECT_EQ(rec.get("toAccount").asString(), "g");
  EXPECT_EQ(rec.get("category").asString(), "Transfer");
  EXPECT_FALSE(rec.get("deductible").asBool());
}

// Each step works on the draft the step before left, so the order of the calls is part of the
// test.
TEST(Editor, TypeChangesAndAccountButtons) {
  Json d = newTransactionDraft(state(), "2024-09-01");
  d = draftWithType(state(), d, "received");
  EXPECT_EQ(d.get("category").asString(), "");
  // "t" is the only investment account in the fixture, so choosing invest can fill in the
  // destination.
  d = draftWithType(state(), d, "invest");
  EXPECT_EQ(d.get("toAccount").asString(), "t");
  EXPECT_EQ(d.get("category").asString(), "Investments");
  d = draftWithType(state(), d, "expense");
  EXPECT_EQ(d.get("category").asString(), "Food & Drink");  // a non-spending category gave way
  d = draftWithAccount(state(), d, "g");                    // a savings account button switches to Save
  EXPECT_EQ(d.get("type").asString(), "save");
  EXPECT_EQ(d.get("toAccount").asString(), "g");
  // A bank-sourced transaction offers only its allowed types.
  const Json bank = draftOfTransaction(state().get("transactions")[0]);
  // Income is an inflow and the bank record is an outflow, so the pick is refused and the draft
  // comes back as it was.
  EXPECT_TRUE(draftWithType(state(), bank, "income").same(bank));
  const Json view = transactionEditor(state(), bank, false);
  // The four are the outflow types: expense, sent, invest and save.
  EXPECT_EQ(view.get("types").size(), 4u);
  EXPECT_NE(view.get("bankNote").asString().find("reclassify it as investing or saving, and change category"),
            std::string::npos);
}

TEST(Editor, SavePlanToasts) {
  // An edit that changes a paired leg's amount breaks the pair.
  Json d = draftOfTransaction(state().get("transactions")[2]).with("amount", Json("25"));
  // The other leg is still 20 while this one becomes 25, so the plan must warn about the pair
  // before anything is saved.
  Json plan = transactionSavePlan(state(), d, false);
  EXPECT_EQ(plan.get("toast").asString(),
            "Transaction updated. It no longer matches the other side, so both are unlinked and marked to review. "
            "Undo puts them back.");
  // The save has to do what the toast said. The other leg at position 3 loses its pair id, and its
  // type turns from income into received because it is no longer known to be earned.
  const Json next = saveTransaction(state(), d, "");
  EXPECT_FALSE(next.get("transactions")[3].has("transferPairId"));
  EXPECT_EQ(next.get("transactions")[3].get("type").asString(), "received");
  // A deleted transaction is not saved.
  d = d.with("id", Json("gone"));
  EXPECT_EQ(transactionSavePlan(state(), d, false).get("stale").asString(),
            "That transaction was deleted, so this edit was not saved.");
  // The plan reports a missing transaction as text, while the save throws, so a caller that skips
  // the plan still cannot write the edit.
  EXPECT_THROW(saveTransaction(state(), d, ""), StaleEdit);
  // Marking one expense deductible offers its siblings.
  Json s = state().with("transactions", state().get("transactions").pushed(
      J(R"({"id":"h2","date":"2024-09-02","type":"expense","amount":4,"description":"Cafe","account":"e"})")));
  // Both Cafe expenses fall in the same financial year and the new one is not deductible, so it is
  // the single sibling offered.
  d = draftOfTransaction(s.get("transactions")[1]).with("deductible", Json(true));
  plan = transactionSavePlan(s, d, false);
  EXPECT_EQ(plan.get("toast").asString(),
            "Transaction updated. 1 more from Cafe this financial year is not marked deductible.");
  EXPECT_EQ(plan.get("action").asString(), "Mark it");
  // The added expense is last in the list, at position 4. Marking it a second time must give back
  // the same list, so repeating the action changes nothing.
  const Json marked = markDeductible(s.get("transactions"), plan.get("siblings"));
  EXPECT_TRUE(marked[4].get("deductible").asBool());
  EXPECT_TRUE(markDeductible(marked, plan.get("siblings")).same(marked));
  EXPECT_EQ(transactionSavePlan(state(), draft(R"({"amount":"3","description":"x"})"), true).get("toast").asString(),
            "Transaction added. Next one.");
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// E has put 60 aside in G, and both E and F are connected accounts. Taking money back out of G can
// therefore only undo what E set aside.
TEST(Editor, TakingMoneyBackFromAGoalIsLimitedToWhatItHolds) {
  const Json s = Json::parse(R"({
    "accounts":[{"id":"E","name":"E","connectionId":"c1"},{"id":"G","name":"G","type":"save"},{"id":"F","name":"F","connectionId":"c2"}],
    "transactions":[{"id":"s1","date":"2024-08-01","type":"save","amount":60,"description":"Saved to G","account":"E","toAccount":"G"}]})");
  Json d = newTransactionDraft(s, "2024-09-01");
  // The members are set directly, so no draft rule moves the accounts or the category in between.
  for (auto& [k, v] : JsonMembers{{"type", Json("transfer")}, {"amount", Json("100")}, {"description", Json("Back")},
                                  {"fromAccount", Json("G")}, {"toAccount", Json("E")}})
    d = d.with(k, v);
  auto e = checkTransactionSave(s, d);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "Only $60.00 of this is set aside from E.");
  // Exactly 60 passes, so the limit includes the full amount held.
  EXPECT_FALSE(checkTransactionSave(s, d.with("amount", Json("60"))));
  // The amount is still 100 here, yet the message is about F, so the connected destination is
  // reported and not the limit.
  e = checkTransactionSave(s, d.with("toAccount", Json("F")));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message, "F is connected, so its bank reports what arrives.");
  EXPECT_EQ(transactionEditor(s, d.with("amount", Json("60")), false).get("hint").asString(),
            "$60.00 in G is only set aside and never left E. Taking it back makes it yours to spend again, and "
            "E\u2019s balance stays the same.");
}

}  // namespace
}  // namespace tolvar
