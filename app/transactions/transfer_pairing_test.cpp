/*
 * Exercises the pairing rules on small hand-made lists, then through the state store and the named
 * operations the dialogs use. Fixed cases pin exact results, and identity checks with same() hold
 * the promise that an untouched record or list comes back as the very one given. Two randomised
 * tests compare answers that may draw on kept facts with answers worked out from a parsed copy.
 * The kept facts, the installed store rules and the session outlive a single test, so some tests
 * drop or reset them before they begin.
 */
#include "transactions/transfer_pairing.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/ops.hpp"
#include "import/import_hooks.hpp"
#include "core/state_store.hpp"
#include "store_rules.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

// An imported transaction; `extra` is laid over it.
Json T(const char* id, const char* account, const char* type, double amount, const char* date,
       const char* description = nullptr, std::string_view extra = "{}") {
  // Distinct descriptions unless a case gives them, so none reads as repeated.
  const std::string text = description ? description : std::string("Row ") + id;
  // The base row is marked as a csv import, so it passes as a bank row unless a case removes that
  // mark.
  Json tx = Json::obj({{"id", id},
                       {"account", account},
                       {"type", type},
                       {"amount", Json(amount)},
                       {"date", date},
                       {"description", text},
                       {"importedFrom", "csv"}});
  const Json over = J(extra);
  // A null in extra removes the field instead of storing a null. {"importedFrom":null} therefore
  // makes a typed row, and {"id":null} a row with no id at all.
  for (const auto& [k, v] : over.members()) tx = v.isNull() ? tx.without(k) : tx.with(k, v);
  return tx;
}

Json list(std::initializer_list<Json> items) { return Json::arr(items); }

// Reduces the candidates to their "out>in" keys in the order given, so a comparison checks the
// ranking as well as the choice.
std::vector<std::string> keys(const std::vector<CandidatePair>& pairs) {
  std::vector<std::string> out;
  for (const auto& c : pairs) out.push_back(candidateKey(c));
  return out;
}

// Gives the first record with the id, or null when there is none, which the deletion checks use.
// The copy returned still compares as the same record as the one in the list, and the identity
// checks rely on that.
Json byId(const Json& transactions, std::string_view id) {
  for (const Json& tx : transactions.items())
    if (tx.get("id").isString() && tx.get("id").asString() == id) return tx;
  return Json();
}

// ---- Validity -------------------------------------------------------------------

TEST(TransferPairing, ValidForPairing) {
  // valid is the answer for a row about to be paired, intact the answer for a leg already in a
  // pair. They differ in one case, the Unassigned account: it cannot enter a new pair but does not
  // break an existing one.
  struct Case {
    const char* extra;
    bool valid;
    bool intact;
  } cases[] = {
      {"{}", true, true},
      {R"({"id":null})", false, false},
      {R"({"account":""})", false, false},
      {R"({"account":"Unassigned"})", false, true},
      {R"({"type":"transfer"})", false, false},  // no direction
      {R"({"amount":0})", false, false},
      {R"({"amount":-5})", false, false},
      {R"({"amount":"12"})", false, false},
      {R"({"date":"2024-02-30"})", false, false},
      {R"({"date":"2024-2-03"})", false, false},
      {R"({"date":"2024-02-29"})", true, true},
      {R"({"status":"reversed"})", false, false},
      {R"({"status":"cancelled"})", false, false},
      {R"({"status":"deleted"})", false, false},
      {R"({"status":"posted"})", true, true},
  };
  // Each case lays one change over a sound expense of 10. Dates must exist in the calendar and be
  // written in full: 2024-02-29 passes because 2024 is a leap year, 2024-02-30 fails, and
  // 2024-2-03 fails for its one-digit month.
  for (const auto& c : cases) {
    const Json tx = T("a", "A", "expense", 10, "2024-03-01", "x", c.extra);
    EXPECT_EQ(validForPairing(tx), c.valid) << c.extra;
    EXPECT_EQ(validForPairing(tx, true), c.intact) << c.extra;
  }
}

TEST(TransferPairing, CanPair) {
  // Every other row is measured against this one: 500 out of account A. Amounts are compared in
  // whole cents, so 500.004 is still 50000 cents and pairs, while 500.01 is 50001 and does not.
  const Json out = T("o", "A", "expense", 500, "2024-03-04");
  struct Case {
    Json other;
    bool ok;
    const char* why;
  } cases[] = {
      {T("i", "B", "income", 500, "2024-03-06"), true, "opposite directions, other account"},
      {T("i", "B", "received", 500.004, "2024-03-06"), true, "same cents"},
      {T("i", "A", "income", 500, "2024-03-06"), false, "same account"},
      {T("i", "B", "sent", 500, "2024-03-06"), false, "same direction"},
      {T("i", "B", "income", 500.01, "2024-03-06"), false, "different cents"},
      {T("o", "B", "income", 500, "2024-03-06"), false, "same id"},
      {T("i", "B", "income", 500, "2024-03-06", "x", R"({"status":"reversed"})"), false, "reversed"},
      {T("i", "B", "income", 500, "2024-03-06", "x", R"({"transferPairId":"tp_z_i"})"), false, "already paired"},
  };
  // Both orders are tried, because the answer must not depend on which row is named first.
  for (const auto& c : cases) {
    EXPECT_EQ(canPair(out, c.other), c.ok) << c.why;
    EXPECT_EQ(canPair(c.other, out), c.ok) << c.why;
  }
}

// ---- Transfer words ----------------------------------------------------------------

TEST(TransferPairing, TransferWords) {
  // Words such as salary, rent, pay, inv and bond outrank a transfer word in the same description.
  // The short forms count as whole words, so "tfr" matches and "tfrs" does not, although
  // "transfers" is accepted. "Coles Bondi" contains no transfer word, so it fails whatever happens
  // to "Bond".
  struct Case {
    const char* description;
    bool says;
  } cases[] = {
      {"Transfer to savings", true},
      {"INTERNET TRANSFER 1234", true},
      {"Online transfers", true},
      {"TFR to Jo", true},
      {"trf 55", true},
      {"Xfer-savings", true},
      {"tfer", true},
      {"TRNSFR", true},
      {"tfrs", false},  // not the whole word
      {"Salary transfer", false},
      {"transfer rent", false},
      {"Transfer: pay slip May", false},
      {"Transfer payslip", false},
      {"Rental transfer", true},  // "rent" only as a whole word
      {"Transfer inv 12", false},
      {"Bond transfer", false},
      {"Coles Bondi", false},
      {"", false},
  };
  // A record holding nothing but a description is enough here; the rule needs neither an id nor an
  // amount.
  for (const auto& c : cases)
    EXPECT_EQ(looksLikeTransfer(Json::obj({{"description", c.description}})), c.says) << c.description;
}

TEST(TransferPairing, SameDescription) {
  auto d = [](const char* s) { return Json::obj({{"description", s}}); };
  // Outer space is trimmed, inner runs of space count as one, and case is ignored, so both sides
  // read "to savings".
  EXPECT_TRUE(sameDescription(d("  To  Savings\t"), d("to savings")));
  EXPECT_FALSE(sameDescription(d("To savings"), d("To saving")));
  // Two blank or missing descriptions do not count as the same. Otherwise rows without text would
  // look like repeats of one another and gain in the ranking.
  EXPECT_FALSE(sameDescription(d("   "), d("")));
  EXPECT_FALSE(sameDescription(Json::object(), Json::object()));
}

// ---- Candidates -------------------------------------------------------------------

TEST(TransferPairing, CandidatesWithinTheWindow) {
  // Monday out of A, Wednesday into B.
  const Json txs = list({T("o", "A", "expense", 500, "2024-03-04"), T("i", "B", "income", 500, "2024-03-06")});
  // From 4 to 6 March is a gap of 2, inside the default window of 3.
  auto three = transferCandidates(txs);
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(three[0].gap, 2);
  // The descriptions are "Row o" and "Row i", which neither speak of a transfer nor repeat each
  // other, so nothing marks the pair as said.
  EXPECT_FALSE(three[0].said);
  EXPECT_EQ(candidateKey(three[0]), "o>i");
  // The window includes its own last day: a gap of 2 is dropped by a window of 1 and kept by a
  // window of 2.
  EXPECT_TRUE(transferCandidates(txs, 1).empty());
  EXPECT_EQ(transferCandidates(txs, 2).size(), 1u);
  // The window reaches both ways.
  const Json before = list({T("o", "A", "expense", 500, "2024-03-06"), T("i", "B", "income", 500, "2024-03-03")});
  // Here the money arrives on 3 March and leaves on 6 March. The gap is counted without its sign,
  // so 3 days fit a window of 3 and not one of 2.
  EXPECT_EQ(transferCandidates(before).size(), 1u);
  EXPECT_TRUE(transferCandidates(before, 2).empty());
}

// The ranking these cases pin down is the smaller gap first, then a description that says transfer
// or is repeated, then the earlier outgoing row, then the earlier incoming row. A change to one
// level shows up as a different key or a different order.
TEST(TransferPairing, TieBreaks) {
  struct Case {
    const char* name;
    Json txs;
    std::vector<std::string> expected;
  } cases[] = {
      {"earlier in the list wins",
       list({T("o", "A", "expense", 500, "2024-03-04"), T("b", "B", "income", 500, "2024-03-04"),
             T("c", "C", "income", 500, "2024-03-04")}),
       {"o>b"}},
      {"a description saying transfer wins",
       list({T("o", "A", "expense", 500, "2024-03-04"), T("b", "B", "income", 500, "2024-03-04"),
             T("c", "C", "income", 500, "2024-03-04", "Transfer from A")}),
       {"o>c"}},
      {"a repeated description wins",
       list({T("o", "A", "expense", 500, "2024-03-04", "Savings"), T("b", "B", "income", 500, "2024-03-04"),
             T("c", "C", "income", 500, "2024-03-04", "savings")}),
       {"o>c"}},
      {"the smaller gap wins over the words",
       list({T("o", "A", "expense", 500, "2024-03-04"), T("b", "B", "income", 500, "2024-03-05", "Transfer"),
             T("c", "C", "income", 500, "2024-03-04")}),
       {"o>c"}},
      {"disjoint: each leg in one pair, the next best taken",
       list({T("o1", "A", "expense", 500, "2024-03-04"), T("o2", "A", "expense", 500, "2024-03-05"),
             T("i1", "B", "income", 500, "2024-03-05"), T("i2", "C", "income", 500, "2024-03-07")}),
       {"o2>i1", "o1>i2"}},
      {"the earlier outgoing row first at equal gap",
       list({T("i", "B", "income", 50, "2024-03-05"), T("o1", "A", "expense", 50, "2024-03-04"),
             T("o2", "C", "expense", 50, "2024-03-06")}),
       {"o1>i"}},
      {"same account", list({T("o", "A", "expense", 500, "2024-03-04"), T("a", "A", "income", 500, "2024-03-04")}), {}},
      {"same direction", list({T("o", "A", "expense", 500, "2024-03-04"), T("s", "B", "sent", 500, "2024-03-04")}), {}},
      {"other cents", list({T("o", "A", "expense", 500, "2024-03-04"), T("c", "C", "income", 500.01, "2024-03-04")}), {}},
      {"reversed",
       list({T("o", "A", "expense", 500, "2024-03-04"),
             T("r", "D", "income", 500, "2024-03-04", "x", R"({"status":"reversed"})")}),
       {}},
      {"paired rows are not offered again",
       list({T("o", "A", "expense", 500, "2024-03-04", "x", R"({"transferPairId":"tp_o_z"})"),
             T("i", "B", "income", 500, "2024-03-04")}),
       {}},
  };
  // In the disjoint case o2>i1 has gap 0 and is taken first. That uses up i1 and o2, so o1>i1 with
  // gap 1 and o2>i2 with gap 2 both fall away, and o1>i2 with gap 3 is what remains.
  for (const auto& c : cases) EXPECT_EQ(keys(transferCandidates(c.txs)), c.expected) << c.name;
}

TEST(TransferPairing, TypedRowsOnlyWhenAsked) {
  // Removing importedFrom turns this into a row the user typed.
  const Json typed = T("i", "B", "income", 20, "2024-03-04", "x", R"({"importedFrom":null})");
  const Json txs = list({T("o", "A", "expense", 20, "2024-03-04"), typed});
  // One typed leg is enough to hide the pair under the default, even though the other leg is a
  // bank row.
  EXPECT_TRUE(transferCandidates(txs).empty());
  EXPECT_EQ(transferCandidates(txs, 3, false).size(), 1u);
  // A bank-fed row counts as imported.
  const Json fed = typed.with("bankTxId", Json("b1"));
  EXPECT_EQ(transferCandidates(list({txs[size_t{0}], fed})).size(), 1u);
}

// The import asks for the review of its new rows when one of them pairs
// (typed rows included, as the review opened for new rows starts).
TEST(TransferPairing, ImportAsksForTheReviewWhenANewRowPairs) {
  // The typed row was there before the import. It shares amount and nearly the date with "new",
  // while "other" has an amount nothing else matches.
  const Json typed = T("held", "A", "expense", 20, "2024-03-04", "x", R"({"importedFrom":null})");
  const Json txs = list({typed, T("new", "B", "income", 20, "2024-03-05"), T("other", "C", "income", 9, "2024-03-05")});
  // Typed rows are searched too, so held>new is found and one of its legs is a new row.
  EXPECT_TRUE(import_hooks::transferCandidatesInvolve(txs, J(R"(["new"])")));
  EXPECT_FALSE(import_hooks::transferCandidatesInvolve(txs, J(R"(["other"])")));
  // With no new rows the answer is no, even though the list does contain a pair.
  EXPECT_FALSE(import_hooks::transferCandidatesInvolve(txs, Json::array()));
}

// ---- Linking and unlinking -----------------------------------------------------------

TEST(TransferPairing, LinkPairs) {
  // The leftover review issue on o is there to show that linking clears it. Both i and j could
  // partner o, and k is an expense of another amount that fits neither request.
  const Json txs = list({T("o", "A", "expense", 500, "2024-03-04", "x", R"({"transferReviewIssue":"old"})"),
                         T("i", "B", "income", 500, "2024-03-05"), T("j", "C", "income", 500, "2024-03-05"),
                         T("k", "C", "expense", 9, "2024-03-05")});
  // Requests are taken in order. The first uses up o, so the second, which names o again, is
  // passed over without failing the call.
  const Json linked = linkPairs(txs, {{"o", "i"}, {"o", "j"}});
  EXPECT_EQ(byId(linked, "o")["transferPairId"].asString(), "tp_o_i");
  EXPECT_EQ(byId(linked, "i")["transferPairId"].asString(), "tp_o_i");
  EXPECT_EQ(byId(linked, "o")["transferPairMode"].asString(), "matched");
  EXPECT_FALSE(byId(linked, "o").has("transferReviewIssue"));
  EXPECT_TRUE(byId(linked, "j").same(txs[size_t{2}])) << "a leg is linked once a call";
  // A row outside the linked pairs must come back as the very record, so that later steps
  // comparing by identity do not take it for an edit.
  EXPECT_TRUE(byId(linked, "k").same(txs[size_t{3}]));
  // Linking adds pair fields and leaves amount and type alone, which is what lets unlinking
  // restore the row's former meaning.
  EXPECT_EQ(byId(linked, "o")["amount"].asNumber(), 500);
  EXPECT_EQ(byId(linked, "o")["type"].asString(), "expense");

  // Nothing linkable: the list itself.
  EXPECT_TRUE(linkPairs(txs, {{"i", "o"}}).same(txs)) << "the first must be the outgoing one";
  // Both o and k are expenses, so there is no incoming side.
  EXPECT_TRUE(linkPairs(txs, {{"o", "k"}}).same(txs));
  EXPECT_TRUE(linkPairs(txs, {{"o", "missing"}}).same(txs));
  // The second round starts from the linked list, where o already belongs to tp_o_i. An existing
  // pair is not replaced by a new request.
  EXPECT_TRUE(linkPairs(linked, {{"o", "j"}}).same(linked)) << "already paired";

  // The incoming id is given first on purpose: the rule sorts the sides by direction, so the pair
  // id still begins with o. The list txs is still unpaired here, as linkPairs returned a new list.
  const Json manual = linkManually(txs, "j", "o");
  EXPECT_EQ(byId(manual, "o")["transferPairId"].asString(), "tp_o_j");
  EXPECT_EQ(byId(manual, "j")["transferPairMode"].asString(), "manual");
  // Two expenses cannot be linked by hand either; choosing manually does not relax the pairing
  // rules.
  EXPECT_TRUE(linkManually(txs, "o", "k").same(txs));

  // Unlinking drops the pair fields and keeps the type, so i is income again. This differs from
  // unpairLeg, which turns a leg into received or sent.
  const Json unlinked = unlinkPair(linked, "tp_o_i");
  EXPECT_FALSE(byId(unlinked, "o").has("transferPairId"));
  EXPECT_FALSE(byId(unlinked, "i").has("transferPairMode"));
  EXPECT_EQ(byId(unlinked, "i")["type"].asString(), "income");
  EXPECT_TRUE(unlinkPair(linked, "tp_none").same(linked));
}

TEST(TransferPairing, LinkChoicesNearestFirst) {
  const Json tx = T("o", "A", "expense", 70, "2024-03-10");
  const Json others = list({T("far", "B", "income", 70, "2024-03-01"), T("same", "A", "income", 70, "2024-03-10"),
                            T("near", "C", "income", 70, "2024-03-11"), T("other", "C", "income", 71, "2024-03-10")});
  // No day window applies to a manual choice: far lies 9 days away and is still offered, after
  // near at 1 day. The row in the same account and the row of 71 are left out.
  const Json choices = linkChoices(tx, others);
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[size_t{0}]["id"].asString(), "near");
  EXPECT_EQ(choices[size_t{1}]["id"].asString(), "far");
}

TEST(TransferPairing, UnpairLeg) {
  const Json in = T("i", "B", "income", 5, "2024-03-05", "x",
                    R"({"transferPairId":"tp_o_i","transferPairMode":"matched","deductible":true})");
  // The leg was income, so it becomes received: it stays out of earnings until the user has looked
  // at it.
  const Json leg = unpairLeg(in, std::string(kDifferentAmountsMessage));
  EXPECT_EQ(leg["type"].asString(), "received");
  EXPECT_FALSE(leg.has("transferPairId"));
  EXPECT_FALSE(leg.has("transferPairMode"));
  // A movement between accounts is not a deductible cost, so the mark does not survive the
  // unpairing.
  EXPECT_FALSE(leg["deductible"].asBool());
  EXPECT_EQ(leg["transferReviewIssue"].asString(), kDifferentAmountsMessage);
  // An expense becomes sent, and without an issue the review field is not written at all.
  const Json out = unpairLeg(T("o", "A", "expense", 5, "2024-03-05"), std::nullopt);
  EXPECT_EQ(out["type"].asString(), "sent");
  EXPECT_FALSE(out.has("transferReviewIssue"));
}

// ---- Repair -------------------------------------------------------------------------------

Json paired(const char* id, const char* account, const char* type, double amount, const char* pairId,
            const char* date = "2024-03-04") {
  // The pair id is spliced into JSON text unescaped, so it must not contain quotes or backslashes.
  // Nothing here checks that a partner exists, which lets the cases build broken groups.
  return T(id, account, type, amount, date, "x",
           std::string(R"({"transferPairMode":"matched","transferPairId":")") + pairId + "\"}");
}

TEST(TransferPairing, PairProblems) {
  // A sound pair to start from; the cases below bend a single property of it.
  const Json o = paired("o", "A", "expense", 10, "p");
  const Json i = paired("i", "B", "income", 10, "p");
  struct Case {
    const char* name;
    std::vector<Json> legs;
    // The message separates the two ways a pair fails. Different amounts is the answer for two
    // legs that otherwise fit, such as 10 against 10.5; a wrong number of legs, account, direction
    // or status gives the missing partner message.
    const char* problem;  // nullptr: none
  } cases[] = {
      {"sound", {o, i}, nullptr},
      {"one leg", {o}, kPartnerMissingMessage},
      {"three legs", {o, i, paired("j", "C", "income", 10, "p")}, kPartnerMissingMessage},
      {"same account", {o, i.with("account", Json("A"))}, kPartnerMissingMessage},
      {"both unassigned",
       {o.with("account", Json("Unassigned")), i.with("account", Json("Unassigned"))},
       nullptr},
      {"same direction", {o, i.with("type", Json("received")).with("type", Json("sent"))}, kPartnerMissingMessage},
      {"reversed leg", {o, i.with("status", Json("reversed"))}, kPartnerMissingMessage},
      {"different amounts", {o, i.with("amount", Json(10.5))}, kDifferentAmountsMessage},
  };
  for (const auto& c : cases) {
    // Two Unassigned legs carry the same account value and still pass, since an existing pair is
    // judged by the looser intact rule.
    auto p = pairProblem(c.legs);
    if (c.problem) {
      ASSERT_TRUE(p) << c.name;
      EXPECT_EQ(*p, c.problem) << c.name;
    } else {
      EXPECT_FALSE(p) << c.name;
    }
  }
}

TEST(TransferPairing, RepairBreaksOnlyUnsoundPairs) {
  // Pair p holds 10 against 12 and must break, pair q holds 3 against 3 and must stay, and x
  // belongs to no pair.
  const Json txs = list({paired("o", "A", "expense", 10, "p"), paired("i", "B", "income", 12, "p"),
                         paired("o2", "A", "expense", 3, "q"), paired("i2", "B", "income", 3, "q"),
                         T("x", "C", "expense", 1, "2024-03-01")});
  const Json repaired = repairPairs(txs);
  // Both legs of the broken pair are changed, not just the one whose amount looks odd, because the
  // rule cannot tell which side is wrong.
  EXPECT_EQ(byId(repaired, "o")["type"].asString(), "sent");
  EXPECT_EQ(byId(repaired, "i")["type"].asString(), "received");
  EXPECT_EQ(byId(repaired, "i")["transferReviewIssue"].asString(), kDifferentAmountsMessage);
  // A sound pair and a single row keep their identity although the list around them is new.
  EXPECT_TRUE(byId(repaired, "o2").same(txs[size_t{2}]));
  EXPECT_TRUE(byId(repaired, "x").same(txs[size_t{4}]));
  // The broken legs lost their pair id in the first repair, so they form no group the second time.
  EXPECT_TRUE(repairPairs(repaired).same(repaired)) << "nothing left to repair: the very list";
}

TEST(TransferPairing, EditingOneLegsAmountBreaksThePairOnTheNextChange) {
  // The rules are installed before the store is used, since the repair under test runs as one of
  // them and is not called by the test.
  installStoreRules(composedStoreRules());
  StateStore store;
  const Json doc = J(R"({"schemaVersion":6,"accounts":[{"id":"A"},{"id":"B"}]})")
                       .with("transactions", list({paired("o", "A", "expense", 500, "tp_o_i"),
                                                   paired("i", "B", "income", 500, "tp_o_i")}));
  store.loadDocument(doc, "2024-03-10");
  ChangeContext ctx;
  ctx.now = "2024-03-10T01:00:00.000Z";
  ctx.today = "2024-03-10";
  // A fixed fill in place of real randomness keeps the run repeatable.
  ctx.random = std::vector<uint8_t>(64, 1);
  store.change(
      [](const Json& s) {
        // The change touches nothing but the amount of the outgoing leg, from 500 to 450. Whatever
        // else differs afterwards was done by the store's rules.
        return s.with("transactions", s["transactions"].withItem(0, s["transactions"][size_t{0}].with("amount", Json(450))));
      },
      ctx);
  const Json& txs = store.state()["transactions"];
  // The edited leg and its untouched partner are both unpaired within the same change.
  EXPECT_EQ(byId(txs, "o")["type"].asString(), "sent");
  EXPECT_EQ(byId(txs, "i")["type"].asString(), "received");
  EXPECT_EQ(byId(txs, "i")["transferReviewIssue"].asString(), kDifferentAmountsMessage);
  // The change itself did not write this leg. That it carries the time of the change shows the
  // repair has to run before the stamping; in the other order the repaired partner would keep its
  // old stamp.
  EXPECT_EQ(byId(txs, "i")["updatedAt"].asString(), "2024-03-10T01:00:00.000Z") << "the repaired leg is stamped";
}

// A document arrives as it was stored; the first change after it (whatever
// it changes) repairs every pair the repair has not seen sound, so a pair an
// older version or another device left broken does not outlive it.
TEST(TransferPairing, LoadingRepairsEveryBrokenPair) {
  installStoreRules(composedStoreRules());
  // Pair ids such as tp_o_i recur across these tests, so groups kept from an earlier one are
  // forgotten first and each group has to be judged anew.
  dropPairingCaches();
  StateStore store;
  // Three groups: 500 against 400 under one id, a lone leg whose partner is gone, and a sound pair
  // of 7 that must survive.
  const Json doc = J(R"({"schemaVersion":6,"theme":"a"})").with(
      "transactions", list({paired("o", "A", "expense", 500, "tp_o_i"), paired("i", "B", "income", 400, "tp_o_i"),
                            paired("x", "A", "expense", 5, "tp_x_gone"), paired("p", "A", "expense", 7, "tp_p_q"),
                            paired("q", "B", "income", 7, "tp_p_q")}));
  store.loadDocument(doc, "2024-03-10");
  // Run once straight after the load and once after a change, so that both moments are held to the
  // same result.
  auto check = [&](const Json& txs) {
    EXPECT_EQ(byId(txs, "o")["transferReviewIssue"].asString(), kDifferentAmountsMessage);
    EXPECT_EQ(byId(txs, "x")["transferReviewIssue"].asString(), kPartnerMissingMessage);
    EXPECT_EQ(byId(txs, "x")["type"].asString(), "sent");
    EXPECT_EQ(byId(txs, "p")["transferPairId"].asString(), "tp_p_q");
  };
  // Nothing reads the document before its pairs are sound.
  check(store.state()["transactions"]);
  // And the first change keeps them so.
  ChangeContext ctx;
  ctx.now = "2024-03-10T01:00:00.000Z";
  ctx.today = "2024-03-10";
  ctx.random = std::vector<uint8_t>(64, 1);
  // The change concerns the theme and leaves the transactions alone, so what was repaired must
  // neither come back broken nor be altered again.
  store.setPartial(J(R"({"theme":"b"})"), ctx);
  check(store.state()["transactions"]);
}

// Random lists of pairs and singles, changed at random in the ways edits,
// imports, deletions and bank updates change them, with the store's stamping
// between changes: the repair that looks only at what changed agrees with the
// repair of everything, and gives the very list when it agrees with it.
TEST(TransferPairing, IncrementalRepairEqualsFullRepair) {
  // The seed is fixed, so a failure repeats on the same build. The standard does not fix how
  // uniform_int_distribution draws its numbers, so another standard library may walk through other
  // lists.
  std::mt19937 rng(20240304);
  // Draws from 0 to n - 1. n must be at least 1, because n - 1 would wrap round for 0.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const char* accounts[] = {"A", "B", "C", "Unassigned"};
  // Runs on across all rounds, so no two fresh rows share an id.
  int serial = 0;
  auto fresh = [&](bool pairedLeg) {
    const std::string id = "t" + std::to_string(serial++);
    const bool in = pick(2) == 0;
    // One of 10, 20, 30 or 40. So few values make equal amounts common, and with them pairs that
    // hold by chance.
    const double amount = (1 + pick(4)) * 10;
    Json tx = T(id.c_str(), accounts[pick(4)], in ? "income" : "expense", amount, "2024-03-04");
    // The pool of pair ids grows at half the pace of the rows: with serial at 10 it is tp_0 to
    // tp_5. Rows therefore meet in groups of one, two or more, and the + 1 keeps the pool from
    // being empty.
    if (pairedLeg) tx = tx.with("transferPairId", Json("tp_" + std::to_string(pick(serial / 2 + 1))));
    return tx;
  };
  for (int round = 0; round < 40; ++round) {
    // Each round starts with nothing kept, so the groups of the previous round cannot influence
    // it.
    dropPairingCaches();
    JsonArray start;
    // Between 50 and 349 turns. About one turn in three adds two rows instead of one, so the list
    // is usually longer than this number.
    const size_t size = 50 + pick(300);
    for (size_t k = 0; k < size; ++k) {
      if (pick(3) == 0) {
        // The prefix tp_s keeps the sound starting pairs apart from the pool ids of fresh rows.
        const std::string p = "tp_s" + std::to_string(k);
        start.push_back(T(("o" + std::to_string(k)).c_str(), "A", "expense", 10, "2024-03-04")
                            .with("transferPairId", Json(p)));
        start.push_back(T(("i" + std::to_string(k)).c_str(), "B", "income", 10, "2024-03-05")
                            .with("transferPairId", Json(p)));
      } else {
        start.push_back(fresh(false));
      }
    }
    // A null previous asks for the full check. Its answer becomes the list that the first
    // incremental repair is compared against.
    Json current = repairPairs(Json(), Json::array(std::move(start)));
    for (int step = 0; step < 30; ++step) {
      Json next = current;
      const int edits = 1 + static_cast<int>(pick(3));
      // Edits of one step build on each other before a single repair, as when one change touches
      // several rows. Removals can shrink the list, so the size is tested before a position is
      // drawn.
      for (int e = 0; e < edits && next.size() > 0; ++e) {
        const size_t at = pick(next.size());
        switch (pick(8)) {
          // 11 is not among the generated amounts, so the pair breaks unless its partner was given
          // 11 as well.
          case 0: next = next.withItem(at, next[at].with("amount", Json(11))); break;
          case 1: next = next.withItem(at, next[at].with("account", Json(accounts[pick(4)]))); break;
          case 2: next = next.withItem(at, next[at].with("type", Json(pick(2) ? "sent" : "received"))); break;
          // The record becomes a new one while its pairing stays as it was: a group that must be
          // looked at again and found unchanged.
          case 3: next = next.withItem(at, next[at].with("notes", Json("n"))); break;
          case 4: {  // a removal
            // Removing a row leaves its partner alone, and shifts the position of every row after
            // it.
            JsonArray items = next.items().toVector();
            items.erase(items.begin() + static_cast<long>(at));
            next = Json::array(std::move(items));
            break;
          }
          case 5: {  // an insertion at the front or anywhere
            JsonArray items = next.items().toVector();
            // Inserting at the front moves all positions at once, which would expose a repair that
            // remembered rows by index alone.
            items.insert(pick(2) ? items.begin() : items.begin() + static_cast<long>(at), fresh(pick(2) == 0));
            next = Json::array(std::move(items));
            break;
          }
          // Taking over another row's pair id can grow a sound pair to three legs, and it leaves
          // the former partner of this row without one.
          case 6: next = next.withItem(at, next[at].with("transferPairId", next[pick(next.size())]["transferPairId"])); break;
          // The appended leg draws its pair id from the pool, so it may complete a group, overfill
          // one or stand alone.
          default: next = next.appended({fresh(true)}); break;
        }
      }
      // The repair of everything, by the plain rule, over a copy that shares
      // no node with anything the incremental repair kept.
      const Json copy = Json::parse(next.dump());
      // Collects positions and not records, so that the legs can be written back in place after
      // the check.
      std::map<std::string, std::vector<size_t>> groups;
      for (size_t k = 0; k < copy.size(); ++k)
        if (isPaired(copy[k])) groups[copy[k]["transferPairId"].asString()].push_back(k);
      JsonArray items = copy.items().toVector();
      bool repairs = false;
      // A row carries one pair id and so sits in one group, which means repairing one group cannot
      // alter the legs of the next.
      for (const auto& [p, where] : groups) {
        std::vector<Json> legs;
        for (size_t k : where) legs.push_back(items[k]);
        if (auto problem = pairProblem(legs)) {
          repairs = true;
          // Every leg of an unsound group is unpaired with the same message, a third leg included.
          for (size_t k : where) items[k] = unpairLeg(items[k], *problem);
        }
      }
      // The reference is built from a parsed copy and shares no record with next, so the two
      // results are compared as text.
      const std::string reference = Json::array(std::move(items)).dump();

      // Now and then the list before the change shares nothing with what the
      // repair saw last (a document replaced under it).
      const Json before = step % 10 == 9 ? Json::parse(current.dump()) : current;
      const Json incremental = repairPairs(before, next);
      ASSERT_EQ(incremental.dump(), reference) << "round " << round << " step " << step;
      // Identity is checked in both directions: the very list when nothing needed repair, and a
      // different one when something did.
      EXPECT_EQ(incremental.same(next), !repairs) << "round " << round << " step " << step;
      // The store stamps the records that changed before the next change.
      Json stamped = incremental;
      // Touches one row in 17, moving along with the step: at step 20 it is rows 3, 20, 37 and so
      // on. Those rows become new records without any change to their pairing, and the next step
      // begins from that list.
      for (size_t k = 0; k < stamped.size(); ++k)
        if (k % 17 == static_cast<size_t>(step % 17)) stamped = stamped.withItem(k, stamped[k].with("updatedAt", Json("s")));
      current = stamped;
    }
  }
}

// The facts kept per chunk of the list follow its changes: after random
// edits, insertions and removals, candidates and questions are those of a
// copy that shares nothing with what was kept.
TEST(TransferPairing, KeptChunkFactsFollowChanges) {
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  // Unassigned is left out here, as such a row cannot become a candidate and would thin out the
  // pairs.
  const char* accounts[] = {"A", "B", "C"};
  // Two descriptions speak of a transfer and two do not, so both the ranking by words and the
  // questions have rows to work on.
  const char* words[] = {"Transfer to savings", "Coles", "TFR from Jo", "Rent"};
  int serial = 0;
  auto fresh = [&] {
    const std::string id = "r" + std::to_string(serial++);
    const bool in = pick(2) == 0;
    // Five amounts and two dates 2 days apart, inside the default window, give plenty of possible
    // pairs. Equal gaps are common, so the tie-breaks are tested as well.
    return T(id.c_str(), accounts[pick(3)], in ? "received" : "expense", static_cast<double>(1 + pick(5)),
             pick(2) ? "2024-03-04" : "2024-03-06", words[pick(4)]);
  };
  JsonArray start;
  // A list of this length is meant to span more than its nearest neighbours, so that an edit in
  // one place leaves kept facts elsewhere in use.
  for (int k = 0; k < 300; ++k) start.push_back(fresh());
  Json list = Json::array(std::move(start));
  // The order of the calls matters. The list is asked first, while facts from the step before may
  // still be kept; the copy then gives the independent answer; the list is asked once more after
  // the copy has passed through the same cache.
  auto same = [&](const Json& l) {
    const Json copy = Json::parse(l.dump());
    const auto warm = keys(transferCandidates(l));
    const std::string warmQuestions = transferQuestions(l).dump();
    EXPECT_EQ(warm, keys(transferCandidates(copy)));
    EXPECT_EQ(warmQuestions, transferQuestions(copy).dump());
    // Back on the list: its chunks are looked at afresh or found again.
    EXPECT_EQ(warm, keys(transferCandidates(l)));
  };
  for (int step = 0; step < 60; ++step) {
    // Each step removes one row at most, so after 60 steps at least 240 of the 300 remain and
    // there is a row to draw.
    const size_t at = pick(list.size());
    switch (pick(4)) {
      case 0: list = list.withItem(at, list[at].with("amount", Json(static_cast<double>(1 + pick(5))))); break;
      // A pair id takes the row out of both candidates and questions. Many rows may end up sharing
      // tp_x, which does no harm because no repair runs in this test.
      case 1: list = list.withItem(at, list[at].with("transferPairId", Json("tp_x"))); break;
      case 2: {
        JsonArray items = list.items().toVector();
        // Everything behind the removed row moves up by one, so facts tied to old positions would
        // now point at the wrong rows.
        items.erase(items.begin() + static_cast<long>(at));
        list = Json::array(std::move(items));
        break;
      }
      default: list = list.appended({fresh()}); break;
    }
    same(list);
  }
}

// ---- Deleting ------------------------------------------------------------------------------

TEST(TransferPairing, DeletingALeg) {
  // The tombstone list starts empty, so the entry found at position 0 later must come from the
  // deletion under test.
  const Json base = J(R"({"schemaVersion":6,"_deleted":[]})");
  const Json o = paired("o", "A", "expense", 40, "tp_o_i");
  const Json i = paired("i", "B", "income", 40, "tp_o_i");
  {
    const Json state = base.with("transactions", list({o, i, T("x", "C", "expense", 1, "2024-03-01")}));
    // o is deleted while i still points to it through the shared pair id.
    const Json next = deleteTransaction(state, "o", "2024-03-10T00:00:00.000Z");
    const Json& txs = next["transactions"];
    ASSERT_EQ(txs.size(), 2u);
    const Json left = byId(txs, "i");
    // The remaining leg stays a movement and does not turn back into income. The user removed the
    // partner knowingly, so no review message is attached.
    EXPECT_EQ(left["type"].asString(), "received");
    EXPECT_FALSE(left.has("transferPairId"));
    EXPECT_FALSE(left.has("transferReviewIssue")) << "deleting says nothing";
    // The deleted id is recorded in the document beside the list, which is why this rule takes and
    // returns the whole state.
    EXPECT_EQ(next["_deleted"][size_t{0}]["id"].asString(), "o");
    // An unknown id leaves no tombstone either: the very state comes back.
    EXPECT_TRUE(deleteTransaction(state, "none", "2024-03-10T00:00:00.000Z").same(state));
  }
  {
    // The bank row that replaced the hand-entered leg keeps the pair.
    const Json bank = paired("b", "A", "expense", 40, "tp_o_i").with("mergedFrom", Json("o"));
    // Before the deletion three rows carry tp_o_i: the typed o, the bank row b that was merged
    // from it, and i.
    const Json state = base.with("transactions", list({o, i, bank}));
    // Without o, the rows b and i form a sound pair of 40 against 40, so i must not be unpaired
    // merely because one leg went away.
    const Json next = deleteTransaction(state, "o", "2024-03-10T00:00:00.000Z");
    EXPECT_EQ(byId(next["transactions"], "i")["transferPairId"].asString(), "tp_o_i");
    EXPECT_EQ(byId(next["transactions"], "b")["transferPairId"].asString(), "tp_o_i");
    // A replacement of another amount breaks it, with the message.
    const Json other = base.with("transactions", list({o, i, bank.with("amount", Json(41))}));
    // Now 41 stands against 40. The pair is judged by the repair here, so unlike a plain deletion
    // it leaves a message.
    const Json broken = deleteTransaction(other, "o", "2024-03-10T00:00:00.000Z");
    EXPECT_EQ(byId(broken["transactions"], "i")["transferReviewIssue"].asString(), kDifferentAmountsMessage);
  }
}

// ---- The transfer question -------------------------------------------------------------------

TEST(TransferPairing, TransferQuestions) {
  // A row that meets every condition for being asked. The negative cases below each take one of
  // those conditions away.
  const Json ask = T("q", "A", "expense", 80, "2024-03-04", "Transfer to savings", R"({"categorySource":"auto","category":""})");
  // An automatic category does not stop the question, since the user has not confirmed it; one
  // chosen by the user does.
  struct Case {
    const char* name;
    Json tx;
    bool asked;
  } cases[] = {
      {"a bank row saying transfer", ask, true},
      {"chosen by the user", ask.with("category", Json("Groceries")).with("categorySource", Json("user")), false},
      {"an automatic category", ask.with("category", Json("Groceries")).with("categorySource", Json("keyword")), true},
      {"answered", ask.with("transferAnswered", Json(true)), false},
      {"typed", ask.without("importedFrom"), false},
      {"paired", ask.with("transferPairId", Json("tp_q_z")), false},
      {"an investment", ask.with("type", Json("invest")), false},
      {"salary", ask.with("description", Json("Salary transfer")), false},
      {"reversed", ask.with("status", Json("reversed")), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transferQuestions(list({c.tx})).size(), c.asked ? 1u : 0u) << c.name;
  // A row that could be paired is offered for linking instead.
  EXPECT_EQ(transferQuestions(list({ask, T("in", "B", "income", 80, "2024-03-05")})).size(), 0u);
  // At 81 against 80 the rows cannot pair, so the question returns. The incoming row is described
  // as "Row in" and raises no question of its own.
  EXPECT_EQ(transferQuestions(list({ask, T("in", "B", "income", 81, "2024-03-05")})).size(), 1u);
}

TEST(TransferPairing, AnsweringTheQuestion) {
  // type2 and category2 are the values expected after the answer. counted true means the row is
  // real income or spending, false that it is a plain movement.
  struct Case {
    const char* type;
    const char* category;
    const char* source;
    bool counted;
    const char* type2;
    const char* category2;
  } cases[] = {
      {"expense", "", "auto", false, "sent", ""},
      {"expense", "", "auto", true, "expense", ""},
      {"income", "Income", "auto", false, "received", ""},
      {"income", "Income", "user", false, "received", "Income"},
      {"received", "", "auto", true, "income", "Income"},
      {"sent", "Groceries", "auto", true, "expense", "Groceries"},
  };
  // Not counted turns expense into sent and income into received; counted does the reverse. The
  // Income category follows the answer when it was set automatically and stays when the user chose
  // it, while Groceries is kept when sent becomes expense.
  for (const auto& c : cases) {
    const Json tx = T("q", "A", c.type, 10, "2024-03-04", "Transfer",
                      std::string(R"({"category":")") + c.category + R"(","categorySource":")" + c.source + "\"}");
    const Json answered = answerTransferQuestion(tx, c.counted);
    EXPECT_EQ(answered["type"].asString(), c.type2) << c.type << " " << c.counted;
    EXPECT_EQ(answered["category"].asString(), c.category2) << c.type << " " << c.counted;
    // The mark is needed because a counted expense keeps its type and its description, and would
    // otherwise be asked about again at once.
    EXPECT_TRUE(answered["transferAnswered"].asBool());
    EXPECT_TRUE(transferQuestions(list({answered})).empty()) << "it does not come back";
  }
}

TEST(TransferPairing, CheckViewAndInboxItem) {
  const Json state =
      J(R"({"accounts":[{"id":"A","name":"Everyday"}]})")
          .with("transactions",
                list({T("q1", "A", "expense", 80, "2024-03-04", "Transfer to savings"),
                      T("q2", "A", "received", 15.5, "2024-03-09", "TFR from Jo")}));
  // Both rows speak of a transfer and have no partner: 80 went out and 15.50 came in.
  const Json view = transferCheckView(state);
  ASSERT_EQ(view["rows"].size(), 2u);
  // q2 is dated 9 March and q1 4 March, so the view reverses the order of the list.
  EXPECT_EQ(view["rows"][size_t{0}]["id"].asString(), "q2") << "newest first";
  // The wording follows the direction: a received row is asked in terms of earning, a spent one in
  // terms of spending. The uncounted answer comes first and the counted one second.
  EXPECT_EQ(view["rows"][size_t{0}]["answers"][size_t{0}]["label"].asString(), "Not earned");
  EXPECT_EQ(view["rows"][size_t{1}]["answers"][size_t{1}]["label"].asString(), "Spent");
  // The date is shown day first, the account by its name, and the amount with a true minus sign
  // (U+2212), not a hyphen. A comparison with a typed hyphen would fail.
  EXPECT_EQ(view["rows"][size_t{1}]["meta"].asString(), "04/03/2024 \u00B7 Everyday \u00B7 \u2212$80.00");
  EXPECT_EQ(view["closeLabel"].asString(), "Later");
  const Json item = transferCheckInboxItem(state["transactions"]);
  EXPECT_EQ(item["summary"].asString(), "2 transfers to check");
  EXPECT_EQ(item["key"].asString(), "transfer-check");
  const Json one = list({T("q1", "A", "expense", 80, "2024-03-04", "Transfer to savings")});
  EXPECT_EQ(transferCheckInboxItem(one)["summary"].asString(), "1 transfer to check");
  // Answering the last question makes the item null, which takes it out of the inbox; an item
  // counting zero is not produced.
  EXPECT_TRUE(transferCheckInboxItem(answerTransferQuestionById(one, "q1", false)).isNull());
  EXPECT_EQ(transferCheckView(state.with("transactions", Json::array()))["text"].asString(), "Nothing left to check.");
}

// ---- The review dialog ------------------------------------------------------------------------

TEST(TransferPairing, ReviewView) {
  // Two pairs with opposite strengths: o>i says transfer but lies 2 days apart, o2>i2 falls on one
  // day but says nothing.
  const Json state = J(R"({"accounts":[{"id":"A","name":"Everyday"},{"id":"B","name":"Savings"}]})")
                         .with("transactions", list({T("o", "A", "expense", 500, "2024-03-04", "Transfer to B"),
                                                     T("i", "B", "income", 500, "2024-03-06", "From A"),
                                                     T("o2", "A", "expense", 20, "2024-03-04"),
                                                     T("i2", "B", "income", 20, "2024-03-04")}));
  TransferReviewArgs args;
  Json view = transferReviewView(state, args);
  ASSERT_EQ(view["rows"].size(), 2u);
  const Json& first = view["rows"][size_t{0}];
  // The smaller gap is listed first, even though the other pair is the one that says transfer.
  EXPECT_EQ(first["key"].asString(), "o2>i2");
  EXPECT_EQ(first["gap"].asString(), "same day");
  EXPECT_FALSE(first["ticked"].asBool()) << "not said: starts unticked";
  const Json& second = view["rows"][size_t{1}];
  EXPECT_EQ(second["gap"].asString(), "2d apart");
  // The description "Transfer to B" makes this candidate said, and with no choice recorded that
  // becomes the tick.
  EXPECT_TRUE(second["ticked"].asBool());
  EXPECT_EQ(second["out"].asString(),
            "Out: Expense until linked \u00B7 04/03/2024 \u00B7 Everyday \u00B7 Transfer to B \u00B7 \u2212$500.00");
  EXPECT_EQ(second["in"].asString(),
            "In: Income until linked \u00B7 06/03/2024 \u00B7 Savings \u00B7 From A \u00B7 +$500.00");
  // The label and the toast count ticked rows and not listed ones: two rows are shown and one is
  // ticked.
  EXPECT_EQ(view["linkLabel"].asString(), "Link 1 transfer");
  EXPECT_EQ(view["toast"].asString(), "Linked 1 transfer \u00B7 excluded from income and spending");
  EXPECT_EQ(view["closeLabel"].asString(), "Cancel");

  // Both starting ticks are turned round, so each recorded choice has to win over said in its own
  // direction.
  args.choices = J(R"({"o>i":false,"o2>i2":true})");
  view = transferReviewView(state, args);
  EXPECT_FALSE(view["rows"][size_t{1}]["ticked"].asBool()) << "the user's untick stays";
  // The link list holds the ticked pairs as ids, in the form the linkPairs change takes.
  EXPECT_EQ(view["link"].dump(), R"([{"out":"o2","in":"i2"}])");
  args.choices = J(R"({"o>i":true,"o2>i2":true})");
  EXPECT_EQ(transferReviewView(state, args)["linkLabel"].asString(), "Link 2 transfers");

  // The choices are cleared again so that the following checks depend on the window and the new
  // ids alone.
  args.choices = Json::object();
  args.dayWindow = 1;
  // A window of 1 drops o>i with its gap of 2 and leaves o2>i2.
  EXPECT_EQ(transferReviewView(state, args)["rows"].size(), 1u);
  args.newIds = J(R"(["i"])");
  // The window has to go back to 3 first. The new row i belongs to the pair with gap 2, which a
  // window of 1 would hide whatever the new ids say.
  args.dayWindow = 3;
  EXPECT_EQ(transferReviewView(state, args)["rows"].size(), 1u);

  // Typed rows hidden: the count and "Show them".
  const Json typed = state.with("transactions", list({T("o", "A", "expense", 500, "2024-03-04"),
                                                      T("i", "B", "income", 500, "2024-03-05", "x", R"({"importedFrom":null})")}));
  // The default arguments look at bank rows alone. The incoming leg is typed, so no row is listed,
  // but the pair is still counted for the empty text.
  const Json hidden = transferReviewView(typed, TransferReviewArgs{});
  EXPECT_EQ(hidden["empty"]["text"].asString(),
            "1 possible transfer involves transactions you typed or imported before 0.7.2. Tolvar cannot tell those came "
            "from your bank.");
  EXPECT_EQ(hidden["empty"]["showThem"].asString(), "Show them");
  EXPECT_EQ(hidden["closeLabel"].asString(), "Close");
  // With no rows there is nothing to link, so the label is null and the close button reads Close
  // instead of Cancel.
  EXPECT_TRUE(hidden["linkLabel"].isNull());
  const Json none = transferReviewView(state.with("transactions", Json::array()), TransferReviewArgs{});
  // Widening the search to typed rows would find nothing here, so it is not offered.
  EXPECT_TRUE(none["empty"]["showThem"].isNull());
}

// ---- Transfers across a selection --------------------------------------------------------------

TEST(TransferPairing, TransfersAcrossSelection) {
  // Four kinds of row: a linked pair of 100 from A to B, a save of 30 from A into S, a transfer of
  // 7 from A to B in a single record, and a plain expense that must not count.
  const Json txs = list({paired("o", "A", "expense", 100, "p"), paired("i", "B", "income", 100, "p"),
                         T("s", "A", "save", 30, "2024-03-04", "x", R"({"toAccount":"S"})"),
                         T("t", "A", "transfer", 7, "2024-03-04", "x", R"({"fromAccount":"A","toAccount":"B"})"),
                         T("e", "A", "expense", 9, "2024-03-04")});
  // A movement counts where it crosses the edge of the selection. For {A} that is 100 + 7 = 107
  // out; for {B} the same 107 in; for {A, B} both ends lie inside and nothing counts.
  struct Case {
    AccountSet ids;
    double out, in;
  } cases[] = {
      {{}, 0, 0},
      {{"A", "B"}, 0, 0},
      {{"A"}, 107, 0},
      {{"B"}, 0, 107},
      {{"S"}, 0, 30},
      {{"A", "S"}, 107, 0},
  };
  for (const auto& c : cases) {
    // The save counts as money in for {S}, giving 30. It is not part of the 107 out of {A}, and
    // with {A, S} it stays inside the selection and adds nothing.
    const SelectionTransfers t = transfersAcrossSelection(txs, c.ids);
    EXPECT_DOUBLE_EQ(t.out, c.out) << c.ids.size();
    EXPECT_DOUBLE_EQ(t.in, c.in) << c.ids.size();
  }
  // A save enters the selection when its target is inside and its source is outside; with both
  // inside it is an internal move.
  EXPECT_TRUE(isSaveIntoSelection(txs[size_t{2}], {"S"}));
  EXPECT_FALSE(isSaveIntoSelection(txs[size_t{2}], {"S", "A"}));
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// The dialogs' changes through the session's state store, as the shell makes
// them: the list pushed for undo first, then the named change.
TEST(TransferPairingSession, LinkAnswerDeleteAndUndo) {
  // o and i are 2 days apart and can be linked. q has no partner of 80, so it is the row left for
  // the question.
  const Json doc = Json::parse(R"({"schemaVersion":6,"accounts":[{"id":"A","name":"Everyday"},{"id":"B","name":"Savings"}],
    "transactions":[
      {"id":"o","account":"A","type":"expense","amount":500,"date":"2024-03-04","description":"Transfer to B","importedFrom":"csv"},
      {"id":"i","account":"B","type":"income","amount":500,"date":"2024-03-06","description":"From A","importedFrom":"csv"},
      {"id":"q","account":"A","type":"expense","amount":80,"date":"2024-03-07","description":"Transfer to savings","importedFrom":"csv","categorySource":"auto","category":""}]})");
  // The session is shared by everything in the process, so it is emptied before the document is
  // loaded.
  callOp("storeReset", Json::object());
  callOp("storeLoad", Json::obj({{"document", doc}, {"today", "2024-03-10"}}));
  // Puts n into the last digit of the seconds, so it must be a single digit. The calls use rising
  // numbers, which gives each change a later time than the one before.
  auto stamp = [](int n) { return Json("2024-03-10T00:00:0" + std::to_string(n) + ".000Z"); };
  // The undo entry has to be pushed before the change, since it holds the list as it was up to
  // then. Pushed afterwards, undo would bring back the changed list.
  auto change = [&](const char* op, Json args, int n) {
    callOp("storePushUndo", Json::object());
    return callOp("storeChange", Json::obj({{"op", op}, {"args", std::move(args)}, {"now", stamp(n)}, {"today", "2024-03-10"}}));
  };
  auto txs = [] { return callOp("storeState", Json::object())["transactions"]; };
  auto query = [](const char* op) { return callOp("storeQuery", Json::obj({{"op", op}, {"args", Json::object()}})); };

  const Json review = callOp("storeQuery", Json::obj({{"op", "transferReviewView"}, {"args", Json::object()}}));
  // An assertion that stops the test, because the later steps feed this very link list back into
  // linkPairs.
  ASSERT_EQ(review["link"].dump(), R"([{"out":"o","in":"i"}])");
  EXPECT_TRUE(change("linkPairs", Json::obj({{"pairs", review["link"]}}), 1)["changed"].asBool());
  EXPECT_EQ(byId(txs(), "o")["transferPairId"].asString(), "tp_o_i");
  EXPECT_EQ(byId(txs(), "i")["transferPairId"].asString(), "tp_o_i");
  // Paired rows are no longer candidates, so the dialog that offered them is now empty.
  EXPECT_TRUE(query("transferReviewView")["rows"].empty());

  callOp("storeUndo", Json::obj({{"now", stamp(2)}}));
  // Undo removes the link from both legs together, as the list is restored as a whole.
  EXPECT_FALSE(byId(txs(), "o").has("transferPairId"));
  EXPECT_FALSE(byId(txs(), "i").has("transferPairId"));

  // After the undo o speaks of a transfer and is unpaired again, yet it is not counted: it can
  // pair with i and is offered for linking. That leaves q alone.
  EXPECT_EQ(query("transferCheckInboxItem")["summary"].asString(), "1 transfer to check");
  change("answerTransferQuestionById", Json::obj({{"id", "q"}, {"counted", false}}), 3);
  // Answering that it does not count turns the expense into sent, and the dialog and the inbox
  // item empty together.
  EXPECT_EQ(byId(txs(), "q")["type"].asString(), "sent");
  EXPECT_TRUE(query("transferCheckView")["rows"].empty());
  EXPECT_TRUE(query("transferCheckInboxItem").isNull());

  // Deleting a leg of a linked pair leaves the other unpaired.
  change("linkPairs", Json::obj({{"pairs", review["link"]}}), 4);
  // The link made just before is in place, so this goes through the named change what the deletion
  // test does by a direct call.
  change("deleteTransaction", Json::obj({{"id", "o"}}), 5);
  EXPECT_TRUE(byId(txs(), "o").isNull());
  EXPECT_EQ(byId(txs(), "i")["type"].asString(), "received");
  EXPECT_FALSE(byId(txs(), "i").has("transferPairId"));
  callOp("storeUndo", Json::obj({{"now", stamp(6)}}));
  // The entry pushed before the deletion holds the linked list, so o returns with its pair id and
  // not as a single row.
  EXPECT_EQ(byId(txs(), "o")["transferPairId"].asString(), "tp_o_i") << "undo brings the deleted leg back paired";
  // Leaves the shared session empty for whatever test runs next.
  callOp("storeReset", Json::object());
}

}  // namespace
}  // namespace tolvar
