/*
 * Pins down the transaction rules by running them on small JSON records and comparing the results
 * exactly. Rules with many variants are driven by tables of cases, while rules that depend on
 * several records or on earlier calls, such as fingerprint matching, are written out step by step.
 * Where a rule promises to hand back the record it was given, the tests use same() instead of
 * comparing contents. The last tests go through call() with JSON text, which covers the registered
 * names, the argument reading and the form of the answers.
 */
#include "transactions/transaction_model.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"

namespace tolvar {
namespace {

// Lets each case be written as the JSON text of a stored record, including records with missing or
// wrongly typed fields.
Json J(std::string_view text) { return Json::parse(text); }

// ---- Direction, sign and types --------------------------------------------

TEST(TransactionTypes, TableOrderLabelsAndDefaults) {
  const auto& types = transactionTypes();
  // This stops the test when the size is wrong, because the loop below indexes seven entries and
  // would read past the end of a shorter table.
  ASSERT_EQ(types.size(), 7u);
  const char* codes[] = {"expense", "income", "received", "sent", "transfer", "invest", "save"};
  // The codes are C strings, so they are compared by content. A plain comparison would compare
  // pointers.
  for (size_t i = 0; i < 7; ++i) EXPECT_STREQ(types[i].code, codes[i]);
  EXPECT_EQ(defaultCategoryFor("income"), "Income");
  EXPECT_EQ(defaultCategoryFor("transfer"), "Transfer");
  EXPECT_EQ(defaultCategoryFor("invest"), "Investments");
  EXPECT_EQ(defaultCategoryFor("save"), "Savings");
  // A type with no default category and an unknown type both give empty text, so a caller cannot
  // tell the two apart from this answer alone.
  EXPECT_EQ(defaultCategoryFor("expense"), "");
  EXPECT_EQ(defaultCategoryFor("bogus"), "");
  EXPECT_STREQ(findTransactionType("received")->help,
               "Money received that you did not earn, such as a repayment or money from an account outside Tolvar.");
  // A type without help has a null pointer and not empty text, so code that shows the help must
  // test for it.
  EXPECT_EQ(findTransactionType("expense")->help, nullptr);
}

// One record as JSON text with the two answers expected for it. The amount is expected after
// rounding to cents.
struct SignCase {
  const char* tx;
  int sign;
  double signedAmount;
};

class SignRule : public testing::TestWithParam<SignCase> {};

// Both functions are checked on the same record because they must agree on the sign, apart from an
// amount that reads as 0.
TEST_P(SignRule, DirectionFromTheType) {
  const Json tx = J(GetParam().tx);
  EXPECT_EQ(directionSign(tx), GetParam().sign);
  EXPECT_DOUBLE_EQ(signedAmount(tx), GetParam().signedAmount);
}

// The size comes from the amount and the sign from the type. 12.345 as income rounds to 12.35, and
// 12.344 as an expense becomes -12.34. A sent amount of -5 stays -5, where multiplying it by the
// sign -1 would have given 5. The text "7" is no number, so its amount is 0 although "save" still
// has the sign -1. A transfer, an unknown type and an empty record have no direction and give 0
// for both.
INSTANTIATE_TEST_SUITE_P(Cases, SignRule,
                         testing::Values(SignCase{R"({"type":"income","amount":12.345})", 1, 12.35},
                                         SignCase{R"({"type":"expense","amount":12.344})", -1, -12.34},
                                         SignCase{R"({"type":"sent","amount":-5})", -1, -5},  // sign from type only
                                         SignCase{R"({"type":"transfer","amount":5})", 0, 0},
                                         SignCase{R"({"type":"nope","amount":5})", 0, 0},
                                         SignCase{R"({"type":"save","amount":"7"})", -1, 0},
                                         SignCase{R"({})", 0, 0}));

// A record entered by hand may take any of the seven types. Once a bank id is present, the choice
// shrinks to types with the same direction: four for money out and two for money in. Transfer has
// no direction, so it is in neither list.
TEST(AllowedTypes, BankSourcedKeepsItsDirection) {
  auto all = allowedTypes(J(R"({"type":"expense"})"));
  EXPECT_EQ(all.size(), 7u);
  EXPECT_EQ(allowedTypes(J(R"({"type":"expense","upId":"u1"})")),
            (std::vector<std::string>{"expense", "sent", "invest", "save"}));
  EXPECT_EQ(allowedTypes(J(R"({"type":"received","bankTxId":"b1"})")),
            (std::vector<std::string>{"income", "received"}));
}

// ---- Classification ---------------------------------------------------------

struct ClassCase {
  const char* name;
  const char* tx;
  // The cases fill these by position, so the order here must match the order of the true and false
  // values in the table below. Swapping two names would still compile.
  bool spending, refund, income, external, deductibleExpense, deductionRefund, investing;
  // Signed: positive for spending, negative for a refund, and 0 for a record that is neither.
  double spend;
  // The type the record counts as, which can differ from the stored type, as for income filed
  // under Transfer.
  const char* effective;
};

class Classification : public testing::TestWithParam<ClassCase> {};

// Runs all the predicates on every record, so a change that fixes one answer but disturbs another
// shows up in the same case.
TEST_P(Classification, Predicates) {
  const ClassCase& c = GetParam();
  const Json tx = J(c.tx);
  EXPECT_EQ(isSpending(tx), c.spending);
  EXPECT_EQ(isRefund(tx), c.refund);
  EXPECT_EQ(isIncome(tx), c.income);
  EXPECT_EQ(isExternalFlow(tx), c.external);
  EXPECT_EQ(isDeductibleExpense(tx), c.deductibleExpense);
  EXPECT_EQ(isDeductionRefund(tx), c.deductionRefund);
  EXPECT_EQ(isInvesting(tx), c.investing);
  EXPECT_DOUBLE_EQ(spendAmount(tx), c.spend);
  // Derived from the two expected flags and not stored in the case, because the rule is exactly
  // that spending and refunds are what count.
  EXPECT_EQ(countsInSpending(tx), c.spending || c.refund);
  EXPECT_EQ(effectiveType(tx), c.effective);
}

// Each case isolates one rule. A pair id takes a record out of spending, deductions and external
// flow, even when it is marked deductible. Income filed under Transfer counts as received and not
// as income. Money received lowers spending only in a spending category: 7.5 under Groceries gives
// -7.5, but 300 under Tax or 3 with no category gives 0. A deduction refund does not need such a
// category, so the deductible income under Transfer is one although it is no spending refund. An
// empty record still counts as external.
INSTANTIATE_TEST_SUITE_P(
    Cases, Classification,
    testing::Values(
        ClassCase{"GroceryExpense", R"({"type":"expense","category":"Groceries","amount":20})", true, false, false,
                  true, false, false, false, 20, "expense"},
        ClassCase{"IncomeFiledAsTransfer", R"({"type":"income","category":"Transfer","amount":50})", false, false,
                  false, true, false, false, false, 0, "received"},
        ClassCase{"PairedDeductibleExpense",
                  R"({"type":"expense","category":"Groceries","amount":20,"deductible":true,"transferPairId":"tp_a_b"})",
                  false, false, false, false, false, false, false, 0, "expense"},
        ClassCase{"GroceryRefund", R"({"type":"received","category":"Groceries","amount":7.5})", false, true, false,
                  true, false, false, false, -7.5, "received"},
        ClassCase{"TaxRefundLowersNothing", R"({"type":"received","category":"Tax","amount":300})", false, false,
                  false, true, false, false, false, 0, "received"},
        ClassCase{"UncategorisedReceived", R"({"type":"received","category":"","amount":3})", false, false, false,
                  true, false, false, false, 0, "received"},
        ClassCase{"SavingsCategoryIsNotSpending", R"({"type":"expense","category":"Savings","amount":3})", false,
                  false, false, true, false, false, false, 0, "expense"},
        ClassCase{"ExpenseIntoInvestments", R"({"type":"expense","category":"Investments","amount":3})", false,
                  false, false, true, false, false, true, 0, "expense"},
        ClassCase{"Invest", R"({"type":"invest","amount":3})", false, false, false, true, false, false, true, 0,
                  "invest"},
        ClassCase{"Income", R"({"type":"income","category":"Income","amount":1000})", false, false, true, true,
                  false, false, false, 0, "income"},
        ClassCase{"Transfer", R"({"type":"transfer","amount":10})", false, false, false, false, false, false, false,
                  0, "transfer"},
        ClassCase{"DeductibleExpense", R"({"type":"expense","category":"Uni","amount":10,"deductible":true})", true,
                  false, false, true, true, false, false, 10, "expense"},
        ClassCase{"DeductionRefund", R"({"type":"received","category":"Uni","amount":4,"deductible":true})", false,
                  true, false, true, false, true, false, -4, "received"},
        ClassCase{"IncomeTransferDeductionRefund",
                  R"({"type":"income","category":"Transfer","amount":4,"deductible":true})", false, false, false,
                  true, false, true, false, 0, "received"},
        ClassCase{"EmptyRecord", R"({})", false, false, false, true, false, false, false, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each amount is rounded to whole cents before it is added, which keeps binary fractions out of
// the total. The 99 is left out because it is one side of a pair, and the 5 because it is not
// marked deductible.
TEST(Deductions, NetInCentsAndLabels) {
  const Json list = J(R"([
    {"type":"expense","amount":10.105,"deductible":true},
    {"type":"expense","amount":0.2,"deductible":true},
    {"type":"received","amount":0.1,"deductible":true},
    {"type":"expense","amount":99,"deductible":true,"transferPairId":"tp_x_y"},
    {"type":"expense","amount":5}
  ])");
  EXPECT_DOUBLE_EQ(netDeductions(list), 10.21);  // 1011 + 20 - 10 cents
  // Index zero is spelled size_t{0} because a bare 0 is also a null pointer constant and could be
  // taken for a text key. Other indexes do not have this problem.
  EXPECT_EQ(deductibleLabel(list[size_t{0}]), "Yes");
  EXPECT_EQ(deductibleLabel(list[2]), "Refund of a deduction");
  // The record is marked deductible, but its pair id wins, so the label agrees with the total that
  // leaves it out.
  EXPECT_EQ(deductibleLabel(list[3]), "No");
}

TEST(Savings, PairedAndExternalMovements) {
  // One savings account and one ordinary account. The type of the account decides whether a paired
  // movement touches savings.
  const Json accounts = J(R"([{"id":"s","type":"save"},{"id":"e","type":"bank"}])");
  const Json pairedIn = J(R"({"type":"received","account":"s","transferPairId":"tp_1_2"})");
  const Json pairedOut = J(R"({"type":"sent","account":"s","transferPairId":"tp_1_2"})");
  const Json save = J(R"({"type":"save","account":"e","toAccount":"s"})");
  const Json expenseSavings = J(R"({"type":"expense","category":"Savings","account":"e"})");
  const Json pairedIntoBank = J(R"({"type":"received","account":"e","transferPairId":"tp_1_2"})");
  // For a paired movement, the account on the record itself must be a savings account, and the
  // direction tells money in from money out.
  EXPECT_TRUE(isSavingsIn(pairedIn, accounts));
  EXPECT_EQ(savingsInAccount(pairedIn, accounts), "s");
  EXPECT_TRUE(isSavingsIn(save, accounts));
  // A record of type "save" names its source in account and its destination in toAccount, so the
  // answer comes from toAccount.
  EXPECT_EQ(savingsInAccount(save, accounts), "s");
  EXPECT_TRUE(isSavingsIn(expenseSavings, accounts));
  // Filing an expense under Savings is enough to count as saving, but the record names only the
  // account the money left. The destination is unknown, so there is none to report, and callers
  // must expect a true predicate without an account.
  EXPECT_EQ(savingsInAccount(expenseSavings, accounts), std::nullopt);
  // Being paired is not enough: this money arrived in an ordinary account.
  EXPECT_FALSE(isSavingsIn(pairedIntoBank, accounts));
  EXPECT_FALSE(isSavingsIn(pairedOut, accounts));
  EXPECT_TRUE(isSavingsOut(pairedOut, accounts));
  EXPECT_EQ(savingsOutAccount(pairedOut, accounts), "s");
  // Judged by its direction alone, "save" is money out, yet it must not be counted as leaving
  // savings.
  EXPECT_FALSE(isSavingsOut(save, accounts));
  EXPECT_EQ(savingsOutAccount(save, accounts), std::nullopt);
}

// ---- Provenance ----------------------------------------------------------------

TEST(ProviderKey, UpBeforeBankFeed) {
  // When both ids are present, upId wins. An empty id counts as absent, so the second record falls
  // through to bankTxId and the third has no key.
  EXPECT_EQ(providerKey(J(R"({"upId":"u","bankTxId":"b"})")), "upId:u");
  EXPECT_EQ(providerKey(J(R"({"upId":"","bankTxId":"b"})")), "bankTxId:b");
  EXPECT_EQ(providerKey(J(R"({"upId":"","bankTxId":""})")), std::nullopt);
  // Either a file import or a bank id makes a record imported. An ordinary record id does not.
  EXPECT_TRUE(isImported(J(R"({"importedFrom":"csv"})")));
  EXPECT_TRUE(isImported(J(R"({"upId":"u"})")));
  EXPECT_FALSE(isImported(J(R"({"id":"t"})")));
}

struct DeleteCase {
  const char* name;
  const char* tx;
  const char* accounts;
  const char* connections;
  // True when the user may delete the record.
  bool deletable;
};

class CanDelete : public testing::TestWithParam<DeleteCase> {};

TEST_P(CanDelete, BankRowsInLinkedAccountsStay) {
  const DeleteCase& c = GetParam();
  EXPECT_EQ(canDelete(J(c.tx), J(c.accounts), J(c.connections)), c.deletable);
}

// A record entered by hand can be deleted even from a linked account. A bank record is held back
// when its account carries a connectionId or a bankAccountId. When the account is not in the list,
// its text is compared with the id and the label of each connection, so "Up" and "c1" both block
// deletion but "Old" does not. A bank record with no account is held back if there is a connection
// it could belong to, and can be deleted when there are none.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanDelete,
    testing::Values(
        DeleteCase{"HandEntered", R"({"account":"a"})", R"([{"id":"a","connectionId":"c"}])", "[]", true},
        DeleteCase{"InLinkedAccount", R"({"upId":"u","account":"a"})", R"([{"id":"a","connectionId":"c"}])", "[]",
                   false},
        DeleteCase{"InFeedAccount", R"({"bankTxId":"b","account":"a"})", R"([{"id":"a","bankAccountId":"x"}])",
                   "[]", false},
        DeleteCase{"InUnlinkedAccount", R"({"upId":"u","account":"a"})", R"([{"id":"a"}])", "[]", true},
        DeleteCase{"AccountIsConnectionLabel", R"({"upId":"u","account":"Up"})", "[]",
                   R"([{"id":"c1","label":"Up"}])", false},
        DeleteCase{"AccountIsConnectionId", R"({"upId":"u","account":"c1"})", "[]", R"([{"id":"c1","label":"Up"}])",
                   false},
        DeleteCase{"AccountIsOtherText", R"({"upId":"u","account":"Old"})", "[]", R"([{"id":"c1","label":"Up"}])",
                   true},
        DeleteCase{"NoAccountWithConnections", R"({"upId":"u"})", "[]", R"([{"id":"c1"}])", false},
        DeleteCase{"NoAccountNoConnections", R"({"upId":"u"})", "[]", "[]", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Expense is money out and received is money in, so the held classification can no longer stand.
// The bank's type replaces it, the deductible mark is cleared and a note asks the user to review
// the record. The category and the id are the user's and the program's own data, so they survive.
TEST(ApplyProviderUpdate, DirectionChangeTakesTheBanksType) {
  const Json held = J(
      R"({"id":"t","upId":"u","type":"expense","amount":5,"date":"2024-01-01","description":"A","deductible":true,"category":"Groceries"})");
  const Json incoming = J(R"({"upId":"u","type":"received","amount":5,"date":"2024-01-01","description":"A"})");
  const Json next = applyProviderUpdate(held, incoming);
  EXPECT_EQ(next["type"].asString(), "received");
  EXPECT_FALSE(next["deductible"].asBool());
  EXPECT_EQ(next["transferReviewIssue"].asString(), "The bank changed direction. Review this classification.");
  EXPECT_EQ(next["category"].asString(), "Groceries");
  EXPECT_EQ(next["id"].asString(), "t");
}

TEST(ApplyProviderUpdate, NothingNewReturnsTheHeldRecord) {
  const Json held = J(R"({"id":"t","upId":"u","type":"expense","amount":5,"date":"2024-01-01","status":"settled"})");
  // "sent" and "expense" are both money out, so the user's choice of "expense" is kept. The empty
  // status and the missing date do not erase what is held, which leaves nothing to change.
  EXPECT_TRUE(applyProviderUpdate(held, J(R"({"upId":"u","type":"sent","amount":5,"status":""})")).same(held));
  EXPECT_TRUE(applyProviderUpdate(held, J(R"({"upId":"u","amount":5,"status":"settled"})")).same(held));
  // Here the amount, date and status all differ and are taken over. The bank's row has no type or
  // id, so those stay as held. Comparing the dumped text also checks that the fields keep their
  // order.
  const Json moved = applyProviderUpdate(held, J(R"({"amount":6,"date":"2024-01-02","status":"reversed"})"));
  EXPECT_EQ(moved.dump(),
            R"({"id":"t","upId":"u","type":"expense","amount":6,"date":"2024-01-02","status":"reversed"})");
}

TEST(SplitProviderRows, UpdatesAndFreshRows) {
  // Records 2 and 3 share the key "b", to show which of them receives the bank's row.
  const Json held = J(R"([{"id":"1","upId":"a","type":"expense","amount":1},
                          {"id":"2","upId":"b","type":"expense","amount":2},
                          {"id":"3","upId":"b","type":"expense","amount":3}])");
  // One row for each outcome: unchanged, changed, unknown key and no key at all.
  const Json incoming = J(R"([{"upId":"a","type":"expense","amount":1},
                              {"upId":"b","type":"expense","amount":4},
                              {"upId":"c","type":"expense","amount":5},
                              {"type":"expense","amount":6}])");
  ProviderRows rows = splitProviderRows(held, incoming);
  // The row for "a" matches its held record exactly, so it is not an update. The size is asserted
  // first because the next lines read the element.
  ASSERT_EQ(rows.updates.size(), 1u);
  EXPECT_EQ(rows.updates[size_t{0}]["id"].asString(), "3");  // the later holder of the key
  EXPECT_EQ(rows.updates[size_t{0}]["amount"].asNumber(), 4);
  // The row with the unknown key "c" and the row without a key are both fresh, since neither can
  // be matched to a held record.
  ASSERT_EQ(rows.fresh.size(), 2u);
  EXPECT_TRUE(rows.fresh[size_t{0}].same(incoming[2]));
}

// ---- Fingerprints --------------------------------------------------------------

TEST(ImportFingerprint, CollapsesAndLowerCases) {
  // The fingerprint holds the account, direction, date, amount in cents and tidied description, so
  // 12.30 becomes 1230. It stores "out" and not "expense", so moving a record to another type of
  // the same direction does not change it.
  EXPECT_EQ(importFingerprint(J(
                R"({"account":"a1","type":"expense","date":"2024-03-05","amount":12.30,"description":"  Coles   Bondi 123 "})")),
            R"(["a1","out","2024-03-05",1230,"coles bondi 123"])");
  // Missing text reads as empty and a missing amount as 0. A transfer has no direction, which is
  // written as null.
  EXPECT_EQ(importFingerprint(J(R"({"type":"transfer"})")), R"(["",null,"",0,""])");
  // -0.001 rounds to zero cents and must print as 0, without a minus sign, or equal records would
  // get different fingerprints. The tab counts as white space and collapses to one space, while
  // the control character is kept and escaped.
  EXPECT_EQ(importFingerprint(J(R"({"amount":-0.001,"description":"TAB\tHERE \u0001"})")),
            R"(["",null,"",0,"tab here \u0001"])");
}

TEST(KeepImportFingerprint, EditedCsvRowKeepsItsOldFingerprint) {
  const Json held =
      J(R"({"id":"t","importedFrom":"csv","account":"a","type":"expense","date":"2024-01-01","amount":5,"description":"X"})");
  // Changing the amount from 5 to 6 moves the cents in the fingerprint from 500 to 600, so the
  // file's row would no longer match the record by its current contents.
  const Json edited = held.with("amount", Json(6));
  const Json kept = keepImportFingerprint(held, edited);
  ASSERT_TRUE(kept["importedAs"].isArray());
  EXPECT_EQ(kept["importedAs"][size_t{0}].asString(), importFingerprint(held));
  // Re-importing the file's row finds the edited transaction.
  FingerprintPool pool(Json::arr({kept}));
  // The pool looks under the remembered fingerprints, so the unedited row leads to the edited
  // record at index 0.
  EXPECT_EQ(pool.take(held), std::optional<size_t>(0));

  // Left alone: a category change (same fingerprint), a hand-made record,
  // and a record that already carries fingerprints.
  const Json recategorised = held.with("category", Json("Food & Drink"));
  EXPECT_TRUE(keepImportFingerprint(held, recategorised).same(recategorised));
  // Without importedFrom there is no file row that could come back, so no old fingerprint needs to
  // be kept.
  const Json hand = held.without("importedFrom");
  const Json handEdited = hand.with("amount", Json(6));
  EXPECT_TRUE(keepImportFingerprint(hand, handEdited).same(handEdited));
  // The list is already there, so the edit adds nothing to it, even though the held record's
  // present fingerprint is not in it.
  const Json seen = held.with("importedAs", Json::arr({"[]"}));
  const Json seenEdited = seen.with("amount", Json(6));
  EXPECT_TRUE(keepImportFingerprint(seen, seenEdited).same(seenEdited));
}

TEST(RememberFingerprint, AddsOnceAndKeepsIdentity) {
  const Json held = J(R"({"id":"t","importedFrom":"csv","amount":5,"description":"A"})");
  // After trimming and lower-casing, " a " and "A" give the same description, so this record's
  // fingerprint is the held record's own.
  const Json same = J(R"({"amount":5,"description":" a "})");
  EXPECT_TRUE(rememberFingerprint(held, same).same(held));
  const Json other = J(R"({"amount":5,"description":"B"})");
  const Json once = rememberFingerprint(held, other);
  // The first time something is remembered, the record's own fingerprint goes in ahead of the new
  // one. Otherwise a row matching the record as first imported could be lost once the list exists.
  ASSERT_EQ(once["importedAs"].size(), 2u);
  EXPECT_EQ(once["importedAs"][size_t{0}].asString(), importFingerprint(held));
  EXPECT_EQ(once["importedAs"][1].asString(), importFingerprint(other));
  // Remembering the same record again must not lengthen the list, and it returns the record itself
  // so that callers can see nothing changed.
  EXPECT_TRUE(rememberFingerprint(once, other).same(once));
  const Json hand = J(R"({"id":"h","amount":5})");
  // A record entered by hand did not come from a file, so its own fingerprint is not added and
  // only the other one is stored.
  EXPECT_EQ(rememberFingerprint(hand, other)["importedAs"].size(), 1u);
}

TEST(FingerprintPool, IdenticalRowsConsumeDistinctTransactions) {
  const Json row = J(R"({"account":"a","type":"expense","date":"2024-01-01","amount":5,"description":"Coffee"})");
  FingerprintPool one(Json::arr({row.with("id", Json("t1"))}));
  EXPECT_EQ(one.take(row), std::optional<size_t>(0));
  // A second identical row finds nothing because the only match is used up. This is how two equal
  // purchases in a file stay two transactions.
  EXPECT_EQ(one.take(row), std::nullopt);
  EXPECT_TRUE(one.left().empty());

  // A transaction seen under its own and an older fingerprint is handed out once.
  const Json older = row.with("amount", Json(4));
  // This record can be found under two keys, the fingerprint for amount 4 and the one for amount
  // 5. The second key is shared with t2.
  const Json t1 = row.with("id", Json("t1")).with("importedAs", Json::arr({importFingerprint(older), importFingerprint(row)}));
  const Json t2 = row.with("id", Json("t2"));
  FingerprintPool pool(Json::arr({t1, t2}));
  EXPECT_EQ(pool.take(older), std::optional<size_t>(0));
  // t1 comes first under this key too, but it was already handed out under its older fingerprint.
  // The search must skip it and give t2.
  EXPECT_EQ(pool.take(row), std::optional<size_t>(1));
  EXPECT_EQ(pool.take(row), std::nullopt);
  // A new pool is needed because taking cannot be undone. Here the shared key is asked first, so
  // t1 is chosen by list order and t2 is left.
  FingerprintPool fresh(Json::arr({t1, t2}));
  EXPECT_EQ(fresh.take(row), std::optional<size_t>(0));
  const JsonArray left = fresh.left();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[size_t{0}].same(t2));
}

// ---- Categories and profiles ---------------------------------------------------

TEST(CategoryList, DefaultsOverridesDeletionsAndCustoms) {
  // Covers four cases at once: a custom entry that overrides a default, one that is new, one that
  // is also deleted, and one without a colour. The deleted list names both a default and a custom
  // category.
  const Json list = categoryList(J(R"({
    "customCategories":[{"name":"Groceries","emoji":"🥦","color":"#000"},{"name":"Pets","emoji":"🐶","color":"#111"},
                        {"name":"Gone","emoji":"x","color":"#222"},{"name":"Miscellaneous","emoji":"🗃"}],
    "deletedCategories":["Uni","Gone"]})"));
  ASSERT_EQ(list.size(), 19u);  // 19 defaults - Uni + Pets
  EXPECT_EQ(list[size_t{0}].dump(), R"({"name":"Food & Drink","emoji":"🍜","color":"#fb923c","isDefault":true})");
  // An override changes the emoji and colour in place: Groceries keeps its position and still
  // counts as a default.
  EXPECT_EQ(list[1].dump(), R"({"name":"Groceries","emoji":"🥦","color":"#000","isDefault":true})");
  // The custom entry gives no colour, so the grey #888 is filled in.
  EXPECT_EQ(list[16].dump(), R"({"name":"Miscellaneous","emoji":"🗃","color":"#888","isDefault":true})");
  // New categories follow the defaults. With Uni removed, 18 defaults fill positions 0 to 17,
  // which puts Pets at 18.
  EXPECT_EQ(list[18].dump(), R"({"name":"Pets","emoji":"🐶","color":"#111","isDefault":false})");
  for (const Json& c : list.items()) EXPECT_NE(c["name"].asString(), "Uni");
  // The count is 19 again, but this time it is the untouched defaults.
  EXPECT_EQ(categoryList(Json::object()).size(), 19u);
}

TEST(Categories, AmbiguousNoteAndNonSpending) {
  EXPECT_EQ(ambiguousCategoryNote("Fuel"), "Fuel can be Personal or Contractor. Change it if this was for work.");
  EXPECT_EQ(ambiguousCategoryNote("Groceries"), std::nullopt);
  EXPECT_STREQ(findDefaultCategory("Income")->profile, "Contractor");
  for (const char* c : {"Investments", "Savings", "Transfer", "Income"}) EXPECT_TRUE(isNonSpendingCategory(c));
  // Tax is a spending category by this test, although money received under Tax does not count as a
  // refund. The two rules must not be merged.
  EXPECT_FALSE(isNonSpendingCategory("Tax"));
}

struct TaxTypeCase {
  const char* profile;
  // Holds nothing when the profile has no tax type, which is a different answer from either name.
  std::optional<std::string> taxType;
};

class ProfileTaxType : public testing::TestWithParam<TaxTypeCase> {};

TEST_P(ProfileTaxType, FromRecordOrName) { EXPECT_EQ(profileTaxType(J(GetParam().profile)), GetParam().taxType); }

// The name "Unassigned" wins over a stored taxType. For other profiles a stored taxType wins over
// the name, so Contractor with "salary" stays salary. Only without one is the name searched,
// ignoring case, for signs of business work, and a name without any gives salary. The last case
// passes the name as plain text instead of a record.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileTaxType,
                         testing::Values(TaxTypeCase{R"({"name":"Unassigned","taxType":"salary"})", std::nullopt},
                                         TaxTypeCase{R"({"name":"Contractor","taxType":"salary"})", "salary"},
                                         TaxTypeCase{R"({"name":"My ABN work"})", "business"},
                                         TaxTypeCase{R"({"name":"SOLE TRADER"})", "business"},
                                         TaxTypeCase{R"({"name":"Freelance design"})", "business"},
                                         TaxTypeCase{R"({"name":"Employee"})", "salary"},
                                         TaxTypeCase{R"("Trading Co")", "business"}));

TEST(Profiles, DefaultsAndProfileOf) {
  // Compares the full text, so the order of the profiles and of their fields is fixed as well as
  // their values.
  EXPECT_EQ(profileList(Json::object()).dump(),
            R"([{"name":"Personal","color":"#60a5fa","taxType":"salary"},{"name":"Contractor","color":"#fbbf24","taxType":"business"},{"name":"Employee","color":"#fbbf24","taxType":"salary"}])");
  const Json custom = J(R"({"customProfiles":[{"name":"Me","color":"#fff","taxType":"salary"}]})");
  // A custom list replaces the defaults entirely and is not merged with them. The settings' own
  // array is returned.
  EXPECT_TRUE(profileList(custom).same(custom["customProfiles"]));
  // A record without a profile counts as Personal, while an explicit "Unassigned" is a choice and
  // is left as it is.
  EXPECT_EQ(profileOf(J(R"({})")), "Personal");
  EXPECT_EQ(profileOf(J(R"({"profile":"Unassigned"})")), "Unassigned");
}

// ---- Backup records --------------------------------------------------------------

struct SanitiseCase {
  const char* name;
  const char* record;
  const char* expected;  // nullptr: dropped
};

class Sanitise : public testing::TestWithParam<SanitiseCase> {};

TEST_P(Sanitise, DropsOrRepairs) {
  const Json out = sanitiseTransaction(J(GetParam().record));
  if (!GetParam().expected) {
    // Prints the record that was kept by mistake, since the failed check alone would not show it.
    EXPECT_TRUE(out.isNull()) << out.dump();
  } else {
    EXPECT_EQ(out.dump(), GetParam().expected);
  }
}

// A bad id, date, amount or type drops the record, because no repair could be trusted. Dates must
// exist in the calendar, so February 29 passes in 2024 but not in 2023, and the years 1899 and
// 2101 are outside the range. An amount may be as large as 1000000000000 but not a cent more, and
// a negative one loses its sign. An empty type is kept, an unknown one is not. Text fields are
// repaired: 12.5 and true become text, and an object or null becomes empty, while a null receipt
// is left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sanitise,
    testing::Values(
        SanitiseCase{"NotAnObject", R"([1])", nullptr},
        SanitiseCase{"NoId", R"({"date":"2024-01-01","amount":1})", nullptr},
        SanitiseCase{"Feb30", R"({"id":"t","date":"2024-02-30","amount":1})", nullptr},
        SanitiseCase{"LeapDay", R"({"id":"t","date":"2024-02-29","amount":1})",
                     R"({"id":"t","date":"2024-02-29","amount":1})"},
        SanitiseCase{"CommonYearLeapDay", R"({"id":"t","date":"2023-02-29","amount":1})", nullptr},
        SanitiseCase{"Year1899", R"({"id":"t","date":"1899-12-31","amount":1})", nullptr},
        SanitiseCase{"Year2101", R"({"id":"t","date":"2101-01-01","amount":1})", nullptr},
        SanitiseCase{"SlashDate", R"({"id":"t","date":"01/02/2024","amount":1})", nullptr},
        SanitiseCase{"TextAmount", R"({"id":"t","date":"2024-01-01","amount":"5"})", nullptr},
        SanitiseCase{"LargestAmount", R"({"id":"t","date":"2024-01-01","amount":1000000000000})",
                     R"({"id":"t","date":"2024-01-01","amount":1000000000000})"},
        SanitiseCase{"PastTheLargest", R"({"id":"t","date":"2024-01-01","amount":1000000000000.01})", nullptr},
        SanitiseCase{"NegativeMadePositive", R"({"id":"t","date":"2024-01-01","amount":-1000000000000})",
                     R"({"id":"t","date":"2024-01-01","amount":1000000000000})"},
        SanitiseCase{"UnknownType", R"({"id":"t","date":"2024-01-01","amount":1,"type":"loan"})", nullptr},
        SanitiseCase{"EmptyType", R"({"id":"t","date":"2024-01-01","amount":1,"type":""})",
                     R"({"id":"t","date":"2024-01-01","amount":1,"type":""})"},
        SanitiseCase{"TextFields",
                     R"({"id":"t","date":"2024-01-01","amount":1,"description":12.5,"notes":{"a":1},"category":true,"time":null,"receipt":null})",
                     R"({"id":"t","date":"2024-01-01","amount":1,"description":"12.5","notes":"","category":"true","time":"","receipt":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sanitise, CleanRecordIsReturnedItself) {
  const Json r = J(R"({"id":"t","date":"2024-01-01","amount":1,"type":"expense","description":"x"})");
  // Returning the same record lets a caller see that no repair was needed without comparing
  // fields.
  EXPECT_TRUE(sanitiseTransaction(r).same(r));
}

// ---- Registered operations -------------------------------------------------------

TEST(TransactionOps, AnswerThroughCall) {
  // Arguments go in as JSON text and the result comes back under "ok". A failed call has "error"
  // instead.
  EXPECT_EQ(call("effectiveType", R"({"tx":{"type":"income","category":"Transfer"}})"), R"({"ok":"received"})");
  // No direction is a valid answer, so it is an "ok" holding null and not an error.
  EXPECT_EQ(call("directionOf", R"({"tx":{"type":"transfer"}})"), R"({"ok":null})");
  EXPECT_EQ(call("spendAmount", R"({"tx":{"type":"received","category":"Groceries","amount":3}})"), R"({"ok":-3})");
  // The no-break space is treated as white space and becomes a plain space. The fingerprint is
  // itself JSON text, so its quotes are escaped once more inside the answer.
  EXPECT_EQ(call("importFingerprint", R"({"tx":{"description":"A\u00a0B"}})"),
            R"({"ok":"[\"\",null,\"\",0,\"a b\"]"})");
  EXPECT_EQ(call("fingerprintPool", R"({"held":[{"amount":1},{"amount":1}],"rows":[{"amount":1},{"amount":1},{"amount":1}]})"),
            R"({"ok":{"taken":[0,1,null],"left":[]}})");
  EXPECT_EQ(call("providerKey", R"({"tx":{}})"), R"({"ok":null})");
  // A record that cannot be kept also gives "ok" with null: dropping it is a result of the rule
  // and not a failure of the call.
  EXPECT_EQ(call("sanitiseTransaction", R"({"record":{"id":"t"}})"), R"({"ok":null})");
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// Every rule of the transaction and account model answers by its own name.
TEST(TransactionOps, EveryRuleIsRegistered) {
  // The list is written by hand, so a new operation is covered only once its name is added here.
  // It includes queries and changes as well as plain operations.
  const char* names[] = {
      "transactionTypes", "directionOf", "isInflow", "isOutflow", "directionSign", "signedAmount",
      "defaultCategoryFor", "allowedTypes", "effectiveType", "providerKey", "isImported", "annotationFields",
      "canDelete", "applyProviderUpdate", "splitProviderRows", "importFingerprint", "keepImportFingerprint",
      "rememberFingerprint", "fingerprintPool", "isExternalFlow", "isIncome", "isReceived", "isSent",
      "isExternalIn", "isExternalOut", "isExpense", "isSpending", "isRefund", "spendAmount", "countsInSpending",
      "isInvesting", "isDeductibleExpense", "isDeductionRefund", "netDeductions", "deductibleLabel", "isSavingsIn",
      "savingsInAccount", "isSavingsOut", "savingsOutAccount", "defaultCategories", "categoryList", "profileOf",
      "profileTaxType", "profileList", "defaultProfiles", "sanitiseTransaction", "isLinkedAccount",
      "isSpendableAccount", "unlinkedAccounts", "saveTypeAccounts", "looksLikeSavings", "accountTypeHelp",
      "accountShortCode", "accountLabel", "accountDisplayName", "touchesAccount", "remapAccountRefs",
      "resolveAccountNames", "mergeAccountLists", "accountNamesForExport", "validateAccountName",
      "parseStartingBalance", "startingBalanceFor", "newAccountRecord", "accountForConnection",
      "connectionRemovedWith", "bankGroups", "validateBank", "resolveBank", "addBank", "updateBank", "removeBank",
      "moveAccountToBank", "connectedBankFor", "kindOf", "kindFields", "knownBanks", "accountPalette"};
  // Uses EXPECT and prints the name, so that one run reports all the missing operations and not
  // just the first.
  for (const char* name : names) EXPECT_TRUE(hasOp(name)) << name;
  // A missing record is an argument error, not a crash.
  EXPECT_EQ(call("isSpending", "{}"), R"({"error":"missing argument tx"})");
}

}  // namespace
}  // namespace tolvar
