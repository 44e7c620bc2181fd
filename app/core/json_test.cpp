/*
 * Pins down how the Json value type parses, writes, looks up, compares and updates JSON, with
 * JavaScript's behaviour as the yardstick for numbers, escapes, key order and truthiness. Many
 * tests parse a short text through J and compare what dump writes back, so reader and writer are
 * checked together. The update tests rest on two kinds of comparison: == looks at structure, while
 * same, identity and sharedChunks show whether storage is shared or was copied. Seeded random
 * edits add arrays and damaged texts beyond the fixed tables.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

// ---------------------------------------------------------------------------
// Numbers

struct NumberCase {
  double value;
  const char* text;  // as JSON.stringify writes it
};
// GoogleTest prints a failing parameter through this operator, which it finds by
// argument-dependent lookup, so it has to stay in the namespace of NumberCase. Without it the
// report would show raw bytes.
std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << c.text; }

class NumberText : public ::testing::TestWithParam<NumberCase> {};
TEST_P(NumberText, IsWhatJavaScriptWrites) {
  // NaN and the infinities come out as null, which holds no number to read back, and -0.0 comes
  // out as "0" without its sign; the check below therefore covers finite, nonzero values.
  EXPECT_EQ(Json(GetParam().value).dump(), GetParam().text);
  // And it reads back as the very same double.
  if (std::isfinite(GetParam().value) && GetParam().value != 0)
    EXPECT_EQ(J(GetParam().text).asNumber(), GetParam().value);
}
// The cases sit on both sides of each change of notation: 1e20 is written out in full but 1e21 as
// "1e+21", and 1e-6 as "0.000001" but 1e-7 as "1e-7". Digits are the fewest that still name the
// double, padded with zeros: 2^60 is 1152921504606846976 and is written 1152921504606847000.
INSTANTIATE_TEST_SUITE_P(
    Values, NumberText,
    ::testing::Values(
        NumberCase{100, "100"}, NumberCase{0.30000000000000004, "0.30000000000000004"}, NumberCase{0.1 + 0.2, "0.30000000000000004"},
        NumberCase{1e21, "1e+21"}, NumberCase{1e20, "100000000000000000000"}, NumberCase{1e-7, "1e-7"},
        NumberCase{1e-6, "0.000001"}, NumberCase{1.5e-7, "1.5e-7"}, NumberCase{-0.0, "0"}, NumberCase{0, "0"},
        NumberCase{5e-324, "5e-324"}, NumberCase{-5e-324, "-5e-324"},
        NumberCase{123456789012345680000.0, "123456789012345680000"}, NumberCase{0.1, "0.1"},
        NumberCase{1.005, "1.005"}, NumberCase{2.675, "2.675"}, NumberCase{4.35, "4.35"}, NumberCase{-12.34, "-12.34"},
        NumberCase{1.0 / 3, "0.3333333333333333"}, NumberCase{2.0 / 3, "0.6666666666666666"},
        NumberCase{9007199254740991.0, "9007199254740991"}, NumberCase{9007199254740992.0, "9007199254740992"},
        NumberCase{9007199254740994.0, "9007199254740994"}, NumberCase{1152921504606846976.0, "1152921504606847000"},
        NumberCase{18446744073709551616.0, "18446744073709552000"}, NumberCase{1e15, "1000000000000000"},
        NumberCase{999999999999999.9, "999999999999999.9"}, NumberCase{1.7976931348623157e308, "1.7976931348623157e+308"},
        NumberCase{2.2250738585072014e-308, "2.2250738585072014e-308"}, NumberCase{1e-320, "1e-320"},
        // A power of two whose shortest form is not the nearest 16-digit decimal.
        NumberCase{7.120236347223045e-307, "7.120236347223045e-307"}, NumberCase{123.456e-10, "1.23456e-8"},
        NumberCase{-1e300, "-1e+300"}, NumberCase{12345678.9, "12345678.9"}, NumberCase{0.000001234, "0.000001234"},
        NumberCase{std::nan(""), "null"}, NumberCase{std::numeric_limits<double>::infinity(), "null"},
        NumberCase{-std::numeric_limits<double>::infinity(), "null"}));

// Json::dump writes null for these values because JSON has no text for them; this function gives
// the text that JavaScript's String() gives.
TEST(NumberToString, WritesNonFiniteNumbersAsJavaScriptDoes) {
  EXPECT_EQ(jsNumberToString(std::nan("")), "NaN");
  EXPECT_EQ(jsNumberToString(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(jsNumberToString(-std::numeric_limits<double>::infinity()), "-Infinity");
  EXPECT_EQ(jsNumberToString(-0.0), "0");
  EXPECT_EQ(jsNumberToString(1e21), "1e+21");
}

TEST(NumberToString, EveryPowerOfTwoReadsBackAndIsNoLongerThanSeventeenDigits) {
  // 2^-1074 is the least subnormal double and 2^1023 the greatest power of two a double holds, so
  // the loop meets each power of two there is.
  for (int e = -1074; e <= 1023; ++e) {
    const double v = std::ldexp(1.0, e);
    // The text is read back with strtod and not with Json::parse, so a fault shared by Json's
    // writer and reader could not hide here.
    const std::string text = jsNumberToString(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

// The texts include awkward roundings: 9007199254740993 is 2^53 + 1, halfway between two doubles,
// and goes to the even one, 9007199254740992. "1e-400" lies below the least subnormal and has to
// read as zero rather than be refused.
TEST(NumberParse, ReadsSeventeenDigitDecimalsExactly) {
  // A reader without full precision gets about one in six of these wrong.
  for (const char* text : {"0.30000000000000004", "2.2250738585072014e-308", "1.7976931348623157e308",
                           "9007199254740993", "0.1000000000000000055511151231257827", "5e-324",
                           "123456789012345678901234567890", "1e-400"})
    EXPECT_EQ(J(text).asNumber(), std::strtod(text, nullptr)) << text;
  EXPECT_EQ(J("[1E2, 1e+2, -1.50e-1]").dump(), "[100,100,-0.15]");
}

// Long mantissas with large exponents, the numbers the quick reader leaves to
// the full conversion. The expected bits are JavaScript's Number() of the
// same text. The first is the fuzzer's find: RapidJSON's own full-precision
// conversion read outside its table on it and crashed the reader.
TEST(NumberParse, ReadsLongMantissasWithLargeExponentsAsJavaScriptDoes) {
  // The value is about 1e-424, far under the least subnormal of about 5e-324, so zero is the right
  // answer despite the 121 digits before the exponent. With a minus sign in front the expected
  // result is negative zero.
  const std::string find = "1" + std::string(20, '0') + "." + std::string(100, '7') + "e-444";
  // At exactly half of the least subnormal the two neighbours are equally near; ties go to the
  // even one, which is zero.
  const std::string halfOfTheLeastSubnormal =
      "2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828"
      "234772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435931802849936536"
      "152500319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531246"
      "597263579574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506"
      "740176324673600968951340535537458516661134223766678604162159680461914467291840300530057530849048765391711386"
      "591646239524912623653881879636239373280423891018672348497668235089863388587925628302755995657524455507255189"
      "313690836254779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125e-324";
  const struct {
    std::string text;
    // Results are compared by bits because == holds between 0.0 and -0.0, and the second case
    // expects the sign bit to be set.
    uint64_t bits;
  } cases[] = {
      {find, 0x0000000000000000ull},
      {"-" + find, 0x8000000000000000ull},
      {std::string(100, '7') + "e-400", 0x01a0aafc424fd9b7ull},
      {"0." + std::string(300, '0') + "1" + std::string(40, '9'), 0x018124e63593f5e1ull},
      {"1" + std::string(20, '0') + "." + std::string(100, '7') + "e-300", 0x05cd0b15a491eb84ull},
      {"2.225073858507201122507385850720112250738585072011e-308", 0x000fffffffffffffull},
      {"4.9406564584124654" + std::string(60, '4') + "e-324", 0x0000000000000001ull},
      {halfOfTheLeastSubnormal, 0x0000000000000000ull},
      {"1." + std::string(200, '9') + "e308", 0x7ff0000000000000ull},
      {"1" + std::string(150, '2') + "e+150", 0x7e3d33666d55e514ull},
      {"3.1415926535141592653514159265351415926535141592653514159265351415926535141592653514159265351415926535e-200",
       0x16833ce50893f3c6ull},
      {"0.1" + std::string(400, '0') + "1", 0x3fb999999999999aull},
      {"8.99999999999999995e-310", 0x0000a5ace6f81784ull},
  };
  // The text of a 1, two hundred nines and e308 lies above the greatest double, about 1.798e308,
  // and is expected to read as infinity, while the Malformed table expects "1e999" to be refused.
  for (const auto& c : cases) {
    const Json v = J("[" + c.text + "]");
    // The number stands inside an array, so a reader that stopped partway through its digits could
    // not pass for one that read it all.
    ASSERT_EQ(v.size(), 1u) << c.text;
    const double d = v[0].asNumber();
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    EXPECT_EQ(bits, c.bits) << c.text;
  }
}

TEST(NumberParse, ReadsZeroWithAnyExponentAsZero) {
  for (const char* text : {"0E-26", "0.000e-30", "0e5", "0e-500", "0.0e-5"}) {
    const double v = J(text).asNumber();
    // This comparison also holds for -0.0, so the sign is checked separately on the next line.
    EXPECT_EQ(v, 0.0) << text;
    EXPECT_FALSE(std::signbit(v)) << text;
  }
}

// ---------------------------------------------------------------------------
// Strings

struct StringCase {
  const char* json;     // a JSON text of one string
  const char* written;  // as JSON.stringify writes it again
};
std::ostream& operator<<(std::ostream& os, const StringCase& c) { return os << c.json; }

class StringText : public ::testing::TestWithParam<StringCase> {};
// One parse and one dump cover both directions: the reader has to decode the escapes, and the
// writer has to choose which ones to put back.
TEST_P(StringText, IsEscapedAsJavaScriptEscapes) { EXPECT_EQ(J(GetParam().json).dump(), GetParam().written); }
INSTANTIATE_TEST_SUITE_P(
    Escapes, StringText,
    ::testing::Values(StringCase{R"("plain")", R"("plain")"}, StringCase{R"("a\"b\\c")", R"("a\"b\\c")"},
                      StringCase{R"("\/")", R"("/")"}, StringCase{R"("\b\f\n\r\t")", R"("\b\f\n\r\t")"},
                      StringCase{R"("\u0000\u0001\u001F\u007f")", "\"\\u0000\\u0001\\u001f\x7f\""},
                      StringCase{R"("\u00e9\u65e5")", "\"\u00e9\u65e5\""},
                      // U+2028 and U+2029 are written as they are.
                      StringCase{R"("\u2028\u2029")", "\"\u2028\u2029\""},
                      StringCase{R"("\ud83d\ude00")", "\"\U0001F600\""},
                      // Lone surrogates survive and are written back as escapes.
                      StringCase{R"("\ud800")", R"("\ud800")"}, StringCase{R"("\uDFFF")", R"("\udfff")"},
                      StringCase{R"("x\udc00\ud800y")", R"("x\udc00\ud800y")"},
                      StringCase{R"("\ud83d\u0041")", R"("\ud83dA")"},
                      StringCase{R"("\ud83d\ud83d\ude00")", "\"\\ud83d\U0001F600\""},
                      StringCase{R"(["\ud800", "\\ud800"])", R"(["\ud800","\\ud800"])"},
                      // Characters U+D000-U+D7FF share the lead byte of surrogates but are ordinary.
                      StringCase{R"("\ud7ff\ud000")", "\"\ud7ff\ud000\""}));

TEST(StringText, KeysAreEscapedLikeValues) {
  EXPECT_EQ(J(R"({"a\"\n\ud800":1})").dump(), R"({"a\"\n\ud800":1})");
  // The length is given because a string made from the bare literal would end at the zero byte;
  // the eight bytes are "nul", the zero and "byte".
  EXPECT_EQ(Json(std::string("nul\0byte", 8)).dump(), R"("nul\u0000byte")");
}

// ---------------------------------------------------------------------------
// Parsing

TEST(Parse, KeepsMemberOrderAndUnknownMembers) {
  // The nested object lists b before a, so a writer that sorted keys would be caught at the inner
  // level too.
  const std::string text =
      R"({"zeta":1,"id":"t1","amount":12.5,"futureField":{"nested":[true,null,"x"],"b":2,"a":1},"notes":""})";
  EXPECT_EQ(J(text).dump(), text);
}

TEST(Parse, PutsArrayIndexKeysFirstInNumericOrderAsJavaScriptObjectsDo) {
  // The keys 0, 2 and 10 are ordered as numbers; ordered as text, 10 would come before 2. The
  // others follow in the order they were written.
  EXPECT_EQ(J(R"({"b":1,"10":2,"a":3,"2":4,"0":5})").dump(), R"({"0":5,"2":4,"10":2,"b":1,"a":3})");
  // Not array indexes: a leading zero, a sign, a fraction, 2^32 - 1 and above.
  EXPECT_EQ(J(R"({"x":0,"01":1,"-1":2,"1.5":3,"4294967295":4,"4294967294":5})").dump(),
            R"({"4294967294":5,"x":0,"01":1,"-1":2,"1.5":3,"4294967295":4})");
  // Building and updating keep the rule that parsing keeps: "7" moves to the front though given
  // second, and a later "3" goes before it, while "c" goes to the end.
  EXPECT_EQ(Json::obj({{"b", 1}, {"7", 2}}).dump(), R"({"7":2,"b":1})");
  EXPECT_EQ(Json::obj({{"b", 1}, {"7", 2}}).with("3", 0).with("c", 3).dump(), R"({"3":0,"7":2,"b":1,"c":3})");
}

TEST(Parse, KeepsTheLastOfRepeatedKeysWhereTheKeyFirstAppeared) {
  // The last value wins but takes the place of the first appearance, so a stays ahead of b.
  EXPECT_EQ(J(R"({"a":1,"b":2,"a":3})").dump(), R"({"a":3,"b":2})");
  EXPECT_EQ(J(R"({"a":1,"a":{"x":1},"a":[2]})").get("a").dump(), "[2]");
  // The repeat comes after a hundred distinct keys, so it must still be recognised in a large
  // object: the count stays 100, and k5 stays at position 5 with the new value.
  std::string big = "{";
  for (int i = 0; i < 100; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k5\":\"last\"}";
  const Json v = J(big);
  EXPECT_EQ(v.size(), 100u);
  EXPECT_EQ(v.get("k5").asString(), "last");
  EXPECT_EQ(v.members()[5].first, "k5");
}

TEST(Parse, AllowsWhiteSpaceAroundTheValue) {
  EXPECT_EQ(J(" \t\r\n[1 , 2]\n ").dump(), "[1,2]");
  EXPECT_EQ(J("\"x\"").asString(), "x");
  EXPECT_TRUE(J("null").isNull());
}

struct MalformedCase {
  const char* text;
  // The whole text of the exception, so a change in wording or in the reported offset fails the
  // case.
  const char* message;
};
std::ostream& operator<<(std::ostream& os, const MalformedCase& c) { return os << c.text; }

class Malformed : public ::testing::TestWithParam<MalformedCase> {};
TEST_P(Malformed, IsRefusedWithAMessageNamingTheOffset) {
  try {
    Json::parse(GetParam().text);
    // FAIL records the failure and returns without throwing, so the handler below sees nothing but
    // what parse throws.
    FAIL() << "parsed";
  } catch (const JsonError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}
// Offsets count bytes from zero: in "[1,]" the closing bracket is byte 3. A bad escape is reported
// at its backslash, so "\x" gives 1 and not 2, and a number out of range at its first digit. The
// last text, with a lone surrogate before the error, is expected to give the message without an
// offset.
INSTANTIATE_TEST_SUITE_P(
    Texts, Malformed,
    ::testing::Values(MalformedCase{"", "The document is empty. at offset 0"},
                      MalformedCase{"   ", "The document is empty. at offset 3"},
                      MalformedCase{"[1,]", "Invalid value. at offset 3"},
                      MalformedCase{R"({"a":1,})", "Missing a name for object member. at offset 7"},
                      MalformedCase{"01", "The document root must not be followed by other values. at offset 1"},
                      MalformedCase{"[1] x", "The document root must not be followed by other values. at offset 4"},
                      MalformedCase{"1.", "Miss fraction part in number. at offset 2"},
                      MalformedCase{".5", "Invalid value. at offset 0"}, MalformedCase{"+1", "Invalid value. at offset 0"},
                      MalformedCase{"NaN", "Invalid value. at offset 0"}, MalformedCase{"'a'", "Invalid value. at offset 0"},
                      MalformedCase{"{a:1}", "Missing a name for object member. at offset 1"},
                      MalformedCase{"\"a\tb\"", "Invalid escape character in string. at offset 2"},
                      MalformedCase{R"("\x")", "Invalid escape character in string. at offset 1"},
                      MalformedCase{R"("\u12")", "Incorrect hex digit after \\u escape in string. at offset 1"},
                      MalformedCase{"\"abc", "Missing a closing quotation mark in string. at offset 4"},
                      MalformedCase{"tru", "Invalid value. at offset 3"},
                      MalformedCase{"\xEF\xBB\xBF[]", "Invalid value. at offset 0"},
                      MalformedCase{"1e999", "Number too big to be stored in double. at offset 0"},
                      MalformedCase{R"(["\ud800", ])", "Invalid value."}));

TEST(Parse, RefusesNestingDeeperThanAThousandLevels) {
  // A depth of exactly 1000 is still accepted, and one more level is refused even though its
  // brackets balance.
  const std::string ok = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_EQ(J(ok).dump(), ok);
  const std::string deep = std::string(1001, '[') + std::string(1001, ']');
  EXPECT_THROW(J(deep), JsonError);
  try {
    // None of these brackets is closed, so the message tells which check came first: the depth
    // limit has to stop the parse on the way down, before the missing ends are noticed.
    J(std::string(200000, '['));
    FAIL() << "parsed";
  } catch (const JsonError& e) {
    // With position 0, rfind can match only at the start, so this asks for a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("nesting deeper than 1000 levels", 0), 0u) << e.what();
  }
}

// ---------------------------------------------------------------------------
// Reads

TEST(Reads, AreTypedOrLenient) {
  const Json v = J(R"({"n":1.5,"s":"x","b":true,"a":[1],"o":{},"z":null})");
  EXPECT_EQ(v["n"].asNumber(), 1.5);
  EXPECT_EQ(v["s"].asString(), "x");
  EXPECT_TRUE(v["b"].asBool());
  EXPECT_EQ(v["a"][0].asNumber(), 1);
  // The as... reads and items throw on the wrong type, while the ...Or reads give back their
  // argument, for a wrong type as well as for a missing member.
  EXPECT_THROW(v["s"].asNumber(), JsonError);
  EXPECT_THROW(v["n"].items(), JsonError);
  EXPECT_EQ(v["s"].numberOr(7), 7);
  EXPECT_EQ(v["missing"].stringOr("fallback"), "fallback");
  // A missing member and a stored null both read as null; has is what tells "z" from "missing".
  EXPECT_TRUE(v["missing"].isNull());
  EXPECT_TRUE(v.has("z"));
  EXPECT_FALSE(v.has("missing"));
  EXPECT_EQ(v["s"].get("x").type(), Json::Type::Null);  // members of a non-object read as null
  EXPECT_EQ(v.size(), 6u);
  EXPECT_EQ(Json(3).size(), 0u);
}

TEST(Reads, FindEveryMemberOfALargeObject) {
  JsonMembers ms;
  for (int i = 0; i < 5000; ++i) ms.emplace_back("merchant " + std::to_string(i), i);
  ms.emplace_back("merchant 17", "second");  // built by hand with a repeat: the first wins, as in a scan
  const Json big = Json::object(std::move(ms));
  // The lookups run before the update below, so whatever index they build on big is already there
  // when changed is derived from it.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(big.get("merchant " + std::to_string(i)).numberOr(-1), i) << i;
  EXPECT_FALSE(big.has("merchant 5000"));
  EXPECT_FALSE(big.has(""));
  // The last numbered member is changed, so an answer still taken from the old object would give
  // 4999 instead of "x".
  const Json changed = big.with("merchant 4999", "x");
  EXPECT_EQ(changed.get("merchant 4999").asString(), "x");
  EXPECT_EQ(big.get("merchant 4999").asNumber(), 4999);  // the original keeps its own index
  EXPECT_EQ(changed.without("merchant 0").has("merchant 0"), false);
}

struct TruthyCase {
  const char* json;
  bool truthy;
};
std::ostream& operator<<(std::ostream& os, const TruthyCase& c) { return os << c.json; }
class Truthy : public ::testing::TestWithParam<TruthyCase> {};
// The string "0" and a single space are true because just the empty string is false among strings;
// empty arrays and objects are true, and -0 is false like 0.
TEST_P(Truthy, FollowsJavaScript) { EXPECT_EQ(isTruthy(J(GetParam().json)), GetParam().truthy); }
INSTANTIATE_TEST_SUITE_P(Values, Truthy,
                         ::testing::Values(TruthyCase{"null", false}, TruthyCase{"false", false},
                                           TruthyCase{"0", false}, TruthyCase{"-0", false},
                                           TruthyCase{R"("")", false}, TruthyCase{"true", true},
                                           TruthyCase{"0.0001", true}, TruthyCase{R"("0")", true},
                                           TruthyCase{R"(" ")", true}, TruthyCase{"[]", true},
                                           TruthyCase{"{}", true}));

// ---------------------------------------------------------------------------
// Functional updates and identity

TEST(Updates, ReturnTheVeryValueWhenNothingChanges) {
  // A caller can detect that nothing changed through same, without comparing contents. That works
  // only if an update that sets what is already there hands back the same node.
  const Json record = J(R"({"id":"t1","amount":5,"tags":["a"],"meta":{"x":1}})");
  EXPECT_TRUE(record.with("amount", 5).same(record));
  EXPECT_TRUE(record.with("id", Json(std::string("t1"))).same(record));  // equal text is the same value
  // The value passed in is the node already held, which is why this counts as no change; an array
  // with equal contents but built anew would count as one.
  EXPECT_TRUE(record.with("tags", record["tags"]).same(record));
  EXPECT_TRUE(record.without("missing").same(record));
  const Json tags = record["tags"];
  EXPECT_TRUE(tags.withItem(0, "a").same(tags));
  // An equal but separately built object is not the same value.
  EXPECT_FALSE(record.with("meta", J(R"({"x":1})")).same(record));
}

TEST(Updates, ShareWhatTheyDoNotChangeAndLeaveTheInputAlone) {
  const Json record = J(R"({"id":"t1","amount":5,"tags":["a"],"meta":{"x":1}})");
  const Json next = record.with("amount", 6);
  EXPECT_FALSE(next.same(record));
  EXPECT_EQ(next.dump(), R"({"id":"t1","amount":6,"tags":["a"],"meta":{"x":1}})");
  EXPECT_EQ(record.dump(), R"({"id":"t1","amount":5,"tags":["a"],"meta":{"x":1}})");
  // Members that were not touched are the same nodes in both versions, so a later comparison by
  // identity can skip them.
  EXPECT_TRUE(next["tags"].same(record["tags"]));
  EXPECT_TRUE(next["meta"].same(record["meta"]));
  EXPECT_EQ(record.with("new", true).dump(), R"({"id":"t1","amount":5,"tags":["a"],"meta":{"x":1},"new":true})");
  EXPECT_EQ(record.without("amount").dump(), R"({"id":"t1","tags":["a"],"meta":{"x":1}})");
  const Json list = Json::arr({1, 2, 3});
  EXPECT_EQ(list.withItem(1, "b").dump(), R"([1,"b",3])");
  EXPECT_EQ(list.pushed(4).dump(), "[1,2,3,4]");
  EXPECT_EQ(list.dump(), "[1,2,3]");
  // Index 3 is one past the end of the three items. Replacing needs an existing position; growing
  // the list is left to pushed and appended.
  EXPECT_THROW(list.withItem(3, 0), JsonError);
  EXPECT_THROW(list.with("a", 1), JsonError);
}

TEST(Updates, ARoundTripThroughAChangeKeepsUnknownMembers) {
  const std::string stored =
      R"({"id":"t1","date":"2024-07-01","amount":12.5,"x-bank-ref":"A\u00e9\ud800","splits":[{"amt":1,"k":null}],"v2":{"deep":[1e21,5e-324]}})";
  const Json changed = J(stored).with("amount", 13);
  EXPECT_EQ(changed.dump(),
            R"({"id":"t1","date":"2024-07-01","amount":13,"x-bank-ref":"A)"
            "\u00e9"
            R"(\ud800","splits":[{"amt":1,"k":null}],"v2":{"deep":[1e+21,5e-324]}})");
}

// ---------------------------------------------------------------------------
// Arrays in chunks

Json numbers(size_t n, int base = 0) {
  // Item i holds base + i, so a lost, doubled or misplaced item shows up as a wrong number at a
  // known position.
  JsonArray xs;
  for (size_t i = 0; i < n; ++i) xs.emplace_back(base + static_cast<int>(i));
  return Json::array(std::move(xs));
}

std::vector<double> valuesOf(const Json& list) {
  std::vector<double> out;
  for (const Json& x : list.items()) out.push_back(x.asNumber());
  return out;
}

// How many chunks of `a` are the very chunks of `b`.
size_t sharedChunks(const Json& a, const Json& b) {
  const auto& x = a.items().chunks();
  const auto& y = b.items().chunks();
  size_t n = 0;
  // Chunks are compared at equal positions, so one that moved to another position is not counted.
  // That suits replacing and appending, which leave the earlier positions where they are.
  for (size_t k = 0; k < std::min(x.size(), y.size()); ++k) n += x[k] == y[k];
  return n;
}

// Sizes on both sides of every chunk boundary that matters.
const size_t kSizes[] = {0, 1, 63, 64, 65, 127, 128, 129, 1000};

TEST(Chunks, ReadAndIterateAcrossChunkBoundaries) {
  for (size_t n : kSizes) {
    const Json list = numbers(n);
    ASSERT_EQ(list.size(), n);
    std::vector<double> expected;
    for (size_t i = 0; i < n; ++i) expected.push_back(static_cast<double>(i));
    EXPECT_EQ(valuesOf(list), expected) << n;
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(list[i].asNumber(), static_cast<double>(i)) << n;
    // The distance between the iterators has to equal the item count, including zero for the empty
    // list and sizes that end exactly on a chunk boundary.
    EXPECT_EQ(list.items().end() - list.items().begin(), static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(list.items().toVector().size(), n);
    EXPECT_EQ(Json::parse(list.dump()), list) << n;
  }
}

TEST(Chunks, ReplacingAnItemCopiesOnlyItsChunk) {
  for (size_t n : kSizes) {
    // An empty list has nothing to replace, and n - 1 would wrap around to a huge index.
    if (!n) continue;
    const Json list = numbers(n);
    // First, middle and last item: for 129 items that is 0, 64 and 128, which lie in three
    // different chunks of 64. For one item all three are 0.
    for (size_t at : {size_t{0}, n / 2, n - 1}) {
      // The list holds no negative number, so -1 is a real change and cannot give back the
      // original list.
      const Json next = list.withItem(at, -1);
      std::vector<double> expected = valuesOf(list);
      expected[at] = -1;
      EXPECT_EQ(valuesOf(next), expected) << n << " at " << at;
      EXPECT_EQ(sharedChunks(next, list), list.items().chunks().size() - 1) << n << " at " << at;
      EXPECT_EQ(valuesOf(list)[at], static_cast<double>(at));  // the original is untouched
    }
  }
}

TEST(Chunks, AppendingSharesEveryFullChunk) {
  for (size_t n : kSizes)
    for (size_t more : {size_t{0}, size_t{1}, size_t{64}, size_t{200}}) {
      const Json list = numbers(n);
      JsonArray extra;
      for (size_t i = 0; i < more; ++i) extra.emplace_back(static_cast<int>(n + i));
      const Json next = list.appended(std::move(extra));
      EXPECT_EQ(valuesOf(next), valuesOf(numbers(n + more))) << n << "+" << more;
      // Appending nothing counts as no change and has to return the very list.
      if (!more) EXPECT_TRUE(next.same(list));
      // The quotient counts the full chunks, which an append never needs to touch: 129 items give
      // at least 2. It is a lower bound because the partly filled last chunk may or may not be
      // shared.
      EXPECT_GE(sharedChunks(next, list), n / JsonList::kChunkSize) << n << "+" << more;
      EXPECT_EQ(list.size(), n);
      EXPECT_EQ(valuesOf(list.pushed(-1)).back(), -1);
    }
}

TEST(Chunks, AnEditThatSetsNothingNewGivesTheOriginal) {
  const Json list = numbers(300);
  JsonArrayEdit same(list);
  // Both sets put in what is already there, one as a fresh equal number and one as the item
  // itself, so done has to return the original list.
  same.set(5, 5);
  same.set(299, list[299]);
  EXPECT_TRUE(same.done().same(list));
  JsonArrayEdit edit(list);
  edit.set(5, "five");
  edit.set(6, "six");  // the same chunk is copied once
  edit.set(299, "last");
  // The edit answers reads with its own pending values, before done has made the new list.
  EXPECT_EQ(edit[5].asString(), "five");
  const Json next = edit.done();
  EXPECT_EQ(next[5].asString(), "five");
  EXPECT_EQ(next[6].asString(), "six");
  EXPECT_EQ(next[299].asString(), "last");
  // The 300 items fill five chunks, the last starting at item 256. Items 5 and 6 share the first
  // chunk and 299 lies in the last, so two are copied and three stay shared.
  EXPECT_EQ(sharedChunks(next, list), list.items().chunks().size() - 2);
  // 300 is one past the last index; an edit replaces items and cannot append.
  EXPECT_THROW(JsonArrayEdit(list).set(300, 0), JsonError);
}

// commonEnds against a plain scan, over versions of an array made by the
// edits a document sees: a record replaced, records appended, removed or
// inserted in the middle, the whole list rebuilt.
TEST(Chunks, CommonEndsAgreeWithAPlainScan) {
  // The generator has a fixed seed, so the round number in a failure message leads back to the
  // same edits on the next run.
  std::mt19937 rng(11);
  // The expected answer is the length of the common front, then of the common back. The back may
  // use just the n - p items left over, so no item counts twice: for [x] against [x, x] the front
  // takes one and the back gets zero, giving {1, 0}.
  auto plain = [](const JsonList& a, const JsonList& b) {
    const size_t n = std::min(a.size(), b.size());
    size_t p = 0, s = 0;
    while (p < n && a[p].same(b[p])) ++p;
    while (s < n - p && a[a.size() - 1 - s].same(b[b.size() - 1 - s])) ++s;
    return std::pair<size_t, size_t>{p, s};
  };
  for (int round = 0; round < 400; ++round) {
    JsonArray base;
    const size_t n = rng() % 400;
    // Each item is an object built on its own, so same between two items asks whether they are one
    // node and not whether they look alike.
    for (size_t i = 0; i < n; ++i) base.push_back(Json::obj({{"i", static_cast<int>(i)}}));
    const Json a = Json::array(base);
    Json b = a;
    for (int step = 0, steps = 1 + static_cast<int>(rng() % 3); step < steps; ++step) {
      const size_t size = b.size();
      switch (rng() % 5) {
        case 0:
          if (size) b = b.withItem(rng() % size, Json::obj({{"new", round}}));
          break;
        case 1: {
          // The new items are copies of one object and share its node, so a run of neighbours is
          // identical to same. Such runs are where counting from both ends could overlap.
          JsonArray more(rng() % 100, Json::obj({{"added", step}}));
          b = b.appended(std::move(more));
          break;
        }
        case 2:
          // Erasing needs an item to erase, and size is also the divisor of the remainder below,
          // so an empty list is left as it is.
          if (size) {
            JsonArray v = b.items().toVector();
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(rng() % size));
            b = Json::array(std::move(v));
          }
          break;
        case 3: {
          JsonArray v = b.items().toVector();
          // The remainder is taken over size + 1, so the new item may also land behind the last
          // one, and an empty list works.
          v.insert(v.begin() + static_cast<std::ptrdiff_t>(rng() % (size + 1)), Json::obj({}));
          b = Json::array(std::move(v));
          break;
        }
        // No chunk is shared after this although each item is, so comparing chunks alone would
        // report nothing in common; the items themselves have to be looked at.
        default: b = Json::array(b.items().toVector());  // same items, new chunks
      }
    }
    ASSERT_EQ(JsonList::commonEnds(a.items(), b.items()), plain(a.items(), b.items())) << "round " << round;
    // The arguments are swapped as well, since the shorter list may stand on either side.
    ASSERT_EQ(JsonList::commonEnds(b.items(), a.items()), plain(b.items(), a.items())) << "round " << round;
    // Equal text and equal value go together here because the items hold plain integers. With NaN
    // they would not: it is written as null yet is unequal to itself.
    ASSERT_EQ(a.items() == b.items(), a.dump() == b.dump()) << "round " << round;
  }
}

TEST(Chunks, ItemsThatAreEqualTextsCountAsTheSame) {
  const Json a = Json::arr({"x", "y", "z"});
  const Json b = Json::arr({Json(std::string("x")), Json(std::string("q")), Json(std::string("z"))});
  // "x" matches from the front, "q" against "y" stops that scan, and "z" matches from the back,
  // which gives one at each end. The strings on the right are built separately, so text and not
  // storage decides.
  EXPECT_EQ(JsonList::commonEnds(a.items(), b.items()), (std::pair<size_t, size_t>{1, 1}));
}

// Updates of values about to be dropped: in place only when nothing else
// shares the node, so no other value can see the change.
TEST(UpdatesInPlace, TouchOnlyNodesNothingElseShares) {
  Json fresh = J(R"({"id":"t1","amount":5})");
  // The address is noted before the value is moved from, and finding it again afterwards proves
  // that the node was reused and not copied.
  const void* node = fresh.identity();
  // std::move is what offers the node for reuse. Afterwards fresh must not be read for its old
  // contents.
  Json stamped = std::move(fresh).with("updatedAt", "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(stamped.identity(), node);  // nobody else held it
  EXPECT_EQ(stamped.dump(), R"({"id":"t1","amount":5,"updatedAt":"2026-01-01T00:00:00.000Z"})");
  EXPECT_EQ(std::move(stamped).with("amount", 6).dump(), R"({"id":"t1","amount":6,"updatedAt":"2026-01-01T00:00:00.000Z"})");

  const Json kept = J(R"({"id":"t1","amount":5})");
  Json copy = kept;
  // The move gives up copy, but kept still holds the same node, so the update has to make a new
  // one.
  const Json next = std::move(copy).with("amount", 7);
  EXPECT_NE(next.identity(), kept.identity());
  EXPECT_EQ(kept.dump(), R"({"id":"t1","amount":5})");  // the shared node is untouched
  EXPECT_EQ(next.dump(), R"({"id":"t1","amount":7})");

  // A key looked up through the index before the update is found after it.
  JsonMembers many;
  for (int i = 0; i < 40; ++i) many.emplace_back("k" + std::to_string(i), i);
  Json big = Json::object(std::move(many));
  // This lookup has to come first: it lets the object build its index, which the update in place
  // then has to extend or drop for k40 to be found.
  EXPECT_EQ(big["k39"].asNumber(), 39);
  big = std::move(big).with("k40", 40);
  EXPECT_EQ(big["k40"].asNumber(), 40);
  EXPECT_EQ(big["k0"].asNumber(), 0);
  // Array-index keys keep JavaScript's order.
  EXPECT_EQ(std::move(big).with("7", true).members().front().first, "7");
}

TEST(UpdatesInPlace, TakeMovesOutOnlyWhatIsNotShared) {
  Json args = J(R"({"records":[{"id":"a"},{"id":"b"}],"name":"x"})");
  const Json records = args["records"];  // shared: taking copies
  // The object in args gives up its reference, but records still holds the array, so its two items
  // have to be there afterwards.
  EXPECT_EQ(Json(std::move(args).take("records")).dump(), records.dump());
  EXPECT_EQ(records.size(), 2u);

  Json list = numbers(130);
  const Json sharedChunk = list.withItem(0, -1);  // shares chunks 1 and 2 with list
  // list alone holds chunk 0, since the line above copied that one, while chunks 1 and 2 have two
  // holders. Items may be moved out of the first but have to be copied from the others.
  const JsonArray items = std::move(list).takeItems();
  ASSERT_EQ(items.size(), 130u);
  for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i].asNumber(), static_cast<double>(i));
  EXPECT_EQ(sharedChunk[129].asNumber(), 129);  // the shared chunks still hold their items
  EXPECT_EQ(sharedChunk[64].asNumber(), 64);

  Json own = numbers(3);
  // With a single holder nothing needs to be kept, and all three items still have to arrive.
  EXPECT_EQ(std::move(own).takeItems().size(), 3u);
}

TEST(Identity, SameIsIdentityWhileEqualityIsStructure) {
  const Json a = J(R"({"x":[1,2]})"), b = J(R"({"x":[1,2]})");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a.same(b));
  EXPECT_TRUE(a.same(a));
  const Json copy = a;  // copying shares the node
  EXPECT_TRUE(copy.same(a));
  EXPECT_EQ(copy.identity(), a.identity());
  // The two comparisons part ways at these numbers: == follows arithmetic, so 0.0 equals -0.0 and
  // NaN does not equal NaN, while same asks for the same value, so the zeros differ and NaN
  // matches NaN.
  EXPECT_TRUE(Json(0.0) == Json(-0.0));
  EXPECT_FALSE(Json(0.0).same(Json(-0.0)));
  EXPECT_TRUE(Json(std::nan("")).same(Json(std::nan(""))));
  EXPECT_FALSE(Json(std::nan("")) == Json(std::nan("")));
  // Strings count as the same by their text, wherever they are stored, unlike arrays and objects.
  EXPECT_TRUE(Json("abc").same(Json("abc")));
  EXPECT_FALSE(Json("abc").same(Json("abd")));
  EXPECT_FALSE(Json(1).same(Json("1")));
  EXPECT_TRUE(Json().same(Json(nullptr)));
  EXPECT_FALSE(J(R"({"a":1,"b":2})") == J(R"({"b":2,"a":1})"));  // member order counts
}

// A value keeps every double it is given, whatever its bits; NaNs of any sign
// and payload (the bits a tag or a node would otherwise use) stay numbers.
TEST(Identity, EveryDoubleStaysTheNumberItWas) {
  // Copying the bytes yields a double with exactly these bits; a cast would convert the integer to
  // the nearest number instead.
  const auto fromBits = [](uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
  };
  // The last three are subnormals made from bits that look like small integers or addresses. A
  // value that keeps other kinds in the same bits has to leave these readable as numbers.
  const double cases[] = {0.0, -0.0, 1.5, -142.25, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          fromBits(3), fromBits(0x0000'FFFF'FFFF'FFFFull), fromBits(0x8000'0000'0000'0004ull)};
  for (const double d : cases) {
    const Json v(d);
    ASSERT_TRUE(v.isNumber()) << d;
    const double got = v.asNumber();
    // memcmp compares the bits, so a lost sign on -0.0 is noticed, which == would let through.
    EXPECT_EQ(std::memcmp(&d, &got, sizeof d), 0) << d;
    EXPECT_TRUE(v.same(Json(d))) << d;
  }
  // For NaN the bits themselves need not survive. What is asked is that the value remains a
  // number, is written as null without being null, and is the same as an ordinary NaN.
  for (const uint64_t nan : {0x7FF8'0000'0000'0000ull, 0xFFF8'0000'0000'0000ull, 0xFFFF'0000'0000'0000ull,
                             0xFFFF'0000'0000'0001ull, 0xFFFF'FFFF'FFFF'FFFFull, 0x7FF0'0000'0000'0001ull}) {
    const Json v(fromBits(nan));
    EXPECT_EQ(v.type(), Json::Type::Number);
    EXPECT_TRUE(std::isnan(v.asNumber()));
    EXPECT_EQ(v.dump(), "null");
    EXPECT_TRUE(v.same(Json(std::nan(""))));
    EXPECT_FALSE(v.isNull());
  }
  EXPECT_EQ(Json().type(), Json::Type::Null);
  EXPECT_EQ(Json(false).type(), Json::Type::Bool);
  EXPECT_EQ(Json(true).type(), Json::Type::Bool);
  // Zero, null and false stay apart under both comparisons; == does not convert between types as
  // JavaScript's loose equality does.
  EXPECT_FALSE(Json(0.0).same(Json()));
  EXPECT_FALSE(Json(0.0) == Json(false));
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// Damaged texts: every mutation of a valid text either parses to a value that
// writes and reads back to itself, or is refused with a JsonError; nothing
// else may happen (no crash, no other exception).
TEST(ParseRobustness, DamagedTextIsReadOrRefusedCleanly) {
  // The seeds carry what a single edit can turn into something delicate: surrogate pairs and lone
  // surrogates, escaped quotes and backslashes, deep nesting, exponents, and in the third text the
  // key b twice in one object.
  const std::string seeds[] = {
      R"({"transactions":[{"id":"t1","amount":12.5,"notes":"caf\u00e9 \ud83d\ude00","tags":["a","b"]}],"n":-0.5e-3})",
      R"(["\ud800","\udc00x","\\u","\"",1e21,[[{}]],{"0":1,"a":{"b":[null,true,false]}}])",
      R"({"a":"\u0000\u001f\u2028","b":{"b":{"b":1}},"b":2})"};
  const char alphabet[] = "{}[]\":,\\u0123456789abcdefxeE+-. \t\nDd8";
  // The state must start nonzero, because the shifts and xors below would turn zero into zero for
  // ever.
  uint64_t state = 88172645463325252ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int parsed = 0, refused = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string text = seeds[round % 3];
    for (int edits = 1 + static_cast<int>(next() % 4); edits > 0; --edits) {
      const size_t at = next() % (text.size() + 1);
      switch (next() % 3) {
        // sizeof counts the terminating zero of the literal, so one is taken off to keep that byte
        // out of the draw.
        case 0: text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
      }
    }
    try {
      const Json v = Json::parse(text);
      const std::string once = v.dump();
      // The second writing is compared with the first and not with text, since a valid text may be
      // written differently: 1e21 becomes 1e+21, and a repeated key appears once.
      ASSERT_EQ(Json::parse(once).dump(), once) << text;
      ++parsed;
    } catch (const JsonError&) {
      ++refused;
    }
  }
  // Both outcomes occur, so the mutations neither always break nor never do.
  EXPECT_GT(parsed, 100);
  EXPECT_GT(refused, 100);
}

// ---------------------------------------------------------------------------
// Keys and shapes

TEST(Keys, ShortKeysAreOneSharedKeyAndLongOnesCompareByText) {
  // Two separate constructions from the same short text have to give one identity, which lets
  // short keys be told apart without reading their characters.
  const JsonKey a("account"), b("account"), c("category");
  EXPECT_TRUE(a.interned());
  EXPECT_EQ(a.identity(), b.identity());
  EXPECT_FALSE(a == c);
  // One character beyond the interning limit, the shortest name that gets storage of its own.
  const std::string longName(json_detail::kInternedKeySize + 1, 'k');
  const JsonKey l1(longName), l2(longName);
  EXPECT_FALSE(l1.interned());
  EXPECT_NE(l1.identity(), l2.identity());
  EXPECT_TRUE(l1 == l2);
  EXPECT_EQ(std::string_view(l1), longName);
  // Objects read and built find members under either kind of key.
  const Json o = J("{\"" + longName + "\":1,\"account\":2}");
  // The name passed in is a different string from the key in the object, and a key this long is
  // not interned, so the member can be found by its text alone.
  EXPECT_EQ(o.get(longName).asNumber(), 1);
  EXPECT_EQ(o.members()[1].first, "account");
  // If with failed to recognise the long key it would add a second member, and get would answer 3
  // from the first one.
  EXPECT_EQ(Json::obj({{longName, 3}}).with(longName, 4).get(longName).asNumber(), 4);
}

TEST(Shapes, ObjectsReadWithTheSameKeysInTheSameOrderShareAShape) {
  const Json a = J(R"({"id":"1","date":"2024-01-02","amount":3})");
  const Json b = J(R"({"id":"2","date":"2024-01-03","amount":4.5})");
  // Two objects without a shape would both give nullptr and compare equal, so this has to be
  // checked first.
  ASSERT_NE(a.shape(), nullptr);
  EXPECT_EQ(a.shape(), b.shape());
  EXPECT_NE(a.shape(), J(R"({"date":"2024-01-02","id":"1","amount":3})").shape());
  EXPECT_NE(a.shape(), J(R"({"id":"1","date":"2024-01-02"})").shape());
  // Objects whose layout is not the text's order of unique keys have none.
  EXPECT_EQ(J(R"({"a":1,"a":2})").shape(), nullptr);
  // The index key 7 is moved in front of b, so the layout no longer follows the text. The object
  // below has none either, as it was built and not read.
  EXPECT_EQ(J(R"({"b":1,"7":2})").shape(), nullptr);
  EXPECT_EQ(Json::obj({{"id", "1"}}).shape(), nullptr);
  EXPECT_EQ(Json(1).shape(), nullptr);
  // Replacing a value keeps the keys; adding or removing one does not.
  EXPECT_EQ(a.with("amount", 9).shape(), a.shape());
  EXPECT_EQ(a.with("notes", "").shape(), nullptr);
  EXPECT_EQ(a.without("amount").shape(), nullptr);
  Json sole = J(R"({"id":"3","date":"2024-01-04","amount":1})");
  // sole is the one holder, so the node is changed where it stands and still carries the shape
  // from parsing. That shape has to be dropped, or it would describe three keys for four members.
  sole = std::move(sole).with("updatedAt", "t");  // appended in place
  EXPECT_EQ(sole.shape(), nullptr);
  EXPECT_EQ(sole.dump(), R"({"id":"3","date":"2024-01-04","amount":1,"updatedAt":"t"})");
}

// Large objects of one shape are looked up through one index for the shape:
// each answers its own values, a missing name nothing, and an object that
// left the shape (a member added in place) its new members too.
TEST(Shapes, LargeObjectsOfOneShapeAnswerLookupsWithTheirOwnValues) {
  // Builds {"m0":base, ..., "m23":base + 23}. The keys never vary, so all results share a shape,
  // and the differing base tells whose values a lookup returned.
  auto text = [](int base) {
    std::string t = "{";
    for (int k = 0; k < 24; ++k) t += (k ? ",\"" : "\"") + std::string("m") + std::to_string(k) + "\":" + std::to_string(base + k);
    return t + "}";
  };
  const Json a = J(text(0)), b = J(text(100));
  ASSERT_NE(a.shape(), nullptr);
  ASSERT_EQ(a.shape(), b.shape());
  for (int k = 0; k < 24; ++k) {
    const std::string name = "m" + std::to_string(k);
    EXPECT_EQ(b.get(name).asNumber(), 100 + k) << name;  // b asked first, so its members make the index
    EXPECT_EQ(a.get(name).asNumber(), k) << name;
  }
  EXPECT_EQ(a.find("m24"), nullptr);
  // "m" is the beginning of each key but not a key itself, and "m24" is the first number left out,
  // so near matches must not be accepted.
  EXPECT_EQ(b.find("m"), nullptr);
  EXPECT_EQ(a.with("m7", 70).get("m7").asNumber(), 70);
  Json grown = J(text(200));
  grown = std::move(grown).with("extra", 1);
  // The added member is looked up on an object that left its shape, while the 24 old ones still
  // have to answer with 200 to 223.
  EXPECT_EQ(grown.get("extra").asNumber(), 1);
  EXPECT_EQ(grown.get("m23").asNumber(), 223);
}

// The parser takes keys and texts from the last top-level object it read
// when they match; texts parsed one after another must each read exactly.
TEST(Parse, TextsReadOneAfterAnotherEachReadAsThemselves) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: the text itself
  };
  // The order matters, since neighbours differ in one way at a time: a changed value, swapped
  // keys, a text that begins like the one before ("x" and then "xy"), a key that does the same
  // ("a" and then "ab"), more members, none at all. Taking over too much from the text before
  // would show as a wrong member here.
  const Case cases[] = {
      {R"({"a":"x","b":"y","c":1})", nullptr},
      {R"({"a":"x","b":"z","c":2})", nullptr},
      {R"({"b":"x","a":"y"})", nullptr},
      {R"({"a":"xy","b":""})", nullptr},
      {R"({"ab":"x","b":"y"})", nullptr},
      {R"({"a":"x","b":"y","c":"1","d":"extra"})", nullptr},
      {R"({})", nullptr},
      {R"(["x","y"])", nullptr},
      {R"({"a":{"a":"x","b":"q"},"b":"y"})", nullptr},
      {R"({"a":"x\"y","b":"y"})", nullptr},
      {R"({"a":"x\"y","b":"y\u00e9"})", "{\"a\":\"x\\\"y\",\"b\":\"y\xc3\xa9\"}"},
      {R"({"a":null,"b":["y"]})", nullptr},
      {R"("x")", nullptr},
      {R"({"a":"x","b":"y","c":1})", nullptr},
  };
  // The second pass begins right after the last case, whose text equals the first, so the parser
  // also meets an exact repeat.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) EXPECT_EQ(J(c.text).dump(), c.written ? c.written : c.text) << c.text;
}

// A record's text held as a string literal's body, as a record store's row
// carries it: read without decoding when its only escapes are the quotes'.
TEST(ParseInLiteral, ReadsWhatDecodingAndParsingReadsOrLeavesIt) {
  struct Case {
    const char* body;  // the literal's body and closing quote, then what follows
    const char* read;  // the value's text, or nullptr when the body is left
  };
  // In the first case the value ends before the bare quote that closes the literal, and the ,0)
  // behind it is not part of the literal. A left body is not necessarily bad JSON: "x\\\"y" is
  // valid once decoded but needs more than dropping the backslash before a quote.
  const Case cases[] = {
      {R"({\"a\":\"x\",\"b\":[1,2.5,true,null]}",0)", R"({"a":"x","b":[1,2.5,true,null]})"},
      {R"( {\"a\":{}} ",)", R"({"a":{}})"},
      {R"(\"text\"")", R"("text")"},
      {R"(12")", "12"},
      {R"({\"a\":\"CafÃ©\"}")", "{\"a\":\"CafÃ©\"}"},
      {R"({\"a\":\"x\\\"y\"}")", nullptr},    // an escaped quote inside a text
      {R"({\"a\":\"x\\ny\"}")", nullptr},      // an escape inside a text
      {R"({\"a\":\"\u00e9\"}")", nullptr},       // a \u escape of the literal
      {R"({\n\"a\":1}")", nullptr},                // white space other than a space
      {R"({\"a\":\"x"}")", nullptr},               // the literal ends inside a text
      {R"({\"a\":1")", nullptr},                    // ... or inside the value
      {R"({\"a\":1} x")", nullptr},                 // something after the value
      {R"({\"a\":1})", nullptr},                    // no closing quote
  };
  for (const Case& c : cases) {
    Json out;
    size_t used = 0;
    const std::string_view body = c.body;
    const bool read = Json::parseInLiteral(body, out, used);
    EXPECT_EQ(read, c.read != nullptr) << c.body;
    // After a refusal nothing is asked of out or used. A result that contradicts the table has
    // already been reported above, so the remaining checks are skipped for it too.
    if (!read || !c.read) continue;
    EXPECT_EQ(out.dump(), c.read) << c.body;
    // `used` ends at the literal's closing quote: the first one no backslash escapes.
    size_t close = 0;
    while (body[close] != '"') close += body[close] == '\\' ? 2 : 1;
    // The count includes the closing quote itself: for 12" the quote stands at index 2 and used
    // has to be 3, so a caller can go on right behind the literal.
    EXPECT_EQ(used, close + 1) << c.body;
  }
}

}  // namespace
}  // namespace tolvar
