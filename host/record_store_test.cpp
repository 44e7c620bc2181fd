/*
 * Exercises the record store from the outside: it runs the store's commands by name, and in places
 * calls applyPatch, readAll and walCheckpoint directly, then checks what is left on disk or what
 * text comes back. Tests send JSON patches through write(), read the whole store back as one
 * string through snapshot(), and use Raw, a plain SQLite handle, to plant rows and triggers, hold
 * locks or probe the file without the store's own code. Cases that differ just in their data run
 * as parameter tables, while locking and crash cases use threads, forked processes and pipes. The
 * last part builds the expected read answer with a separate slow decoder and compares it byte for
 * byte, once per thread mode.
 */
#include "host/record_store.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/commands.hpp"
#include "host/file_io.hpp"
#include "host/patch.hpp"
#include "host/sqlite_db.hpp"
#include "host/test_folders.hpp"

namespace tolvar::host {
namespace {

using testing::errorOf;

namespace fs = std::filesystem;

// Goes through the command table rather than calling dbWrite, so a parse or SQLite failure reaches
// the test as the exception a real caller would get. A successful write answers JSON null.
Json write(const std::string& patch) { return runCommand("db_write", Json::obj({{"patch", patch}})); }

// The store as one canonical text: rows sorted by key, settings by name, so
// two snapshots compare equal exactly when the stores hold the same texts.
std::string snapshot() {
  // db_read answers a JSON string whose content is itself JSON text, so it has to be unwrapped
  // with asString and then parsed.
  const Json read = Json::parse(runCommand("db_read", Json::object()).asString());
  std::map<std::pair<std::string, std::string>, std::string> rows;
  // The two times go in through dump(), which keeps a missing time and a text apart: null prints
  // as null, while the text t prints with its quotes.
  for (const Json& r : read["records"].items())
    rows[{r["collection"].asString(), r["id"].asString()}] =
        r["data"].asString() + "|" + r["updated_at"].dump() + "|" + r["deleted_at"].dump();
  std::map<std::string, std::string> settings;
  for (const auto& [k, v] : read["settings"].members()) settings[k] = v.asString();
  std::string out;
  for (const auto& [k, v] : rows) out += k.first + "/" + k.second + "=" + v + "\n";
  for (const auto& [k, v] : settings) out += "setting " + k + "=" + v + "\n";
  return out;
}

// A raw connection for the test's own setup and probes.
struct Raw {
  // The handle is owned by this struct and closed in the destructor. Tests put a Raw in its own
  // block when it must be gone before the next write, and keep it in scope when its open
  // connection or its lock is the point.
  sqlite3* db = nullptr;
  explicit Raw(const fs::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Waits up to five seconds for another connection's lock, so a probe that meets a busy store
    // does not fail at once.
    sqlite3_busy_timeout(db, 5000);
  }
  // sqlite3_close refuses to close while a statement is still unfinalized; count and text finalize
  // theirs before returning, so nothing is pending here.
  ~Raw() { sqlite3_close(db); }
  void exec(const std::string& sql) {
    char* err = nullptr;
    // A failed ASSERT returns from exec and not from the calling test, which goes on with the
    // failure recorded.
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  }
  long long count(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
    // Stays -1 when the query gives no row, so a failed probe cannot be taken for a count of zero.
    long long n = -1;
    if (sqlite3_step(s) == SQLITE_ROW) n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
  }
  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
    std::string out;
    // The pointer SQLite returns dies with the statement, so the text is copied into out before
    // the finalize below.
    if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
  }
};

using RecordStore = testing::TempFolders;

// ---------------------------------------------------------------------------
// db_write: what a patch leaves in the store.

struct PatchCase {
  // Becomes the last part of the test's name, so it must be unique within the table and hold just
  // letters, digits or underscores.
  const char* name;
  std::vector<std::string> before;  // patches written first
  std::string patch;
  std::string expected;  // snapshot() afterwards
};

class DbWriteApplies : public RecordStore, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(DbWriteApplies, LeavesTheExpectedRows) {
  // The earlier patches run as separate commits, so the patch under test meets rows that are
  // already stored instead of rows from its own transaction.
  for (const auto& p : GetParam().before) write(p);
  EXPECT_TRUE(write(GetParam().patch).isNull());
  EXPECT_EQ(snapshot(), GetParam().expected);
}

// One live row, one tombstone (deleted_at set) and one setting. The data and setting values are
// JSON inside JSON, hence the doubled escaping: the stored theme value is the six characters
// "dark", quotes included.
const char* const SEED =
    R"({"upserts":[{"collection":"transactions","id":"a","data":"{\"n\":1}","updated_at":"2024-01-01T00:00:00.000Z"},)"
    R"({"collection":"transactions","id":"b","data":"{}","updated_at":"2024-01-02T00:00:00.000Z","deleted_at":"2024-01-02T00:00:00.000Z"}],)"
    R"("settings":{"theme":"\"dark\""}})";
// Exactly what snapshot() returns after SEED alone. Changing SEED means changing this text too, as
// the refusal and rollback tests compare against it to show that nothing moved.
const char* const SEEDED =
    "transactions/a={\"n\":1}|\"2024-01-01T00:00:00.000Z\"|null\n"
    "transactions/b={}|\"2024-01-02T00:00:00.000Z\"|\"2024-01-02T00:00:00.000Z\"\n"
    "setting theme=\"dark\"\n";

// Each case gives the earlier patches, the patch under test and the full snapshot afterwards, so a
// row that should not have been touched is checked as well. In the removals case budgetCaps is
// written and removed by the same patch and is absent at the end, which shows that removals come
// after writes; schemaVersion, written but not removed, stays.
INSTANTIATE_TEST_SUITE_P(
    Patches, DbWriteApplies,
    ::testing::Values(
        PatchCase{"EmptyPatchCommitsNothing", {SEED}, "{}", SEEDED},
        PatchCase{"EmptyPatchOnFreshStore", {}, "{}", ""},
        PatchCase{"RowWithoutTimesStoresNulls",
                  {},
                  R"({"upserts":[{"collection":"accounts","id":"x","data":"{\"a\":1}"}]})",
                  "accounts/x={\"a\":1}|null|null\n"},
        PatchCase{"ExplicitNullTimes",
                  {},
                  R"({"upserts":[{"collection":"c","id":"x","data":"1","updated_at":null,"deleted_at":null}]})",
                  "c/x=1|null|null\n"},
        PatchCase{"UpsertWithoutDeletedAtRevivesTombstone",
                  {SEED},
                  R"({"upserts":[{"collection":"transactions","id":"b","data":"{\"back\":true}","updated_at":"2024-02-01T00:00:00.000Z"}]})",
                  "transactions/a={\"n\":1}|\"2024-01-01T00:00:00.000Z\"|null\n"
                  "transactions/b={\"back\":true}|\"2024-02-01T00:00:00.000Z\"|null\n"
                  "setting theme=\"dark\"\n"},
        PatchCase{"LaterDuplicateUpsertWins",
                  {},
                  R"({"upserts":[{"collection":"c","id":"x","data":"first"},{"collection":"c","id":"x","data":"second"}]})",
                  "c/x=second|null|null\n"},
        // Steps run upserts, deletes, setting writes, setting removals,
        // whatever order the members come in.
        PatchCase{"DeletesRunAfterUpsertsWhateverTheMemberOrder",
                  {},
                  R"({"deletes":[{"collection":"c","id":"x"}],"upserts":[{"collection":"c","id":"x","data":"1"},{"collection":"c","id":"y","data":"2"}]})",
                  "c/y=2|null|null\n"},
        PatchCase{"RemovalsRunAfterSettingWrites",
                  {SEED},
                  R"({"settings_removed":["theme","budgetCaps"],"settings":{"budgetCaps":"{}","schemaVersion":"6"}})",
                  "transactions/a={\"n\":1}|\"2024-01-01T00:00:00.000Z\"|null\n"
                  "transactions/b={}|\"2024-01-02T00:00:00.000Z\"|\"2024-01-02T00:00:00.000Z\"\n"
                  "setting schemaVersion=6\n"},
        PatchCase{"DeleteRemovesTombstoneOutrightAndMissingRowIsFine",
                  {SEED},
                  R"({"deletes":[{"collection":"transactions","id":"b"},{"collection":"transactions","id":"nope"}]})",
                  "transactions/a={\"n\":1}|\"2024-01-01T00:00:00.000Z\"|null\n"
                  "setting theme=\"dark\"\n"},
        PatchCase{"SettingOverwritten",
                  {SEED},
                  R"({"settings":{"theme":"\"light\""}})",
                  "transactions/a={\"n\":1}|\"2024-01-01T00:00:00.000Z\"|null\n"
                  "transactions/b={}|\"2024-01-02T00:00:00.000Z\"|\"2024-01-02T00:00:00.000Z\"\n"
                  "setting theme=\"light\"\n"},
        // The store never parses or normalises the texts it holds.
        PatchCase{"TextsKeptExactly",
                  {},
                  R"({"upserts":[{"collection":"c","id":"é 1","data":"{ \"a\" :  [1,2] , \"s\":\"\\u00e9\" }","updated_at":"not a time"}],"settings":{"k":"not json"}})",
                  "c/é 1={ \"a\" :  [1,2] , \"s\":\"\\u00e9\" }|\"not a time\"|null\nsetting k=not json\n"},
        PatchCase{"UnknownMembersIgnored",
                  {},
                  R"({"version":3,"upserts":[{"collection":"c","id":"x","data":"1","extra":[1]}]})",
                  "c/x=1|null|null\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordStore, TextsWithNulAndLoneSurrogatesReadBackTheSame) {
  write(R"({"upserts":[{"collection":"c","id":"x","data":"a\u0000b\ud800c"}]})");
  const Json read = Json::parse(runCommand("db_read", Json::object()).asString());
  // The length 7 is given because a NUL would end a plain C string: a, NUL, b, three surrogate
  // bytes, c. The literal is split before the c, as otherwise the hex escape \x80 would swallow it
  // as another hex digit.
  EXPECT_EQ(read["records"].items()[0]["data"].asString(), std::string("a\0b\xED\xA0\x80" "c", 7));
  EXPECT_EQ(read["records"].items()[0].dump(),
            R"({"collection":"c","id":"x","data":"a\u0000b\ud800c","updated_at":null,"deleted_at":null})");
}

// ---------------------------------------------------------------------------
// db_write: a patch that cannot be parsed fails with the parser's message and
// writes nothing, before the database is even opened.

struct BadPatch {
  const char* name;
  std::string patch;
  // The whole message is compared, including the zero-based index of the bad element, so rewording
  // an error in the patch parser breaks these cases.
  std::string error;
};

class DbWriteRefuses : public RecordStore, public ::testing::WithParamInterface<BadPatch> {};

TEST_P(DbWriteRefuses, WithTheParsersMessageAndWritesNothing) {
  // The same patch is tried twice: first where no store exists, to show that parsing comes before
  // opening, and then on a seeded store, to show that existing rows are left as they were.
  EXPECT_EQ(errorOf([] { write(GetParam().patch); }), GetParam().error);
  EXPECT_FALSE(fs::exists(dbFile())) << "the database was opened for a patch that does not parse";
  write(SEED);
  EXPECT_EQ(errorOf([] { write(GetParam().patch); }), GetParam().error);
  EXPECT_EQ(snapshot(), SEEDED);
}

// Offsets count bytes from the start of the patch text. The malformed case is 12 characters long,
// so offset 12 is the end of the input where a value was still due; in the trailing case offset 3
// is the second opening brace.
INSTANTIATE_TEST_SUITE_P(
    Patches, DbWriteRefuses,
    ::testing::Values(
        BadPatch{"SecondUpsertLacksId",
                 R"({"upserts":[{"collection":"c","id":"x","data":"1"},{"collection":"c","data":"2"}]})",
                 "invalid patch: missing field `id` in upserts[1]"},
        BadPatch{"DataNotText", R"({"upserts":[{"collection":"c","id":"x","data":{"a":1}}]})",
                 "invalid patch: upserts[0].data must be a string"},
        BadPatch{"NullData", R"({"upserts":[{"collection":"c","id":"x","data":null}]})",
                 "invalid patch: upserts[0].data must be a string"},
        BadPatch{"TimeNotText", R"({"upserts":[{"collection":"c","id":"x","data":"1","deleted_at":5}]})",
                 "invalid patch: upserts[0].deleted_at must be a string or null"},
        BadPatch{"RowNotObject", R"({"upserts":["x"]})", "invalid patch: upserts[0] must be an object"},
        BadPatch{"UpsertsNotArray", R"({"upserts":{}})", "invalid patch: upserts must be an array"},
        BadPatch{"DeleteLacksCollection", R"({"deletes":[{"id":"x"}]})",
                 "invalid patch: missing field `collection` in deletes[0]"},
        BadPatch{"SettingNotText", R"({"settings":{"a":"1","b":2}})", "invalid patch: settings.b must be a string"},
        BadPatch{"SettingsNotObject", R"({"settings":[]})", "invalid patch: settings must be an object"},
        BadPatch{"RemovedNameNotText", R"({"settings_removed":["a",null]})",
                 "invalid patch: settings_removed[1] must be a string"},
        BadPatch{"NotAnObject", "[]", "invalid patch: expected an object"},
        BadPatch{"MalformedText", R"({"upserts":[)", "invalid patch: Invalid value. at offset 12"},
        BadPatch{"TrailingText", "{} {}", "invalid patch: The document root must not be followed by other values. at offset 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// db_write: a statement that fails part-way leaves the store as it was and
// answers the statement's own error text.

TEST_F(RecordStore, FailingUpsertPartWayRollsBackEverything) {
  write(SEED);
  {
    Raw raw(dbFile());
    // RAISE(ABORT) makes the insert of r3 fail with this text, which the command must pass on
    // unchanged. By then r1 and r2 are already inserted in the open transaction, so they would
    // show in the snapshot if the rollback were missing.
    raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON records WHEN NEW.id = 'r3' "
             "BEGIN SELECT RAISE(ABORT, 'record r3 refused'); END");
  }
  // Taken after the trigger is in place and before the failing write, so the comparison at the end
  // covers exactly that write.
  const std::string before = snapshot();
  EXPECT_EQ(errorOf([] {
              write(R"({"upserts":[{"collection":"c","id":"r1","data":"1"},{"collection":"c","id":"r2","data":"2"},)"
                    R"({"collection":"c","id":"r3","data":"3"}],"settings":{"theme":"x"}})");
            }),
            "record r3 refused");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(RecordStore, FailingSettingAfterRecordsRollsBackTheRecords) {
  write(SEED);
  {
    Raw raw(dbFile());
    // Fires in the third step of a patch. When bad is refused, the upsert of r1 and the delete of
    // transactions/a have already run, so a snapshot equal to SEEDED proves that both were undone.
    raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'bad' "
             "BEGIN SELECT RAISE(ABORT, 'setting refused'); END");
  }
  EXPECT_EQ(errorOf([] {
              write(R"({"upserts":[{"collection":"c","id":"r1","data":"1"}],"deletes":[{"collection":"transactions","id":"a"}],)"
                    R"("settings":{"ok":"1","bad":"2"}})");
            }),
            "setting refused");
  EXPECT_EQ(snapshot(), SEEDED);
}

TEST_F(RecordStore, ConstraintFailurePartWayRollsBack) {
  // A store whose records table carries a stricter constraint than ours: the
  // schema is only created when missing, so the constraint stays in force.
  fs::create_directories(appData());
  {
    Raw raw(dbFile());
    // Stands in for the store's own table before the first command opens the file. The check
    // allows data of up to four characters, so "1" and "2" pass and "too long", with eight, fails.
    raw.exec("CREATE TABLE records (collection TEXT NOT NULL, id TEXT NOT NULL, "
             "data TEXT NOT NULL CHECK (length(data) < 5), updated_at TEXT, deleted_at TEXT, "
             "PRIMARY KEY (collection, id))");
  }
  write(R"({"upserts":[{"collection":"c","id":"a","data":"1"}]})");
  const std::string before = snapshot();
  EXPECT_EQ(errorOf([] {
              // Row b is fine and comes first; the failure is on the second upsert, which targets
              // the existing row a. Both the new row b and the old value of a are then checked
              // through the snapshot.
              write(R"({"upserts":[{"collection":"c","id":"b","data":"2"},{"collection":"c","id":"a","data":"too long"}]})");
            }),
            "CHECK constraint failed: length(data) < 5");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(RecordStore, NullDataBoundFailsTheNotNullConstraintAndRollsBack) {
  // The wire never carries a null `data`; binding one directly shows the
  // schema's NOT NULL holds and the whole batch goes.
  write(SEED);
  // Opened here so that applyPatch can be called directly and the connection's transaction state
  // examined afterwards, which a command by name does not allow.
  Connection db(dbPath());
  Patch patch;
  patch.upserts.push_back({"c", "ok", "1", std::nullopt, std::nullopt});
  patch.upserts.push_back({"c", "bad", "2", std::nullopt, std::nullopt});
  {
    Raw raw(dbFile());
    // The null comes from this trigger: row bad is inserted with data 2, then the trigger sets the
    // column to NULL. The constraint therefore fails inside the second upsert's own statement,
    // after row ok has gone in.
    raw.exec("CREATE TRIGGER nullify AFTER INSERT ON records WHEN NEW.id = 'bad' "
             "BEGIN UPDATE records SET data = NULL WHERE id = 'bad'; END");
  }
  EXPECT_EQ(errorOf([&] { applyPatch(db, patch); }), "NOT NULL constraint failed: records.data");
  // SQLite reports autocommit as on when no transaction is open, so a true value here means the
  // rollback really ended the one applyPatch began.
  EXPECT_TRUE(sqlite3_get_autocommit(db.handle())) << "the transaction was left open";
  EXPECT_EQ(snapshot(), SEEDED);
}

TEST_F(RecordStore, ReadOnlyFileFailsWithSqlitesTextAndKeepsTheStore) {
  write(SEED);
  // Root may write any file whatever its mode, so the read-only file is
  // simulated by a child process that gives up root first.
  if (::geteuid() == 0) {
    // The child gives up root and then counts as "others", so it needs search permission on each
    // folder above the file; without it the failure would be about opening the file, not about
    // writing it.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                              fs::perms::group_read | fs::perms::others_read);
  }
  for (const auto& p : {root / "data", appData()}) fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  // Group and others may read but not write. The same mode is given to the two log files below.
  fs::permissions(dbFile(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // The log files must be there and readable for a read-only reader; keep one
  // connection open so they stay.
  Raw holder(dbFile());
  // SQLite opens lazily, so a real read is needed before the log and its shared-memory file exist
  // beside the database.
  holder.exec("SELECT COUNT(*) FROM records");
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path p = dbFile().string() + suffix;
    ASSERT_TRUE(fs::exists(p));
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The write runs in a child because giving up root cannot be undone within the process, and the
  // parent still needs its rights for the final snapshot.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    // 65534 is an unprivileged user id. If the switch fails the child leaves with status 3, which
    // the parent's status check reports instead of comparing text from a write made as root.
    if (::geteuid() == 0 && ::setuid(65534) != 0) _exit(3);
    // The child sends the error text up the pipe, since an expectation that fails in a forked
    // child would not be counted in the parent's test run.
    std::string text = errorOf([] {
      write(R"({"upserts":[{"collection":"c","id":"r1","data":"1"}],"settings":{"theme":"x"}})");
    });
    (void)!::write(fds[1], text.data(), text.size());
    // _exit skips destructors and exit handlers, which belong to the parent's copy of the test.
    _exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[256];
  // Reads until end of file, which comes once no write end is open. That is why the parent closes
  // its own copy first; otherwise this loop would never finish.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Checked before the text, so a child that crashed or could not drop root is reported as such.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, "attempt to write a readonly database");
  EXPECT_EQ(snapshot(), SEEDED);
}

// ---------------------------------------------------------------------------
// db_read, db_is_empty, db_stats.

TEST_F(RecordStore, ReadOfFreshStoreIsEmptyAndNullsAppearAsNull) {
  // The exact text is compared, so the order of members, the lack of spaces and the presence of
  // both members in an empty store are all fixed.
  EXPECT_EQ(runCommand("db_read", Json::object()).asString(), R"({"records":[],"settings":{}})");
  write(R"({"upserts":[{"collection":"c","id":"x","data":"{}"}],"settings":{"a":"1"}})");
  EXPECT_EQ(runCommand("db_read", Json::object()).asString(),
            R"({"records":[{"collection":"c","id":"x","data":"{}","updated_at":null,"deleted_at":null}],"settings":{"a":"1"}})");
}

TEST_F(RecordStore, ReadFailsOnARowWhoseKeyOrDataIsNotText) {
  write(R"({"upserts":[{"collection":"c","id":"x","data":"{}"}]})");
  {
    Raw raw(dbFile());
    // A blob literal is not converted by a column's TEXT affinity, so the value stays a blob in
    // the data column. The read has to refuse it instead of passing the bytes off as text.
    raw.exec("INSERT INTO records (collection, id, data) VALUES ('c', 'y', X'00ff')");
  }
  EXPECT_EQ(errorOf([] { runCommand("db_read", Json::object()); }), "records.data holds a value that is not text");
}

// One ill-formed byte in a stored text must not make the whole answer
// unreadable for the page's JSON.parse: each byte that starts no well-formed
// sequence reads as U+FFFD, wherever the text is; lone surrogates kept from
// "\ud800" escapes still read back as themselves.
TEST_F(RecordStore, IllFormedBytesInStoredTextsReadAsReplacementCharacters) {
  // An empty patch is enough to create the tables that the raw inserts below need.
  write("{}");
  // Each byte that cannot start a well-formed sequence is replaced alone, and reading resumes at
  // the next one. In 22e2ffff5c the quote is kept, e2 wants a continuation byte but meets ff, so
  // e2, ff and ff give three replacements, and the backslash is kept.
  const struct {
    const char* hex;          // the stored bytes
    std::string expected;     // the text the answer carries
  } cases[] = {
      {"61ff62", "a\xEF\xBF\xBD" "b"},
      {"80", "\xEF\xBF\xBD"},
      {"c0af", "\xEF\xBF\xBD\xEF\xBF\xBD"},                   // an overlong '/'
      {"61e282", "a\xEF\xBF\xBD\xEF\xBF\xBD"},                // cut short at the end
      {"f4908080", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"eda080", "\xED\xA0\x80"},                              // a lone surrogate, kept
      {"c3a9f09f9880", "\xC3\xA9\xF0\x9F\x98\x80"},            // well-formed, untouched
      {"22e2ffff5c", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\\"},
  };
  {
    Raw raw(dbFile());
    int n = 0;
    for (const auto& c : cases) {
      // CAST of a blob to TEXT keeps the bytes without checking them, which is how ill-formed text
      // gets into the table. The same bytes go into both data and updated_at, so a required and an
      // optional column are covered.
      const std::string bytes = "CAST(X'" + std::string(c.hex) + "' AS TEXT)";
      raw.exec("INSERT INTO records VALUES ('c', 'r" + std::to_string(n++) + "', " + bytes + ", " + bytes + ", NULL)");
    }
    // The key columns and the settings too.
    raw.exec("INSERT INTO records VALUES (CAST(X'ff' AS TEXT), CAST(X'fe' AS TEXT), '{}', NULL, CAST(X'c0' AS TEXT))");
    // The bytes are k followed by ff as the key and v followed by fe as the value.
    raw.exec("INSERT INTO settings VALUES (CAST(X'6bff' AS TEXT), CAST(X'76fe' AS TEXT))");
  }
  const std::string answer = runCommand("db_read", Json::object()).asString();
  EXPECT_TRUE(isValidUtf8(answer));
  const Json read = Json::parse(answer);
  // The pointers lead into read, so read must stay alive and unchanged while the map is used.
  std::map<std::string, const Json*> byId;
  for (const Json& r : read["records"].items()) byId[r["id"].asString()] = &r;
  int n = 0;
  for (const auto& c : cases) {
    const std::string& expected = c.expected;
    // Ids were numbered in case order when inserted, so counting again finds the matching row.
    // Indexing the map with an unknown id gives a null pointer, which the next line catches.
    const Json* row = byId["r" + std::to_string(n++)];
    ASSERT_NE(row, nullptr) << c.hex;
    EXPECT_EQ((*row)["data"].asString(), expected) << c.hex;
    EXPECT_EQ((*row)["updated_at"].asString(), expected) << c.hex;
  }
  // This row's id was the single byte fe, so it comes back as one replacement character and is
  // looked up by that.
  const Json* keys = byId["\xEF\xBF\xBD"];
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ((*keys)["collection"].asString(), "\xEF\xBF\xBD");
  EXPECT_EQ((*keys)["deleted_at"].asString(), "\xEF\xBF\xBD");
  EXPECT_EQ(read["settings"].dump(), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
}

TEST_F(RecordStore, StatsNameAPathWithIllFormedBytesInWellFormedText) {
  // A Linux path may hold any byte except NUL and the slash, so a folder name ending in ff is
  // legal although it is not UTF-8. The answer replaces the byte while the store itself is opened
  // at the real path.
  env.set("XDG_DATA_HOME", (root / "data\xff").string());
  const std::string answer = runCommand("db_stats", Json::object()).asString();
  EXPECT_TRUE(isValidUtf8(answer)) << answer;
  EXPECT_EQ(Json::parse(answer)["path"].asString(), (root / "data\xEF\xBF\xBD" / "au.tolvar.desktop" / "tolvar.db").string());
}

// A writer commits a record together with the setting that counts the
// records; a read between the two queries would see the count of a later
// commit than its records.
TEST_F(RecordStore, AReadSeesEveryCommitWholeOrNotAtAll) {
  std::string patch = R"({"upserts":[)";
  for (int i = 0; i < 4000; ++i)
    patch += std::string(i ? "," : "") + R"({"collection":"c","id":"seed)" + std::to_string(i) + R"(","data":")" +
             std::string(600, 'x') + R"("})";
  // Stores 4000 rows of 600 characters, about 2.4 MB, so that a read lasts long enough for the
  // writer's commits to land in the middle of it.
  write(patch + R"(],"settings":{"count":"4000"}})");
  std::atomic<bool> stop{false};
  std::atomic<int> commits{0};
  std::thread writer([&] {
    Raw raw(dbFile());
    // Lets commits return without waiting for the disk, which makes many more of them overlap each
    // read. Durability does not matter to this test.
    raw.exec("PRAGMA synchronous=OFF");
    // n is the row total after its own commit: 4000 seed rows plus w4001 give 4001. A whole commit
    // therefore leaves the count setting equal to the number of records.
    for (int n = 4001; !stop; ++n) {
      // The insert and the count update share one transaction, so no reader may see one without
      // the other. BEGIN IMMEDIATE takes the write lock at the start rather than at the first
      // insert.
      raw.exec("BEGIN IMMEDIATE; INSERT INTO records VALUES ('c', 'w" + std::to_string(n) +
               "', '{}', NULL, NULL); UPDATE settings SET value = '" + std::to_string(n) + "' WHERE key = 'count'; COMMIT");
      ++commits;
    }
  });
  int mixed = 0;
  const int reads = 12;
  for (int i = 0; i < reads; ++i) {
    const Json read = Json::parse(runCommand("db_read", Json::object()).asString());
    // A mismatch means the records and the settings came from different snapshots.
    if (std::to_string(read["records"].size()) != read["settings"]["count"].asString()) ++mixed;
  }
  stop = true;
  writer.join();
  // Without at least one commit the reads would have had nothing to race with and a pass would
  // mean nothing.
  EXPECT_GT(commits.load(), 0);
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

struct EmptyCase {
  const char* name;
  std::vector<std::string> patches;
  bool empty;
};

class DbIsEmpty : public RecordStore, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(DbIsEmpty, CountsTombstonesAndSettingsAsRows) {
  for (const auto& p : GetParam().patches) write(p);
  // A row counts whatever its kind: a lone setting or a lone tombstone makes the store not empty,
  // and removing both makes it empty again.
  EXPECT_EQ(runCommand("db_is_empty", Json::object()).asBool(), GetParam().empty);
  // Asking whether the store is empty creates it, so even the fresh install case ends with a
  // database file on disk.
  EXPECT_TRUE(fs::exists(dbFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, DbIsEmpty,
    ::testing::Values(
        EmptyCase{"FreshInstall", {}, true},
        EmptyCase{"OnlyASetting", {R"({"settings":{"a":"1"}})"}, false},
        EmptyCase{"OnlyATombstone", {R"({"upserts":[{"collection":"c","id":"x","data":"{}","deleted_at":"t"}]})"}, false},
        EmptyCase{"EverythingRemovedAgain",
                  {R"({"upserts":[{"collection":"c","id":"x","data":"{}"}],"settings":{"a":"1"}})",
                   R"({"deletes":[{"collection":"c","id":"x"}],"settings_removed":["a"]})"},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordStore, StatsCountLiveRowsAndTombstonesAndSizeWithoutTheLog) {
  // An open reader keeps the log file in place, so its size is there to leave out.
  write("{}");
  Raw reader(dbFile());
  reader.exec("SELECT 1 FROM records");
  // Five rows: 1, 2 and 3 are live, 4 and 5 carry deleted_at. Hence the expected 3 records and 2
  // tombstones; the setting is counted in neither.
  write(R"({"upserts":[{"collection":"c","id":"1","data":"{}"},{"collection":"c","id":"2","data":"{}"},)"
        R"({"collection":"d","id":"3","data":"{}"},{"collection":"c","id":"4","data":"{}","deleted_at":"t"},)"
        R"({"collection":"d","id":"5","data":"{}","deleted_at":"t"}],"settings":{"s":"1"}})");
  const Json stats = Json::parse(runCommand("db_stats", Json::object()).asString());
  EXPECT_EQ(stats["path"].asString(), dbFile().string());
  EXPECT_EQ(stats["records"].asNumber(), 3);
  EXPECT_EQ(stats["tombstones"].asNumber(), 2);
  const fs::path wal = dbFile().string() + "-wal";
  ASSERT_TRUE(fs::exists(wal));
  // A log that is present and not empty is what gives the size check below its meaning.
  EXPECT_GT(fs::file_size(wal), 0u);
  EXPECT_EQ(stats["bytes"].asNumber(), static_cast<double>(fs::file_size(dbFile())));
}

TEST_F(RecordStore, StatsOfAStoreNotYetCreatedReportZeroBytes) {
  const Json stats = Json::parse(runCommand("db_stats", Json::object()).asString());
  // Comparing the dumped text fixes the order of the members as well as their values.
  EXPECT_EQ(stats.dump(), Json::obj({{"path", dbFile().string()}, {"bytes", 0}, {"records", 0}, {"tombstones", 0}}).dump());
}

TEST_F(RecordStore, OpeningSetsWalModeAndTheSchema) {
  runCommand("db_is_empty", Json::object());
  Raw raw(dbFile());
  // WAL mode is recorded in the database file itself, so a second, plain connection sees what the
  // first command set.
  EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('records', 'settings', 'records_collection')"), 3);
}

// ---------------------------------------------------------------------------
// flush_db: after it answers, every committed write is in the main file.

TEST_F(RecordStore, FlushMovesCommittedWritesIntoTheMainFile) {
  write("{}");
  Raw reader(dbFile());  // keeps the log from being folded in at close
  reader.exec("SELECT 1");
  write(R"({"upserts":[{"collection":"c","id":"x","data":"kept"}]})");
  EXPECT_TRUE(runCommand("flush_db", Json::object()).isNull());
  // The main file alone, without its log, must hold the write.
  const fs::path copy = root / "copy.db";
  // The log is left behind on purpose. If the flush had not moved the row into the main file, the
  // copy would open without it.
  fs::copy_file(dbFile(), copy);
  Raw alone(copy);
  EXPECT_EQ(alone.text("SELECT data FROM records WHERE id = 'x'"), "kept");
}

TEST_F(RecordStore, FlushWaitsForAReaderOnAnOldSnapshot) {
  write(R"({"upserts":[{"collection":"c","id":"x","data":"1"}]})");
  Raw reader(dbFile());
  // BEGIN alone takes no snapshot; the SELECT does. It pins the store as it was before y, so the
  // log written next cannot be fully checkpointed until this reader lets go.
  reader.exec("BEGIN; SELECT COUNT(*) FROM records;");
  write(R"({"upserts":[{"collection":"c","id":"y","data":"2"}]})");
  std::thread release([&] {
    // Far shorter than the busy wait, which the locked-writer test below shows to be at least 4.5
    // seconds. The flush should therefore outlast the reader and succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reader.exec("COMMIT");
  });
  EXPECT_TRUE(runCommand("flush_db", Json::object()).isNull());
  // Must come before the test ends, since the thread uses reader, which is destroyed on the way
  // out.
  release.join();
}

TEST_F(RecordStore, CheckpointThatCannotFinishIsAnError) {
  // SQLite answers an unfinished checkpoint in its result row, not as an
  // error; neither flush_db's barrier nor the purge's emptying of the log
  // may report success then.
  for (const std::string mode : {"FULL", "TRUNCATE"}) {
    // The mode is part of the id, giving x-FULL and then x-TRUNCATE, so each round adds a new row
    // and new log frames.
    write(R"({"upserts":[{"collection":"c","id":"x-)" + mode + R"(","data":"1"}]})");
    Raw reader(dbFile());
    reader.exec("BEGIN; SELECT COUNT(*) FROM records;");
    write(R"({"upserts":[{"collection":"c","id":"y-)" + mode + R"(","data":"2"}]})");
    Connection db(dbPath());
    // With no busy wait the checkpoint gives up at once instead of holding the test for the full
    // timeout.
    sqlite3_busy_timeout(db.handle(), 0);
    const std::string err = errorOf([&] { walCheckpoint(db, mode.c_str()); });
    // Looks for part of the message, as the rest of it is not fixed by this test.
    EXPECT_NE(err.find("the " + mode + " checkpoint could not finish"), std::string::npos) << mode << ": " << err;
    reader.exec("COMMIT");
    // The same connection succeeds once the reader has let go, so the earlier error came from the
    // open snapshot. "(no error)" is what errorOf gives when nothing was thrown.
    EXPECT_EQ(errorOf([&] { walCheckpoint(db, mode.c_str()); }), "(no error)");
  }
}

// ---------------------------------------------------------------------------
// Two writers at once: the second waits for the first commit.

TEST_F(RecordStore, SecondWriterWaitsForTheFirstCommit) {
  write("{}");
  Raw holder(dbFile());
  // Holds the write lock with an uncommitted row until the thread below commits.
  holder.exec("BEGIN IMMEDIATE; INSERT INTO records (collection, id, data) VALUES ('c', 'first', '1');");
  std::atomic<bool> committed{false};
  std::thread first([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Set before the COMMIT, not after. The waiting write can return the moment the lock is freed,
    // and a flag set afterwards might still be false when the test reads it.
    committed = true;
    holder.exec("COMMIT");
  });
  write(R"({"upserts":[{"collection":"c","id":"second","data":"2"}]})");
  EXPECT_TRUE(committed.load()) << "the write went through while another writer held the lock";
  first.join();
  // Both rows are present, so the second write was added to the first commit and did not replace
  // it.
  EXPECT_EQ(snapshot(), "c/first=1|null|null\nc/second=2|null|null\n");
}

TEST_F(RecordStore, WriterHeldLongerThanTheBusyTimeoutFailsAndChangesNothing) {
  write(SEED);
  Raw holder(dbFile());
  holder.exec("BEGIN IMMEDIATE; INSERT INTO records (collection, id, data) VALUES ('c', 'held', '1');");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf([] { write(R"({"upserts":[{"collection":"c","id":"x","data":"2"}]})"); }), "database is locked");
  // Checks that the write really waited before giving up. The bound is lower than the five seconds
  // Raw uses, which leaves room for timer slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  // Drops the row named held, so the snapshot that follows can be compared with SEEDED.
  holder.exec("ROLLBACK");
  EXPECT_EQ(snapshot(), SEEDED);
}

TEST_F(RecordStore, TwoProcessesWritingAtOnceBothSucceed) {
  // Creates the store before forking, so the children compete over writes and not over setting up
  // the file.
  write("{}");
  constexpr int WRITES = 150;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < WRITES; ++i) {
        const std::string id = "p" + std::to_string(p) + "-" + std::to_string(i);
        try {
          write(R"({"upserts":[{"collection":"c","id":")" + id + R"(","data":"{}"}],"settings":{"last)" +
                std::to_string(p) + R"(":")" + id + R"("}})");
        } catch (...) {
          // An exception must not escape in the child, as it would unwind into the parent's test
          // code. Failures are counted and reported through the exit status.
          ++failures;
        }
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed instead of waiting";
  }
  const Json stats = Json::parse(runCommand("db_stats", Json::object()).asString());
  // The ids carry the process number and the loop index, so none collide: two processes with 150
  // writes each must leave 300 rows.
  EXPECT_EQ(stats["records"].asNumber(), 2 * WRITES);
}

TEST_F(RecordStore, CommandsOpeningABrandNewStoreAtOnceAllSucceed) {
  // The first connections to a new file race to switch it to the log and
  // create the tables; none of them may fail for it.
  constexpr int ROUNDS = 25;
  for (int round = 0; round < ROUNDS; ++round) {
    // Points the store at a folder that does not exist yet, so each round races over a new file.
    env.set("XDG_DATA_HOME", (root / ("fresh-" + std::to_string(round))).string());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const char* name : {"db_is_empty", "db_stats", "db_read", "db_write"}) {
      // name is captured by value because the loop variable changes while earlier threads may
      // still be running; failures is atomic and outlives them through the join.
      threads.emplace_back([&failures, name] {
        try {
          // The comparison goes through string_view because comparing two const char pointers
          // would compare addresses, not text.
          runCommand(name, std::string_view(name) == "db_write" ? Json::obj({{"patch", "{}"}}) : Json::object());
        } catch (const std::exception&) {
          ++failures;
        }
      });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(failures.load(), 0) << "round " << round;
  }
}

// ---------------------------------------------------------------------------
// A process killed in the middle of a stream of writes: the store opens
// cleanly afterwards and holds every write that had answered.

void expectIntact(const fs::path& file) {
  Raw raw(file);
  // integrity_check answers the single row "ok" when it finds nothing wrong, and otherwise
  // describes the damage.
  EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
}

TEST_F(RecordStore, KilledWriterLosesNoAnsweredWrite) {
  write("{}");
  for (int round = 0; round < 4; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      // Has no end of its own: the child writes until it is killed or until the pipe fails.
      for (int i = 0;; ++i) {
        // Patches of growing size, so the kill lands inside a transaction too.
        std::string patch = R"({"upserts":[)";
        const std::string tag = std::to_string(round) + "-" + std::to_string(i);
        // Gives 1 to 40 rows, so i = 45 writes 6. The checks in the parent repeat this formula and
        // must change with it.
        for (int k = 0; k < 1 + i % 40; ++k) {
          if (k) patch += ",";
          patch += R"({"collection":"k","id":")" + tag + "-" + std::to_string(k) + R"(","data":"{\"pad\":\")" +
                   std::string(200, 'x') + R"(\"}"})";
        }
        patch += R"(],"settings":{"last":")" + tag + R"("}})";
        write(patch);
        const int ack = i;
        // The number goes out after write() has returned, so anything the parent reads from the
        // pipe was already answered as stored. An int is small enough to reach a pipe in one
        // piece.
        if (::write(fds[1], &ack, sizeof ack) != sizeof ack) _exit(1);
      }
    }
    ::close(fds[1]);
    // -1 means that nothing was acknowledged yet, in which case the loop over acknowledged patches
    // checks none.
    int lastAck = -1, ack;
    // Gives 20, 37, 54 and 71, so each round kills the writer at a different patch size.
    const int killAfter = 20 + round * 17;
    while (lastAck < killAfter && ::read(fds[0], &ack, sizeof ack) == sizeof ack) lastAck = ack;
    ::kill(pid, SIGKILL);
    while (::read(fds[0], &ack, sizeof ack) == sizeof ack) lastAck = ack;  // answered before the kill
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Confirms that the child died from the signal. A normal exit would mean it had stopped by
    // itself, for example after a failed pipe write.
    ASSERT_TRUE(WIFSIGNALED(status));

    expectIntact(dbFile());
    Raw raw(dbFile());
    for (int i = 0; i <= lastAck; ++i) {
      const std::string tag = std::to_string(round) + "-" + std::to_string(i);
      // The dash after the tag matters: 0-1-% matches 0-1-0 but not 0-10-3.
      EXPECT_EQ(raw.count("SELECT COUNT(*) FROM records WHERE id LIKE '" + tag + "-%'"), 1 + i % 40) << tag;
    }
    // A patch cut off by the kill is either whole or absent.
    const std::string next = std::to_string(round) + "-" + std::to_string(lastAck + 1);
    const long long partial = raw.count("SELECT COUNT(*) FROM records WHERE id LIKE '" + next + "-%'");
    // The patch after the last acknowledged one may have committed without its number getting out,
    // so all of its rows are allowed as well as none. A number in between would be a torn
    // transaction.
    EXPECT_TRUE(partial == 0 || partial == 1 + (lastAck + 1) % 40) << partial;
  }
  EXPECT_NO_THROW(runCommand("db_read", Json::object()));
}

#ifdef TOLVAR_BINARY
// Used in the forked child to keep the program's answer out of the test output.
void quietStdout() {
  const int fd = ::open("/dev/null", O_WRONLY);
  if (fd >= 0) ::dup2(fd, 1);
}

TEST_F(RecordStore, KilledProgramMidWriteLeavesAWholeStore) {
  if (!fs::exists(TOLVAR_BINARY)) GTEST_SKIP() << "the program is not built";
  write("{}");
  // A patch as large as one command-line argument may be (128 KiB), so the
  // program spends a while inside its transaction.
  std::string patch = R"({"upserts":[)";
  constexpr int ROWS = 720;
  for (int k = 0; k < ROWS; ++k) {
    if (k) patch += ",";
    patch += R"({"collection":"big","id":")" + std::to_string(k) + R"(","data":"{\"pad\":\")" +
             std::string(100, 'y') + R"(\"}"})";
  }
  patch += "]}";
  const std::string args = Json::obj({{"patch", patch}}).dump();
  // Strictly less than 131072 leaves room for the terminating NUL. The size is taken after dump(),
  // because escaping the patch a second time makes it longer.
  ASSERT_LT(args.size(), 131072u) << "too long for one argument";
  auto launch = [](const std::string& a) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      quietStdout();
      ::execl(TOLVAR_BINARY, TOLVAR_BINARY, "--invoke", "db_write", a.c_str(), nullptr);
      // Reached just when execl fails, since a successful exec never returns. The parent then sees
      // a normal exit with status 127 and the test fails on it.
      _exit(127);
    }
    return pid;
  };
  int answered = 0, killed = 0;
  for (int round = 0; round < 16; ++round) {
    // A small write that must answer, then the big one, killed after a while.
    const std::string small = Json::obj({{"patch", R"({"upserts":[{"collection":"small","id":")" +
                                                       std::to_string(round) + R"(","data":"{}"}]})"}})
                                  .dump();
    pid_t pid = launch(small);
    ASSERT_GT(pid, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ++answered;

    // Rows of the earlier rounds go first, so each round shows its own outcome.
    write(R"({"deletes":[)" + [&] {
      std::string d;
      // Builds one delete per big row. Absent rows are fine to delete, so this also works after a
      // round that was cut off.
      for (int k = 0; k < ROWS; ++k) d += std::string(k ? "," : "") + R"({"collection":"big","id":")" + std::to_string(k) + R"("})";
      return d;
    }() + "]}");
    pid = launch(args);
    ASSERT_GT(pid, 0);
    // The delay grows from 1 ms to 14.5 ms over the 16 rounds, so the kill falls at different
    // points: during startup, inside the transaction or after the answer.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + round * 900));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // The program may have finished before the signal came; it then shows as a normal exit, which
    // must be a success.
    if (WIFSIGNALED(status)) ++killed;
    else ASSERT_EQ(WEXITSTATUS(status), 0);

    expectIntact(dbFile());
    Raw raw(dbFile());
    // The small writes answered in this and all earlier rounds must still be there, whatever the
    // kills did to the big ones.
    EXPECT_EQ(raw.count("SELECT COUNT(*) FROM records WHERE collection = 'small'"), answered);
    const long long big = raw.count("SELECT COUNT(*) FROM records WHERE collection = 'big'");
    // The 720 rows come from one patch, so a killed run leaves either none of them or all.
    EXPECT_TRUE(big == 0 || big == ROWS) << big;
    if (!WIFSIGNALED(status)) {
      EXPECT_EQ(big, ROWS) << "an answered write is missing";
    }
  }
  EXPECT_GT(killed, 0) << "no run was cut off; the test showed nothing";
}
#endif

}  // namespace
}  // namespace tolvar::host

namespace tolvar::host {
namespace {

// ---------------------------------------------------------------------------
// db_read's answer: written without a value tree, on one thread or two; it
// must be exactly what JSON.stringify would write for the same rows.

// A stored text as the answer must carry it, decoded the slow way: each
// well-formed character kept, lone surrogates in their three-byte form kept
// (the writer escapes them), every other byte U+FFFD.
std::string asAnswerCarriesIt(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    // Takes the sequence length from the first byte. Zero marks bytes that cannot start a
    // character: the continuation bytes 80 to BF, and F8 and above.
    size_t n = c < 0x80 ? 1 : c >= 0xC0 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF8 ? 4 : 0;
    // Keeps just the payload bits of the first byte; the loop below adds six more bits for each
    // continuation byte.
    unsigned cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    // Also covers a sequence cut short by the end of the text, before the loop could index past
    // it.
    if (n == 0 || i + n > s.size()) {
      n = 0;
    } else {
      for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) n = 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
        if (n == 0) break;
      }
      static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
      // Rejects overlong forms and values past the last code point. For c0 af the value is 2F,
      // below the 80 a two-byte form must reach, so both bytes are replaced one by one. The
      // surrogates pass, since D800 is above 800; that is intended, as the answer keeps them.
      if (n != 0 && (cp < least[n] || cp > 0x10FFFF)) n = 0;
    }
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Steps over one byte and not the whole failed sequence, so a good character right after a
      // bad first byte is still found.
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

// The expected answer built with the engine's own string writer.
std::string expectedAnswer(const std::vector<std::array<std::optional<std::string>, 5>>& rows,
                           const std::vector<std::pair<std::string, std::string>>& settings) {
  std::string out = "{\"records\":[";
  const char* names[] = {"collection", "id", "data", "updated_at", "deleted_at"};
  for (size_t i = 0; i < rows.size(); ++i) {
    out += i ? ",{" : "{";
    for (int c = 0; c < 5; ++c) {
      if (c) out += ",";
      appendJsonString(out, names[c]);
      out += ":";
      if (rows[i][c]) {
        // A present but empty text is written as an empty string; null is kept for an absent
        // value.
        appendJsonString(out, asAnswerCarriesIt(*rows[i][c]));
      } else {
        out += "null";
      }
    }
    out += "}";
  }
  out += "],\"settings\":{";
  for (size_t i = 0; i < settings.size(); ++i) {
    if (i) out += ",";
    appendJsonString(out, asAnswerCarriesIt(settings[i].first));
    out += ":";
    appendJsonString(out, asAnswerCarriesIt(settings[i].second));
  }
  return out + "}}";
}

// Texts that exercise every escape at every position within a sixteen-byte
// block and across block ends: quotes and backslashes in runs, control
// bytes, lone surrogates (also cut short at the end), other three-byte
// sequences starting 0xED, four-byte characters, ill-formed bytes, and
// lengths around 16 and 32.
std::string awkwardText(uint64_t& seed, size_t len) {
  // The NUL piece is built by count, because a "\0" literal would convert to an empty string.
  static const std::vector<std::string> pieces = {
      "\"", "\\", "\n", "\t", std::string(1, '\0'), "\x1f", "\x7f", "a", "bcdefgh", "\xed\xa0\x80", "\xed\xbf\xbf",
      "\xed\x9f\xbf", "\xed\xa0", "\xed", "\xf0\x9f\x98\x80", "\xc3\xa9", "{\"k\":\"v\"}", " ", "\xff", "\xc0\xaf",
      "\xf4\x90\x80\x80", "\x80"};
  std::string s;
  while (s.size() < len) {
    // A linear congruential step. The seed is passed by reference and carries on between calls, so
    // texts differ from each other while the whole run repeats exactly.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // Picks by the high bits, as the low bits of such a generator repeat after short cycles.
    s += pieces[(seed >> 33) % pieces.size()];
  }
  // Trims to the exact length, which may cut the last piece in the middle of a character; that is
  // one more way ill-formed endings get in.
  s.resize(len);
  return s;
}

class ReadAnswer : public testing::TempFolders, public ::testing::WithParamInterface<ReadMode> {};

TEST_P(ReadAnswer, MatchesTheEngineWriterByteForByte) {
  std::vector<std::array<std::optional<std::string>, 5>> rows;
  uint64_t seed = 42;
  // Enough text for several of the reader's chunks.
  for (int i = 0; i < 1200; ++i) {
    // The first 80 rows have lengths 0 to 79, covering each position around several block ends.
    // Later rows range from 200 to 3199: i = 100 gives 200 + 3700 % 3000 = 900.
    const size_t len = i < 80 ? static_cast<size_t>(i) : static_cast<size_t>(200 + (i * 37) % 3000);
    // A few texts larger than the writer's staging buffer, as an inline
    // receipt image in older data is.
    const size_t size = i % 400 == 7 ? 300000 : len;
    rows.push_back({std::string("c") + std::to_string(i % 3), "id-" + std::to_string(i), awkwardText(seed, size),
                    i % 4 ? std::optional<std::string>(awkwardText(seed, i % 40)) : std::nullopt,
                    i % 5 ? std::nullopt : std::optional<std::string>("2024-01-01T00:00:00.000Z")});
  }
  // The worst case: every byte written as a six-byte escape.
  rows.push_back({std::string("c"), std::string("controls"), std::string(200000, '\x01'), std::nullopt, std::nullopt});
  // A quote in the key checks that setting names are escaped too, and the second setting has an
  // empty value.
  const std::vector<std::pair<std::string, std::string>> settings = {{"a\"", awkwardText(seed, 100)}, {"b", ""}};
  {
    Connection db(dbPath());
    // Built in memory instead of as JSON, so the ill-formed bytes reach the store as they are.
    Patch patch;
    for (const auto& r : rows) {
      RecordRow row{*r[0], *r[1], *r[2], std::nullopt, std::nullopt};
      if (r[3]) row.updatedAt = *r[3];
      if (r[4]) row.deletedAt = *r[4];
      patch.upserts.push_back(row);
    }
    for (const auto& [k, v] : settings) patch.settings.emplace_back(k, v);
    applyPatch(db, patch);
  }
  Connection db(dbPath());
  // Equal text also fixes the row order, which here is the order of the upserts, and with it where
  // a chunk handed between threads belongs.
  EXPECT_EQ(readAll(db, 0, GetParam()), expectedAnswer(rows, settings));
  // The expected size is a hint. One MiB is less than this answer, which has over a million bytes
  // from the control-character row alone, so the buffer must still be able to grow.
  EXPECT_EQ(readAll(db, 1 << 20, GetParam()), expectedAnswer(rows, settings));
}

TEST_P(ReadAnswer, ANonTextRowPartWayFailsWithoutHanging) {
  std::string patch = R"({"upserts":[)";
  for (int i = 0; i < 4000; ++i)
    patch += std::string(i ? "," : "") + R"({"collection":"c","id":")" + std::to_string(i) + R"(","data":")" +
             std::string(900, 'x') + R"("})";
  write(patch + "]}");
  {
    Raw raw(dbFile());
    // About 3.6 MB of good rows come before this blob, so the failure arises once reading is well
    // under way, when a second thread may be waiting for more.
    raw.exec("INSERT INTO records (collection, id, data) VALUES ('c', 'zz', X'00')");
    // Leaves one more row after the bad one, so the failure is not simply at the end of the table.
    raw.exec("INSERT INTO records (collection, id, data) VALUES ('d', 'after', 'x')");
  }
  Connection db(dbPath());
  // Both modes must report the same text, so a failure while two threads work still has to reach
  // the caller as an ordinary exception.
  EXPECT_EQ(errorOf([&] { readAll(db, 0, GetParam()); }), "records.data holds a value that is not text");
}

// Both modes are forced here, as the automatic choice goes by size and a test store might never
// get the two-thread path.
INSTANTIATE_TEST_SUITE_P(Modes, ReadAnswer, ::testing::Values(ReadMode::OneThread, ReadMode::TwoThreads),
                         [](const auto& info) { return info.param == ReadMode::OneThread ? "OneThread" : "TwoThreads"; });

}  // namespace
}  // namespace tolvar::host
