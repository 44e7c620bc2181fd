#include "host/adoption.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "host/commands.hpp"
#include "host/paths.hpp"
#include "host/test_folders.hpp"
#include "host/test_env.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;
using tolvar::host::testing::readFile;
using tolvar::host::testing::TempXdg;
using tolvar::host::testing::writeFile;

int countRows(const fs::path& db) {
  sqlite3* conn = nullptr;
  int n = -1;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn, "SELECT count(*) FROM records", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(conn);
  return n;
}

class Adoption : public ::testing::Test {
 protected:
  fs::path data() const { return env.dataHome() / APP_ID; }
  fs::path legacy() const { return env.dataHome() / LEGACY_APP_ID; }

  // An earlier installation: a database in write-ahead-log mode whose last
  // commits are still only in its log (as when the old release was killed),
  // plus receipts and backups.
  void makeLegacy(bool withDatabase = true) {
    fs::create_directories(legacy());
    writeFile(legacy() / "receipts" / "r1.jpg", std::string("\xff\xd8\xff\xe0jpeg", 8));
    writeFile(legacy() / "backups" / "tolvar-backup-2026-01-02.json", "{\"transactions\":[]}");
    if (!withDatabase) return;
    const fs::path live = env.root() / "live";
    fs::create_directories(live);
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open((live / "ferrow.db").c_str(), &conn), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(conn,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "CREATE TABLE records(id TEXT PRIMARY KEY, body TEXT);"
                           "INSERT INTO records VALUES('a','1'),('b','2'),('c','3');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Copied while the connection is open: the rows live in the -wal file.
    for (const char* suffix : {"", "-wal", "-shm"})
      fs::copy_file(live / (std::string("ferrow.db") + suffix), legacy() / (std::string("ferrow.db") + suffix));
    sqlite3_close(conn);
    ASSERT_GT(fs::file_size(legacy() / "ferrow.db-wal"), 0u);
  }

  // A blocker left by one test must not close the store for the next.
  void TearDown() override { setAdoptionBlocker(""); }

  TempXdg env;
};

TEST_F(Adoption, FirstStartCopiesEverythingAndRenamesTheDatabase) {
  makeLegacy();
  const std::string legacyWal = readFile(legacy() / "ferrow.db-wal");

  ::testing::internal::CaptureStderr();
  adoptAndReport();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tolvar: adopted data from au.ferrow.desktop\n");

  EXPECT_TRUE(fs::exists(data() / "tolvar.db"));
  EXPECT_EQ(countRows(data() / "tolvar.db"), 3);  // the log's commits came along
  for (const char* name : {"ferrow.db", "ferrow.db-wal", "ferrow.db-shm"}) EXPECT_FALSE(fs::exists(data() / name));
  EXPECT_EQ(readFile(data() / "receipts" / "r1.jpg"), std::string("\xff\xd8\xff\xe0jpeg", 8));
  EXPECT_EQ(readFile(data() / "backups" / "tolvar-backup-2026-01-02.json"), "{\"transactions\":[]}");
  // The earlier installation is left as it was.
  EXPECT_TRUE(fs::exists(legacy() / "ferrow.db"));
  EXPECT_EQ(readFile(legacy() / "ferrow.db-wal"), legacyWal);

  // The second start finds tolvar.db and does nothing, silently.
  writeFile(legacy() / "receipts" / "r2.jpg", "later");
  ::testing::internal::CaptureStderr();
  adoptAndReport();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(std::get<bool>(adoptLegacyDataDir()), false);
  EXPECT_FALSE(fs::exists(data() / "receipts" / "r2.jpg"));
}

TEST_F(Adoption, LegacyWithoutItsDatabaseIsNeverCopied) {
  makeLegacy(/*withDatabase=*/false);
  EXPECT_EQ(std::get<bool>(adoptLegacyDataDir()), false);
  EXPECT_FALSE(fs::exists(data() / "receipts"));
  EXPECT_FALSE(fs::exists(data() / "backups"));
}

TEST_F(Adoption, ExistingNewDatabaseIsNeverTouched) {
  makeLegacy();
  writeFile(data() / "tolvar.db", "current database");
  EXPECT_EQ(std::get<bool>(adoptLegacyDataDir()), false);
  EXPECT_EQ(readFile(data() / "tolvar.db"), "current database");
  EXPECT_FALSE(fs::exists(data() / "receipts"));
  EXPECT_FALSE(fs::exists(data() / "ferrow.db"));
}

TEST_F(Adoption, NoLegacyFolderAtAll) {
  ::testing::internal::CaptureStderr();
  adoptAndReport();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(data() / "tolvar.db"));
}

// A rename that fails before the commit point leaves no tolvar.db, so the
// next start adopts again and nothing from the old log is lost.
TEST_F(Adoption, FailedRenameLeavesNoDatabaseAndTheNextStartSucceeds) {
  makeLegacy();
  std::vector<std::string> renamed;
  const std::string failOn = "ferrow.db";
  RenameFn rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
    renamed.push_back(from.filename().string());
    if (from.filename() == failOn) return std::make_error_code(std::errc::read_only_file_system);
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  };
  const AdoptResult result = adoptLegacyDataDir(rename);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_EQ(std::get<std::string>(result), std::make_error_code(std::errc::read_only_file_system).message());
  EXPECT_FALSE(fs::exists(data() / "tolvar.db"));
  // The main file is always the last to move.
  EXPECT_EQ(renamed.back(), failOn);
  for (size_t i = 0; i + 1 < renamed.size(); ++i) EXPECT_NE(renamed[i], "ferrow.db");

  ::testing::internal::CaptureStderr();
  adoptAndReport();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tolvar: adopted data from au.ferrow.desktop\n");
  EXPECT_EQ(countRows(data() / "tolvar.db"), 3);
}

// When the copied database cannot be checkpointed, its log and
// shared-memory files move before it, and a failure on any of them leaves
// no tolvar.db behind.
class AdoptionWithoutCheckpoint : public Adoption, public ::testing::WithParamInterface<const char*> {};

TEST_P(AdoptionWithoutCheckpoint, MovesTheLogFirst) {
  // Not a database SQLite can open: the checkpoint fails, the files are
  // adopted as they are.
  fs::create_directories(legacy());
  writeFile(legacy() / "ferrow.db", "not a database, but the user's file all the same");
  writeFile(legacy() / "ferrow.db-wal", "log");
  writeFile(legacy() / "ferrow.db-shm", "shm");
  std::vector<std::string> renamed;
  const std::string failOn = GetParam();
  RenameFn rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
    renamed.push_back(from.filename().string());
    if (from.filename() == failOn) return std::make_error_code(std::errc::io_error);
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  };
  const AdoptResult result = adoptLegacyDataDir(rename);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_FALSE(fs::exists(data() / "tolvar.db"));
  EXPECT_EQ(renamed.back(), failOn);

  // The retry moves all three, the main file last, over any leftovers.
  renamed.clear();
  rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
    renamed.push_back(from.filename().string());
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  };
  ASSERT_EQ(std::get<bool>(adoptLegacyDataDir(rename)), true);
  EXPECT_EQ(renamed, (std::vector<std::string>{"ferrow.db-wal", "ferrow.db-shm", "ferrow.db"}));
  EXPECT_EQ(readFile(data() / "tolvar.db"), "not a database, but the user's file all the same");
  EXPECT_EQ(readFile(data() / "tolvar.db-wal"), "log");
  EXPECT_EQ(readFile(data() / "tolvar.db-shm"), "shm");
}

INSTANTIATE_TEST_SUITE_P(Table, AdoptionWithoutCheckpoint, ::testing::Values("ferrow.db-wal", "ferrow.db-shm", "ferrow.db"));

TEST_F(Adoption, CopyErrorIsReported) {
  makeLegacy();
  // A folder where a copied file must go: the copy stops with that error.
  fs::create_directories(data() / "receipts" / "r1.jpg" / "inner");
  ::testing::internal::CaptureStderr();
  adoptAndReport();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("tolvar: could not adopt au.ferrow.desktop: ", 0), 0u) << err;
  EXPECT_EQ(err.back(), '\n');
  EXPECT_FALSE(fs::exists(data() / "tolvar.db"));
}

// Entries that are not regular files or folders never stop adoption: they
// are left out with a line each, and the ledger comes along.
TEST_F(Adoption, EntriesThatAreNotFilesOrFoldersAreLeftOutAndNeverBlock) {
  makeLegacy();
  fs::create_symlink(env.root() / "nowhere.jpg", legacy() / "receipts" / "dangling.jpg");
  fs::create_symlink(legacy() / "receipts" / "loop", legacy() / "receipts" / "loop");
  fs::create_directories(env.root() / "elsewhere");
  fs::create_directory_symlink(env.root() / "elsewhere", legacy() / "linked-folder");
  ASSERT_EQ(::mkfifo((legacy() / "receipts" / "pipe.jpg").c_str(), 0600), 0);

  ::testing::internal::CaptureStderr();
  adoptAndReport();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tolvar: adopted data from au.ferrow.desktop\n"), std::string::npos) << err;
  for (const char* left : {"receipts/dangling.jpg: a link", "receipts/loop: a link", "linked-folder: a link",
                           "receipts/pipe.jpg: not a regular file or folder"})
    EXPECT_NE(err.find(left), std::string::npos) << left << "\n" << err;
  EXPECT_EQ(countRows(data() / "tolvar.db"), 3);
  EXPECT_EQ(readFile(data() / "receipts" / "r1.jpg"), std::string("\xff\xd8\xff\xe0jpeg", 8));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data() / "receipts" / "dangling.jpg")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(data() / "linked-folder")));
  EXPECT_TRUE(adoptionBlocker().empty());
}

// When the database's own files cannot come along, the store makes no new
// database in that start (which would mark adoption done over an empty
// ledger): every store command fails with the reason, and the next start
// adopts.
TEST_F(Adoption, ADatabaseFileLeftOutKeepsTheStoreClosedUntilTheNextStart) {
  makeLegacy();
  const fs::path wal = legacy() / "ferrow.db-wal", aside = env.root() / "wal-aside";
  fs::rename(wal, aside);
  ASSERT_EQ(::mkfifo(wal.c_str(), 0600), 0);

  ::testing::internal::CaptureStderr();
  adoptAndReport();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tolvar: could not adopt au.ferrow.desktop: ferrow.db-wal: not a regular file or folder\n");
  const std::string expected =
      "the data of the earlier installation (au.ferrow.desktop) could not be copied: ferrow.db-wal: not a regular "
      "file or folder. It is left as it was, and Tolvar tries again at its next start.";
  for (const char* command : {"db_is_empty", "db_read", "db_stats"})
    EXPECT_EQ(testing::errorOf([&] { runCommand(command, Json::object()); }), expected) << command;
  EXPECT_FALSE(fs::exists(data() / "tolvar.db"));

  fs::remove(wal);
  fs::rename(aside, wal);
  ::testing::internal::CaptureStderr();
  adoptAndReport();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tolvar: adopted data from au.ferrow.desktop\n");
  EXPECT_TRUE(adoptionBlocker().empty());
  EXPECT_EQ(countRows(data() / "tolvar.db"), 3);
}

// A disk that fills during the copy (here the file-size limit) fails the
// adoption; the store stays closed, and the next start copies everything.
TEST_F(Adoption, AFullDiskDuringTheCopyIsRetriedAtTheNextStart) {
  makeLegacy();
  const std::string big(256 << 10, 'j');
  writeFile(legacy() / "receipts" / "big.jpg", big);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = old;
  full.rlim_cur = 128 << 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  ::testing::internal::CaptureStderr();
  adoptAndReport();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(err.rfind("tolvar: could not adopt au.ferrow.desktop: ", 0), 0u) << err;
  EXPECT_NE(testing::errorOf([] { runCommand("db_is_empty", Json::object()); }), "(no error)");
  EXPECT_FALSE(fs::exists(data() / "tolvar.db"));

  ::testing::internal::CaptureStderr();
  adoptAndReport();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tolvar: adopted data from au.ferrow.desktop\n");
  EXPECT_EQ(readFile(data() / "receipts" / "big.jpg"), big);
  EXPECT_EQ(countRows(data() / "tolvar.db"), 3);
}

TEST(CopyDirAll, CopiesNestedFoldersByteForByteOverExistingFiles) {
  TempXdg env;
  const fs::path from = env.root() / "from", to = env.root() / "to" / "deep";
  const std::string bytes("a\0b\r\n\xff", 6);
  writeFile(from / "one.bin", bytes);
  writeFile(from / "sub" / "two.txt", "two");
  fs::create_directories(from / "empty");
  writeFile(to / "one.bin", "old content that is longer");
  EXPECT_EQ(copyDirAll(from, to), "");
  EXPECT_EQ(readFile(to / "one.bin"), bytes);
  EXPECT_EQ(readFile(to / "sub" / "two.txt"), "two");
  EXPECT_TRUE(fs::is_directory(to / "empty"));
  EXPECT_NE(copyDirAll(env.root() / "missing", to), "");
}

}  // namespace
}  // namespace tolvar::host
