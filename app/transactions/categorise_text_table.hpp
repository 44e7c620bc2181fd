// A table from texts to numbers for the merchant caches and the description
// columns: open addressing over one block of slots, the texts in one arena.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_hash.hpp"

namespace tolvar {

// A quick hash of a short text: eight bytes at a time, mixed.
inline uint64_t textHash(std::string_view s) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  std::memcpy(&w, s.data() + i, s.size() - i);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

// Text -> number, open addressing over one block of slots, the texts kept
// in one arena: a lookup touches a slot and the text it compares.
class TextTable {
 public:
  std::optional<uint32_t> find(std::string_view text, uint64_t h) const {
    if (slots_.empty()) return std::nullopt;
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.item == 0) return std::nullopt;
      if (s.tag != tag) continue;
      const Item& it = items_[s.item - 1];
      if (it.length == text.size() && sameBytes(arena_.data() + it.offset, text.data(), text.size())) return it.value;
    }
  }
  void insert(std::string_view text, uint64_t h, uint32_t value) {
    if ((items_.size() + 1) * 2 > slots_.size()) grow();
    items_.push_back(Item{static_cast<uint32_t>(arena_.size()), static_cast<uint32_t>(text.size()), value});
    arena_.append(text);
    place(h, static_cast<uint32_t>(items_.size()));
  }
  size_t size() const { return items_.size(); }
  // The text of the item inserted n-th (from 0).
  std::string_view textAt(size_t n) const {
    const Item& it = items_[n];
    return std::string_view(arena_.data() + it.offset, it.length);
  }
  // Room for `count` texts of about `bytes` bytes each, made at once: a
  // table about to take many texts is then not rehashed at each doubling.
  void reserve(size_t count, size_t bytes) {
    if (count * 2 <= slots_.size()) return;
    size_t n = 1024;
    while (n < count * 2) n *= 2;
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    items_.reserve(count);
    arena_.reserve(count * bytes);
    for (size_t k = 0; k < items_.size(); ++k) {
      const Item& it = items_[k];
      place(textHash(std::string_view(arena_.data() + it.offset, it.length)), static_cast<uint32_t>(k + 1));
    }
  }
  // Keeps the blocks it had: a table emptied for being full fills again.
  void clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    items_.clear();
    arena_.clear();
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t item = 0;  // index + 1; 0 for an empty slot
  };
  struct Item {
    uint32_t offset, length, value;
  };
  void place(uint64_t h, uint32_t item) {
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    size_t i = h & mask_;
    while (slots_[i].item != 0) i = (i + 1) & mask_;
    slots_[i] = Slot{tag, item};
  }
  void grow() {
    const size_t n = slots_.empty() ? 1024 : slots_.size() * 2;
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    for (size_t k = 0; k < items_.size(); ++k) {
      const Item& it = items_[k];
      place(textHash(std::string_view(arena_.data() + it.offset, it.length)), static_cast<uint32_t>(k + 1));
    }
  }
  std::vector<Slot> slots_;
  std::vector<Item> items_;
  std::string arena_;
  size_t mask_ = 0;
};

}  // namespace tolvar
