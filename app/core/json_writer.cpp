#include "core/json_writer.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tolvar {

namespace {

constexpr double kTwo53 = 9007199254740992.0;
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;
const char kHex[] = "0123456789abcdef";

// "00" to "99".
struct DigitPairs {
  char text[200] = {};
  constexpr DigitPairs() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

// The decimal digits of n into the end of buf; returns where they start.
// Two digits a step, in 32 bits where n fits (64-bit division is slow in
// WebAssembly).
char* digitsOf(uint64_t n, char* end) {
  char* p = end;
  while (n > 0xFFFFFFFFull) {
    const uint64_t q = n / 100;
    const unsigned r = static_cast<unsigned>(n - q * 100);
    p -= 2;
    p[0] = kPairs.text[2 * r];
    p[1] = kPairs.text[2 * r + 1];
    n = q;
  }
  uint32_t m = static_cast<uint32_t>(n);
  while (m >= 100) {
    const uint32_t q = m / 100;
    const uint32_t r = m - q * 100;
    p -= 2;
    p[0] = kPairs.text[2 * r];
    p[1] = kPairs.text[2 * r + 1];
    m = q;
  }
  if (m >= 10) {
    p -= 2;
    p[0] = kPairs.text[2 * m];
    p[1] = kPairs.text[2 * m + 1];
  } else {
    *--p = static_cast<char>('0' + m);
  }
  return p;
}

// Bytes that may need an escape, eight at a time: a high bit in the result
// marks the first such byte (quote, backslash, control character, or 0xED,
// the lead byte of a surrogate's three-byte form); bytes after it may be
// marked falsely, which only sends them down the careful road.
inline uint64_t specialBytes(uint64_t x) {
  const uint64_t quote = x ^ (kOnes * '"');
  const uint64_t backslash = x ^ (kOnes * '\\');
  const uint64_t ed = x ^ (kOnes * 0xED);
  return ((((x - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes)) & ~x) | ((ed - kOnes) & ~ed)) & kHighs;
}

// The same bytes one at a time.
struct SpecialTable {
  bool special[256] = {};
  constexpr SpecialTable() {
    for (int c = 0; c < 0x20; ++c) special[c] = true;
    special[static_cast<unsigned char>('"')] = true;
    special[static_cast<unsigned char>('\\')] = true;
    special[0xED] = true;
  }
};
constexpr SpecialTable kSpecial;

inline int firstMarked(uint64_t t) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_clzll(t) >> 3;
#else
  return __builtin_ctzll(t) >> 3;
#endif
}

}  // namespace

JsonWriter::~JsonWriter() { std::free(begin_); }

void JsonWriter::release() {
  std::free(begin_);
  begin_ = at_ = end_ = nullptr;
}

void JsonWriter::grow(size_t n) {
  const size_t used = size();
  size_t cap = static_cast<size_t>(end_ - begin_);
  cap = cap < 256 ? 256 : cap * 2;
  if (cap < used + n) cap = used + n;
  char* p = static_cast<char*>(std::realloc(begin_, cap));
  if (!p) throw std::bad_alloc();
  begin_ = p;
  at_ = p + used;
  end_ = p + cap;
}

void JsonWriter::write(const Json& v) { value<false>(v); }
void JsonWriter::writeLiteral(const Json& v) { value<true>(v); }

void JsonWriter::writeString(std::string_view s) { string<false, true>(s, 0, 0); }

void JsonWriter::writeKey(std::string_view key, char before) { string<false, true>(key, before, ':'); }

void JsonWriter::writeStringContents(std::string_view s) { string<false, false>(s, 0, 0); }

template <bool literal>
void JsonWriter::value(const Json& v) {
  switch (v.type()) {
    case Json::Type::Null: raw(std::string_view("null", 4)); return;
    case Json::Type::Bool:
      if (v.asBool())
        raw(std::string_view("true", 4));
      else
        raw(std::string_view("false", 5));
      return;
    case Json::Type::Number: number(v.numberOr(0)); return;
    case Json::Type::String: string<literal, true>(v.asString(), 0, 0); return;
    case Json::Type::Array: {
      raw('[');
      bool first = true;
      for (const Json& x : v.items()) {
        if (!first) raw(',');
        first = false;
        value<literal>(x);
      }
      raw(']');
      return;
    }
    case Json::Type::Object: {
      raw('{');
      bool first = true;
      for (const auto& m : v.members()) {
        string<literal, true>(m.first, first ? 0 : ',', ':');
        first = false;
        value<literal>(m.second);
      }
      raw('}');
      return;
    }
  }
}

// The text's escape as JSON.stringify writes it, then, in literal mode, that
// escape's own escape (each backslash doubled, a quote behind a backslash);
// with `quotes`, between quotes (themselves escaped in literal mode), with
// the byte `before` ahead and `after` behind where they are not 0.
template <bool literal, bool quotes>
void JsonWriter::string(std::string_view s, char before, char after) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const e = p + s.size();
  // Room for the text as it is and what surrounds it; every escape makes
  // room for what it adds.
  reserve(s.size() + 16);
  char* o = at_;
  if (before) *o++ = before;
  if (quotes) {
    if (literal) *o++ = '\\';
    *o++ = '"';
  }
  for (;;) {
    // Invariant: end_ - o >= (e - p) + 8, so eight bytes may be stored at o
    // while eight remain to be read, and the closing bytes fit.
    while (e - p >= 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      std::memcpy(o, &x, 8);
      const uint64_t t = specialBytes(x);
      if (!t) {
        p += 8;
        o += 8;
        continue;
      }
      const int k = firstMarked(t);
      p += k;
      o += k;
      break;
    }
    while (p != e && !kSpecial.special[*p]) *o++ = static_cast<char>(*p++);
    if (p == e) break;
    const unsigned char c = *p;
    if (c == 0xED && !(e - p > 2 && (p[1] & 0xE0) == 0xA0)) {
      // ED 80..9F xx is an ordinary character.
      *o++ = static_cast<char>(c);
      ++p;
      continue;
    }
    // An escape: at most seven bytes written for at least one read.
    if (static_cast<size_t>(end_ - o) < static_cast<size_t>(e - p) + 24) {
      at_ = o;
      grow(static_cast<size_t>(e - p) + 24);
      o = at_;
    }
    *o++ = '\\';
    if (literal) *o++ = '\\';
    if (c == 0xED) {
      const unsigned cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      o[0] = 'u';
      o[1] = kHex[(cp >> 12) & 15];
      o[2] = kHex[(cp >> 8) & 15];
      o[3] = kHex[(cp >> 4) & 15];
      o[4] = kHex[cp & 15];
      o += 5;
      p += 3;
      continue;
    }
    ++p;
    switch (c) {
      case '"':
        if (literal) *o++ = '\\';
        *o++ = '"';
        break;
      case '\\':
        if (literal) *o++ = '\\';
        *o++ = '\\';
        break;
      case '\b': *o++ = 'b'; break;
      case '\f': *o++ = 'f'; break;
      case '\n': *o++ = 'n'; break;
      case '\r': *o++ = 'r'; break;
      case '\t': *o++ = 't'; break;
      default:
        o[0] = 'u';
        o[1] = '0';
        o[2] = '0';
        o[3] = kHex[c >> 4];
        o[4] = kHex[c & 15];
        o += 5;
    }
  }
  if (quotes) {
    if (literal) *o++ = '\\';
    *o++ = '"';
  }
  if (after) *o++ = after;
  at_ = o;
}

// A few digits: a call of the library copy costs more than the copy.
void JsonWriter::digits(const char* d, size_t n) {
  for (size_t i = 0; i < n; ++i) at_[i] = d[i];
  at_ += n;
}

// Number.prototype.toString's text for a finite number, null otherwise.
void JsonWriter::number(double v) {
  reserve(32);
  if (!std::isfinite(v)) {
    std::memcpy(at_, "null", 4);
    at_ += 4;
    return;
  }
  if (v == 0) {  // minus zero too
    *at_++ = '0';
    return;
  }
  const bool negative = v < 0;
  const double a = negative ? -v : v;
  char buf[24];
  char* const bufEnd = buf + sizeof buf;
  if (a < kTwo53 && a == std::floor(a)) {
    if (negative) *at_++ = '-';
    const char* d = digitsOf(static_cast<uint64_t>(a), bufEnd);
    digits(d, static_cast<size_t>(bufEnd - d));
    return;
  }
  // A short decimal form (cents, rates): the smallest scale at which a is an
  // integer over a power of ten exactly as the nearest double. With at most
  // fifteen digits such a form is the shortest that reads back.
  static const double kPow10[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  for (int k = 0; k < 9; ++k) {
    const double scaled = a * kPow10[k];
    if (scaled >= 1e15) break;
    const double m = std::nearbyint(scaled);
    if (m / kPow10[k] != a || m == 0) continue;
    const char* d = digitsOf(static_cast<uint64_t>(m), bufEnd);
    const char* dEnd = bufEnd;
    const int len = static_cast<int>(bufEnd - d);
    // a = 0.digits * 10^n
    const int n = len - (k + 1);
    while (dEnd - d > 1 && dEnd[-1] == '0') --dEnd;
    const int digits = static_cast<int>(dEnd - d);
    if (0 < n && n < digits && n <= 21) {
      // ddd.ddd
      if (negative) *at_++ = '-';
      this->digits(d, static_cast<size_t>(n));
      *at_++ = '.';
      this->digits(d + n, static_cast<size_t>(digits - n));
      return;
    }
    if (-6 < n && n <= 0) {
      // 0.000ddd
      if (negative) *at_++ = '-';
      *at_++ = '0';
      *at_++ = '.';
      for (int z = 0; z < -n; ++z) *at_++ = '0';
      this->digits(d, static_cast<size_t>(digits));
      return;
    }
    break;  // exponent form: the general text below
  }
  const std::string text = jsNumberToString(v);
  std::memcpy(at_, text.data(), text.size());
  at_ += text.size();
}

}  // namespace tolvar
