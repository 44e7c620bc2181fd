#include "core/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tolvar {
namespace {

// The string literal appendJsonString writes, without its quotes: the
// separate escaper both modes are held against.
std::string literalContents(std::string_view text) {
  std::string quoted;
  appendJsonString(quoted, text);
  return quoted.substr(1, quoted.size() - 2);
}

std::string written(const Json& v) {
  JsonWriter w;
  w.write(v);
  return w.str();
}

std::string writtenLiteral(const Json& v) {
  JsonWriter w;
  w.writeLiteral(v);
  return w.str();
}

// A record whose texts, key and nested values all carry `text`.
Json recordWith(const std::string& text) {
  return Json::obj({{"id", "t1"},
                    {text, Json(text)},
                    {"amount", -45.5},
                    {"nested", Json::arr({Json(text), Json::obj({{"k", Json(text)}}), nullptr, true, false, 0})},
                    {"notes", Json(text + text)}});
}

struct TextCase {
  const char* name;
  std::string text;
  const char* json;  // the string literal JSON.stringify writes for it
  // False for a text that is not UTF-8 (a surrogate's form cut short): the
  // escape of the whole written text would read its closing quote as part of
  // the surrogate, so there the literal is only held to reading back.
  bool wellFormed = true;
};
std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }

// "\xED\xA0\x80" is U+D800 and "\xED\xBF\xBF" U+DFFF kept in their
// three-byte forms (lone surrogates); "\xED\x9F\xBF" is U+D7FF, an
// ordinary character.
const std::vector<TextCase> kTexts = {
    {"plain", "WOOLWORTHS 7094 SUBIACO", "\"WOOLWORTHS 7094 SUBIACO\""},
    {"empty", "", "\"\""},
    {"quotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
    {"backslashes", "C:\\dir\\", "\"C:\\\\dir\\\\\""},
    {"short escapes", "a\bb\fc\nd\re\tf", "\"a\\bb\\fc\\nd\\re\\tf\""},
    {"other controls", std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
    {"line separators", "a\u2028b\u2029c", "\"a\u2028b\u2029c\""},
    {"lone surrogates", "x\xED\xA0\x80y\xED\xBF\xBF", "\"x\\ud800y\\udfff\""},
    {"surrogate cut short at the end", "ab\xED\xA0", "\"ab\xED\xA0\"", false},
    {"not a surrogate", "\xED\x9F\xBF", "\"\xED\x9F\xBF\""},
    {"astral and accents", "Caf\xC3\xA9 \xF0\x9F\x98\x80 \xE4\xB8\xAD", "\"Caf\xC3\xA9 \xF0\x9F\x98\x80 \xE4\xB8\xAD\""},
    {"escapes across eight-byte steps", "0123456\"89abcde\\ghijklm\nopqrstu\x01wxyz",
     "\"0123456\\\"89abcde\\\\ghijklm\\nopqrstu\\u0001wxyz\""},
};

class WriterText : public ::testing::TestWithParam<TextCase> {};

TEST_P(WriterText, IsWhatJavaScriptWritesAndItsLiteralIsItsEscape) {
  const TextCase& c = GetParam();
  EXPECT_EQ(written(Json(c.text)), c.json);
  const Json record = recordWith(c.text);
  const std::string text = written(record);
  EXPECT_EQ(text, record.dump());
  // The literal holds the written text: read as a string, it gives it back.
  EXPECT_EQ(Json::parse("\"" + writtenLiteral(record) + "\"").asString(), text);
  if (!c.wellFormed) return;
  EXPECT_EQ(writtenLiteral(record), literalContents(text));
  EXPECT_EQ(writtenLiteral(Json(c.text)), literalContents(c.json));
}
INSTANTIATE_TEST_SUITE_P(Texts, WriterText, ::testing::ValuesIn(kTexts));

// Every special byte at every place of texts up to five eight-byte steps
// long, so the step that finds it and the bytes around it are all tried.
TEST(JsonWriter, FindsEachSpecialByteWhereverItStands) {
  const std::vector<std::string> specials = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\xED\xA0\x80",
                                             "\xED\x9F\xBF", "\xC3\xA9", "\xF0\x9F\x98\x80"};
  for (const std::string& special : specials)
    for (size_t length = 0; length <= 40; ++length)
      for (size_t at = 0; at <= length; ++at) {
        std::string text(length, 'a');
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        text.insert(at, special);
        std::string expected;
        appendJsonString(expected, text);
        ASSERT_EQ(written(Json(text)), expected) << "length " << length << " at " << at;
        ASSERT_EQ(writtenLiteral(Json(text)), literalContents(expected)) << "length " << length << " at " << at;
      }
}

TEST(JsonWriter, WritesNumbersAsNumberToString) {
  std::vector<double> values = {0.0, -0.0, 1, -1, 3454.34, -212.39, 0.1, 0.000001, 1e-7, 1.5e-7, 1e21, 1e20,
                                123456789012345680000.0, 9007199254740991.0, 9007199254740992.0, 18446744073709551616.0,
                                4294967295.0, 4294967296.0, 99, 100, 1.005, 12345678.9, 5e-324, 1.7976931348623157e308};
  // Amounts in cents, rates and random bit patterns.
  uint64_t s = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    values.push_back(static_cast<double>(static_cast<int64_t>(s >> 20) % 100000000) / 100);
    values.push_back(static_cast<double>(s >> 40) / 1e9);
    double d;
    std::memcpy(&d, &s, sizeof d);
    values.push_back(d);
  }
  JsonWriter w;
  for (const double v : values) {
    w.clear();
    w.write(Json(v));
    ASSERT_EQ(w.str(), std::isfinite(v) ? jsNumberToString(v) : "null") << v;
    w.clear();
    w.writeLiteral(Json(v));
    ASSERT_EQ(w.str(), std::isfinite(v) ? jsNumberToString(v) : "null") << v;
  }
}

TEST(JsonWriter, KeepsWritingIntoOneGrowingBuffer) {
  // Many values one after another, long texts among them: the buffer grows
  // under every kind of write and keeps what was written before.
  JsonWriter w;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const Json v = recordWith(std::string(static_cast<size_t>(i) * 7, i % 2 ? '"' : 'x'));
    w.write(v);
    expected += v.dump();
    w.writeLiteral(v);
    expected += literalContents(v.dump());
    const std::string row = std::string(static_cast<size_t>(i) * 13 + 1, 'r');
    w.raw(row);
    expected += row;
    w.raw(',');
    expected += ',';
  }
  EXPECT_EQ(w.view(), expected);
  w.clear();
  EXPECT_EQ(w.size(), 0u);
  w.writeString("a\"b");
  EXPECT_EQ(w.str(), "\"a\\\"b\"");
  w.release();
  w.writeStringContents("c\\");
  EXPECT_EQ(w.str(), "c\\\\");
}

}  // namespace
}  // namespace tolvar
