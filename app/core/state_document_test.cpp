/*
 * Checks the state document operations against literal JSON, first by direct calls and at the end
 * through the by-name interface. Results are compared in three ways: by dump() where member order
 * counts, by canonical text where it does not, and by Json::same where the very input or a shared
 * member must come back. The split tests also depend on the installed pair repair, which is shared
 * by the whole program, so two fixtures swap it before a test and put the former one back
 * afterwards.
 */
#include "core/state_document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "core/ops.hpp"

namespace tolvar {
namespace {

// Member order in the text survives into dump(), so expectations written as exact text depend on
// the order used in the fixture.
Json J(std::string_view text) { return Json::parse(text); }

// The engine takes its stamps as arguments, so these values reappear letter for letter in the
// expected documents below; changing one means changing those texts too.
constexpr std::string_view T1 = "2024-03-01T10:00:00.000Z";
constexpr std::string_view T2 = "2024-03-02T11:30:00.250Z";

// Installs a pair repair that marks the transaction list, so tests see that
// splitting ran it, and restores whatever the program had installed.
class WithMarkingRepair : public ::testing::Test {
 protected:
  // Adds its marker even when there is nothing to repair, unlike a real repair, so the marker
  // proves that the hook ran. It is static because setPairRepair takes a plain function pointer,
  // which an ordinary member function cannot become.
  static Json mark(const Json& transactions) { return transactions.pushed(Json::obj({{"repaired", true}})); }
  // setPairRepair hands back the repair it replaces; keeping that value is the only way this
  // fixture can restore it.
  void SetUp() override { before_ = setPairRepair(&mark); }
  // Without this step the marker would turn up in the transactions of later tests that split a
  // document in the same process.
  void TearDown() override { setPairRepair(before_); }
  TransactionListRepair before_ = nullptr;
};

// Installs a null repair for the tests that expect splitTombstones to hand back the very
// transaction list, so that no repair left by other code can affect them.
class WithoutRepair : public ::testing::Test {
 protected:
  void SetUp() override { before_ = setPairRepair(nullptr); }
  void TearDown() override { setPairRepair(before_); }
  TransactionListRepair before_ = nullptr;
};

// ---------------------------------------------------------------------------
// Shape

TEST(EmptyState, HoldsEveryKnownSettingAtItsEmptyValue) {
  const Json s = emptyState();
  // The collection name is streamed into the failure message, since the loop would otherwise not
  // show which of the seven was wrong.
  for (std::string_view c : COLLECTIONS) EXPECT_EQ(s.get(c), Json::array()) << c;
  EXPECT_EQ(s.get("_deleted"), Json::array());
  // The literal 6 is deliberate: a comparison with SCHEMA_VERSION alone would still pass after the
  // constant changed. A new layout version has to be entered here, in the next check and in the
  // settings text below.
  EXPECT_EQ(s.get("schemaVersion"), Json(6));
  EXPECT_EQ(SCHEMA_VERSION, 6);
  // An empty document has no settings stamp of its own; ensureStamps later fills the gap with
  // EPOCH_STAMP, the earliest stamp these documents normally hold.
  EXPECT_FALSE(s.has("settingsUpdatedAt"));
  const Json settings = J(R"({"schemaVersion":6,"merchants":{},"merchantCategories":{},"recurringDecisions":{},
    "reminders":[],"investGoalPct":25,"saveGoalPct":25,"hiddenBankAccounts":[],"budgetCaps":{},
    "portfolioCurrentValue":0,"deletedCategories":[],"customCategories":[],"customProfiles":null,
    "apiConnections":[]})");
  // The whole set of settings is compared, so a setting added to emptyState or dropped from it
  // fails here until the expected text follows. Canonical comparison leaves the order of the
  // members free.
  EXPECT_TRUE(canonicalEqual(settingsOf(s), settings)) << settingsOf(s).dump();
  // These members must be absent, not null or empty: canonical text tells a missing member from a
  // null one, so storing a null would make two otherwise equal documents differ.
  for (const char* absent : {"banks", "taxWithheld", "hospitalCover", "exportIdentity"}) EXPECT_FALSE(s.has(absent));
}

// The order is spelled out again because it shows in results: walks over the collections follow
// it, and so does the order of the entries that splitTombstones writes to _deleted.
TEST(Collections, AreWalkedInTheirFixedOrder) {
  const std::vector<std::string_view> expected = {"transactions", "accounts", "holdings", "savingsAccounts",
                                                  "loans",        "pledges",  "receipts"};
  EXPECT_EQ(std::vector<std::string_view>(COLLECTIONS.begin(), COLLECTIONS.end()), expected);
  EXPECT_EQ(EPOCH_STAMP, "1970-01-01T00:00:00.000Z");
}

// One member name with the expected answer of each predicate. In the cases below a collection is
// in neither settings set, and a compared setting is also a stored one.
struct MemberCase {
  const char* key;
  bool collection, stored, compared;
};
// GoogleTest prints a parameter through this operator and would otherwise show raw bytes. It sits
// in the type's own namespace so that it is found, and the quotes keep the empty key visible.
std::ostream& operator<<(std::ostream& os, const MemberCase& c) { return os << '"' << c.key << '"'; }
class MemberSets : public ::testing::TestWithParam<MemberCase> {};
TEST_P(MemberSets, SortMembersIntoTheThreeSets) {
  const MemberCase& c = GetParam();
  EXPECT_EQ(isCollectionKey(c.key), c.collection);
  EXPECT_EQ(isStoredSettingKey(c.key), c.stored);
  EXPECT_EQ(isComparedSettingKey(c.key), c.compared);
}
// The two stamp-like settings are stored but not compared, and _deleted belongs to no set. An
// unknown name counts as a setting, so members added by a newer release are kept; matching is
// case-sensitive, which makes "Transactions" a setting as well.
INSTANTIATE_TEST_SUITE_P(Keys, MemberSets,
                         ::testing::Values(MemberCase{"transactions", true, false, false},
                                           MemberCase{"receipts", true, false, false},
                                           MemberCase{"savingsAccounts", true, false, false},
                                           MemberCase{"_deleted", false, false, false},
                                           MemberCase{"settingsUpdatedAt", false, true, false},
                                           MemberCase{"schemaVersion", false, true, false},
                                           MemberCase{"merchants", false, true, true},
                                           MemberCase{"somethingNewer", false, true, true},
                                           MemberCase{"Transactions", false, true, true},
                                           MemberCase{"", false, true, true}));

// ---------------------------------------------------------------------------
// Stamps and ids

struct IsoCase {
  // A double, so that the cases can hold fractions of a millisecond and both ends of the date
  // range.
  double ms;
  const char* iso;
};
std::ostream& operator<<(std::ostream& os, const IsoCase& c) { return os << c.iso; }
class NowIso : public ::testing::TestWithParam<IsoCase> {};
TEST_P(NowIso, WritesTheInstantAsJavaScriptDoes) { EXPECT_EQ(nowIso(GetParam().ms), GetParam().iso); }
// The cases cover leap days, both sides of 1970, and the switch to six-digit signed years. The
// last instant of 9999 is 253402300799999, and one millisecond later the year is written +010000;
// below year 0 the sign turns negative. The last two cases are the outermost instants that are
// still accepted.
INSTANTIATE_TEST_SUITE_P(
    Instants, NowIso,
    ::testing::Values(IsoCase{0, "1970-01-01T00:00:00.000Z"}, IsoCase{-1, "1969-12-31T23:59:59.999Z"},
                      IsoCase{1.5, "1970-01-01T00:00:00.001Z"},   // fractions are cut off
                      IsoCase{-1.5, "1969-12-31T23:59:59.999Z"},  // towards zero
                      IsoCase{1709164800000, "2024-02-29T00:00:00.000Z"},
                      IsoCase{951782400000, "2000-02-29T00:00:00.000Z"},
                      IsoCase{1766272681123, "2025-12-20T23:18:01.123Z"},
                      IsoCase{253402300799999, "9999-12-31T23:59:59.999Z"},
                      IsoCase{253402300800000, "+010000-01-01T00:00:00.000Z"},
                      IsoCase{-62167219200000, "0000-01-01T00:00:00.000Z"},
                      IsoCase{-62198755200000, "-000001-01-01T00:00:00.000Z"},
                      IsoCase{-62198755200001, "-000002-12-31T23:59:59.999Z"},
                      IsoCase{8.64e15, "+275760-09-13T00:00:00.000Z"},
                      IsoCase{-8.64e15, "-271821-04-20T00:00:00.000Z"}));

TEST(NowIsoRange, RefusesInstantsNoDateHolds) {
  // Adding 1 to 8.64e15 gives an exact double, because the sum is still below 2^53, so these are
  // truly the first whole milliseconds outside the range. NaN needs its own case, since a plain
  // greater-than test would let it through.
  for (double bad : {8.64e15 + 1, -8.64e15 - 1, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_THROW(nowIso(bad), JsonError) << bad;
}

TEST(NowIsoOrder, StampTextOrderIsTimeOrder) {
  // The pairs straddle the rollovers of second, minute and day, such as 59999 to 60000, where a
  // field without zero padding would break the text order. Text order equals time order only while
  // the year has four digits.
  const double instants[] = {0, 999, 1000, 59999, 60000, 86399999, 86400000, 1709164800000, 1709164800001};
  for (size_t i = 1; i < std::size(instants); ++i) EXPECT_LT(nowIso(instants[i - 1]), nowIso(instants[i]));
}

struct RecordIdCase {
  double ms, random;
  const char* id;
};
std::ostream& operator<<(std::ostream& os, const RecordIdCase& c) { return os << c.id; }
class NewRecordId : public ::testing::TestWithParam<RecordIdCase> {};
// An id is the padded time followed by the random digits. 1766272681123 is mjex5f37 in base 36,
// padded to 000mjex5f37; 0.5 adds i, the digit for 18, because 18/36 is a half. A random number of
// 0 adds nothing, and 35.9 is cut to 35, written z.
TEST_P(NewRecordId, MatchesTheJavaScriptForm) { EXPECT_EQ(newRecordId(GetParam().ms, GetParam().random), GetParam().id); }
// Expected ids: Date-ms.toString(36).padStart(11, "0") + random.toString(36).slice(2), taken from Node.
INSTANTIATE_TEST_SUITE_P(
    Ids, NewRecordId,
    ::testing::Values(RecordIdCase{1766272681123, 0.123456789, "000mjex5f374fzzzxjylrx"},
                      RecordIdCase{1766272681123, 0.5, "000mjex5f37i"},
                      RecordIdCase{1766272681123, 0.1, "000mjex5f373lllllllllm"},
                      RecordIdCase{1766272681123, 0.9999999999999999, "000mjex5f37zzzzzzzzzza"},
                      RecordIdCase{1766272681123, 0.9999999, "000mjex5f37zzzztybl0c"},
                      RecordIdCase{1766272681123, 0.987654321012345, "000mjex5f37zk00001xnl"},
                      RecordIdCase{1766272681123, 9.313225746154785e-10, "000mjex5f370000020zd2w3ik9"},
                      RecordIdCase{0, 0, "00000000000"}, RecordIdCase{35.9, 0, "0000000000z"}));

TEST(NewRecordIdOrder, IdsMadeAMillisecondApartSortInOrder) {
  // The later id wins even with a much smaller random part.
  const double pairs[][2] = {{1766272681123, 1766272681124}, {35, 36}, {1295, 1296}, {0, 1}, {1709164799999, 1709164800000}};
  // Padding to a fixed width is what keeps the order: 35 to 36 goes from z to 10, and 1295 to 1296
  // from zz to 100, which would sort backwards without the leading zeros. The random parts are
  // chosen to pull the other way.
  for (const auto& p : pairs) EXPECT_LT(newRecordId(p[0], 0.999999), newRecordId(p[1], 0.000001)) << p[0];
}

TEST(NewRecordIdRange, RefusesBadArguments) {
  EXPECT_THROW(newRecordId(-1, 0.5), JsonError);
  EXPECT_THROW(newRecordId(std::nan(""), 0.5), JsonError);
  // The upper end is excluded because an id holds only fractional digits: 1 has none, so it would
  // read the same as 0.
  EXPECT_THROW(newRecordId(1, 1.0), JsonError);
  EXPECT_THROW(newRecordId(1, -0.1), JsonError);
  EXPECT_THROW(newRecordId(1, std::nan("")), JsonError);
}

TEST(NewUuid, SetsVersionAndVariantBits) {
  std::array<uint8_t, 16> bytes{};
  // Multiplying by 17 gives 0x00, 0x11, 0x22 up to 0xff, so each byte shows its own place in the
  // text. Byte 6 turns from 66 to 46 for the version; byte 8 stays 88 because its top bits are
  // already 10.
  for (size_t i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(newUuid(bytes), "00112233-4455-4677-8899-aabbccddeeff");
  // With all bits set, the fixed bits must be cleared as well as set: byte 6 becomes 4f and byte 8
  // becomes bf. The zero case that follows checks the setting alone.
  bytes.fill(0xFF);
  EXPECT_EQ(newUuid(bytes), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  bytes.fill(0);
  EXPECT_EQ(newUuid(bytes), "00000000-0000-4000-8000-000000000000");
}

// ---------------------------------------------------------------------------
// Tombstones

struct TruthCase {
  const char* record;
  bool deleted;
};
std::ostream& operator<<(std::ostream& os, const TruthCase& c) { return os << c.record; }
class IsDeleted : public ::testing::TestWithParam<TruthCase> {};
TEST_P(IsDeleted, NeedsASetDeletedAt) { EXPECT_EQ(isDeleted(J(GetParam().record)), GetParam().deleted); }
// The value is tested for being set, not for being a stamp, so "x" counts as deleted. Null, a bare
// string and an array are not records with members and read as not deleted, without an error.
INSTANTIATE_TEST_SUITE_P(Records, IsDeleted,
                         ::testing::Values(TruthCase{R"({"id":"a","deletedAt":"2024-01-01T00:00:00.000Z"})", true},
                                           TruthCase{R"({"id":"a"})", false},
                                           TruthCase{R"({"id":"a","deletedAt":""})", false},
                                           TruthCase{R"({"id":"a","deletedAt":null})", false},
                                           TruthCase{R"({"id":"a","deletedAt":0})", false},
                                           TruthCase{R"({"id":"a","deletedAt":false})", false},
                                           TruthCase{R"({"deletedAt":"x"})", true}, TruthCase{"null", false},
                                           TruthCase{R"("deletedAt")", false}, TruthCase{"[1]", false}));

struct TombstoneCase {
  const char* entry;
  // The text is compared with dump(), so added members must come in this order, with updatedAt
  // before deletedAt.
  const char* normalised;  // "same" for the very entry
};
std::ostream& operator<<(std::ostream& os, const TombstoneCase& c) { return os << c.entry; }
class NormaliseTombstone : public ::testing::TestWithParam<TombstoneCase> {};
TEST_P(NormaliseTombstone, MakesEntriesWhole) {
  const Json entry = J(GetParam().entry);
  const Json got = normaliseTombstone(entry);
  if (std::string_view(GetParam().normalised) == "same") {
    // Identity is checked, not just equality, because callers may take Json::same as the sign that
    // nothing changed.
    EXPECT_TRUE(got.same(entry)) << got.dump();
  } else {
    EXPECT_EQ(got.dump(), GetParam().normalised);
  }
}
// An entry with deletedAt passes untouched even without updatedAt; none is made up for it. Empty
// text counts as missing: two empty stamps both become EPOCH_STAMP, and an empty id makes the
// entry null.
INSTANTIATE_TEST_SUITE_P(
    Entries, NormaliseTombstone,
    ::testing::Values(
        TombstoneCase{R"({"collection":"accounts","id":"a","updatedAt":"U","deletedAt":"D"})", "same"},
        TombstoneCase{R"({"collection":"accounts","id":"a","deletedAt":"D"})", "same"},
        TombstoneCase{R"({"collection":"accounts","id":"a","updatedAt":"U"})",
                      R"({"collection":"accounts","id":"a","updatedAt":"U","deletedAt":"U"})"},
        TombstoneCase{R"({"collection":"accounts","id":"a"})",
                      R"({"collection":"accounts","id":"a","updatedAt":"1970-01-01T00:00:00.000Z","deletedAt":"1970-01-01T00:00:00.000Z"})"},
        TombstoneCase{R"({"collection":"accounts","id":"a","updatedAt":"","deletedAt":""})",
                      R"({"collection":"accounts","id":"a","updatedAt":"1970-01-01T00:00:00.000Z","deletedAt":"1970-01-01T00:00:00.000Z"})"},
        TombstoneCase{R"({"collection":"accounts","updatedAt":"U"})", "null"},
        TombstoneCase{R"({"id":"a","updatedAt":"U"})", "null"},
        TombstoneCase{R"({"collection":"accounts","id":""})", "null"}, TombstoneCase{"null", "null"},
        TombstoneCase{"7", "null"}));

TEST(RemoveRecord, DropsTheRecordAndAppendsItsTombstone) {
  // The id "a" also occurs in accounts, to show that a removal is confined to the named
  // collection. The older loans tombstone must stay ahead of the new one.
  const Json state = J(R"({"transactions":[{"id":"a","x":1},{"id":"b"}],"accounts":[{"id":"a"}],
                           "_deleted":[{"collection":"loans","id":"z","updatedAt":"U","deletedAt":"U"}],"merchants":{}})");
  const Json next = removeRecord(state, "transactions", "a", T1);
  EXPECT_EQ(next.get("transactions").dump(), R"([{"id":"b"}])");
  EXPECT_EQ(next.get("_deleted").dump(),
            R"([{"collection":"loans","id":"z","updatedAt":"U","deletedAt":"U"},)"
            R"({"collection":"transactions","id":"a","updatedAt":"2024-03-01T10:00:00.000Z","deletedAt":"2024-03-01T10:00:00.000Z"}])");
  // Untouched members are shared, the kept record too, and the input stays as it was.
  EXPECT_TRUE(next.get("accounts").same(state.get("accounts")));
  EXPECT_TRUE(next.get("merchants").same(state.get("merchants")));
  // Record b moves from index 1 to index 0 but stays the same object, so code that compares by
  // identity does not see it as changed.
  EXPECT_TRUE(next.get("transactions")[0].same(state.get("transactions")[1]));
  // The input still holds both records and its one tombstone, so a caller may keep the old
  // document, for instance to compare it with the new one.
  EXPECT_EQ(state.get("transactions").size(), 2u);
  EXPECT_EQ(state.get("_deleted").size(), 1u);
}

// Ids are not assumed to be unique: both copies of "a" go in one call, yet only one tombstone is
// written. The missing _deleted list is created as the last member.
TEST(RemoveRecord, RemovesEveryCopyOfTheIdAndStartsAMissingTombstoneList) {
  const Json state = J(R"({"loans":[{"id":"a"},{"id":"b"},{"id":"a","dup":true}]})");
  const Json next = removeRecord(state, "loans", "a", T2);
  EXPECT_EQ(next.dump(),
            R"({"loans":[{"id":"b"}],"_deleted":[{"collection":"loans","id":"a","updatedAt":"2024-03-02T11:30:00.250Z","deletedAt":"2024-03-02T11:30:00.250Z"}]})");
}

struct UnchangedCase {
  const char* state;
  const char* collection;
  const char* id;
};
std::ostream& operator<<(std::ostream& os, const UnchangedCase& c) { return os << c.state; }
// A removal that finds nothing must not leave a tombstone, since that would record a deletion that
// did not take place, and the document would no longer be the very input.
class RemoveRecordUnchanged : public ::testing::TestWithParam<UnchangedCase> {};
TEST_P(RemoveRecordUnchanged, ReturnsTheVeryDocumentAndAddsNoTombstone) {
  const Json state = J(GetParam().state);
  EXPECT_TRUE(removeRecord(state, GetParam().collection, GetParam().id, T1).same(state));
}
// Ids match only as strings, so the number 1 is not "1". A collection that is an object reads as
// empty, and neither reminders nor _deleted is accepted as a collection, even with a matching id
// inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveRecordUnchanged,
    ::testing::Values(UnchangedCase{R"({"transactions":[{"id":"a"}],"_deleted":[]})", "transactions", "b"},
                      UnchangedCase{R"({"transactions":[{"id":"a"}]})", "accounts", "a"},
                      UnchangedCase{R"({"transactions":{"a":{"id":"a"}}})", "transactions", "a"},
                      UnchangedCase{R"({"transactions":[{"id":1}]})", "transactions", "1"},
                      // Only the seven collections hold records.
                      UnchangedCase{R"({"reminders":[{"id":"a"}]})", "reminders", "a"},
                      UnchangedCase{R"({"_deleted":[{"id":"a"}]})", "_deleted", "a"}));

TEST(InlineTombstones, AppendsStubsToTheirCollectionsAndDropsTheList) {
  // Seven entries, of which three survive. t0 loses its extra member, l0 takes U1 as its
  // deletedAt, and p0 has no updatedAt and gains none. The reminders entry names no collection of
  // the seven, two lack an id or a collection, and "junk" is no entry at all.
  const Json state = J(R"({"transactions":[{"id":"t1","amount":5}],"accounts":[{"id":"a1"}],"merchants":{"x":"y"},
    "_deleted":[
      {"collection":"transactions","id":"t0","updatedAt":"U0","deletedAt":"D0","extra":1},
      {"collection":"loans","id":"l0","updatedAt":"U1"},
      {"collection":"reminders","id":"r0","updatedAt":"U2","deletedAt":"D2"},
      {"collection":"accounts","updatedAt":"U3"},
      {"id":"nothing"},
      "junk",
      {"collection":"receipts","id":"p0","deletedAt":"D4"}]})");
  const Json next = inlineTombstones(state);
  // The loans and receipts lists did not exist in the input; they are created for their stubs and
  // placed after the existing members.
  EXPECT_EQ(next.dump(),
            R"({"transactions":[{"id":"t1","amount":5},{"id":"t0","updatedAt":"U0","deletedAt":"D0"}],)"
            R"("accounts":[{"id":"a1"}],"merchants":{"x":"y"},)"
            R"("loans":[{"id":"l0","updatedAt":"U1","deletedAt":"U1"}],)"
            R"("receipts":[{"id":"p0","deletedAt":"D4"}]})");
  // No valid tombstone names accounts, so that list is passed on as the same object and not
  // rebuilt.
  EXPECT_TRUE(next.get("accounts").same(state.get("accounts")));
  EXPECT_TRUE(next.get("transactions")[0].same(state.get("transactions")[0]));
}

TEST(InlineTombstones, LeavesADocumentWithoutTombstoneListAsItIs) {
  const Json state = J(R"({"transactions":[{"id":"t1"}],"accounts":[]})");
  EXPECT_TRUE(inlineTombstones(state).same(state));
  const Json emptyList = J(R"({"transactions":[{"id":"t1"}],"_deleted":[]})");
  // An empty list is still removed, so this result is a new document; only a document with no
  // _deleted member comes back as the very input.
  EXPECT_EQ(inlineTombstones(emptyList).dump(), R"({"transactions":[{"id":"t1"}]})");
}

// The unusable value is replaced by a list that holds just the stub, so the deletion still reaches
// the merge or push that follows.
TEST(InlineTombstones, ReadsANonArrayCollectionAsEmpty) {
  const Json state = J(R"({"loans":"broken","_deleted":[{"collection":"loans","id":"l","deletedAt":"D"}]})");
  EXPECT_EQ(inlineTombstones(state).dump(), R"({"loans":[{"id":"l","deletedAt":"D"}]})");
}

TEST_F(WithMarkingRepair, SplitTombstonesMovesStubsBackAndRepairsPairs) {
  const Json state = J(R"({"transactions":[{"id":"t1"},{"id":"t0","updatedAt":"U","deletedAt":"D"}],
    "accounts":[{"id":"a0","deletedAt":"D2"}],"holdings":[{"id":"h1"}],"_deleted":[{"collection":"x","id":"old"}]})");
  const Json next = splitTombstones(state);
  // The marker stands after t1 with t0 already gone, so the repair sees only live transactions.
  // The old entry x/old vanishes because _deleted is rebuilt from the stubs, in collection order,
  // and a0 keeps its lack of updatedAt.
  EXPECT_EQ(next.dump(),
            R"({"transactions":[{"id":"t1"},{"repaired":true}],"accounts":[],"holdings":[{"id":"h1"}],)"
            R"("_deleted":[{"collection":"transactions","id":"t0","updatedAt":"U","deletedAt":"D"},)"
            R"({"collection":"accounts","id":"a0","deletedAt":"D2"}]})");
  EXPECT_TRUE(next.get("holdings").same(state.get("holdings")));
}

TEST_F(WithoutRepair, SplitTombstonesOfACleanDocumentIsTheVeryDocument) {
  // The text in accounts is left as it is, since replacing it with an empty list would count as a
  // change and lose the identity.
  const Json state = J(R"({"transactions":[{"id":"t1"}],"accounts":"odd","_deleted":[]})");
  EXPECT_TRUE(splitTombstones(state).same(state));
  // A document without a tombstone list gains an empty one.
  const Json bare = J(R"({"transactions":[{"id":"t1"}]})");
  // The missing list is added even when there are no stubs, so this result is a new document,
  // though its transactions are still shared with the input.
  EXPECT_EQ(splitTombstones(bare).dump(), R"({"transactions":[{"id":"t1"}],"_deleted":[]})");
  EXPECT_TRUE(splitTombstones(bare).get("transactions").same(bare.get("transactions")));
}

TEST_F(WithMarkingRepair, SplitOfInlineGivesBackTheDocumentWithoutForeignTombstones) {
  const Json doc = J(R"({"transactions":[{"id":"t1","amount":12.5,"notes":"\u00e9"}],"accounts":[{"id":"a1"}],
    "loans":[],"merchants":{"ANZ":"Bank"},"schemaVersion":6,"settingsUpdatedAt":"S","unknownSetting":[1,{"z":2}],
    "_deleted":[{"collection":"transactions","id":"t0","updatedAt":"U0","deletedAt":"D0"},
                {"collection":"accounts","id":"a0","updatedAt":"U1"},
                {"collection":"notACollection","id":"n","updatedAt":"U2","deletedAt":"D2"}]})");
  // The two steps undo each other except for what inlining drops or completes: the entry for
  // notACollection disappears, and a0 comes back with U1 as deletedAt too. The marker in
  // transactions comes from the fixture's repair.
  const Json round = splitTombstones(inlineTombstones(doc));
  const Json expected = J(R"({"transactions":[{"id":"t1","amount":12.5,"notes":"\u00e9"},{"repaired":true}],
    "accounts":[{"id":"a1"}],"loans":[],"merchants":{"ANZ":"Bank"},"schemaVersion":6,"settingsUpdatedAt":"S",
    "unknownSetting":[1,{"z":2}],
    "_deleted":[{"collection":"transactions","id":"t0","updatedAt":"U0","deletedAt":"D0"},
                {"collection":"accounts","id":"a0","updatedAt":"U1","deletedAt":"U1"}]})");
  // Canonical text is used because the round trip removes _deleted and adds it again, and the
  // position of a member is not part of the promise.
  EXPECT_EQ(stableJson(round), stableJson(expected));
  // Both steps must pass settings on untouched, unknown ones included, so the objects are still
  // shared after two new documents have been built.
  EXPECT_TRUE(round.get("merchants").same(doc.get("merchants")));
  EXPECT_TRUE(round.get("unknownSetting").same(doc.get("unknownSetting")));
}

// ---------------------------------------------------------------------------
// Stamping and settings

TEST(EnsureStamps, FillsMissingIdsAndStampsOnce) {
  // Empty text and null count as missing, so the third transaction gets both an id and a stamp.
  // Account a1 needs only a stamp. The text in loans and the null in pledges are not records and
  // must pass through unchanged.
  const Json state = J(R"({"transactions":[{"id":"t1","updatedAt":"U"},{"amount":1},{"id":"","updatedAt":null}],
    "accounts":[{"id":"a1"}],"holdings":[{"id":"h","updatedAt":"U"}],"loans":"odd","pledges":[null]})");
  int calls = 0;
  // The counter makes each id show the order in which it was handed out, following the order of
  // the records.
  const Json next = ensureStamps(state, T1, [&] { return "new-" + std::to_string(++calls); });
  // Two calls, not three: a1 already has an id. An extra call would matter to the registered
  // operation, which uses up 16 random bytes for each one.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(next.dump(),
            R"({"transactions":[{"id":"t1","updatedAt":"U"},{"amount":1,"id":"new-1","updatedAt":"2024-03-01T10:00:00.000Z"},)"
            R"({"id":"new-2","updatedAt":"2024-03-01T10:00:00.000Z"}],"accounts":[{"id":"a1","updatedAt":"2024-03-01T10:00:00.000Z"}],)"
            R"("holdings":[{"id":"h","updatedAt":"U"}],"loans":"odd","pledges":[null],"settingsUpdatedAt":"1970-01-01T00:00:00.000Z"})");
  EXPECT_TRUE(next.get("transactions")[0].same(state.get("transactions")[0]));
  EXPECT_TRUE(next.get("holdings").same(state.get("holdings")));
}

TEST(EnsureStamps, ReturnsTheVeryDocumentWhenEverythingIsStamped) {
  const Json state = J(R"({"transactions":[{"id":"t","updatedAt":"U"}],"settingsUpdatedAt":"S"})");
  // The generator's text would show up in the result if an id were replaced, and the document
  // would no longer be the very input.
  EXPECT_TRUE(ensureStamps(state, T1, [] { return std::string("never"); }).same(state));
}

TEST(SettingsOf, LeavesOutCollectionsTombstonesAndTheSettingsStamp) {
  const Json state = J(R"({"transactions":[],"merchants":{"a":"b"},"_deleted":[],"settingsUpdatedAt":"S",
    "schemaVersion":6,"receipts":[],"futureThing":true})");
  // The outcome matches neither settings predicate exactly: schemaVersion is kept although it is
  // not a compared setting, and settingsUpdatedAt is left out although it is a stored one.
  EXPECT_EQ(settingsOf(state).dump(), R"({"merchants":{"a":"b"},"schemaVersion":6,"futureThing":true})");
  const Json onlySettings = J(R"({"merchants":{},"schemaVersion":6})");
  EXPECT_TRUE(settingsOf(onlySettings).same(onlySettings));
}

// ---------------------------------------------------------------------------
// Canonical text and record equality

struct StableCase {
  const char* value;
  const char* canonical;
};
std::ostream& operator<<(std::ostream& os, const StableCase& c) { return os << c.value; }
class StableJson : public ::testing::TestWithParam<StableCase> {};
TEST_P(StableJson, WritesTheCanonicalText) { EXPECT_EQ(stableJson(J(GetParam().value)), GetParam().canonical); }
// Only object keys are sorted, at every depth; arrays keep their order. The digits come first,
// then B, _ and a, as their code units rise. An emoji starts with the unit D83D and so precedes
// U+E000, although its UTF-8 bytes are larger. Control characters and lone surrogates are escaped,
// U+2028 is not.
INSTANTIATE_TEST_SUITE_P(
    Values, StableJson,
    ::testing::Values(
        // undefined members never reach the engine (JSON text cannot hold them); the rest is the documented example.
        StableCase{R"({"b": 1, "a": [2, {"c": null}]})", R"({"a":[2,{"c":null}],"b":1})"},
        StableCase{R"({"b":{"z":1,"y":[{"q":1,"p":2}]},"a":"x"})", R"({"a":"x","b":{"y":[{"p":2,"q":1}],"z":1}})"},
        StableCase{R"([3,1,2])", "[3,1,2]"}, StableCase{"null", "null"}, StableCase{"1e21", "1e+21"},
        StableCase{R"("a\u2028\u0001")", "\"a\u2028\\u0001\""}, StableCase{"{}", "{}"},
        // Keys sort as strings, capitals before lower case, "10" before "9".
        StableCase{R"({"b":1,"B":2,"a":3,"_":4,"9":5,"10":6})", R"({"10":6,"9":5,"B":2,"_":4,"a":3,"b":1})"},
        // UTF-16 order: supplementary characters (surrogates D800-DFFF) sort before U+E000-U+FFFF.
        StableCase{R"({"\uff61":1,"\ud83d\ude00":2,"\u00e9":3,"z":4,"\ue000":5})",
                   "{\"z\":4,\"\u00e9\":3,\"\U0001F600\":2,\"\ue000\":5,\"\uff61\":1}"},
        // Lone surrogates take their place among the surrogate halves.
        StableCase{R"({"\ud83d\ude00":1,"\ud83da":2,"\ud83d":3,"\ud800":4})",
                   "{\"\\ud800\":4,\"\\ud83d\":3,\"\\ud83da\":2,\"\U0001F600\":1}"}));

struct CompareCase {
  const char* a;
  const char* b;
  int sign;
};
std::ostream& operator<<(std::ostream& os, const CompareCase& c) { return os << c.a << " vs " << c.b; }
class CompareUtf16 : public ::testing::TestWithParam<CompareCase> {};
TEST_P(CompareUtf16, OrdersAsJavaScriptStrings) {
  const std::string a = J(GetParam().a).asString(), b = J(GetParam().b).asString();
  // compareUtf16 promises only the sign of its result, so the value is reduced to -1, 0 or 1
  // before it is compared.
  const auto sign = [](int x) { return (x > 0) - (x < 0); };
  EXPECT_EQ(sign(compareUtf16(a, b)), GetParam().sign);
  // Swapping the arguments must flip the sign; a comparison without this property would break any
  // sort that uses it.
  EXPECT_EQ(sign(compareUtf16(b, a)), -GetParam().sign);
}
// Pairs sit at the edges of the UTF-8 lengths and of the surrogate range. U+FFFF sorts after
// U+10FFFF because FFFF is above the leading unit DBFF. The lone D83D is a prefix of the emoji and
// comes first; D83D followed by a also does, since 0061 is below DE00.
INSTANTIATE_TEST_SUITE_P(
    Pairs, CompareUtf16,
    ::testing::Values(CompareCase{R"("")", R"("")", 0}, CompareCase{R"("a")", R"("ab")", -1},
                      CompareCase{R"("a")", R"("b")", -1}, CompareCase{R"("Z")", R"("a")", -1},
                      CompareCase{R"("\u007f")", R"("\u0080")", -1}, CompareCase{R"("\u07ff")", R"("\u0800")", -1},
                      CompareCase{R"("\ud7ff")", R"("\ud83d\ude00")", -1},
                      CompareCase{R"("\ue000")", R"("\ud83d\ude00")", 1},
                      CompareCase{R"("\uffff")", R"("\udbff\udfff")", 1},
                      CompareCase{R"("x\uff61y")", R"("x\ud800\udc00")", 1},
                      CompareCase{R"("\ud83d\ude00")", R"("\ud83d\ude01")", -1},
                      CompareCase{R"("\ud83d\ude00")", R"("\ud83e\udd00")", -1},
                      CompareCase{R"("\ud83d")", R"("\ud83d\ude00")", -1},
                      CompareCase{R"("\ud83da")", R"("\ud83d\ude00")", -1},
                      CompareCase{R"("\udc00")", R"("\ud83d\ude00")", 1},
                      CompareCase{R"("caf\u00e9")", R"("cafe")", 1}));

struct SameCase {
  const char* a;
  const char* b;
  bool same;
};
std::ostream& operator<<(std::ostream& os, const SameCase& c) { return os << c.a << " vs " << c.b; }
class SameRecord : public ::testing::TestWithParam<SameCase> {};
TEST_P(SameRecord, ComparesByKeysAndCanonicalValues) {
  const Json a = J(GetParam().a), b = J(GetParam().b);
  EXPECT_EQ(sameRecord(a, b), GetParam().same);
  EXPECT_EQ(sameRecord(b, a), GetParam().same);
  // The shortcut must agree with comparing the canonical texts.
  EXPECT_EQ(stableJson(a) == stableJson(b), GetParam().same);
}
// Key order is ignored at every depth, but list order counts. 0 and -0 are the same because both
// are written 0, while 1 and the next larger double differ. A null member is not a missing one,
// and two records with equally many keys still differ when the names do.
INSTANTIATE_TEST_SUITE_P(
    Records, SameRecord,
    ::testing::Values(SameCase{R"({"id":"a","n":1})", R"({"n":1,"id":"a"})", true},
                      SameCase{R"({"id":"a","tags":{"x":1,"y":2}})", R"({"tags":{"y":2,"x":1},"id":"a"})", true},
                      SameCase{R"({"id":"a","n":0})", R"({"id":"a","n":-0})", true},
                      SameCase{R"({"id":"a","n":1})", R"({"id":"a","n":1.0000000000000002})", false},
                      SameCase{R"({"id":"a","n":1})", R"({"id":"a","n":"1"})", false},
                      SameCase{R"({"id":"a"})", R"({"id":"a","n":null})", false},
                      SameCase{R"({"id":"a","n":null})", R"({"id":"a","m":null})", false},
                      SameCase{R"({"id":"a","l":[1,2]})", R"({"id":"a","l":[2,1]})", false},
                      SameCase{R"({"id":"a","l":[1,2]})", R"({"id":"a","l":[1,2,3]})", false},
                      SameCase{R"({"id":"a","s":"\u00e9"})", R"({"id":"a","s":"\u00e9"})", true},
                      SameCase{R"({"id":"a","s":"e"})", R"({"id":"a","s":"E"})", false},
                      SameCase{R"({"id":"a","b":true})", R"({"id":"a","b":false})", false},
                      SameCase{R"({})", R"({})", true}, SameCase{R"({})", R"([])", false}));

TEST(SameRecordIdentity, TheVeryRecordIsSameAndNonFiniteNumbersCompareAsNull) {
  const Json r = J(R"({"id":"a","nested":{"deep":[1,2,3]}})");
  EXPECT_TRUE(sameRecord(r, r));
  // Built in code because JSON text cannot hold NaN. The canonical text writes it as null, as
  // JSON.stringify does, so it equals a record with a real null.
  const Json nan = Json::obj({{"id", "a"}, {"v", std::nan("")}});
  EXPECT_TRUE(sameRecord(nan, Json::obj({{"id", "a"}, {"v", nullptr}})));
  // NaN is not equal to itself as a double, so comparing the raw numbers would call these two
  // records different.
  EXPECT_TRUE(sameRecord(nan, nan.with("id", "a")));
}

// ---------------------------------------------------------------------------
// The registered operations

TEST(StateDocumentOps, AreCallableByName) {
  for (const char* op : {"emptyState", "nowIso", "isDeleted", "normaliseTombstone", "removeRecord", "inlineTombstones",
                         "splitTombstones", "ensureStamps", "settingsOf", "stableJson", "sameRecord", "newRecordId",
                         "newUuid", "EPOCH_STAMP", "SCHEMA_VERSION", "COLLECTIONS", "isCollectionKey",
                         "isStoredSettingKey", "isComparedSettingKey"})
    EXPECT_TRUE(hasOp(op)) << op;
  // call takes the arguments as JSON text and answers with JSON text, holding the result under ok
  // or a message under error; a bad argument does not reach the caller as an exception.
  EXPECT_EQ(call("nowIso", R"({"now":1709164800000})"), R"({"ok":"2024-02-29T00:00:00.000Z"})");
  // The part before the colon comes from the operation's own handler and the rest from nowIso, so
  // a new wording in either place has to be repeated here.
  EXPECT_EQ(call("nowIso", R"({"now":1e300})"), R"({"error":"argument now: the instant is outside the range of a date"})");
  EXPECT_EQ(call("stableJson", R"({"value":{"b":1,"a":[2,{"c":null}]}})"), R"({"ok":"{\"a\":[2,{\"c\":null}],\"b\":1}"})");
  EXPECT_EQ(call("newUuid", R"({"bytes":[0,17,34,51,68,85,102,119,136,153,170,187,204,221,238,255]})"),
            R"({"ok":"00112233-4455-4677-8899-aabbccddeeff"})");
  EXPECT_EQ(call("newUuid", R"({"bytes":[1,2]})"), R"({"error":"argument bytes must hold 16 bytes"})");
  // Only the last of the sixteen values is wrong, which shows that the range test covers the whole
  // list and that 256 is the first whole number too large.
  EXPECT_EQ(call("newUuid", R"({"bytes":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,256]})"),
            R"({"error":"argument bytes must hold whole numbers from 0 to 255"})");
  EXPECT_EQ(call("newRecordId", R"({"now":1766272681123,"random":0.5})"), R"({"ok":"000mjex5f37i"})");
  EXPECT_EQ(call("removeRecord", R"({"state":{"accounts":[{"id":"a"}]},"collection":"accounts","id":"a","at":"T"})"),
            R"({"ok":{"accounts":[],"_deleted":[{"collection":"accounts","id":"a","updatedAt":"T","deletedAt":"T"}]}})");
  EXPECT_EQ(call("ensureStamps", R"({"state":{"loans":[{}]},"at":"T","random":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})"),
            R"({"ok":{"loans":[{"id":"00000000-0000-4000-8000-000000000000","updatedAt":"T"}],"settingsUpdatedAt":"1970-01-01T00:00:00.000Z"}})");
  // Without random the byte list is empty, so the first record that lacks an id finds 0 + 16 > 0
  // and the call fails instead of making up an id.
  EXPECT_EQ(call("ensureStamps", R"({"state":{"loans":[{}]},"at":"T"})"),
            R"({"error":"argument random must hold 16 bytes for each record without an id"})");
  EXPECT_EQ(call("sameRecord", R"({"a":{"x":1,"y":2},"b":{"y":2,"x":1}})"), R"({"ok":true})");
  // Unlike odd members inside a document, which the engine tolerates, a state that is not an
  // object at all is refused at this boundary.
  EXPECT_EQ(call("removeRecord", R"({"state":[],"collection":"accounts","id":"a","at":"T"})"),
            R"({"error":"argument state must be an object"})");
  EXPECT_EQ(call("COLLECTIONS", "{}"),
            R"({"ok":["transactions","accounts","holdings","savingsAccounts","loans","pledges","receipts"]})");
}

}  // namespace
}  // namespace tolvar
