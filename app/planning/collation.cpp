#include "planning/collation.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tolvar {
namespace {

struct Element {
  uint16_t primary;
  uint8_t secondary;
  uint8_t tertiary;
};
struct Entry {
  char32_t cp;
  uint8_t count;
  Element elements[3];
};

constexpr Entry kTable[] = {
#include "planning/collation_table.inc"
};

// Characters the table does not hold sort after every character it does,
// among themselves by code point.
constexpr char32_t kUnknownBase = 0x10000;

const Entry* search(char32_t cp) {
  const Entry* end = std::end(kTable);
  const Entry* it = std::lower_bound(std::begin(kTable), end, cp, [](const Entry& e, char32_t c) { return e.cp < c; });
  return it != end && it->cp == cp ? it : nullptr;
}

// ASCII, most of every name, answered from a table of its own.
struct AsciiEntries {
  const Entry* of[128];
  AsciiEntries() {
    for (char32_t c = 0; c < 128; ++c) of[c] = search(c);
  }
};

const Entry* lookup(char32_t cp) {
  static const AsciiEntries ascii;
  return cp < 128 ? ascii.of[cp] : search(cp);
}

// One code point from UTF-8; a malformed byte reads as U+FFFD.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += extra + 1;
  return cp;
}

}  // namespace

std::u32string collationKey(std::string_view utf8) {
  // The collation elements in order (an unknown character as an element of
  // its own), then the key written level by level into one string.
  struct Weight {
    char32_t primary;  // 0: none at this level
    char32_t secondary;
    char32_t tertiary;
  };
  constexpr size_t kInline = 64;
  Weight inline_[kInline];
  std::vector<Weight> more;
  Weight* weights = inline_;
  size_t n = 0, primaries = 0;
  auto push = [&](Weight w) {
    if (n == kInline && weights == inline_) {
      more.assign(inline_, inline_ + kInline);
      weights = nullptr;
    }
    if (weights == inline_) {
      weights[n] = w;
    } else {
      more.push_back(w);
    }
    ++n;
    if (w.primary) ++primaries;
  };
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = nextCodePoint(utf8, i);
    if (const Entry* e = lookup(cp)) {
      for (int k = 0; k < e->count; ++k) {
        const Element& el = e->elements[k];
        push({el.primary, el.secondary, el.tertiary});
      }
    } else if (cp >= 0x20) {  // control characters are ignored
      push({kUnknownBase + cp, 1, 1});
    }
  }
  const Weight* w = weights == inline_ ? inline_ : more.data();
  // Each level ends in 0, below every weight, so a shorter name sorts first
  // where it is a prefix of a longer one.
  std::u32string key;
  key.reserve(primaries + 2 * n + 2);
  for (size_t i = 0; i < n; ++i)
    if (w[i].primary) key.push_back(w[i].primary);
  key.push_back(0);
  for (size_t i = 0; i < n; ++i) key.push_back(w[i].secondary);
  key.push_back(0);
  for (size_t i = 0; i < n; ++i) key.push_back(w[i].tertiary);
  return key;
}

int collationCompare(std::string_view a, std::string_view b) {
  const int c = collationKey(a).compare(collationKey(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace tolvar
