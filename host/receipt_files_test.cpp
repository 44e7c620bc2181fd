/*
 * Runs the receipt commands by name through runCommand with JSON arguments, then checks both the
 * answer and what is on disk. Failures are compared as exact message text, so rewording an error
 * breaks a test here. Many tests reuse the id tx-1 with a different starting state, so each relies
 * on beginning with no receipts of its own. The purge tests also write records and settings,
 * because that command compacts the database as well as emptying folders.
 */
#include "host/receipt_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/base64.hpp"
#include "host/commands.hpp"
#include "host/test_folders.hpp"

namespace tolvar::host {
namespace {

using testing::errorOf;
using testing::fileBytes;

namespace fs = std::filesystem;

// The explicit length is needed because the data holds zero bytes; built from the bare literal,
// the string would stop after four bytes.
const std::string JPEG("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01 image bytes \xff\xd9", 25);
const std::string OTHER("\xff\xd8\xff\xe0 another picture \xff\xd9", 23);

Json save(const std::string& id, const std::string& data) {
  return runCommand("save_receipt", Json::obj({{"id", id}, {"data", data}}));
}

class Receipts : public testing::TempFolders {
 protected:
  // Only builds the path. Tests that need the folder before any save create it themselves.
  fs::path receipts() const { return appData() / "receipts"; }
};

TEST_F(Receipts, SaveFromADataUrlStoresTheJpeg) {
  EXPECT_EQ(save("tx-1", "data:image/jpeg;base64," + base64Encode(JPEG)).asString(), "receipt:tx-1.jpg");
  EXPECT_EQ(fileBytes(receipts() / "tx-1.jpg"), JPEG);
  // The bytes are staged under the .part name, so its absence shows that the staged file was moved
  // into place.
  EXPECT_FALSE(fs::exists(receipts() / "tx-1.jpg.part"));
}

TEST_F(Receipts, SaveFromBareBase64AndReadBack) {
  // Without a comma the whole argument is decoded as base64. Save takes the id and adds .jpg
  // itself, while read and delete take the full file name.
  EXPECT_EQ(save("abc_9.x-lm3k2-1a2b3c4d", base64Encode(JPEG)).asString(), "receipt:abc_9.x-lm3k2-1a2b3c4d.jpg");
  EXPECT_EQ(runCommand("read_receipt", Json::obj({{"name", "abc_9.x-lm3k2-1a2b3c4d.jpg"}})).asString(),
            "data:image/jpeg;base64," + base64Encode(JPEG));
}

TEST_F(Receipts, SameBytesTwiceIsHarmlessOtherBytesConflict) {
  save("tx-1", base64Encode(JPEG));
  const auto firstWrite = fs::last_write_time(receipts() / "tx-1.jpg");
  EXPECT_EQ(save("tx-1", "data:image/jpeg;base64," + base64Encode(JPEG)).asString(), "receipt:tx-1.jpg");
  // Matching bytes alone could not tell a skipped write from a rewrite; the unchanged time shows
  // that the repeat left the file alone.
  EXPECT_EQ(fs::last_write_time(receipts() / "tx-1.jpg"), firstWrite);
  EXPECT_EQ(errorOf([] { save("tx-1", base64Encode(OTHER)); }),
            "receipt_conflict: a different image already has this name");
  EXPECT_EQ(fileBytes(receipts() / "tx-1.jpg"), JPEG);
}

TEST_F(Receipts, MalformedBase64WritesNothing) {
  // The offset counts from after the last comma, not from the start of the data URL: /9j/4AAQ
  // fills offsets 0 to 7, so the asterisk is at 8.
  EXPECT_EQ(errorOf([] { save("tx-1", "data:image/jpeg;base64,/9j/4AAQ*kZJRg=="); }),
            "invalid base64: byte '*' at offset 8");
  EXPECT_EQ(errorOf([] { save("tx-1", "/9j/4AAQSkZJRg="); }), "invalid base64: length 15 is not a multiple of 4");
  EXPECT_FALSE(fs::exists(receipts() / "tx-1.jpg"));
  EXPECT_FALSE(fs::exists(receipts() / "tx-1.jpg.part"));
}

TEST_F(Receipts, ReadOfAMissingReceipt) {
  EXPECT_EQ(errorOf([] { runCommand("read_receipt", Json::obj({{"name", "never-saved.jpg"}})); }),
            "receipt_not_found");
}

TEST_F(Receipts, ReadAnswersJpegWhateverTheFileHolds) {
  fs::create_directories(receipts());
  std::ofstream(receipts() / "old.png", std::ios::binary) << "PNG";
  // The media type is a fixed prefix and the extension is not consulted. The three bytes PNG
  // encode to UE5H.
  EXPECT_EQ(runCommand("read_receipt", Json::obj({{"name", "old.png"}})).asString(), "data:image/jpeg;base64,UE5H");
}

TEST_F(Receipts, DeleteRemovesAndAMissingFileCountsAsDeleted) {
  save("tx-1", base64Encode(JPEG));
  EXPECT_TRUE(runCommand("delete_receipt", Json::obj({{"name", "tx-1.jpg"}})).isNull());
  EXPECT_FALSE(fs::exists(receipts() / "tx-1.jpg"));
  // The second delete finds no file; unlink's ENOENT counts as success, so repeating a delete is
  // harmless.
  EXPECT_TRUE(runCommand("delete_receipt", Json::obj({{"name", "tx-1.jpg"}})).isNull());
  EXPECT_TRUE(runCommand("delete_receipt", Json::obj({{"name", "never.jpg"}})).isNull());
}

TEST_F(Receipts, AStrayPartFileFromACrashDoesNotBlockTheSave) {
  fs::create_directories(receipts());
  std::ofstream(receipts() / "tx-1.jpg.part", std::ios::binary) << "half an ima";
  // Save looks for an existing receipt only under the final name, so the leftover is neither
  // compared nor reported as a conflict.
  EXPECT_EQ(save("tx-1", base64Encode(JPEG)).asString(), "receipt:tx-1.jpg");
  EXPECT_EQ(fileBytes(receipts() / "tx-1.jpg"), JPEG);
}

// Hostile names are refused before the disk is touched: not even the data
// directory is created.
class HostileReceiptName : public Receipts, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileReceiptName, IsRefusedByEveryCommand) {
  const std::string& name = GetParam();
  const std::string b64 = base64Encode(JPEG);
  // The id is checked before .jpg is added as well as after. An empty id shows why: .jpg alone
  // would pass the name rule.
  EXPECT_EQ(errorOf([&] { save(name, b64); }), "invalid receipt name");
  EXPECT_EQ(errorOf([&] { runCommand("read_receipt", Json::obj({{"name", name}})); }), "invalid receipt name");
  EXPECT_EQ(errorOf([&] { runCommand("delete_receipt", Json::obj({{"name", name}})); }), "invalid receipt name");
  EXPECT_FALSE(fs::exists(root / "data"));
  EXPECT_TRUE(filesOnDisk().empty());
}

// The name a..b has only allowed characters and fails for its double dot, and 251 letters is one
// over the limit. The zero-byte name needs an explicit length to survive, and \x63 stands for a
// plain c, which would otherwise be read as another digit of the hex escape before it.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileReceiptName,
    ::testing::Values("", "a..b", "..", "../tolvar", "../../etc/passwd", "/etc/passwd", "a/b", "a\\b", "..\\x",
                      "a b", "tx\n1", std::string("tx\0x", 4), "tx\x7f", "r\xc3\xa9\x63u", "\xe2\x80\xaejpg.exe",
                      "tx:1", "tx*1", "~", "$HOME", std::string(251, 'a'), std::string(4000, 'b')));

TEST_F(Receipts, LongestAllowedNameStillSaves) {
  // 246 letters plus .jpg make 250, the limit, and .part brings that to 255. One more letter
  // passes the check on the id alone but fails the second check, at 251.
  const std::string id(246, 'a');
  EXPECT_EQ(save(id, base64Encode(JPEG)).asString(), "receipt:" + id + ".jpg");
  EXPECT_EQ(errorOf([&] { save(id + "b", base64Encode(JPEG)); }), "invalid receipt name");
}

// A receipt folder that is a link elsewhere is removed as a link, never
// followed into the folder it points at.
TEST_F(Receipts, PurgeRemovesReceiptsAndBackupsAndCompactsTheStore) {
  save("tx-1", base64Encode(JPEG));
  fs::create_directories(appData() / "backups");
  std::ofstream(appData() / "backups" / "tolvar-backup-2024-01-01.json") << "{}";
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "keep.txt") << "keep";
  // The name link satisfies the receipt name rule, and symlink_status reports the link itself
  // rather than a directory, so the purge removes it and can then remove the emptied folder.
  fs::create_directory_symlink(root / "outside", appData() / "receipts" / "link");
  std::string big(3000, 'z');
  // Writing a record and then deleting it can leave its text in freed pages or the log, which
  // gives the compaction something to clear.
  runCommand("db_write",
             Json::obj({{"patch", R"({"upserts":[{"collection":"c","id":"x","data":")" + big + R"("}]})"}}));
  runCommand("db_write", Json::obj({{"patch", R"({"deletes":[{"collection":"c","id":"x"}]})"}}));

  EXPECT_TRUE(runCommand("purge_receipts", Json::object()).isNull());
  EXPECT_FALSE(fs::exists(appData() / "receipts"));
  EXPECT_FALSE(fs::exists(appData() / "backups"));
  EXPECT_EQ(fileBytes(root / "outside" / "keep.txt"), "keep");
  const fs::path wal = appData() / "tolvar.db-wal";
  // A TRUNCATE checkpoint cuts the log to zero bytes, and SQLite may delete the file when the last
  // connection closes, so either outcome is accepted.
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
  // The deleted record's text is gone from the file, free pages included.
  EXPECT_EQ(fileBytes(dbFile()).find(big.substr(0, 100)), std::string::npos);
}

// Links planted in the data folder are never followed: a receipt that is a
// link reads as an error, not as the file it leads to, and a receipts folder
// that is a link is neither written nor read through.
TEST_F(Receipts, ALinkedReceiptOrFolderIsNeverFollowed) {
  testing::writeBytes(root / "outside" / "secret", "private key");
  fs::create_directories(receipts());
  fs::create_symlink(root / "outside" / "secret", receipts() / "x.jpg");
  EXPECT_EQ(errorOf([] { runCommand("read_receipt", Json::obj({{"name", "x.jpg"}})); }),
            "the receipt is a link, which Tolvar does not follow");
  // The link is refused as a conflict without comparing any bytes, since something other than a
  // regular receipt holds the name.
  EXPECT_EQ(errorOf([] { save("x", base64Encode(JPEG)); }), "receipt_conflict: a different image already has this name");
  EXPECT_EQ(fileBytes(root / "outside" / "secret"), "private key");
  fs::remove_all(receipts());
  fs::create_directory_symlink(root / "outside", receipts());
  // A file called secret does exist behind the link, so a read that followed it would succeed
  // instead of failing.
  EXPECT_EQ(errorOf([] { runCommand("read_receipt", Json::obj({{"name", "secret"}})); }),
            "the receipts folder is a link, which Tolvar does not follow");
  EXPECT_EQ(errorOf([] { save("y", base64Encode(JPEG)); }), "the receipts folder is a link, which Tolvar does not follow");
  EXPECT_FALSE(fs::exists(root / "outside" / "y.jpg"));
}

// The purge never answers success with receipts left behind: what it cannot
// or may not remove (a receipts folder that is a link, a name no receipt
// has, a folder) is named in its failure, and everything else is gone.
TEST_F(Receipts, PurgeNamesWhatItLeft) {
  save("tx-1", base64Encode(JPEG));
  testing::writeBytes(receipts() / "odd name.jpg", "x");
  // The name sub passes the name rule, but purge keeps directories, while odd name.jpg is kept for
  // its space.
  fs::create_directories(receipts() / "sub");
  testing::writeBytes(appData() / "backups" / "tolvar-backup-2024-01-01.json", "{}");
  EXPECT_EQ(errorOf([] { runCommand("purge_receipts", Json::object()); }),
            "the purge could not remove everything; left in the data folder: receipts/odd name.jpg, receipts/sub");
  EXPECT_FALSE(fs::exists(receipts() / "tx-1.jpg"));
  // Entries left in receipts do not stop the purge: backups are cleared and the database compacted
  // before the failure is thrown.
  EXPECT_FALSE(fs::exists(appData() / "backups"));

  fs::remove_all(receipts());
  testing::writeBytes(root / "elsewhere" / "tx-2.jpg", JPEG);
  fs::create_directory_symlink(root / "elsewhere", receipts());
  // Backups went in the first purge, and a missing folder is not reported, so the linked receipts
  // folder is the only entry listed.
  EXPECT_EQ(errorOf([] { runCommand("purge_receipts", Json::object()); }),
            "the purge could not remove everything; left in the data folder: receipts (a link, which Tolvar does not "
            "follow)");
  EXPECT_EQ(fileBytes(root / "elsewhere" / "tx-2.jpg"), JPEG);
}

TEST_F(Receipts, PurgeWithoutReceiptsOrBackupsOnlyCompacts) {
  runCommand("db_write", Json::obj({{"patch", R"({"settings":{"a":"1"}})"}}));
  EXPECT_TRUE(runCommand("purge_receipts", Json::object()).isNull());
  EXPECT_FALSE(fs::exists(appData() / "receipts"));
  // The emptiness test counts settings as well as records, so this one setting shows that
  // compaction kept live data.
  EXPECT_FALSE(runCommand("db_is_empty", Json::object()).asBool());
}

}  // namespace
}  // namespace tolvar::host
