/*
 * Checks the bridge's host side without a web view: token shape, the values put into the script,
 * message parsing and reply text. The script is only searched as text and never run. Messages are
 * built around one fixed token, so the parse tests do not depend on the random source.
 */
#include "host/bridge.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tolvar::host {
namespace {

// As long as a real token; being all 'a', it can be matched in part by a shorter or longer run of
// the same letter.
const std::string TOKEN(64, 'a');

TEST(BridgeToken, IsSixtyFourHexDigitsAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string t = newBridgeToken();
    ASSERT_EQ(t.size(), 64u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(t);
  }
  // The set drops duplicates, so a repeated token would leave fewer than 20.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(BridgeScript, CarriesTheTokenOnly) {
  const std::string token = newBridgeToken();
  const std::string script = bridgeUserScript(token);
  // The quotes are part of the search: the token must stand in the script as a complete string
  // literal.
  EXPECT_NE(script.find("\"" + token + "\""), std::string::npos);
  EXPECT_NE(script.find("__TOLVAR__"), std::string::npos);
  EXPECT_NE(script.find("messageHandlers[\"tolvar\"]"), std::string::npos);
}

// One row of the parse table. When refusal is set, kind, name and args are not compared and hold
// fillers.
struct MessageCase {
  const char* text;
  const char* refusal;  // nullptr: accepted
  BridgeCall::Kind kind;
  const char* name;
  const char* args;
};

class BridgeMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(BridgeMessage, Parse) {
  std::string text = GetParam().text;
  // Puts the fixed token in place of the word TOKEN; the loop ends because the token does not
  // contain that word. The row with "TOKENa" becomes 65 letters and is refused by length.
  for (size_t at; (at = text.find("TOKEN")) != std::string::npos;) text.replace(at, 5, TOKEN);
  const auto parsed = parseBridgeMessage(text, TOKEN);
  if (GetParam().refusal) {
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), GetParam().refusal);
    return;
  }
  // The streamed std::get is evaluated only on failure, when the string is what the variant holds.
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(parsed)) << std::get<std::string>(parsed);
  const BridgeCall& call = std::get<BridgeCall>(parsed);
  EXPECT_EQ(call.kind, GetParam().kind);
  EXPECT_EQ(call.name, GetParam().name);
  EXPECT_EQ(call.args.dump(), GetParam().args);
}

using K = BridgeCall::Kind;
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeMessage,
    ::testing::Values(
        MessageCase{R"({"t":"TOKEN","k":"invoke","n":"db_read","a":{}})", nullptr, K::Invoke, "db_read", "{}"},
        MessageCase{R"({"t":"TOKEN","k":"invoke","n":"log_error","a":{"entry":"x"}})", nullptr, K::Invoke, "log_error",
                    R"({"entry":"x"})"},
        MessageCase{R"({"t":"TOKEN","k":"platform","n":"app_version","a":null})", nullptr, K::Platform, "app_version",
                    "null"},
        MessageCase{R"({"t":"TOKEN","k":"invoke","n":"x"})", nullptr, K::Invoke, "x", "null"},
        // Without this start's token, nothing is run, whatever else the message holds.
        MessageCase{R"({"k":"invoke","n":"db_read","a":{}})", BRIDGE_REFUSED, K::Invoke, "", ""},
        MessageCase{R"({"t":"","k":"invoke","n":"db_read","a":{}})", BRIDGE_REFUSED, K::Invoke, "", ""},
        MessageCase{R"({"t":"aaaa","k":"invoke","n":"db_read","a":{}})", BRIDGE_REFUSED, K::Invoke, "", ""},
        MessageCase{R"({"t":"TOKENa","k":"invoke","n":"db_read","a":{}})", BRIDGE_REFUSED, K::Invoke, "", ""},
        MessageCase{R"({"t":"baaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","k":"invoke","n":"db_read"})",
                    BRIDGE_REFUSED, K::Invoke, "", ""},
        MessageCase{R"({"t":1,"k":"invoke","n":"db_read","a":{}})", BRIDGE_REFUSED, K::Invoke, "", ""},
        MessageCase{"not json", BRIDGE_REFUSED, K::Invoke, "", ""},
        MessageCase{"", BRIDGE_REFUSED, K::Invoke, "", ""},
        MessageCase{R"(["TOKEN"])", BRIDGE_REFUSED, K::Invoke, "", ""},
        MessageCase{R"({"t":"TOKEN","k":"other","n":"db_read"})", "the command bridge received a malformed call",
                    K::Invoke, "", ""},
        MessageCase{R"({"t":"TOKEN","k":"invoke","n":7})", "the command bridge received a malformed call", K::Invoke,
                    "", ""}));

// A call the page's script sent, token and all, whose arguments nest too
// deeply is refused for that, not as a call without the token.
TEST(BridgeMessageDepth, ADeepCallIsRefusedAsTooDeep) {
  const std::string deep = std::string(1200, '[') + std::string(1200, ']');
  // 900 levels and the two objects around them stay under the limit of 1000, while 1200 go over
  // it.
  const std::string shallow = std::string(900, '[') + std::string(900, ']');
  const auto refusal = [](const std::string& text) {
    const auto parsed = parseBridgeMessage(text, TOKEN);
    return std::holds_alternative<std::string>(parsed) ? std::get<std::string>(parsed) : std::string("(accepted)");
  };
  EXPECT_EQ(refusal(R"({"t":")" + TOKEN + R"(","k":"invoke","n":"db_write","a":{"patch":)" + deep + "}}"),
            "the command bridge refused a call nested too deeply (more than 1000 levels)");
  EXPECT_EQ(refusal(R"({"t":")" + TOKEN + R"(","k":"invoke","n":"db_write","a":{"patch":)" + shallow + "}}"),
            "(accepted)");
  // This text breaks off inside a value, so it fails to parse for another reason than depth and
  // gets the token refusal. The word TOKEN is not replaced here, and is never compared.
  EXPECT_EQ(refusal(R"({"t":"TOKEN","k":"invoke","n":"db_write","a":{"patch":)"), BRIDGE_REFUSED);
}

TEST(BridgeReply, OkAndErrorAreJson) {
  EXPECT_EQ(bridgeReplyOk(Json()), R"({"ok":null})");
  EXPECT_EQ(bridgeReplyOk(Json("1797\"")), R"({"ok":"1797\""})");
  // The expected text is a raw string, so its \n is two characters, the escaped form of the real
  // line break passed in.
  EXPECT_EQ(bridgeReplyError("bad \"x\"\n"), R"({"error":"bad \"x\"\n"})");
}

}  // namespace
}  // namespace tolvar::host
