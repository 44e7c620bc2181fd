/*
 * Checks the account functions on small JSON documents written in place, so the tests share no
 * data and can run in any order. Many results are compared as dumped text, which makes the order
 * of members part of what is expected. Where a function must leave a value alone, same() is used
 * instead. Name validation and balance parsing run over tables of cases through parameterised
 * suites, and the last test reaches three functions by name through call().
 */
#include "transactions/account_model.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"

namespace tolvar {
namespace {

// Texts containing a bracket followed by a quote, such as "Up (2)", need the R"j(...)j" form,
// because a plain raw string would end there.
Json J(std::string_view text) { return Json::parse(text); }

// "St. George Everyday" loses the point and spaces and is cut after five letters, giving "STGEO".
// The second name has no ASCII letter or digit, so the fallback is used.
TEST(AccountShortCode, FieldNameOrFallback) {
  EXPECT_EQ(accountShortCode(J(R"j({"name":"St. George Everyday"})j"), "ACC"), "STGEO");
  EXPECT_EQ(accountShortCode(J(R"j({"name":"é-!! ?"})j"), "ACC"), "ACC");
  EXPECT_EQ(accountShortCode(J(R"j({"name":"Up","short":"upx"})j"), "ACC"), "upx");  // stored as given
  EXPECT_EQ(accountShortCode(J(R"j({"name":"ab1"})j"), ""), "AB1");
}

// Accounts a and b share a name once case and outer spaces are ignored, so both get their bubble.
// The name is shown as stored, which is why b's result has two spaces before the bracket.
// References matching no account come back as text, and the number 7 becomes "7".
TEST(AccountNames, LabelAndDisplayName) {
  const Json accounts = J(R"([{"id":"a","name":"Everyday","short":"CBA"},{"id":"b","name":" everyday ","short":"ING"},
                              {"id":"c","name":"Savings","short":"UBK"},{"id":"d","name":"Savings"}])");
  EXPECT_EQ(accountDisplayName(accounts, Json("a")), "Everyday (CBA)");
  EXPECT_EQ(accountDisplayName(accounts, Json("b")), " everyday  (ING)");
  EXPECT_EQ(accountDisplayName(accounts, Json("c")), "Savings (UBK)");
  EXPECT_EQ(accountDisplayName(accounts, Json("d")), "Savings");  // no bubble to add
  EXPECT_EQ(accountDisplayName(accounts, Json("Old name")), "Old name");
  EXPECT_EQ(accountLabel(accounts, Json("c")), "Savings");
  EXPECT_EQ(accountLabel(accounts, Json("zz")), "zz");
  EXPECT_EQ(accountLabel(accounts, Json()), "");
  EXPECT_EQ(accountLabel(accounts, Json(7)), "7");
}

// One row of the table. `name` also becomes part of the test's name, so it must be unique and hold
// only letters, digits or underscores.
struct NameCase {
  const char* name;
  const char* input;
  const char* except;
  bool useSiblings;
  const char* message;  // nullptr: accepted
};

class ValidateAccountName : public testing::TestWithParam<NameCase> {};

TEST_P(ValidateAccountName, Messages) {
  // The function never reads `bankId`; the fields only show which accounts belong together. The
  // bank group is given by `siblings`, which here holds just the first account.
  const Json state = J(R"({"accounts":[{"id":"a","name":"Everyday","bankId":"bank:1"},
                                       {"id":"b","name":"Bills","bankId":"bank:2"}]})");
  const Json siblings = J(R"j([{"id":"a","name":"Everyday","bankId":"bank:1"}])j");
  const NameCase& c = GetParam();
  auto m = validateAccountName(state, c.input, c.except, c.useSiblings ? &siblings : nullptr);
  if (!c.message) {
    // The message is streamed only when the expectation fails, which is when `m` holds a value, so
    // the dereference never meets an empty optional.
    EXPECT_FALSE(m) << m->message;
  } else {
    // ASSERT stops the test here, since the lines below dereference `m`.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, c.message);
    EXPECT_EQ(m->field, "name");
  }
}

// Messages quote the name as typed without its outer spaces, so "  everyDAY " is reported as
// "everyDAY", not as the stored "Everyday". "Bills" is accepted with siblings because only the
// other bank has it, but refused when all accounts are searched. "Everyday" passes for account a
// only because `except` names that same account.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateAccountName,
    testing::Values(
        NameCase{"Empty", "  ", "", false, "Enter an account name."},
        NameCase{"Unassigned", " Unassigned ", "", false,
                 "\"Unassigned\" is how Tolvar marks a transaction with no account, so an account cannot be called "
                 "that."},
        NameCase{"UnassignedOtherCase", "unassigned", "", false, nullptr},
        NameCase{"SameBankCaseAndSpaces", "  everyDAY ", "", true,
                 "This bank already has an account called \"everyDAY\"."},
        NameCase{"OtherBankMayShareAName", "Bills", "", true, nullptr},
        NameCase{"AllAccounts", "bills", "", false,
                 "There is already an account called \"bills\". Choose it from the list, or name this one "
                 "differently."},
        NameCase{"EditingItself", "Everyday", "a", true, nullptr},
        NameCase{"Fresh", "Travel fund", "", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// `name` follows the same rule as in NameCase. `expected` is the full dumped JSON, so an error row
// also proves that no balance is written beside the error.
struct BalanceCase {
  const char* name;
  const char* balance;
  const char* date;
  bool required;
  const char* expected;  // JSON of the result
};

class ParseStartingBalance : public testing::TestWithParam<BalanceCase> {};

TEST_P(ParseStartingBalance, Results) {
  const BalanceCase& c = GetParam();
  // Today is fixed at 2024-06-30, so the Today and Future rows, one day apart, stay on either side
  // of the limit whenever the tests run.
  EXPECT_EQ(startingBalanceJson(parseStartingBalance(c.balance, c.date, "2024-06-30", c.required)).dump(),
            c.expected);
}

// "12a" fails although the balance is optional, since optional only excuses a blank one. " $ " is
// blank once the sign and spaces are dropped, so it is reported as missing. The optional blank row
// has a valid date that must still come back as null. The limit itself passes with either sign and
// one cent more fails, a gap a double still resolves at that size. Typed dates are day first, so
// "5/3/2024" is 5 March, while an ISO date is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStartingBalance,
    testing::Values(
        BalanceCase{"DollarCommasMinus", "-$1,250.5", "", true, R"({"balance":-1250.5,"balanceDate":null})"},
        BalanceCase{"SpacesInside", " 1 250 . 75 ", "", true, R"({"balance":1250.75,"balanceDate":null})"},
        BalanceCase{"ThreeDecimals", "12.345", "", true,
                    R"({"error":{"field":"balance","message":"Enter the starting balance as an amount, like 1250.00."}})"},
        BalanceCase{"TrailingPoint", "12.", "", true,
                    R"({"error":{"field":"balance","message":"Enter the starting balance as an amount, like 1250.00."}})"},
        BalanceCase{"LoneMinus", "-", "", true,
                    R"({"error":{"field":"balance","message":"Enter the starting balance as an amount, like 1250.00."}})"},
        BalanceCase{"Letters", "12a", "", false,
                    R"({"error":{"field":"balance","message":"Enter the starting balance as an amount, like 1250.00."}})"},
        BalanceCase{"EmptyRequired", " $ ", "", true,
                    R"({"error":{"field":"balance","message":"Enter the starting balance. Enter 0 if the account started empty.","missing":true}})"},
        BalanceCase{"EmptyOptional", "", "01/01/2024", false, R"({"balance":0,"balanceDate":null})"},
        BalanceCase{"LargestIsRecordable", "1,000,000,000,000", "", true,
                    R"({"balance":1000000000000,"balanceDate":null})"},
        BalanceCase{"LargestNegative", "-1000000000000.00", "", true,
                    R"({"balance":-1000000000000,"balanceDate":null})"},
        BalanceCase{"PastTheLargest", "1000000000000.01", "", true,
                    R"({"error":{"field":"balance","message":"A starting balance can be at most $1,000,000,000,000.00."}})"},
        BalanceCase{"WithDate", "10", " 5/3/2024 ", true, R"({"balance":10,"balanceDate":"2024-03-05"})"},
        BalanceCase{"Today", "10", "30.06.2024", true, R"({"balance":10,"balanceDate":"2024-06-30"})"},
        BalanceCase{"Future", "10", "01/07/2024", true,
                    R"({"error":{"field":"date","message":"The starting date cannot be in the future."}})"},
        BalanceCase{"NoSuchDay", "10", "31/02/2024", true,
                    R"({"error":{"field":"date","message":"Enter the day that balance was true, as dd/mm/yyyy."}})"},
        BalanceCase{"IsoIsNotTyped", "10", "2024-03-05", true,
                    R"({"error":{"field":"date","message":"Enter the day that balance was true, as dd/mm/yyyy."}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The form's 999 must be ignored in both linked cases. Going from manual to linked drops the old
// 120 and its date, while an account that was linked already keeps them.
TEST(StartingBalanceFor, LinkedAccountsTakeNoBalanceFromTheForm) {
  const Json manual = J(R"j({"id":"a","balance":120,"balanceDate":"2024-01-01"})j");
  const Json linked = J(R"j({"id":"a","connectionId":"c","balance":120,"balanceDate":"2024-01-01"})j");
  const Json editedLinked = linked.with("balanceText", Json("999"));
  EXPECT_EQ(startingBalanceJson(startingBalanceFor(manual, editedLinked, "2024-06-30")).dump(),
            R"j({"balance":0,"balanceDate":null})j");
  EXPECT_EQ(startingBalanceJson(startingBalanceFor(linked, editedLinked, "2024-06-30")).dump(),
            R"j({"balance":120,"balanceDate":"2024-01-01"})j");
  // Both accounts are manual here, so the form is read and its blank balance is an error marked as
  // missing.
  const Json editedManual = manual.with("balanceText", Json("")).with("dateText", Json(""));
  EXPECT_TRUE(startingBalanceFor(manual, editedManual, "2024-06-30").error->missing);
}

// Eight accounts with seven colours wrap round: 8 % 7 = 1 gives the second colour, and an empty
// list gives the first. "!!!" yields no letters, so the bubble is "ACC". The whole record is
// dumped once, so adding or reordering a field in newAccountRecord has to be matched here.
TEST(NewAccounts, RecordAndPaletteColour) {
  const Json held = J(R"j([{"id":"1"},{"id":"2"},{"id":"3"},{"id":"4"},{"id":"5"},{"id":"6"},{"id":"7"},{"id":"8"}])j");
  EXPECT_EQ(newAccountRecord(held, {"n1", "!!!", "bank", Json()}).dump(),
            R"j({"id":"n1","name":"!!!","short":"ACC","color":"#a78bfa","type":"bank","note":"","connectionId":null,"bankAccountId":null,"payLink":null,"apiBalance":null,"balance":0,"balanceDate":null})j");
  EXPECT_EQ(newAccountRecord(Json::array(), {"n2", "Holiday fund", "save", Json("c1")})["short"].asString(), "HOLID");
  EXPECT_EQ(nextAccountColor(Json::array()), "#fbbf24");
}

// "Up" and "Up (2)" are taken, so the trimmed label " Up " becomes "Up (3)". A blank label starts
// from "Bank", which is taken as well, and "Unassigned" is numbered although no account has that
// name.
TEST(AccountForConnection, NumbersTakenNames) {
  const Json state = J(R"j({"accounts":[{"id":"a","name":"Up"},{"id":"b","name":"Up (2)"},{"id":"c","name":"Bank"}]})j");
  EXPECT_EQ(accountForConnection(state, J(R"j({"id":"k","label":" Up "})j"), "new")["name"].asString(), "Up (3)");
  EXPECT_EQ(accountForConnection(state, J(R"j({"id":"k","label":""})j"), "new")["name"].asString(), "Bank (2)");
  EXPECT_EQ(accountForConnection(state, J(R"j({"id":"k","label":"Unassigned"})j"), "new")["name"].asString(),
            "Unassigned (2)");
  const Json made = accountForConnection(J(R"j({"accounts":[{"id":"a","name":"Up"}]})j"), J(R"j({"id":"k","label":"Up"})j"), "n");
  EXPECT_EQ(made["name"].asString(), "Up (2)");
  EXPECT_EQ(made["connectionId"].asString(), "k");
  // An account already holding connection k is returned unchanged: it keeps the name "Mine" and
  // gets neither the label nor the new id.
  const Json filled = J(R"j({"accounts":[{"id":"a","name":"Mine","connectionId":"k"}]})j");
  EXPECT_TRUE(accountForConnection(filled, J(R"j({"id":"k","label":"Up"})j"), "n").same(filled["accounts"][size_t{0}]));
}

// Connection k is shared by a and b, so removing a must leave it. Account c is the only one on f,
// but a bankfeed connection is still not returned. Account d points at a connection that is not in
// the list.
TEST(ConnectionRemovedWith, OnlyTheLastUserOfAnUpToken) {
  const Json state = J(R"({"apiConnections":[{"id":"k","label":"Up","type":"up"},{"id":"f","type":"bankfeed"}],
                           "accounts":[{"id":"a","connectionId":"k"},{"id":"b","connectionId":"k"},{"id":"c","connectionId":"f"},
                                       {"id":"d","connectionId":"gone"}]})");
  EXPECT_TRUE(connectionRemovedWith(state, state["accounts"][size_t{0}]).isNull());
  EXPECT_TRUE(connectionRemovedWith(state, state["accounts"][2]).isNull());
  EXPECT_TRUE(connectionRemovedWith(state, state["accounts"][3]).isNull());
  // With b gone, a is the last account on k, so the connection is returned.
  const Json alone = state.with("accounts", J(R"j([{"id":"a","connectionId":"k"}])j"));
  EXPECT_EQ(connectionRemovedWith(alone, alone["accounts"][size_t{0}])["id"].asString(), "k");
}

// "Everyday" and " everyday" lead to a1, while "a2" is an id already and stays. "Bills" has two
// candidates because "bills " has the same key, so t2 is left as it was. "Unassigned", empty text
// and an unknown name are kept too.
TEST(AccountReferences, ResolveNamesToIds) {
  const Json state = J(R"({
    "accounts":[{"id":"a1","name":"Everyday"},{"id":"a2","name":"Bills"},{"id":"a3","name":"bills "}],
    "transactions":[{"id":"t1","account":"Everyday","toAccount":"a2"},{"id":"t2","account":"Bills"},
                    {"id":"t3","account":"Unassigned","fromAccount":""},{"id":"t4","account":"Nobody"}],
    "holdings":[{"id":"h1","account":" everyday"}],
    "pledges":[{"id":"p1","from":"a1","goal":"a2"}]})");
  const Json next = resolveAccountNames(state);
  EXPECT_EQ(next["transactions"][size_t{0}].dump(), R"j({"id":"t1","account":"a1","toAccount":"a2"})j");
  EXPECT_TRUE(next["transactions"][1].same(state["transactions"][1]));  // two accounts are called Bills
  EXPECT_TRUE(next["transactions"][2].same(state["transactions"][2]));
  EXPECT_TRUE(next["transactions"][3].same(state["transactions"][3]));
  EXPECT_EQ(next["holdings"][size_t{0}]["account"].asString(), "a1");
  EXPECT_TRUE(next["pledges"].same(state["pledges"]));
  // A second run must change nothing, since the references it resolved are now ids.
  EXPECT_TRUE(resolveAccountNames(next).same(next));
}

// "x" also stands in `notes`, `symbol` and the pledge's `id`, which are not account references and
// must come through untouched.
TEST(AccountReferences, RemapWalksExactlyTheReferenceFields) {
  const Json state = J(R"({"transactions":[{"account":"x","fromAccount":"x","toAccount":"x","notes":"x"}],
                           "holdings":[{"account":"x","symbol":"x"}],"pledges":[{"from":"x","goal":"x","id":"x"}]})");
  const Json next = remapAccountRefs(state, [](const Json& ref) { return ref.stringOr("") == "x" ? Json("y") : ref; });
  EXPECT_EQ(next.dump(),
            R"j({"transactions":[{"account":"y","fromAccount":"y","toAccount":"y","notes":"x"}],"holdings":[{"account":"y","symbol":"x"}],"pledges":[{"from":"y","goal":"y","id":"x"}]})j");
  // The function builds a new but equal value for each reference; the state must still count as
  // the same, so an equal rewrite is not taken for a change.
  EXPECT_TRUE(remapAccountRefs(state, [](const Json& ref) { return Json(ref.stringOr("")); }).same(state));
}

// Id a is held already, so it is skipped without a mapping even though its name differs. For x the
// case of the name does not matter, and for y an absent bubble equals an empty one, so both are
// mapped. Only z is added, because its bubble differs from that of the held "Everyday".
TEST(MergeAccountLists, SkipsHeldIdsAndMapsSameNamedAccounts) {
  const Json held = J(R"j([{"id":"a","name":"Everyday","short":"CBA"},{"id":"b","name":"Cash"}])j");
  const Json incoming = J(R"([{"id":"a","name":"Other"},{"id":"x","name":"everyday","short":"CBA"},
                              {"id":"y","name":"Cash","short":""},{"id":"z","name":"Everyday","short":"ING"}])");
  AccountMerge m = mergeAccountLists(held, incoming);
  ASSERT_EQ(m.added.size(), 1u);
  EXPECT_EQ(m.added[0]["id"].asString(), "z");
  EXPECT_EQ(m.idMap.dump(), R"j({"x":"a","y":"b"})j");
}

// Both accounts are called "Everyday", so each reference is written with its bubble. A transaction
// without references stays the same and gains no empty account fields.
TEST(AccountNamesForExport, ReplacesReferencesByDisplayNames) {
  const Json accounts = J(R"j([{"id":"a","name":"Everyday","short":"CBA"},{"id":"b","name":"Everyday","short":"ING"}])j");
  const Json txs = J(R"j([{"id":"t","account":"a","toAccount":"b"},{"id":"u","description":"no refs"}])j");
  const Json out = accountNamesForExport(txs, accounts);
  EXPECT_EQ(out[size_t{0}].dump(), R"j({"id":"t","account":"Everyday (CBA)","toAccount":"Everyday (ING)"})j");
  EXPECT_TRUE(out[1].same(txs[1]));
}

// An investment account with kind "credit" still reads as investing, because the type is looked at
// first. An empty record and an unknown kind both fall back to debit.
TEST(AccountKinds, ReadBackAndFields) {
  EXPECT_EQ(kindOf(J(R"j({"type":"save"})j")), "savings");
  EXPECT_EQ(kindOf(J(R"j({"type":"invest"})j")), "investing");
  EXPECT_EQ(kindOf(J(R"j({"type":"investment","kind":"credit"})j")), "investing");
  EXPECT_EQ(kindOf(J(R"j({"type":"bank","kind":"credit"})j")), "credit");
  EXPECT_EQ(kindOf(J(R"j({})j")), "debit");
  EXPECT_EQ(kindFields("credit").dump(), R"j({"type":"bank","kind":"credit"})j");
  EXPECT_EQ(kindFields("savings").dump(), R"j({"type":"save","kind":null})j");
  EXPECT_EQ(kindFields("something").dump(), R"j({"type":"bank","kind":"debit"})j");
}

// "Savvy spender" contains "sav" followed by "v", and "Sav" ends right after it, so neither looks
// like savings. "Bonus SAVER" shows that case is ignored and that one matching text in the list is
// enough. A null connection id does not make an account linked.
TEST(AccountRules, SmallPredicates) {
  EXPECT_TRUE(isLinkedAccount(J(R"j({"bankAccountId":"x"})j")));
  EXPECT_FALSE(isLinkedAccount(J(R"j({"connectionId":null})j")));
  EXPECT_FALSE(isSpendableAccount(J(R"j({"type":"invest"})j")));
  EXPECT_TRUE(isSpendableAccount(J(R"j({"type":"bank"})j")));
  EXPECT_TRUE(looksLikeSavings({"Everyday", "Bonus SAVER"}));
  EXPECT_TRUE(looksLikeSavings({"Savings Maximiser"}));
  EXPECT_FALSE(looksLikeSavings({"Savvy spender", "Sav"}));
  EXPECT_EQ(accountTypeHelp("investment"), "Trading account. Deposits show as invested, excluded from total balance.");
  EXPECT_EQ(accountTypeHelp("save"), "Savings account. Deposits show as saved, and are not yours to spend.");
  EXPECT_EQ(accountTypeHelp(""), "Everyday account, included in total balance.");
}

// call() takes a function's name and its arguments as JSON text, and answers with the result under
// "ok". An accepted name gives null there, not an empty message, and `except` and `siblings` may
// be left out. Balance and date texts travel together in `input`.
TEST(AccountOps, AnswerThroughCall) {
  EXPECT_EQ(call("accountShortCode", R"j({"account":{"name":"St. George Everyday"},"fallback":"ACC"})j"),
            R"j({"ok":"STGEO"})j");
  EXPECT_EQ(call("validateAccountName", R"j({"state":{"accounts":[]},"name":"Everyday"})j"), R"j({"ok":null})j");
  EXPECT_EQ(call("parseStartingBalance", R"j({"input":{"balanceText":"-$1,250.5","dateText":""},"today":"2024-01-01","required":true})j"),
            R"j({"ok":{"balance":-1250.5,"balanceDate":null}})j");
}

}  // namespace
}  // namespace tolvar
