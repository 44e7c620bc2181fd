/*
 * Checks that a document written in pieces joins to exactly the text dump gives, with record
 * counts on both sides of the 64-item limit above which an array is cut between items.
 */
#include "core/document_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvar {
namespace {

// Two of three descriptions hold two-, three- and four-byte characters, the third needs escapes,
// and i / 7 gives long fractions.
Json document(size_t transactions) {
  JsonArray txs;
  for (size_t i = 0; i < transactions; ++i)
    txs.push_back(Json::obj({{"id", Json("t" + std::to_string(i))},
                             {"amount", Json(static_cast<double>(i) / 7)},
                             {"description", Json(i % 3 ? "Café \u201cŌtaki\u201d \xF0\x9F\x98\x80" : "x\"\n\\")},
                             {"tags", Json::arr({Json("a"), Json(nullptr), Json(true)})}}));
  return Json::obj({{"transactions", Json::array(std::move(txs))},
                    {"accounts", Json::array()},
                    {"2024", Json("index key first")},
                    {"schemaVersion", Json(6)}});
}

struct PieceCase {
  size_t transactions;
  size_t pieceSize;
};

class DocumentTextPieces : public testing::TestWithParam<PieceCase> {};

TEST_P(DocumentTextPieces, JoinToTheDocumentsTextCutBetweenValues) {
  const Json doc = document(GetParam().transactions);
  const auto pieces = documentTextPieces(doc, GetParam().pieceSize);
  std::string joined;
  for (const std::string& p : pieces) {
    ASSERT_FALSE(p.empty());
    // A piece never ends inside a character: its last byte is ASCII.
    EXPECT_LT(static_cast<unsigned char>(p.back()), 0x80u);
    joined += p;
  }
  EXPECT_EQ(joined, doc.dump());
  // Even the empty case at piece size 1 passes four times over the limit: it gives five pieces,
  // the opening brace and then one for each member, the last with the closing brace.
  if (GetParam().pieceSize < joined.size() / 4) {
    EXPECT_GT(pieces.size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DocumentTextPieces,
                         testing::Values(PieceCase{0, 1}, PieceCase{3, 1}, PieceCase{500, 1}, PieceCase{500, 700},
                                         PieceCase{500, 1u << 20}));

}  // namespace
}  // namespace tolvar
