// What the parts of the state store share: row helpers, the id source for
// new records, collection stamping and settings comparison. Internal to the
// store's own files (state_store.cpp, store_*.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/state_document.hpp"
#include "core/state_store.hpp"

namespace tolvar::store_detail {

inline constexpr size_t kTombstoneSegment = 7;
inline constexpr std::string_view kTransactions = "transactions";

const Json& emptyArray();
inline const Json& arrayOr(const Json& v) { return v.isArray() ? v : emptyArray(); }
inline Json textOrNull(const Json& v) { return v.isString() ? v : Json(); }

// The id of a record as the store keys it: a non-empty text, else none.
const std::string* recordIdOf(const Json& record);
std::string stampOf(const Json& record);
int collectionIndex(std::string_view name);
std::shared_ptr<StoreRow> makeRow(std::string_view collection, std::string_view id, Json data, Json updatedAt,
                                  Json deletedAt, Json source);
RowPtr recordRow(std::string_view collection, const Json& record);
RowPtr tombstoneRow(const Json& entry);
// A row of the patch. A record's text is written straight into the patch,
// already escaped as the data literal's contents.
void appendRowJson(JsonWriter& out, const StoreRow& row);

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
                     IdSource& ids);
bool settingsChanged(const Json& before, const Json& after);
Json comparedSettings(const Json& doc);
std::string settingsStamp(const Json& doc);
// Names of receipt files the records of a document refer to.
void receiptNamesOf(const Json& list, std::unordered_set<std::string>& out);
Json sortedNames(const std::unordered_set<std::string>& names);

// The hash of `text` as the body of a JSON string literal (escaped as
// JSON.stringify escapes it), and that body's length in `size`: what a row
// read from the record store is known by (StoreRow::textHash, textSize).
uint64_t literalTextHash(std::string_view text, size_t& size);

}  // namespace tolvar::store_detail
