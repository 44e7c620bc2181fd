/*
 * Checks that a read result fed to ReadStream in parts comes out equal to the same text read in
 * one call. The whole read supplies the expected value: a sample text goes through
 * documentFromReadText or documentFromReadArguments, then through streams cut at several sizes,
 * and both results are written out as text and compared. Broken texts have to end in JsonError on
 * both roads, and a longer ledger bounds what the stream holds between feeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "../../bench/ledger_gen.hpp"
#include "core/state_store.hpp"

namespace tolvar {
namespace {

// What a read result holds, written out, so two results compare as texts.
std::string describe(const ReadResult& r) {
  std::string out = r.document.dump() + "\n";
  for (const RowPtr& row : r.rows)
    out += std::string(row->key) + " " + std::to_string(row->textHash) + " " + std::to_string(row->textSize) + " " +
           row->updatedAt.dump() + " " + row->deletedAt.dump() + " " + row->data.dump() + "\n";
  for (const auto& seeds : r.seeds) {
    // A null seed is written as 0, so it keeps its place and a shifted list shows as a difference;
    // + marks a seed that carries its source record, - one without.
    for (const RowPtr& seed : seeds) out += seed ? std::string(seed->key) + (seed->source.isNull() ? "-" : "+") : "0";
    out += "\n";
  }
  // Sorted by name first, so the order in which the settings are stored cannot make equal results
  // differ.
  std::map<std::string, std::string> settings(r.settings.begin(), r.settings.end());
  for (const auto& [k, v] : settings) out += "setting " + k + "=" + v + "\n";
  for (const StoreWarning& w : r.warnings) out += "warning " + w.message + ": " + w.detail + "\n";
  return out;
}

// `part` must be above zero, or the loop would never advance on a non-empty text. substr()
// shortens the last part: 10 bytes in parts of 7 are fed as 7 and 3.
std::string streamed(std::string_view text, size_t part, bool wrapped, std::string* today = nullptr) {
  ReadStream stream(wrapped);
  for (size_t at = 0; at < text.size(); at += part) stream.feed(text.substr(at, part));
  return describe(stream.finish(today));
}

// The description holds quotes, braces and a bracket as text. Counting them as structure would run
// 1, 2, 1, 2, 1, 0 and end the row at the data's own closing brace, so the scanner has to step
// over strings and their escapes.
const char* kRow = R"({"collection":"transactions","id":"t1","data":"{\"id\":\"t1\",\"amount\":12.5,\"description\":\"Caf\u00e9 \\\"}{\\\" ]\",\"updatedAt\":\"2024-05-01T00:00:00.000Z\"}","updated_at":"2024-05-01T00:00:00.000Z","deleted_at":null})";

struct StreamCase {
  const char* name;
  std::string text;
  bool wrapped;
};
std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

std::vector<StreamCase> cases() {
  const std::string row = kRow;
  // Deleted, with "{}" as its data and a non-empty id: what a tombstone needs to seed its stored
  // row.
  const std::string tomb =
      R"({"collection":"accounts","id":"a9","data":"{}","updated_at":"2024-05-02T00:00:00.000Z","deleted_at":"2024-05-02T00:00:00.000Z"})";
  const std::string settings = R"("settings":{"budgetCaps":"{\"Food\":300}","schemaVersion":"6","bad":"{"})";
  bench::LedgerOptions options;
  options.transactions = 300;
  // Where a good row precedes the odd one, it has already been streamed when streaming stops, so
  // the rest must follow it in order from the skeleton. The escaped "records" key is not matched
  // by the scanner, which compares keys as written, so its rows are read only in finish().
  return {
      {"Ledger", bench::dbReadText(bench::generateLedger(options)), false},
      {"SettingsFirst", "{" + settings + ",\"records\":[" + row + " , " + tomb + "]}", false},
      {"Wrapped", R"({"today":"2024-05-05","read":{"records":[)" + row + "," + tomb + "]," + settings + "}}", true},
      {"WhiteSpace", "\n {\n \"records\" : [\n" + row + "\n ,\n " + tomb + "\n ] \n} \n", false},
      {"EmptyRecords", R"({"records":[],"settings":{}})", false},
      // Rows the quick reader leaves (a lone surrogate, a number it cannot
      // take) end the streaming; the rows after them go the whole way.
      {"LoneSurrogateInARow",
       "{\"records\":[" + row + R"(,{"collection":"transactions","id":"t2","data":"{\"id\":\"t2\",\"d\":\"\\ud800\"}","updated_at":null,"deleted_at":null},)" + tomb + "]}",
       false},
      {"LongNumberInARow",
       "{\"records\":[" + row + R"(,{"collection":"transactions","id":"t3","data":"{\"id\":\"t3\"}","updated_at":null,"deleted_at":null,"x":1.00000000000000000000001},)" + tomb + "]}",
       false},
      {"LoneSurrogateInSettings", "{\"records\":[" + row + R"(],"settings":{"note":"\"\ud800\""}})", false},
      {"NotARowInTheRecords", "{\"records\":[" + row + ",5," + tomb + ",[1]]}", false},
      {"RecordsKeyEscaped", "{\"rec\\u006frds\":[" + row + "," + tomb + "]}", false},
      {"RowsUnderAnotherKey", "{\"older\":[" + row + "],\"records\":[" + tomb + "],\"x\":{\"records\":[" + row + "]}}", false},
      {"TwoRecordsArrays", "{\"records\":[" + row + "],\"records\":[" + tomb + "]}", false},
      {"UnreadableRecord", R"({"records":[{"collection":"transactions","id":"t4","data":"{not json","updated_at":null,"deleted_at":null}]})", false},
  };
}

class ReadStreamed : public testing::TestWithParam<StreamCase> {};

TEST_P(ReadStreamed, GivesWhatTheWholeTextGivesWhereverItIsCut) {
  const StreamCase& c = GetParam();
  std::string wholeToday;
  const std::string whole =
      describe(c.wrapped ? documentFromReadArguments(c.text, wholeToday) : documentFromReadText(c.text));
  // Parts of 1 cut inside every key, escape and row; the text's own size feeds it all at once.
  for (const size_t part : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{1000}, c.text.size()}) {
    std::string today;
    EXPECT_EQ(streamed(c.text, part, c.wrapped, &today), whole) << "parts of " << part;
    if (c.wrapped) {
      EXPECT_EQ(today, wholeToday);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadStreamed, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(ReadStream, MalformedTextsFailAsTheWholeTextFails) {
  // Only finish() is expected to throw, so feed() has to take broken text quietly. Messages are
  // not compared: streamed rows are left out of the skeleton, so an offset in it can be smaller
  // than in the whole text.
  for (const std::string text : {std::string("[1]"), std::string("{"), std::string("{\"records\":[") + kRow,
                                 std::string("{\"records\":[") + kRow + "]} x", std::string("\"text\"")}) {
    EXPECT_THROW(documentFromReadText(text), JsonError) << text;
    for (const size_t part : {size_t{1}, size_t{5}, text.size()}) {
      ReadStream stream(false);
      for (size_t at = 0; at < text.size(); at += part) stream.feed(std::string_view(text).substr(at, part));
      EXPECT_THROW(stream.finish(), JsonError) << text << " in parts of " << part;
    }
  }
}

TEST(ReadStream, HoldsOnlyTheRowBeingRead) {
  bench::LedgerOptions options;
  options.transactions = 2000;
  const std::string text = bench::dbReadText(bench::generateLedger(options));
  ReadStream stream(false);
  size_t most = 0;
  for (size_t at = 0; at < text.size(); at += 4096) {
    stream.feed(std::string_view(text).substr(at, 4096));
    // Sampled after each feed, since the skeleton grows until finish() while the pending bytes
    // come and go.
    most = std::max(most, stream.heldBytes());
  }
  // The rows go as they are read: what is held is a part and a row or two,
  // and the text around the rows (a few kilobytes of settings here).
  EXPECT_LT(most, text.size() / 20);
  EXPECT_EQ(describe(stream.finish()), describe(documentFromReadText(text)));
}

}  // namespace
}  // namespace tolvar
