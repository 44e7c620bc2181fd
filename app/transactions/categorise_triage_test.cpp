// Transactions waiting for a profile or an account: who waits, the profile
// suggestion, the triage queue, swipes and applying a deck.
#include <gtest/gtest.h>

#include "transactions/categorise_triage.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

TEST(Waiting, WhoWaitsAndTheSummary) {
  const Json txs = J(R"([
    {"id":"1","type":"expense","profile":"Unassigned","account":"a1"},
    {"id":"2","type":"income","profile":"Unassigned","account":"a1"},
    {"id":"3","type":"received","profile":"Unassigned","deductible":true,"account":"a1"},
    {"id":"4","type":"received","profile":"Unassigned","account":"a1"},
    {"id":"5","type":"transfer","profile":"Unassigned","account":"Unassigned","fromAccount":"Unassigned"},
    {"id":"6","type":"expense","profile":"Personal","account":"Unassigned"},
    {"id":"7","type":"expense","profile":"Personal","account":"a1"}
  ])");
  // Both arrays run parallel to the rows, so index i is id i+1. A "received" row waits for a
  // profile when it is marked deductible (id 3) and not otherwise (id 4), and the transfer waits
  // only for an account.
  const bool profile[] = {true, true, true, false, false, false, false};
  const bool account[] = {false, false, false, false, true, true, false};
  for (size_t i = 0; i < txs.size(); ++i) {
    EXPECT_EQ(needsProfile(txs[i]), profile[i]) << i;
    EXPECT_EQ(needsAccount(txs[i]), account[i]) << i;
  }
  // Ids 1 to 3 wait for a profile and ids 5 and 6 for an account. No row here waits for both, so 3
  // + 2 gives 5.
  EXPECT_EQ(waitingCount(txs), 5u);
  // Waiting transactions take precedence: the 4 merchants are not mentioned until the first count
  // drops to 0.
  EXPECT_EQ(unassignedSummary(1, 4), "1 transaction from any year waiting for a profile or an account");
  EXPECT_EQ(unassignedSummary(0, 4), "4 merchants waiting for a category");
  EXPECT_EQ(unassignedSummary(0, 1), "1 merchant waiting for a category");
  EXPECT_EQ(unassignedSummary(0, 0), "Nothing is waiting for a profile, an account or a category");
  // A profile becomes the default only when it is the single one besides "Unassigned"; with two
  // real ones, or none, the import stays unassigned.
  EXPECT_EQ(defaultImportProfile(J(R"([{"name":"Personal"},{"name":"Unassigned"}])")), "Personal");
  EXPECT_EQ(defaultImportProfile(J(R"([{"name":"Personal"},{"name":"Contractor"}])")), "Unassigned");
  EXPECT_EQ(defaultImportProfile(Json::array()), "Unassigned");

  // The transfer has "Unassigned" on both account and fromAccount, and one filing fills both. Id 7
  // is listed too but already has an account, so being listed is not enough to be changed.
  const Json filed = fileIntoAccount(txs, Json::arr({"5", "7"}), "a2");
  EXPECT_EQ(filed[4]["account"].asString(), "a2");
  EXPECT_EQ(filed[4]["fromAccount"].asString(), "a2");
  EXPECT_TRUE(filed[6].same(txs[6]));  // did not need an account
  // "Unassigned" and empty text are no real targets, so filing into either leaves the list as it
  // was.
  EXPECT_TRUE(fileIntoAccount(txs, Json::arr({"5"}), "Unassigned").same(txs));
  EXPECT_TRUE(fileIntoAccount(txs, Json::arr({"5"}), "").same(txs));
  const Json assigned = assignProfile(txs, Json::arr({"1"}), "Contractor");
  EXPECT_EQ(assigned[0]["profile"].asString(), "Contractor");
  EXPECT_TRUE(assigned[1].same(txs[1]));
}

// Amount and date are fixed, so the suggestion tests differ only in description, profile, account
// and type.
Json tx(const char* id, const char* description, const char* profile, const char* account = "acc",
        const char* type = "expense") {
  return Json::obj({{"id", id}, {"type", type}, {"description", description}, {"profile", profile},
                    {"account", account}, {"amount", 10}, {"date", "2024-01-01"}});
}

TEST(ProfileSuggestion, PayeeThenAccount) {
  const Json accounts = J(R"([{"id":"acc","name":"Everyday"}])");
  // The payee agrees: a suggestion from the payee, whatever the account says.
  Json txs = Json::arr({tx("1", "WOOLWORTHS 12", "Personal"), tx("2", "WOOLWORTHS METRO 9", "Personal"),
                        tx("3", "X", "Contractor"), tx("4", "Y", "Contractor"), tx("5", "Z", "Contractor")});
  // Both WOOLWORTHS rows count towards the payee although one also says METRO, so they match by
  // brand; their first words alone would give two different keys. The account's own majority,
  // Contractor with 3 of 5, is overruled.
  Json s = suggestProfile(txs, tx("n", "WOOLWORTHS 77", "Unassigned"), accounts);
  // Comparing the dump also fixes the order of the members, not just their values.
  EXPECT_EQ(s.dump(), R"({"profile":"Personal","count":2,"total":2,"share":1,"by":"payee","hint":"2 of 2 from this payee"})");
  // The payee split between two profiles: nothing at all, even with a clear account majority.
  txs = txs.withItem(1, txs[1].with("profile", Json("Contractor")));
  // The payee now stands at one each, while the account has 4 of 5 for Contractor. Null here shows
  // that a payee with a history blocks the fallback to the account.
  EXPECT_TRUE(suggestProfile(txs, tx("n", "WOOLWORTHS 77", "Unassigned"), accounts).isNull());
  // An unknown payee: the account, 3 of 4 is 75%.
  s = suggestProfile(txs, tx("n", "ACME 1", "Unassigned"), accounts);
  EXPECT_EQ(s["profile"].asString(), "Contractor");
  // Row 2 was changed to Contractor above, so rows 2 to 5 agree and row 1 does not: 4 of 5 is 80%,
  // enough for the account rule.
  EXPECT_EQ(s["hint"].asString(), "4 of 5 on Everyday");
  // 2 of 3 is below 75%.
  const Json three = Json::arr({tx("1", "P", "Personal"), tx("2", "Q", "Personal"), tx("3", "R", "Contractor")});
  EXPECT_TRUE(suggestProfile(three, tx("n", "S", "Unassigned"), accounts).isNull());
  // Money in gets no account suggestion.
  const Json four = Json::arr({tx("1", "P", "Personal"), tx("2", "Q", "Personal"), tx("3", "R", "Personal")});
  // The control for the next line: the same history does yield a suggestion for an expense, so
  // only the type can explain the null for income.
  EXPECT_FALSE(suggestProfile(four, tx("n", "S", "Unassigned"), accounts).isNull());
  EXPECT_TRUE(suggestProfile(four, tx("n", "S", "Unassigned", "acc", "income"), accounts).isNull());
  // The deck's decisions so far count.
  const Json open = Json::arr({tx("1", "ACME 1", "Unassigned"), tx("2", "ACME 2", "Unassigned")});
  // Rows that are still unassigned are no evidence, even when the payee matches. Deciding one of
  // them in the deck is enough to change that.
  EXPECT_TRUE(suggestProfile(open, tx("n", "ACME 3", "Unassigned"), accounts).isNull());
  s = suggestProfile(open, tx("n", "ACME 3", "Unassigned"), accounts, J(R"({"1":"Employee"})"));
  EXPECT_EQ(s["profile"].asString(), "Employee");
  EXPECT_EQ(payeeKey(tx("n", "7-ELEVEN 2041 BONDI", "")).value_or(""), "brand:7-eleven");
  // The digits go before the words are counted, so the four kept are acme, one, two and three, and
  // FOUR falls outside. A description of digits alone leaves no key.
  EXPECT_EQ(payeeKey(tx("n", "ACME 1 ONE TWO THREE FOUR", "")).value_or(""), "acme one two three");
  EXPECT_FALSE(payeeKey(tx("n", "12345", "")).has_value());
}

TEST(TriageQueue, DecisionsSkipsBackAndUndo) {
  const Json items = J(R"([{"id":"a"},{"id":"b"},{"id":"c"}])");
  Json q = newQueue(items);
  // Going back on the first item changes nothing, just as choosing past the end does below.
  EXPECT_TRUE(queueBack(q).same(q));
  q = queueChoose(q, Json("Personal"));
  q = queueChoose(q, Json(false));  // skipped
  q = queueChoose(q, Json("Personal"));
  EXPECT_TRUE(queueFinished(q));
  EXPECT_TRUE(queueChoose(q, Json("X")).same(q));
  // Ids are grouped under the value chosen for them, and the skipped "b" appears nowhere.
  EXPECT_EQ(queueDecisions(q).dump(), R"({"Personal":["a","c"]})");
  EXPECT_EQ(queueChosenCount(q), 2u);
  EXPECT_EQ(queueSkippedCount(q), 1u);
  q = queueBack(q);  // from past the end to the last item
  EXPECT_EQ(queueCurrent(q)["id"].asString(), "c");
  // Back moves from "c" to "b", then the undo clears the skip on "b" without moving, so the next
  // choice lands on "b".
  q = queueUndoCurrent(queueBack(q));
  EXPECT_EQ(queueSkippedCount(q), 0u);
  q = queueChoose(q, Json("Contractor"));
  // "c" keeps its earlier decision although the deck went back over it. Personal comes first
  // because "a" was decided before "b".
  EXPECT_EQ(queueDecisions(q).dump(), R"({"Personal":["a","c"],"Contractor":["b"]})");
  // Choosing for "b" moved on to "c", the third card. Position counts from 1 and follows the
  // current card, not the number of decisions.
  EXPECT_EQ(queueProgress(q).dump(), R"({"position":3,"total":3})");
}

TEST(Swipe, Thresholds) {
  struct Case {
    double dx, dy, ms;
    const char* want;
  };
  // Both limits are inclusive: 96 px commits and 95 does not, and 60 px in 100 ms is exactly 0.6
  // while 60 in 101 ms is about 0.594.
  const Case cases[] = {
      {96, 0, 1000, "right"},   // far enough however slow
      {-96, 10, 1000, "left"},
      {95, 0, 1000, nullptr},   // short and slow
      {60, 0, 100, "right"},    // a flick: 0.6 px/ms
      {60, 0, 101, nullptr},
      {23, 0, 1, nullptr},      // below 24 px even when fast
      {100, 100, 10, nullptr},  // not mostly horizontal
      {-30, 5, 10, "left"},
  };
  for (const auto& c : cases) {
    // Only three members are given, so commit and flick keep their defaults of 96 and 0.6.
    auto d = swipeDirection(Swipe{c.dx, c.dy, c.ms});
    EXPECT_EQ(d.value_or(""), c.want ? c.want : "") << c.dx << "," << c.dy << "," << c.ms;
  }
  // 50 px in 100 ms is 0.5 px/ms, too slow for a flick, so this passes only because 50 reaches the
  // commit distance of 40.
  EXPECT_EQ(swipeDirection(Swipe{50, 0, 100, 40, 0.6}).value_or(""), "right");  // a shorter commit distance
}

TEST(TriageDeck, ApplyingTwoChoicesAndANewAccount) {
  const Json state = J(R"({"transactions":[
      {"id":"1","type":"expense","profile":"Unassigned","account":"Unassigned","amount":5,"date":"2024-01-02"},
      {"id":"2","type":"expense","profile":"Unassigned","account":"Unassigned","amount":6,"date":"2024-01-03"},
      {"id":"3","type":"expense","profile":"Unassigned","account":"Unassigned","amount":7,"date":"2024-01-04"}],
    "accounts":[{"id":"held","name":"Everyday"}]})");
  const Json fresh = J(R"([{"id":"new1","name":"Cash"}])");
  Json q = newQueue(triageItems("account", state["transactions"]));
  // The inner call runs first: id 1 gets "new1" and id 2 gets "held". Id 3 is left undecided, and
  // applying the unfinished deck must leave it unassigned.
  q = queueChoose(queueChoose(q, Json("new1")), Json("held"));
  const Json next = applyTriage("account", state, q, fresh);
  EXPECT_EQ(next["transactions"][0]["account"].asString(), "new1");
  EXPECT_EQ(next["transactions"][1]["account"].asString(), "held");
  EXPECT_EQ(next["transactions"][2]["account"].asString(), "Unassigned");
  // The stored "held" plus "new1", which id 1 uses.
  EXPECT_EQ(next["accounts"].size(), 2u);
  // A deck-made account no decision uses is not stored.
  const Json unused = applyTriage("account", state, queueChoose(newQueue(triageItems("account", state["transactions"])),
                                                                Json("held")), fresh);
  EXPECT_EQ(unused["accounts"].size(), 1u);
  // With no decisions the document comes back unchanged, and the unused new account does not get
  // in.
  EXPECT_TRUE(applyTriage("account", state, newQueue(Json::array()), fresh).same(state));

  // Two choices have moved the queue to its third card, hence "3 of 3" while the tally counts only
  // 2.
  Json v = triageDeckView("account", q, state, fresh, false, true);
  EXPECT_EQ(v["heading"].asString(), "3 of 3");
  EXPECT_EQ(v["tally"].asString(), "2 filed");
  EXPECT_EQ(v["applyLabel"].asString(), "Apply 2");
  // The keys run from 1 to 2 because there are two accounts to pick from, the stored one and the
  // one made in the deck.
  EXPECT_EQ(v["legend"].asString(), "Pick an account, or drag the card left to skip. Or press 1 to 2, S to skip, \u2190 to go back.");
  // Skipping the third card finishes the queue, which brings in the closing texts; the skip is
  // counted apart from the 2 ready to file.
  v = triageDeckView("account", queueChoose(q, Json(false)), state, fresh, false, true);
  EXPECT_EQ(v["end"]["title"].asString(), "2 ready to file");
  EXPECT_EQ(v["end"]["text"].asString(),
            "1 skipped, so it stays unassigned. Applying is one step, and one undo puts it all back.");
  EXPECT_EQ(v["applyToast"].asString(), "2 transactions filed.");
  // All three cards are skipped, so there is nothing to apply: the finish button reads "Close",
  // and the text takes its plural form and adds the note on tax reports.
  v = triageDeckView("profile", queueChoose(queueChoose(queueChoose(newQueue(triageItems("profile", state["transactions"])),
                                                                    Json(false)), Json(false)), Json(false)),
                     state, Json(), true, false);
  EXPECT_EQ(v["end"]["text"].asString(),
            "3 skipped, so they stay unassigned and Tax reports stay locked. Go back through the deck, or close and nothing changes.");
  EXPECT_EQ(v["end"]["title"].asString(), "Nothing assigned yet");
  EXPECT_EQ(v["end"]["finishLabel"].asString(), "Close");
}

}  // namespace
}  // namespace tolvar
