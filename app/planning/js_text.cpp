/*
 * Reads text and JSON values as the numbers JavaScript would make of them. White space is matched
 * on raw UTF-8 bytes, so trimming needs no decoding. Number reading trims first, hands 0x, 0o and
 * 0b integers to their own reader, and checks decimal text by hand before strtod converts it. Text
 * that cannot be read comes back as NaN, so callers must test for it.
 */
#include "planning/js_text.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tolvar {

namespace {

// Length in bytes of the white space code point at the start of `s`, or 0.
size_t spaceAt(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && s.size() >= 2 && static_cast<unsigned char>(s[1]) == 0xA0) return 2;  // U+00A0
  // The shorter spaces are tested before this exit, so one that ends the text is still found. Past
  // it, s[1] and s[2] are in bounds.
  if (s.size() < 3) return 0;
  const auto c1 = static_cast<unsigned char>(s[1]);
  const auto c2 = static_cast<unsigned char>(s[2]);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
  if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
    return 3;  // U+2000-200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  if (c == 0xEF && c1 == 0xBB && c2 == 0xBF) return 3;  // U+FEFF
  return 0;
}

// Length in bytes of the white space code point that ends `s`, or 0.
size_t spaceBefore(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    // A tail counts only when one space fills it exactly. For a space followed by a letter, the
    // two-byte tail gives n = 1 against len = 2, so the letter stays.
    const size_t n = spaceAt(s.substr(s.size() - len));
    if (n == len) return len;
  }
  return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any radix used here, so one comparison rejects stray characters and oversized
  // digits alike.
  return 99;
}

double radixInteger(std::string_view digits, int radix) {
  if (digits.empty()) return std::numeric_limits<double>::quiet_NaN();
  if (radix == 16) {
    for (char c : digits)
      if (digitValue(c) >= 16) return std::numeric_limits<double>::quiet_NaN();
    // strtod reads hexadecimal integers correctly rounded.
    return std::strtod(("0x" + std::string(digits)).c_str(), nullptr);
  }
  double value = 0;
  for (char c : digits) {
    const int d = digitValue(c);
    if (d >= radix) return std::numeric_limits<double>::quiet_NaN();
    value = value * radix + d;
  }
  return value;
}

}  // namespace

// The result is a view into the caller's bytes and must not outlive them.
std::string_view jsTrim(std::string_view text) {
  while (size_t n = spaceAt(text)) text.remove_prefix(n);
  while (size_t n = spaceBefore(text)) text.remove_suffix(n);
  return text;
}

double jsNumberFromText(std::string_view text) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::string_view s = jsTrim(text);
  if (s.empty()) return 0;
  // A bare 0x is too short for this branch and ends as NaN below, because the x is left over after
  // the digit 0. A signed form such as -0x10 fails the same way.
  if (s.size() > 2 && s[0] == '0') {
    const char k = s[1];
    if (k == 'x' || k == 'X') return radixInteger(s.substr(2), 16);
    if (k == 'o' || k == 'O') return radixInteger(s.substr(2), 8);
    if (k == 'b' || k == 'B') return radixInteger(s.substr(2), 2);
  }
  std::string_view body = s;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == "Infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // StrDecimalLiteral: digits [. digits] | . digits, then an optional exponent.
  size_t i = 0;
  size_t intDigits = 0, fracDigits = 0;
  while (i < body.size() && isDigit(body[i])) ++i, ++intDigits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return nan;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < body.size() && isDigit(body[i])) ++i, ++expDigits;
    if (expDigits == 0) return nan;
  }
  if (i != body.size()) return nan;
  // The scan has matched the whole text by now. On its own, strtod would also accept nan, inf and
  // signed hexadecimal, and would stop silently at trailing characters. The sign is still in s.
  return std::strtod(std::string(s).c_str(), nullptr);
}

double jsNumberOf(const Json& value) {
  switch (value.type()) {
    case Json::Type::Null: return 0;
    case Json::Type::Bool: return value.asBool() ? 1 : 0;
    case Json::Type::Number: return value.asNumber();
    case Json::Type::String: return jsNumberFromText(value.asString());
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

std::string lowerFirst(std::string_view text) {
  std::string out(text);
  if (out.empty()) return out;
  const auto c = static_cast<unsigned char>(out[0]);
  if (c >= 'A' && c <= 'Z') {
    out[0] = static_cast<char>(c - 'A' + 'a');
  } else if (c == 0xC3 && out.size() >= 2) {
    // Latin-1 capitals U+00C0-00DE (except U+00D7, the multiplication sign)
    // are 0xC3 0x80-0x9E in UTF-8; the small letter is 0x20 further on.
    const auto c1 = static_cast<unsigned char>(out[1]);
    // É is 0xC3 0x89 and becomes 0xC3 0xA9, so the length never changes.
    if (c1 >= 0x80 && c1 <= 0x9E && c1 != 0x97) out[1] = static_cast<char>(c1 + 0x20);
  }
  return out;
}

}  // namespace tolvar
