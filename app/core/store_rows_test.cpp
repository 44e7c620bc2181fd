// Rows read from the record store hold the text as stored; rows made from the
// document's records hold none and write the record's text when needed. The
// two must agree on what is unchanged, and the patch must carry each record's
// text exactly as JSON.stringify writes it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/state_document.hpp"
#include "core/state_store.hpp"

namespace tolvar {
namespace {

constexpr const char* STAMP = "2024-01-01T00:00:00.000Z";

// Descriptions that meet every escape: quotes, backslashes, controls, line
// separators, accents, astral characters, a lone surrogate (its escape in
// JSON text).
const std::vector<std::string> kDescriptions = {
    R"(say \"hi\")",   R"(C:\\dir\\x)",           R"(tab\tnl\nnul\u0000us\u001f)", "line\u2028para\u2029",
    "Caf\u00e9 Zo\u00eb", "emoji \xF0\x9F\x98\x80", R"(lone \ud800 high \udfff low)",
};

// A record's JSON text as JSON.stringify writes it.
std::string recordText(size_t i) {
  return R"({"id":"r)" + std::to_string(i) + R"(","amount":-)" + std::to_string(i) + R"(.25,"description":")" +
         kDescriptions[i % kDescriptions.size()] + R"(","updatedAt":")" + STAMP + R"("})";
}

// A db_read result holding `texts` as the transactions' data.
std::string readText(const std::vector<std::string>& texts) {
  std::string rows;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) rows += ",";
    std::string data;
    appendJsonString(data, texts[i]);
    rows += R"({"collection":"transactions","id":"r)" + std::to_string(i) + R"(","data":)" + data +
            R"(,"updated_at":")" + STAMP + R"(","deleted_at":null})";
  }
  return R"({"records":[)" + rows + R"(],"settings":{}})";
}

// A store loaded from `texts` whose first write went through.
struct LoadedStore {
  StateStore store;
  explicit LoadedStore(const std::vector<std::string>& texts) {
    store.loadFromRead(documentFromReadText(readText(texts)), "2024-05-05");
    PreparedWrite w = store.preparePatch();
    store.writeDone(w.writeId, true);
  }
  // The patch after the transactions are replaced by `records`.
  Json patchWith(const Json& records) {
    store.replace(store.state().with("transactions", records));
    PreparedWrite w = store.preparePatch();
    Json p = w.patch.empty() ? Json() : Json::parse(w.patch);
    store.writeDone(w.writeId, true);
    return p;
  }
};

std::vector<std::string> canonicalTexts(size_t n) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < n; ++i) texts.push_back(recordText(i));
  return texts;
}

TEST(StoreRows, RecordsEqualToTheRowsReadAreNotWrittenAgain) {
  LoadedStore s(canonicalTexts(21));
  // The same records as new values: every row is made afresh and compared
  // with the row read.
  const Json copies = Json::parse(s.store.state().get("transactions").dump());
  EXPECT_TRUE(s.patchWith(copies).isNull());
}

TEST(StoreRows, ARecordThatDiffersFromItsReadRowIsWrittenAsJavaScriptWritesIt) {
  std::vector<std::string> texts = canonicalTexts(21);
  // Stored texts that are not as this program writes them (spacing, an
  // escape written another way) hold the same records: such a row is written
  // once more, in the program's own form.
  texts[4] = R"({"id":"r4", "amount":-4.25,"description":"\u0041","updatedAt":")" + std::string(STAMP) + R"("})";
  LoadedStore s(texts);
  JsonArray changed;
  for (const Json& r : s.store.state().get("transactions").items()) changed.push_back(Json::parse(r.dump()));
  changed[9] = changed[9].with("amount", -99.5);
  const Json p = s.patchWith(Json::array(std::move(changed)));
  ASSERT_TRUE(p.isObject());
  std::vector<std::string> ids;
  for (const Json& u : p.get("upserts").items()) {
    ids.push_back(u.get("id").asString());
    const Json* record = nullptr;
    for (const Json& r : s.store.state().get("transactions").items())
      if (r.get("id").asString() == u.get("id").asString()) record = &r;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(u.get("data").asString(), record->dump());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"r4", "r9"}));
  const Json r9 = Json::parse(p.get("upserts")[1].get("data").asString());
  EXPECT_EQ(r9.get("description"), Json::parse(recordText(9)).get("description"));
  EXPECT_EQ(r9.get("amount").asNumber(), -99.5);
}

TEST(StoreRows, APatchCarriesEachNewRecordsTextAsItsData) {
  LoadedStore s(canonicalTexts(3));
  JsonArray records;
  for (const Json& r : s.store.state().get("transactions").items()) records.push_back(r);
  for (size_t i = 3; i < 3 + kDescriptions.size(); ++i) records.push_back(Json::parse(recordText(i)));
  const Json p = s.patchWith(Json::array(std::move(records)));
  ASSERT_TRUE(p.isObject());
  ASSERT_EQ(p.get("upserts").size(), kDescriptions.size());
  for (size_t k = 0; k < kDescriptions.size(); ++k) {
    // The record's own text, the lone surrogate as its escape.
    EXPECT_EQ(p.get("upserts")[k].get("data").asString(), recordText(k + 3)) << k;
    EXPECT_EQ(p.get("upserts")[k].get("updated_at").asString(), STAMP);
  }
}

RowPtr rowFor(const std::string& key, int tag) {
  auto row = std::make_shared<StoreRow>();
  const size_t space = key.find(' ');
  row->setKey(std::string_view(key).substr(0, space), std::string_view(key).substr(space + 1));
  row->data = Json(std::to_string(tag));
  row->hasText = true;
  return row;
}

// The index against an ordered map under a long seeded run of puts,
// replacements and erasures over few keys, so that runs of neighbouring
// slots form, shift and empty again.
TEST(StoreRows, TheIndexHoldsTheLastRowOfEachKeyThroughPutsAndErasures) {
  std::mt19937 random(20241117);
  RowIndex index;
  std::map<std::string, int> expected;
  for (int step = 0; step < 60000; ++step) {
    // Ids of every length, so keys are held both in the row and outside it.
    const unsigned n = random() % 700;
    const std::string key = "transactions t" + std::to_string(n) + std::string(n % 61, 'x');
    const unsigned what = random() % 10;
    if (what < 5) {
      index.put(rowFor(key, step));
      expected[key] = step;
    } else if (what < 8) {
      index.erase(key);
      expected.erase(key);
    }
    const RowPtr* held = index.find(key);
    const auto it = expected.find(key);
    ASSERT_EQ(held != nullptr, it != expected.end()) << "step " << step;
    if (held) ASSERT_EQ((*held)->data.asString(), std::to_string(it->second)) << "step " << step;
    ASSERT_EQ(index.size(), expected.size());
  }
  std::map<std::string, int> seen;
  index.forEach([&](const RowPtr& row) { seen[std::string(row->key)] = std::stoi(row->data.asString()); });
  EXPECT_EQ(seen, expected);
  for (const auto& [key, tag] : expected) ASSERT_TRUE(index.contains(key)) << key;
  EXPECT_FALSE(index.contains("transactions nothing"));
  RowIndex empty;
  EXPECT_EQ(empty.find("accounts a"), nullptr);
  empty.erase("accounts a");
  EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
}  // namespace tolvar
