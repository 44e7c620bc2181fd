/*
 * Rebuilds the JSON document that holds the collections, their tombstones and the settings, and
 * gives it a canonical text and equality. A deletion has two forms: an entry in the DELETED_KEY
 * list, or a record with deletedAt inside its collection. inlineTombstones turns the first form
 * into the second, and splitTombstones goes back and then runs the shared hook gPairRepair. The
 * state functions leave the given document alone and return the result. The id and time helpers
 * take the clock and the random values as arguments, so equal inputs give equal outputs.
 */
#include "core/state_document.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "core/js_text.hpp"
#include "core/json_writer.hpp"
#include "core/store_rules.hpp"

namespace tolvar {

namespace {

// The store's transfer-pair repair, so that splitting and the store's own
// change steps run the one rule.
Json installedPairRepair(const Json& transactions) { return storeRules().repairPairs(Json(), transactions); }
// Process-wide hook that splitTombstones calls on the live transactions; setPairRepair swaps it,
// and null turns the step off.
TransactionListRepair gPairRepair = &installedPairRepair;


bool isDeletedKey(std::string_view key) { return key == DELETED_KEY; }

// A collection's records; a missing or non-array member reads as none.
const JsonList& recordsOf(const Json& state, std::string_view collection) {
  // Static, because the function returns a reference that must outlive the call.
  static const JsonList kNone;
  const Json* c = state.find(collection);
  return c && c->isArray() ? c->items() : kNone;
}

// Only string ids match: a record whose id is the number 5 is not found by "5".
bool hasId(const Json& record, std::string_view id) {
  const Json* v = record.find("id");
  return v && v->isString() && v->asString() == id;
}

// Copies `from` into `to` when the member is present (a missing member stays
// missing rather than becoming null).
void copyIfPresent(JsonMembers& to, const Json& from, std::string_view key) {
  if (const Json* v = from.find(key)) to.emplace_back(std::string(key), *v);
}

// C++ division rounds toward zero, but instants before 1970 need rounding down: -1 / 86400000 is
// 0, while floorDiv gives -1, the day before the epoch.
long long floorDiv(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  // The shift makes day 0 fall on 1 March of year 0, so that a leap day comes last in its counted
  // year. Day 0 of 1970 becomes 719468: era 4, year of era 369, day of year 306, month index 10,
  // which ends as 1 January.
  z += 719468;
  const long long era = floorDiv(z, 146097);
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the counted year that began the March before, so the civil year
  // is one higher: 1969 becomes 1970 in the example above.
  if (m <= 2) ++y;
}

// One UTF-16 code unit at a time from WTF-8 text (a supplementary character
// gives its two surrogates). A byte that starts no valid sequence stands for
// itself, so distinct texts never compare equal.
class Utf16Units {
 public:
  Utf16Units(std::string_view s, size_t pos) : s_(s), pos_(pos) {}
  bool done() const { return pending_ == 0 && pos_ >= s_.size(); }
  // Call only while done() is false, since the first byte is read without a bounds check. The
  // later bytes are checked by `cont`, so a sequence cut off at the end of the text falls through
  // to the single-byte case.
  unsigned next() {
    if (pending_) {
      const unsigned u = pending_;
      pending_ = 0;
      return u;
    }
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s_[i]); };
    const auto cont = [&](size_t i) { return i < s_.size() && (byte(i) & 0xC0) == 0x80; };
    const unsigned c = byte(pos_);
    if (c < 0x80) {
      ++pos_;
      return c;
    }
    if (c >= 0xC2 && c < 0xE0 && cont(pos_ + 1)) {
      const unsigned cp = ((c & 0x1F) << 6) | (byte(pos_ + 1) & 0x3F);
      pos_ += 2;
      return cp;
    }
    if (c >= 0xE0 && c < 0xF0 && cont(pos_ + 1) && cont(pos_ + 2)) {
      const unsigned cp = ((c & 0x0F) << 12) | ((byte(pos_ + 1) & 0x3F) << 6) | (byte(pos_ + 2) & 0x3F);
      pos_ += 3;
      return cp;
    }
    if (c >= 0xF0 && c < 0xF5 && cont(pos_ + 1) && cont(pos_ + 2) && cont(pos_ + 3)) {
      const unsigned cp = ((c & 0x07) << 18) | ((byte(pos_ + 1) & 0x3F) << 12) |
                          ((byte(pos_ + 2) & 0x3F) << 6) | (byte(pos_ + 3) & 0x3F);
      pos_ += 4;
      // U+1F600 leaves 0xF600 here, which gives 0xD83D now and 0xDE00 on the next call.
      const unsigned v = cp - 0x10000;
      pending_ = 0xDC00 | (v & 0x3FF);
      return 0xD800 | (v >> 10);
    }
    ++pos_;
    return c;
  }

 private:
  std::string_view s_;
  size_t pos_;
  // The low surrogate still to be handed out; 0 means none, which is unambiguous because a low
  // surrogate is at least 0xDC00.
  unsigned pending_ = 0;
};

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The canonical member order of the last object written at one depth, kept
// for the next: records of one kind mostly list the same keys in the same
// order, so their order is worked out once and then only checked.
struct MemberOrder {
  std::vector<JsonKey> keys;    // the key sequence `order` was made for
  std::vector<uint32_t> order;  // member positions in canonical order
};

// Compares position by position, so the same keys in another sequence count as a miss: `order`
// holds positions, which would then point at the wrong members.
bool sameKeys(const MemberOrder& cache, const JsonObjectView& ms) {
  if (cache.keys.size() != ms.size()) return false;
  for (size_t i = 0; i < ms.size(); ++i)
    if (!(cache.keys[i] == ms[i].first)) return false;
  return true;
}

// A few orders per depth: the records of one collection come in a few key
// sequences (a transaction with a transfer pair has two more keys), which
// alternate; one kept order would be worked out again at each change.
struct MemberOrders {
  static constexpr size_t kKept = 8;
  MemberOrder orders[kKept];
  size_t next = 0;  // the one to replace
};

void canonicalOrderInto(const JsonObjectView& ms, MemberOrder& cache);

// Returns a kept order or works out a new one in the slot whose turn it is. The reference holds
// until that slot is reused, which takes further misses at the same depth. An unused slot has no
// keys, so it matches only an empty object, for which its empty order is right.
const MemberOrder& canonicalOrder(const JsonObjectView& ms, MemberOrders& cache) {
  for (const MemberOrder& o : cache.orders)
    if (sameKeys(o, ms)) return o;
  MemberOrder& o = cache.orders[cache.next];
  cache.next = (cache.next + 1) % MemberOrders::kKept;
  canonicalOrderInto(ms, o);
  return o;
}

// Fills `cache` for the keys of `ms`. Neighbouring keys are compared while the list is built, so
// members already in canonical order skip the sort. For keys "b", "a" the check fails at the
// second key and the order becomes 1, 0.
void canonicalOrderInto(const JsonObjectView& ms, MemberOrder& cache) {
  cache.keys.clear();
  cache.order.clear();
  bool sorted = true;
  for (size_t i = 0; i < ms.size(); ++i) {
    cache.keys.emplace_back(ms[i].first);
    cache.order.push_back(static_cast<uint32_t>(i));
    if (i > 0 && sorted && compareUtf16(ms[i - 1].first, ms[i].first) > 0) sorted = false;
  }
  if (!sorted)
    std::sort(cache.order.begin(), cache.order.end(),
              [&](uint32_t a, uint32_t b) { return compareUtf16(ms[a].first, ms[b].first) < 0; });
}

// Writes `v` with object members in compareUtf16 order and array items in their own order. `depth`
// counts arrays as well as objects, and picks the entry of `scratch` whose orders an object may
// use.
void writeStable(const Json& v, JsonWriter& out, std::vector<MemberOrders>& scratch, size_t depth) {
  switch (v.type()) {
    case Json::Type::Array: {
      out.raw('[');
      bool first = true;
      for (const Json& x : v.items()) {
        if (!first) out.raw(',');
        first = false;
        writeStable(x, out, scratch, depth + 1);
      }
      out.raw(']');
      return;
    }
    case Json::Type::Object: {
      if (scratch.size() <= depth) scratch.resize(depth + 1);
      // Orders per depth; deeper objects may grow `scratch` (moving its
      // entries, whose order arrays keep their storage), and they never touch
      // this depth's entries, so `at` stays valid. The cached keys view the
      // document being written, which outlives the call.
      const JsonObjectView ms = v.members();
      const MemberOrder& order = canonicalOrder(ms, scratch[depth]);
      const uint32_t* at = order.order.data();
      out.raw('{');
      for (size_t i = 0; i < ms.size(); ++i) {
        const JsonSlot& m = ms[at[i]];
        out.writeKey(m.first, i ? ',' : 0);
        // Only containers need the recursion; other values have no member order and go straight to
        // the writer.
        if (m.second.isObject() || m.second.isArray())
          writeStable(m.second, out, scratch, depth + 1);
        else
          out.write(m.second);
      }
      out.raw('}');
      return;
    }
    default: out.write(v); return;
  }
}

// Non-finite numbers are written as null, so they compare as null.
Json::Type canonicalType(const Json& v) {
  // Without this NaN would differ from itself in canonicalEqual, and an infinity would differ from
  // the null it is written as.
  if (v.isNumber() && !std::isfinite(v.asNumber())) return Json::Type::Null;
  return v.type();
}

}  // namespace

bool isCollectionKey(std::string_view key) {
  return std::find(COLLECTIONS.begin(), COLLECTIONS.end(), key) != COLLECTIONS.end();
}

// Settings are defined by exclusion: a member with an unknown name counts as a setting too.
bool isStoredSettingKey(std::string_view key) { return !isCollectionKey(key) && !isDeletedKey(key); }

bool isComparedSettingKey(std::string_view key) {
  return isStoredSettingKey(key) && key != "settingsUpdatedAt" && key != "schemaVersion";
}

// Built once, on the first call. It has no settingsUpdatedAt member; ensureStamps adds one.
Json emptyState() {
  static const Json empty = [] {
    JsonMembers ms;
    for (std::string_view c : COLLECTIONS) ms.emplace_back(std::string(c), Json::array());
    ms.emplace_back(std::string(DELETED_KEY), Json::array());
    ms.emplace_back("schemaVersion", SCHEMA_VERSION);
    ms.emplace_back("merchants", Json::object());
    ms.emplace_back("merchantCategories", Json::object());
    ms.emplace_back("recurringDecisions", Json::object());
    ms.emplace_back("reminders", Json::array());
    ms.emplace_back("investGoalPct", 25);
    ms.emplace_back("saveGoalPct", 25);
    ms.emplace_back("hiddenBankAccounts", Json::array());
    ms.emplace_back("budgetCaps", Json::object());
    ms.emplace_back("portfolioCurrentValue", 0);
    ms.emplace_back("deletedCategories", Json::array());
    ms.emplace_back("customCategories", Json::array());
    ms.emplace_back("customProfiles", Json());
    ms.emplace_back("apiConnections", Json::array());
    return Json::object(std::move(ms));
  }();
  return empty;
}

// Gives the UTC text of an instant in the form of JavaScript's toISOString. The range check comes
// first because NaN or a huge value can't be converted to an integer. A fraction of a millisecond
// is cut toward zero, so -0.5 gives 1970-01-01T00:00:00.000Z.
std::string nowIso(double epochMs) {
  if (!std::isfinite(epochMs) || std::fabs(epochMs) > kMaxInstantMs)
    throw JsonError("the instant is outside the range of a date");
  const long long ms = static_cast<long long>(std::trunc(epochMs));
  const long long days = floorDiv(ms, 86400000);
  // Rounding the days down keeps this between 0 and 86399999 for negative instants as well: -1 ms
  // is day -1 with 86399999 left, or 23:59:59.999.
  long long rest = ms - days * 86400000;
  long long year;
  unsigned month, day;
  civilFromDays(days, year, month, day);
  const int hour = static_cast<int>(rest / 3600000);
  rest %= 3600000;
  const int minute = static_cast<int>(rest / 60000);
  rest %= 60000;
  const int second = static_cast<int>(rest / 1000);
  const int milli = static_cast<int>(rest % 1000);
  char buf[48];
  // Years outside four digits take a sign and six digits, so year -1 is written -000001.
  if (year >= 0 && year <= 9999)
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", year, month, day, hour, minute, second,
                  milli);
  else
    std::snprintf(buf, sizeof buf, "%c%06lld-%02u-%02uT%02d:%02d:%02d.%03dZ", year < 0 ? '-' : '+',
                  year < 0 ? -year : year, month, day, hour, minute, second, milli);
  return buf;
}

bool isDeleted(const Json& record) { return isTruthy(record.get("deletedAt")); }

// Returns null for an entry without a usable id or collection, which the caller must skip. An
// entry that already has deletedAt comes back untouched; otherwise both stamps are set from
// updatedAt, or from EPOCH_STAMP when that is missing too.
Json normaliseTombstone(const Json& entry) {
  if (!isTruthy(entry.get("id")) || !isTruthy(entry.get("collection"))) return Json();
  if (isDeleted(entry)) return entry;
  const Json& updated = entry.get("updatedAt");
  const Json stamp = isTruthy(updated) ? updated : Json(EPOCH_STAMP);
  return entry.with("updatedAt", stamp).with("deletedAt", stamp);
}

// Moves a record out of its collection and leaves a tombstone stamped `at`. An unknown collection
// or an id that is not found returns the state as it was, with no tombstone. If several records
// share the id, all of them go and one tombstone is added: removing "a" from a, b, a keeps b.
Json removeRecord(const Json& state, std::string_view collection, std::string_view id, std::string_view at) {
  if (!state.isObject() || !isCollectionKey(collection)) return state;
  const JsonList& records = recordsOf(state, collection);
  const auto hit = std::find_if(records.begin(), records.end(), [&](const Json& r) { return hasId(r, id); });
  if (hit == records.end()) return state;
  JsonArray kept;
  kept.reserve(records.size() - 1);
  for (const Json& r : records)
    if (!hasId(r, id)) kept.push_back(r);
  const Json& deleted = state.get(DELETED_KEY);
  const Json stamp(at);
  const Json tombstone =
      Json::obj({{"collection", Json(collection)}, {"id", Json(id)}, {"updatedAt", stamp}, {"deletedAt", stamp}});
  // A deleted list that is missing or not an array is replaced by a list holding just this
  // tombstone.
  return state.with(collection, Json::array(std::move(kept)))
      .with(DELETED_KEY, deleted.isArray() ? deleted.pushed(tombstone) : Json::arr({tombstone}));
}

// Turns each usable DELETED_KEY entry into a stub record in its collection and drops the list
// itself. Stubs are appended without looking for a live record of the same id, so both can stand
// side by side in the result.
Json inlineTombstones(const Json& state) {
  if (!state.isObject() || !state.has(DELETED_KEY)) return state;
  std::array<JsonArray, COLLECTIONS.size()> stubs;
  const Json& deleted = state.get(DELETED_KEY);
  if (deleted.isArray()) {
    for (const Json& raw : deleted.items()) {
      const Json entry = normaliseTombstone(raw);
      if (entry.isNull()) continue;
      const Json& collection = entry.get("collection");
      if (!collection.isString()) continue;
      const auto c = std::find(COLLECTIONS.begin(), COLLECTIONS.end(), collection.asString());
      // An entry for a collection outside COLLECTIONS has nowhere to go and is left out of the
      // result.
      if (c == COLLECTIONS.end()) continue;
      // The stub omits "collection", which its place already tells; splitTombstones puts it back.
      JsonMembers stub;
      copyIfPresent(stub, entry, "id");
      copyIfPresent(stub, entry, "updatedAt");
      copyIfPresent(stub, entry, "deletedAt");
      stubs[static_cast<size_t>(c - COLLECTIONS.begin())].push_back(Json::object(std::move(stub)));
    }
  }
  // Collections with stubs: existing records first, then the stubs. A member
  // that is not an array reads as an empty collection.
  auto withStubs = [&](size_t i) {
    const Json* list = state.find(COLLECTIONS[i]);
    // Moves the stubs out, so this may run just once for each collection; `placed` sees to that.
    return (list && list->isArray() ? *list : Json::array()).appended(std::move(stubs[i]));
  };
  JsonMembers out;
  out.reserve(state.size() + COLLECTIONS.size());
  std::array<bool, COLLECTIONS.size()> placed{};
  for (const JsonSlot& m : state.members()) {
    if (isDeletedKey(m.first)) continue;
    const auto c = std::find(COLLECTIONS.begin(), COLLECTIONS.end(), m.first);
    if (c != COLLECTIONS.end()) {
      const size_t i = static_cast<size_t>(c - COLLECTIONS.begin());
      placed[i] = true;
      if (!stubs[i].empty()) {
        out.emplace_back(m.first, withStubs(i));
        continue;
      }
    }
    out.emplace_back(m.first, m.second);
  }
  // Collections that the document lacked but that have stubs are added at the end, so their
  // deletions are not lost.
  for (size_t i = 0; i < COLLECTIONS.size(); ++i)
    if (!placed[i] && !stubs[i].empty()) out.emplace_back(std::string(COLLECTIONS[i]), withStubs(i));
  return Json::object(std::move(out));
}

// Returns the hook that was set before, so that a caller can put it back afterwards.
TransactionListRepair setPairRepair(TransactionListRepair repair) {
  TransactionListRepair before = gPairRepair;
  gPairRepair = repair;
  return before;
}

// Takes records with a deletedAt out of their collections and builds the DELETED_KEY list from
// them. The new list replaces the old one, so entries that stand only in the old list are not
// carried over: run inlineTombstones first to keep them.
Json splitTombstones(const Json& state) {
  if (!state.isObject()) return state;
  Json next = state;
  JsonArray entries;
  for (std::string_view collection : COLLECTIONS) {
    const JsonList& records = recordsOf(state, collection);
    // A collection with no deleted record keeps its array as it is.
    if (std::none_of(records.begin(), records.end(), isDeleted)) continue;
    JsonArray kept;
    for (const Json& r : records) {
      if (!isDeleted(r)) {
        kept.push_back(r);
        continue;
      }
      JsonMembers entry;
      entry.emplace_back("collection", Json(collection));
      copyIfPresent(entry, r, "id");
      copyIfPresent(entry, r, "updatedAt");
      copyIfPresent(entry, r, "deletedAt");
      entries.push_back(Json::object(std::move(entry)));
    }
    next = next.with(collection, Json::array(std::move(kept)));
  }
  const Json& oldDeleted = state.get(DELETED_KEY);
  // Skips the write only when the list is already an empty array and stays so; a missing or
  // malformed list becomes an empty array.
  if (!(entries.empty() && oldDeleted.isArray() && oldDeleted.empty()))
    next = next.with(DELETED_KEY, Json::array(std::move(entries)));
  // Runs last, so the repair sees the transactions with the deleted ones already gone.
  if (gPairRepair) {
    const Json& transactions = next.get("transactions");
    if (transactions.isArray()) next = next.with("transactions", gPairRepair(transactions));
  }
  return next;
}

// Fills in a missing id or updatedAt on each record, and leaves truthy values alone. `newId` is
// called once for each object record that lacks an id. Items that are not objects keep their place
// unchanged.
Json ensureStamps(const Json& state, std::string_view at, const std::function<std::string()>& newId) {
  if (!state.isObject()) return state;
  Json next = state;
  const Json stamp(at);
  for (std::string_view collection : COLLECTIONS) {
    const Json& list = state.get(collection);
    if (!list.isArray()) continue;
    JsonArray records;  // filled only once a record changes
    bool changed = false;
    const JsonList& items = list.items();
    for (size_t i = 0; i < items.size(); ++i) {
      Json r = items[i];
      if (r.isObject()) {
        if (!isTruthy(r.get("id"))) r = r.with("id", Json(newId()));
        if (!isTruthy(r.get("updatedAt"))) r = r.with("updatedAt", stamp);
      }
      // The first changed record starts the copy with everything before it: if the third of five
      // changes, two are copied here and the rest follow one by one. An unchanged collection is
      // never copied.
      if (!changed && !r.same(items[i])) {
        changed = true;
        records.reserve(items.size());
        records.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(i));
      }
      if (changed) records.push_back(std::move(r));
    }
    if (changed) next = next.with(collection, Json::array(std::move(records)));
  }
  // Settings without a stamp get EPOCH_STAMP rather than `at`, so they do not pass for settings
  // changed just now.
  if (!isTruthy(next.get("settingsUpdatedAt"))) next = next.with("settingsUpdatedAt", Json(EPOCH_STAMP));
  return next;
}

// Drops the collections, the deleted list and the settings stamp, but keeps schemaVersion, unlike
// isComparedSettingKey. When nothing has to go, the state itself is returned.
Json settingsOf(const Json& state) {
  if (!state.isObject()) return Json::object();
  const JsonObjectView ms = state.members();
  const auto excluded = [](const JsonSlot& m) {
    return isCollectionKey(m.first) || isDeletedKey(m.first) || m.first == "settingsUpdatedAt";
  };
  if (std::none_of(ms.begin(), ms.end(), excluded)) return state;
  JsonMembers out;
  out.reserve(ms.size());
  for (const JsonSlot& m : ms)
    if (!excluded(m)) out.emplace_back(m.first, m.second);
  return Json::object(std::move(out));
}

int compareUtf16(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  // One text is a prefix of the other, or they are equal; the shorter one sorts first.
  if (i == n) return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  const auto ca = static_cast<unsigned char>(a[i]);
  const auto cb = static_cast<unsigned char>(b[i]);
  // Below U+0800 and among other characters of the same length, byte order
  // is code-unit order; only a difference involving a three- or four-byte
  // sequence can differ (U+E000-U+FFFF sort after supplementary characters
  // in UTF-16).
  if (ca < 0xE0 && cb < 0xE0 && !isContinuation(ca) && !isContinuation(cb)) return ca < cb ? -1 : 1;
  // The difference may lie inside a character, so step back to where that character starts before
  // decoding. The bytes before `i` are equal, so one position serves both texts. U+E000 against
  // U+10000 then compares 0xE000 with 0xD800 and sorts second, though its first byte is the lower.
  size_t j = i;
  while (j > 0 && ((j < a.size() && isContinuation(static_cast<unsigned char>(a[j]))) ||
                   (j < b.size() && isContinuation(static_cast<unsigned char>(b[j])))))
    --j;
  Utf16Units ua(a, j), ub(b, j);
  while (!ua.done() && !ub.done()) {
    const unsigned x = ua.next(), y = ub.next();
    if (x != y) return x < y ? -1 : 1;
  }
  // A stray byte can give the same unit as a valid sequence: the single byte E9 and the pair C3 A9
  // both give 0xE9. Byte order then decides, so only identical texts return 0.
  if (ua.done() && ub.done()) return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
  return ua.done() ? -1 : 1;
}

// Appends to `out` without clearing it, so the text can follow what is already there.
void stableJsonTo(const Json& value, std::string& out) {
  // One writer per thread, kept between calls, as for Json::dumpTo.
  thread_local JsonWriter writer;
  // Local, unlike the writer: the kept keys view `value` and must not outlive this call.
  std::vector<MemberOrders> scratch;
  writer.clear();
  writeStable(value, writer, scratch, 0);
  out.append(writer.data(), writer.size());
  writer.releaseIfLarge();
}

std::string stableJson(const Json& value) {
  std::string out;
  stableJsonTo(value, out);
  return out;
}

// Compares as the canonical texts would, without writing them, so member order does not count.
// Array order does.
bool canonicalEqual(const Json& a, const Json& b) {
  if (a.same(b)) return true;
  const Json::Type t = canonicalType(a);
  if (t != canonicalType(b)) return false;
  switch (t) {
    case Json::Type::Null: return true;
    case Json::Type::Bool: return a.asBool() == b.asBool();
    case Json::Type::Number: return a.asNumber() == b.asNumber();
    case Json::Type::String: return a.asString() == b.asString();
    case Json::Type::Array: {
      const JsonList &xs = a.items(), &ys = b.items();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i)
        if (!canonicalEqual(xs[i], ys[i])) return false;
      return true;
    }
    case Json::Type::Object: {
      const JsonObjectView xs = a.members(), ys = b.members();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i) {
        // Records of one kind usually list their keys in the same order.
        const Json* other = ys[i].first == xs[i].first ? &ys[i].second : b.find(xs[i].first);
        if (!other || !canonicalEqual(xs[i].second, *other)) return false;
      }
      return true;
    }
  }
  return false;
}

bool sameRecord(const Json& a, const Json& b) { return canonicalEqual(a, b); }

std::string newRecordId(double epochMs, double random) {
  if (!std::isfinite(epochMs) || epochMs < 0 || epochMs > kMaxInstantMs)
    throw JsonError("the instant is outside the range of a date");
  // Written as a negated range so that NaN is refused too.
  if (!(random >= 0 && random < 1)) throw JsonError("the random number must be in [0, 1)");
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string id;
  // Digits come out lowest first, so the padding is added at the back before the reversal puts it
  // in front. Time parts of equal width sort as text in time order.
  for (auto ms = static_cast<unsigned long long>(std::floor(epochMs)); ms > 0; ms /= 36) id.push_back(digits[ms % 36]);
  while (id.size() < 11) id.push_back('0');
  std::reverse(id.begin(), id.end());

  // The fraction's base-36 digits exactly as JavaScript's toString(36) writes
  // them: digits until the remaining fraction is within half a step of the
  // input's precision, the last one rounded to even.
  std::string fraction;
  double value = random;
  // Half the gap to the next double: digits finer than this would say nothing more about the
  // input.
  double delta = 0.5 * (std::nextafter(value, std::numeric_limits<double>::infinity()) - value);
  // For 0 the half gap rounds to 0, and the loop below would then never end. With the smallest
  // positive double as the floor, 0 skips the loop and adds no digits.
  delta = std::max(std::nextafter(0.0, 1.0), delta);
  bool carriedIntoInteger = false;
  if (value >= delta) {
    do {
      value *= 36;
      // Scaled along with `value`, so that the tolerance stays in units of the current digit.
      delta *= 36;
      const int digit = static_cast<int>(value);
      fraction.push_back(digits[digit]);
      value -= digit;
      if (value > 0.5 || (value == 0.5 && (digit & 1))) {
        // Rounds up only if the next higher digit is within the tolerance; otherwise more digits
        // follow.
        if (value + delta > 1) {
          // Round up, carrying over digits that were already the largest.
          while (true) {
            if (fraction.empty()) {
              carriedIntoInteger = true;
              break;
            }
            const char c = fraction.back();
            fraction.pop_back();
            const int d = c > '9' ? c - 'a' + 10 : c - '0';
            // A "z" has no higher digit, so it is dropped and the carry moves left: "1zz" rounds
            // up to "2".
            if (d + 1 < 36) {
              fraction.push_back(digits[d + 1]);
              break;
            }
          }
          break;
        }
      }
    } while (value >= delta);
  }
  // A fraction that rounds up to 1 is written "1", which has no fractional
  // digits.
  if (carriedIntoInteger) fraction.clear();
  return id + fraction;
}

std::string newUuid(const std::array<uint8_t, 16>& randomBytes) {
  std::array<uint8_t, 16> b = randomBytes;
  // Sets the fixed bits of a version 4 UUID: the high half of byte 6 becomes 4, and the next line
  // sets the top two bits of byte 8 to 10. Two bytes of 0xFF become 4f and bf; the other 122 bits
  // stay as given.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 15]);
  }
  return out;
}

}  // namespace tolvar
