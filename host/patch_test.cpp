/*
 * Holds the readers of a write batch to one table of texts and expected answers. Each text is read
 * by parsePatch, by the Json reader and by the direct reader, and a patch or an error is flattened
 * to one string, so comparing strings covers success and failure alike. The first two must both
 * give the expected string; the direct reader may decline a text, but a patch it does return must
 * describe the same as the Json one.
 */
#include "host/patch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/commands.hpp"

namespace tolvar::host {
namespace {

// A patch as one text, for comparing the two readings.
std::string describe(const Patch& p) {
  // Quotes a present time so that an absent one, printed as null, differs from a present text that
  // reads null.
  auto opt = [](const std::optional<std::string_view>& v) { return v ? "\"" + std::string(*v) + "\"" : std::string("null"); };
  std::string out;
  for (const auto& r : p.upserts)
    out += "U " + std::string(r.collection) + "|" + std::string(r.id) + "|" + std::string(r.data) + "|" +
           opt(r.updatedAt) + "|" + opt(r.deletedAt) + "\n";
  for (const auto& k : p.deletes) out += "D " + std::string(k.collection) + "|" + std::string(k.id) + "\n";
  // Setting writes go to distinct names, so their order does not matter.
  std::vector<std::string> settings;
  // The sort works on whole lines, so the names b, 7 and 0 come out as 0, 7, b whichever order the
  // reader kept.
  for (const auto& [k, v] : p.settings) settings.push_back("S " + std::string(k) + "=" + std::string(v) + "\n");
  std::sort(settings.begin(), settings.end());
  for (const auto& line : settings) out += line;
  for (const auto& k : p.settingsRemoved) out += "R " + std::string(k) + "\n";
  return out;
}

// Returns either the description or the error as text. The description copies out of the views
// while the temporary patch is still alive. Only CommandError is caught, so another exception type
// fails the test instead of passing as a message.
std::string readingOf(std::string_view text) {
  try {
    return describe(parsePatch(text));
  } catch (const CommandError& e) {
    return std::string("error: ") + e.what();
  }
}

struct Case {
  const char* name;
  // A std::string rather than a C string, since some cases hold a NUL byte and must give their
  // length: {} plus a NUL is 3 bytes.
  std::string text;
  // What describe gives, or the error prefix and the message; empty for a patch with nothing in
  // it.
  std::string reading;
};

class PatchReading : public ::testing::TestWithParam<Case> {};

// Both readings must give the same patch or the same message: the direct one
// either agrees with the Json one or declines the text.
TEST_P(PatchReading, AgreesWithTheJsonReading) {
  const std::string& text = GetParam().text;
  EXPECT_EQ(readingOf(text), GetParam().reading);
  std::string viaJson;
  try {
    viaJson = describe(parsePatchViaJson(text));
  } catch (const CommandError& e) {
    viaJson = std::string("error: ") + e.what();
  }
  // Checked against the table too, not just against the other reading, so two readers that agree
  // on a wrong answer still fail.
  EXPECT_EQ(viaJson, GetParam().reading);
  // A declined text is not a failure, so a passing case does not show that the direct reader
  // handled it.
  if (auto direct = parsePatchDirect(text)) EXPECT_EQ(describe(*direct), viaJson);
}

// The nesting limit counts the outer object: 999 brackets inside it make 1000 levels and pass,
// while the 1000th bracket is level 1001. The text before the brackets takes offsets 0 to 4, so
// that bracket sits at offset 1004, as the message says. Ignored members still have to be
// readable: 1e400 is refused, while the long number with e-444 is too small for a double and is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Texts, PatchReading,
    ::testing::Values(
        Case{"Empty", "{}", ""},
        Case{"WhiteSpaceAround", " \t\r\n{}\n ", ""},
        Case{"AllFourMembers",
             R"({"settings_removed":["z"],"settings":{"a":"1","b":"\"x\""},"deletes":[{"id":"2","collection":"c"}],)"
             R"("upserts":[{"collection":"c","id":"1","data":"{\"k\":[1,{}]}","updated_at":"t1","deleted_at":null}]})",
             "U c|1|{\"k\":[1,{}]}|\"t1\"|null\nD c|2\nS a=1\nS b=\"x\"\nR z\n"},
        // The last of a repeated name counts, as JSON.parse reads it.
        Case{"RepeatedRowMember", R"({"upserts":[{"collection":"c","id":"1","id":2,"data":"d"}]})",
             "error: invalid patch: upserts[0].id must be a string"},
        Case{"RepeatedRowMemberFirstWrong", R"({"upserts":[{"collection":"c","id":2,"id":"1","data":"d"}]})",
             "U c|1|d|null|null\n"},
        Case{"RepeatedTime", R"({"upserts":[{"collection":"c","id":"1","data":"d","deleted_at":"t","deleted_at":null}]})",
             "U c|1|d|null|null\n"},
        Case{"RepeatedTopMember", R"({"upserts":[],"upserts":[{"bad":1}]})",
             "error: invalid patch: missing field `collection` in upserts[0]"},
        Case{"RepeatedSettingLastKept", R"({"settings":{"a":"1","b":"x","a":"2"}})", "S a=2\nS b=x\n"},
        Case{"ArrayIndexSettingNames", R"({"settings":{"b":"1","7":"2","0":"3"}})", "S 0=3\nS 7=2\nS b=1\n"},
        Case{"DeepNestingInAnIgnoredMember", "{\"x\":" + std::string(1000, '[') + std::string(1000, ']') + "}",
             "error: invalid patch: nesting deeper than 1000 levels at offset 1004"},
        Case{"NestingJustAllowed", "{\"x\":" + std::string(999, '[') + std::string(999, ']') + "}", ""},
        Case{"UnknownMembersWithNestedValues",
             R"({"x":{"upserts":[1]},"upserts":[{"collection":"c","extra":[{"id":5}],"id":"1","data":"d"}],"y":[[]]})",
             "U c|1|d|null|null\n"},
        Case{"EscapesInTexts", R"({"settings":{"k\u00e9\n":"a\\b\/c\ud83d\ude00"}})", "S k\xc3\xa9\n=a\\b/c\xf0\x9f\x98\x80\n"},
        Case{"LoneSurrogateKeptAsWtf8", R"({"settings":{"k":"\ud800x"}})", "S k=\xed\xa0\x80x\n"},
        Case{"EscapedNul", R"({"settings_removed":["a\u0000b"]})", std::string("R a\0b\n", 6)},
        Case{"RawNulAfterTheValue", std::string("{}\0", 3),
             "error: invalid patch: The document root must not be followed by other values. at offset 2"},
        Case{"RawNulInsideAText", std::string("{\"settings_removed\":[\"a\0b\"]}", 27),
             "error: invalid patch: Missing a closing quotation mark in string. at offset 23"},
        Case{"NullMember", R"({"upserts":null})", "error: invalid patch: upserts must be an array"},
        Case{"NullRequiredField", R"({"deletes":[{"collection":"c","id":null}]})",
             "error: invalid patch: deletes[0].id must be a string"},
        Case{"DeleteWithRowFieldsIgnoresThem", R"({"deletes":[{"collection":"c","id":"1","data":5}]})", "D c|1\n"},
        Case{"SecondRowMissingData", R"({"upserts":[{"collection":"c","id":"1","data":""},{"collection":"c","id":"2"}]})",
             "error: invalid patch: missing field `data` in upserts[1]"},
        Case{"NumberForSetting", R"({"settings":{"a":1.5}})", "error: invalid patch: settings.a must be a string"},
        Case{"HugeNumberInAnIgnoredMember", R"({"x":1e400})", "error: invalid patch: Number too big to be stored in double. at offset 5"},
        // The fuzzer's find: RapidJSON's full-precision conversion read out of
        // bounds on this number and crashed the host.
        Case{"LongNumberInAnIgnoredMember",
             "{\"x\":1" + std::string(20, '0') + "." + std::string(100, '7') + "e-444,\"settings_removed\":[\"a\"]}", "R a\n"},
        Case{"Scalar", "\"x\"", "error: invalid patch: expected an object"},
        Case{"Nothing", "", "error: invalid patch: The document is empty. at offset 0"},
        Case{"TwoValues", "{}{}", "error: invalid patch: The document root must not be followed by other values. at offset 2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvar::host
