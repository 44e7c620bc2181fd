/*
 * Exercises the document store from load to written patch: a document or a db_read result goes in,
 * changes are stamped with a time, preparePatch gives the difference to what was last written, and
 * writeDone says whether that write held. Many tests go through WrittenStore, which starts with a
 * confirmed write so that a patch shows just the change under test. The long random and chunk
 * tests apply patches to a FakeStore and compare it with a full mapping of the same document.
 * Merge, undo, the receipt guard and the session operations are checked against the same stamps
 * and tombstones. The session tests share one store behind tolvar::call, so they reset it at their
 * start and end.
 */
#include "core/state_store.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/ops.hpp"
#include "core/state_document.hpp"
#include "core/store_ops.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

// The three times rise in this order, T0 before T1 before NOW, and have one fixed width, so
// comparing them as text gives their order in time. T0 is what the starting documents carry, so a
// T0 after a change means that nothing was stamped.
constexpr const char* T0 = "2024-01-01T00:00:00.000Z";
constexpr const char* T1 = "2024-03-01T10:00:00.000Z";
constexpr const char* NOW = "2024-05-05T05:05:05.005Z";

// Builds what a change needs from one timestamp; today is its first ten characters, so NOW gives
// "2024-05-05".
ChangeContext ctxAt(const char* now) {
  ChangeContext c;
  c.now = now;
  c.today = std::string(now).substr(0, 10);
  // Fixed bytes make a generated id predictable. As a version 4 UUID, the seventh byte 0xdc
  // becomes 4c and the ninth 0x01 becomes 81, which gives 10325476-98ba-4cfe-8123-456789abcdef in
  // the stamping cases below.
  c.random = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  return c;
}

// The order id, amount, updatedAt matters: several tests compare the dumped text of such a record,
// and dumping keeps the order of members.
Json tx(const std::string& id, double amount, const char* stamp = T0) {
  return Json::obj({{"id", Json(id)}, {"amount", amount}, {"updatedAt", Json(stamp)}});
}

// Starts from emptyState() so that the settings are present with their defaults. The extra members
// are set last, so they can replace a default, the list or the settings stamp.
Json docWith(JsonArray transactions, Json extra = Json::object()) {
  Json d = emptyState().with("transactions", Json::array(std::move(transactions))).with("settingsUpdatedAt", T0);
  for (const auto& [k, v] : extra.members()) d = d.with(k, v);
  return d;
}

// Returns the first record with this id, or null when there is none. Records without a text id are
// passed over. The pointer leads into the list, so it is good only as long as the list is.
const Json* findById(const Json& list, std::string_view id) {
  for (const Json& r : list.items())
    if (r.get("id").isString() && r.get("id").asString() == id) return &r;
  return nullptr;
}

// A store loaded with `doc` whose first write succeeded, so the snapshot
// holds exactly `doc`.
struct WrittenStore {
  StateStore store;
  // The text of the first patch is thrown away; what counts is that writeDone(true) makes the
  // loaded document the base for the next patch.
  explicit WrittenStore(const Json& doc) {
    store.loadDocument(doc, "2024-05-05");
    PreparedWrite w = store.preparePatch();
    store.writeDone(w.writeId, true);
  }
  // Prepares a patch and confirms it at once, so a second call without a change in between gives
  // null. An empty patch text can't be parsed, so it is turned into a null Json first.
  Json patch() {
    PreparedWrite w = store.preparePatch();
    Json p = w.patch.empty() ? Json() : Json::parse(w.patch);
    store.writeDone(w.writeId, true);
    return p;
  }
};

// ---------------------------------------------------------------------------
// Change stamping

struct StampCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and made of
  // letters, digits and underscores.
  const char* name;
  // Gets the document before the change and returns the one after it, not yet stamped.
  std::function<Json(const Json& before)> change;
  // Expected updatedAt by transaction id after stamping.
  std::map<std::string, std::string> stamps;
  // False means that settingsUpdatedAt must still be T0, so each case also checks that a change to
  // records leaves the settings stamp alone, or the reverse.
  bool settingsStamped;
};

class Stamping : public ::testing::TestWithParam<StampCase> {};

// The three starting records and the settings carry T0, so any other stamp afterwards comes from
// the change or from stampChange. Only the ids a case lists are checked.
TEST_P(Stamping, StampsExactlyTheChangedRecordsAndSettings) {
  const StampCase& c = GetParam();
  const Json before = docWith({tx("a", 1), tx("b", 2), tx("c", 3)});
  const Json after = stampChange(before, c.change(before), ctxAt(NOW));
  for (const auto& [id, stamp] : c.stamps) {
    const Json* r = findById(after["transactions"], id);
    // An assert, not an expect, because the next line dereferences the pointer.
    ASSERT_NE(r, nullptr) << id;
    EXPECT_EQ((*r)["updatedAt"].stringOr("(none)"), stamp) << id;
  }
  EXPECT_EQ(after["settingsUpdatedAt"].asString(), c.settingsStamped ? NOW : T0);
}

// Puts r at position i and keeps the other records as the identical objects. Stamping depends on
// that: a list rebuilt from parsed copies would count every record as changed.
Json setTx(const Json& doc, size_t i, const Json& r) { return doc.with("transactions", doc["transactions"].withItem(i, r)); }

// Stamping goes by object identity, not by content: a parsed copy of record c with equal text is
// stamped NOW, and so is a setting replaced by an equal new value. A record whose id was there
// before gets NOW over any stamp the change gave it. A record with a new id keeps its own stamp
// and gets NOW only if it has none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Stamping,
    ::testing::Values(
        StampCase{"UnchangedRecordsKeepTheirStamps",
                  [](const Json& d) { return setTx(d, 1, d["transactions"][1].with("amount", 20)); },
                  {{"a", T0}, {"b", NOW}, {"c", T0}}, false},
        StampCase{"AChangedRecordGetsNowWhateverStampTheChangeGaveIt",
                  [](const Json& d) {
                    // The stamp given here lies in the future and must still be replaced by NOW;
                    // otherwise a change could make a record win later merges for years.
                    return setTx(d, 0, d["transactions"][0].with("amount", 9).with("updatedAt", "2030-01-01T00:00:00.000Z"));
                  },
                  {{"a", NOW}, {"b", T0}}, false},
        StampCase{"AnEqualButNewRecordObjectIsStamped",
                  [](const Json& d) { return setTx(d, 2, Json::parse(d["transactions"][2].dump())); },
                  {{"c", NOW}, {"a", T0}}, false},
        StampCase{"ANewRecordWithAStampKeepsIt",
                  [](const Json& d) { return d.with("transactions", d["transactions"].pushed(tx("d", 4, T1))); },
                  {{"d", T1}, {"a", T0}}, false},
        StampCase{"ANewRecordWithoutAStampGetsNow",
                  [](const Json& d) { return d.with("transactions", d["transactions"].pushed(J(R"({"id":"d","amount":4})"))); },
                  {{"d", NOW}}, false},
        StampCase{"ARecordWithoutAnIdGetsAUuidFromTheRandomBytes",
                  [](const Json& d) { return d.with("transactions", d["transactions"].pushed(J(R"({"amount":4})"))); },
                  {{"10325476-98ba-4cfe-8123-456789abcdef", NOW}}, false},
        StampCase{"MovedRecordsAreNotChanges",
                  [](const Json& d) {
                    const auto& t = d["transactions"];
                    // The same three objects in the order c, a, b. They are matched with their
                    // earlier selves by more than position, so no stamp moves.
                    return d.with("transactions", Json::arr({t[2], t[0], t[1]}));
                  },
                  {{"a", T0}, {"b", T0}, {"c", T0}}, false},
        StampCase{"ASettingReplacedByAnEqualButNewValueStampsTheSettings",
                  [](const Json& d) { return d.with("merchants", Json::parse("{}")); }, {{"a", T0}}, true},
        StampCase{"ARemovedSettingStampsTheSettings", [](const Json& d) { return d.without("budgetCaps"); }, {}, true},
        StampCase{"SchemaVersionAndTheStampItselfAreNotSettingsChanges",
                  [](const Json& d) { return d.with("schemaVersion", 7).with("settingsUpdatedAt", T1).with("settingsUpdatedAt", T0); },
                  {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The result must be the same object, not just an equal one, since that is how the store knows to
// answer false from setState and setPartial.
TEST(StampingMore, AChangeThatChangesNothingReturnsTheDocumentItself) {
  const Json before = docWith({tx("a", 1)});
  EXPECT_TRUE(stampChange(before, before, ctxAt(NOW)).same(before));
  StateStore s;
  s.loadDocument(before, "2024-05-05");
  EXPECT_FALSE(s.setState(s.state(), ctxAt(NOW)));
  // setPartial is given the very list the state already holds, so it finds no change either.
  EXPECT_FALSE(s.setPartial(Json::obj({{"transactions", s.state()["transactions"]}}), ctxAt(NOW)));
}

// A change may drop the list altogether; stamping puts an empty array in its place, so what
// follows can rely on finding an array.
TEST(StampingMore, AMissingTransactionListBecomesEmpty) {
  const Json before = docWith({});
  const Json after = stampChange(before, before.without("transactions"), ctxAt(NOW));
  ASSERT_TRUE(after["transactions"].isArray());
  EXPECT_EQ(after["transactions"].size(), 0u);
}

// Keeping the objects is more than thrift: the mapping to rows reuses the row of a record it has
// seen, and a needless copy would make it look changed.
TEST(StampingMore, UnchangedRecordsStayTheIdenticalObjects) {
  const Json before = docWith({tx("a", 1), tx("b", 2)});
  const Json after = stampChange(before, setTx(before, 1, tx("b", 5)), ctxAt(NOW));
  EXPECT_TRUE(after["transactions"][0].same(before["transactions"][0]));
}

// ---------------------------------------------------------------------------
// The patch of a change

TEST(Patch, FirstWriteOfABrowserCopyInsertsEveryRecordAndSetting) {
  StateStore s;
  s.loadDocument(docWith({tx("a", 1), tx("b", 2)}).with("accounts", Json::arr({J(R"({"id":"acc","name":"Everyday"})")})),
                 "2024-05-05");
  PreparedWrite w = s.preparePatch();
  const Json p = Json::parse(w.patch);
  // Two transactions and one account.
  EXPECT_EQ(p["upserts"].size(), 3u);
  // The data column is the record's JSON as a text inside the patch's JSON, hence the escaped
  // quotes. The stamp is repeated in its own column.
  EXPECT_EQ(p["upserts"][0].dump(),
            R"({"collection":"transactions","id":"a","data":"{\"id\":\"a\",\"amount\":1,\"updatedAt\":\"2024-01-01T00:00:00.000Z\"}","updated_at":"2024-01-01T00:00:00.000Z","deleted_at":null})");
  // The account has no updatedAt, so its column is null rather than an empty text.
  EXPECT_EQ(p["upserts"][2]["updated_at"].dump(), "null");
  // The 8 are the members of emptyState() that don't go out as settings. A new setting needs no
  // change here, but a new member of the other kind does.
  EXPECT_EQ(p["settings"].size(), emptyState().size() - 8 + 1);  // every setting and settingsUpdatedAt
  // Setting values travel as JSON texts, so a null setting is the four letters "null" and not a
  // JSON null.
  EXPECT_EQ(p["settings"]["customProfiles"].asString(), "null");
  EXPECT_EQ(p["deletes"].size(), 0u);
}

// A null document loads as the empty state. Its settings are still written, so the next start
// reads a store that has a schemaVersion.
TEST(Patch, AnEmptyFirstStartWritesSettingsRowsAndNoRecordRows) {
  StateStore s;
  s.loadDocument(Json(), "2024-05-05");
  const Json p = Json::parse(s.preparePatch().patch);
  EXPECT_EQ(p["upserts"].size(), 0u);
  EXPECT_EQ(p["settings"]["schemaVersion"].asString(), "6");
}

// The deletion is written as an upsert of the same key with empty data, which takes the place of
// the live row. A plain delete would lose the fact that b was removed.
TEST(Patch, RemovingATransactionWritesOneTombstoneRowAndNoDelete) {
  WrittenStore w(docWith({tx("a", 1), tx("b", 2), tx("c", 3)}));
  ASSERT_TRUE(w.store.setState(removeRecord(w.store.state(), "transactions", "b", T1), ctxAt(NOW)));
  const Json p = w.patch();
  ASSERT_EQ(p["upserts"].size(), 1u);
  // Both columns carry T1, the time given to removeRecord, although the change was stamped at NOW:
  // the tombstone already has its stamp.
  EXPECT_EQ(p["upserts"][0].dump(),
            R"({"collection":"transactions","id":"b","data":"{}","updated_at":"2024-03-01T10:00:00.000Z","deleted_at":"2024-03-01T10:00:00.000Z"})");
  EXPECT_EQ(p["deletes"].size(), 0u);
  EXPECT_EQ(p["settings"].size(), 0u);
}

// Two tests of sameness meet here. Stamping compares objects, so the new but equal budgetCaps
// moves the settings stamp; the patch compares texts, so budgetCaps itself is not sent.
TEST(Patch, AnEqualButNewSettingValueRewritesOnlyTheSettingsStamp) {
  WrittenStore w(docWith({tx("a", 1)}, Json::obj({{"budgetCaps", J(R"({"Groceries":{"month":900}})")}})));
  ASSERT_TRUE(w.store.setPartial(Json::obj({{"budgetCaps", J(R"({"Groceries":{"month":900}})")}}), ctxAt(NOW)));
  EXPECT_EQ(w.store.state()["settingsUpdatedAt"].asString(), NOW);
  const Json p = w.patch();
  // The doubled quotes are right: the value is the JSON text of a string, so it brings its own
  // quotes.
  EXPECT_EQ(p["settings"].dump(), R"({"settingsUpdatedAt":"\"2024-05-05T05:05:05.005Z\""})");
  EXPECT_EQ(p["upserts"].size(), 0u);
}

TEST(Patch, NothingChangedMeansNothingToSend) {
  WrittenStore w(docWith({tx("a", 1)}));
  PreparedWrite p = w.store.preparePatch();
  // A write id of 0 goes with the empty patch, which callers can take as the sign that there is
  // nothing to send.
  EXPECT_EQ(p.writeId, 0u);
  EXPECT_TRUE(p.patch.empty());
}

// A patch is taken against the last write that held, not against the last one prepared. So after
// the failure the next patch has both a, from the failed write, and b, changed since.
TEST(Patch, AFailedWritesChangesGoOutWithTheNext) {
  WrittenStore w(docWith({tx("a", 1), tx("b", 2)}));
  w.store.setState(setTx(w.store.state(), 0, tx("a", 10)), ctxAt(NOW));
  PreparedWrite first = w.store.preparePatch();
  // This change comes while the first write is still under way, before its result is known.
  w.store.setState(setTx(w.store.state(), 1, tx("b", 20)), ctxAt(NOW));
  w.store.writeDone(first.writeId, false);
  const Json p = w.patch();
  ASSERT_EQ(p["upserts"].size(), 2u);
  EXPECT_EQ(p["upserts"][0]["id"].asString(), "a");
  EXPECT_EQ(p["upserts"][1]["id"].asString(), "b");
  // The write of both records held, so nothing is left over.
  EXPECT_TRUE(w.patch().isNull());
}

TEST(Patch, ARecordDroppedWithoutATombstoneIsDeleted) {
  WrittenStore w(docWith({tx("a", 1), tx("b", 2)}).with("loans", Json::arr({J(R"({"id":"L"})")})));
  // replace() takes no time and no context, so the document goes in as given. The loan leaves no
  // tombstone, and its row can only be removed by a delete; the dropped setting is named in
  // settings_removed in the same way.
  w.store.replace(w.store.state().with("loans", Json::array()).without("reminders"));
  const Json p = w.patch();
  EXPECT_EQ(p["deletes"].dump(), R"([{"collection":"loans","id":"L"}])");
  EXPECT_EQ(p["settings_removed"].dump(), R"(["reminders"])");
}

// The live record and the tombstone share the key of collection and id, and a key has one row. The
// tombstone takes it, even though the record is still in the list.
TEST(Patch, ATombstoneRowReplacesALiveRowOfTheSameKey) {
  StateStore s;
  const Json doc = docWith({tx("a", 1)}).with(
      "_deleted", Json::arr({J(R"({"collection":"transactions","id":"a","updatedAt":"2024-02-02T00:00:00.000Z"})")}));
  s.loadDocument(doc, "2024-05-05");
  const Json p = Json::parse(s.preparePatch().patch);
  ASSERT_EQ(p["upserts"].size(), 1u);
  EXPECT_EQ(p["upserts"][0]["data"].asString(), "{}");
  // This tombstone has no deletedAt of its own, so the column takes its updatedAt.
  EXPECT_EQ(p["upserts"][0]["deleted_at"].asString(), "2024-02-02T00:00:00.000Z");
}

// The comparisons are between row objects, not their texts. Segment 0 holds the transactions: a's
// row is shared by both mappings, while b's is new because its amount went from 2 to 3.
TEST(Patch, ARowStaysTheIdenticalObjectForAnUnchangedRecord) {
  StateStore s;
  s.loadDocument(docWith({tx("a", 1), tx("b", 2)}), "2024-05-05");
  auto m1 = s.mapping(s.state());
  s.setState(setTx(s.state(), 1, tx("b", 3)), ctxAt(NOW));
  auto m2 = s.mapping(s.state());
  EXPECT_EQ((*m1->segments[0])[0], (*m2->segments[0])[0]);
  EXPECT_NE((*m1->segments[0])[1], (*m2->segments[0])[1]);
  EXPECT_EQ(m1->segments[1], m2->segments[1]);  // accounts untouched: the same segment
}

// Every sequence of changes, written through the patches, leaves the store
// holding exactly the full mapping of the document: a simulated record
// store applies each patch as db_write would.
struct FakeStore {
  // The key is the collection and the id with a space between, as in "transactions a". The text
  // includes both time columns, so a row with right data and a stale stamp still counts as
  // different.
  std::map<std::string, std::string> rows;  // key -> row JSON text
  std::map<std::string, std::string> settings;
  // Deletes come after upserts, so a patch that named one key in both would lose the row here and
  // fail the comparison.
  void apply(const Json& p) {
    for (const Json& r : p["upserts"].items())
      rows[r["collection"].asString() + " " + r["id"].asString()] =
          Json::obj({{"data", r["data"]}, {"updated_at", r["updated_at"]}, {"deleted_at", r["deleted_at"]}}).dump();
    for (const Json& k : p["deletes"].items()) rows.erase(k["collection"].asString() + " " + k["id"].asString());
    for (const auto& [k, v] : p["settings"].members()) settings[k] = v.asString();
    for (const Json& k : p["settings_removed"].items()) settings.erase(k.asString());
  }
};

// The first patch of a store that has written nothing holds every row and setting. Applied to an
// empty FakeStore, it gives the full mapping of doc without any difference being worked out, which
// makes it a fit measure for the stepwise patches.
FakeStore expectedStore(const Json& doc) {
  StateStore fresh;
  fresh.loadDocument(Json(), "");
  fresh.replace(doc);
  FakeStore f;
  f.apply(Json::parse(fresh.preparePatch().patch));
  return f;
}

TEST(Patch, RandomChangeSequencesKeepTheStoreEqualToTheDocument) {
  // The fixed seed repeats a failing run on the same build. Another standard library or compiler
  // may take other steps, since std::shuffle and the order in which arguments are evaluated are
  // not fixed by the language.
  std::mt19937 rng(7);
  // Within one chunk of rows, across several, and across groups of chunks
  // (the mapping shares whole chunks and groups between versions, also when
  // the common end moved by whole ones).
  struct Run {
    int size, rounds, steps;
  };
  // A chunk is 64 rows and a group 64 chunks, so 4096 rows. 30 records fit in one chunk, 200 need
  // four, and 9000 fill two groups and leave 808 over. The largest run has few rounds because each
  // checked step maps the whole document anew.
  for (const Run run : {Run{30, 40, 60}, Run{200, 40, 60}, Run{9000, 2, 25}})
  for (int round = 0; round < run.rounds; ++round) {
    const int size = run.size;
    JsonArray start;
    for (int i = 0; i < size; ++i) start.push_back(tx("t" + std::to_string(i), i));
    StateStore s;
    FakeStore disk;
    // Odd rounds start with an empty disk and a first patch that writes everything; even rounds
    // start with rows already on disk.
    if (round % 2) {
      s.loadDocument(docWith(start), "2024-05-05");
    } else {
      // Start from a read of a store that holds the document (and one
      // tombstone), as every start after the first does.
      Json doc = removeRecord(docWith(start), "transactions", "t3", T1);
      StateStore writer;
      writer.loadDocument(doc, "");
      const Json p = Json::parse(writer.preparePatch().patch);
      // The disk gets the same patch that the read below is made from, so store and disk agree
      // before the first step.
      disk.apply(p);
      // The upserts of a patch have the same members as the records of a read, and settings are
      // name and text in both, so the patch can be handed back as a read.
      s.loadFromRead(documentFromRead(Json::obj({{"records", p["upserts"]}, {"settings", p["settings"]}})), "2024-05-05");
    }
    // Counts on through the whole round, and the "n" prefix differs from the starting "t", so an
    // added record never takes the id of an earlier one by accident.
    int nextId = 100;
    for (int step = 0; step < run.steps; ++step) {
      Json doc = s.state();
      // list refers into doc, so each case reads it before or within its assignment to doc, not
      // after.
      const Json& list = doc["transactions"];
      const size_t n = list.size();
      switch (rng() % 12) {
        case 0:  // edit one
          // The place and the source record are drawn separately. With place 4 and source 9,
          // record 4 is dropped without a tombstone and the id of record 9 occurs twice, so this
          // step tests more than a plain edit.
          if (n) doc = setTx(doc, rng() % n, list[rng() % n].with("amount", static_cast<int>(rng() % 1000)));
          break;
        case 1:  // delete with a tombstone
          if (n) doc = removeRecord(doc, "transactions", list[rng() % n]["id"].asString(), T1);
          break;
        case 2:  // add a few at the end or the front
        {
          JsonArray items = list.items().toVector();
          for (int k = 0; k < 3; ++k) {
            Json r = tx("n" + std::to_string(nextId++), k);
            if (rng() % 2) items.push_back(r);
            else items.insert(items.begin(), r);
          }
          doc = doc.with("transactions", Json::array(std::move(items)));
          break;
        }
        case 3:  // reorder
        {
          JsonArray items = list.items().toVector();
          // The record objects stay the same and only their places change, so the mapping must
          // find moved rows without taking them for new ones.
          std::shuffle(items.begin(), items.end(), rng);
          doc = doc.with("transactions", Json::array(std::move(items)));
          break;
        }
        case 4:  // drop without a tombstone
          if (n) {
            JsonArray items = list.items().toVector();
            items.erase(items.begin() + static_cast<long>(rng() % n));
            doc = doc.with("transactions", Json::array(std::move(items)));
          }
          break;
        case 5:  // a live record under a tombstoned key
          if (doc["_deleted"].size()) {
            const Json& t = doc["_deleted"][rng() % doc["_deleted"].size()];
            // The tombstone stays in _deleted, so one key now has a live record and a tombstone at
            // once.
            doc = doc.with("transactions", list.pushed(tx(t["id"].asString(), 77)));
          }
          break;
        case 6:  // a setting
          doc = doc.with("saveGoalPct", static_cast<int>(rng() % 50));
          break;
        case 7:  // edit two far apart
          // Changes at both ends leave a long unchanged middle, so the mapping can't treat
          // everything between the first and last change as changed without cost.
          if (n > 2) doc = setTx(setTx(doc, 0, list[0].with("notes", "x")), n - 1, list[n - 1].with("notes", "y"));
          break;
        case 8:  // a duplicate id inside the collection
          // Two records now claim one row. Which of them gets it must come out the same in the
          // stepwise patch and in the full mapping.
          if (n) doc = doc.with("transactions", list.pushed(list[rng() % n].with("amount", 5)));
          break;
        case 9:  // drop a chunk's worth (or one more) at the front
          if (n > 70) {
            JsonArray items = list.items().toVector();
            // Drops 64 or 65. With 64 the remaining rows move by exactly one chunk and old chunks
            // fit again; with 65 every row is one place off. The guard of 70 keeps the range
            // within the list.
            items.erase(items.begin(), items.begin() + 64 + static_cast<long>(rng() % 2));
            doc = doc.with("transactions", Json::array(std::move(items)));
          }
          break;
        case 10:  // drop a group's worth of chunks (or a chunk more) at the front
          if (n > 4200) {
            JsonArray items = list.items().toVector();
            // Drops 4096 or 4160 rows, that is 64 or 65 chunks. The guard of 4200 lies above the
            // larger of the two.
            items.erase(items.begin(), items.begin() + 4096 + (rng() % 2 ? 64 : 0));
            doc = doc.with("transactions", Json::array(std::move(items)));
          }
          break;
        default:  // add a chunk's worth at the front, one of them changed further back
        {
          JsonArray items = list.items().toVector();
          // Each record goes in before the last, so the 64 new ones stand in reverse order of
          // their numbers.
          for (int k = 0; k < 64; ++k) items.insert(items.begin(), tx("n" + std::to_string(nextId++), k));
          // After the shift by 64, place 100 holds what stood at place 36. The change lies behind
          // the moved boundary, so matching whole chunks from the end must stop before it.
          if (items.size() > 100) items[100] = items[100].with("notes", "moved");
          doc = doc.with("transactions", Json::array(std::move(items)));
          break;
        }
      }
      s.setState(doc, ctxAt(NOW));
      PreparedWrite w = s.preparePatch();
      // Drawn in every step, about one write in five fails. Its patch is not applied to the disk,
      // and the store is told so.
      const bool fail = rng() % 5 == 0;
      if (!w.patch.empty() && !fail) disk.apply(Json::parse(w.patch));
      s.writeDone(w.writeId, !fail);
      // After a failure the disk lags behind the document, so the comparison waits for the next
      // write that holds, which must bring the missed changes along.
      if (!fail) {
        const FakeStore want = expectedStore(s.state());
        ASSERT_EQ(disk.rows, want.rows) << "size " << size << " round " << round << " step " << step;
        ASSERT_EQ(disk.settings, want.settings) << "size " << size << " round " << round << " step " << step;
      }
    }
  }
}

// Changes that move the rows of a large collection by whole chunks and
// whole groups of chunks, each written and checked against the document.
TEST(Patch, ChangesThatMoveWholeChunksAndGroupsKeepTheStoreEqualToTheDocument) {
  // Copies the list into an array, lets edit change it and builds a new list. The records in it
  // remain the same objects, so only places change unless edit touches a record.
  const auto rebuilt = [](const Json& doc, const std::function<void(JsonArray&)>& edit) {
    JsonArray items = doc["transactions"].items().toVector();
    edit(items);
    return doc.with("transactions", Json::array(std::move(items)));
  };
  const auto dropFront = [&](long k) {
    // k is captured by value because the parameter is gone by the time the step runs; rebuilt can
    // be held by reference since it lasts as long as the test.
    return [&, k](const Json& d) { return rebuilt(d, [k](JsonArray& v) { v.erase(v.begin(), v.begin() + k); }); };
  };
  const auto addFront = [&](long k, const char* prefix) {
    return [&, k, prefix](const Json& d) {
      // Each step that adds uses its own prefix, so the new ids meet neither each other nor the
      // starting "t" ids.
      return rebuilt(d, [k, prefix](JsonArray& v) {
        for (long i = 0; i < k; ++i) v.insert(v.begin(), tx(prefix + std::to_string(i), static_cast<double>(i)));
      });
    };
  };
  const auto edit = [](size_t at) {
    return [at](const Json& d) { return setTx(d, at, d["transactions"][at].with("notes", "changed")); };
  };
  struct Step {
    const char* name;
    std::function<Json(const Json&)> change;
  };
  // The steps build on each other, so their order matters. The list goes from 9000 to 4904, to
  // 744, to 808, back to 4904 and then to 4906. An edit at 5000 is possible only before the first
  // drop, and one at 4100 only once a group has been added again.
  const Step steps[] = {
      {"one record in the second group", edit(5000)},
      {"the last record", [](const Json& d) { return setTx(d, d["transactions"].size() - 1, tx("t8999", 1)); }},
      {"a group's worth dropped at the front", dropFront(4096)},
      {"a group and a chunk dropped at the front", dropFront(4096 + 64)},
      {"a chunk's worth added at the front", addFront(64, "c")},
      {"one record in the first chunk", edit(3)},
      {"a group's worth added at the front", addFront(4096, "g")},
      {"one added at the front", addFront(1, "o")},
      {"one appended", [](const Json& d) { return d.with("transactions", d["transactions"].pushed(tx("end", 1))); }},
      {"one record in the middle", edit(4100)},
  };
  JsonArray start;
  for (int i = 0; i < 9000; ++i) start.push_back(tx("t" + std::to_string(i), i));
  StateStore s;
  FakeStore disk;
  // Nothing has been written yet, so the first step's patch carries all 9000 records along with
  // its own edit.
  s.loadDocument(docWith(start), "2024-05-05");
  for (const Step& step : steps) {
    s.setState(step.change(s.state()), ctxAt(NOW));
    PreparedWrite w = s.preparePatch();
    if (!w.patch.empty()) disk.apply(Json::parse(w.patch));
    s.writeDone(w.writeId, true);
    const FakeStore want = expectedStore(s.state());
    ASSERT_EQ(disk.rows, want.rows) << step.name;
    ASSERT_EQ(disk.settings, want.settings) << step.name;
  }
}

// ---------------------------------------------------------------------------
// Reading a db_read result

TEST(Read, MapsRowsAndSettingsBackWithWarningsForWhatIsSkipped) {
  // One row for each way a row can turn out: a is read, b and e are tombstones, c has no id in its
  // data, d doesn't parse and w belongs to an unknown collection. Among the settings, "broken"
  // doesn't parse and "transactions" has the name of a collection.
  const std::string text = R"({"records":[
    {"collection":"transactions","id":"a","data":"{\"id\":\"a\",\"amount\":1}","updated_at":null,"deleted_at":null},
    {"collection":"transactions","id":"b","data":"{}","updated_at":"2024-02-01T00:00:00.000Z","deleted_at":"2024-02-01T00:00:00.000Z"},
    {"collection":"transactions","id":"c","data":"{\"amount\":2}","updated_at":null,"deleted_at":null},
    {"collection":"accounts","id":"d","data":"{not json","updated_at":null,"deleted_at":null},
    {"collection":"widgets","id":"w","data":"{\"id\":\"w\"}","updated_at":null,"deleted_at":null},
    {"collection":"loans","id":"e","data":"{}","updated_at":null,"deleted_at":"2024-03-01T00:00:00.000Z"}],
    "settings":{"schemaVersion":"6","saveGoalPct":"30","broken":"{x","transactions":"null"}})";
  ReadResult r = documentFromReadText(text);
  // The setting named "transactions" holds null and must not overwrite the list built from the
  // records.
  EXPECT_EQ(r.document["transactions"].dump(), R"([{"id":"a","amount":1}])");
  // Tombstones are collected into _deleted across collections. e had no updated_at, so its
  // tombstone has no updatedAt member instead of a null one.
  EXPECT_EQ(r.document["_deleted"].dump(),
            R"([{"collection":"transactions","id":"b","updatedAt":"2024-02-01T00:00:00.000Z","deletedAt":"2024-02-01T00:00:00.000Z"},)"
            R"({"collection":"loans","id":"e","deletedAt":"2024-03-01T00:00:00.000Z"}])");
  EXPECT_EQ(r.document["saveGoalPct"].asNumber(), 30);
  EXPECT_FALSE(r.document.has("broken"));
  EXPECT_FALSE(r.document.has("widgets"));
  // The warnings are for c, d and "broken". The unknown collection and the setting with a
  // collection's name are passed over without one.
  ASSERT_EQ(r.warnings.size(), 3u);
  EXPECT_EQ(r.warnings[0].message, "Skipping record with no id");
  EXPECT_EQ(r.warnings[1].message, "Skipping unreadable record");
  EXPECT_EQ(r.warnings[2].message, "Skipping unreadable setting");

  // The next write mirrors the document: the unreadable rows and settings go,
  // rows of a collection this release does not know stay.
  StateStore s;
  s.loadFromRead(std::move(r), "2024-05-05");
  const Json p = Json::parse(s.preparePatch().patch);
  // Rows c and d are known by their keys even though their contents were of no use, so they can be
  // deleted. w is not among the deletes.
  EXPECT_EQ(p["deletes"].dump(), R"([{"collection":"accounts","id":"d"},{"collection":"transactions","id":"c"}])");
  EXPECT_EQ(p["settings_removed"].dump(), R"(["broken","transactions"])");
  EXPECT_EQ(p["upserts"].size(), 0u);  // rows read back identical are not written again
}

// Row a's text has spaces and the number 1.50, which the store would not write itself. It reads
// back as the same record, so it is left alone and starting the app doesn't rewrite rows for their
// form.
TEST(Read, AStoredTextThatReadsBackAsTheRecordIsNotWrittenAgainUntilItChanges) {
  const std::string text = R"({"records":[{"collection":"transactions","id":"a","data":"{\"id\": \"a\", \"amount\": 1.50}","updated_at":null,"deleted_at":null},{"collection":"transactions","id":"b","data":"{\"id\":\"b\",\"updatedAt\":\"2024-01-01T00:00:00.000Z\"}","updated_at":null,"deleted_at":null}],"settings":{}})";
  StateStore s;
  s.loadFromRead(documentFromReadText(text), "2024-05-05");
  // Row b's column disagrees with its record's stamp: it is written to match.
  PreparedWrite w = s.preparePatch();
  Json p = Json::parse(w.patch);
  ASSERT_EQ(p["upserts"].size(), 1u);
  EXPECT_EQ(p["upserts"][0]["id"].asString(), "b");
  EXPECT_EQ(p["upserts"][0]["updated_at"].asString(), "2024-01-01T00:00:00.000Z");
  s.writeDone(w.writeId, true);
  s.setState(setTx(s.state(), 0, s.state()["transactions"][0].with("amount", 2)), ctxAt(NOW));
  w = s.preparePatch();
  p = Json::parse(w.patch);
  ASSERT_EQ(p["upserts"].size(), 1u);
  // Once a changes, its text is written in the store's own form, without the spaces. The stamp
  // comes last because the record had none before.
  EXPECT_EQ(p["upserts"][0]["data"].asString(), R"({"id":"a","amount":2,"updatedAt":"2024-05-05T05:05:05.005Z"})");
}

// Valid JSON of the wrong kind and text that breaks off both end in JsonError, so a caller has one
// kind of failure to catch.
TEST(Read, NotAReadResultFails) {
  EXPECT_THROW(documentFromReadText("[1]"), JsonError);
  EXPECT_THROW(documentFromReadText("{"), JsonError);
}

// ---------------------------------------------------------------------------
// Merge

struct MergeCase {
  const char* name;
  const char* local;   // transactions, tombstones inlined
  const char* remote;
  const char* winner;  // expected merged transactions
  // Counts for the transactions collection only.
  MergeCounts counts;
  bool owesPush;
  // JSON text of the ids that both sides have and where the local copy won. A record only the
  // local side has is owed as well, but is not listed here.
  const char* ahead;
};

class Merge : public ::testing::TestWithParam<MergeCase> {};

// The rules apply in this order: the later stamp wins, any stamp beats none, at equal stamps the
// deleted copy wins, and after that the copy with the smaller canonical text. None of them asks
// which side is local, so two devices reach the same choice.
TEST_P(Merge, ChoosesTheWinnerAndCountsIt) {
  const MergeCase& c = GetParam();
  // Both sides get the same settings stamp and no settings, so owesPush can only come from the
  // records.
  const Json local = J(std::string(R"({"settingsUpdatedAt":"2024-01-01T00:00:00.000Z","transactions":)") + c.local + "}");
  const Json remote = J(std::string(R"({"settingsUpdatedAt":"2024-01-01T00:00:00.000Z","transactions":)") + c.remote + "}");
  const MergeResult r = mergeDocuments(local, remote, NOW);
  // The expected text is parsed and dumped to even out spacing, but the order of members stays. In
  // SameCopyIsUnchanged this shows that the local object is kept although the remote one is equal.
  EXPECT_EQ(r.state["transactions"].dump(), J(c.winner).dump());
  const MergeCounts& got = r.stats[0];
  EXPECT_EQ(got.added, c.counts.added);
  EXPECT_EQ(got.updated, c.counts.updated);
  EXPECT_EQ(got.unchanged, c.counts.unchanged);
  EXPECT_EQ(got.conflicts, c.counts.conflicts);
  EXPECT_EQ(got.localOnly, c.counts.localOnly);
  EXPECT_EQ(r.owesPush, c.owesPush);
  EXPECT_EQ(r.toJson(false)["ahead"]["transactions"].dump(), c.ahead);
}

// For a record on both sides, updated means that the remote copy won, conflicts that the local one
// did, and unchanged that they were equal. added and localOnly are for records found on one side
// only.
MergeCounts mc(int added, int updated, int unchanged, int conflicts, int localOnly) {
  MergeCounts m;
  m.added = added;
  m.updated = updated;
  m.unchanged = unchanged;
  m.conflicts = conflicts;
  m.localOnly = localOnly;
  return m;
}

// In the last case the later b takes the place of the first b at the front, and the record without
// an id is dropped. c is found only remotely and goes to the end. That makes one added (c), one
// unchanged (a) and one local only (b), and b is why a push is owed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Merge,
    ::testing::Values(
        MergeCase{"RemoteOnlyIsAdded", "[]", R"([{"id":"a","updatedAt":"1"}])", R"([{"id":"a","updatedAt":"1"}])",
                  mc(1, 0, 0, 0, 0), false, "[]"},
        MergeCase{"LocalOnlyIsKeptAndOwed", R"([{"id":"a","updatedAt":"1"}])", "[]", R"([{"id":"a","updatedAt":"1"}])",
                  mc(0, 0, 0, 0, 1), true, "[]"},
        MergeCase{"SameCopyIsUnchanged", R"([{"id":"a","x":1,"updatedAt":"1"}])", R"([{"updatedAt":"1","x":1,"id":"a"}])",
                  R"([{"id":"a","x":1,"updatedAt":"1"}])", mc(0, 0, 1, 0, 0), false, "[]"},
        MergeCase{"NewerRemoteWins", R"([{"id":"a","x":1,"updatedAt":"1"}])", R"([{"id":"a","x":2,"updatedAt":"2"}])",
                  R"([{"id":"a","x":2,"updatedAt":"2"}])", mc(0, 1, 0, 0, 0), false, "[]"},
        MergeCase{"NewerLocalWinsAndIsAhead", R"([{"id":"a","x":1,"updatedAt":"3"}])",
                  R"([{"id":"a","x":2,"updatedAt":"2"}])", R"([{"id":"a","x":1,"updatedAt":"3"}])", mc(0, 0, 0, 1, 0),
                  true, R"(["a"])"},
        MergeCase{"AnyStampBeatsNone", R"([{"id":"a","x":1}])", R"([{"id":"a","x":2,"updatedAt":"1"}])",
                  R"([{"id":"a","x":2,"updatedAt":"1"}])", mc(0, 1, 0, 0, 0), false, "[]"},
        MergeCase{"EqualStampsTheDeletedCopyWinsRemote", R"([{"id":"a","x":1,"updatedAt":"5"}])",
                  R"([{"id":"a","updatedAt":"5","deletedAt":"5"}])", R"([{"id":"a","updatedAt":"5","deletedAt":"5"}])",
                  mc(0, 1, 0, 0, 0), false, "[]"},
        MergeCase{"EqualStampsTheDeletedCopyWinsLocal", R"([{"id":"a","updatedAt":"5","deletedAt":"5"}])",
                  R"([{"id":"a","x":1,"updatedAt":"5"}])", R"([{"id":"a","updatedAt":"5","deletedAt":"5"}])",
                  mc(0, 0, 0, 1, 0), true, R"(["a"])"},
        MergeCase{"EqualStampsSmallerCanonicalTextWinsRemote", R"([{"id":"a","x":2,"updatedAt":"5"}])",
                  R"([{"id":"a","x":1,"updatedAt":"5"}])", R"([{"id":"a","x":1,"updatedAt":"5"}])", mc(0, 1, 0, 0, 0),
                  false, "[]"},
        MergeCase{"EqualStampsSmallerCanonicalTextWinsLocal", R"([{"id":"a","x":1,"updatedAt":"5"}])",
                  R"([{"id":"a","x":2,"updatedAt":"5"}])", R"([{"id":"a","x":1,"updatedAt":"5"}])", mc(0, 0, 0, 1, 0),
                  true, R"(["a"])"},
        MergeCase{"OrderIsLocalThenRemoteOnlyAndLaterDuplicatesReplace",
                  R"([{"id":"b","updatedAt":"1"},{"id":"a","updatedAt":"1"},{"id":"b","v":2,"updatedAt":"1"},{"x":"no id"}])",
                  R"([{"id":"c","updatedAt":"1"},{"id":"a","updatedAt":"1"}])",
                  R"([{"id":"b","v":2,"updatedAt":"1"},{"id":"a","updatedAt":"1"},{"id":"c","updatedAt":"1"}])",
                  mc(1, 0, 1, 0, 1), true, "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SettingsMergeCase {
  const char* name;
  const char* local;
  const char* remote;
  // Includes settingsUpdatedAt as the last member, where the test puts it.
  const char* expected;  // the merged document's settings
  bool owesPush;
};

class SettingsMerge : public ::testing::TestWithParam<SettingsMergeCase> {};

// Settings have one stamp between them, so one side wins with its whole set; unlike records, they
// are not mixed one by one.
TEST_P(SettingsMerge, TheNewerSettingsWinAsAWhole) {
  const auto& c = GetParam();
  const MergeResult r = mergeDocuments(J(c.local), J(c.remote), NOW);
  // settingsOf leaves the stamp out, so it is added back for the comparison. When neither side has
  // a stamp, it shows as null.
  EXPECT_EQ(settingsOf(r.state).with("settingsUpdatedAt", r.state["settingsUpdatedAt"]).dump(), J(c.expected).dump());
  EXPECT_EQ(r.owesPush, c.owesPush);
}

// In the first case the remote side is newer: a becomes 5, b goes because the remote lacks it, and
// c is added. schemaVersion stays at 6 although the remote has none, so it is not treated as one
// of the settings to replace. At equal stamps the remote values are taken and nothing is owed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsMerge,
    ::testing::Values(
        SettingsMergeCase{"NewerRemoteReplacesAndRemoves", R"({"settingsUpdatedAt":"1","a":1,"b":2,"schemaVersion":6})",
                          R"({"settingsUpdatedAt":"2","a":5,"c":3})",
                          R"({"a":5,"schemaVersion":6,"c":3,"settingsUpdatedAt":"2"})", false},
        SettingsMergeCase{"OlderRemoteIsIgnoredAndOwed", R"({"settingsUpdatedAt":"3","a":1})",
                          R"({"settingsUpdatedAt":"2","a":5})", R"({"a":1,"settingsUpdatedAt":"3"})", true},
        SettingsMergeCase{"EqualStampsDifferentValuesTakeRemote", R"({"settingsUpdatedAt":"2","a":1})",
                          R"({"settingsUpdatedAt":"2","a":5})", R"({"a":5,"settingsUpdatedAt":"2"})", false},
        SettingsMergeCase{"BothWithoutStampsKeepLocal", R"({"a":1})", R"({"a":5})", R"({"a":1,"settingsUpdatedAt":null})",
                          false}),
    [](const auto& info) { return std::string(info.param.name); });

// Merges in both directions, as two devices would. Record a ends with x 1, whose text is smaller,
// and b ends deleted, whichever side is local. stableJson is used so that the order of members
// doesn't count.
TEST(MergeMore, BothDevicesAgreeOnTheWinner) {
  const Json a = J(R"({"transactions":[{"id":"a","x":2,"updatedAt":"5"},{"id":"b","updatedAt":"5"}]})");
  const Json b = J(R"({"transactions":[{"id":"a","x":1,"updatedAt":"5"},{"id":"b","updatedAt":"5","deletedAt":"5"}]})");
  EXPECT_EQ(stableJson(mergeDocuments(a, b, NOW).state["transactions"]),
            stableJson(mergeDocuments(b, a, NOW).state["transactions"]));
}

TEST(MergeMore, ApplyCloudSyncSplitsTombstonesBackOutWithoutStamping) {
  StateStore s;
  s.loadDocument(docWith({tx("a", 1), tx("b", 2)}), "2024-05-05");
  const Json remote = docWith({tx("b", 2)}).with(
      "_deleted", Json::arr({J(R"({"collection":"transactions","id":"a","updatedAt":"2024-02-01T00:00:00.000Z","deletedAt":"2024-02-01T00:00:00.000Z"})")}));
  // The merge works on lists with tombstones among the records. The tombstone of a, from February,
  // beats the live copy stamped T0 and counts as updated; afterwards it belongs in _deleted again,
  // not in the list.
  const MergeResult r = s.applyCloudSync(remote, ctxAt(NOW));
  EXPECT_EQ(r.stats[0].updated, 1);
  EXPECT_EQ(r.stats[0].unchanged, 1);
  EXPECT_EQ(s.state()["transactions"].dump(), docWith({tx("b", 2)})["transactions"].dump());
  EXPECT_EQ(s.state()["_deleted"][0]["id"].asString(), "a");
  // The context has NOW, yet the stamp stays T0. A merge that stamped its result would make it
  // look newer than the remote copy it came from.
  EXPECT_EQ(s.state()["settingsUpdatedAt"].asString(), T0);
}

// ---------------------------------------------------------------------------
// Undo

TEST(Undo, RestoringDeletedTransactionsAndDeletingThemAgain) {
  StateStore s;
  s.loadDocument(docWith({tx("a", 1), tx("b", 2), tx("c", 3), tx("d", 4)}), "2024-05-05");
  // The list is pushed before the change, because undo brings back exactly what was pushed.
  s.pushUndo(s.state()["transactions"]);
  Json doc = s.state();
  for (const char* id : {"a", "b", "c"}) doc = removeRecord(doc, "transactions", id, T1);
  s.setState(doc, ctxAt(T1));
  ASSERT_EQ(s.state()["_deleted"].size(), 3u);
  EXPECT_TRUE(s.canUndo());
  // Only d is left, so it is the first record; its object is kept to compare identity after the
  // undo.
  const Json kept = s.state()["transactions"][0];

  // The records that come back are stamped with the time of the undo, NOW, not their old T0. That
  // is later than the T1 of their tombstones, so the restored copies win a merge with a device
  // that has seen the deletion.
  ASSERT_TRUE(s.undo(NOW));
  EXPECT_FALSE(s.canUndo());
  EXPECT_TRUE(s.canRedo());
  const Json& list = s.state()["transactions"];
  ASSERT_EQ(list.size(), 4u);
  for (const char* id : {"a", "b", "c"}) EXPECT_EQ((*findById(list, id))["updatedAt"].asString(), NOW) << id;
  EXPECT_TRUE(findById(list, "d")->same(kept));  // the record that stayed is not stamped
  // The tombstones must go as well; one left behind would take the row of the restored record in
  // the next patch.
  EXPECT_EQ(s.state()["_deleted"].size(), 0u);

  const char* later = "2024-06-06T06:06:06.006Z";
  // Redo deletes the three again with fresh tombstones. Their stamp has to be later than the NOW
  // that undo gave the records, or the deletion would lose the next merge.
  ASSERT_TRUE(s.redo(later));
  EXPECT_EQ(s.state()["transactions"].size(), 1u);
  ASSERT_EQ(s.state()["_deleted"].size(), 3u);
  for (const Json& t : s.state()["_deleted"].items()) {
    EXPECT_EQ(t["updatedAt"].asString(), later);
    EXPECT_EQ(t["deletedAt"].asString(), later);
  }
  EXPECT_TRUE(s.canUndo());
  EXPECT_FALSE(s.canRedo());
}

TEST(Undo, KeepsThirtyStepsAndDropsTheOldest) {
  StateStore s;
  s.loadDocument(docWith({}), "2024-05-05");
  // 31 entries, step0 to step30, are one more than the history keeps, so step0 falls out. Undo
  // then goes from step30 back to step1, which is 30 steps.
  for (int i = 0; i < 31; ++i) s.pushUndo(Json::arr({tx("step" + std::to_string(i), i)}));
  int undone = 0;
  std::string last;
  while (s.undo(NOW)) {
    ++undone;
    last = s.state()["transactions"][0]["id"].asString();
  }
  EXPECT_EQ(undone, 30);
  EXPECT_EQ(last, "step1");
  EXPECT_FALSE(s.undo(NOW));
}

TEST(Undo, SettingsTravelWithTheEntry) {
  StateStore s;
  s.loadDocument(docWith({tx("a", 1)}, Json::obj({{"merchants", J(R"({"X":"Y"})")}})), "2024-05-05");
  // The second argument holds the old values of the settings the coming change touches. Undo puts
  // them back and keeps the present values for redo.
  s.pushUndo(s.state()["transactions"], Json::obj({{"merchants", s.state()["merchants"]}}));
  s.setPartial(Json::obj({{"merchants", J(R"({"X":"Z"})")}}), ctxAt(T1));
  ASSERT_TRUE(s.undo(NOW));
  EXPECT_EQ(s.state()["merchants"].dump(), R"({"X":"Y"})");
  // Undoing a setting is a settings change like any other and gets the time of the undo.
  EXPECT_EQ(s.state()["settingsUpdatedAt"].asString(), NOW);
  ASSERT_TRUE(s.redo(T1));
  EXPECT_EQ(s.state()["merchants"].dump(), R"({"X":"Z"})");
}

TEST(Undo, APushEmptiesRedoAndClearingEmptiesBoth) {
  StateStore s;
  s.loadDocument(docWith({tx("a", 1)}), "2024-05-05");
  s.pushUndo(s.state()["transactions"]);
  s.undo(NOW);
  EXPECT_TRUE(s.canRedo());
  // A new entry starts from the undone state, so the steps that redo held no longer follow on from
  // it and are dropped.
  s.pushUndo(s.state()["transactions"]);
  EXPECT_FALSE(s.canRedo());
  s.clearUndo();
  EXPECT_FALSE(s.canUndo());
}

// ---------------------------------------------------------------------------
// Clearing the device and the receipt guard

TEST(ClearDevice, EmptiesTheDocumentAndTheHistoriesAndNamesTheConnections) {
  // Starts from a confirmed write, so that the row of a is known and its removal shows up in the
  // patch.
  WrittenStore w(docWith({tx("a", 1)}, Json::obj({{"apiConnections", J(R"([{"id":"c1"},{"id":"c2"}])")}})));
  w.store.pushUndo(w.store.state()["transactions"]);
  const auto ids = w.store.clearDeviceData(J(R"({"transactions":[],"_deleted":[]})"));
  // The ids come from the document as it was before clearing, in list order; afterwards the
  // connections are gone from the state.
  EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2"}));
  EXPECT_FALSE(w.store.canUndo());
  EXPECT_EQ(w.store.state()["transactions"].size(), 0u);
  const Json p = w.patch();
  // A plain delete and no tombstone: the device is emptied, but a later merge finds no deletion of
  // a to pass on.
  EXPECT_EQ(p["deletes"].dump(), R"([{"collection":"transactions","id":"a"}])");
  // The new document names no connections, yet the patch writes an empty list, so missing settings
  // are filled with their defaults.
  EXPECT_EQ(p["settings"]["apiConnections"].asString(), "[]");
  // The cleared document has no settings stamp, so the old one is removed from the store and not
  // kept.
  EXPECT_EQ(p["settings_removed"].dump(), R"(["settingsUpdatedAt"])");
}

TEST(ReceiptGuard, ProtectsReferencedNamesAndRecentlyDeletedIds) {
  StateStore s;
  // The guard answers with bare file names, without the "receipt:" in front.
  Json doc = docWith({tx("a", 1).with("receipt", "receipt:a-1.jpg"), tx("b", 2).with("receipt", "receipt:b-1.jpg")});
  // At NOW the tombstone "old" is 34 days old and "new" 4 days. Only the recent one protects its
  // id, and the account's tombstone doesn't count because only transactions carry receipts here.
  doc = doc.with("_deleted", J(R"([
    {"collection":"transactions","id":"old","updatedAt":"2024-04-01T00:00:00.000Z","deletedAt":"2024-04-01T00:00:00.000Z"},
    {"collection":"transactions","id":"new","updatedAt":"2024-05-01T00:00:00.000Z","deletedAt":"2024-05-01T00:00:00.000Z"},
    {"collection":"accounts","id":"acc","updatedAt":"2024-05-01T00:00:00.000Z","deletedAt":"2024-05-01T00:00:00.000Z"}])"));
  s.loadDocument(doc, "2024-05-05");
  // Keeps the list with b in the undo history. After b is removed below, its receipt is named by
  // that entry alone and must still be protected, since an undo would need the file again.
  s.pushUndo(s.state()["transactions"]);
  s.setState(removeRecord(s.state(), "transactions", "b", NOW), ctxAt(NOW));
  const Json g = s.receiptGuard(NOW);
  EXPECT_EQ(g["protectedNames"].dump(), R"(["a-1.jpg","b-1.jpg"])");
  EXPECT_EQ(g["restorableNames"].dump(), R"(["a-1.jpg","b-1.jpg"])");
  EXPECT_EQ(g["protectedTxIds"].dump(), R"(["b","new"])");
  EXPECT_EQ(g["liveNames"].dump(), "[]");  // nothing written yet
}

// ---------------------------------------------------------------------------
// The session operations

TEST(StoreOps, ASessionLoadsChangesAndAnswersPatches) {
  resetSessionStore();
  // The local name hides tolvar::call, so calls to the real one are qualified. An answer holds
  // either "ok" with the result or "error" with a message; this helper expects the first.
  auto call = [](const char* op, const std::string& args) {
    const Json answer = Json::parse(tolvar::call(op, args));
    EXPECT_FALSE(answer.has("error")) << op << ": " << answer.dump();
    return answer["ok"];
  };
  call("storeLoad", R"({"read":{"records":[{"collection":"transactions","id":"a","data":"{\"id\":\"a\",\"amount\":1,\"updatedAt\":\"2024-01-01T00:00:00.000Z\"}","updated_at":"2024-01-01T00:00:00.000Z","deleted_at":null}],"settings":{"schemaVersion":"6"}},"today":"2024-05-05"})");
  Json w = call("storePreparePatch", "{}");
  // Confirms the first write, so that the next patch holds the one changed record and not the
  // remains of loading.
  call("storeWriteDone", R"({"writeId":)" + w["writeId"].dump() + R"(,"ok":true})");
  Json changed = call("storeChange", R"({"op":"updateRecord","args":{"collection":"transactions","id":"a","fields":{"amount":2}},"now":"2024-05-05T05:05:05.005Z"})");
  EXPECT_TRUE(changed["changed"].asBool());
  w = call("storePreparePatch", "{}");
  const Json p = Json::parse(w["patch"].asString());
  ASSERT_EQ(p["upserts"].size(), 1u);
  EXPECT_EQ(p["upserts"][0]["data"].asString(), R"({"id":"a","amount":2,"updatedAt":"2024-05-05T05:05:05.005Z"})");
  // An operation the session doesn't know gives an answer with an error and no exception, so the
  // caller on the other side of the text interface can read it.
  const Json unknown = Json::parse(tolvar::call("storeChange", R"({"op":"nope","now":"2024-05-05T05:05:05.005Z"})"));
  EXPECT_EQ(unknown["error"].asString(), "unknown change: nope");
  const Json badNow = Json::parse(tolvar::call("storeUndo", R"({"now":"yesterday"})"));
  EXPECT_TRUE(badNow.has("error"));
  resetSessionStore();
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// The record texts in a patch are escaped as JSON.stringify escapes them:
// quotes, backslashes, control characters, and surrogates kept from a lone
// escape; an ordinary character whose encoding starts like a surrogate's
// (U+D7FF) is written as it is.
TEST(StorePatch, RecordTextsAreEscapedLikeJsonStringify) {
  // The record brings its own id and stamp, so setState adds nothing and its text stays the one
  // written here.
  const Json rec = J(R"({"id":"q","updatedAt":"2024-01-01T00:00:00.000Z",)"
                     R"("notes":"say \"hi\" \\ back\\slash\n\t\r\b\f\u0001\u001f end",)"
                     R"("lone":"\ud800x\udfff","edge":"\ud7ff\ue000","pair":"\ud83d\ude00"})");
  WrittenStore w(docWith({}));
  w.store.setState(w.store.state().with("transactions", Json::arr({rec})), ctxAt(NOW));
  PreparedWrite pw = w.store.preparePatch();
  std::string expected;
  // dump() already gives escaped JSON, and putting that text into the patch escapes it once more.
  // Comparing the raw text finds an escape written in another way, which parsing would hide.
  appendJsonString(expected, rec.dump());
  // The member name before and the comma after tie the match to the whole value, not just a part
  // of it.
  EXPECT_NE(pw.patch.find(",\"data\":" + expected + ","), std::string::npos) << pw.patch;
  const Json p = Json::parse(pw.patch);
  ASSERT_EQ(p["upserts"].size(), 1u);
  EXPECT_EQ(p["upserts"][0]["data"].asString(), rec.dump());
  w.store.writeDone(pw.writeId, true);
}

// addRecords stamps what it adds as the store's stamping would: records
// with an id and no stamp get now, stamped records keep their stamp, records
// without an id get an id and now.
TEST(StoreOps, AddRecordsStampsLikeTheStoreAndTakesStagedArguments) {
  resetSessionStore();
  auto call = [](const char* op, const std::string& args) {
    const Json answer = Json::parse(tolvar::call(op, args));
    EXPECT_FALSE(answer.has("error")) << op << ": " << answer.dump();
    return answer["ok"];
  };
  call("storeLoad", R"({"document":null,"today":"2024-05-05"})");
  const std::string records =
      R"([{"id":"n","amount":1},{"id":"s","amount":2,"updatedAt":"2023-01-01T00:00:00.000Z"},)"
      R"({"amount":3},{"id":"e","updatedAt":""},7])";
  call("storeStageArgs", R"({"name":"imp","args":{"collection":"transactions","records":)" + records + "}}");
  const std::string now = R"("now":"2024-05-05T05:05:05.005Z")";
  const Json changed = call("storeChange", R"({"op":"addRecords","argsFrom":"imp",)" + now + "}");
  EXPECT_TRUE(changed["changed"].asBool());
  // The same records put through stampChange directly serve as the measure for what addRecords
  // must give.
  const Json byStore = stampChange(emptyState(), emptyState().with("transactions", J(records)), ctxAt(NOW));
  const Json list = call("storeGet", R"({"keys":["transactions"]})")["transactions"];
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].dump(), R"({"id":"n","amount":1,"updatedAt":"2024-05-05T05:05:05.005Z"})");
  EXPECT_EQ(list[1].dump(), byStore["transactions"][1].dump());
  // An empty stamp counts as none, and the new one takes its place in the record.
  EXPECT_EQ(list[3].dump(), R"({"id":"e","updatedAt":"2024-05-05T05:05:05.005Z"})");
  EXPECT_EQ(list[4].dump(), "7");
  // The id is made from the session's own random bytes, so it can't be compared with byStore;
  // place 2 is therefore missing from the loop below.
  EXPECT_TRUE(list[2]["id"].isString());
  EXPECT_EQ(list[2]["updatedAt"].asString(), NOW);
  for (size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(list[i].dump(), byStore["transactions"][i].dump()) << i;
  // Staged arguments are taken by the change that names them.
  const Json again = Json::parse(tolvar::call("storeChange", R"({"op":"addRecords","argsFrom":"imp",)" + now + "}"));
  EXPECT_EQ(again["error"].asString(), "no staged arguments named imp");
  resetSessionStore();
}

// Asks again after each kind of change to a list that shares most of its records with the one
// before, so a position remembered from an earlier list would show up as a wrong answer.
TEST(FindRecordIndex, FollowsReplacementsInsertionsAndRemovals) {
  Json list = Json::arr({tx("a", 1), tx("b", 2), tx("c", 3)});
  EXPECT_EQ(findRecordIndex(list, "b"), 1);
  list = list.withItem(1, tx("b", 20));  // replaced in place: positions kept
  EXPECT_EQ(findRecordIndex(list, "b"), 1);
  EXPECT_EQ(findRecordIndex(list, "c"), 2);
  JsonArray items = list.items().toVector();
  items.insert(items.begin(), tx("z", 0));
  list = Json::array(std::move(items));
  // z was put in front, so c moves from 2 to 3.
  EXPECT_EQ(findRecordIndex(list, "c"), 3);
  EXPECT_EQ(findRecordIndex(list, "z"), 0);
  list = list.withItem(0, tx("y", 0));  // same place, another id: rebuilt
  EXPECT_EQ(findRecordIndex(list, "z"), -1);
  EXPECT_EQ(findRecordIndex(list, "y"), 0);
  // A null in place of a list gives -1, the same answer as an id that isn't there.
  EXPECT_EQ(findRecordIndex(Json(), "a"), -1);
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

TEST(ReadInOnePass, GivesWhatTheParsedReadGives) {
  // Holds what a reader working straight through the text has to step over or refuse: an extra
  // nested member, a number where data should be text, a setting that is an object, an unknown
  // member at the end, and escapes inside escaped text.
  const std::string read = R"({"records":[
    {"collection":"transactions","id":"a","data":"{\"id\":\"a\",\"amount\":1,\"tags\":[1,{\"x\":\"\\u00e9\"}]}","updated_at":"2024-01-01T00:00:00.000Z","deleted_at":null,"extra":{"nested":[1,2]}},
    {"collection":"transactions","id":"b","data":"{}","updated_at":null,"deleted_at":"2024-02-01T00:00:00.000Z"},
    {"collection":"accounts","id":"c","data":42,"updated_at":null,"deleted_at":null}],
    "settings":{"saveGoalPct":"30","odd":{"not":"text"},"merchants":"{\"X\":\"Y\"}"},"other":[1,2,3]})";
  std::string today;
  // today is filled in through the second parameter, from the same pass that builds the document.
  const ReadResult one = documentFromReadArguments(R"({"today":"2024-05-05","read":)" + read + "}", today);
  const ReadResult two = documentFromRead(Json::parse(read));
  EXPECT_EQ(today, "2024-05-05");
  EXPECT_EQ(one.document.dump(), two.document.dump());
  EXPECT_EQ(one.rows.size(), two.rows.size());
  ASSERT_EQ(one.warnings.size(), two.warnings.size());
  for (size_t i = 0; i < one.warnings.size(); ++i) EXPECT_EQ(one.warnings[i].message, two.warnings[i].message);
  // Checked against a fixed text too, since two readers that were wrong in the same way would
  // still agree with each other.
  EXPECT_EQ(one.document["merchants"].dump(), R"({"X":"Y"})");
}

TEST(ReadInOnePass, RefusesWhatIsNotARead) {
  std::string today;
  // In order: no read at all, arguments that are not an object, text that breaks off inside the
  // records, and text left over after the closing brace.
  EXPECT_THROW(documentFromReadArguments(R"({"today":"2024-05-05"})", today), JsonError);
  EXPECT_THROW(documentFromReadArguments(R"([1])", today), JsonError);
  EXPECT_THROW(documentFromReadArguments(R"({"read":{"records":[)", today), JsonError);
  EXPECT_THROW(documentFromReadArguments(R"({"read":{}} x)", today), JsonError);
  EXPECT_THROW(documentFromReadText("[1]"), JsonError);
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

TEST(ReadInOnePass, ALoneSurrogateEscapeStillReads) {
  const std::string read =
      R"({"records":[{"collection":"transactions","id":"a","data":"{\"id\":\"a\",\"d\":\"\ud800\"}","updated_at":null,"deleted_at":null}],"settings":{}})";
  std::string today;
  const ReadResult r = documentFromReadArguments(R"({"today":"2024-05-05","read":)" + read + "}", today);
  EXPECT_EQ(today, "2024-05-05");
  // The record must come through whole; dropped as unreadable, its row would be deleted by the
  // next write.
  ASSERT_EQ(r.document["transactions"].size(), 1u);
  EXPECT_EQ(r.document["transactions"][0]["id"].asString(), "a");
}

}  // namespace
}  // namespace tolvar
