/*
 * Compares a fast JSON reader with RapidJSON by feeding both the same text and matching the events
 * they report. Recorder turns each callback into a string, quickRead and fullRead run one reader
 * each over a fresh Recorder, and expectAgrees compares the two lists. The check runs one way: a
 * text the quick reader refuses passes without a comparison, so callers count the texts taken and
 * demand enough of them. Random texts come from fixed seeds, which makes a failure repeatable.
 */
#include "core/json_sax.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace tolvar {
namespace {

// Writes every reader event as a line, numbers by their bits, so two readers
// can be compared event for event.
struct Recorder {
  std::vector<std::string> events;
  bool number(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    char buf[40];
    // The text is "n" and sixteen hex digits: 1.0 gives "n3ff0000000000000", and -0.0 differs from
    // 0.0, which == would not show.
    std::snprintf(buf, sizeof buf, "n%016llx", static_cast<unsigned long long>(bits));
    events.emplace_back(buf);
    return true;
  }
  bool Null() { return add("null"); }
  bool Bool(bool b) { return add(b ? "true" : "false"); }
  // Integers are widened to double before recording, so a reader that reports 5 as an integer and
  // one that reports it as a double still give equal events.
  bool Int(int i) { return number(static_cast<double>(i)); }
  bool Uint(unsigned u) { return number(static_cast<double>(u)); }
  bool Int64(int64_t i) { return number(static_cast<double>(i)); }
  bool Uint64(uint64_t u) { return number(static_cast<double>(u)); }
  bool Double(double d) { return number(d); }
  // RapidJSON calls this only when told to pass numbers as strings, a flag fullRead does not set.
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* s, rapidjson::SizeType n, bool) { return add("s" + std::string(s, n)); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return add("k" + std::string(s, n)); }
  bool StartObject() { return add("{"); }
  // The member count is part of the event, so "}2" against "}3" shows a miscount even when the
  // braces match.
  bool EndObject(rapidjson::SizeType n) { return add("}" + std::to_string(n)); }
  bool StartArray() { return add("["); }
  bool EndArray(rapidjson::SizeType n) { return add("]" + std::to_string(n)); }
  bool add(std::string e) {
    events.push_back(std::move(e));
    return true;
  }
};

bool quickRead(std::string_view text, std::vector<std::string>& events) {
  Recorder r;
  std::string scratch;
  const bool ok = jsonsax::QuickReader<Recorder>(text, r, scratch).read();
  events = std::move(r.events);
  return ok;
}

// RapidJSON as the value parser runs it: full precision, one value, only
// white space after it.
bool fullRead(std::string_view text, std::vector<std::string>& events) {
  Recorder r;
  rapidjson::MemoryStream ms(text.data(), text.size());
  rapidjson::Reader reader;
  const auto result = reader.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseStopWhenDoneFlag>(ms, r);
  events = std::move(r.events);
  if (result.IsError()) return false;
  // Parsing stops right after the first value, so the rest is judged here: for "[1] x" the scan
  // starts at offset 3, passes the space and refuses at the x.
  for (size_t i = ms.Tell(); i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') return false;
  return true;
}

// Whatever the quick reader takes, RapidJSON takes too, with the very same
// events; so taking the quick road never changes a value.
void expectAgrees(std::string_view text, int& taken) {
  std::vector<std::string> quick, full;
  if (!quickRead(text, quick)) return;
  ++taken;
  ASSERT_TRUE(fullRead(text, full)) << text;
  ASSERT_EQ(quick, full) << text;
}

uint64_t nextRandom(uint64_t& state) {
  // A nonzero state never becomes zero through these steps, but zero would stay zero for good, so
  // a seed must not be zero.
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

TEST(QuickReader, TakesCommonTextsWithTheEventsOfTheFullReader) {
  const char* texts[] = {
      R"({"id":"t1","date":"2013-03-23","amount":142.25,"deductible":false,"receipt":null,"tags":["a","b"]})",
      R"( [1, -2, 0, 0.5, 1e3, 1E-3, 2.5e+2, 123456789012345, 0.000001, 12345.678901] )",
      R"({"a":"caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t","b":"\u0041\u07ff\uffff"})",
      R"({"data":"{\"id\":\"x\",\"notes\":\"line\\nbreak\"}","updated_at":null})",
      R"({"":{"":[[],{}]},"0":0})",
      R"({"k\u0000\n":"\u0000x\u001f","long plain text of more than sixteen bytes":"x\"yyyyyyyyyyyyyyyyyy\\"})",
  };
  int taken = 0;
  for (const char* t : texts) expectAgrees(t, taken);
  // A refused text fails nothing in expectAgrees, so this count is what proves that all six were
  // taken.
  EXPECT_EQ(taken, 6);
}

TEST(QuickReader, LeavesToTheFullReaderWhatItCannotReadExactly) {
  const char* texts[] = {
      "-0", "-0.0", "1234567890123456", "0.1234567890123456", "1e23", "1e-23", "1e400", "01", "1.", ".5", "[1,]",
      R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\x")", "\"a\tb\"", "\"abc", "tru", "nul", "", "  ",
      "[1] x", "{\"a\" 1}", "\xEF\xBB\xBF[]", "-0e-26",
  };
  for (const char* t : texts) {
    std::vector<std::string> events;
    EXPECT_FALSE(quickRead(t, events)) << t;
  }
  // Three hundred closed levels are well-formed JSON, so depth is the one reason left to refuse
  // them.
  std::string deep(300, '[');
  deep += std::string(300, ']');
  std::vector<std::string> events;
  EXPECT_FALSE(quickRead(deep, events));
}

TEST(QuickReader, AgreesWithTheFullReaderOnRandomNumbers) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  int taken = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string t;
    if (nextRandom(state) % 4 == 0) t.push_back('-');
    const int intDigits = static_cast<int>(nextRandom(state) % 17);
    if (intDigits == 0) t.push_back('0');
    // The first digit is drawn from 1 to 9, because a leading zero before more digits would make
    // the text invalid JSON and waste the round.
    for (int d = 0; d < intDigits; ++d) t.push_back(static_cast<char>('0' + (d == 0 ? 1 + nextRandom(state) % 9 : nextRandom(state) % 10)));
    if (nextRandom(state) % 2) {
      t.push_back('.');
      for (int d = 1 + static_cast<int>(nextRandom(state) % 17); d > 0; --d) t.push_back(static_cast<char>('0' + nextRandom(state) % 10));
    }
    if (nextRandom(state) % 3 == 0) {
      t.push_back(nextRandom(state) % 2 ? 'e' : 'E');
      const int sign = static_cast<int>(nextRandom(state) % 3);
      if (sign == 1) t.push_back('-');
      if (sign == 2) t.push_back('+');
      t += std::to_string(nextRandom(state) % 30);
    }
    // Without an exponent find_first_of gives npos and digits is the whole text. For "0.00e-12" it
    // is "0.00", which holds nothing but zeros and a point, so the value is zero whatever the
    // exponent.
    const std::string digits = t.substr(0, t.find_first_of("eE"));
    if (t.find_first_of("eE") != std::string::npos && digits.find_first_not_of("-0.") == std::string::npos) {
      // Zero with an exponent: RapidJSON makes a tiny number of some (0e-26);
      // JavaScript reads zero, and so does the quick reader (minus zero it
      // leaves).
      std::vector<std::string> events;
      if (t[0] == '-') {
        EXPECT_FALSE(quickRead(t, events)) << t;
      } else {
        ASSERT_TRUE(quickRead(t, events)) << t;
        EXPECT_EQ(events, std::vector<std::string>{"n0000000000000000"}) << t;
      }
      continue;
    }
    expectAgrees(t, taken);
    // An ASSERT inside expectAgrees returns from that helper alone; without this check the loop
    // would run on after a mismatch.
    if (HasFatalFailure()) return;
  }
  // Most numbers a ledger holds take the quick road.
  EXPECT_GT(taken, 50000);
}

// Damaged texts: wherever the quick reader takes one, it reads what
// RapidJSON reads.
TEST(QuickReader, AgreesWithTheFullReaderOnDamagedTexts) {
  const std::string seeds[] = {
      R"({"transactions":[{"id":"t1","amount":12.5,"notes":"caf\u00e9 \ud83d\ude00","tags":["a","b"]}],"n":-0.5e-3})",
      R"(["\ud800","\udc00x","\\u","\"",1e21,[[{}]],{"0":1,"a":{"b":[null,true,false]}}])",
      R"({"records":[{"data":"{\"id\":\"a\\\"b\",\"x\":[1,2]}","updated_at":"2024-01-01T00:00:00.000Z"}]})"};
  const char alphabet[] = "{}[]\":,\\u0123456789abcdefxeE+-. \t\nDd8\x01";
  uint64_t state = 88172645463325252ull;
  int taken = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string text = seeds[round % 3];
    for (int edits = 1 + static_cast<int>(nextRandom(state) % 4); edits > 0; --edits) {
      // The position may equal the size, which lets an insertion append; the erase and replace
      // cases skip it because no character stands there.
      const size_t at = nextRandom(state) % (text.size() + 1);
      switch (nextRandom(state) % 3) {
        case 0: text.insert(at, 1, alphabet[nextRandom(state) % (sizeof alphabet - 1)]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = alphabet[nextRandom(state) % (sizeof alphabet - 1)]; break;
      }
    }
    expectAgrees(text, taken);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(taken, 100);
}

}  // namespace
}  // namespace tolvar
