// A 64-bit hash of a text, eight bytes a step (MurmurHash64A's mixing): what
// the state store keeps of a stored record's text to tell whether a record
// changed, instead of the text itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tolvar {

// Whether n bytes at a and b are the same, eight at a time: the library's
// memcmp goes a byte at a time in WebAssembly, and the reader compares many
// short texts (member names, values like the last record's).
inline bool sameBytes(const char* a, const char* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    if (x != y) return false;
    a += 4, b += 4, n -= 4;
  }
  for (; n; --n)
    if (*a++ != *b++) return false;
  return true;
}

namespace text_hash_detail {

// The hash, and with Seek whether any byte of the text is `byte` (found in
// the same pass, at the cost of three operations a step).
template <bool Seek>
inline uint64_t hash64(std::string_view text, unsigned char byte, bool* holds) {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
  constexpr int r = 47;
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  const uint64_t spread = ones * byte;
  const size_t n = text.size();
  const char* p = text.data();
  uint64_t h = 0x8445d61a4e774912ull ^ (n * m);
  uint64_t seen = 0;
  const char* end = p + (n & ~size_t{7});
  for (; p != end; p += 8) {
    uint64_t k;
    std::memcpy(&k, p, 8);
    if constexpr (Seek) {
      const uint64_t x = k ^ spread;  // a zero byte where the text has `byte`
      seen |= (x - ones) & ~x & highs;
    }
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  if (const size_t rest = n & 7) {
    uint64_t k = 0;
    std::memcpy(&k, p, rest);
    if constexpr (Seek)
      for (size_t i = 0; i < rest; ++i) seen |= static_cast<unsigned char>(p[i]) == byte;
    h ^= k;
    h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  if constexpr (Seek) *holds = seen != 0;
  return h;
}

}  // namespace text_hash_detail

inline uint64_t textHash64(std::string_view text) { return text_hash_detail::hash64<false>(text, 0, nullptr); }

// textHash64(text), and in `holds` whether any byte of the text is `byte`,
// found in the same pass.
inline uint64_t textHash64Seeing(std::string_view text, unsigned char byte, bool& holds) {
  return text_hash_detail::hash64<true>(text, byte, &holds);
}

}  // namespace tolvar
