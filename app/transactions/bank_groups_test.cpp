/*
 * Pins down how accounts are grouped into banks, how a proposed bank is checked, how typed text
 * resolves to a bank and what each edit does to the state. Most tests parse the same JSON state,
 * whose accounts cover a stored bank, two connections, bubbles, a bank id with no bank behind it
 * and an account with no bubble. The grouping test fixes the group ids that the resolve, edit and
 * connected-bank tests then rely on, so a change to the shared state can break several of them at
 * once. Edits return a new state, which is compared with the old one or through its dumped text.
 */
#include "transactions/bank_groups.hpp"

#include <gtest/gtest.h>

namespace tolvar {
namespace {

// Expected values are often compared as dump() text, so the order of members in those literals
// counts as well as their values.
Json J(std::string_view text) { return Json::parse(text); }

// Two stored banks, a connection's accounts and accounts grouped by bubble.
const char* kState = R"j({
  "banks":[{"id":"bank:x1","name":"Commonwealth Bank","short":"CBA","color":"#f0c43c"},
           {"id":"bank:x2","name":"Empty Bank","short":"EMP","color":"#123456"}],
  "apiConnections":[{"id":"k1","label":"My Up","type":"up"},{"id":"k2","label":"Bank","type":"bankfeed"}],
  "accounts":[
    {"id":"a1","name":"Everyday","short":"CBA","color":"#111111","bankId":"bank:x1"},
    {"id":"a2","name":"Spending","short":"UPB","color":"","connectionId":"k1"},
    {"id":"a3","name":"Saver","short":"ING","color":"#333333"},
    {"id":"a4","name":"Up Saver","short":"UPB","color":"#444444","connectionId":"k1"},
    {"id":"a5","name":"Orange","short":"ING","color":"#555555","bankId":"bank:gone"},
    {"id":"a6","name":"Feed","short":"FD","color":"#666666","connectionId":"k2"},
    {"id":"a7","name":"!!!","color":"#777777"}
  ]})j";

// One account for each way of being grouped: a1 by its stored bank, a2 and a4 by connection k1, a3
// by bubble, a5 by bubble because its bank id is not stored, a6 by connection k2, and a7 with
// neither connection nor bubble.
TEST(BankGroups, StoredThenImplicitInOrderOfAppearance) {
  const Json groups = bankGroups(J(kState));
  std::vector<std::string> ids;
  for (const Json& g : groups.items()) ids.push_back(g["id"].asString());
  // The stored banks keep their own order, then a2 opens conn:k1, a3 opens short:ING, a6 opens
  // conn:k2 and a7 opens short:?. a4 and a5 add no ids, since their groups are open by then.
  EXPECT_EQ(ids, (std::vector<std::string>{"bank:x1", "bank:x2", "bank:conn:k1", "bank:short:ING", "bank:conn:k2",
                                           "bank:short:?"}));
  const Json& up = groups[2];
  // For an implicit group the key is the id without its "bank:" prefix.
  EXPECT_EQ(up["key"].asString(), "conn:k1");
  EXPECT_EQ(up["name"].asString(), "Up Bank");      // the known bank of its bubble
  EXPECT_EQ(up["color"].asString(), "#ff7a64");     // first account has no colour
  EXPECT_TRUE(up["implicit"].asBool());
  EXPECT_EQ(up["accounts"].size(), 2u);
  const Json& ing = groups[3];
  EXPECT_EQ(ing["accounts"].size(), 2u);            // an unknown bankId groups by bubble
  EXPECT_EQ(ing["color"].asString(), "#333333");
  EXPECT_EQ(groups[4]["name"].asString(), "Feed");  // the label "Bank" does not name a group
  // With no bubble on the account the group shows "?", and with no known bank or connection to
  // name it, it takes the account's own name.
  EXPECT_EQ(groups[5]["short"].asString(), "?");
  EXPECT_EQ(groups[5]["name"].asString(), "!!!");
  // A stored bank is listed even when no account is filed under it.
  EXPECT_EQ(groups[1]["accounts"].size(), 0u);
  // size_t{0} rather than 0, because a literal 0 is also a null pointer constant and could match
  // the overload of [] that takes a member name.
  EXPECT_FALSE(groups[size_t{0}]["implicit"].asBool());
}

// FAM belongs to no known bank here, so the connection's label names the group, with its outer
// spaces trimmed.
TEST(BankGroups, ConnectionLabelNamesAnUnknownBubble) {
  const Json state = J(R"j({"apiConnections":[{"id":"k","label":" Family Bank "}],
                            "accounts":[{"id":"a","name":"Joint","short":"FAM","connectionId":"k"}]})j");
  EXPECT_EQ(bankGroups(state)[size_t{0}]["name"].asString(), "Family Bank");
}

// One call of validateBank and its outcome. An empty `except` skips no bank, and `message` is read
// only when `field` is set.
struct BankCase {
  const char* name;
  const char* bankName;
  const char* bubble;
  const char* except;
  const char* field;  // nullptr: accepted
  const char* message;
};

class ValidateBank : public testing::TestWithParam<BankCase> {};

TEST_P(ValidateBank, Messages) {
  const BankCase& c = GetParam();
  auto m = validateBank(J(kState), c.bankName, c.bubble, c.except);
  if (!c.field) {
    // The message is streamed only when the expectation fails, so an empty `m` is not
    // dereferenced.
    EXPECT_FALSE(m) << m->message;
    return;
  }
  // ASSERT rather than EXPECT: it leaves the test here, before the lines below dereference an
  // empty result.
  ASSERT_TRUE(m);
  EXPECT_EQ(m->field, c.field);
  EXPECT_EQ(m->message, c.message);
}

// Implicit groups take part in the duplicate check: "ing" clashes with the group made from a3 and
// a5. "empire" is cut to EMPIR, which differs from the stored EMP and so passes. The last argument
// turns each case's name into the test's name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateBank,
    testing::Values(BankCase{"NoName", " ", "ABC", "", "name", "Enter the bank's name."},
                    BankCase{"NoBubble", "Mine", "-- !", "", "short", "Choose a bubble for the bank."},
                    BankCase{"SameName", " commonwealth BANK ", "ZZZ", "", "name",
                             "There is already a bank called \"Commonwealth Bank\"."},
                    BankCase{"SameBubble", "Mine", "ing", "", "short", "ING is already the bubble for ING."},
                    BankCase{"BubbleNormalised", "Mine", " c.b.a ", "", "short", "CBA is already the bubble for Commonwealth Bank."},
                    BankCase{"BubbleCutToFive", "Mine", "empire", "", nullptr, nullptr},
                    BankCase{"ItselfIsSkipped", "Commonwealth Bank", "CBA", "bank:x1", nullptr, nullptr},
                    BankCase{"Fresh", "Mine", "MINE", "", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResolveBank, ExistingKnownAndNewBanks) {
  const Json state = J(kState);
  EXPECT_EQ(*resolveBank(state, "  ").error, "Enter the name of the bank or provider.");
  // A bubble and a full name both find the stored bank, whatever their case.
  EXPECT_EQ(*resolveBank(state, "cba").id, "bank:x1");
  EXPECT_EQ(*resolveBank(state, "COMMONWEALTH bank").id, "bank:x1");
  EXPECT_EQ(*resolveBank(state, "up bank").id, "bank:conn:k1");  // by the known bank's bubble
  // No group holds Westpac, so the known bank's name, bubble and colour are proposed. In an empty
  // state even "cba" gives a proposal instead of an id.
  EXPECT_EQ(bankResolutionJson(resolveBank(state, "westpac")).dump(),
            R"j({"bank":{"name":"Westpac","short":"WBC","color":"#ef4444"}})j");
  EXPECT_EQ(bankResolutionJson(resolveBank(J("{}"), "cba")).dump(),
            R"j({"bank":{"name":"Commonwealth Bank","short":"CBA","color":"#f0c43c"}})j");
  // Outer spaces go but the double space inside stays. The initials of the three words make the
  // bubble BOM, and the colour is the default one.
  EXPECT_EQ(resolveBank(state, " Bank of  Melbourne ").bank.dump(),
            R"j({"name":"Bank of  Melbourne","short":"BOM","color":"#94a3b8"})j");
  // A single word gives its first four letters. Text with no letters or digits falls back to BANK.
  EXPECT_EQ(resolveBank(state, "Moomoo").bank["short"].asString(), "MOOM");
  EXPECT_EQ(resolveBank(state, "* ?").bank["short"].asString(), "BANK");
}

// BOM and BOM2 are both taken, so the count goes on to BOM3. "raizing" shortens to RAIZ, which is
// taken, and becomes RAIZ2, just within the five-character limit.
TEST(ResolveBank, TakenBubblesGetANumber) {
  const Json state = J(R"j({"banks":[{"id":"bank:1","name":"Bombay","short":"BOM"},
                                      {"id":"bank:2","name":"Bom Two","short":"BOM2"},
                                      {"id":"bank:3","name":"Raiz","short":"RAIZ"}]})j");
  EXPECT_EQ(resolveBank(state, "Bank of Melbourne").bank["short"].asString(), "BOM3");
  EXPECT_EQ(resolveBank(state, "raizing").bank["short"].asString(), "RAIZ2");
}

TEST(BankEdits, AddUpdateMoveRemove) {
  const Json state = J(kState);
  // The new bank is tidied as it is stored: name trimmed, bubble normalised to RAIZ, empty colour
  // replaced by the default.
  const Json added = addBank(state, J(R"j({"id":"bank:n","name":"  Raiz ","short":"r-a-i-z!!","color":""})j"));
  EXPECT_EQ(added["banks"][2].dump(), R"j({"id":"bank:n","name":"Raiz","short":"RAIZ","color":"#94a3b8"})j");
  EXPECT_TRUE(added["accounts"].same(state["accounts"]));

  // Editing an implicit group stores it and files its accounts under it.
  const Json updated = updateBank(state, "bank:short:ING", J(R"j({"name":" ING Direct ","short":"ingd","color":"#f97316"})j"));
  ASSERT_EQ(updated["banks"].size(), 3u);
  EXPECT_EQ(updated["banks"][2].dump(),
            R"j({"id":"bank:short:ING","name":"ING Direct","short":"INGD","color":"#f97316"})j");
  // Indexes 2 and 4 are a3 and a5, the two accounts of the implicit ING group. Each gets the
  // bank's id, bubble and colour, and for a5 this replaces the id that led nowhere.
  for (size_t i : {size_t{2}, size_t{4}}) {
    EXPECT_EQ(updated["accounts"][i]["bankId"].asString(), "bank:short:ING");
    EXPECT_EQ(updated["accounts"][i]["short"].asString(), "INGD");
    EXPECT_EQ(updated["accounts"][i]["color"].asString(), "#f97316");
  }
  EXPECT_TRUE(updated["accounts"][size_t{0}].same(state["accounts"][size_t{0}]));
  EXPECT_TRUE(updateBank(state, "bank:nope", J("{}")).same(state));
  const Json stored = J(R"j({"banks":[{"id":"bank:1","name":"A","short":"A","color":"#000"}],"accounts":[]})j");
  // "A " trims to "A" and "a" upper-cases to "A", so nothing differs from the stored bank and the
  // state comes back the same.
  EXPECT_TRUE(updateBank(stored, "bank:1", J(R"j({"name":"A ","short":"a","color":"#000"})j")).same(stored));

  // Moving an account also copies the target bank's bubble and colour onto it. bankId lands last
  // because a3 had no such member before.
  const Json moved = moveAccountToBank(state, "a3", "bank:x2");
  EXPECT_EQ(moved["accounts"][2].dump(),
            R"j({"id":"a3","name":"Saver","short":"EMP","color":"#123456","bankId":"bank:x2"})j");
  EXPECT_TRUE(moveAccountToBank(state, "missing", "bank:x2").same(state));

  EXPECT_TRUE(removeBank(state, "bank:x1").same(state));  // it still holds an account
  const Json removed = removeBank(state, "bank:x2");
  ASSERT_EQ(removed["banks"].size(), 1u);
  EXPECT_EQ(removed["banks"][size_t{0}]["id"].asString(), "bank:x1");
  EXPECT_TRUE(removeBank(state, "bank:none").same(state));
}

TEST(ConnectedBankFor, ChosenOrTypedBank) {
  const Json groups = bankGroups(J(kState));
  EXPECT_EQ(connectedBankFor(groups, "bank:conn:k1", "")["id"].asString(), "bank:conn:k1");
  EXPECT_TRUE(connectedBankFor(groups, "bank:x1", "").isNull());
  // "new" is no group's id, so the typed text decides, matched by name or by bubble.
  EXPECT_EQ(connectedBankFor(groups, "new", " up bank ")["id"].asString(), "bank:conn:k1");
  EXPECT_EQ(connectedBankFor(groups, "new", "upb")["id"].asString(), "bank:conn:k1");
  // "?" has no letters or digits, so it leaves no bubble to match. The group bank:short:? does
  // exist but has no connection behind it.
  EXPECT_TRUE(connectedBankFor(groups, "new", "?").isNull());
  EXPECT_TRUE(connectedBankFor(groups, "bank:short:?", "").isNull());
  // A stored bank with the same bubble as a connected group is that bank.
  const Json state = J(kState);
  const Json withStoredUp = addBank(state, J(R"j({"id":"bank:u","name":"Up","short":"UPB"})j"));
  EXPECT_EQ(connectedBankFor(bankGroups(withStoredUp), "bank:u", "")["id"].asString(), "bank:conn:k1");
  EXPECT_EQ(connectedBankWarning("Up Bank"),
            "Up Bank is connected, so its accounts come in through the bank feed. Add one here only if the feed does "
            "not bring it in, or it will be in Tolvar twice.");
}

}  // namespace
}  // namespace tolvar
