/*
 * Checks the columns against the records they were made from. Random lists of deliberately awkward
 * records are turned into columns, and each entry is compared with what the record-level rules
 * (dayNumber, signedAmount, effectiveType and the like) say of the same record. Other tests count
 * how much a rebuild reads after an edit, and the last runs the ledgerScan operation on a small
 * state. The column cache outlives a single test, so the tests that depend on its contents start
 * with dropLedgerColumns. Generators have fixed seeds, and a serial passed by reference gives each
 * new record its own id.
 */
#include "transactions/ledger_columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "core/ops.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// A transaction with fields drawn from small sets, so that texts repeat (as
// accounts and categories do) and the awkward cases come up: no date, a date
// that is no calendar date, an amount that is text, a type outside the
// table, income in the category Transfer, a member that is not text.
Json randomTransaction(std::mt19937& rng, int serial) {
  auto pick = [&](std::initializer_list<const char*> xs) { return *(xs.begin() + rng() % xs.size()); };
  JsonMembers m;
  // Half the ids carry a creation time in their first 11 characters.
  m.emplace_back("id", Json(serial % 2 ? "t" + std::to_string(serial) : "0mabc" + std::to_string(100000 + serial) + "q"));
  // Of eight draws one leaves the date out, one gives an impossible month and day, and one gives a
  // number instead of text. The other five stop at day 28, which every month has, so they are real
  // dates.
  switch (rng() % 8) {
    case 0: break;
    case 1: m.emplace_back("date", Json("2024-13-40")); break;
    case 2: m.emplace_back("date", Json(20240101)); break;
    default: m.emplace_back("date", Json(isoDate(2023 + rng() % 3, 1 + rng() % 12, 1 + rng() % 28)));
  }
  // Listing expense twice makes it twice as likely as any other type.
  m.emplace_back("type", Json(pick({"expense", "expense", "income", "received", "sent", "transfer", "invest", "save", "bogus"})));
  // Numbers have up to three decimals (123456 becomes 123.456), so rounding to whole cents is put
  // to work, and about one in seven is negative. One draw in ten stores the amount as text and one
  // leaves it out.
  switch (rng() % 10) {
    case 0: m.emplace_back("amount", Json("12.5")); break;
    case 1: break;
    default: m.emplace_back("amount", Json(static_cast<double>(rng() % 1000000) / 1000 * (rng() % 7 == 0 ? -1 : 1)));
  }
  m.emplace_back("account", Json(pick({"acc_a", "acc_b", "acc_c", ""})));
  if (rng() % 4 == 0) m.emplace_back("toAccount", Json(pick({"acc_a", "acc_sav"})));
  if (rng() % 5 == 0) m.emplace_back("fromAccount", Json(pick({"acc_b", "acc_sav"})));
  m.emplace_back("category", rng() % 9 == 0 ? Json(true) : Json(pick({"Groceries", "Transfer", "Income", "Rent & Housing"})));
  if (rng() % 3) m.emplace_back("profile", Json(pick({"Personal", "Contractor"})));
  // Only 50 different pair ids exist, so in a list of hundreds the same one comes up on several
  // rows.
  if (rng() % 4 == 0) m.emplace_back("transferPairId", Json("tp_" + std::to_string(rng() % 50)));
  switch (rng() % 6) {
    case 0: break;
    case 1: m.emplace_back("description", Json(7)); break;
    default: m.emplace_back("description", Json(pick({"NETFLIX.COM", "Woolworths 1234 Bondi", "", "Rent"})));
  }
  m.emplace_back("notes", Json(""));
  // What the balance bits read, from a generator of its own so the draws
  // above stay as they were; and dates that only a text comparison places.
  std::mt19937 more(static_cast<unsigned>(serial) * 7919u + 1u);
  // True about once in `in` calls. Each call takes a draw, so adding or moving one changes the
  // members that follow it in the same record.
  auto maybe = [&](unsigned in) { return more() % in == 0; };
  // From here each member comes in forms that set its bit and forms that are present but must not:
  // false, an empty text, a number where text is needed, an empty array, a number where an object
  // is needed. A reader that only tested for presence would fail.
  if (maybe(4)) m.emplace_back("setAside", maybe(3) ? Json("yes") : Json(maybe(2) ? true : false));
  if (maybe(4)) m.emplace_back("upId", Json(maybe(3) ? "" : "up-1"));
  if (maybe(5)) m.emplace_back("bankTxId", maybe(4) ? Json(7.0) : Json("b-1"));
  if (maybe(4)) m.emplace_back("importedFrom", maybe(3) ? Json("") : Json("csv"));
  if (maybe(5)) m.emplace_back("importedAs", maybe(2) ? Json::array() : Json::array({Json("fp")}));
  if (maybe(5)) m.emplace_back("movedOut", maybe(3) ? Json(5) : Json::obj({{"acc_a", Json(5)}}));
  // Overwrites the member if the record already has it and appends it otherwise, since date and
  // amount may have been left out above. A plain emplace_back could leave the same key in the
  // record twice.
  auto replace = [&](const char* key, Json v) {
    for (auto& member : m)
      if (member.first == key) {
        member.second = std::move(v);
        return;
      }
    m.emplace_back(key, std::move(v));
  };
  if (maybe(6)) replace("amount", maybe(2) ? Json("$1,250.40") : Json(nullptr));
  // 2024-02-31 has the right shape but is no real day, so it has a date key and no PlainDate bit.
  // The other two are longer than ten characters and have neither.
  if (maybe(7)) replace("date", Json(maybe(3) ? "2024-02-31" : maybe(2) ? " 2024-02-03" : "2024-02-03T10:00"));
  return Json::object(std::move(m));
}

// Works out all six bits directly from the record, as the expected value for
// LedgerColumns::balance. Together they come to at most 63, which fits the uint8_t.
uint8_t balanceBitsOf(const Json& tx) {
  auto text = [&](const char* k) { return tx.get(k).isString() && !tx.get(k).asString().empty(); };
  const Json& seen = tx.get("importedAs");
  const std::string& date = recordText(tx, "date");
  const auto d = parseIsoDate(date);
  // The length test turns away dates with spaces or a time around them, and the calendar test
  // turns away those like 2024-02-31, which is ten characters long but names no day.
  const bool plain = date.size() == 10 && d && isValidCalendarDate(d->year, d->month, d->day);
  return (isTruthy(tx.get("setAside")) ? ledger_balance::SetAside : 0) |
         (text("upId") || text("bankTxId") ? ledger_balance::BankSourced : 0) |
         (isTruthy(tx.get("importedFrom")) ? ledger_balance::FromFile : 0) |
         (seen.isArray() && !seen.empty() ? ledger_balance::ImportedAs : 0) |
         (tx.get("movedOut").isObject() ? ledger_balance::MovedOut : 0) | (plain ? ledger_balance::PlainDate : 0);
}

Json randomList(std::mt19937& rng, size_t n, int& serial) {
  JsonArray items;
  for (size_t i = 0; i < n; ++i) items.push_back(randomTransaction(rng, serial++));
  return Json::array(std::move(items));
}

// Every entry against what the record rules say of the record.
void expectAgrees(const LedgerColumns& cols, const Json& list) {
  // The loop below indexes the columns by the list's rows without a bounds check, so a size
  // mismatch has to end the function here. ASSERT leaves only this function, and the calling test
  // goes on.
  ASSERT_EQ(cols.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const Json& tx = list[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": " + tx.dump());
    const auto day = dayNumber(recordText(tx, "date"));
    EXPECT_EQ(cols.day(i), day ? static_cast<int32_t>(*day) : LedgerColumns::kNoDay);
    EXPECT_EQ(cols.dateKey(i), ledgerDateKey(recordText(tx, "date")));
    EXPECT_EQ(cols.created(i), idCreationTime(recordText(tx, "id")));
    EXPECT_EQ(cols.cents(i), std::llround(signedAmount(tx) * 100));
    EXPECT_EQ(cols.direction(i), directionSign(tx));
    // A type outside the table is stored as Other, whose code is empty, so the original text such
    // as "bogus" is not expected back.
    EXPECT_EQ(ledgerTypeCode(cols.type(i)), findTransactionType(recordText(tx, "type")) ? recordText(tx, "type") : "");
    const std::string effective = effectiveType(tx);
    EXPECT_EQ(ledgerTypeCode(cols.effective(i)), findTransactionType(effective) ? effective : "");
    EXPECT_EQ(cols.accountText(cols.account(i)), recordText(tx, "account"));
    EXPECT_EQ(cols.accountText(cols.toAccount(i)), recordText(tx, "toAccount"));
    EXPECT_EQ(cols.accountText(cols.fromAccount(i)), recordText(tx, "fromAccount"));
    EXPECT_EQ(cols.categoryText(cols.category(i)), recordText(tx, "category"));
    EXPECT_EQ(cols.profileText(cols.profile(i)), recordText(tx, "profile"));
    EXPECT_EQ(cols.pairText(cols.pair(i)), recordText(tx, "transferPairId"));
    EXPECT_EQ(cols.merchant(i), ledger_text::None);
    // The record's own text, not a copy of it.
    const std::string& description = recordText(tx, "description");
    EXPECT_EQ(cols.description(i), description);
    // Compares addresses to show that the view points into the record. Empty texts are left out
    // because a missing description gives a default view, whose null pointer differs from that of
    // an empty string.
    if (!description.empty()) EXPECT_EQ(cols.description(i).data(), description.data());
    const auto money = moneyValue(tx.get("amount"));
    EXPECT_EQ(cols.magnitude(i), money ? amountCents(*money) : 0);
    EXPECT_EQ(cols.balance(i), balanceBitsOf(tx));
    // NaN is unequal even to itself, so an amount that is no number needs isnan rather than a
    // comparison.
    const Json& amount = tx.get("amount");
    if (amount.isNumber()) EXPECT_EQ(cols.amount(i), amount.asNumber());
    else EXPECT_TRUE(std::isnan(cols.amount(i)));
    EXPECT_EQ(cols.notes(i), recordText(tx, "notes"));
  }
}

// Walks one list through 200 edits and checks every row after each, so a wrongly copied entry
// shows up in the version where it first appears. It starts with 300 rows, four full chunks and
// one of 44, and a step removes at most one row. At least 100 therefore remain, and no draw below
// takes a remainder by zero.
TEST(LedgerColumns, AgreeWithTheRecordsAfterRandomEdits) {
  dropLedgerColumns();
  std::mt19937 rng(20241201);
  int serial = 0;
  Json list = randomList(rng, 300, serial);
  expectAgrees(*ledgerColumns(list), list);
  for (int step = 0; step < 200; ++step) {
    const size_t n = list.size();
    switch (rng() % 6) {
      case 0:  // a record replaced in place
      case 1: list = list.withItem(rng() % n, randomTransaction(rng, serial++)); break;
      case 2: {  // new rows first, as an import puts them
        JsonArray items;
        // Up to 70 new rows, so the old ones can move by more than a whole chunk of 64.
        for (size_t k = 0, more = 1 + rng() % 70; k < more; ++k) items.push_back(randomTransaction(rng, serial++));
        for (const Json& tx : list.items()) items.push_back(tx);
        list = Json::array(std::move(items));
        break;
      }
      case 3: {  // a record removed
        JsonArray items = list.items().toVector();
        if (items.size() > 1) items.erase(items.begin() + static_cast<std::ptrdiff_t>(rng() % items.size()));
        list = Json::array(std::move(items));
        break;
      }
      case 4: list = list.pushed(randomTransaction(rng, serial++)); break;
      case 5: {  // removed at one place and changed at another
        JsonArray items = list.items().toVector();
        // With the first record gone the two versions usually share no beginning, and the changed
        // record ends the run they share at the back. The rows in front of it can then only be
        // matched by identity.
        items.erase(items.begin());
        items[rng() % items.size()] = randomTransaction(rng, serial++);
        list = Json::array(std::move(items));
        break;
      }
    }
    expectAgrees(*ledgerColumns(list), list);
    // expectAgrees reports failures without ending this test, so it stops here instead of
    // repeating the same mismatch for every later version.
    if (HasFailure()) return;
  }
}

// The balance bits are read for a row when it is first asked for: rows asked
// in any order, some never, agree with their records, in each version of a
// list whose chunks are partly shared with the last.
TEST(LedgerColumns, BalanceBitsAskedRowByRowInAnyOrder) {
  dropLedgerColumns();
  std::mt19937 rng(5150);
  int serial = 0;
  Json list = randomList(rng, 300, serial);
  for (int version = 0; version < 6; ++version) {
    const auto cols = ledgerColumns(list);
    // 120 asks reach at most 120 different rows, so at least 180 of the 300 or more stay unread in
    // each version.
    for (int ask = 0; ask < 120; ++ask) {
      const size_t i = rng() % list.size();
      ASSERT_EQ(cols->balance(i), balanceBitsOf(list[i])) << "version " << version << ", row " << i;
    }
    // Odd versions replace one record and leave the other chunks shared. Even versions put one in
    // front, which moves every row by a slot, so bits already read for a row must not turn up
    // under its neighbour.
    list = version % 2 ? list.withItem(rng() % list.size(), randomTransaction(rng, serial++))
                       : Json::array([&] {
                           JsonArray items{randomTransaction(rng, serial++)};
                           for (const Json& tx : list.items()) items.push_back(tx);
                           return items;
                         }());
  }
}

// One edit together with the exact number of column chunks and records its rebuild may cost. The
// edit is a plain function pointer, so its lambdas can capture nothing and are handed the
// generator and the serial.
struct Rebuild {
  const char* name;
  // The next version of a 640-record list (ten full chunks).
  Json (*edit)(const Json& list, std::mt19937& rng, int& serial);
  size_t chunksBuilt;
  size_t recordsRead;
};
// Lets the test framework print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const Rebuild& r) { return os << r.name; }

class ColumnRebuild : public testing::TestWithParam<Rebuild> {};

TEST_P(ColumnRebuild, ReadsOnlyWhatChanged) {
  dropLedgerColumns();
  std::mt19937 rng(7);
  int serial = 0;
  const Json list = randomList(rng, 640, serial);
  // Held until the end so that its chunks can be compared by address with those of the next
  // version.
  const auto first = ledgerColumns(list);
  EXPECT_EQ(first->recordsRead(), 640u);
  EXPECT_EQ(first->chunksBuilt(), 10u);
  const Json next = GetParam().edit(list, rng, serial);
  // The first version is still in the cache here and serves as the source of unchanged entries.
  // Without it all records would be read again.
  const auto cols = ledgerColumns(next);
  EXPECT_EQ(cols->chunksBuilt(), GetParam().chunksBuilt);
  EXPECT_EQ(cols->recordsRead(), GetParam().recordsRead);
  expectAgrees(*cols, next);
  // The column chunks of array chunks both versions share are the same ones.
  for (size_t c = 0; c < cols->chunks().size() && c < first->chunks().size(); ++c)
    if (next.items().chunks()[c] == list.items().chunks()[c]) {
      // Compares pointers, not contents: an equal copy would fail. The loop stops at the shorter
      // of the two, since some edits grow the list from ten chunks to eleven.
      EXPECT_EQ(cols->chunks()[c], first->chunks()[c]) << c;
    }
}

// The two numbers closing each case are chunks built and records read. Replacing row 130 touches
// chunk 2 alone (130 / 64), giving 1 and 1. Appending to ten full chunks opens an eleventh with a
// single row, also 1 and 1.
INSTANTIATE_TEST_SUITE_P(
    Edits, ColumnRebuild,
    testing::Values(
        Rebuild{"OneChangedInPlace", [](const Json& l, std::mt19937& rng, int& s) { return l.withItem(130, randomTransaction(rng, s++)); }, 1, 1},
        Rebuild{"TwoChangedInPlace",
                [](const Json& l, std::mt19937& rng, int& s) {
                  // Rows 3 and 600 lie in chunks 0 and 9, so two chunks are rebuilt and the eight
                  // others are shared.
                  const Json once = l.withItem(3, randomTransaction(rng, s++));
                  return once.withItem(600, randomTransaction(rng, s++));
                },
                2, 2},
        Rebuild{"OneAddedFirst",
                [](const Json& l, std::mt19937& rng, int& s) {
                  // 641 rows fill ten chunks and put one row in an eleventh. All are rebuilt
                  // because every row moved, yet only the new record is read.
                  JsonArray items{randomTransaction(rng, s++)};
                  for (const Json& tx : l.items()) items.push_back(tx);
                  return Json::array(std::move(items));
                },
                11, 1},
        Rebuild{"OneRemovedInTheMiddle",
                [](const Json& l, std::mt19937&, int&) {
                  JsonArray items = l.items().toVector();
                  // Rows before 300 keep their places, but Json::array makes new array chunks, so
                  // even chunks 0 to 3 are rebuilt. Every remaining record is a known one, hence
                  // no reads.
                  items.erase(items.begin() + 300);
                  return Json::array(std::move(items));
                },
                10, 0},
        Rebuild{"AddedFirstAndOneChanged",
                [](const Json& l, std::mt19937& rng, int& s) {
                  JsonArray items{randomTransaction(rng, s++), randomTransaction(rng, s++)};
                  for (const Json& tx : l.items()) items.push_back(tx);
                  // Two records in front and this one make three reads. Rows 2 to 399 lie between
                  // the changed places, so they are found by identity rather than from either end
                  // of the list.
                  items[400] = randomTransaction(rng, s++);
                  return Json::array(std::move(items));
                },
                11, 3},
        Rebuild{"Appended", [](const Json& l, std::mt19937& rng, int& s) { return l.pushed(randomTransaction(rng, s++)); }, 1, 1}),
    [](const testing::TestParamInfo<Rebuild>& info) { return std::string(info.param.name); });

TEST(LedgerColumns, SameListSameColumnsUntilTheCachesAreDropped) {
  dropLedgerColumns();
  std::mt19937 rng(3);
  int serial = 0;
  const Json list = randomList(rng, 100, serial);
  const auto cols = ledgerColumns(list);
  EXPECT_EQ(ledgerColumns(list), cols);
  // Texts keep their numbers across versions of the list.
  const Json next = list.withItem(0, randomTransaction(rng, serial++));
  const auto nextCols = ledgerColumns(next);
  EXPECT_EQ(nextCols->account(50), cols->account(50));
  EXPECT_EQ(ledgerColumns(list), cols);  // the older version is still kept
  dropLedgerColumns();
  const auto fresh = ledgerColumns(list);
  // The old columns are still held, so the new ones cannot have been given the same address, and a
  // different pointer proves a new build.
  EXPECT_NE(fresh, cols);
  EXPECT_EQ(fresh->recordsRead(), 100u);
  // Columns handed out stay valid after the drop.
  expectAgrees(*cols, list);
}

// The date key orders exactly as the texts do, including dates that are no
// calendar date (whose day numbers roll over or are missing) and texts that
// the day number trims; anything else has no key.
TEST(LedgerColumns, DateKeysCompareAsTheTextsDo) {
  const char* keyed[] = {"0999-12-31", "2024-01-31", "2024-02-29", "2024-02-31", "2024-03-01", "2024-13-40", "9999-99-99"};
  for (const char* a : keyed)
    for (const char* b : keyed) {
      // Without this check two unreadable dates would both be -1 and could pass as equal.
      ASSERT_GE(ledgerDateKey(a), 0) << a;
      EXPECT_EQ(ledgerDateKey(a) < ledgerDateKey(b), std::string_view(a) < std::string_view(b)) << a << " " << b;
    }
  // Each text misses the exact form in one way: empty, a space at either end, a one-digit month,
  // slashes, a letter, or an eleventh character.
  for (const char* none : {"", " 2024-05-01", "2024-05-01 ", "2024-5-01", "2024/05/01", "2024-05-0x", "2024-05-011"})
    EXPECT_EQ(ledgerDateKey(none), -1) << none;
  const Json list = Json::parse(R"([{"date":"2024-02-31"},{"date":" 2024-05-01"},{"date":7},{}])");
  // Builds directly with its own pools and no previous columns, so the cache plays no part.
  const auto cols = LedgerColumns::build(list, nullptr, std::make_shared<LedgerTextPools>());
  EXPECT_EQ(cols->dateKey(0), 20240231);
  // February 2024 has 29 days, so day 31 runs two days over to 2 March, while the key keeps the
  // digits as written.
  EXPECT_EQ(cols->day(0), *dayNumber("2024-03-02"));
  EXPECT_EQ(cols->dateKey(1), -1);
  EXPECT_EQ(cols->day(1), *dayNumber("2024-05-01"));
  EXPECT_EQ(cols->dateKey(2), -1);
  EXPECT_EQ(cols->dateKey(3), -1);
}

TEST(LedgerColumns, AnythingButAnArrayIsAnEmptyList) {
  for (const Json& v : {Json(), Json("x"), Json::object()}) EXPECT_EQ(ledgerColumns(v)->size(), 0u);
}

}  // namespace
}  // namespace tolvar

namespace tolvar {
namespace {

// With today at 3 May, account a gets 10001 - 2010 = 7991 cents, since 100.005 rounds up and the
// row of 9 May is left out. The transfer gives c no entry, while a sent amount of 0 still lists d.
TEST(LedgerScan, SumsSignedCentsPerAccountUpToToday) {
  const Json state = Json::parse(R"({"transactions":[
    {"date":"2024-05-01","type":"income","amount":100.005,"account":"a"},
    {"date":"2024-05-02","type":"expense","amount":20.1,"account":"a"},
    {"date":"2024-05-03","type":"expense","amount":5,"account":"b"},
    {"date":"2024-05-09","type":"expense","amount":7,"account":"a"},
    {"date":"2024-05-02","type":"transfer","amount":9,"account":"c"},
    {"date":"not a date","type":"income","amount":3,"account":"b"},
    {"date":"2024-05-02","type":"sent","amount":0,"account":"d"}]})");
  EXPECT_EQ(callOp("ledgerScan", Json::obj({{"state", state}, {"today", "2024-05-03"}})).dump(),
            R"({"cents":{"a":7991,"b":-500,"d":0}})");
  // Without today there is no date limit: a also loses 700, and the undated income of 300 now
  // counts, taking b from -500 to -200.
  EXPECT_EQ(callOp("ledgerScan", Json::obj({{"state", state}})).dump(), R"({"cents":{"a":7291,"b":-200,"d":0}})");
  // An unreadable today is refused rather than taken as no limit.
  EXPECT_THROW(callOp("ledgerScan", Json::obj({{"state", state}, {"today", "May"}})), ArgError);
}

}  // namespace
}  // namespace tolvar
