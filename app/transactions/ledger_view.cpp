/*
 * Turns the stored document and a query into the JSON model of the transactions list: totals,
 * filters, banners and a window of drawn items. Work is kept in layers: an index of one
 * transaction list (order, months, financial years), lower-cased search texts per column chunk,
 * and a stage holding the filtered rows and finished members for one document and filter key. A
 * request reuses the stage when both match, then builds JSON just for the items asked for. The
 * kept layers are recognised by identity, so a changed list must arrive as a new value. Search
 * matching, financial year siblings and time zone names stand beside this as separate functions.
 */
#include "transactions/ledger_view.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/js_text.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/account_model.hpp"
#include "transactions/categorise_memory.hpp"
#include "transactions/ledger_links.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

// ---- Order -------------------------------------------------------------

namespace {

// Sorts places in the list rather than records. The keys point at the date texts inside `items`,
// so the list must stay alive and unchanged until the sort is done. Dates compare as text, which
// puts the newest first when they are written year first, and the stable sort leaves full ties in
// list order.
std::vector<uint32_t> ledgerOrder(const JsonList& items) {
  struct Key {
    const std::string* date;
    int64_t created;
  };
  std::vector<Key> keys;
  keys.reserve(items.size());
  for (const Json& t : items) keys.push_back({&recordText(t, "date"), idCreationTime(recordText(t, "id"))});
  std::vector<uint32_t> order(items.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int c = keys[a].date->compare(*keys[b].date);
    if (c != 0) return c > 0;
    return keys[a].created > keys[b].created;
  });
  return order;
}

}  // namespace

// A value that is not an array gives an empty array.
Json sortForLedger(const Json& transactions) {
  if (!transactions.isArray()) return Json::array();
  const JsonList& items = transactions.items();
  const std::vector<uint32_t> order = ledgerOrder(items);
  bool same = true;
  for (uint32_t i = 0; i < order.size() && same; ++i) same = order[i] == i;
  // A list already in order is handed back as the same value instead of a rebuilt copy, so caches
  // that compare lists by identity still recognise it.
  if (same) return transactions;
  JsonArray out;
  out.reserve(order.size());
  for (uint32_t i : order) out.push_back(items[i]);
  return Json::array(std::move(out));
}

// ---- Search --------------------------------------------------------------

SearchMatcher::SearchMatcher(std::string_view query, const Json& aliases)
    : query_(jsToLowerCase(jsTrim(query))), aliases_(aliases) {
  // Decides once whether the query can also be read as an amount. "$1,234.50" becomes "1234.50",
  // with four digits before the point and two after, so `whole_` is 1234 and `withPoint_` is set.
  // Text such as "12a", ".5" or "1.234" returns early and is matched as text alone.
  std::string t;
  for (char c : query_)
    if (c != '$' && c != ',' && c != ' ') t += c;
  // One leading sign is dropped because amounts are compared by absolute value, so "-20" and "20"
  // find the same rows.
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.erase(0, 1);
  size_t i = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const size_t digits = i;
  // Fifteen digits at most keeps the later `std::stoll` within its range.
  if (digits == 0 || digits > 15) return;
  if (i < t.size()) {
    if (t[i] != '.') return;
    ++i;
    size_t dec = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++dec;
    // "12." passes here with no decimals, and as a prefix it then finds each amount from 12.00 to
    // 12.99.
    if (i != t.size() || dec > 2) return;
    withPoint_ = true;
  }
  amountQuery_ = true;
  amountText_ = t;
  whole_ = std::stoll(t.substr(0, digits));
}

// An amount is found by what has been typed so far. With a point the query is a prefix of the
// two-decimal text, so "12.5" finds 12.50 to 12.59. Without one the whole part must be equal, so
// "12" finds -12.99 but not 120.
bool SearchMatcher::matchesAmount(double amount) const {
  if (!amountQuery_ || !std::isfinite(amount)) return false;
  if (withPoint_) {
    // "0012.5" and "12.5" mean the same amount.
    std::string q = amountText_;
    while (q.size() > 1 && q[0] == '0' && q[1] != '.') q.erase(0, 1);
    // The leading zeros are stripped down to the one before the point, so "0.5" keeps its zero and
    // still lines up with the fixed text "0.50".
    return jsToFixed(std::fabs(amount), 2).starts_with(q);
  }
  return static_cast<int64_t>(std::trunc(std::fabs(amount))) == whole_;
}

namespace {

// Whether `text` holds `query` (not empty): the places of the query's first
// byte are found eight bytes a step (a byte equal to it leaves a zero byte
// after an exclusive or, which the borrow of a subtraction marks), and each
// is checked in full; memchr and memcmp go byte by byte in WebAssembly.
bool holds(std::string_view text, std::string_view query) {
  // The query must have at least one byte, since its first byte is read below. The length test
  // comes before the subtraction, which would wrap round for a query longer than the text.
  const size_t n = text.size(), m = query.size();
  if (m > n) return false;
  const size_t last = n - m;  // the last place the query can start
  const char* t = text.data();
  const char* q = query.data();
  auto at = [&](size_t i) { return sameBytes(t + i, q, m); };
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // The multiplication copies the query's first byte into all eight bytes of the word.
  const uint64_t first = kOnes * static_cast<unsigned char>(q[0]);
  size_t i = 0;
  // A step needs eight readable bytes, so the load stays inside the text; the places that are left
  // go to the plain loop below.
  for (; i + 8 <= n && i <= last; i += 8) {
    uint64_t w;
    std::memcpy(&w, t + i, 8);
    const uint64_t x = w ^ first;
    // Marks every byte equal to the first, and maybe bytes after one.
    for (uint64_t marks = (x - kOnes) & ~x & kHigh; marks; marks &= marks - 1) {
      // The lowest mark belongs to the earliest byte because the word is loaded little-endian, and
      // dividing its bit number by 8 gives the byte's place in the word.
      const size_t p = i + static_cast<size_t>(__builtin_ctzll(marks)) / 8;
      // Marks are visited in rising order, so once one lies past the last possible start, the
      // later ones do too and the search can end.
      if (p > last) return false;
      // The first byte is compared again because a borrow can mark a byte that only follows a true
      // match.
      if (t[p] == q[0] && at(p)) return true;
    }
  }
  // Covers the starts that the eight-byte steps did not reach, including the whole of a text
  // shorter than eight bytes.
  for (; i <= last; ++i)
    if (t[i] == q[0] && at(i)) return true;
  return false;
}

}  // namespace

// The texts must come in already lower-cased, because the query was lowered once in the
// constructor and the comparison here is byte by byte. An empty display name means there is no
// separate name to test.
bool SearchMatcher::matchesTexts(std::string_view description, std::string_view notes, std::string_view category,
                                 std::string_view displayName, double amount) const {
  if (query_.empty()) return true;
  if (holds(description, query_)) return true;
  if (holds(notes, query_)) return true;
  if (holds(category, query_)) return true;
  if (!displayName.empty() && holds(displayName, query_)) return true;
  return matchesAmount(amount);
}

// The form for a single record: it lowers each text on the spot, where the ledger view reads texts
// lowered beforehand. The display name is passed on when an alias changed it, as otherwise it
// would repeat the description. A missing amount becomes NAN, which `matchesAmount` rejects.
bool SearchMatcher::matches(const Json& tx) const {
  if (query_.empty()) return true;
  const std::string& desc = recordText(tx, "description");
  const std::string name = ledger::displayNameOf(aliases_, desc);
  return matchesTexts(jsToLowerCase(desc), jsToLowerCase(recordText(tx, "notes")),
                      jsToLowerCase(recordText(tx, "category")), name != desc ? jsToLowerCase(name) : std::string(),
                      tx.get("amount").numberOr(NAN));
}

// ---- Deductible siblings --------------------------------------------------

Json deductibleSiblings(const Json& transactions, const Json& tx) {
  // Collects the other expenses of the same merchant, profile and financial year that are not yet
  // marked deductible, in list order. A date without a financial year gives no siblings.
  JsonArray out;
  const auto fy = financialYearOf(recordText(tx, "date"));
  if (!transactions.isArray() || !fy) return Json::array();
  const std::string key = ledger::merchantKeyOf(recordText(tx, "description"));
  // An empty key would equal that of each other description that reduces to nothing, and so tie
  // unrelated rows together.
  if (key.empty()) return Json::array();
  const std::string& id = recordText(tx, "id");
  const std::string profile = profileOf(tx);
  for (const Json& t : transactions.items()) {
    if (recordText(t, "id") == id || effectiveType(t) != "expense" || !isExternalFlow(t)) continue;
    if (recordFlag(t, "deductible") || profileOf(t) != profile) continue;
    if (!inFinancialYear(recordText(t, "date"), *fy)) continue;
    // The key is worked out from the text for each row, so this test comes after the field tests
    // and is reached by the few rows that pass them.
    if (ledger::merchantKeyOf(recordText(t, "description")) != key) continue;
    out.push_back(t);
  }
  return Json::array(std::move(out));
}

// ---- Time zones -------------------------------------------------------------

ZoneName zoneName(double offsetMinutes) {
  // Offsets are minutes east of UTC. A whole-minute value outside the table is spelled out: -210
  // gives 3 hours and 30 minutes, so both names read "UTC-03:30". The sign is taken from `m`
  // because the hours and minutes come from its absolute value.
  const int m = static_cast<int>(std::lround(offsetMinutes));
  switch (m) {
    case 600: return {"AEST", "Australian Eastern Standard Time (Sydney, Melbourne, Brisbane)"};
    case 660: return {"AEDT", "Australian Eastern Daylight Time (Sydney, Melbourne, Hobart)"};
    case 570: return {"ACST", "Australian Central Standard Time (Adelaide, Darwin)"};
    case 630: return {"ACDT", "Australian Central Daylight Time (Adelaide)"};
    case 480: return {"AWST", "Australian Western Standard Time (Perth)"};
    case 0: return {"UTC", "Coordinated Universal Time"};
    default: break;
  }
  const int a = std::abs(m);
  std::string t = "UTC";
  t += m < 0 ? "-" : "+";
  const int h = a / 60, mm = a % 60;
  t += (h < 10 ? "0" : "") + std::to_string(h) + ":" + (mm < 10 ? "0" : "") + std::to_string(mm);
  return {t, t};
}

namespace {

// The offset alone, always with a sign and two digits a part: 600 gives "+10:00" and -210 gives
// "-03:30".
std::string zoneOffsetText(double offsetMinutes) {
  const int m = static_cast<int>(std::lround(offsetMinutes));
  const int a = std::abs(m);
  const int h = a / 60, mm = a % 60;
  return std::string(m < 0 ? "-" : "+") + (h < 10 ? "0" : "") + std::to_string(h) + ":" + (mm < 10 ? "0" : "") +
         std::to_string(mm);
}

// ---- Kept per transaction list: order, dates and search texts -----------------

using ColumnChunk = LedgerColumns::Chunk;
// Also turns a chunk number and a place in the chunk back into a place in the list, as
// `buildStage` does, so it has to be the size by which both the records and their columns are cut.
constexpr size_t kRowsPerChunk = LedgerColumns::kChunkSize;
static_assert(LedgerColumns::kChunkSize == JsonList::kChunkSize);

// The lower-cased texts a search reads, kept per chunk of the ledger
// columns (by the chunk's identity: a column chunk stands for one chunk of
// records), so that after one record changed only its chunk is lowered
// again. Texts sit back to back in one buffer.
struct SearchTexts {
  LedgerColumns::ChunkPtr chunk;  // keeps the chunk's address from being reused
  std::string lowered;            // descriptions and notes, lower-cased
  // Places are kept as offsets rather than pointers because `lowered` may move while it grows.
  // Entries from the chunk's size onward stand for no row.
  uint32_t descAt[kRowsPerChunk], descLen[kRowsPerChunk], notesAt[kRowsPerChunk], notesLen[kRowsPerChunk];

  // The view points into `lowered`, so it lasts as long as this entry stays in the cache.
  std::string_view desc(size_t k) const { return std::string_view(lowered).substr(descAt[k], descLen[k]); }
  std::string_view notes(size_t k) const { return std::string_view(lowered).substr(notesAt[k], notesLen[k]); }
};


// ASCII text lower-cased into `to` (as long as `s`); false, with `to`
// written over, when `s` is not ASCII and jsToLowerCase must lower it.
bool lowerAscii(std::string_view s, char* to) {
  // Eight bytes a step: a byte of A-Z (its high bit clear, 'A' <= byte <=
  // 'Z') takes bit 5.
  constexpr uint64_t kHigh = 0x8080808080808080ull, kLow7 = 0x7f7f7f7f7f7f7f7full;
  // Adding this sets a byte's high bit from 'A' upward: 0x41 + 0x3f is 0x80.
  constexpr uint64_t kFromA = 0x3f3f3f3f3f3f3f3full;  // 0x80 - 'A' in every byte
  // Adding this sets the high bit from the byte after 'Z' upward: 0x5a + 0x25 is 0x7f, while 0x5b
  // + 0x25 is 0x80.
  constexpr uint64_t kPastZ = 0x2525252525252525ull;  // 0x80 - 'Z' - 1
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    seen |= w;
    // With the high bits cleared, the largest sum is 0x7f + 0x3f = 0xbe, so no byte carries into
    // its neighbour.
    const uint64_t low = w & kLow7;
    const uint64_t upper = (low + kFromA) & ~(low + kPastZ) & ~w & kHigh;
    // The mark in a capital's high bit, 0x80, moves down to 0x20, the bit that sets 'A' (0x41)
    // apart from 'a' (0x61).
    w |= upper >> 2;
    std::memcpy(to + i, &w, 8);
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    seen |= c;
    // Taken as unsigned, a byte below 'A' wraps to a large number, so one comparison checks both
    // ends of the range.
    to[i] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + ('a' - 'A') : c);
  }
  // One byte with its high bit set anywhere in the text is enough to refuse it, since `seen`
  // gathers the bits of all of them.
  return (seen & kHigh) == 0;
}

// The write to a volatile keeps the loops that touch the texts, whose sum nobody uses, from being
// optimised away.
volatile unsigned searchTouchSink;

// Fills the entry from `st.chunk`, which must be set before the call. Lengths are added up first
// so that the buffer has room for the texts lowered in place.
void readSearchTexts(SearchTexts& st) {
  const ColumnChunk& c = *st.chunk;
  std::string_view desc[kRowsPerChunk], notes[kRowsPerChunk];
  size_t total = 0;
  // Each text sits in memory of its own: the values, then the first bytes
  // of their texts, are read in short loops of independent loads before any
  // is lowered, so that the fetches overlap.
  uintptr_t values = 0;
  for (size_t k = 0; k < c.size; ++k)
    values += reinterpret_cast<uintptr_t>(c.descriptionValue[k]->identity()) +
              reinterpret_cast<uintptr_t>(c.notesValue[k]->identity());
  for (size_t k = 0; k < c.size; ++k) {
    desc[k] = c.description(k);
    notes[k] = c.notes(k);
    total += desc[k].size() + notes[k].size();
  }
  unsigned touched = static_cast<unsigned>(values);
  for (size_t k = 0; k < c.size; ++k) {
    if (!desc[k].empty()) touched += static_cast<unsigned char>(desc[k][0]);
    if (!notes[k].empty()) touched += static_cast<unsigned char>(notes[k][0]);
  }
  searchTouchSink = touched;
  // Lowered in place; the rare text with other letters is lowered apart
  // and appended after the rest.
  st.lowered.resize(total);
  char* to = st.lowered.data();
  size_t at = 0;
  // ASCII text keeps its length when lowered, so it fits its slot and `at` moves on. Other text
  // may change length: it goes to the end, and `at` stays so that the next text writes over the
  // failed attempt. With "ABC" and then a two-byte "É" the total is 5: the first takes bytes 0 to
  // 2, the second is appended from 5.
  auto lower = [&](std::string_view s, uint32_t& from, uint32_t& length) {
    if (lowerAscii(s, to + at)) {
      from = static_cast<uint32_t>(at);
      length = static_cast<uint32_t>(s.size());
      at += s.size();
    } else {
      const std::string l = jsToLowerCase(s);
      // Read before the append, so it is the place where the appended text starts.
      from = static_cast<uint32_t>(st.lowered.size());
      length = static_cast<uint32_t>(l.size());
      st.lowered += l;
      // The append may have moved the buffer, so the write pointer is taken again before the next
      // text.
      to = st.lowered.data();
    }
  };
  for (size_t k = 0; k < c.size; ++k) {
    lower(desc[k], st.descAt[k], st.descLen[k]);
    lower(notes[k], st.notesAt[k], st.notesLen[k]);
  }
}

// Keyed by chunk address, which cannot be reused while an entry holds its chunk. The entries are
// held by pointer, so `LedgerIndex::texts` can point at them while the map grows; an index with
// such pointers must not be used after its entries are dropped.
struct SearchTextCache {
  std::unordered_map<const void*, std::unique_ptr<SearchTexts>> byChunk;
};
SearchTextCache& searchTextCache() {
  static SearchTextCache c;
  return c;
}

// The order of a list and what its dates say, one entry per transaction in
// list order, read from the ledger columns; the search texts once a search
// asks for them.
struct LedgerIndex {
  Json list;  // keeps the identity alive
  std::shared_ptr<const LedgerColumns> cols;
  // Places in `list`, in the order the ledger shows them.
  std::vector<uint32_t> order;
  bool tiesOrdered = true;  // false: rows of one date are in list order (columnOrder)
  // The date's first seven characters: YYYYMM for "YYYY-MM", else a
  // negative number standing for the text.
  std::vector<int32_t> month;
  std::vector<int32_t> fy;  // financialYearOf(date), or INT_MIN
  std::vector<int> years;   // financial years with a transaction, newest first
  // Whether some row has no account or the unassigned one, and whether some row's profile is
  // stored as unassigned. They decide if the account and profile selects offer that choice.
  bool needsAccount = false, waitsForProfile = false;
  // Searching: each chunk's texts, and the categories lower-cased by number.
  std::vector<const SearchTexts*> texts;
  // Indexed by the columns' category number, so a row's category is found without touching its
  // text.
  std::vector<std::string> categories;
};

// One index is held at a time, so asking for a second list replaces the first.
std::unique_ptr<LedgerIndex>& indexSlot() {
  static std::unique_ptr<LedgerIndex> slot;
  return slot;
}

// Newest date first; on one date the more recently created first; else in
// list order. From the columns when every date is written YYYY-MM-DD (the
// number YYYYMMDD orders as the text does), from the date texts otherwise.
// From the columns, rows of one date are left in list order (`tiesOrdered`
// false): the ledger puts them in creation order only where it draws them
// (orderTies), so building the order reads no ids.
std::vector<uint32_t> columnOrder(const LedgerColumns& cols, const JsonList& items, bool plainDates,
                                  bool& tiesOrdered) {
  const size_t n = cols.size();
  // Dates of another form send the work to the full sort, which settles ties by creation time at
  // once, so nothing is left for `orderTies`.
  tiesOrdered = !plainDates;
  if (!plainDates) return ledgerOrder(items);
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  struct Key {
    int32_t date;
    uint32_t index;
  };
  std::vector<Key> keys(n);
  bool sorted = true;
  size_t i = 0;
  for (const LedgerColumns::ChunkPtr& chunk : cols.chunks()) {
    const ColumnChunk& c = *chunk;
    for (size_t k = 0; k < c.size; ++k, ++i) {
      keys[i] = {c.dateKey[k], static_cast<uint32_t>(i)};
      // Equal dates count as sorted, because rows of one date are meant to stay in list order
      // here.
      sorted = sorted && (i == 0 || keys[i - 1].date >= keys[i].date);
    }
  }
  // A list kept newest first (as rows are added) needs no sort.
  if (sorted) return order;
  // Newest date first by a stable radix sort on the date (a YYYYMMDD key
  // is below 2^27: two passes of 14 bits over 2^28 - 1 - key), rows of one
  // date staying in list order.
  constexpr int kBits = 14;
  constexpr uint32_t kMask = (1u << kBits) - 1, kTop = (1u << (2 * kBits)) - 1;
  std::vector<Key> spare(n);
  // One entry more than there are digit values, because each digit is counted one place up.
  std::vector<uint32_t> count(kMask + 2);
  for (int pass = 0; pass < 2; ++pass) {
    const int shift = pass * kBits;
    // Taking the key from the top value turns an ascending sort into newest first. 20260131
    // becomes 248175324 and 20260130 becomes 248175325, so the later date comes out ahead. The
    // first has 6876 as its low digit and 15147 as its high one.
    auto digit = [&](const Key& k) { return ((kTop - static_cast<uint32_t>(k.date)) >> shift) & kMask; };
    std::fill(count.begin(), count.end(), 0u);
    for (const Key& k : keys) ++count[digit(k) + 1];
    // After the running sum, `count[d]` is the first free place for digit d, and the next loop
    // moves it on with each row placed.
    for (size_t b = 1; b < count.size(); ++b) count[b] += count[b - 1];
    for (const Key& k : keys) spare[count[digit(k)]++] = k;
    // Two passes mean two swaps, and the finished order ends up in `keys`. The low digit goes
    // first; the second pass relies on being stable to keep that order within each high digit.
    keys.swap(spare);
  }
  for (size_t j = 0; j < n; ++j) order[j] = keys[j].index;
  return order;
}

// Reads what the dates say in one walk over the columns, and goes back to the records just for
// dates that the columns could not number. Those are handled in a second walk, after which the
// years are sorted and the order is built.
std::unique_ptr<LedgerIndex> buildIndex(const Json& transactions) {
  auto ix = std::make_unique<LedgerIndex>();
  ix->list = transactions;
  ix->cols = ledgerColumns(transactions);
  const LedgerColumns& cols = *ix->cols;
  // Stands in when the value is not an array. It is a local of its own because `items` refers to
  // it until the end of the function.
  const JsonList empty;
  const JsonList& items = transactions.isArray() ? transactions.items() : empty;
  const size_t n = cols.size();
  ix->month.resize(n);
  ix->fy.resize(n);
  const LedgerText unassignedAccount = cols.texts().accounts.find(kUnassigned);
  const LedgerText unassignedProfile = cols.texts().profiles.find(kUnassigned);
  bool plainDates = true;
  int lastFy = INT_MIN;
  // Rows of one year often lie together, so the last year seen is skipped before the list of years
  // is searched. A date without a financial year adds none.
  auto addYear = [&](int fy) {
    if (fy == INT_MIN || fy == lastFy) return;
    lastFy = fy;
    if (std::find(ix->years.begin(), ix->years.end(), fy) == ix->years.end()) ix->years.push_back(fy);
  };
  size_t i = 0;
  for (const LedgerColumns::ChunkPtr& chunk : cols.chunks()) {
    const ColumnChunk& c = *chunk;
    for (size_t k = 0; k < c.size; ++k, ++i) {
      if (const int32_t key = c.dateKey[k]; key >= 0) {
        const int32_t ym = key / 100;
        ix->month[i] = ym;
        // The financial year runs from July and is numbered by the year it starts in: 20250630
        // gives month 202506 and year 2024, while 20250701 gives 202507 and year 2025.
        ix->fy[i] = ym % 100 >= 7 ? ym / 100 : ym / 100 - 1;
        addYear(ix->fy[i]);
      } else {
        plainDates = false;
        ix->fy[i] = INT_MIN;
      }
      ix->needsAccount = ix->needsAccount || c.account[k] == ledger_text::None || c.account[k] == unassignedAccount;
      // The first test is needed because a row without a profile also holds None. Without it, a
      // list in which no row is unassigned would match all the rows that leave the profile out.
      ix->waitsForProfile =
          ix->waitsForProfile || (unassignedProfile != ledger_text::None && c.profile[k] == unassignedProfile);
    }
  }
  if (!plainDates) {
    // Dates written otherwise: what their texts say.
    std::unordered_map<std::string, int32_t> others;
    for (size_t j = 0; j < n; ++j) {
      if (ix->cols->dateKey(j) >= 0) continue;
      const std::string_view date = recordText(items[j], "date");
      const auto fy = financialYearOf(date);
      ix->fy[j] = fy.value_or(INT_MIN);
      addYear(ix->fy[j]);
      if (hasYearMonth(date)) {
        // The day is filled in so that the month can be read as a date key: "2026-01" becomes
        // 20260101, and dividing by 100 gives 202601, the same number plain dates get.
        ix->month[j] = ledgerDateKey(std::string(date.substr(0, 7)) + "-01") / 100;
      } else {
        // Each distinct text gets its own number, -1 for the first, -2 for the next, and a
        // repeated text gets its earlier one back. Being negative, they cannot equal a real month,
        // so such rows still gather under heads of their own.
        const auto [it, added] =
            others.emplace(std::string(date.substr(0, 7)), -static_cast<int32_t>(others.size()) - 1);
        ix->month[j] = it->second;
      }
    }
  }
  std::sort(ix->years.begin(), ix->years.end(), std::greater<>());
  ix->order = columnOrder(cols, items, plainDates, ix->tiesOrdered);
  return ix;
}

// The reference holds until this is called with another list or the caches are dropped.
LedgerIndex& indexFor(const Json& transactions) {
  auto& slot = indexSlot();
  if (!slot || !slot->list.same(transactions)) slot = buildIndex(transactions);
  return *slot;
}

// The search texts of every chunk of the list.
void prepareSearch(LedgerIndex& ix) {
  const auto& chunks = ix.cols->chunks();
  // The texts are filled in one go, so a matching size means that this index is already prepared.
  if (ix.texts.size() == chunks.size()) return;
  SearchTextCache& cache = searchTextCache();
  // Chunks of lists long gone are let go once they outnumber the list's own.
  if (cache.byChunk.size() > 2 * chunks.size() + 64) {
    // The kept entries are moved into a new map, so texts already lowered for this list are not
    // lowered again.
    std::unordered_map<const void*, std::unique_ptr<SearchTexts>> kept;
    for (const LedgerColumns::ChunkPtr& c : chunks)
      if (auto it = cache.byChunk.find(c.get()); it != cache.byChunk.end()) kept.emplace(c.get(), std::move(it->second));
    cache.byChunk = std::move(kept);
  }
  ix.texts.resize(chunks.size());
  for (size_t c = 0; c < chunks.size(); ++c) {
    std::unique_ptr<SearchTexts>& st = cache.byChunk[chunks[c].get()];
    if (!st) {
      st = std::make_unique<SearchTexts>();
      // The chunk has to be in place before the texts are read from it, and from then on it holds
      // the map key's address.
      st->chunk = chunks[c];
      readSearchTexts(*st);
    }
    ix.texts[c] = st.get();
  }
  const LedgerTextPool& pool = ix.cols->texts().categories;
  // Filled in the pool's order, so that the place in `categories` is the category's number.
  for (size_t id = ix.categories.size(); id < pool.size(); ++id)
    ix.categories.push_back(jsToLowerCase(pool.text(static_cast<LedgerText>(id))));
}

// ---- Texts ---------------------------------------------------------------

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  // The singular is for exactly 1; 0 takes the plural, as in "0 transactions".
  return formatWholeNumber(static_cast<double>(n)) + " " + std::string(n == 1 ? one : many);
}

std::string money(double v) { return formatSignedMoney(v, false, MoneyFormat::Money); }
std::string moneyOfCents(int64_t c) { return money(static_cast<double>(c) / 100.0); }

Json option(std::string value, std::string label) {
  return Json::obj({{"value", Json(std::move(value))}, {"label", Json(std::move(label))}});
}

// The pointer leads into `accounts` and is good while that list lives. The first account with the
// id wins, and null stands for no such account.
const Json* findAccount(const Json& accounts, std::string_view id) {
  if (!accounts.isArray()) return nullptr;
  for (const Json& a : accounts.items())
    if (recordText(a, "id") == id) return &a;
  return nullptr;
}

// `year` is the year the financial year starts in, so January to June belong to the next one:
// (2025, 8) reads as August '25 and (2025, 2) as February '26, with the month's short name.
std::string monthChoiceLabel(int year, int month) {
  const int y = month >= 7 ? year : year + 1;
  std::string yy = std::to_string(y % 100);
  if (yy.size() < 2) yy = "0" + yy;
  return std::string(shortMonthName(month)) + " '" + yy;
}

// "00:15" becomes "12:15 am" and "13:05" becomes "1:05 pm"; anything after the minutes is dropped.
// A text without a colon in third place, or with an hour outside 0 to 23, comes back as written.
std::string time12(std::string_view hhmm) {
  if (hhmm.size() < 5 || hhmm[2] != ':') return std::string(hhmm);
  const int h = (hhmm[0] - '0') * 10 + (hhmm[1] - '0');
  if (h < 0 || h > 23) return std::string(hhmm);
  const int h12 = h % 12 == 0 ? 12 : h % 12;
  return std::to_string(h12) + ":" + std::string(hhmm.substr(3, 2)) + (h < 12 ? " am" : " pm");
}

struct CategoryLook {
  std::string emoji, color;
};

}  // namespace


// ---- The view model --------------------------------------------------------------

namespace {

// Everything of the model but the drawn items, kept for the last document
// and filters: scrolling asks only for other items.
struct LedgerStage {
  // Held so that the next request can be compared with it by identity.
  Json state;
  std::string key;
  // `rows` holds the list places of the rows that passed, in ledger order. `rowItem[r]` is the
  // place of that row among the drawn items, counting month heads. It rises with r, which the
  // binary search in `ledgerView` needs.
  std::vector<uint32_t> rows, rowItem;
  size_t itemCount = 0;
  // The members that do not depend on the range or the open row; `ledgerView` copies them and adds
  // the items.
  JsonMembers base;
  Json cats;
  std::string openId;  // the open row last asked for, and its place in `rows`
  size_t openRow = 0;
  // Rows of one date are put in creation order as they are drawn (orderTies).
  std::shared_ptr<const LedgerColumns> cols;
  bool tiesOrdered = true;
  std::vector<uint8_t> tieOrdered;  // per place in `rows`, once any is ordered
};

// Puts the rows of the date of rows[r] (next to each other in `rows`) in the
// ledger's order for one date: the more recently created first, else in
// list order. Filtering keeps the order, so these are the places the full
// order gives them. Their month, and so every place of a head, stays.
void orderTies(LedgerStage& stage, size_t r) {
  if (stage.tiesOrdered || r >= stage.rows.size()) return;
  if (stage.tieOrdered.empty()) stage.tieOrdered.assign(stage.rows.size(), 0);
  // A date is put in order once for each stage, so scrolling back over it costs nothing more.
  if (stage.tieOrdered[r]) return;
  const LedgerColumns& cols = *stage.cols;
  std::vector<uint32_t>& rows = stage.rows;
  const int32_t date = cols.dateKey(rows[r]);
  // The run is widened both ways from r. It is complete because the rows are already sorted by
  // date, so equal dates lie next to each other.
  size_t a = r, b = r + 1;
  while (a > 0 && cols.dateKey(rows[a - 1]) == date) --a;
  while (b < rows.size() && cols.dateKey(rows[b]) == date) ++b;
  // An unstable sort is enough here, since falling back on the list place leaves no two rows
  // equal.
  std::sort(rows.begin() + static_cast<std::ptrdiff_t>(a), rows.begin() + static_cast<std::ptrdiff_t>(b),
            [&](uint32_t x, uint32_t y) {
              const int64_t cx = cols.created(x), cy = cols.created(y);
              return cx != cy ? cx > cy : x < y;
            });
  std::fill(stage.tieOrdered.begin() + static_cast<std::ptrdiff_t>(a),
            stage.tieOrdered.begin() + static_cast<std::ptrdiff_t>(b), uint8_t{1});
}

std::unique_ptr<LedgerStage>& stageSlot() {
  static std::unique_ptr<LedgerStage> slot;
  return slot;
}

// The merchants waiting for a category, kept per transaction list and memory.
struct WaitingMerchants {
  Json list = Json(false), memory = Json(false);
  UncategorisedCount count;
};
WaitingMerchants& waitingSlot() {
  static WaitingMerchants slot;
  return slot;
}
// The count depends on the list and the category memory, not on the filters, so it is kept apart
// from the stage and outlives a change of search or filter.
UncategorisedCount waitingMerchants(const LedgerColumns& cols, const Json& transactions, const Json& memory) {
  WaitingMerchants& w = waitingSlot();
  if (!w.list.same(transactions) || !w.memory.same(memory)) {
    w.count = uncategorisedCount(cols, memory);
    w.list = transactions;
    w.memory = memory;
  }
  return w.count;
}

// The key must take in each query field that `buildStage` reads; one left out would let an old
// model be served after it changed. The range, the open row and its time offset are absent because
// `ledgerView` applies them afresh on each call.
std::string stageKey(const LedgerQuery& q) {
  std::string k;
  for (const std::string* s : {&q.today, &q.search, &q.month, &q.account, &q.category, &q.profile, &q.type,
                               &q.merchantKey}) {
    k += *s;
    // The separator keeps neighbouring fields apart, so "ab" followed by nothing differs from "a"
    // followed by "b".
    k += '\x1f';
  }
  // A missing year means the current one and an empty year means all time, so the two need
  // different keys: "-" and "y".
  k += q.fy ? "y" + *q.fy : std::string("-");
  k += '\x1f';
  if (q.ids)
    for (const auto& id : *q.ids) k += id + ",";
  else
    k += "-";
  k += '\x1f';
  k += std::to_string(static_cast<int>(q.format)) + (q.apple ? "a" : "") + (q.canImport ? "i" : "");
  return k;
}

// Runs from the filters to the finished members: it settles which filters hold, tests each row in
// list order while summing, takes the passing rows in ledger order, then writes labels, selects,
// totals and item places. Only the drawn items are left to `ledgerView`.
void buildStage(const Json& state, const LedgerQuery& q, LedgerStage& stage) {
  const Json& transactions = state.get("transactions");
  const Json& accounts = state.get("accounts");
  const Json& aliases = state.get("merchants");
  LedgerIndex& ix = indexFor(transactions);
  const JsonList empty;
  const JsonList& items = transactions.isArray() ? transactions.items() : empty;

  const int currentFy = financialYearOf(q.today).value_or(0);
  const Json cats = categoryList(state);
  const Json profiles = profileList(state);

  // A stored account, category or profile that no longer exists is cleared.
  std::string account = q.account;
  // The unassigned choice is no stored account, so it is let through before the lookup that would
  // clear it.
  if (!account.empty() && account != kUnassigned && !findAccount(accounts, account)) account.clear();
  std::string category = q.category;
  if (!category.empty()) {
    bool found = false;
    for (const Json& c : cats.items()) found = found || recordText(c, "name") == category;
    if (!found) category.clear();
  }
  std::string profile = q.profile;
  if (!profile.empty() && profile != kUnassigned) {
    bool found = false;
    for (const Json& p : profiles.items()) found = found || recordText(p, "name") == profile;
    if (!found) profile.clear();
  }
  std::string type = q.type;
  if (!type.empty() && !findTransactionType(type)) type.clear();
  // Without a year in the query the current one is used. An empty text stays empty and means all
  // time.
  std::string fyText = q.fy ? *q.fy : std::to_string(currentFy);
  std::optional<int> fy;
  if (!fyText.empty()) {
    const double n = jsNumberFromText(fyText);
    // A year that is not a number from 1900 to 9999 leaves `fy` unset, and the text is cleared
    // with it so that the select shows all time as well.
    if (std::isfinite(n) && n >= 1900 && n <= 9999) fy = static_cast<int>(n);
    else fyText.clear();
  }
  std::string month = q.month;
  if (!month.empty() && !hasYearMonth(month + "-01")) month.clear();
  // A month left over from another year is dropped, or nothing could match: with 2025 chosen,
  // "2025-03" belongs to the year that began in July 2024.
  if (fy && !month.empty() && !inFinancialYear(month + "-01", *fy)) month.clear();

  const SearchMatcher search(q.search, aliases);
  // The categories a search finds, asked once each rather than per row.
  std::vector<uint8_t> categoryHit;
  // A row's alias is a text it is found by only when one of the aliases
  // holds the query: then the rows no other text matches are named, each
  // alias lowered once.
  std::optional<MerchantAliases> names;
  // Whether an alias holds the query, remembered by the address of the alias text. The addresses
  // come from `names`, which lives as long as this map is used.
  std::unordered_map<const std::string*, bool> aliasHit;
  if (!search.empty()) {
    prepareSearch(ix);
    for (const std::string& c : ix.categories) categoryHit.push_back(c.find(search.query()) != std::string::npos);
    if (aliases.isObject())
      for (const auto& a : aliases.members())
        if (a.second.isString() && jsToLowerCase(a.second.asString()).find(search.query()) != std::string::npos) {
          names.emplace(aliases);
          break;
        }
  }
  // Called just when `names` is set. An alias equal to the description is passed over, because the
  // description has been searched by then.
  auto aliasMatches = [&](const ColumnChunk& c, const SearchTexts& st, size_t k) {
    const std::string_view description = c.description(k);
    if (names->empty() || description.empty()) return false;
    const std::string* alias = names->aliasFor(st.desc(k));
    if (!alias || *alias == description) return false;
    const auto [it, added] = aliasHit.try_emplace(alias, false);
    if (added) it->second = jsToLowerCase(*alias).find(search.query()) != std::string::npos;
    return it->second;
  };
  std::unordered_set<std::string> idSet;
  if (q.ids)
    for (const auto& id : *q.ids) idSet.insert(id);

  // The filters' texts as the columns number them; a text no row has
  // matches nothing.
  const LedgerColumns& cols = *ix.cols;
  const LedgerTextPools& pools = cols.texts();
  const LedgerText accountId = pools.accounts.find(account);
  const LedgerText categoryId = pools.categories.find(category);
  const LedgerText profileId = pools.profiles.find(profile);
  // A missing profile reads as Personal.
  const bool personal = profile == "Personal";
  const LedgerType typeWanted = ledgerTypeOf(type);
  // A month is its first seven characters; a longer text is matched as text.
  const std::string monthPrefix = month;
  // 0 marks a month that is not seven characters long; such a month is matched as the beginning of
  // the date text instead.
  const int32_t monthWanted = month.size() == 7 ? ledgerDateKey(month + "-01") / 100 : 0;

  // Filtering in its order; the count before the period filters is kept
  // for the line about matches outside the period.
  // Each row is tested in list order, where its columns lie side by side
  // (what a row passes and the sums do not depend on the order), then the
  // rows that pass are taken in the ledger's order.
  std::vector<uint8_t> passes(ix.order.size(), 0);
  // Counts rows that passed all the filters except year and month, so subtracting the rows shown
  // gives the number outside the period.
  int64_t beforePeriod = 0;
  int64_t inCents = 0, outCents = 0;
  int64_t idsFound = 0;
  const auto& chunks = cols.chunks();
  for (size_t chunk = 0; chunk < chunks.size(); ++chunk) {
    const ColumnChunk& c = *chunks[chunk];
    for (size_t k = 0; k < c.size; ++k) {
      // Holds because each chunk before the last is full; the records, the months and the years
      // are all looked up by this place.
      const size_t i = chunk * kRowsPerChunk + k;
      if (!search.empty()) {
        const SearchTexts& st = *ix.texts[chunk];
        // Category and display name are passed as empty because they are tested on their own: the
        // category through its number, the alias last and just when some alias holds the query.
        if (!categoryHit[c.category[k]] && !search.matchesTexts(st.desc(k), st.notes(k), {}, {}, c.amount[k]) &&
            !(names && aliasMatches(c, st, k)))
          continue;
      }
      if (!q.merchantKey.empty() && ledger::merchantKeyOf(recordText(items[i], "description")) != q.merchantKey)
        continue;
      if (q.ids) {
        if (!idSet.count(recordText(items[i], "id"))) continue;
        // Counted before the account, category, profile, type and period filters, so the summary
        // banner can show more rows than the list does.
        ++idsFound;
      }
      // An account matches on any of the three sides of a movement. The None test comes first
      // because a row without a from or to account also holds None, and an account that no row has
      // would otherwise match those rows.
      if (!account.empty() && (accountId == ledger_text::None ||
                               (c.account[k] != accountId && c.fromAccount[k] != accountId && c.toAccount[k] != accountId)))
        continue;
      if (!category.empty() && (categoryId == ledger_text::None || c.category[k] != categoryId)) continue;
      if (!profile.empty() && !(c.profile[k] == ledger_text::None
                                    ? personal
                                    : profileId != ledger_text::None && c.profile[k] == profileId))
        continue;
      const bool paired = c.pair[k] != ledger_text::None;
      const bool storedTransfer = c.type[k] == LedgerType::Transfer;
      if (!type.empty()) {
        // A paired row counts as a transfer whatever type is stored, so it is found under transfer
        // and kept out of all the other types.
        if (type == "transfer") {
          if (!paired && !storedTransfer) continue;
        } else if (paired || c.effective[k] != typeWanted) {
          continue;
        }
      }
      ++beforePeriod;
      // A date without a financial year holds INT_MIN, so such rows show up under all time alone.
      if (fy && ix.fy[i] != *fy) continue;
      if (!monthPrefix.empty() && (monthWanted ? ix.month[i] != monthWanted
                                               : !recordText(items[i], "date").starts_with(monthPrefix)))
        continue;
      passes[i] = 1;
      // A save into the filtered account from outside it is not money in or out.
      const bool saveInto = !account.empty() && !storedTransfer && c.toAccount[k] == accountId && c.account[k] != accountId;
      // Transfers and paired rows move money between accounts, so they stay in the list but add
      // nothing to either total.
      if (!paired && !storedTransfer && !saveInto) {
        // The amount's own sign is dropped, and the direction alone decides which side it goes to.
        // Summing whole cents keeps the totals free of rounding drift.
        const int64_t cents = c.cents[k] < 0 ? -c.cents[k] : c.cents[k];
        if (c.direction[k] > 0) inCents += cents;
        else if (c.direction[k] < 0) outCents += cents;
      }
    }
  }
  std::vector<uint32_t> rows;
  rows.reserve(ix.order.size());
  for (const uint32_t i : ix.order)
    if (passes[i]) rows.push_back(i);
  const int64_t n = static_cast<int64_t>(rows.size());

  // Counts and labels.
  int filterCount = 0;
  // The current year is the resting state, so any other year counts as one filter, and so does all
  // time. The search text is not counted here, though it does make the totals read as filtered.
  if (!fy || *fy != currentFy) ++filterCount;
  const std::string* counted[] = {&month, &account, &category, &profile, &type, &q.merchantKey};
  for (const std::string* s : counted)
    if (!s->empty()) ++filterCount;
  if (q.ids) ++filterCount;
  const bool filtered = !profile.empty() || !account.empty() || !category.empty() || !type.empty() ||
                        !search.empty() || !month.empty() || q.ids || !q.merchantKey.empty();

  std::string period = fy ? fyLabel(*fy) : std::string("All time");
  // The month has passed the year-and-month check above, so its sixth and seventh characters are a
  // number.
  if (fy && !month.empty()) period += ", " + std::string(monthName(std::stoi(month.substr(5, 2))));

  JsonMembers m;
  m.emplace_back("title", Json("Transactions"));
  m.emplace_back("subtitle", Json(period + " \u00b7 " + plural(n, "transaction", "transactions")));
  m.emplace_back("undo", Json("Undo"));
  m.emplace_back("redo", Json("Redo"));
  m.emplace_back("add", Json("Add transaction"));
  m.emplace_back("findTransfers", Json("Find transfers"));
  // Until Settings carries the import, the ledger's header offers it too.
  m.emplace_back("importStatement", q.canImport ? Json("Import a statement") : Json());
  m.emplace_back("addHint", Json(q.apple ? "\u2318 + Enter" : "Ctrl + Enter"));
  m.emplace_back("searchPlaceholder", Json("Search..."));
  m.emplace_back("searchLabel", Json("Search transactions"));
  m.emplace_back("filters", Json("Filters"));
  m.emplace_back("filterCount", Json(filterCount));
  m.emplace_back("filterCountLabel",
                 Json(filterCount == 0 ? std::string("Filters")
                                       : "Filters, " + plural(filterCount, "active", "active")));
  m.emplace_back("state", Json::obj({{"fy", Json(fyText)},
                                     {"month", Json(month)},
                                     {"account", Json(account)},
                                     {"category", Json(category)},
                                     {"profile", Json(profile)},
                                     {"type", Json(type)},
                                     {"currentFy", Json(std::to_string(currentFy))}}));

  // The selects.
  {
    JsonArray years{option("", "All time")};
    // A copy, because the current year may be inserted for this view while the index keeps the
    // years that have rows.
    std::vector<int> fys = ix.years;
    // The current year is offered even when it has no rows yet, inserted where it keeps the newest
    // first.
    if (std::find(fys.begin(), fys.end(), currentFy) == fys.end())
      fys.insert(std::upper_bound(fys.begin(), fys.end(), currentFy, std::greater<>()), currentFy);
    for (int y : fys) years.push_back(option(std::to_string(y), fyLabel(y)));
    JsonArray months{option("", "All months")};
    if (fy) {
      const std::string todayMonth = q.today.substr(0, 7);
      for (int k = 0; k < 12; ++k) {
        // Walks the year from July: k = 0 gives 7, k = 5 gives 12, and k = 6 wraps to 1, which
        // then belongs to the next calendar year.
        const int mo = (6 + k) % 12 + 1;
        const int yr = mo >= 7 ? *fy : *fy + 1;
        const std::string ym = isoDate(yr, mo, 1).substr(0, 7);
        // Months come in rising order, so the first one after today's ends the list.
        if (ym > todayMonth) break;
        months.push_back(option(ym, monthChoiceLabel(*fy, mo)));
      }
    }
    JsonArray accountOpts{option("", "All accounts")};
    if (accounts.isArray())
      for (const Json& a : accounts.items())
        accountOpts.push_back(option(recordText(a, "id"), accountDisplayName(accounts, a.get("id"))));
    // The unassigned choice is also offered while it is the chosen one, so that the select can
    // show its value even if no row needs it any more.
    const bool needsAccount = account == kUnassigned || ix.needsAccount;
    if (needsAccount) accountOpts.push_back(option(kUnassigned, kUnassigned));
    JsonArray catOpts{option("", "All categories")};
    for (const Json& c : cats.items()) {
      const std::string& e = recordText(c, "emoji");
      catOpts.push_back(option(recordText(c, "name"), (e.empty() ? "" : e + " ") + recordText(c, "name")));
    }
    JsonArray profOpts{option("", "All profiles")};
    for (const Json& p : profiles.items())
      if (recordText(p, "name") != kUnassigned) profOpts.push_back(option(recordText(p, "name"), recordText(p, "name")));
    const bool waiting = profile == kUnassigned || ix.waitsForProfile;
    if (waiting) profOpts.push_back(option(kUnassigned, kUnassigned));
    JsonArray typeOpts{option("", "All types")};
    for (const auto& t : transactionTypes()) typeOpts.push_back(option(t.code, t.label));
    auto select = [](const char* key, const char* label, const std::string& value, JsonArray opts) {
      return Json::obj({{"key", Json(key)},
                        {"label", Json(label)},
                        {"value", Json(value)},
                        {"options", Json::array(std::move(opts))}});
    };
    m.emplace_back("selects", Json::arr({select("fy", "Financial year", fyText, std::move(years)),
                                         select("month", "Month", month, std::move(months)),
                                         select("account", "Account", account, std::move(accountOpts)),
                                         select("category", "Category", category, std::move(catOpts)),
                                         select("profile", "Profile", profile, std::move(profOpts)),
                                         select("type", "Type", type, std::move(typeOpts))}));
  }

  // Banners, totals, the line about matches outside the period.
  JsonArray banners;
  if (q.ids)
    banners.push_back(Json::obj({{"kind", Json("ids")},
                                 {"text", Json("From your summary \u00b7 " + plural(idsFound, "transaction", "transactions"))},
                                 {"action", Json("Show all")}}));
  if (const UncategorisedCount u = waitingMerchants(cols, transactions, state.get("merchantCategories")); u.merchants > 0)
    banners.push_back(Json::obj({{"kind", Json("categorise")},
                                 {"text", Json(plural(static_cast<int64_t>(u.merchants), "merchant", "merchants") +
                                               " to categorise (" +
                                               plural(static_cast<int64_t>(u.rows), "transaction", "transactions") + ")")},
                                 {"action", Json("Categorise")}}));
  m.emplace_back("banners", Json::array(std::move(banners)));
  m.emplace_back("totals", Json::obj({{"label", Json(filtered ? "Filtered totals" : "Totals")},
                                      {"inLabel", Json("In")},
                                      {"outLabel", Json("Out")},
                                      {"netLabel", Json("Net")},
                                      {"in", Json(moneyOfCents(inCents))},
                                      {"out", Json(moneyOfCents(outCents))},
                                      {"net", Json(formatSignedMoney(static_cast<double>(inCents - outCents) / 100.0,
                                                                     true, MoneyFormat::Money))},
                                      {"inCents", Json(static_cast<double>(inCents))},
                                      {"outCents", Json(static_cast<double>(outCents))}}));
  const int64_t outside = beforePeriod - n;
  // Offered just for a search, and when a year or month is what holds the rows back.
  if (!search.empty() && outside > 0 && (fy || !month.empty()))
    m.emplace_back("outside", Json::obj({{"text", Json(formatWholeNumber(static_cast<double>(outside)) +
                                                       " more outside " + period)},
                                         {"action", Json("Search all time")}}));
  else
    m.emplace_back("outside", Json());

  // Empty states.
  if (items.empty()) {
    // The three empty states go from the widest cause to the narrowest: no transactions at all,
    // none that pass the filters, and none in the current year although nothing is filtered.
    JsonArray actions;
    if (q.canImport) actions.push_back(Json::obj({{"id", Json("import")}, {"label", Json("Import a statement")}}));
    actions.push_back(Json::obj({{"id", Json("add")}, {"label", Json("Add transaction")}}));
    m.emplace_back("empty", Json::obj({{"text", Json("No transactions yet.")}, {"actions", Json::array(std::move(actions))}}));
  } else if (n == 0 && (filterCount > 0 || !search.empty())) {
    m.emplace_back("empty", Json::obj({{"text", Json("No transactions match these filters.")},
                                       {"actions", Json::arr({Json::obj({{"id", Json("clear")},
                                                                         {"label", Json("Clear filters")}})})}}));
  } else if (n == 0) {
    m.emplace_back("empty", Json::obj({{"text", Json("No transactions match.")}, {"actions", Json::array()}}));
  } else {
    m.emplace_back("empty", Json());
  }

  // Column heads and the shared labels of rows.
  const auto& fmt = DATE_FORMATS[static_cast<size_t>(q.format)];
  // Wraps from the last format to the first, so repeated clicks go round all of them.
  const auto& nextFmt = DATE_FORMATS[(static_cast<size_t>(q.format) + 1) % DATE_FORMATS.size()];
  m.emplace_back("dateButton", Json::obj({{"label", Json("Date")},
                                          {"next", Json(nextFmt.id)},
                                          {"title", Json("Date format: " + std::string(fmt.label) + " (" +
                                                         std::string(fmt.hint) + "). Click to change.")}}));
  m.emplace_back("columns", Json::arr({"Description", "Account", "Category", "Profile", "Amount"}));
  JsonArray assignable;
  for (const Json& p : profiles.items())
    if (recordText(p, "name") != kUnassigned) assignable.push_back(Json(recordText(p, "name")));
  m.emplace_back("labels",
                 Json::obj({{"edit", Json("Edit")},
                            {"noReceipt", Json(NO_VALUE)},
                            {"receipt", Json("View receipt")},
                            {"deleteTitle", Json("Click to confirm \u00b7 hold to delete")},
                            {"deleteQuestion", Json("Delete this transaction? Tip: press and hold the cross to delete "
                                                    "without this prompt.")},
                            {"lockTitle", Json("Synced from your bank, so it can\u2019t be deleted here. Remove the "
                                               "account in Settings to remove it.")},
                            {"assignProfile", Json("Assign a profile")},
                            {"profiles", Json::array(std::move(assignable))},
                            {"deletedPaired", Json("Transaction deleted. The other side is now Received or Sent.")},
                            {"deleted", Json("Transaction deleted")},
                            {"undoAction", Json("Undo")}}));

  // The display list: month heads and rows. Heads sit before the first row of
  // each month, so item k of the list is known from the row positions alone.
  std::vector<uint32_t> headAt;  // item index of each head
  std::vector<uint32_t> rowItem(rows.size());
  {
    int32_t last = 0;
    uint32_t k = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      const int32_t ym = ix.month[rows[r]];
      // The first row always opens a head, so the starting value of `last` does not matter. Rows
      // from February, February and January give heads at items 0 and 3 and rows at 1, 2 and 4,
      // five items in all.
      if (r == 0 || ym != last) {
        headAt.push_back(k++);
        last = ym;
      }
      rowItem[r] = k++;
    }
  }
  const size_t itemCount = rows.size() + headAt.size();
  m.emplace_back("count", Json(static_cast<double>(n)));
  m.emplace_back("itemCount", Json(static_cast<double>(itemCount)));
  // The rows are moved out here, so each use of their size has to come before this line.
  stage.rows = std::move(rows);
  // Shared with the index, so that `orderTies` can still read dates and creation times if the
  // index is replaced while this stage is kept.
  stage.cols = ix.cols;
  stage.tiesOrdered = ix.tiesOrdered;
  stage.rowItem = std::move(rowItem);
  stage.itemCount = itemCount;
  stage.base = std::move(m);
  stage.cats = cats;
}

}  // namespace

// Rebuilds the stage when the document or the filter key changed, then draws the range asked for.
// Drawing also changes the stage: it settles the order of rows sharing a date and remembers where
// the open row is.
Json ledgerView(const Json& state, const LedgerQuery& q) {
  auto& slot = stageSlot();
  const std::string key = stageKey(q);
  if (!slot || !slot->state.same(state) || slot->key != key) {
    // The new stage is finished before it takes the slot, so an exception on the way leaves the
    // earlier one in place.
    auto next = std::make_unique<LedgerStage>();
    buildStage(state, q, *next);
    next->state = state;
    next->key = key;
    slot = std::move(next);
  }
  LedgerStage& stage = *slot;
  // A reference, not a copy: `orderTies` reorders this very vector while items are drawn, and the
  // lines below must see the result.
  const std::vector<uint32_t>& rows = stage.rows;
  const std::vector<uint32_t>& rowItem = stage.rowItem;
  const size_t itemCount = stage.itemCount;
  const Json& cats = stage.cats;
  const Json& transactions = state.get("transactions");
  const Json& accounts = state.get("accounts");
  const Json& aliases = state.get("merchants");
  const JsonList empty;
  const JsonList& items = transactions.isArray() ? transactions.items() : empty;
  JsonMembers m = stage.base;

  const Json& connections = state.get("apiConnections");
  auto catLook = [&](const std::string& name) -> std::optional<CategoryLook> {
    for (const Json& c : cats.items())
      if (recordText(c, "name") == name) return CategoryLook{recordText(c, "emoji"), recordText(c, "color")};
    return std::nullopt;
  };
  // An id that no account has gives null instead of a bubble.
  auto bubble = [&](const std::string& id) -> Json {
    const Json* a = findAccount(accounts, id);
    if (!a) return Json();
    return Json::obj({{"code", Json(accountShortCode(*a, "?"))},
                      {"color", Json(recordText(*a, "color"))},
                      {"title", Json(accountDisplayName(accounts, Json(id)))}});
  };
  auto rowJson = [&](uint32_t r, uint32_t item) {
    const Json& t = items[rows[r]];
    const std::string& id = recordText(t, "id");
    const std::string& date = recordText(t, "date");
    const std::string& desc = recordText(t, "description");
    const std::string& storedType = recordText(t, "type");
    const std::string eff = effectiveType(t);
    const bool paired = isPaired(t);
    const std::string name = ledger::displayNameOf(aliases, desc);
    JsonArray tags;
    // Dates compare as text, so a date written year first and later than today is marked as
    // upcoming.
    if (date > q.today) tags.push_back(Json::obj({{"text", Json("Upcoming")}, {"kind", Json("upcoming")}}));
    if ((eff == "received" || eff == "sent") && !paired)
      tags.push_back(Json::obj({{"text", Json(findTransactionType(eff)->label)}, {"kind", Json(eff)}}));
    if (!recordText(t, "transferReviewIssue").empty())
      tags.push_back(Json::obj({{"text", Json("Review movement")}, {"kind", Json("review")}}));
    if (isDeductibleExpense(t)) tags.push_back(Json::obj({{"text", Json("Deductible")}, {"kind", Json("deductible")}}));
    if (paired)
      tags.push_back(Json::obj({{"text", Json("Transfer")},
                                {"kind", Json("transfer")},
                                {"title", Json("Matched with the other side of this transfer. Excluded from income "
                                               "and spending totals")}}));
    // A transfer shows the account the money leaves, and falls back on its own account when that
    // side is not stored.
    const std::string& acc = storedType == "transfer" && !recordText(t, "fromAccount").empty()
                                 ? recordText(t, "fromAccount")
                                 : recordText(t, "account");
    Json cat;
    if (const std::string& c = recordText(t, "category"); !c.empty()) {
      const auto look = catLook(c);
      // A category that is no longer in the list keeps its name on the row, with an empty emoji
      // and colour.
      cat = Json::obj({{"name", Json(c)},
                       {"emoji", Json(look ? look->emoji : std::string())},
                       {"color", Json(look ? look->color : std::string())}});
    }
    const std::string prof = profileOf(t);
    const double amount = t.get("amount").numberOr(0);
    std::string amountKind, amountText;
    if (storedType == "transfer" || (paired && false)) {
      amountKind = "transfer";
      amountText = money(amount);
    } else if (isInflow(t)) {
      amountKind = "in";
      amountText = "+" + money(amount);
    } else {
      amountKind = storedType == "invest" ? "invest" : storedType == "save" ? "save" : "out";
      amountText = "-" + money(amount);
    }
    if (paired) amountKind = storedType == "transfer" ? "transfer" : amountKind;
    const bool deletable = canDelete(t, accounts, connections);
    JsonMembers row{{"kind", Json("row")},
                    {"item", Json(item)},
                    {"id", Json(id)},
                    {"date", Json(formatDateAs(date, q.format))},
                    {"dateShort", Json(formatDayMonth(date, q.format))},
                    {"name", Json(name.empty() ? std::string(NO_VALUE) : name)},
                    {"tags", Json::array(std::move(tags))},
                    {"account", bubble(acc)},
                    {"category", std::move(cat)},
                    {"profile", Json::obj({{"name", Json(prof)}, {"unassigned", Json(prof == kUnassigned)}})},
                    {"amount", Json::obj({{"text", Json(amountText)}, {"kind", Json(amountKind)}})},
                    {"receipt", Json(!recordText(t, "receipt").empty())},
                    {"canDelete", Json(deletable)},
                    {"paired", Json(paired)},
                    {"editLabel", Json("Edit " + (name.empty() ? std::string("transaction") : name))},
                    {"open", Json(id == q.open)}};
    // The detail lines are built for the open row alone, so the other rows stay small.
    if (id == q.open) {
      JsonArray lines;
      auto line = [&](std::string label, std::string value, std::string title = {}) {
        JsonMembers l{{"label", Json(std::move(label))}, {"value", Json(std::move(value))}};
        if (!title.empty()) l.emplace_back("title", Json(std::move(title)));
        lines.push_back(Json::object(std::move(l)));
      };
      if (const std::string& notes = recordText(t, "notes"); !notes.empty()) line("Note", notes);
      line(isInflow(t) ? "From" : "To", desc.empty() ? std::string(NO_VALUE) : desc);
      if (name != desc) line("Merchant alias", name);
      if (const std::string& time = recordText(t, "time"); !time.empty()) {
        if (q.openOffset) {
          const ZoneName z = zoneName(*q.openOffset);
          // Names made from an offset, such as "UTC-03:30", already carry it and do not get it
          // twice. A named zone does: "1:05 pm AEST +10:00".
          const bool known = z.abbreviation.rfind("UTC", 0) != 0 || z.abbreviation == "UTC";
          line("Time", time12(time) + " " + z.abbreviation + (known ? " " + zoneOffsetText(*q.openOffset) : ""),
               z.fullName);
        } else {
          line("Time", time12(time));
        }
      }
      std::string where;
      if (storedType == "transfer" || storedType == "invest" || storedType == "save") {
        // An empty from side is replaced below by the row's own account, and a side that is still
        // empty shows the placeholder.
        const std::string& from = storedType == "transfer" ? recordText(t, "fromAccount") : recordText(t, "account");
        auto label = [&](const std::string& a) {
          return a.empty() ? std::string(NO_VALUE) : accountDisplayName(accounts, Json(a));
        };
        where = label(from.empty() ? recordText(t, "account") : from) + " \u2192 " + label(recordText(t, "toAccount"));
      } else {
        const std::string& a = recordText(t, "account");
        where = a.empty() ? std::string(NO_VALUE) : accountDisplayName(accounts, Json(a));
      }
      line(isBankSourced(t) ? "Bank" : "Account", where);
      // The card is shown when it is exactly three or four digits; any other text leaves the line
      // out.
      if (const std::string& card = recordText(t, "card");
          (card.size() == 3 || card.size() == 4) &&
          std::all_of(card.begin(), card.end(), [](char c) { return c >= '0' && c <= '9'; }))
        line("Card", "\u2022\u2022\u2022\u2022 " + card);
      const TransactionType* tt = findTransactionType(eff);
      // A type missing from the table is shown by its code.
      line("Type", std::string(tt ? tt->label : eff) + (recordFlag(t, "deductible") &&
                                                                (eff == "expense" || eff == "received")
                                                            ? " \u00b7 deductible"
                                                            : ""));
      JsonMembers detail{{"lines", Json::array(std::move(lines))}};
      if (!deletable)
        detail.emplace_back("lockNote",
                            Json("Synced from your bank. Remove the account in Settings to remove it."));
      row.emplace_back("detail", Json::object(std::move(detail)));
      if (const std::string& time = recordText(t, "time"); !time.empty())
        row.emplace_back("when", Json::obj({{"date", Json(date)}, {"time", Json(time)}}));
    }
    return Json::object(std::move(row));
  };
  // The label comes from the date of the month's first row. Settling ties moves rows within one
  // date, so the label stays the same. A date that cannot be formatted is shown as it is stored.
  auto headJson = [&](uint32_t item, uint32_t firstRow) {
    const std::string& date = recordText(items[rows[firstRow]], "date");
    std::string label = formatMonthYear(date.size() >= 7 ? date.substr(0, 7) + "-01" : date, q.format);
    return Json::obj({{"kind", Json("month")}, {"item", Json(item)}, {"label", Json(label.empty() ? date : label)}});
  };

  // The items asked for, and those always drawn (the first head and row, the
  // open row) when they fall outside the range.
  const size_t from = std::min(q.from, itemCount);
  // Raised to `from` first, so a range given backwards gives no items.
  const size_t to = std::min(std::max(q.to, from), itemCount);
  JsonArray out;
  JsonArray pinned;
  {
    size_t h = 0, r = 0;
    // Walk to the first item of the range.
    auto emit = [&](size_t k, JsonArray& into) {
      // k is an item index; find whether it is a head or a row.
      auto it = std::lower_bound(rowItem.begin(), rowItem.end(), static_cast<uint32_t>(k));
      // An item whose number is not in `rowItem` is a head, and the search has then stopped at the
      // first row after it, which is the row that names the month. With rows at 1, 2 and 4, item 3
      // stops at the third row.
      if (it != rowItem.end() && *it == k) {
        // The ties have to be settled before the row is read, since another row of the same date
        // may belong in this place.
        orderTies(stage, static_cast<size_t>(it - rowItem.begin()));
        into.push_back(rowJson(static_cast<uint32_t>(it - rowItem.begin()), k));
      }
      else into.push_back(headJson(static_cast<uint32_t>(k), static_cast<uint32_t>(it - rowItem.begin())));
    };
    (void)h;
    (void)r;
    for (size_t k = from; k < to; ++k) emit(k, out);
    std::vector<size_t> always;
    // A list with any row has at least a head and that row, so two items are the least there can
    // be.
    if (itemCount >= 2) always = {0, 1};
    if (!q.open.empty()) {
      // Where the open row is, found once for the kept model.
      if (stage.openId != q.open) {
        stage.openId = q.open;
        // The size stands for not found, so an id that the filters hide is not searched for again
        // on each scroll.
        stage.openRow = rows.size();
        for (size_t i = 0; i < rows.size(); ++i)
          if (recordText(items[rows[i]], "id") == q.open) {
            // Its place among the rows of its date, once they are in order.
            orderTies(stage, i);
            // Settling the ties may have moved the row away from i, so its date's run is searched
            // again from its first row. The id is certain to be there, which is what ends the
            // loop. The place then stays good, because this date is not sorted a second time.
            size_t a = i;
            const int32_t date = stage.cols->dateKey(rows[i]);
            while (a > 0 && stage.cols->dateKey(rows[a - 1]) == date) --a;
            while (recordText(items[rows[a]], "id") != q.open) ++a;
            stage.openRow = a;
            break;
          }
      }
      // Row 0 is left out because it is item 1, which is pinned already.
      if (stage.openRow > 0 && stage.openRow < rows.size()) always.push_back(rowItem[stage.openRow]);
    }
    // Items inside the range have been drawn, so they are skipped and no item appears in both
    // lists.
    for (size_t k : always)
      if (k < from || k >= to) emit(k, pinned);
  }
  m.emplace_back("from", Json(static_cast<double>(from)));
  m.emplace_back("items", Json::array(std::move(out)));
  m.emplace_back("pinned", Json::array(std::move(pinned)));
  return Json::object(std::move(m));
}

// The index holds plain pointers into the search texts, so both go together, and the index goes
// first. The next request builds everything again from the document it is given.
void dropLedgerCaches() {
  indexSlot().reset();
  searchTextCache().byChunk.clear();
  waitingSlot() = WaitingMerchants();
  stageSlot().reset();
}

}  // namespace tolvar
