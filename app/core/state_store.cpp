#include "core/state_store.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "core/json_sax.hpp"
#include "core/json_writer.hpp"
#include "core/state_document.hpp"
#include "core/store_rules.hpp"

namespace tolvar {

namespace {

constexpr size_t kTombstoneSegment = 7;
constexpr std::string_view kTransactions = "transactions";

const Json& emptyArray() {
  static const Json empty = Json::array();
  return empty;
}

const Json& arrayOr(const Json& v) { return v.isArray() ? v : emptyArray(); }

// The id of a record as the store keys it: a non-empty text, else none.
const std::string* recordIdOf(const Json& record) {
  if (!record.isObject()) return nullptr;
  const Json* id = record.find("id");
  if (!id || !id->isString() || id->asString().empty()) return nullptr;
  return &id->asString();
}

Json textOrNull(const Json& v) { return v.isString() ? v : Json(); }

std::string stampOf(const Json& record) {
  const Json& u = record.get("updatedAt");
  return u.isString() ? u.asString() : std::string();
}

int collectionIndex(std::string_view name) {
  for (size_t i = 0; i < COLLECTIONS.size(); ++i)
    if (COLLECTIONS[i] == name) return static_cast<int>(i);
  return -1;
}

std::shared_ptr<StoreRow> makeRow(std::string_view collection, std::string_view id, Json data, Json updatedAt,
                                  Json deletedAt, Json source) {
  auto row = std::make_shared<StoreRow>();
  row->source = std::move(source);
  row->setKey(collection, id);
  row->data = std::move(data);
  row->updatedAt = std::move(updatedAt);
  row->deletedAt = std::move(deletedAt);
  return row;
}

RowPtr recordRow(std::string_view collection, const Json& record) {
  const std::string* id = recordIdOf(record);
  if (!id) return nullptr;
  const Json* stamp = recordStamp(record);
  return makeRow(collection, *id, Json(), stamp ? textOrNull(*stamp) : Json(), Json(), record);
}

RowPtr tombstoneRow(const Json& entry) {
  const Json t = normaliseTombstone(entry);
  if (t.isNull()) return nullptr;
  const Json& collection = t.get("collection");
  const Json& id = t.get("id");
  if (!collection.isString() || !id.isString() || id.asString().empty()) return nullptr;
  const Json& deleted = t.get("deletedAt");
  static const Json emptyData("{}");
  auto row = makeRow(collection.asString(), id.asString(), emptyData, textOrNull(t.get("updatedAt")),
                     deleted.isString() ? deleted : Json(deleted.dump()), entry);
  row->hasText = true;
  return row;
}

// A row of the patch. A record's text is written straight into the patch,
// already escaped as the data literal's contents.
void appendRowJson(JsonWriter& out, const StoreRow& row) {
  out.raw("{\"collection\":");
  out.writeString(row.collection());
  out.raw(",\"id\":");
  out.writeString(row.id());
  out.raw(",\"data\":\"");
  if (row.hasText)
    out.writeStringContents(row.data.asString());
  else
    out.writeLiteral(row.source);
  out.raw("\",\"updated_at\":");
  out.write(row.updatedAt);
  out.raw(",\"deleted_at\":");
  out.write(row.deletedAt);
  out.raw('}');
}

}  // namespace

bool StoreRow::sameContent(const StoreRow& o) const {
  if (updatedAt != o.updatedAt || deletedAt != o.deletedAt) return false;
  if (hasText && o.hasText) return data.same(o.data);
  // Equal values have equal texts (values that differ only where their
  // texts agree, NaN against null, are written once more: harmless).
  if (!hasText && !o.hasText) return source.same(o.source) || source == o.source;
  const StoreRow& made = hasText ? o : *this;
  const std::string& text = hasText ? data.asString() : o.data.asString();
  thread_local JsonWriter writer;
  writer.clear();
  writer.write(made.source);
  const bool same = writer.view() == text;
  writer.releaseIfLarge();
  return same;
}

uint32_t StoreRow::hashKey(std::string_view key) { return static_cast<uint32_t>(std::hash<std::string_view>()(key)); }

void StoreRow::setKey(std::string_view collection, std::string_view id) {
  const size_t size = collection.size() + 1 + id.size();
  char* at = shortKey_;
  if (size > sizeof shortKey_) {
    longKey_.resize(size);
    at = longKey_.data();
  }
  std::memcpy(at, collection.data(), collection.size());
  at[collection.size()] = ' ';
  std::memcpy(at + collection.size() + 1, id.data(), id.size());
  key = std::string_view(at, size);
  keyHash = hashKey(key);
  collectionSize = collection.size();
}

uint32_t RowBySource::hash(Key key) {
  // Node addresses are aligned: mix the bits so they spread over the table.
  uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  return static_cast<uint32_t>(x);
}

template <class KeyOf>
size_t RowTable<KeyOf>::slotOf(Key key, uint32_t hash) const {
  for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Slot& s = slots_[at];
    if (!s.row || (s.hash == hash && KeyOf::of(*s.row) == key)) return at;
  }
}

template <class KeyOf>
void RowTable<KeyOf>::rehash(size_t capacity) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  mask_ = capacity - 1;
  for (Slot& s : old)
    if (s.row) {
      Slot& to = slots_[slotOf(KeyOf::of(*s.row), s.hash)];
      to = std::move(s);
    }
}

template <class KeyOf>
void RowTable<KeyOf>::reserve(size_t n) {
  size_t capacity = 16;
  while (capacity < n * 2) capacity <<= 1;
  if (capacity > slots_.size()) rehash(capacity);
}

template <class KeyOf>
const RowPtr* RowTable<KeyOf>::find(Key key) const {
  if (!size_) return nullptr;
  const Slot& s = slots_[slotOf(key, KeyOf::hash(key))];
  return s.row ? &s.row : nullptr;
}

template <class KeyOf>
const RowPtr* RowTable<KeyOf>::findFor(const StoreRow& row) const {
  if (!size_) return nullptr;
  const Slot& s = slots_[slotOf(KeyOf::of(row), KeyOf::hashOf(row))];
  return s.row ? &s.row : nullptr;
}

template <class KeyOf>
void RowTable<KeyOf>::put(RowPtr row) {
  reserve(size_ + 1);
  const uint32_t h = KeyOf::hashOf(*row);
  Slot& s = slots_[slotOf(KeyOf::of(*row), h)];
  if (!s.row) ++size_;
  s.hash = h;
  s.row = std::move(row);
}

template <class KeyOf>
void RowTable<KeyOf>::erase(Key key) {
  if (!size_) return;
  size_t hole = slotOf(key, KeyOf::hash(key));
  if (!slots_[hole].row) return;
  slots_[hole].row.reset();
  --size_;
  // Later rows of the run move up into the hole unless their own place lies
  // between the hole and where they are.
  for (size_t at = (hole + 1) & mask_; slots_[at].row; at = (at + 1) & mask_) {
    const size_t home = slots_[at].hash & mask_;
    const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
    if (stays) continue;
    slots_[hole] = std::move(slots_[at]);
    slots_[at].row.reset();
    hole = at;
  }
}

template class RowTable<RowByKey>;
template class RowTable<RowBySource>;

namespace {

// The keys of a change's added rows, to find a key added twice: a flat
// table of the rows (alive for the patch's making), no node per key.
class RowKeySet {
 public:
  explicit RowKeySet(size_t n) {
    size_t cap = 16;
    while (cap < n * 2) cap <<= 1;
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
  }
  // False when a row with the same key is in the set already.
  bool insert(const StoreRow* row) {
    const size_t h = row->keyHash;
    for (size_t at = h & mask_;; at = (at + 1) & mask_) {
      Slot& s = slots_[at];
      if (!s.row) {
        s = {h, row};
        return true;
      }
      if (s.hash == h && s.row->key == row->key) return false;
    }
  }
  bool contains(std::string_view key) const {
    const size_t h = StoreRow::hashKey(key);
    for (size_t at = h & mask_;; at = (at + 1) & mask_) {
      const Slot& s = slots_[at];
      if (!s.row) return false;
      if (s.hash == h && s.row->key == key) return true;
    }
  }

 private:
  struct Slot {
    size_t hash = 0;
    const StoreRow* row = nullptr;
  };
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

// Random bytes for new ids: the caller's bytes first, then a generator
// seeded from them.
class IdSource {
 public:
  explicit IdSource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) seed_ = seed_ * 131 + bytes[i];
  }
  std::string next() {
    std::array<uint8_t, 16> b{};
    for (auto& x : b) {
      if (at_ < bytes_.size()) {
        x = bytes_[at_++];
      } else {
        uint64_t z = (seed_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        x = static_cast<uint8_t>(z ^ (z >> 31));
      }
    }
    return newUuid(b);
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
  uint64_t seed_ = 0x243F6A8885A308D3ull;
};

// Lengths of the runs at both ends where two sequences hold the identical
// elements; the rest is the changed middle.
template <class A, class Same>
std::pair<size_t, size_t> commonEnds(const A& a, const A& b, Same same) {
  const size_t n = std::min(a.size(), b.size());
  size_t p = 0;
  while (p < n && same(a[p], b[p])) ++p;
  size_t s = 0;
  while (s < n - p && same(a[a.size() - 1 - s], b[b.size() - 1 - s])) ++s;
  return {p, s};
}

// Stamps one collection whose array changed: records that are not the
// identical objects of the held version get `updatedAt` = now.
Json stampCollection(std::string_view collection, const Json& before, const Json& after, const Json& now,
                     IdSource& ids) {
  const JsonList& olds = arrayOr(before).items();
  const JsonList& items = after.items();
  const auto ends = JsonList::commonEnds(olds, items);
  const size_t p = ends.first, s = ends.second;
  const size_t newEnd = items.size() - s, oldEnd = olds.size() - s;
  const bool aligned = newEnd - p == oldEnd - p;
  // Held records of the changed middle by id, built only when positions do
  // not line up.
  std::unordered_map<std::string_view, const Json*> held;
  bool heldBuilt = false;
  auto heldFor = [&](size_t k, const std::string& id) -> const Json* {
    if (aligned) {
      const std::string* oid = recordIdOf(olds[k]);
      if (oid && *oid == id) return &olds[k];
    }
    if (!heldBuilt) {
      heldBuilt = true;
      for (size_t i = p; i < oldEnd; ++i)
        if (const std::string* oid = recordIdOf(olds[i])) held[*oid] = &olds[i];
    }
    if (held.empty()) return nullptr;
    auto it = held.find(id);
    return it == held.end() ? nullptr : it->second;
  };

  JsonArrayEdit out(after);
  for (size_t k = p; k < newEnd; ++k) {
    const Json& r = items[k];
    if (!r.isObject()) continue;
    Json next;
    const std::string* id = recordIdOf(r);
    const Json* prev = id ? heldFor(k, *id) : nullptr;
    if (!isTruthy(r.get("id"))) {
      // A record without an id is new: it gets one.
      next = r.with("id", Json(ids.next())).with("updatedAt", now);
    } else if (prev) {
      if (prev->same(r)) continue;
      next = collection == kTransactions ? storeRules().keepFingerprint(*prev, r) : r;
      next = next.with("updatedAt", now);
    } else {
      const Json* stamp = recordStamp(r);
      if (stamp && isTruthy(*stamp)) continue;
      next = r.with("updatedAt", now);
    }
    out.set(k, std::move(next));
  }
  return out.done();
}

bool settingsChanged(const Json& before, const Json& after) {
  for (const auto& [key, value] : after.members()) {
    if (!isComparedSettingKey(key)) continue;
    const Json* old = before.find(key);
    if (!old || !old->same(value)) return true;
  }
  if (before.isObject())
    for (const auto& [key, value] : before.members())
      if (isComparedSettingKey(key) && !after.has(key)) return true;
  return false;
}

Json comparedSettings(const Json& doc) {
  JsonMembers m;
  if (doc.isObject())
    for (const auto& [key, value] : doc.members())
      if (isComparedSettingKey(key)) m.emplace_back(key, value);
  return Json::object(std::move(m));
}

std::string settingsStamp(const Json& doc) {
  const Json& s = doc.get("settingsUpdatedAt");
  return s.isString() ? s.asString() : std::string();
}

// Names of receipt files the records of a document refer to.
void receiptNamesOf(const Json& list, std::unordered_set<std::string>& out) {
  for (const Json& r : arrayOr(list).items()) {
    const Json& ref = r.get("receipt");
    if (!ref.isString()) continue;
    const std::string& text = ref.asString();
    if (text.rfind("receipt:", 0) == 0 && text.size() > 8) out.insert(text.substr(8));
  }
}

Json sortedNames(const std::unordered_set<std::string>& names) {
  std::vector<std::string> v(names.begin(), names.end());
  std::sort(v.begin(), v.end());
  JsonArray a;
  a.reserve(v.size());
  for (auto& n : v) a.emplace_back(std::move(n));
  return Json::array(std::move(a));
}

}  // namespace

// ---------------------------------------------------------------------------
// Stamps

std::optional<double> stampMillis(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS.sssZ
  if (s.size() != 24 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
      s[19] != '.' || s[23] != 'Z')
    return std::nullopt;
  auto num = [&](size_t at, size_t n, long& out) {
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  long y, mo, d, h, mi, se, ms;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, se) ||
      !num(20, 3, ms))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  const long yy = y - (mo <= 2);
  const long era = (yy >= 0 ? yy : yy - 399) / 400;
  const long yoe = yy - era * 400;
  const long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const double days = static_cast<double>(era * 146097 + doe - 719468);
  return days * 86400000.0 + static_cast<double>(h * 3600000 + mi * 60000 + se * 1000 + ms);
}

const Json* recordStamp(const Json& record) {
  if (!record.isObject() || record.empty()) return nullptr;
  const JsonMember& last = record.members().back();
  return last.first == "updatedAt" ? &last.second : record.find("updatedAt");
}

long findRecordIndex(const Json& list, std::string_view id) {
  struct Positions {
    Json list;
    std::unordered_map<std::string_view, size_t> at;
  };
  static Positions cache;
  if (!list.isArray()) return -1;
  const JsonList& items = list.items();
  if (!cache.list.same(list)) {
    // A new array that holds the same ids at the same places (records
    // replaced in place) keeps the positions; anything else rebuilds them.
    bool keep = cache.list.isArray() && cache.list.size() == items.size();
    std::pair<size_t, size_t> ends{0, 0};
    if (keep) {
      const JsonList& olds = cache.list.items();
      ends = JsonList::commonEnds(olds, items);
      for (size_t k = ends.first; keep && k < items.size() - ends.second; ++k) {
        const std::string* a = recordIdOf(olds[k]);
        const std::string* b = recordIdOf(items[k]);
        keep = (!a && !b) || (a && b && *a == *b);
      }
    }
    Positions next;
    next.list = list;
    if (keep) {
      // The keys are views into the records' ids: those of replaced records
      // move to the new records' texts.
      next.at = std::move(cache.at);
      const JsonList& olds = cache.list.items();
      for (size_t k = ends.first; k < items.size() - ends.second; ++k) {
        if (olds[k].same(items[k])) continue;
        const std::string* b = recordIdOf(items[k]);
        if (!b) continue;
        auto it = next.at.find(*b);
        if (it != next.at.end() && it->second == k) {
          next.at.erase(it);
          next.at.emplace(*b, k);
        }
      }
    } else {
      next.at.reserve(items.size());
      for (size_t k = 0; k < items.size(); ++k)
        if (const std::string* rid = recordIdOf(items[k])) next.at.emplace(*rid, k);
    }
    cache = std::move(next);
  }
  auto it = cache.at.find(id);
  return it == cache.at.end() ? -1 : static_cast<long>(it->second);
}

Json stampChange(const Json& current, const Json& next, const ChangeContext& ctx) {
  Json doc = storeRules().foldSavingsGoals(next, ctx.today);
  const Json& list = doc.get("transactions");
  const Json& before = current.get("transactions");
  const Json repaired = storeRules().repairPairs(before.isArray() ? before : Json(), arrayOr(list));
  if (!repaired.same(list)) doc = doc.with("transactions", repaired);

  const Json now = ctx.nowValue.isString() && ctx.nowValue.asString() == ctx.now ? ctx.nowValue : Json(ctx.now);
  IdSource ids(ctx.random);
  for (std::string_view c : COLLECTIONS) {
    const Json& after = doc.get(c);
    if (!after.isArray() || after.same(current.get(c))) continue;
    Json stamped = stampCollection(c, current.get(c), after, now, ids);
    if (!stamped.same(after)) doc = doc.with(c, std::move(stamped));
  }
  if (settingsChanged(current, doc)) doc = doc.with("settingsUpdatedAt", now);
  return doc;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// One row of a read result as it was read. The collection, id and stamp are
// texts or absent (null, or something else, which no store writes); the
// stamp may come with its value already made. `data` and `deleted` are the
// values read.
struct RawRow {
  const std::string* collection = nullptr;
  const std::string* id = nullptr;
  Json data;
  const std::string* updated = nullptr;
  Json updatedValue;  // the stamp as a value, when the reader has one
  Json deleted;
};

void addReadRow(ReadResult& out, std::vector<JsonArray>& collections, JsonArray& tombstones, const RawRow& row) {
  const Json& data = row.data;
  const Json& deleted = row.deleted;
  if (!row.collection || !row.id) return;
  const std::string& collection = *row.collection;
  const std::string& id = *row.id;
  const int index = collectionIndex(collection);
  // Rows of collections this release does not know stay in the store
  // untouched: they are not part of the snapshot, so no write removes them.
  if (index < 0) return;
  auto updatedValue = [&row]() -> Json {
    if (!row.updated) return Json();
    return row.updatedValue.isString() ? row.updatedValue : Json(*row.updated);
  };
  std::shared_ptr<StoreRow> stored =
      makeRow(collection, id, data.isString() ? data : Json(""), Json(), textOrNull(deleted), Json());
  stored->hasText = true;
  out.rows.push_back(stored);
  if (deleted.isString()) {
    stored->updatedAt = updatedValue();
    JsonMembers t;
    t.reserve(4);
    t.emplace_back("collection", Json(collection));
    t.emplace_back("id", Json(id));
    if (row.updated) t.emplace_back("updatedAt", stored->updatedAt);
    t.emplace_back("deletedAt", deleted);
    tombstones.push_back(Json::object(std::move(t)));
    const bool seeds = !id.empty() && stored->data.asString() == "{}";
    if (seeds) stored->source = tombstones.back();
    out.seeds[kTombstoneSegment].push_back(seeds ? stored : nullptr);
    return;
  }
  Json record;
  try {
    if (!data.isString()) throw JsonError("no data");
    record = Json::parse(data.asString());
  } catch (const JsonError&) {
    stored->updatedAt = updatedValue();
    out.warnings.push_back({"Skipping unreadable record", collection + " " + id});
    return;
  }
  // The row's stamp shares the record's own when the texts agree, as they
  // do for every row this program wrote.
  const Json& recordStamp = record.get("updatedAt");
  if (row.updated && recordStamp.isString() && recordStamp.asString() == *row.updated)
    stored->updatedAt = recordStamp;
  else
    stored->updatedAt = updatedValue();
  if (!isTruthy(record.get("id"))) {
    out.warnings.push_back({"Skipping record with no id", collection + " " + id});
    return;
  }
  const std::string* rid = recordIdOf(record);
  const bool seeds = rid && *rid == id && textOrNull(recordStamp) == stored->updatedAt;
  if (seeds) stored->source = record;
  collections[static_cast<size_t>(index)].push_back(std::move(record));
  out.seeds[static_cast<size_t>(index)].push_back(seeds ? stored : nullptr);
}

// Builds the document from the rows and settings once they are read.
class ReadBuilder {
 public:
  ReadBuilder() : collections_(COLLECTIONS.size()) {}
  void row(const RawRow& r) { addReadRow(out_, collections_, tombstones_, r); }
  void setting(const std::string& name, const Json& text) { settings_.emplace_back(name, text); }
  ReadResult finish() {
    JsonMembers doc;
    for (size_t i = 0; i < COLLECTIONS.size(); ++i)
      doc.emplace_back(std::string(COLLECTIONS[i]), Json::array(std::move(collections_[i])));
    doc.emplace_back(std::string(DELETED_KEY), Json::array(std::move(tombstones_)));
    for (const auto& [name, text] : settings_) {
      if (!text.isString()) {
        out_.warnings.push_back({"Skipping unreadable setting", name});
        continue;
      }
      out_.settings[name] = text.asString();
      // A settings row under a collection's name cannot have come from this
      // program; reading it would replace the collection and the next write
      // would delete its records. It is left out (and so removed).
      if (!isStoredSettingKey(name)) continue;
      try {
        Json value = Json::parse(text.asString());
        bool replaced = false;
        for (auto& m : doc)
          if (m.first == name) {
            m.second = value;
            replaced = true;
          }
        if (!replaced) doc.emplace_back(name, std::move(value));
      } catch (const JsonError&) {
        out_.warnings.push_back({"Skipping unreadable setting", name});
      }
    }
    out_.document = Json::object(std::move(doc));
    return std::move(out_);
  }
  void reserve(size_t n) { out_.rows.reserve(n); }

 private:
  ReadResult out_;
  std::vector<JsonArray> collections_;
  JsonArray tombstones_;
  std::vector<std::pair<std::string, Json>> settings_;
};

// Reads a db_read result (or arguments that carry one under "read") in one
// pass: rows and settings are taken as they stream by, and only the records'
// own texts are parsed into values.
class ReadHandler {
 public:
  explicit ReadHandler(bool wrapped) : wrapped_(wrapped) {}

  bool Null() { return scalar(Json()); }
  bool Bool(bool b) { return scalar(Json(b)); }
  bool Int(int i) { return scalar(Json(i)); }
  bool Uint(unsigned u) { return scalar(Json(u)); }
  bool Int64(int64_t i) { return scalar(Json(static_cast<double>(i))); }
  bool Uint64(uint64_t u) { return scalar(Json(static_cast<double>(u))); }
  bool Double(double d) { return scalar(Json(d)); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (stack_.empty()) return notARead();
    const Frame f = stack_.back();
    if (f == Frame::Row) {
      // The row's texts go to buffers kept from row to row; only the data
      // becomes a value here.
      if (key_ == "collection") {
        collection_.assign(s, n);
        row_.collection = &collection_;
      } else if (key_ == "id") {
        id_.assign(s, n);
        row_.id = &id_;
      } else if (key_ == "updated_at") {
        updated_.assign(s, n);
        row_.updated = &updated_;
        row_.updatedValue = Json();
      } else {
        return scalar(Json(std::string(s, n)));
      }
      return true;
    }
    if (f == Frame::Settings || (f == Frame::Wrapper && key_ == "today")) return scalar(Json(std::string(s, n)));
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    key_.assign(s, n);
    return true;
  }
  bool StartObject() {
    if (stack_.empty()) {
      stack_.push_back(wrapped_ ? Frame::Wrapper : Frame::Read);
      if (!wrapped_) sawRead = true;
    } else if (stack_.back() == Frame::Wrapper && key_ == "read") {
      stack_.push_back(Frame::Read);
      sawRead = true;
    } else if (stack_.back() == Frame::Read && key_ == "settings") {
      stack_.push_back(Frame::Settings);
    } else if (stack_.back() == Frame::Records) {
      stack_.push_back(Frame::Row);
      row_ = RawRow{};
    } else {
      if (stack_.back() == Frame::Row || stack_.back() == Frame::Settings) scalar(Json::object());
      stack_.push_back(Frame::Skip);
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    const Frame f = stack_.back();
    stack_.pop_back();
    if (f == Frame::Row) builder.row(row_);
    return true;
  }
  bool StartArray() {
    if (stack_.empty()) return notARead();
    if (stack_.back() == Frame::Read && key_ == "records") {
      stack_.push_back(Frame::Records);
    } else {
      if (stack_.back() == Frame::Row || stack_.back() == Frame::Settings) scalar(Json::array());
      stack_.push_back(Frame::Skip);
    }
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    stack_.pop_back();
    return true;
  }

  ReadBuilder builder;
  std::string today;
  bool sawRead = false;
  bool rootNotObject = false;

 private:
  enum class Frame : uint8_t { Wrapper, Read, Records, Row, Settings, Skip };

  bool notARead() {
    rootNotObject = true;
    return false;
  }
  bool scalar(Json v) {
    if (stack_.empty()) return notARead();
    switch (stack_.back()) {
      case Frame::Row:
        // A later column of the same name replaces the earlier one, as the
        // value parser keeps the last of repeated keys.
        if (key_ == "collection") row_.collection = nullptr;
        else if (key_ == "id") row_.id = nullptr;
        else if (key_ == "data") row_.data = std::move(v);
        else if (key_ == "updated_at") row_.updated = nullptr;
        else if (key_ == "deleted_at") row_.deleted = std::move(v);
        break;
      case Frame::Settings:
        builder.setting(key_, v);
        break;
      case Frame::Wrapper:
        if (key_ == "today" && v.isString()) today = v.asString();
        break;
      default:
        break;
    }
    return true;
  }

  bool wrapped_;
  std::vector<Frame> stack_;
  std::string key_;
  RawRow row_;
  std::string collection_, id_, updated_;
};

ReadResult readText(std::string_view text, bool wrapped, std::string* today) {
  {
    // The quick reader takes well-formed texts; anything it leaves is read
    // again from the start below, which gives the exact error or value.
    ReadHandler quick(wrapped);
    std::string scratch;
    if (jsonsax::QuickReader<ReadHandler>(text, quick, scratch).read() && quick.sawRead) {
      if (today) *today = quick.today;
      return quick.builder.finish();
    }
  }
  ReadHandler h(wrapped);
  rapidjson::MemoryStream ms(text.data(), text.size());
  rapidjson::Reader reader;
  const rapidjson::ParseResult r = reader.Parse<rapidjson::kParseStopWhenDoneFlag>(ms, h);
  if (h.rootNotObject) throw JsonError("the read result is not an object");
  if (r.IsError() && r.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
    // A lone surrogate escape: the value parser keeps those, so the text
    // takes the slower road through it.
    const Json all = Json::parse(text);
    if (today && all.get("today").isString()) *today = all.get("today").asString();
    return documentFromRead(wrapped ? all.get("read") : all);
  }
  if (r.IsError())
    throw JsonError(std::string(rapidjson::GetParseError_En(r.Code())) + " at offset " + std::to_string(r.Offset()));
  for (size_t i = ms.Tell(); i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t')
      throw JsonError("unexpected text after the read result at offset " + std::to_string(i));
  if (!h.sawRead) throw JsonError("the arguments carry no read result");
  if (today) *today = h.today;
  return h.builder.finish();
}

}  // namespace

ReadResult documentFromRead(const Json& read) {
  if (!read.isObject()) throw JsonError("the read result is not an object");
  ReadBuilder b;
  const Json& records = read.get("records");
  if (records.isArray()) {
    b.reserve(records.size());
    for (const Json& row : records.items()) {
      const Json& collection = row.get("collection");
      const Json& id = row.get("id");
      const Json& updated = row.get("updated_at");
      RawRow raw;
      raw.collection = collection.isString() ? &collection.asString() : nullptr;
      raw.id = id.isString() ? &id.asString() : nullptr;
      raw.data = row.get("data");
      if (updated.isString()) {
        raw.updated = &updated.asString();
        raw.updatedValue = updated;
      }
      raw.deleted = row.get("deleted_at");
      b.row(raw);
    }
  }
  const Json& settings = read.get("settings");
  if (settings.isObject())
    for (const auto& [name, text] : settings.members()) b.setting(name, text);
  return b.finish();
}

ReadResult documentFromReadText(std::string_view text) { return readText(text, false, nullptr); }

ReadResult documentFromReadArguments(std::string_view argsJson, std::string& today) {
  return readText(argsJson, true, &today);
}

// ---------------------------------------------------------------------------
// Merge

Json MergeResult::toJson(bool withState) const {
  JsonMembers s, a;
  for (size_t i = 0; i < COLLECTIONS.size(); ++i) {
    const MergeCounts& c = stats[i];
    s.emplace_back(std::string(COLLECTIONS[i]), Json::obj({{"added", c.added},
                                                             {"updated", c.updated},
                                                             {"unchanged", c.unchanged},
                                                             {"conflicts", c.conflicts},
                                                             {"localOnly", c.localOnly}}));
    JsonArray ids;
    for (const auto& id : ahead[i]) ids.emplace_back(id);
    a.emplace_back(std::string(COLLECTIONS[i]), Json::array(std::move(ids)));
  }
  JsonMembers m;
  if (withState) m.emplace_back("state", state);
  m.emplace_back("stats", Json::object(std::move(s)));
  m.emplace_back("owesPush", Json(owesPush));
  m.emplace_back("ahead", Json::object(std::move(a)));
  return Json::object(std::move(m));
}

namespace {

// Which of two differing copies of a record wins: the later stamp, then the
// deleted one, then the smaller id, then the smaller canonical text (the
// local copy when even those are equal). True when the remote copy wins.
bool remoteWins(const Json& local, const Json& remote) {
  const int byStamp = compareUtf16(stampOf(remote), stampOf(local));
  if (byStamp != 0) return byStamp > 0;
  const bool ld = isDeleted(local), rd = isDeleted(remote);
  if (ld != rd) return rd;
  const std::string* li = recordIdOf(local);
  const std::string* ri = recordIdOf(remote);
  const int byId = compareUtf16(ri ? *ri : "", li ? *li : "");
  if (byId != 0) return byId < 0;
  return compareUtf16(stableJson(remote), stableJson(local)) < 0;
}

// Stamps the records of `after` that are not the identical objects at the
// same place (or under the same id) in `before`.
Json stampChangedRecords(const Json& before, const Json& after, const Json& now) {
  if (after.same(before) || !after.isArray()) return after;
  const JsonList& olds = arrayOr(before).items();
  const JsonList& items = after.items();
  std::unordered_map<std::string_view, const Json*> byId;
  if (olds.size() != items.size())
    for (const Json& r : olds)
      if (const std::string* id = recordIdOf(r)) byId[*id] = &r;
  JsonArrayEdit out(after);
  for (size_t k = 0; k < items.size(); ++k) {
    const Json& r = items[k];
    if (!r.isObject()) continue;
    const Json* prev = nullptr;
    if (olds.size() == items.size()) {
      prev = &olds[k];
    } else if (const std::string* id = recordIdOf(r)) {
      auto it = byId.find(*id);
      if (it != byId.end()) prev = it->second;
    }
    if (prev && prev->same(r)) continue;
    out.set(k, r.with("updatedAt", now));
  }
  return out.done();
}

}  // namespace

MergeResult mergeDocuments(const Json& local, const Json& remote, std::string_view nowText) {
  MergeResult result;
  const Json now{std::string(nowText)};
  Json doc = local.isObject() ? local : Json::object();
  bool changedByRepair = false;

  for (size_t ci = 0; ci < COLLECTIONS.size(); ++ci) {
    const std::string_view c = COLLECTIONS[ci];
    MergeCounts& counts = result.stats[ci];
    JsonArray merged;
    std::unordered_map<std::string, size_t> at;
    for (const Json& r : arrayOr(local.get(c)).items()) {
      const std::string* id = recordIdOf(r);
      if (!id) continue;
      auto [it, fresh] = at.emplace(*id, merged.size());
      if (fresh) merged.push_back(r);
      else merged[it->second] = r;
    }
    const size_t localCount = merged.size();
    std::vector<bool> seen(localCount, false);
    for (const Json& r : arrayOr(remote.get(c)).items()) {
      const std::string* id = recordIdOf(r);
      if (!id) continue;
      auto it = at.find(*id);
      if (it == at.end()) {
        at.emplace(*id, merged.size());
        merged.push_back(r);
        ++counts.added;
        continue;
      }
      if (it->second < localCount) seen[it->second] = true;
      const Json& mine = merged[it->second];
      if (stampOf(mine) == stampOf(r) && isDeleted(mine) == isDeleted(r) && sameRecord(mine, r)) {
        ++counts.unchanged;
      } else if (remoteWins(mine, r)) {
        merged[it->second] = r;
        ++counts.updated;
      } else {
        ++counts.conflicts;
        result.ahead[ci].push_back(*id);
      }
    }
    for (bool s : seen)
      if (!s) ++counts.localOnly;
    doc = doc.with(c, Json::array(std::move(merged)));
  }
  doc = doc.without(DELETED_KEY);

  const std::string c = settingsStamp(local), u = settingsStamp(remote);
  const int order = compareUtf16(u, c);
  if (order > 0 ||
      (!u.empty() && order == 0 && stableJson(comparedSettings(remote)) != stableJson(comparedSettings(local)))) {
    for (const auto& [key, value] : local.members())
      if (isComparedSettingKey(key) && !remote.has(key)) doc = doc.without(key);
    for (const auto& [key, value] : remote.members())
      if (isComparedSettingKey(key)) doc = doc.with(key, value);
    doc = doc.with("settingsUpdatedAt", remote.get("settingsUpdatedAt"));
  }

  // Pair repair over the live transactions; repaired ones are stamped.
  {
    const JsonList& all = doc.get("transactions").items();
    JsonArray live;
    std::vector<size_t> where;
    for (size_t i = 0; i < all.size(); ++i)
      if (!isDeleted(all[i])) {
        live.push_back(all[i]);
        where.push_back(i);
      }
    const Json liveList = Json::array(std::move(live));
    const Json repaired = storeRules().repairPairs(Json(), liveList);
    if (!repaired.same(liveList)) {
      const Json stamped = stampChangedRecords(liveList, repaired, now);
      JsonArray next;
      if (stamped.size() == where.size()) {
        next = all.toVector();
        for (size_t k = 0; k < where.size(); ++k) next[where[k]] = stamped[k];
      } else {
        for (const Json& r : all)
          if (isDeleted(r)) next.push_back(r);
        for (const Json& r : stamped.items()) next.push_back(r);
      }
      doc = doc.with("transactions", Json::array(std::move(next)));
      changedByRepair = true;
    }
  }
  // Account names left in older records become ids.
  {
    const Json resolved = storeRules().resolveAccountNames(doc);
    if (!resolved.same(doc)) {
      Json next = resolved;
      for (std::string_view c2 : {std::string_view("transactions"), std::string_view("holdings"),
                                  std::string_view("pledges")})
        next = next.with(c2, stampChangedRecords(doc.get(c2), resolved.get(c2), now));
      doc = next;
      changedByRepair = true;
    }
  }

  bool owes = changedByRepair || compareUtf16(c, u) > 0;
  for (const auto& s : result.stats) owes = owes || s.localOnly > 0 || s.conflicts > 0;
  result.owesPush = owes;
  result.state = std::move(doc);
  return result;
}

// ---------------------------------------------------------------------------
// The store

StateStore::StateStore() : state_(emptyState()) {}

void StateStore::setCurrent(const Json& next) {
  state_ = next;
  ++version_;
}

std::vector<StoreWarning> StateStore::loadFromRead(ReadResult read, std::string_view today) {
  snapshot_ = Snapshot{};
  snapshot_.index.reserve(read.rows.size());
  for (RowPtr& row : read.rows) snapshot_.index.put(std::move(row));
  // The rows the store holds, laid out as the document's mapping: when every
  // record and tombstone has its stored row (the usual case), the snapshot
  // is that mapping and the first write compares segments, not texts.
  {
    auto m = std::make_shared<DocumentMapping>();
    bool complete = true;
    size_t seeded = 0;
    for (size_t i = 0; i < DocumentMapping::kSegments; ++i) {
      auto seg = std::make_shared<RowSegment>();
      seg->source = arrayOr(i < COLLECTIONS.size() ? read.document.get(COLLECTIONS[i]) : read.document.get(DELETED_KEY));
      auto owner = std::make_shared<RowOwner>();
      owner->rows = std::move(read.seeds[i]);
      seg->rows.resize(owner->rows.size());
      for (size_t k = 0; k < owner->rows.size(); ++k) {
        RowPtr& r = owner->rows[k];
        if (!r) {
          complete = false;
          r = i == kTombstoneSegment ? tombstoneRow(seg->source[k]) : recordRow(COLLECTIONS[i], seg->source[k]);
        } else {
          ++seeded;
        }
        seg->rows[k] = r.get();
      }
      seg->owner = std::move(owner);
      m->segments[i] = std::move(seg);
    }
    // Every stored row seeds exactly one record (the index holds one row per
    // key, so this also means no key is used twice).
    if (complete && seeded == snapshot_.index.size()) snapshot_.mapping = m;
    lastMapping_ = m;
    for (RowCache& cache : rowCache_) cache.clear();
    settingCache_.clear();
  }
  for (auto& [name, text] : read.settings) {
    // Settings under a collection's name are not mirrored by the document,
    // so the next write removes them.
    snapshot_.settings[name] = std::make_shared<const std::string>(std::move(text));
  }
  written_ = read.document;
  pending_.reset();
  setCurrent(storeRules().loadStage(read.document, today));
  hydrated_ = true;
  return std::move(read.warnings);
}

void StateStore::loadDocument(const Json& document, std::string_view today) {
  snapshot_ = Snapshot{};
  written_ = Json();
  pending_.reset();
  setCurrent(document.isObject() ? storeRules().loadStage(document, today) : emptyState());
  hydrated_ = true;
}

bool StateStore::replace(const Json& next) {
  if (next.same(state_)) return false;
  setCurrent(next);
  return true;
}

bool StateStore::setState(const Json& next, const ChangeContext& ctx) {
  if (next.same(state_)) return false;
  return replace(stampChange(state_, next, ctx));
}

bool StateStore::setPartial(const Json& partial, const ChangeContext& ctx) {
  if (!partial.isObject()) throw JsonError("a partial document must be an object");
  Json next = state_;
  for (const auto& [key, value] : partial.members()) next = next.with(key, value);
  return setState(next, ctx);
}

bool StateStore::change(const std::function<Json(const Json&)>& fn, const ChangeContext& ctx) {
  return setState(fn(state_), ctx);
}

// --- mapping ---------------------------------------------------------------

SegmentPtr StateStore::mapSegment(size_t index, const Json& source, const SegmentPtr& previous) {
  auto seg = std::make_shared<RowSegment>();
  seg->source = source;
  const JsonList& items = source.items();
  static const JsonList none;
  const JsonList& olds = previous ? previous->source.items() : none;
  const auto ends = JsonList::commonEnds(olds, items);
  const size_t p = ends.first, s = ends.second;
  seg->rows.resize(items.size());
  if (previous) {
    std::copy_n(previous->rows.begin(), p, seg->rows.begin());
    std::copy_n(previous->rows.end() - static_cast<std::ptrdiff_t>(s), s,
                seg->rows.end() - static_cast<std::ptrdiff_t>(s));
  }
  auto owner = std::make_shared<RowOwner>();
  owner->rows.reserve(items.size() - s - p);
  auto& cache = rowCache_[index];
  const std::string_view collection = index < COLLECTIONS.size() ? COLLECTIONS[index] : std::string_view();
  for (size_t k = p; k < items.size() - s; ++k) {
    const Json& r = items[k];
    const RowPtr* hit = r.identity() ? cache.find(r.identity()) : nullptr;
    RowPtr row = hit ? *hit : (index == kTombstoneSegment ? tombstoneRow(r) : recordRow(collection, r));
    seg->rows[k] = row.get();
    owner->rows.push_back(std::move(row));
  }
  // The cache follows the rows of the last mapping: the middle that left is
  // forgotten, the middle that came is remembered.
  for (size_t k = p; k < olds.size() - s; ++k)
    if (olds[k].identity()) cache.erase(olds[k].identity());
  cache.reserve(cache.size() + (items.size() - s - p));
  for (size_t k = p; k < items.size() - s; ++k)
    if (owner->rows[k - p] && items[k].identity()) cache.put(owner->rows[k - p]);
  if (previous && previous->owner && p + s > 0) {
    owner->base = previous->owner;
    owner->depth = previous->owner->depth + 1;
  }
  if (owner->depth > 24) {
    // Cut the chain: this segment owns all its rows itself.
    owner->rows.clear();
    owner->base = nullptr;
    owner->depth = 0;
    for (const StoreRow* r : seg->rows)
      if (r) owner->rows.push_back(r->shared_from_this());
  }
  seg->owner = std::move(owner);
  return seg;
}

std::shared_ptr<const DocumentMapping> StateStore::mapping(const Json& document) {
  auto m = std::make_shared<DocumentMapping>();
  for (size_t i = 0; i < DocumentMapping::kSegments; ++i) {
    const Json& source =
        arrayOr(i < COLLECTIONS.size() ? document.get(COLLECTIONS[i]) : document.get(DELETED_KEY));
    const SegmentPtr prev = lastMapping_ ? lastMapping_->segments[i] : nullptr;
    m->segments[i] = prev && prev->source.same(source) ? prev : mapSegment(i, source, prev);
  }
  std::unordered_map<const void*, StoreSetting> nextCache;
  for (const auto& [name, value] : document.members()) {
    if (!isStoredSettingKey(name)) continue;
    StoreSetting s{value, nullptr};
    const void* id = value.identity();
    if (id) {
      auto hit = settingCache_.find(id);
      if (hit != settingCache_.end() && hit->second.source.same(value)) s.text = hit->second.text;
    }
    if (!s.text) s.text = std::make_shared<const std::string>(value.dump());
    if (id) nextCache[id] = s;
    m->settings.emplace_back(name, std::move(s));
  }
  settingCache_ = std::move(nextCache);
  lastMapping_ = m;
  return m;
}

// --- patch -------------------------------------------------------------------

PreparedWrite StateStore::preparePatch() {
  thread_local JsonWriter text;
  PreparedWrite w = preparePatch(text);
  w.patch.assign(text.data(), text.size());
  text.releaseIfLarge();
  return w;
}

PreparedWrite StateStore::preparePatch(JsonWriter& out) {
  out.clear();
  const auto n = mapping(state_);
  Pending p;
  p.mapping = n;
  p.document = state_;
  std::vector<const StoreRow*> upserts;
  std::vector<std::string> deletes;

  bool done = false;
  if (snapshot_.mapping && !snapshot_.hasDuplicateKeys) {
    // Segment by segment against the snapshot's own segments: unchanged
    // segments are skipped by identity, changed ones compared in their
    // changed middle only.
    done = true;
    std::vector<const StoreRow*> removed;
    std::vector<const StoreRow*> added;
    for (size_t i = 0; i < DocumentMapping::kSegments && done; ++i) {
      const SegmentPtr& a = snapshot_.mapping->segments[i];
      const SegmentPtr& b = n->segments[i];
      if (a == b) continue;
      const auto& ar = a->rows;
      const auto& br = b->rows;
      const auto ends = commonEnds(ar, br, [](const StoreRow* x, const StoreRow* y) { return x == y; });
      const size_t pre = ends.first, suf = ends.second;
      const size_t aEnd = ar.size() - suf, bEnd = br.size() - suf;
      bool aligned = aEnd - pre == bEnd - pre;
      for (size_t k = pre; aligned && k < aEnd; ++k) {
        const StoreRow* x = ar[k];
        const StoreRow* y = br[k];
        if (x == y) continue;
        if (!x || !y || x->key != y->key) aligned = false;
      }
      if (aligned) {
        for (size_t k = pre; k < aEnd; ++k) {
          const StoreRow* x = ar[k];
          const StoreRow* y = br[k];
          if (x == y) continue;
          if (!y->sameContent(*x)) upserts.push_back(y);
          p.put.push_back(y);
        }
      } else {
        for (size_t k = pre; k < aEnd; ++k)
          if (ar[k]) removed.push_back(ar[k]);
        for (size_t k = pre; k < bEnd; ++k)
          if (br[k]) added.push_back(br[k]);
      }
    }
    if (done && (!removed.empty() || !added.empty())) {
      std::unordered_set<const StoreRow*> removedSet(removed.begin(), removed.end());
      RowKeySet addedKeys(added.size());
      for (const StoreRow* r : added) {
        const StoreRow& row = *r;
        if (!addedKeys.insert(&row)) {
          done = false;  // the same key twice: the general comparison decides
          break;
        }
        const RowPtr* held = snapshot_.index.findFor(row);
        if (!held) {
          upserts.push_back(&row);
        } else if (!removedSet.count(held->get())) {
          done = false;  // the key is also held by a row that stays
          break;
        } else if (!row.sameContent(**held)) {
          upserts.push_back(&row);
        }
        p.put.push_back(r);
      }
      if (done)
        for (const StoreRow* old : removed)
          if (!addedKeys.contains(old->key)) {
            deletes.emplace_back(old->key);
            p.erase.emplace_back(old->key);
          }
    }
    if (!done) {
      upserts.clear();
      deletes.clear();
      p.put.clear();
      p.erase.clear();
    }
  }
  if (!done) {
    // The general comparison: the final row of every key against the index.
    size_t total = 0;
    for (const auto& seg : n->segments) total += seg->rows.size();
    RowIndex fin;
    fin.reserve(total);
    size_t count = 0;
    for (const auto& seg : n->segments)
      for (const StoreRow* row : seg->rows)
        if (row) {
          fin.put(row->shared_from_this());
          ++count;
        }
    for (const auto& seg : n->segments)
      for (const StoreRow* row : seg->rows) {
        if (!row) continue;
        if (fin.find(row->key)->get() != row) continue;  // a later row of the same key counts
        const RowPtr* held = snapshot_.index.findFor(*row);
        if (!held || (held->get() != row && !row->sameContent(**held))) upserts.push_back(row);
      }
    snapshot_.index.forEach([&](const RowPtr& row) {
      if (!fin.contains(row->key)) deletes.emplace_back(row->key);
    });
    std::sort(deletes.begin(), deletes.end());
    p.rebuildIndex = true;
    p.hasDuplicateKeys = count != fin.size();
    p.fullIndex = std::move(fin);
  }

  // Settings.
  std::vector<const std::pair<std::string, StoreSetting>*> settings;
  std::vector<std::string> removedSettings;
  std::unordered_set<std::string_view> names;
  for (const auto& entry : n->settings) {
    names.insert(entry.first);
    auto it = snapshot_.settings.find(entry.first);
    if (it == snapshot_.settings.end() || *it->second != *entry.second.text) settings.push_back(&entry);
  }
  for (const auto& [name, text] : snapshot_.settings)
    if (!names.count(name)) removedSettings.push_back(name);
  std::sort(removedSettings.begin(), removedSettings.end());

  PreparedWrite w;
  w.upserts = upserts.size();
  w.deletes = deletes.size();
  w.settings = settings.size();
  w.settingsRemoved = removedSettings.size();
  const bool empty = upserts.empty() && deletes.empty() && settings.empty() && removedSettings.empty();
  w.writeId = nextWriteId_++;
  pending_ = std::move(p);
  pending_->writeId = w.writeId;
  if (empty) {
    // Nothing to send: the store already holds this document.
    writeDone(w.writeId, true);
    w.writeId = 0;
    return w;
  }
  // The patch is written into one buffer, with room for rows of a few hundred
  // bytes; it grows past that.
  size_t guess = 64;
  for (const StoreRow* r : upserts) guess += (r->hasText ? r->data.asString().size() : 512) + r->key.size() + 96;
  out.reserve(guess);
  out.raw("{\"upserts\":[");
  for (size_t i = 0; i < upserts.size(); ++i) {
    if (i) out.raw(',');
    appendRowJson(out, *upserts[i]);
  }
  out.raw("],\"deletes\":[");
  for (size_t i = 0; i < deletes.size(); ++i) {
    if (i) out.raw(',');
    const size_t space = deletes[i].find(' ');
    out.raw("{\"collection\":");
    out.writeString(std::string_view(deletes[i]).substr(0, space));
    out.raw(",\"id\":");
    out.writeString(std::string_view(deletes[i]).substr(space + 1));
    out.raw('}');
  }
  out.raw("],\"settings\":{");
  for (size_t i = 0; i < settings.size(); ++i) {
    if (i) out.raw(',');
    out.writeString(settings[i]->first);
    out.raw(':');
    out.writeString(*settings[i]->second.text);
  }
  out.raw("},\"settings_removed\":[");
  for (size_t i = 0; i < removedSettings.size(); ++i) {
    if (i) out.raw(',');
    out.writeString(removedSettings[i]);
  }
  out.raw("]}");
  return w;
}

void StateStore::writeDone(uint64_t writeId, bool ok) {
  if (!pending_ || pending_->writeId != writeId) return;
  Pending p = std::move(*pending_);
  pending_.reset();
  if (!ok) return;
  snapshot_.mapping = p.mapping;
  if (p.rebuildIndex) {
    snapshot_.index = std::move(p.fullIndex);
    snapshot_.hasDuplicateKeys = p.hasDuplicateKeys;
  } else {
    for (const StoreRow* row : p.put) snapshot_.index.put(row->shared_from_this());
    for (const std::string& key : p.erase) snapshot_.index.erase(key);
  }
  snapshot_.settings.clear();
  for (const auto& [name, s] : p.mapping->settings) snapshot_.settings[name] = s.text;
  written_ = p.document;
}

// --- cloud -------------------------------------------------------------------

MergeResult StateStore::applyCloudSync(const Json& remote, const ChangeContext& ctx) {
  mergeOrphans_ = storeRules().receiptOrphansOfMerge(state_, remote);
  MergeResult r = mergeDocuments(inlineTombstones(state_), inlineTombstones(remote), ctx.now);
  replace(storeRules().foldSavingsGoals(splitTombstones(r.state), ctx.today));
  return r;
}

std::vector<std::string> StateStore::clearDeviceData(const Json& base) {
  clearUndo();
  std::vector<std::string> connections;
  for (const Json& c : arrayOr(state_.get("apiConnections")).items())
    if (const std::string* id = recordIdOf(c)) connections.push_back(*id);
  Json next = emptyState();
  if (base.isObject())
    for (const auto& [key, value] : base.members()) next = next.with(key, value);
  replace(next);
  return connections;
}

// --- undo --------------------------------------------------------------------

void StateStore::pushUndo(const Json& transactions, const Json& settings) {
  undo_.push_back({arrayOr(transactions), settings.isObject() ? settings : Json()});
  while (undo_.size() > kUndoSteps) undo_.pop_front();
  redo_.clear();
}

void StateStore::clearUndo() {
  undo_.clear();
  redo_.clear();
}

bool StateStore::undo(const std::string& now) { return restoreFrom(undo_, redo_, now); }
bool StateStore::redo(const std::string& now) { return restoreFrom(redo_, undo_, now); }

bool StateStore::restoreFrom(std::deque<UndoEntry>& from, std::deque<UndoEntry>& to, const std::string& nowText) {
  if (from.empty()) return false;
  UndoEntry entry = std::move(from.back());
  from.pop_back();
  const Json now(nowText);
  const Json& current = arrayOr(state_.get("transactions"));

  Json currentSettings;
  if (entry.settings.isObject()) {
    JsonMembers m;
    for (const auto& [key, value] : entry.settings.members()) m.emplace_back(key, state_.get(key));
    currentSettings = Json::object(std::move(m));
  }
  to.push_back({current, currentSettings});
  while (to.size() > kUndoSteps) to.pop_front();

  const JsonList& list = entry.transactions.items();
  const JsonList& held = current.items();
  std::unordered_map<std::string_view, const Json*> heldById;
  bool heldBuilt = false;
  JsonArray restored;
  restored.reserve(list.size());
  std::unordered_set<std::string_view> listIds;
  listIds.reserve(list.size());
  for (size_t k = 0; k < list.size(); ++k) {
    const Json& r = list[k];
    const std::string* id = recordIdOf(r);
    if (id) listIds.insert(*id);
    if (!r.isObject() || (k < held.size() && held[k].same(r))) {
      restored.push_back(r);
      continue;
    }
    if (!heldBuilt) {
      heldBuilt = true;
      for (const Json& h : held)
        if (const std::string* hid = recordIdOf(h)) heldById[*hid] = &h;
    }
    const Json* h = nullptr;
    if (id) {
      auto it = heldById.find(*id);
      if (it != heldById.end()) h = it->second;
    }
    restored.push_back(h && h->same(r) ? r : r.with("updatedAt", now));
  }

  JsonArray tombstones;
  std::unordered_set<std::string> tombstoned;
  for (const Json& t : arrayOr(state_.get(DELETED_KEY)).items()) {
    const bool isTx = t.get("collection").isString() && t.get("collection").asString() == kTransactions;
    const Json& id = t.get("id");
    if (isTx && id.isString() && listIds.count(id.asString())) continue;
    if (isTx && id.isString()) tombstoned.insert(id.asString());
    tombstones.push_back(t);
  }
  for (const Json& h : held) {
    const std::string* id = recordIdOf(h);
    if (!id || listIds.count(*id) || tombstoned.count(*id)) continue;
    tombstoned.insert(*id);
    tombstones.push_back(Json::obj({{"collection", Json(kTransactions)}, {"id", Json(*id)}, {"updatedAt", now},
                                    {"deletedAt", now}}));
  }

  Json doc = state_.with("transactions", Json::array(std::move(restored)))
                 .with(DELETED_KEY, Json::array(std::move(tombstones)));
  if (entry.settings.isObject()) {
    bool differs = false;
    for (const auto& [key, value] : entry.settings.members())
      if (stableJson(state_.get(key)) != stableJson(value)) differs = true;
    if (differs) {
      for (const auto& [key, value] : entry.settings.members()) doc = doc.with(key, value);
      doc = doc.with("settingsUpdatedAt", now);
    }
  }
  replace(doc);
  return true;
}

// --- receipts ------------------------------------------------------------------

Json StateStore::receiptGuard(std::string_view now) const {
  std::unordered_set<std::string> current, restorable, live;
  receiptNamesOf(state_.get("transactions"), current);
  receiptNamesOf(state_.get("receipts"), current);
  for (const auto* stack : {&undo_, &redo_})
    for (const UndoEntry& e : *stack) receiptNamesOf(e.transactions, restorable);
  if (written_.isObject()) {
    receiptNamesOf(written_.get("transactions"), live);
    receiptNamesOf(written_.get("receipts"), live);
  }
  std::unordered_set<std::string> protectedNames = current;
  protectedNames.insert(restorable.begin(), restorable.end());

  std::unordered_set<std::string> recent;
  const std::optional<double> nowMs = stampMillis(now);
  for (const Json& t : arrayOr(state_.get(DELETED_KEY)).items()) {
    const Json& c = t.get("collection");
    const Json& id = t.get("id");
    if (!c.isString() || !id.isString()) continue;
    if (c.asString() != "transactions" && c.asString() != "receipts") continue;
    const Json& when = isTruthy(t.get("deletedAt")) ? t.get("deletedAt") : t.get("updatedAt");
    const std::optional<double> at = when.isString() ? stampMillis(when.asString()) : std::nullopt;
    if (!nowMs || !at) continue;
    if (*nowMs - *at < 7 * 86400000.0) recent.insert(id.asString());
  }
  return Json::obj({{"protectedNames", sortedNames(protectedNames)},
                    {"protectedTxIds", sortedNames(recent)},
                    {"liveNames", sortedNames(live)},
                    {"restorableNames", sortedNames(restorable)},
                    {"canRedo", Json(canRedo())}});
}

}  // namespace tolvar
