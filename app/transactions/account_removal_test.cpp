// Removing accounts, stray names and connections keeps the other side of
// every transfer; the fold turns older savings-goal records into accounts.
#include "transactions/account_removal.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"
#include "core/state_store.hpp"
#include "core/store_rules.hpp"
#include "transactions/balances.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

constexpr const char* kNow = "2024-06-01T10:00:00.000Z";

// The pointer refers to a row inside `state`, so the tests keep each document in a named variable
// while they read through it. Rows whose id is absent or not text are passed over, and null means
// no row has the id.
const Json* txWithId(const Json& state, std::string_view id) {
  for (const Json& t : state["transactions"].items())
    if (t["id"].isString() && t["id"].asString() == id) return &t;
  return nullptr;
}

// An id is matched together with its collection, because one removal can leave tombstones for an
// account, its transactions and its holdings in the same `_deleted` list.
bool tombstoned(const Json& state, std::string_view collection, std::string_view id) {
  for (const Json& e : state["_deleted"].items())
    if (e["collection"].asString() == collection && e["id"].asString() == id) return true;
  return false;
}

// Works from the stored balances plus the ledger and gives an object such as {"A":35}. Comparing
// it before and after a removal shows whether any money was lost or invented.
Json balancesOf(const Json& state) { return accountBalances(state["accounts"], state["transactions"]); }

// ---- The other side of a transfer survives --------------------------------

struct SurvivorCase {
  // Becomes part of the generated test name, so it must be unique within its suite and hold only
  // letters, digits or underscores.
  const char* name;
  const char* remove;
  const char* txId;
  const char* expected;  // the surviving record, or null when it goes
  const char* balances;  // of the accounts left
};

class Survivors : public testing::TestWithParam<SurvivorCase> {};

// Before any removal A stands at 100 - 50 - 20 + 5 = 35 and B at 10 + 50 + 20 - 5 = 75. The ledger
// holds both ways of storing a transfer: `t` names two accounts in one row, while p and q are
// pairs of rows joined by `transferPairId`, p with a pair mode and q without.
const char* kTwoAccounts = R"({"accounts":[{"id":"A","type":"bank","balance":100},{"id":"B","type":"bank","balance":10}],
  "transactions":[
    {"id":"t","type":"transfer","account":"A","fromAccount":"A","toAccount":"B","amount":50,"date":"2024-01-01","deductible":true},
    {"id":"ps","type":"sent","account":"A","amount":20,"date":"2024-01-02","transferPairId":"p","transferPairMode":"auto","deductible":true},
    {"id":"pr","type":"received","account":"B","amount":20,"date":"2024-01-02","transferPairId":"p","transferPairMode":"auto"},
    {"id":"qs","type":"sent","account":"B","amount":5,"date":"2024-01-03","transferPairId":"q"},
    {"id":"qr","type":"received","account":"A","amount":5,"date":"2024-01-03","transferPairId":"q"}],
  "_deleted":[]})";

// Whichever account goes, the other must end on the balance it had before: 35 for A, 75 for B. A
// row dropped or turned the wrong way would shift that figure.
TEST_P(Survivors, KeepTheOtherAccountWhole) {
  const SurvivorCase& c = GetParam();
  const Json state = J(kTwoAccounts);
  const Json next = removeAccount(state, c.remove, {}, kNow);
  EXPECT_TRUE(tombstoned(next, "accounts", c.remove));
  const Json* tx = txWithId(next, c.txId);
  if (!c.expected) {
    EXPECT_EQ(tx, nullptr);
    EXPECT_TRUE(tombstoned(next, "transactions", c.txId));
  } else {
    ASSERT_NE(tx, nullptr);
    // Dumps keep the order of keys, so this pins the order of the fields as well as their values.
    EXPECT_EQ(tx->dump(), J(c.expected).dump());
    // The survivor keeps the id of the row it replaces, so a tombstone under that id would mark a
    // live row as deleted.
    EXPECT_FALSE(tombstoned(next, "transactions", c.txId));
  }
  EXPECT_EQ(balancesOf(next).dump(), J(c.balances).dump());
}

// A transfer held in one row is turned into "sent" or "received" without a note. A leg of a pair
// loses its pair fields and gains a review text, because its partner row is gone. In each
// surviving row `deductible` ends up false, even where it was true.
INSTANTIATE_TEST_SUITE_P(
    Cases, Survivors,
    testing::Values(
        SurvivorCase{"RemovingDestinationLeavesSent", "B", "t",
                     R"({"id":"t","type":"sent","account":"A","amount":50,"date":"2024-01-01","deductible":false})",
                     R"({"A":35})"},
        SurvivorCase{"RemovingSourceLeavesReceived", "A", "t",
                     R"({"id":"t","type":"received","account":"B","amount":50,"date":"2024-01-01","deductible":false})",
                     R"({"B":75})"},
        SurvivorCase{"PairedInflowBecomesReceived", "A", "pr",
                     R"({"id":"pr","type":"received","account":"B","amount":20,"date":"2024-01-02","deductible":false,)"
                     R"("transferReviewIssue":"The other account in this transfer was deleted, so this now counts as Received. Review this movement."})",
                     R"({"B":75})"},
        SurvivorCase{"PairedOutflowBecomesSent", "A", "qs",
                     R"({"id":"qs","type":"sent","account":"B","amount":5,"date":"2024-01-03","deductible":false,)"
                     R"("transferReviewIssue":"The other account in this transfer was deleted, so this now counts as Sent. Review this movement."})",
                     R"({"B":75})"},
        SurvivorCase{"OwnLegsGo", "A", "ps", nullptr, R"({"B":75})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountRemoval, KeepingMovesHandEnteredToUnassignedAndDropsBankRows) {
  // `h` has A as its account and `f` only as its source, yet both count as A's rows. `b` carries
  // an `upId`, which marks it as a bank row, so it is deleted even when hand-entered rows are
  // kept.
  const Json state = J(R"({"accounts":[{"id":"A","balance":0}],"transactions":[
    {"id":"h","type":"expense","account":"A","amount":1,"date":"2024-01-01"},
    {"id":"f","type":"transfer","account":"X","fromAccount":"A","toAccount":"X","amount":1,"date":"2024-01-01"},
    {"id":"b","type":"expense","account":"A","amount":2,"date":"2024-01-01","upId":"u1"}],"_deleted":[],
    "holdings":[{"id":"hd","account":"A"},{"id":"other","account":"Z"}]})");
  const Json plan = planAccountRemoval(state, state["accounts"][size_t{0}], {true});
  EXPECT_EQ(plan["kept"].dump(), R"(["h","f"])");
  EXPECT_EQ(plan["delete"].dump(), R"(["b"])");
  const Json next = applyAccountRemoval(state, plan, "A", kNow);
  EXPECT_EQ((*txWithId(next, "h"))["account"].asString(), "Unassigned");
  EXPECT_EQ((*txWithId(next, "f"))["fromAccount"].asString(), "Unassigned");
  // Only the field that named A is replaced; `f` still belongs to X.
  EXPECT_EQ((*txWithId(next, "f"))["account"].asString(), "X");
  EXPECT_EQ(txWithId(next, "b"), nullptr);
  // Keeping applies to transactions alone: the holding in A goes and leaves a tombstone, while the
  // one in Z is untouched.
  EXPECT_EQ(next["holdings"].dump(), R"([{"id":"other","account":"Z"}])");
  EXPECT_TRUE(tombstoned(next, "holdings", "hd"));
  // A bank-filled account keeps nothing.
  const Json linked = state.with("accounts", J(R"([{"id":"A","connectionId":"c"}])"));
  // `h` and `f` were typed in by hand and `keep` is still true, but the `connectionId` on the
  // account overrides it.
  EXPECT_EQ(planAccountRemoval(linked, linked["accounts"][size_t{0}], {true})["kept"].size(), 0u);
}

// `same` asks for the identical document, not just equal content, so a rebuilt copy with the same
// values would fail here.
TEST(AccountRemoval, NothingToRemoveReturnsTheVeryDocument) {
  const Json state = J(kTwoAccounts).with("apiConnections", J(R"([{"id":"c","label":"Bank"}])"));
  EXPECT_TRUE(removeAccount(state, "nobody", {}, kNow).same(state));
  EXPECT_TRUE(removeOrphanName(state, "", {}, kNow).same(state));
  EXPECT_TRUE(removeOrphanName(state, "Unassigned", {}, kNow).same(state));
  // A is the id of an existing account, so it is no stray name even though rows carry it; those
  // rows leave through removeAccount.
  EXPECT_TRUE(removeOrphanName(state, "A", {}, kNow).same(state));
  EXPECT_TRUE(removeConnection(state, "none", kNow).same(state));
  EXPECT_TRUE(removeAccounts(state, J("[]"), kNow).same(state));
  // Null lets a caller tell an unknown connection from a known one that has nothing to remove.
  EXPECT_TRUE(connectionRemovalSummary(state, "none").isNull());
}

// ---- Removing a savings goal ----------------------------------------------

const char* kGoalState = R"({"accounts":[{"id":"E","type":"bank","balance":1000},{"id":"G","type":"save"},
  {"id":"H","type":"save"}],"transactions":[
    {"id":"s","type":"save","account":"E","toAccount":"G","amount":200,"date":"2024-01-01"},
    {"id":"x","type":"expense","account":"G","amount":50,"date":"2024-01-05"}],"_deleted":[]})";

struct GoalCase {
  const char* name;
  const char* setAside;  // the set-aside into G
  const char* expected;  // it after G is removed
};

class GoalRemoval : public testing::TestWithParam<GoalCase> {};

// Setting aside 200 leaves E's balance alone, but the 50 spent from G lowers it to 950. That
// expense row goes with G, so the set-aside row has to remember the 50 in `movedOut`; without it E
// would spring back to 1000.
TEST_P(GoalRemoval, SourceStaysLowerByWhatTheGoalSpent) {
  // Swaps in the set-aside of the case and reuses the 50 expense of the shared fixture.
  const Json state = J(kGoalState).with("transactions", Json::arr({J(GetParam().setAside), J(kGoalState)["transactions"][size_t{1}]}));
  EXPECT_EQ(balancesOf(state)["E"].asNumber(), 950);
  const Json next = removeAccount(state, "G", {}, kNow);
  EXPECT_EQ(txWithId(next, "x"), nullptr);
  ASSERT_NE(txWithId(next, "s"), nullptr);
  EXPECT_EQ(txWithId(next, "s")->dump(), J(GetParam().expected).dump());
  EXPECT_EQ(balancesOf(next).dump(), R"({"E":950,"H":0})");
  // With G gone nothing is earmarked any more, so the 150 that was still set aside is free to
  // spend again and the whole 950 counts.
  EXPECT_EQ(availableToSpend(next["accounts"], next["transactions"]), 950);
}

// Both forms of set-aside lose `toAccount` and gain `movedOut`. The type stays as it was, so the
// row goes on being read as an earmark inside E.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoalRemoval,
    testing::Values(
        GoalCase{"Save", R"({"id":"s","type":"save","account":"E","toAccount":"G","amount":200,"date":"2024-01-01"})",
                 R"({"id":"s","type":"save","account":"E","amount":200,"date":"2024-01-01","movedOut":{"E":50}})"},
        // Turned into a "sent" of 200 it would take the whole amount from E.
        GoalCase{"TransferSetAside",
                 R"({"id":"s","type":"transfer","setAside":true,"account":"E","fromAccount":"E","toAccount":"G","amount":200,"date":"2024-01-01"})",
                 R"({"id":"s","type":"transfer","setAside":true,"account":"E","fromAccount":"E","amount":200,"date":"2024-01-01","movedOut":{"E":50}})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GoalRemoval, MovesToAnotherGoalAreHandedOverWithTheirReceipt) {
  // G takes in 30 + 100 and pays out 90 + 10 + 1, which leaves 29.
  const Json state = J(R"({"accounts":[{"id":"E","type":"bank","balance":1000},{"id":"G","type":"save","balance":30},
    {"id":"H","type":"save"}],"transactions":[
      {"id":"s","type":"save","account":"E","toAccount":"G","amount":100,"date":"2024-01-01","receipt":"receipt:kept.jpg"},
      {"id":"m","type":"transfer","account":"G","fromAccount":"G","toAccount":"H","amount":90,"date":"2024-01-02","receipt":"receipt:m.jpg"},
      {"id":"y","type":"expense","account":"G","amount":10,"date":"2024-01-03","receipt":"receipt:gone.jpg"},
      {"id":"z","type":"expense","account":"G","amount":1,"date":"2024-01-03","receipt":"receipt:held.jpg"}],
    "receipts":[{"id":"r","receipt":"receipt:held.jpg"}],"_deleted":[]})");
  // G's own 30 pays first: 60 of E's earmark goes on to H with the move;
  // the two expenses spend 11 more of it, which E loses.
  EXPECT_EQ(setAsidePotsJson(state["accounts"], state["transactions"])["pots"].dump(), R"({"G":{"E":29},"H":{"E":60}})");
  EXPECT_EQ(balancesOf(state).dump(), R"({"E":989,"G":29,"H":90})");
  const Json plan = planAccountRemoval(state, state["accounts"][size_t{1}]);
  // Only the receipt of `y` loses its last holder. `z` is deleted too, but an entry in `receipts`
  // still names its file, and `m` lives on with its own.
  EXPECT_EQ(plan["receiptsToPurge"].dump(), R"(["receipt:gone.jpg"])");
  const Json next = applyAccountRemoval(state, plan, "G", kNow);
  // The move of 90 is split by whose money it was. E's 60 becomes a set-aside straight from E to H
  // and keeps the old id.
  EXPECT_EQ(txWithId(next, "m")->dump(),
            R"({"id":"m","type":"transfer","account":"E","fromAccount":"E","toAccount":"H","amount":60,"date":"2024-01-02",)"
            R"("receipt":"receipt:m.jpg","category":"Transfer","deductible":false,"setAside":true})");
  // G's own 30 no longer has an account to come from, so it enters H as a "received" row under the
  // id with "-2" added. Together 60 + 30 keep H at 90.
  EXPECT_EQ(txWithId(next, "m-2")->dump(),
            R"({"id":"m-2","type":"received","account":"H","amount":30,"date":"2024-01-02","receipt":"receipt:m.jpg","category":""})");
  EXPECT_FALSE(tombstoned(next, "transactions", "m"));
  EXPECT_TRUE(tombstoned(next, "transactions", "y"));
  EXPECT_EQ(balancesOf(next).dump(), R"({"E":989,"H":90})");
  // Stands for the 10 and 1 spent by `y` and `z`, whose rows are gone: 1000 - 11 = 989. The 60 is
  // not in here, because `m` now carries it.
  EXPECT_EQ((*txWithId(next, "s"))["movedOut"].dump(), R"({"E":11})");
  EXPECT_EQ(setAsidePotsJson(next["accounts"], next["transactions"])["pots"].dump(), R"({"H":{"E":60}})");
}

TEST(GoalRemoval, OrdinarySavingsAccountTakesItsMoneyWithIt) {
  // A set-aside into an account the bank fills had left the source in full.
  const Json state = J(R"({"accounts":[{"id":"E","type":"bank","balance":1000},{"id":"S","type":"save","connectionId":"c"}],
    "transactions":[{"id":"s","type":"save","account":"E","toAccount":"S","amount":200,"date":"2024-01-01"}],"_deleted":[]})");
  // For a bank-filled account the set-aside counts as money leaving E at once: 1000 - 200.
  EXPECT_EQ(balancesOf(state)["E"].asNumber(), 800);
  // Were the 200 treated as a released earmark, E would jump to 1000.
  EXPECT_EQ(balancesOf(removeAccount(state, "S", {}, kNow)).dump(), R"({"E":800})");
}

// ---- Stray names and connections -------------------------------------------

const char* kStray = R"({"accounts":[{"id":"A"}],"apiConnections":[{"id":"c","label":"Up Bank","type":"up"}],
  "transactions":[
    {"id":"1","account":"Old Card","amount":1,"type":"expense","date":"2024-01-01"},
    {"id":"2","account":"Old Card","fromAccount":"Old Card","amount":1,"type":"expense","date":"2024-01-01"},
    {"id":"3","account":"Cash","fromAccount":"Old Card","amount":1,"type":"expense","date":"2024-01-01"},
    {"id":"4","account":"Up Bank","amount":1,"type":"expense","date":"2024-01-01","upId":"u4"},
    {"id":"5","account":"Up Bank","amount":1,"type":"expense","date":"2024-01-01"},
    {"id":"6","account":"A","amount":1,"type":"expense","date":"2024-01-01"},
    {"id":"7","account":"Unassigned","amount":1,"type":"expense","date":"2024-01-01"}],"_deleted":[]})";

TEST(StrayNames, ListedAndRemoved) {
  const Json state = J(kStray);
  // Old Card counts rows 1, 2 and 3, with row 2 counted once although two of its fields name it;
  // row 3 also counts for Cash. The account id A, the connection label and "Unassigned" are not
  // stray names.
  EXPECT_EQ(orphanAccountNames(state).dump(), R"([{"name":"Cash","count":1},{"name":"Old Card","count":3}])");
  const Json next = removeOrphanName(state, "Old Card", {}, kNow);
  // Row 3 goes as well, though its `account` is Cash, because its source is the removed name.
  for (const char* id : {"1", "2", "3"}) EXPECT_TRUE(tombstoned(next, "transactions", id)) << id;
  EXPECT_EQ(next["transactions"].size(), 4u);
  // A stray name never had an account record, so there is none to mark as deleted.
  EXPECT_FALSE(tombstoned(next, "accounts", "Old Card"));
}

TEST(Connections, RemoveItsAccountsAndItsBankRowsOnly) {
  const Json state = J(kStray).with("accounts", J(R"([{"id":"A"},{"id":"U","connectionId":"c"},{"id":"V","connectionId":"d"}])"))
                         .with("transactions", J(kStray)["transactions"].pushed(
                                                   J(R"({"id":"8","account":"U","type":"income","amount":3,"date":"2024-01-01"})")));
  const Json summary = connectionRemovalSummary(state, "c");
  // The two transactions are row 8, which sits in the linked account U, and row 4, a bank row that
  // names the connection only by its label.
  EXPECT_EQ(summary.dump(), R"({"accounts":["U"],"transactions":2,"holdings":0,"receiptsToPurge":[]})");
  const Json next = removeConnection(state, "c", kNow);
  EXPECT_EQ(next["apiConnections"].size(), 0u);
  EXPECT_TRUE(tombstoned(next, "accounts", "U"));
  EXPECT_TRUE(tombstoned(next, "transactions", "4"));
  EXPECT_TRUE(tombstoned(next, "transactions", "8"));
  EXPECT_NE(txWithId(next, "5"), nullptr);  // typed in by hand under the label
  // A and V stay; V belongs to another connection.
  EXPECT_EQ(next["accounts"].size(), 2u);
}

TEST(Summaries, CountDistinctRecordsAcrossAccounts) {
  const Json state = J(R"({"accounts":[{"id":"A"},{"id":"B"},{"id":"C","connectionId":"c"}],"transactions":[
      {"id":"1","type":"transfer","account":"A","fromAccount":"A","toAccount":"B","amount":1,"date":"2024-01-01","receipt":"receipt:1.jpg"},
      {"id":"2","type":"expense","account":"B","amount":1,"date":"2024-01-01"},
      {"id":"3","type":"expense","account":"C","amount":1,"date":"2024-01-01"}],
    "holdings":[{"id":"h","account":"B"}]})");
  // Row 1 touches both accounts but counts once, so with row 2 the total is two, not three.
  EXPECT_EQ(removalSummary(state, J(R"(["A","B"])")).dump(),
            R"({"accounts":["A","B"],"transactions":2,"holdings":1,"receiptsToPurge":[]})");
  // C has a `connectionId`, so it is not a manual account.
  EXPECT_EQ(manualAccountsSummary(state)["accounts"].dump(), R"(["A","B"])");
  // Alone, removing A leaves the transfer as a received in B, which keeps the receipt.
  EXPECT_EQ(removalSummary(state, J(R"(["A"])"))["receiptsToPurge"].dump(), "[]");
}

TEST(KeepReferencedAccounts, KeepsWhatIsUsedThenAddsNewNames) {
  // Each account except `b` has one reason to stay: a row uses its id, it is linked, its balance
  // is not zero, it has a balance date, or a row uses its name.
  const Json state = J(R"({"accounts":[{"id":"a","name":"Used"},{"id":"b","name":"Idle"},{"id":"c","name":"Linked","connectionId":"x"},
      {"id":"d","name":"Funded","balance":5},{"id":"e","name":"Dated","balanceDate":"2024-01-01"},{"id":"f","name":"ByName"}],
    "transactions":[{"account":"a"},{"toAccount":"ByName"}]})");
  // With nothing to add there is no pruning either, so even the idle `b` stays.
  EXPECT_TRUE(keepReferencedAccounts(state, J("[]")).same(state["accounts"]));
  const Json kept = keepReferencedAccounts(state, J(R"([{"id":"n","name":"Used"},{"id":"m","name":"New"}])"));
  std::string names;
  for (const Json& a : kept.items()) names += a["name"].asString() + ",";
  // Idle is dropped, and the incoming "Used" is skipped because a kept account already has that
  // name.
  EXPECT_EQ(names, "Used,Linked,Funded,Dated,ByName,New,");
}

// ---- Folding older savings goals ---------------------------------------------

TEST(FoldSavingsGoals, LegacyGoalBecomesSavingsAccount) {
  const Json state = J(R"({"accounts":[{"id":"x","name":"Holiday","type":"bank"}],
    "savingsAccounts":[{"name":" Holiday ","balance":1200.004,"rate":"4","target":3000,"targetDate":"2025-01-01","updatedAt":"2024-01-01T00:00:00.000Z"},
                       {"id":"g2","name":"","balance":5,"updatedAt":"2030-01-01T00:00:00.000Z"}],
    "pledges":[{"id":"p","goal":"Holiday"}],
    "transactions":[
      {"id":"1","type":"save","account":"x","description":"For the HOLIDAY fund","amount":5},
      {"id":"2","category":"Savings","type":"expense","account":"x","description":"rainy day","amount":5},
      {"id":"3","type":"expense","account":"x","description":"holiday flights","amount":5},
      {"id":"4","type":"save","toAccount":"g2","description":"anything","amount":5}],"_deleted":[]})");
  const Json next = foldSavingsGoals(state, "2024-06-01");
  EXPECT_EQ(next["savingsAccounts"].size(), 0u);
  ASSERT_EQ(next["accounts"].size(), 3u);
  const Json& holiday = next["accounts"][size_t{1}];
  // The record has no id of its own, so the fold makes one up.
  EXPECT_EQ(holiday["id"].asString(), "savings-goal-1");
  // The name is trimmed first and then clashes with the bank account Holiday, hence the suffix.
  EXPECT_EQ(holiday["name"].asString(), "Holiday (savings)");
  EXPECT_EQ(holiday["type"].asString(), "save");
  // Rounded to whole cents from 1200.004.
  EXPECT_EQ(holiday["balance"].asNumber(), 1200);
  EXPECT_EQ(holiday["balanceDate"].asString(), "2024-06-01");
  // The rate was stored as the text "4", and text is not read as a number here.
  EXPECT_EQ(holiday["rate"].asNumber(), 0);
  EXPECT_EQ(holiday["targetDate"].asString(), "2025-01-01");
  const Json& blank = next["accounts"][size_t{2}];
  EXPECT_EQ(blank["id"].asString(), "g2-savings");
  EXPECT_EQ(blank["name"].asString(), "Savings");
  EXPECT_EQ(blank["foldedSavingsGoalId"].asString(), "g2");
  EXPECT_FALSE(blank.has("targetDate"));
  // The blank-named goal takes only what points at it by id.
  EXPECT_EQ((*txWithId(next, "1"))["toAccount"].asString(), "savings-goal-1");
  // Row 2 is a saving by its category but names no goal. An empty name is contained in every
  // description, so matching on it would have pulled this row into the blank goal.
  EXPECT_FALSE(txWithId(next, "2")->has("toAccount"));
  // Row 3 mentions the holiday but is a plain expense, not a saving, so the name alone does not
  // link it.
  EXPECT_FALSE(txWithId(next, "3")->has("toAccount"));
  EXPECT_EQ((*txWithId(next, "4"))["toAccount"].asString(), "g2-savings");
  // The pledge pointed at the goal by name; it now holds the account id, which the added suffix
  // cannot break.
  EXPECT_EQ(next["pledges"][size_t{0}]["goal"].asString(), "savings-goal-1");
  // Only g2 leaves a tombstone, since the first record had no id to put in one.
  ASSERT_EQ(next["_deleted"].size(), 1u);
  // The record was last changed in 2030, later than the day of the fold, and the tombstone takes
  // that later stamp so that it is not older than the record it replaces.
  EXPECT_EQ(next["_deleted"][size_t{0}].dump(),
            R"({"collection":"savingsAccounts","id":"g2","updatedAt":"2030-01-01T00:00:00.000Z","deletedAt":"2030-01-01T00:00:00.000Z"})");
  // A second fold finds nothing left.
  EXPECT_TRUE(foldSavingsGoals(next, "2024-06-02").same(next));
}

TEST(FoldSavingsGoals, FoldsAgainIntoTheSameAccountAndNamesAroundClashes) {
  // The J delimiter is needed because the text holds a closing bracket followed by a quote, in
  // "Car (savings)", which would end a plain raw string early.
  const Json state = J(R"J({"accounts":[{"id":"g-savings","name":"Trip","type":"save","foldedSavingsGoalId":"g"},
      {"id":"o","name":"Car (savings)"},{"id":"p","name":"Car"}],
    "savingsAccounts":[{"id":"g","name":"Trip","balance":7},{"id":"c","name":"Car"}],"transactions":[],"_deleted":[]})J");
  const Json next = foldSavingsGoals(state, "2024-06-01");
  ASSERT_EQ(next["accounts"].size(), 4u);
  EXPECT_EQ(next["accounts"][size_t{0}]["name"].asString(), "Trip");
  // `foldedSavingsGoalId` ties this account to goal g, so the fold updates its balance instead of
  // adding a second Trip.
  EXPECT_EQ(next["accounts"][size_t{0}]["balance"].asNumber(), 7);
  EXPECT_EQ(next["accounts"][size_t{3}]["id"].asString(), "c-savings");
  // Both "Car" and "Car (savings)" are taken, so the suffix gets a number.
  EXPECT_EQ(next["accounts"][size_t{3}]["name"].asString(), "Car (savings 2)");
}

TEST(FoldSavingsGoals, StoreKeepsADocumentWithNothingToFold) {
  ASSERT_TRUE(hasOp("foldSavingsGoals"));  // installs the store's rules
  const Json plain = J(R"({"accounts":[],"savingsAccounts":[{"id":"g","deletedAt":"2024-01-01T00:00:00.000Z"}],"transactions":[]})");
  // The only goal is already deleted, so it does not count as something to fold.
  EXPECT_TRUE(storeRules().foldSavingsGoals(plain, "2024-06-01").same(plain));
  const Json legacy = plain.with("savingsAccounts", J(R"([{"id":"g","name":"Boat"}])"));
  const Json folded = storeRules().foldSavingsGoals(legacy, "2024-06-01");
  EXPECT_EQ(folded["accounts"][size_t{0}]["name"].asString(), "Boat");
}

TEST(RemovalRows, AnswerThroughTheRegistry) {
  const Json state = J(kTwoAccounts);
  const Json next = callOp("removeAccount", Json::obj({{"state", state}, {"id", "B"}, {"now", kNow}}));
  EXPECT_EQ(balancesOf(next).dump(), R"({"A":35})");
  // `now` is required: without it the call throws instead of leaving tombstones with no time.
  EXPECT_THROW(callOp("removeAccount", Json::obj({{"state", state}, {"id", "B"}})), ArgError);
  const Json plan = callOp("planAccountRemoval", Json::obj({{"state", state}, {"accountId", "A"}}));
  // `t` is listed although it survives: its replacement comes back under the same id. `pr` and
  // `qs` are absent because they belong to B and are only changed.
  EXPECT_EQ(plan["delete"].dump(), R"(["t","ps","qr"])");
  // No account id is passed beside the plan, yet A is removed, so the plan's own `accountId`
  // decides which account goes.
  const Json applied = callOp("applyAccountRemoval", Json::obj({{"state", state}, {"plan", plan}, {"now", kNow}}));
  EXPECT_EQ(applied["accounts"].dump(), R"([{"id":"B","type":"bank","balance":10}])");
}

}  // namespace
}  // namespace tolvar
