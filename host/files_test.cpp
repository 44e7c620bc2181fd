/*
 * Tests the backup, error log and file saving commands by running them by name and then looking at
 * the files they leave and the error texts they raise. The fixture supplies the data, download and
 * home folders, and the tests compare whole folder listings, so they count on starting from empty
 * ones. Some first plant links, unfinished lines or blocking folders to show that existing data
 * survives. Parameterized suites cover the rules for dates, file names and log size. A few cases
 * call uniquePath directly, for names the commands would refuse.
 */
#include "host/files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/base64.hpp"
#include "host/commands.hpp"
#include "host/test_folders.hpp"

namespace tolvar::host {
namespace {

using testing::errorOf;
using testing::fileBytes;

namespace fs = std::filesystem;

// Sorted, because a directory is iterated in no particular order and the tests compare complete
// lists. Hidden names are listed too, so a leftover temporary file shows up.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The day is padded to two digits, which gives the ten characters a backup date must have and
// makes the names sort in date order.
std::string day(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "2024-01-%02d", n);
  return buf;
}

Json backup(const std::string& content, const std::string& date) {
  return runCommand("save_backup", Json::obj({{"content", content}, {"date", date}}));
}

// The paths are only computed here, not created, so a test can check that a refused command made
// no folder.
class Files : public testing::TempFolders {
 protected:
  fs::path backups() const { return appData() / "backups"; }
  fs::path logs() const { return appData() / "logs"; }
};

// ---------------------------------------------------------------------------
// save_backup

TEST_F(Files, BackupKeepsTheFourteenNewest) {
  // Fourteen backups are exactly the limit, so nothing has been pruned yet.
  for (int d = 1; d <= 14; ++d) backup("{\"d\":" + std::to_string(d) + "}", day(d));
  EXPECT_EQ(namesIn(backups()).size(), 14u);
  const Json path = backup("{\"today\":1}", day(15));
  EXPECT_EQ(path.asString(), (backups() / "tolvar-backup-2024-01-15.json").string());
  std::vector<std::string> expected;
  // The fifteenth backup makes fourteen others plus itself, one above the limit, so only day 1
  // goes and days 2 to 15 remain.
  for (int d = 2; d <= 15; ++d) expected.push_back("tolvar-backup-" + day(d) + ".json");
  EXPECT_EQ(namesIn(backups()), expected);
  // The same day again replaces that day's file and keeps the same fourteen.
  backup("{\"today\":2}", day(15));
  // The file being rewritten is left out of the pruning list: thirteen others plus itself make
  // fourteen, and none is removed.
  EXPECT_EQ(namesIn(backups()), expected);
  EXPECT_EQ(fileBytes(backups() / ("tolvar-backup-" + day(15) + ".json")), "{\"today\":2}");
}

TEST_F(Files, BackupPruningLeavesOtherFilesAlone) {
  fs::create_directories(backups());
  // The unnamed stream closes at the end of the statement, so the content is in the file before
  // the next command runs.
  std::ofstream(backups() / "notes.txt") << "mine";
  // It has the backup prefix but does not end in .json, so pruning has to pass it over.
  std::ofstream(backups() / "tolvar-backup-x.json.bak") << "mine";
  for (int d = 1; d <= 16; ++d) backup("{}", day(d));
  EXPECT_TRUE(fs::exists(backups() / "notes.txt"));
  EXPECT_TRUE(fs::exists(backups() / "tolvar-backup-x.json.bak"));
  // Fourteen backups remain of the sixteen, plus the two foreign files.
  EXPECT_EQ(namesIn(backups()).size(), 16u);
}

TEST_F(Files, BackupJustWrittenIsNeverPruned) {
  // A clock set back: today's date sorts before the fourteen on disk.
  for (int d = 10; d <= 23; ++d) backup("{}", day(d));
  // Day 1 would be the first to go if the new file were sorted in with the rest. It is counted but
  // not listed, so day 10, the oldest of the others, is removed instead.
  backup("{\"back\":1}", day(1));
  EXPECT_EQ(fileBytes(backups() / ("tolvar-backup-" + day(1) + ".json")), "{\"back\":1}");
  EXPECT_EQ(namesIn(backups()).size(), 14u);
  EXPECT_FALSE(fs::exists(backups() / ("tolvar-backup-" + day(10) + ".json")));
}

TEST_F(Files, FailedBackupWriteKeepsTheDaysEarlierBackup) {
  backup("{\"good\":1}", day(5));
  // The temporary file cannot be created: the day's good backup must survive.
  fs::create_directories(backups() / ("tolvar-backup-" + day(5) + ".json.part") / "blocker");
  // A folder cannot be opened for writing, so the command throws before it reaches the rename.
  // Only the presence of an error is checked, since its text comes from the system.
  EXPECT_NE(errorOf([] { backup("{\"new\":1}", day(5)); }), "(no error)");
  EXPECT_EQ(fileBytes(backups() / ("tolvar-backup-" + day(5) + ".json")), "{\"good\":1}");
}

class InvalidBackupDate : public Files, public ::testing::WithParamInterface<std::string> {};

TEST_P(InvalidBackupDate, IsRefusedAndNothingWritten) {
  EXPECT_EQ(errorOf([] { backup("{}", GetParam()); }), "invalid date");
  // The date is checked before the backups folder is even looked up, so a refusal leaves no folder
  // behind.
  EXPECT_FALSE(fs::exists(backups()));
}

// The first three fail on length. The letter, the slashes, the path and the newline cases are ten
// bytes long, so only the character check can refuse them. The full-width digits take three bytes
// each, which makes that date 18 bytes long.
INSTANTIATE_TEST_SUITE_P(Dates, InvalidBackupDate,
                         ::testing::Values("2024-01-0", "2024-01-001", "", "2024-0a-01", "2024/01/01", "../../x-01",
                                           "2024-01-0\n", "２０２４-01-01"));

// ---------------------------------------------------------------------------
// log_error and export_error_log

TEST_F(Files, LogAppendsOneLinePerEntry) {
  runCommand("log_error", Json::obj({{"entry", "{\"msg\":\"one\"}"}}));
  runCommand("log_error", Json::obj({{"entry", "{\"msg\":\"two\"}"}}));
  EXPECT_EQ(fileBytes(logs() / "errors.log"), "{\"msg\":\"one\"}\n{\"msg\":\"two\"}\n");
}

// A full disk cuts an entry short; the fragment is taken back, and an entry
// never continues a line an earlier writer left unfinished. The disk is
// "full" here through the file-size limit, which makes the write partial.
TEST_F(Files, LogStaysOneEntryPerLineWhenTheDiskFills) {
  runCommand("log_error", Json::obj({{"entry", "first"}}));
  const auto size = static_cast<rlim_t>(fs::file_size(logs() / "errors.log"));
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // A write that starts at the size limit raises SIGXFSZ, which by default ends the process;
  // ignored, it becomes an ordinary write error.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = old;
  // The log holds the 6 bytes of "first" and its newline, so the limit is 16. Of the 101 bytes of
  // the next entry only 10 fit, and the log is then cut back to 6.
  full.rlim_cur = size + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  // The error is kept and compared only after the limit and the signal handler are restored, so
  // that neither affects later writes.
  const std::string error = errorOf([] { runCommand("log_error", Json::obj({{"entry", std::string(100, 'x')}})); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, "the error log line could not be written whole (the disk may be full)");
  runCommand("log_error", Json::obj({{"entry", "next"}}));
  EXPECT_EQ(fileBytes(logs() / "errors.log"), "first\nnext\n");
}

TEST_F(Files, LogEntryNeverContinuesAnUnfinishedLine) {
  // The last byte is not a newline, so the next entry has to write one before its own text. The
  // fragment stays in the log as a line of its own.
  testing::writeBytes(logs() / "errors.log", "{\"msg\":\"cut sh");
  runCommand("log_error", Json::obj({{"entry", "next"}}));
  EXPECT_EQ(fileBytes(logs() / "errors.log"), "{\"msg\":\"cut sh\nnext\n");
}

// Links planted in the data folder are never followed: not for the log
// file, not for its folder.
TEST_F(Files, LogIsNeverWrittenThroughALink) {
  fs::create_directories(logs());
  fs::create_directories(root / "outside");
  testing::writeBytes(root / "outside" / "victim", "precious");
  // The open refuses a link as the last part of the path, which gives the message about the log
  // itself.
  fs::create_symlink(root / "outside" / "victim", logs() / "errors.log");
  EXPECT_EQ(errorOf([] { runCommand("log_error", Json::obj({{"entry", "x"}})); }),
            "the error log is a link, which Tolvar does not follow");
  EXPECT_EQ(fileBytes(root / "outside" / "victim"), "precious");
  // The link has to go first, since remove takes only an empty folder. It deletes the link and not
  // the file it points to.
  fs::remove(logs() / "errors.log");
  fs::remove(logs());
  // Refusing a link at the last part of a path does not cover a linked folder above it, so the
  // folder needs a check of its own.
  fs::create_directory_symlink(root / "outside", logs());
  EXPECT_EQ(errorOf([] { runCommand("log_error", Json::obj({{"entry", "x"}})); }),
            "the logs folder is a link, which Tolvar does not follow");
  EXPECT_FALSE(fs::exists(root / "outside" / "errors.log"));
}

// The size of errors.log before the entry is added, and whether it must then move to
// errors.old.log.
struct RotateCase {
  size_t size;
  bool rotates;
};

class LogRotation : public Files, public ::testing::WithParamInterface<RotateCase> {};

TEST_P(LogRotation, AboveHalfAMillionBytes) {
  fs::create_directories(logs());
  // Whole lines, as the log holds them.
  const size_t size = GetParam().size;
  // Exactly size bytes with the newline as the last one, so that no extra newline is added before
  // the entry. Zero is handled apart because size - 1 would wrap around to a huge count.
  const std::string old = size == 0 ? std::string() : std::string(size - 1, 'x') + "\n";
  std::ofstream(logs() / "errors.log", std::ios::binary) << old;
  // An old log is already there, which shows that rotation replaces it and that without rotation
  // it is left alone.
  std::ofstream(logs() / "errors.old.log", std::ios::binary) << "older";
  runCommand("log_error", Json::obj({{"entry", "next"}}));
  if (GetParam().rotates) {
    EXPECT_EQ(fileBytes(logs() / "errors.old.log"), old);
    EXPECT_EQ(fileBytes(logs() / "errors.log"), "next\n");
  } else {
    EXPECT_EQ(fileBytes(logs() / "errors.old.log"), "older");
    EXPECT_EQ(fileBytes(logs() / "errors.log"), old + "next\n");
  }
}

// Only a log above 500,000 bytes moves, so the limit itself still stays. The size is taken before
// the entry is added.
INSTANTIATE_TEST_SUITE_P(Sizes, LogRotation,
                         ::testing::Values(RotateCase{500001, true}, RotateCase{500000, false},
                                           RotateCase{0, false}));

TEST_F(Files, ExportOfANeverUsedLog) {
  const Json path = runCommand("export_error_log", Json::object());
  EXPECT_EQ(path.asString(), (downloads() / "tolvar-error-log.txt").string());
  // Neither log can be read, so the export consists of the placeholder text alone.
  EXPECT_EQ(fileBytes(downloads() / "tolvar-error-log.txt"), "no errors logged");
}

TEST_F(Files, ExportJoinsTheOldLogAndTheCurrentOneAndReplaces) {
  fs::create_directories(logs());
  std::ofstream(logs() / "errors.old.log") << "old\n";
  runCommand("log_error", Json::obj({{"entry", "new"}}));
  runCommand("export_error_log", Json::object());
  // The export has a fixed name and replaces its earlier copy, unlike a saved file, which gets a
  // number. The listing below would also show a temporary file left behind.
  runCommand("export_error_log", Json::object());
  EXPECT_EQ(fileBytes(downloads() / "tolvar-error-log.txt"), "old\nnew\n");
  EXPECT_EQ(namesIn(downloads()), std::vector<std::string>{"tolvar-error-log.txt"});
}

TEST_F(Files, ExportFallsBackToTheHomeFolder) {
  env.set("XDG_DOWNLOAD_DIR", std::nullopt);
  // With no download folder set, the export lands directly in the home folder, not in a folder
  // below it.
  EXPECT_EQ(runCommand("export_error_log", Json::object()).asString(), (home / "tolvar-error-log.txt").string());
}

// ---------------------------------------------------------------------------
// save_file and save_file_base64

struct NameCase {
  std::string name;
  bool valid;
};

// Runs each name through both save commands, since they share one name rule and must agree on it.
class Filename : public Files, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Filename, FollowsTheSavedFileRule) {
  const std::string& name = GetParam().name;
  const std::string err = errorOf([&] { runCommand("save_file", Json::obj({{"content", "x"}, {"filename", name}})); });
  const std::string err64 = errorOf(
      [&] { runCommand("save_file_base64", Json::obj({{"contentB64", "eA=="}, {"filename", name}})); });
  if (GetParam().valid) {
    EXPECT_EQ(err, "(no error)");
    EXPECT_EQ(err64, "(no error)");
    // This is the copy saved as text. The base64 command, whose eA== also decodes to x, found the
    // name taken and wrote a numbered copy.
    EXPECT_EQ(fileBytes(downloads() / name), "x");
  } else {
    EXPECT_EQ(err, "invalid filename");
    EXPECT_EQ(err64, "invalid filename");
    // Refused before the disk is touched.
    EXPECT_TRUE(filesOnDisk().empty());
    EXPECT_FALSE(fs::exists(downloads()));
  }
}

// The limit is 248 bytes: 244 letters and .csv fit, 245 do not. Device names are compared up to
// the first dot with trailing spaces dropped, so CON.tar.zip and "lpt9 .pdf" are refused, while
// console and com10 are different names. The name with a zero byte is given its length of 8, or
// the string would end at nul. C2 85 is the control character U+0085, and ED A0 80 is a lone
// surrogate.
INSTANTIATE_TEST_SUITE_P(
    Names, Filename,
    ::testing::Values(
        NameCase{"report.pdf", true}, NameCase{"Report 2024.CSV", true}, NameCase{"tolvar-backup-2024-01-01.json", true},
        NameCase{"receipt-tx-1.jpg", true}, NameCase{"a.b.html", true}, NameCase{"notes.TXT", true},
        NameCase{"pack.zip", true}, NameCase{"Café résumé.csv", true}, NameCase{"console.txt", true},
        NameCase{"com10.json", true}, NameCase{std::string(244, 'n') + ".csv", true},
        NameCase{"noextension", false}, NameCase{".csv", false}, NameCase{"a/b.csv", false},
        NameCase{"data.exe", false}, NameCase{"con.txt", false}, NameCase{"CON.tar.zip", false},
        NameCase{"COM1.json", false}, NameCase{"lpt9 .pdf", false}, NameCase{"x..csv", false},
        NameCase{"", false}, NameCase{"..", false}, NameCase{"../../.bashrc.txt", false},
        NameCase{"/etc/cron.d/x.txt", false}, NameCase{"a\\b.csv", false}, NameCase{"c:report.csv", false},
        NameCase{"line\nbreak.csv", false}, NameCase{"tab\t.csv", false}, NameCase{std::string("nul\0.csv", 8), false},
        NameCase{"del\x7f.csv", false}, NameCase{"c1\xc2\x85.csv", false}, NameCase{"prn", false},
        NameCase{"report.pdf.", false}, NameCase{"report.jpeg", false}, NameCase{"aux .txt", false},
        NameCase{"lone\xed\xa0\x80.csv", false}, NameCase{"bad\xff.csv", false},
        NameCase{std::string(245, 'n') + ".csv", false}, NameCase{std::string(5000, 'n') + ".csv", false}));

TEST_F(Files, SavingTwiceNumbersTheSecondCopy) {
  auto save = [](const std::string& name, const std::string& content) {
    return runCommand("save_file", Json::obj({{"content", content}, {"filename", name}})).asString();
  };
  EXPECT_EQ(save("report.pdf", "1"), (downloads() / "report.pdf").string());
  EXPECT_EQ(save("report.pdf", "2"), (downloads() / "report (2).pdf").string());
  EXPECT_EQ(save("report.pdf", "3"), (downloads() / "report (3).pdf").string());
  EXPECT_EQ(save("archive.tar.zip", "a"), (downloads() / "archive.tar.zip").string());
  // The number goes before the last dot only, so .tar counts as part of the stem.
  EXPECT_EQ(save("archive.tar.zip", "b"), (downloads() / "archive.tar (2).zip").string());
  EXPECT_EQ(fileBytes(downloads() / "report.pdf"), "1");
  EXPECT_EQ(fileBytes(downloads() / "report (3).pdf"), "3");
  // Three reports and two archives.
  EXPECT_EQ(namesIn(downloads()).size(), 5u) << "a temporary file stayed behind";
}

TEST_F(Files, TheLongestNameStillGetsANumberedCopy) {
  // 248 bytes, the longest name allowed. Its copy adds " (2)" and comes to 252, still within the
  // 255 bytes of a directory entry.
  const std::string name = std::string(244, 'n') + ".csv";
  runCommand("save_file", Json::obj({{"content", "1"}, {"filename", name}}));
  EXPECT_EQ(runCommand("save_file", Json::obj({{"content", "2"}, {"filename", name}})).asString(),
            (downloads() / (std::string(244, 'n') + " (2).csv")).string());
}

TEST_F(Files, UniquePathOfNamesWithoutAnExtension) {
  fs::create_directories(downloads());
  std::ofstream(downloads() / "notes") << "";
  std::ofstream(downloads() / ".hidden") << "";
  EXPECT_EQ(uniquePath(downloads(), "notes"), downloads() / "notes (2)");
  // A dot in first place starts no extension, so the number goes at the end and not in front of
  // the dot. Both names lack an allowed extension, which is why uniquePath is called directly.
  EXPECT_EQ(uniquePath(downloads(), ".hidden"), downloads() / ".hidden (2)");
  EXPECT_EQ(uniquePath(downloads(), "free.csv"), downloads() / "free.csv");
}

TEST_F(Files, ALinkInTheDownloadsFolderIsNeverWrittenThrough) {
  fs::create_directories(downloads());
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "target.csv") << "precious";
  fs::create_symlink(root / "outside" / "target.csv", downloads() / "report.csv");
  // Its target does not exist, so a check that followed the link would take the name for free.
  fs::create_symlink(root / "outside" / "gone.csv", downloads() / "dangling.csv");
  runCommand("save_file", Json::obj({{"content", "new"}, {"filename", "report.csv"}}));
  runCommand("save_file", Json::obj({{"content", "new"}, {"filename", "dangling.csv"}}));
  EXPECT_EQ(fileBytes(root / "outside" / "target.csv"), "precious");
  EXPECT_FALSE(fs::exists(root / "outside" / "gone.csv"));
  // The links count as taken names, so both saves go to numbered copies.
  EXPECT_EQ(fileBytes(downloads() / "report (2).csv"), "new");
  EXPECT_EQ(fileBytes(downloads() / "dangling (2).csv"), "new");
}

// A lone surrogate reaches the host kept in its three-byte form; the file
// gets U+FFFD in its place, as the browser's download writes it.
TEST_F(Files, SavedTextIsWellFormedUtf8) {
  runCommand("save_file", Json::parse(R"({"filename":"s.txt","content":"a\ud800b\udc00\ud83d\ude00c\u00e9"})"));
  // Two U+FFFD for the lone halves, then the pair as one four-byte character. The literals are
  // split because b and c would otherwise be read as more hex digits.
  EXPECT_EQ(fileBytes(downloads() / "s.txt"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xF0\x9F\x98\x80" "c\xC3\xA9");
}

TEST_F(Files, SaveBase64DecodesStrictly) {
  // The explicit length carries the string past its zero byte, where a plain C string would end.
  const std::string bytes("%PDF-1.4\n\x00\xff binary", 19);
  runCommand("save_file_base64", Json::obj({{"contentB64", base64Encode(bytes)}, {"filename", "t.pdf"}}));
  EXPECT_EQ(fileBytes(downloads() / "t.pdf"), bytes);
  EXPECT_EQ(errorOf([] {
              // This text has both a bad length and a space; the length is what gets reported.
              runCommand("save_file_base64", Json::obj({{"contentB64", "JVBER i0x"}, {"filename", "u.pdf"}}));
            }),
            "invalid base64: length 9 is not a multiple of 4");
  EXPECT_EQ(errorOf([] {
              // The prefix and data are 32 characters together, a multiple of 4, so the length
              // passes and the colon is the first byte refused.
              runCommand("save_file_base64",
                         Json::obj({{"contentB64", "data:application/pdf;base64,JVBE"}, {"filename", "u.pdf"}}));
            }),
            "invalid base64: byte ':' at offset 4");
  // Decoding comes before any write, so a valid name with bad content leaves no file.
  EXPECT_FALSE(fs::exists(downloads() / "u.pdf"));
}

TEST_F(Files, ShareIsNotOnTheDesktop) {
  EXPECT_EQ(errorOf([] {
              runCommand("share_file", Json::obj({{"path", "/tmp/x"}, {"mime", "text/csv"}, {"title", "x"}}));
            }),
            "sharing a file is only implemented on Android");
}

// Everything the file commands write lands in the four folders they own.
TEST_F(Files, NothingIsWrittenOutsideTheOwnedFolders) {
  // Sixteen days, so that pruning runs as well.
  for (int d = 1; d <= 16; ++d) backup("{}", day(d));
  runCommand("log_error", Json::obj({{"entry", "x"}}));
  runCommand("export_error_log", Json::object());
  runCommand("save_file", Json::obj({{"content", "x"}, {"filename", "a.csv"}}));
  runCommand("save_file_base64", Json::obj({{"contentB64", "eA=="}, {"filename", "a.csv"}}));
  runCommand("save_receipt", Json::obj({{"id", "tx-1"}, {"data", "eA=="}}));
  for (const std::string& bad : {"../x.csv", "..\\x.csv", "/tmp/x.csv"}) {
    EXPECT_THROW(runCommand("save_file", Json::obj({{"content", "x"}, {"filename", bad}})), CommandError);
    EXPECT_THROW(runCommand("save_receipt", Json::obj({{"id", bad}, {"data", "eA=="}})), CommandError);
  }
  // Ten characters long, so it passes the length check and is refused for its dots and slashes.
  EXPECT_THROW(backup("{}", "../../../x"), CommandError);
  const std::string base = "data/au.tolvar.desktop/";
  for (const std::string& f : filesOnDisk()) {
    // rfind with position 0 matches only at the start, so each comparison is a prefix test.
    const bool owned = f.rfind(base + "backups/", 0) == 0 || f.rfind(base + "logs/", 0) == 0 ||
                       f.rfind(base + "receipts/", 0) == 0 || f.rfind("downloads/", 0) == 0;
    EXPECT_TRUE(owned) << f;
  }
}

}  // namespace
}  // namespace tolvar::host
