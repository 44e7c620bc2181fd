// A quick reader of JSON texts for the common case, calling the same SAX
// handler methods RapidJSON's reader calls (Null, Bool, Double, String, Key,
// StartObject, EndObject, StartArray, EndArray).
//
// It takes only what it can read exactly as RapidJSON with full precision
// would: numbers whose nearest double is found by one exact multiplication
// or division, and strings whose escapes are the plain ones or \u escapes of
// whole characters (surrogate pairs included). For anything else (malformed
// text, other numbers, lone surrogates, deep nesting, a handler that stops)
// it answers false, and the caller reads the text again with RapidJSON, which
// gives the exact value or error. Strings are scanned eight bytes at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tolvar::jsonsax {

// Nesting this deep is left to the full reader, which knows the limit.
constexpr int kQuickMaxDepth = 256;

template <class Handler>
class QuickReader {
 public:
  QuickReader(std::string_view text, Handler& h, std::string& scratch)
      : p_(text.data()), end_(text.data() + text.size()), h_(h), buf_(scratch) {}

  // True when the whole text is one value (white space around it allowed)
  // and every handler call returned true.
  bool read() {
    skipSpace();
    if (!value(0)) return false;
    skipSpace();
    return p_ == end_;
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  bool literal(const char* word, size_t n) {
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  bool value(int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        const char* s;
        size_t n;
        if (!string(s, n)) return false;
        return h_.String(s, static_cast<unsigned>(n), true);
      }
      case 't': return literal("true", 4) && h_.Bool(true);
      case 'f': return literal("false", 5) && h_.Bool(false);
      case 'n': return literal("null", 4) && h_.Null();
      default: return number();
    }
  }

  bool object(int depth) {
    if (depth > kQuickMaxDepth) return false;
    ++p_;
    if (!h_.StartObject()) return false;
    skipSpace();
    unsigned count = 0;
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return h_.EndObject(0);
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      const char* s;
      size_t n;
      if (!string(s, n) || !h_.Key(s, static_cast<unsigned>(n), true)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skipSpace();
      if (!value(depth)) return false;
      ++count;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      return h_.EndObject(count);
    }
  }

  bool array(int depth) {
    if (depth > kQuickMaxDepth) return false;
    ++p_;
    if (!h_.StartArray()) return false;
    skipSpace();
    unsigned count = 0;
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return h_.EndArray(0);
    }
    for (;;) {
      if (!value(depth)) return false;
      ++count;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return h_.EndArray(count);
    }
  }

  // The high bit of each of the eight bytes of w (first byte lowest) that is
  // a quote, a backslash or a control character. A false mark can only
  // follow a true one, so the lowest mark is always right.
  static uint64_t specialMarks(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t q = w ^ (ones * '"'), b = w ^ (ones * '\\');
    return (((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w)) & highs;
  }

  static bool special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

  // Moves p_ to the next quote, backslash or control character, or to the
  // end.
  void scanPlain() {
    while (end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, p_, 8);
      const uint64_t marks = specialMarks(w);
      if (marks) {
        p_ += __builtin_ctzll(marks) >> 3;
        return;
      }
      p_ += 8;
    }
    while (p_ < end_ && !special(static_cast<unsigned char>(*p_))) ++p_;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(const char* at, unsigned& v) const {
    if (end_ - at < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex(at[i]);
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return true;
  }

  // Reads the string at p_ (its opening quote). s/n receive its text: a view
  // into the source when it has no escapes, else into the scratch buffer.
  bool string(const char*& s, size_t& n) {
    const char* start = ++p_;
    scanPlain();
    if (p_ == end_) return false;
    if (*p_ == '"') {
      s = start;
      n = static_cast<size_t>(p_ - start);
      ++p_;
      return true;
    }
    if (*p_ != '\\') return false;
    return escaped(start, s, n);
  }

  // The rest of a string with escapes, p_ at its first backslash: the text
  // is copied to the scratch buffer, eight bytes at a time (written whole,
  // then the part up to a special byte kept). The positions and the buffer's
  // bounds are kept in locals, so that the bytes written (which may alias
  // anything) do not make the compiler read them again from memory.
  bool escaped(const char* start, const char*& s, size_t& n) {
    const char* p = p_;
    const char* const end = end_;
    const size_t before = static_cast<size_t>(p - start);
    if (buf_.size() < before + 256) buf_.resize(std::max(buf_.size() * 2, before + 256));
    char* base = buf_.data();
    // Below `limit`, 16 bytes can be written: one word and one escape's output.
    char* limit = base + buf_.size() - 16;
    std::memcpy(base, start, before);
    char* out = base + before;
    for (;;) {
      // p is at a special byte.
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"') {
        p_ = p + 1;
        s = base;
        n = static_cast<size_t>(out - base);
        return true;
      }
      if (c != '\\' || end - p < 2) return false;
      const char e = p[1];
      p += 2;
      switch (e) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '/': *out++ = '/'; break;
        case 'b': *out++ = '\b'; break;
        case 'f': *out++ = '\f'; break;
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'u': {
          unsigned cp;
          if (!hex4(p, cp)) return false;
          p += 4;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low;
            if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !hex4(p + 2, low) || low < 0xDC00 || low > 0xDFFF)
              return false;
            p += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          out = appendUtf8(out, cp);
          break;
        }
        default: return false;
      }
      // The plain run after the escape.
      for (;;) {
        if (out > limit) {
          const size_t used = static_cast<size_t>(out - base);
          buf_.resize(buf_.size() * 2);
          base = buf_.data();
          limit = base + buf_.size() - 16;
          out = base + used;
        }
        if (end - p < 8) {
          while (p < end && !special(static_cast<unsigned char>(*p))) {
            *out++ = *p++;
            if (out > limit) break;
          }
          if (p == end) return false;
          if (!special(static_cast<unsigned char>(*p))) continue;
          break;
        }
        uint64_t w;
        std::memcpy(&w, p, 8);
        std::memcpy(out, &w, 8);
        const uint64_t marks = specialMarks(w);
        if (marks) {
          const size_t k = static_cast<size_t>(__builtin_ctzll(marks) >> 3);
          p += k;
          out += k;
          break;
        }
        p += 8;
        out += 8;
      }
    }
  }

  static char* appendUtf8(char* out, unsigned cp) {
    if (cp < 0x80) {
      *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, taken when its digits
  // make an integer below 2^53 and its scale is a power of ten up to 10^22:
  // then one correctly rounded operation gives the nearest double.
  bool number() {
    static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* q = p_;
    bool negative = false;
    if (q < end_ && *q == '-') {
      negative = true;
      ++q;
    }
    if (q == end_ || *q < '0' || *q > '9') return false;
    uint64_t m = 0;
    int digits = 0;
    if (*q == '0') {
      ++q;
    } else {
      while (q < end_ && *q >= '0' && *q <= '9') {
        m = m * 10 + static_cast<uint64_t>(*q - '0');
        if (++digits > 15) return false;
        ++q;
      }
    }
    int scale = 0;
    if (q < end_ && *q == '.') {
      ++q;
      if (q == end_ || *q < '0' || *q > '9') return false;
      while (q < end_ && *q >= '0' && *q <= '9') {
        m = m * 10 + static_cast<uint64_t>(*q - '0');
        if (m != 0 && ++digits > 15) return false;
        --scale;
        ++q;
      }
    }
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      ++q;
      bool expNegative = false;
      if (q < end_ && (*q == '+' || *q == '-')) expNegative = *q++ == '-';
      if (q == end_ || *q < '0' || *q > '9') return false;
      int e = 0;
      while (q < end_ && *q >= '0' && *q <= '9') {
        if (e < 100000) e = e * 10 + (*q - '0');
        ++q;
      }
      scale += expNegative ? -e : e;
    }
    if (m == 0) {
      // Zero whatever the exponent, as JavaScript reads it (RapidJSON's full
      // precision makes a tiny number of some, such as 0e-26). Minus zero is
      // left to the full reader.
      if (negative) return false;
      p_ = q;
      return h_.Double(0.0);
    }
    // Both operands below are exact, so the one rounding is that of the
    // exact value.
    if (scale < -22 || scale > 22) return false;
    double v = static_cast<double>(m);
    if (scale < 0)
      v /= kPow10[-scale];
    else
      v *= kPow10[scale];
    p_ = q;
    return h_.Double(negative ? -v : v);
  }

  const char* p_;
  const char* end_;
  Handler& h_;
  std::string& buf_;
};

}  // namespace tolvar::jsonsax
