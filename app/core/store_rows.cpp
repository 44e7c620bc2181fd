// The state store's rows: what a record or tombstone is as the record store holds it, and the flat tables that find rows by key or by the record they came from.
#include "core/state_store.hpp"

#include <algorithm>
#include <cstring>

#include "core/store_detail.hpp"
#include "core/text_hash.hpp"

namespace tolvar {

namespace store_detail {

const Json& emptyArray() {
  static const Json empty = Json::array();
  return empty;
}

const std::string* recordIdOf(const Json& record) {
  if (!record.isObject()) return nullptr;
  const Json* id = record.find("id");
  if (!id || !id->isString() || id->asString().empty()) return nullptr;
  return &id->asString();
}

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
  row->setText(emptyData.asString());
  return row;
}

void appendRowJson(JsonWriter& out, const StoreRow& row) {
  out.raw("{\"collection\":");
  out.writeString(row.collection());
  out.raw(",\"id\":");
  out.writeString(row.id());
  out.raw(",\"data\":\"");
  if (row.hasText && row.data.isString())
    out.writeStringContents(row.data.asString());
  else
    out.writeLiteral(row.source);
  out.raw("\",\"updated_at\":");
  out.write(row.updatedAt);
  out.raw(",\"deleted_at\":");
  out.write(row.deletedAt);
  out.raw('}');
}

}  // namespace store_detail

using namespace store_detail;

uint64_t store_detail::literalTextHash(std::string_view text, size_t& size) {
  thread_local JsonWriter writer;
  writer.clear();
  writer.writeStringContents(text);
  size = writer.size();
  const uint64_t hash = textHash64(writer.view());
  writer.releaseIfLarge();
  return hash;
}

void StoreRow::setText(std::string_view text) {
  hasText = true;
  size_t size = 0;
  textHash = literalTextHash(text, size);
  textSize = static_cast<uint32_t>(size);
}

bool StoreRow::sameContent(const StoreRow& o) const {
  if (updatedAt != o.updatedAt || deletedAt != o.deletedAt) return false;
  if (hasText && o.hasText) {
    if (data.isString() && o.data.isString()) return data.same(o.data);
    return textSize == o.textSize && textHash == o.textHash;
  }
  // Equal values have equal texts (values that differ only where their
  // texts agree, NaN against null, are written once more: harmless).
  if (!hasText && !o.hasText) return source.same(o.source) || source == o.source;
  const StoreRow& made = hasText ? o : *this;
  const StoreRow& read = hasText ? *this : o;
  thread_local JsonWriter writer;
  writer.clear();
  bool same;
  if (read.data.isString()) {
    writer.write(made.source);
    same = writer.view() == read.data.asString();
  } else {
    // A read row is known by its text as a literal's body (literalTextHash).
    writer.writeLiteral(made.source);
    same = writer.size() == read.textSize && textHash64(writer.view()) == read.textHash;
  }
  writer.releaseIfLarge();
  return same;
}

std::pair<size_t, size_t> RowSegment::commonEnds(const RowSegment& a, const RowSegment& b) {
  constexpr size_t groupMask = RowGroup::kRows - 1, chunkMask = RowChunk::kSize - 1;
  const size_t n = std::min(a.count, b.count);
  // Whole groups and chunks both share (a partial last one shared holds the
  // same rows up to the shorter end), else row by row.
  size_t p = 0;
  while (p < n) {
    if (!(p & groupMask) && a.groups[p >> RowGroup::kRowBits] == b.groups[p >> RowGroup::kRowBits]) {
      p = std::min(n, p + RowGroup::kRows);
    } else if (!(p & chunkMask) && a.chunkOf(p) == b.chunkOf(p)) {
      p = std::min(n, p + RowChunk::kSize);
    } else if (a[p] == b[p]) {
      ++p;
    } else {
      break;
    }
  }
  size_t s = 0;
  if (a.count == b.count) {
    // Aligned ends: from the back, a group or chunk whose last row is the
    // next one is skipped whole when both share it.
    while (s < n - p) {
      const size_t i = a.count - 1 - s;
      const bool groupEnds = i + 1 == a.count || !((i + 1) & groupMask);
      const bool chunkEnds = i + 1 == a.count || !((i + 1) & chunkMask);
      if (groupEnds && a.groups[i >> RowGroup::kRowBits] == b.groups[i >> RowGroup::kRowBits]) {
        s = a.count - (i & ~groupMask);
      } else if (chunkEnds && a.chunkOf(i) == b.chunkOf(i)) {
        s = a.count - (i & ~chunkMask);
      } else if (a[i] == b[i]) {
        ++s;
      } else {
        break;
      }
    }
    s = std::min(s, n - p);
  } else {
    while (s < n - p && a[a.count - 1 - s] == b[b.count - 1 - s]) ++s;
  }
  return {p, s};
}

uint32_t StoreRow::hashKey(std::string_view key) { return static_cast<uint32_t>(std::hash<std::string_view>()(key)); }

void StoreRow::setKey(std::string_view collection, std::string_view id) {
  const size_t size = collection.size() + 1 + id.size();
  char* at = shortKey_;
  if (size > sizeof shortKey_) {
    longKey_ = std::make_unique<char[]>(size);
    at = longKey_.get();
  } else {
    longKey_.reset();
  }
  std::memcpy(at, collection.data(), collection.size());
  at[collection.size()] = ' ';
  std::memcpy(at + collection.size() + 1, id.data(), id.size());
  key = std::string_view(at, size);
  keyHash = hashKey(key);
  // Collection names are the program's own (a few words).
  collectionSize = static_cast<uint16_t>(collection.size());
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
  // At most four slots in five used: probes stay short, and a snapshot of
  // 100,000 rows takes 131,072 slots rather than twice as many.
  while (capacity * 4 < n * 5) capacity <<= 1;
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

namespace {
volatile uint32_t touchedSlots;
}

template <class KeyOf>
void RowTable<KeyOf>::putAll(std::vector<RowPtr>& rows) {
  reserve(size_ + rows.size());
  constexpr size_t kBatch = 16;
  for (size_t b = 0; b < rows.size(); b += kBatch) {
    const size_t n = std::min(kBatch, rows.size() - b);
    uint32_t hashes[kBatch];
    for (size_t i = 0; i < n; ++i) hashes[i] = KeyOf::hashOf(*rows[b + i]);
    uint32_t touched = 0;
    for (size_t i = 0; i < n; ++i) touched += slots_[hashes[i] & mask_].hash;
    touchedSlots = touched;
    for (size_t i = 0; i < n; ++i) {
      RowPtr& row = rows[b + i];
      Slot& s = slots_[slotOf(KeyOf::of(*row), hashes[i])];
      if (!s.row) ++size_;
      s.hash = hashes[i];
      s.row = std::move(row);
    }
  }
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

}  // namespace tolvar
