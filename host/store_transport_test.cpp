/*
 * Checks the store transport without opening a window: request addresses are parsed or refused
 * first, then calls run against a store in temporary folders, and last a backup is passed between
 * two threads. Bodies come from piecesOf, a hand-written source or a PieceChannel, and go through
 * runStoreRequest. Answers are compared with what runCommand gives for the same data, with fixed
 * texts, or with the bytes on disk. Failures are tried after a good call in the same test, so the
 * earlier data must still be there unchanged.
 */
#include "host/store_transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/commands.hpp"
#include "host/paths.hpp"
#include "host/record_store.hpp"
#include "host/sqlite_db.hpp"
#include "host/test_folders.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;

const std::string TOKEN(64, 'a');

// One row of the table below, filled by position, so the order of the fields matters. The defaults
// let a refused row stop after its status.
struct RequestCase {
  const char* name;
  std::string uri;
  const char* method;
  const char* token;  // the header, null when absent
  int status;         // 0: accepted
  // From here on the fields are compared only when status is 0; a refusal carries nothing but its
  // number.
  StoreRequest::Kind kind = StoreRequest::Kind::Read;
  std::string date = "";
  unsigned long long piece = 0;
  StoreRequest::Part part = StoreRequest::Part::Whole;
};

class CheckRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CheckRequest, AcceptsOrRefuses) {
  const RequestCase& c = GetParam();
  auto r = checkStoreRequest(c.uri, c.method, c.token, TOKEN);
  if (c.status) {
    // Fatal on purpose: std::get on the other alternative would throw and hide which case went
    // wrong.
    ASSERT_TRUE(std::holds_alternative<int>(r));
    EXPECT_EQ(std::get<int>(r), c.status);
  } else {
    ASSERT_TRUE(std::holds_alternative<StoreRequest>(r));
    EXPECT_EQ(std::get<StoreRequest>(r).kind, c.kind);
    EXPECT_EQ(std::get<StoreRequest>(r).date, c.date);
    EXPECT_EQ(std::get<StoreRequest>(r).piece, c.piece);
    EXPECT_EQ(std::get<StoreRequest>(r).part, c.part);
  }
}

// The cases keep bare c_str() pointers, so these strings must outlive the tests. Objects in one
// source file are initialised in the order written, which is why TOKEN has to stand above the ones
// made from it.
const std::string T = TOKEN;
const std::string OTHER(64, 'b');
// 63 characters that all agree with the token: a comparison that stopped at the shorter length
// would let it in.
const std::string SHORT = TOKEN.substr(1);
// The status shows which check comes first: token before address (403, not 404), method before
// parameters (405). For backupPieceAndLast the text after the first & is "piece=1&last=2", so the
// number would be "1&last=2", which fails at its & and gives 404. readPieceTooLong has 16 digits
// where 15 are allowed. The names become test names, so they must be unique and without spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(
    Requests, CheckRequest,
    ::testing::Values(
        RequestCase{"read", "tolvar://app/__store/read", "GET", T.c_str(), 0, StoreRequest::Kind::Read},
        RequestCase{"write", "tolvar://app/__store/write", "POST", T.c_str(), 0, StoreRequest::Kind::Write},
        RequestCase{"backup", "tolvar://app/__store/backup?date=2026-12-21", "POST", T.c_str(), 0,
                    StoreRequest::Kind::Backup, "2026-12-21"},
        RequestCase{"noToken", "tolvar://app/__store/read", "GET", nullptr, 403},
        RequestCase{"emptyToken", "tolvar://app/__store/read", "GET", "", 403},
        RequestCase{"otherToken", "tolvar://app/__store/read", "GET", OTHER.c_str(), 403},
        RequestCase{"tokenCutShort", "tolvar://app/__store/read", "GET", SHORT.c_str(), 403},
        // Without the token nothing tells which addresses exist.
        RequestCase{"unknownWithoutToken", "tolvar://app/__store/nothing", "GET", nullptr, 403},
        RequestCase{"unknown", "tolvar://app/__store/nothing", "GET", T.c_str(), 404},
        RequestCase{"readByPost", "tolvar://app/__store/read", "POST", T.c_str(), 405},
        RequestCase{"writeByGet", "tolvar://app/__store/write", "GET", T.c_str(), 405},
        RequestCase{"backupWithoutDate", "tolvar://app/__store/backup", "POST", T.c_str(), 404},
        RequestCase{"backupTwoParameters", "tolvar://app/__store/backup?date=2026-12-21&x=1", "POST", T.c_str(), 404},
        RequestCase{"notTheTransport", "tolvar://app/index.html", "GET", T.c_str(), 404},
        // The read's later pieces, and a backup's pieces.
        RequestCase{"readPiece", "tolvar://app/__store/read?piece=12", "GET", T.c_str(), 0,
                    StoreRequest::Kind::ReadPiece, "", 12},
        RequestCase{"readPieceWithoutToken", "tolvar://app/__store/read?piece=1", "GET", nullptr, 403},
        RequestCase{"readPieceZero", "tolvar://app/__store/read?piece=0", "GET", T.c_str(), 404},
        RequestCase{"readPieceLeadingZero", "tolvar://app/__store/read?piece=01", "GET", T.c_str(), 404},
        RequestCase{"readPieceNotANumber", "tolvar://app/__store/read?piece=1e3", "GET", T.c_str(), 404},
        RequestCase{"readPieceTooLong", "tolvar://app/__store/read?piece=1234567890123456", "GET", T.c_str(), 404},
        RequestCase{"readOtherParameter", "tolvar://app/__store/read?from=1", "GET", T.c_str(), 404},
        RequestCase{"backupFirstPiece", "tolvar://app/__store/backup?date=2026-12-21&piece=0", "POST", T.c_str(), 0,
                    StoreRequest::Kind::Backup, "2026-12-21", 0, StoreRequest::Part::Piece},
        RequestCase{"backupLastPiece", "tolvar://app/__store/backup?date=2026-12-21&last=7", "POST", T.c_str(), 0,
                    StoreRequest::Kind::Backup, "2026-12-21", 7, StoreRequest::Part::Last},
        RequestCase{"backupPieceWithoutToken", "tolvar://app/__store/backup?date=2026-12-21&piece=0", "POST", nullptr,
                    403},
        RequestCase{"backupPieceByGet", "tolvar://app/__store/backup?date=2026-12-21&piece=0", "GET", T.c_str(), 405},
        RequestCase{"backupPieceEmpty", "tolvar://app/__store/backup?date=2026-12-21&piece=", "POST", T.c_str(), 404},
        RequestCase{"backupPieceAndLast", "tolvar://app/__store/backup?date=2026-12-21&piece=1&last=2", "POST",
                    T.c_str(), 404}),
    [](const auto& info) { return std::string(info.param.name); });

// A body that arrives in pieces of a given size.
BodySource piecesOf(const std::string& text, size_t size) {
  // std::function may copy the lambda; the shared position makes every copy continue where the
  // last call stopped.
  auto at = std::make_shared<size_t>(0);
  // A copy of its own, so a temporary may be passed in; the views handed out point into it and
  // last as long as the source does.
  auto held = std::make_shared<std::string>(text);
  return [at, held, size]() -> std::string_view {
    // Ten bytes in pieces of 4 come as 4, 4, 2 and then 0; the empty view is the end of the body,
    // on every later call too.
    const size_t n = std::min(size, held->size() - *at);
    std::string_view piece(held->data() + *at, n);
    *at += n;
    return piece;
  };
}

class Transport : public testing::TempFolders {};

TEST_F(Transport, ReadAnswersDbReadTextByteForByte) {
  runCommand("db_write", Json::obj({{"patch", R"({"upserts":[{"collection":"transactions","id":"t1","data":"{\"a\":\"caf\u00e9 \\\"q\\\"\"}","updated_at":"2026-01-01T00:00:00.000Z"}],"settings":{"k":"[1,2]"}})"}}));
  // A read never calls its body source; the empty one only fills the parameter.
  const StoreAnswer a = runStoreRequest({StoreRequest::Kind::Read, {}}, piecesOf("", 1));
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, runCommand("db_read", Json::object()).asString());
}

TEST_F(Transport, ReadInPiecesIsTheWholeAnswerOnOneThreadAndOnTwo) {
  std::string patch = R"({"upserts":[)";
  // 3000 memos of 400 characters are 1.2 MB before any framing, enough that the answer cannot pass
  // as a single small piece.
  for (int i = 0; i < 3000; ++i)
    patch += (i ? "," : "") + std::string(R"({"collection":"transactions","id":"t)") + std::to_string(i) +
             R"(","data":"{\"memo\":\")" + std::string(400, 'x') + R"(\u00e9\"}","updated_at":null})";
  patch += R"(],"settings":{"k":"\"v\""}})";
  runCommand("db_write", Json::obj({{"patch", patch}}));
  const std::string whole = runCommand("db_read", Json::object()).asString();
  // The hint is the expected size in bytes. Zero and the threshold itself are tried, and both must
  // give the same text.
  for (size_t hint : {size_t(0), PIPELINE_FROM_BYTES}) {
    Connection db(dbPath());
    std::string joined;
    size_t pieces = 0;
    readAllTo(db, [&](std::string_view piece) { joined.append(piece), ++pieces; }, hint);
    EXPECT_EQ(joined, whole) << "hint " << hint;
    // Without this, a reader that handed over everything at once would pass the comparison above.
    EXPECT_GT(pieces, 1u) << "hint " << hint;
  }
}

TEST_F(Transport, WriteFromPiecesLandsAndABadPatchLeavesNothing) {
  const std::string patch = R"({"upserts":[{"collection":"c","id":"1","data":"{}"}],"settings":{"s":"\"v\""}})";
  // Seven bytes cut through names and escapes alike, which is harmless because a write joins the
  // whole patch before it is parsed.
  const StoreAnswer ok = runStoreRequest({StoreRequest::Kind::Write, {}}, piecesOf(patch, 7));
  ASSERT_TRUE(ok.ok) << ok.text;
  EXPECT_EQ(ok.text, "null");
  const std::string afterGood = runCommand("db_read", Json::object()).asString();
  // The setting's value is the text "v" with its quotes, so inside the answer's JSON string those
  // quotes appear escaped.
  EXPECT_NE(afterGood.find("\"s\":\"\\\"v\\\"\""), std::string::npos) << afterGood;
  // The second row lacks its id: the parser's text, and not even the first row.
  const std::string bad = R"({"upserts":[{"collection":"c","id":"2","data":"{}"},{"collection":"c","data":"{}"}]})";
  const StoreAnswer refused = runStoreRequest({StoreRequest::Kind::Write, {}}, piecesOf(bad, 5));
  EXPECT_FALSE(refused.ok);
  // The expected text is not spelled out but taken from the command given the same patch, so the
  // two ways in must refuse alike.
  EXPECT_EQ(refused.text, testing::errorOf([&] { runCommand("db_write", Json::obj({{"patch", bad}})); }));
  EXPECT_EQ(runCommand("db_read", Json::object()).asString(), afterGood);
}

TEST_F(Transport, BackupFromPiecesIsWholeAndAFailureKeepsTheDaysBackup) {
  std::string doc = "{\"transactions\":[";
  // About 289,000 bytes in all, which the source below hands over in 71 pieces of at most 4096.
  for (int i = 0; i < 20000; ++i) doc += (i ? ",{\"id\":\"" : "{\"id\":\"") + std::to_string(i) + "\"}";
  doc += "]}";
  const StoreAnswer a = runStoreRequest({StoreRequest::Kind::Backup, "2026-12-21"}, piecesOf(doc, 4096));
  ASSERT_TRUE(a.ok) << a.text;
  const fs::path file = appData() / "backups" / "tolvar-backup-2026-12-21.json";
  // The answer is JSON text, so the path is expected quoted and escaped, not bare.
  EXPECT_EQ(a.text, Json(file.string()).dump());
  EXPECT_EQ(fileBytes(file), doc);

  // A body that breaks off, and one with no bytes at all: the day's backup stays.
  int calls = 0;
  const BodySource breaks = [&]() -> std::string_view {
    // Two pieces arrive before the third call throws, so the failure comes after content was
    // already accepted.
    if (++calls > 2) throw CommandError("the request body could not be read");
    return "{\"x\":";
  };
  const StoreAnswer broken = runStoreRequest({StoreRequest::Kind::Backup, "2026-12-21"}, breaks);
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.text, "the request body could not be read");
  const StoreAnswer empty = runStoreRequest({StoreRequest::Kind::Backup, "2026-12-21"}, piecesOf("", 1));
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.text, "the backup arrived without content");
  // The body has content here, so the refusal can only be about the date.
  const StoreAnswer badDate = runStoreRequest({StoreRequest::Kind::Backup, "2026/12/21"}, piecesOf("{}", 1));
  EXPECT_EQ(badDate.text, "invalid date");
  EXPECT_EQ(fileBytes(file), doc);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(appData() / "backups")) names.push_back(e.path().filename().string());
  // Exactly one name: a partly written file left by a failed attempt would show up here.
  EXPECT_EQ(names, std::vector<std::string>{"tolvar-backup-2026-12-21.json"});
}

// A backup in pieces: a writer on a thread of its own, as in the window,
// through the one writing path of a whole backup.
struct PiecedBackup {
  // Far below the default 30 seconds, so the test of a backup that stops coming ends soon. The
  // same limit holds for put, which returns false if the writer needs longer to take a piece.
  PieceChannel channel{std::chrono::milliseconds(500)};
  StoreAnswer outcome;
  std::thread writer;
  explicit PiecedBackup(const std::string& date) {
    // Started in the constructor's body, when the channel it reaches through this is already
    // built.
    writer = std::thread([this, date] {
      // runStoreRequest turns exceptions into an answer, so finish is reached after a failure too;
      // otherwise waitFinished would wait for good.
      channel.finish(runStoreRequest({StoreRequest::Kind::Backup, date}, [this] { return channel.take(); }));
      outcome = channel.waitFinished();
    });
  }
  // The thread uses the members, so it must end before they go. The tests also count on this:
  // after the block the writer has stopped.
  ~PiecedBackup() { writer.join(); }
};

TEST_F(Transport, BackupInPiecesIsWholeAndEachPieceWaitsUntilTaken) {
  const fs::path file = appData() / "backups" / "tolvar-backup-2026-12-21.json";
  std::string doc = "{\"n\":\"";
  // Each round adds six bytes, as é takes two in UTF-8. After the six opening bytes, offset 5002
  // is (5002 - 6) % 6 = 4 bytes into a round, between the two bytes of é.
  for (int i = 0; i < 5000; ++i) doc += "caf\u00e9 ";
  doc += "\"}";
  {
    PiecedBackup b("2026-12-21");
    // Cut inside a character too: the pieces are bytes, joined as they come.
    const size_t cuts[] = {0, 1, 4, 5001, 5002, doc.size()};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
      // Six cuts make five pieces, so the last one is i = 4.
      const bool last = i + 2 == std::size(cuts);
      EXPECT_TRUE(b.channel.put(doc.substr(cuts[i], cuts[i + 1] - cuts[i]), last)) << i;
    }
    EXPECT_EQ(b.channel.waitFinished().text, Json(file.string()).dump());
  }
  EXPECT_EQ(fileBytes(file), doc);

  // A last piece with nothing before it, and a backup whose pieces stop
  // coming: the day's backup stays as it was.
  {
    PiecedBackup b("2026-12-21");
    // Nothing is queued, only the end is marked, so put succeeds at once; the writer's first take
    // is then empty and the backup fails.
    EXPECT_TRUE(b.channel.put("", true));
    EXPECT_EQ(b.channel.waitFinished().text, "the backup arrived without content");
  }
  {
    PiecedBackup b("2026-12-21");
    EXPECT_TRUE(b.channel.put("{\"half\":", false));
    const StoreAnswer a = b.channel.waitFinished();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "the backup's content stopped arriving");
    // The writer has finished by now, so put refuses before it queues anything.
    EXPECT_FALSE(b.channel.put("1}", true)) << "a piece after the writer gave up is not taken";
  }
  {
    PiecedBackup b("2026-12-21");
    EXPECT_TRUE(b.channel.put("{\"half\":", false));
    // put returned after its piece was taken, so whether the writer is still busy or already
    // waiting, its next take throws.
    b.channel.abandon();
    EXPECT_EQ(b.channel.waitFinished().text, "a newer backup replaced this one");
  }
  {
    // A writer that fails at once (a bad date) takes no piece.
    PiecedBackup b("2026/12/21");
    // False in either order: a finished channel refuses at once, and a piece queued just before is
    // cleared by finish, which put reports as not taken because it was not the last.
    EXPECT_FALSE(b.channel.put("{}", false));
    EXPECT_EQ(b.channel.waitFinished().text, "invalid date");
  }
  EXPECT_EQ(fileBytes(file), doc);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(appData() / "backups")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"tolvar-backup-2026-12-21.json"});
}

}  // namespace
}  // namespace tolvar::host
