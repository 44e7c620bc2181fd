/*
 * Applies JavaScript's text rules to UTF-8 strings: trimming, lower-casing and the reading of a
 * number from a text. Where a rule reaches beyond ASCII, characters are read by decodeAt, which
 * reports a malformed byte as kNoChar with length 1; the callers keep such bytes as they stand, so
 * bad input passes through unchanged. Lower-casing decodes the whole text before it writes,
 * because the small form of a capital sigma depends on its neighbours. Number reading trims first
 * and checks the grammar itself before it converts, because strtod accepts forms that JavaScript
 * refuses.
 */
#include "core/js_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <vector>

namespace tolvar {

namespace {

// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t kNoChar = 0xFFFFFFFF;

// Reads one character at `i`: UTF-8, or a surrogate in its three-byte form.
// A byte that starts no well-formed sequence reads as kNoChar, length 1.
char32_t decodeAt(std::string_view s, size_t i, size_t& len) {
  // Has no bounds check: the caller must pass i < s.size(), and the later bytes are read only once
  // cont has found them inside the text.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  // Set before any test, so every refusal below moves the caller on by one byte and its loop
  // cannot stall.
  len = 1;
  if (c < 0x80) return c;
  const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are left out because they could only start overlong forms. The bytes C3 A9 give
  // (0x03 << 6) | 0x29 = 0xE9, which is é.
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    len = 2;
    return (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    const char32_t cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // A value below 0x800 has a shorter form. E0 80 80 is refused here with length 1, and its two
    // continuation bytes then read as kNoChar one by one.
    if (cp < 0x800) return kNoChar;
    len = 3;
    return cp;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    const char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                        (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    // The lead byte test alone is not enough: F0 80 80 80 is overlong, and F4 90 80 80 would be
    // 0x110000, past the last code point.
    if (cp < 0x10000 || cp > 0x10FFFF) return kNoChar;
    len = 4;
    return cp;
  }
  return kNoChar;
}


// A run of upper-case letters whose lower-case forms lie `delta` away. With
// stride 2 only every other code point from `first` maps (the paired
// upper/lower layout of the Latin, Cyrillic and Coptic extension blocks).
struct CaseRange {
  // Both ends belong to the range.
  char32_t first, last;
  // Signed, because some small letters lie below their capitals: 0x1F08 goes down by 8 to 0x1F00.
  int32_t delta;
  uint8_t stride;
};

// Ordered by `first`; ranges do not overlap.
constexpr CaseRange kLower[] = {
    // Basic Latin, Latin-1
    {0x0041, 0x005A, 32, 1},
    {0x00C0, 0x00D6, 32, 1},
    {0x00D8, 0x00DE, 32, 1},
    // Latin Extended-A (U+0130 has a two-character form, handled apart)
    {0x0100, 0x012E, 1, 2},
    {0x0132, 0x0136, 1, 2},
    {0x0139, 0x0147, 1, 2},
    {0x014A, 0x0176, 1, 2},
    {0x0178, 0x0178, 0x00FF - 0x0178, 1},
    {0x0179, 0x017D, 1, 2},
    // Latin Extended-B
    {0x0181, 0x0181, 0x0253 - 0x0181, 1},
    {0x0182, 0x0184, 1, 2},
    {0x0186, 0x0186, 0x0254 - 0x0186, 1},
    {0x0187, 0x0187, 1, 1},
    {0x0189, 0x018A, 0x0256 - 0x0189, 1},
    {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 0x01DD - 0x018E, 1},
    {0x018F, 0x018F, 0x0259 - 0x018F, 1},
    {0x0190, 0x0190, 0x025B - 0x0190, 1},
    {0x0191, 0x0191, 1, 1},
    {0x0193, 0x0193, 0x0260 - 0x0193, 1},
    {0x0194, 0x0194, 0x0263 - 0x0194, 1},
    {0x0196, 0x0196, 0x0269 - 0x0196, 1},
    {0x0197, 0x0197, 0x0268 - 0x0197, 1},
    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 0x026F - 0x019C, 1},
    {0x019D, 0x019D, 0x0272 - 0x019D, 1},
    {0x019F, 0x019F, 0x0275 - 0x019F, 1},
    {0x01A0, 0x01A4, 1, 2},
    {0x01A6, 0x01A6, 0x0280 - 0x01A6, 1},
    {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 0x0283 - 0x01A9, 1},
    {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 0x0288 - 0x01AE, 1},
    {0x01AF, 0x01AF, 1, 1},
    {0x01B1, 0x01B2, 0x028A - 0x01B1, 1},
    {0x01B3, 0x01B5, 1, 2},
    {0x01B7, 0x01B7, 0x0292 - 0x01B7, 1},
    {0x01B8, 0x01B8, 1, 1},
    {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 2, 1},
    {0x01C5, 0x01C5, 1, 1},
    {0x01C7, 0x01C7, 2, 1},
    {0x01C8, 0x01C8, 1, 1},
    {0x01CA, 0x01CA, 2, 1},
    {0x01CB, 0x01DB, 1, 2},
    {0x01DE, 0x01EE, 1, 2},
    {0x01F1, 0x01F1, 2, 1},
    {0x01F2, 0x01F4, 1, 2},
    {0x01F6, 0x01F6, 0x0195 - 0x01F6, 1},
    {0x01F7, 0x01F7, 0x01BF - 0x01F7, 1},
    {0x01F8, 0x021E, 1, 2},
    {0x0220, 0x0220, 0x019E - 0x0220, 1},
    {0x0222, 0x0232, 1, 2},
    {0x023A, 0x023A, 0x2C65 - 0x023A, 1},
    {0x023B, 0x023B, 1, 1},
    {0x023D, 0x023D, 0x019A - 0x023D, 1},
    {0x023E, 0x023E, 0x2C66 - 0x023E, 1},
    {0x0241, 0x0241, 1, 1},
    {0x0243, 0x0243, 0x0180 - 0x0243, 1},
    {0x0244, 0x0244, 0x0289 - 0x0244, 1},
    {0x0245, 0x0245, 0x028C - 0x0245, 1},
    {0x0246, 0x024E, 1, 2},
    // Greek and Coptic (U+03A3 before a word's end is handled apart)
    {0x0370, 0x0372, 1, 2},
    {0x0376, 0x0376, 1, 1},
    {0x037F, 0x037F, 0x03F3 - 0x037F, 1},
    {0x0386, 0x0386, 0x03AC - 0x0386, 1},
    {0x0388, 0x038A, 0x03AD - 0x0388, 1},
    {0x038C, 0x038C, 0x03CC - 0x038C, 1},
    {0x038E, 0x038F, 0x03CD - 0x038E, 1},
    {0x0391, 0x03A1, 32, 1},
    {0x03A3, 0x03AB, 32, 1},
    {0x03CF, 0x03CF, 0x03D7 - 0x03CF, 1},
    {0x03D8, 0x03EE, 1, 2},
    {0x03F4, 0x03F4, 0x03B8 - 0x03F4, 1},
    {0x03F7, 0x03F7, 1, 1},
    {0x03F9, 0x03F9, 0x03F2 - 0x03F9, 1},
    {0x03FA, 0x03FA, 1, 1},
    {0x03FD, 0x03FF, 0x037B - 0x03FD, 1},
    // Cyrillic and Cyrillic Supplement
    {0x0400, 0x040F, 80, 1},
    {0x0410, 0x042F, 32, 1},
    {0x0460, 0x0480, 1, 2},
    {0x048A, 0x04BE, 1, 2},
    {0x04C0, 0x04C0, 15, 1},
    {0x04C1, 0x04CD, 1, 2},
    {0x04D0, 0x052E, 1, 2},
    // Armenian
    {0x0531, 0x0556, 48, 1},
    // Georgian
    {0x10A0, 0x10C5, 0x2D00 - 0x10A0, 1},
    {0x10C7, 0x10C7, 0x2D27 - 0x10C7, 1},
    {0x10CD, 0x10CD, 0x2D2D - 0x10CD, 1},
    // Cherokee (its capitals lower-case into a later block)
    {0x13A0, 0x13EF, 0xAB70 - 0x13A0, 1},
    {0x13F0, 0x13F5, 8, 1},
    {0x1C89, 0x1C89, 1, 1},
    {0x1C90, 0x1CBA, 0x10D0 - 0x1C90, 1},
    {0x1CBD, 0x1CBF, 0x10D0 - 0x1C90, 1},
    // Latin Extended Additional
    {0x1E00, 0x1E94, 1, 2},
    {0x1E9E, 0x1E9E, 0x00DF - 0x1E9E, 1},
    {0x1EA0, 0x1EFE, 1, 2},
    // Greek Extended
    {0x1F08, 0x1F0F, -8, 1},
    {0x1F18, 0x1F1D, -8, 1},
    {0x1F28, 0x1F2F, -8, 1},
    {0x1F38, 0x1F3F, -8, 1},
    {0x1F48, 0x1F4D, -8, 1},
    {0x1F59, 0x1F5F, -8, 2},
    {0x1F68, 0x1F6F, -8, 1},
    {0x1F88, 0x1F8F, -8, 1},
    {0x1F98, 0x1F9F, -8, 1},
    {0x1FA8, 0x1FAF, -8, 1},
    {0x1FB8, 0x1FB9, -8, 1},
    {0x1FBA, 0x1FBB, 0x1F70 - 0x1FBA, 1},
    {0x1FBC, 0x1FBC, -9, 1},
    {0x1FC8, 0x1FCB, 0x1F72 - 0x1FC8, 1},
    {0x1FCC, 0x1FCC, -9, 1},
    {0x1FD8, 0x1FD9, -8, 1},
    {0x1FDA, 0x1FDB, 0x1F76 - 0x1FDA, 1},
    {0x1FE8, 0x1FE9, -8, 1},
    {0x1FEA, 0x1FEB, 0x1F7A - 0x1FEA, 1},
    {0x1FEC, 0x1FEC, -7, 1},
    {0x1FF8, 0x1FF9, 0x1F78 - 0x1FF8, 1},
    {0x1FFA, 0x1FFB, 0x1F7C - 0x1FFA, 1},
    {0x1FFC, 0x1FFC, -9, 1},
    // Letter-like symbols and number forms
    {0x2126, 0x2126, 0x03C9 - 0x2126, 1},
    {0x212A, 0x212A, 0x006B - 0x212A, 1},
    {0x212B, 0x212B, 0x00E5 - 0x212B, 1},
    {0x2132, 0x2132, 0x214E - 0x2132, 1},
    {0x2160, 0x216F, 16, 1},
    {0x2183, 0x2183, 1, 1},
    // Circled letters
    {0x24B6, 0x24CF, 26, 1},
    // Glagolitic, Latin Extended-C, Coptic
    {0x2C00, 0x2C2F, 48, 1},
    {0x2C60, 0x2C60, 1, 1},
    {0x2C62, 0x2C62, 0x026B - 0x2C62, 1},
    {0x2C63, 0x2C63, 0x1D7D - 0x2C63, 1},
    {0x2C64, 0x2C64, 0x027D - 0x2C64, 1},
    {0x2C67, 0x2C6B, 1, 2},
    {0x2C6D, 0x2C6D, 0x0251 - 0x2C6D, 1},
    {0x2C6E, 0x2C6E, 0x0271 - 0x2C6E, 1},
    {0x2C6F, 0x2C6F, 0x0250 - 0x2C6F, 1},
    {0x2C70, 0x2C70, 0x0252 - 0x2C70, 1},
    {0x2C72, 0x2C72, 1, 1},
    {0x2C75, 0x2C75, 1, 1},
    {0x2C7E, 0x2C7F, 0x023F - 0x2C7E, 1},
    {0x2C80, 0x2CE2, 1, 2},
    {0x2CEB, 0x2CED, 1, 2},
    {0x2CF2, 0x2CF2, 1, 1},
    // Cyrillic Extended-B
    {0xA640, 0xA66C, 1, 2},
    {0xA680, 0xA69A, 1, 2},
    // Latin Extended-D
    {0xA722, 0xA72E, 1, 2},
    {0xA732, 0xA76E, 1, 2},
    {0xA779, 0xA77B, 1, 2},
    {0xA77D, 0xA77D, 0x1D79 - 0xA77D, 1},
    {0xA77E, 0xA786, 1, 2},
    {0xA78B, 0xA78B, 1, 1},
    {0xA78D, 0xA78D, 0x0265 - 0xA78D, 1},
    {0xA790, 0xA792, 1, 2},
    {0xA796, 0xA7A8, 1, 2},
    {0xA7AA, 0xA7AA, 0x0266 - 0xA7AA, 1},
    {0xA7AB, 0xA7AB, 0x025C - 0xA7AB, 1},
    {0xA7AC, 0xA7AC, 0x0261 - 0xA7AC, 1},
    {0xA7AD, 0xA7AD, 0x026C - 0xA7AD, 1},
    {0xA7AE, 0xA7AE, 0x026A - 0xA7AE, 1},
    {0xA7B0, 0xA7B0, 0x029E - 0xA7B0, 1},
    {0xA7B1, 0xA7B1, 0x0287 - 0xA7B1, 1},
    {0xA7B2, 0xA7B2, 0x029D - 0xA7B2, 1},
    {0xA7B3, 0xA7B3, 0xAB53 - 0xA7B3, 1},
    {0xA7B4, 0xA7C2, 1, 2},
    {0xA7C4, 0xA7C4, 0xA794 - 0xA7C4, 1},
    {0xA7C5, 0xA7C5, 0x0282 - 0xA7C5, 1},
    {0xA7C6, 0xA7C6, 0x1D8E - 0xA7C6, 1},
    {0xA7C7, 0xA7C9, 1, 2},
    {0xA7CB, 0xA7CB, 0x0264 - 0xA7CB, 1},
    {0xA7CC, 0xA7DA, 1, 2},
    {0xA7DC, 0xA7DC, 0x019B - 0xA7DC, 1},
    {0xA7F5, 0xA7F5, 1, 1},
    // Full-width Latin
    {0xFF21, 0xFF3A, 32, 1},
    // Deseret, Osage, Vithkuqi, Old Hungarian, Garay, Warang Citi,
    // Medefaidrin, Beria Erfe, Adlam
    {0x10400, 0x10427, 40, 1},
    {0x104B0, 0x104D3, 40, 1},
    {0x10570, 0x1057A, 39, 1},
    {0x1057C, 0x1058A, 39, 1},
    {0x1058C, 0x10592, 39, 1},
    {0x10594, 0x10595, 39, 1},
    {0x10C80, 0x10CB2, 64, 1},
    {0x10D50, 0x10D65, 32, 1},
    {0x118A0, 0x118BF, 32, 1},
    {0x16E40, 0x16E5F, 32, 1},
    {0x16EA0, 0x16EB8, 27, 1},
    {0x1E900, 0x1E921, 34, 1},
};

// Since both ends are inclusive, a range that starts on the last code point of the one before
// already counts as an overlap.
constexpr bool sortedAndDisjoint() {
  for (size_t i = 0; i < std::size(kLower); ++i) {
    if (kLower[i].first > kLower[i].last) return false;
    if (i > 0 && kLower[i - 1].last >= kLower[i].first) return false;
  }
  return true;
}
// A row put in the wrong place stops the build; otherwise simpleLower would quietly miss letters.
static_assert(sortedAndDisjoint(), "the lower-case table is searched by halving");

// The simple lower-case form, or the code point itself.
char32_t simpleLower(char32_t cp) {
  // ASCII is answered without the search. The table still lists A to Z, but no lookup gets that
  // far for them.
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // Finds the first range that starts after cp, so the one before it is the only range that can
  // hold cp. For 0xD7 that is 0xC0 to 0xD6, which ends too early, and the character is returned as
  // it is.
  auto it = std::upper_bound(std::begin(kLower), std::end(kLower), cp,
                             [](char32_t c, const CaseRange& r) { return c < r.first; });
  // Keeps it - 1 inside the table. With the first row at 0x41 no code point from 0x80 up comes
  // here, but a changed table could bring one.
  if (it == std::begin(kLower)) return cp;
  const CaseRange& r = *(it - 1);
  if (cp > r.last) return cp;
  // In a paired block the odd offsets are the small letters themselves: in the range from 0x100,
  // 0x102 becomes 0x103, while 0x103 stays.
  if (r.stride == 2 && (cp - r.first) % 2 != 0) return cp;
  // The sum is made in signed numbers because delta may be negative: 0x178 plus (0xFF - 0x178) is
  // 0xFF.
  return static_cast<char32_t>(static_cast<int32_t>(cp) + r.delta);
}

// A plain scan with both ends included, so the lists passed in need no order, unlike kLower.
bool inAny(char32_t cp, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
  for (const auto& [a, b] : ranges)
    if (cp >= a && cp <= b) return true;
  return false;
}

// Characters a word's end looks through when deciding whether a capital
// sigma ends the word: combining marks, format characters, modifier letters
// and symbols, and the apostrophes and points that sit inside words.
bool isCaseIgnorable(char32_t cp) {
  // Some of these are also cased by isCased, such as 0x2B0's neighbours in other blocks of
  // modifier letters; endsWord asks this question first, so being ignorable wins.
  return inAny(cp, {{0x27, 0x27},       {0x2E, 0x2E},       {0x3A, 0x3A},       {0x5E, 0x5E},
                    {0x60, 0x60},       {0xA8, 0xA8},       {0xAD, 0xAD},       {0xAF, 0xAF},
                    {0xB4, 0xB4},       {0xB7, 0xB8},       {0x2B0, 0x36F},     {0x374, 0x375},
                    {0x37A, 0x37A},     {0x384, 0x385},     {0x387, 0x387},     {0x483, 0x489},
                    {0x559, 0x559},     {0x55F, 0x55F},     {0x591, 0x5BD},     {0x5BF, 0x5BF},     {0x5C1, 0x5C2},
                    {0x5C4, 0x5C5},     {0x5C7, 0x5C7},     {0x5F4, 0x5F4},     {0x600, 0x605},
                    {0x610, 0x61A},     {0x61C, 0x61C},     {0x640, 0x640},     {0x64B, 0x65F},
                    {0x670, 0x670},     {0x6D6, 0x6DD},     {0x6DF, 0x6E8},     {0x6EA, 0x6ED},
                    {0x10FC, 0x10FC},   {0x180E, 0x180E},   {0x1AB0, 0x1AFF},   {0x1C78, 0x1C7D},
                    {0x1D2C, 0x1D6A},   {0x1D78, 0x1D78},   {0x1D9B, 0x1DFF},   {0x1FBD, 0x1FBD},
                    {0x1FBF, 0x1FC1},   {0x1FCD, 0x1FCF},   {0x1FDD, 0x1FDF},   {0x1FED, 0x1FEF},
                    {0x1FFD, 0x1FFE},   {0x200B, 0x200F},   {0x2018, 0x2019},   {0x2024, 0x2024},
                    {0x2027, 0x2027},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
                    {0x2071, 0x2071},   {0x207F, 0x207F},   {0x2090, 0x209C},   {0x20D0, 0x20F0},
                    {0x2C7C, 0x2C7D},   {0x2CEF, 0x2CF1},   {0x2D6F, 0x2D6F},   {0x2D7F, 0x2D7F},
                    {0x2DE0, 0x2DFF},   {0x2E2F, 0x2E2F},   {0x3005, 0x3005},   {0x302A, 0x302D},
                    {0x3031, 0x3035},   {0x303B, 0x303B},   {0x3099, 0x309E},   {0x30FC, 0x30FE},
                    {0xA015, 0xA015},   {0xA4F8, 0xA4FD},   {0xA60C, 0xA60C},   {0xA66F, 0xA672},
                    {0xA674, 0xA67D},   {0xA67F, 0xA67F},   {0xA69C, 0xA69F},   {0xA6F0, 0xA6F1},
                    {0xA700, 0xA721},   {0xA770, 0xA770},   {0xA788, 0xA78A},   {0xA7F2, 0xA7F4},
                    {0xA7F1, 0xA7F1},   {0xA7F8, 0xA7F9},   {0xFB1E, 0xFB1E},   {0xFE00, 0xFE0F},   {0xFE13, 0xFE13},
                    {0xFE20, 0xFE2F},   {0xFE52, 0xFE52},   {0xFE55, 0xFE55},   {0xFEFF, 0xFEFF},
                    {0xFF07, 0xFF07},   {0xFF0E, 0xFF0E},   {0xFF1A, 0xFF1A},   {0xFF3E, 0xFF3E},
                    {0xFF40, 0xFF40},   {0xFF70, 0xFF70},   {0xFF9E, 0xFF9F},   {0xFFE3, 0xFFE3},
                    {0xFFF9, 0xFFFB},   {0x10D4E, 0x10D4E}, {0x10D69, 0x10D6D}, {0x10D6F, 0x10D6F},
                    {0x1E944, 0x1E94B}, {0x1F3FB, 0x1F3FF}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
                    {0xE0100, 0xE01EF}});
}

// Letters with case in the covered scripts (upper, lower and title case).
bool isCased(char32_t cp) {
  // Whatever has a different small form is a capital or title-case letter. U+0130 is named because
  // it is missing from kLower and would seem to have none.
  if (simpleLower(cp) != cp || cp == 0x130) return true;
  // ASCII capitals were caught by the line above, so only the small letters are left to test.
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z');
  // Letters without case, signs and unassigned places inside those blocks.
  if (inAny(cp, {{0x1BB, 0x1BB},   {0x1C0, 0x1C3},   {0x294, 0x295},   {0x38B, 0x38B},   {0x38D, 0x38D},
                 {0x3A2, 0x3A2},   {0x3F6, 0x3F6},   {0x482, 0x482},   {0x10C6, 0x10C6}, {0x10C8, 0x10CC},
                 {0x10CE, 0x10CF}, {0x10FB, 0x10FB}, {0x1C8B, 0x1C8F}, {0x1CBB, 0x1CBC}, {0x1F16, 0x1F17},
                 {0x1F1E, 0x1F1F}, {0x1F46, 0x1F47}, {0x1F4E, 0x1F4F}, {0x1F58, 0x1F58}, {0x1F5A, 0x1F5A},
                 {0x1F5C, 0x1F5C}, {0x1F5E, 0x1F5E}, {0x1F7E, 0x1F7F}, {0x1FB5, 0x1FB5}, {0x1FC5, 0x1FC5},
                 {0x1FD4, 0x1FD5}, {0x1FDC, 0x1FDC}, {0x1FF0, 0x1FF1}, {0x1FF5, 0x1FF5}, {0x2D26, 0x2D26},
                 {0x2D28, 0x2D2C}}))
    return false;
  // These ranges are broad and run across the caseless places listed above, so that exclusion must
  // come first: 0x38B lies within 0x388 to 0x3F5 and would otherwise pass as a letter with case.
  return inAny(cp, {{0xAA, 0xAA},     {0xB5, 0xB5},     {0xBA, 0xBA},     {0xDF, 0xF6},
                    {0xF8, 0x2AF},    {0x370, 0x373},   {0x376, 0x377},   {0x37B, 0x37D},
                    {0x37F, 0x37F},   {0x386, 0x386},   {0x388, 0x3F5},   {0x3F7, 0x3FF},
                    {0x400, 0x52F},   {0x531, 0x556},   {0x560, 0x588},   {0x10A0, 0x10FF},
                    {0x1C80, 0x1CBF}, {0x1D00, 0x1DBF}, {0x1E00, 0x1FFC}, {0x2102, 0x2102},
                    {0x2107, 0x2107}, {0x210A, 0x2113}, {0x2115, 0x2115}, {0x2119, 0x211D},
                    {0x2124, 0x2124}, {0x2126, 0x2126}, {0x2128, 0x2128}, {0x212A, 0x212D},
                    {0x212F, 0x2134}, {0x2139, 0x2139}, {0x213C, 0x213F}, {0x2145, 0x2149},
                    {0x214E, 0x214E}, {0x2160, 0x217F}, {0x2183, 0x2184}, {0x24B6, 0x24E9},
                    {0x2C00, 0x2CE4}, {0x2CEB, 0x2CEE}, {0x2CF2, 0x2CF3}, {0x2D00, 0x2D2D},
                    {0xA640, 0xA66D}, {0xA680, 0xA69D}, {0xA722, 0xA76F}, {0xA771, 0xA787},
                    {0xA78B, 0xA78E}, {0xA790, 0xA7DC}, {0xA7F5, 0xA7F6}, {0xA7FA, 0xA7FA}, {0xAB30, 0xAB69},
                    {0xFB00, 0xFB06}, {0xFB13, 0xFB17}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
                    {0x13A0, 0x13F5}, {0x13F8, 0x13FD}, {0xAB70, 0xABBF}, {0x10400, 0x1044F},
                    {0x104B0, 0x104D3}, {0x104D8, 0x104FB}, {0x10570, 0x1057A}, {0x1057C, 0x1058A},
                    {0x1058C, 0x10592}, {0x10594, 0x10595}, {0x10597, 0x105A1}, {0x105A3, 0x105B1},
                    {0x105B3, 0x105B9}, {0x105BB, 0x105BC}, {0x10C80, 0x10CB2},
                    {0x10CC0, 0x10CF2}, {0x10D50, 0x10D65}, {0x10D70, 0x10D85}, {0x118A0, 0x118DF},
                    {0x16E40, 0x16E7F}, {0x16EA0, 0x16EB8}, {0x16EBB, 0x16ED3}, {0x1E900, 0x1E943}});
}

// The position and length lead back to the source bytes, so a character that does not change, or a
// byte that could not be read, is copied and not encoded anew.
struct Decoded {
  char32_t cp;
  size_t pos, len;
};

std::vector<Decoded> decodeAll(std::string_view s) {
  std::vector<Decoded> out;
  // An upper bound, since each entry takes up at least one byte of the text.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t cp = decodeAt(s, i, len);
    // Malformed bytes get an entry too, so the entries cover the text without gaps and endsWord
    // can step from one to the next.
    out.push_back({cp, i, len});
    i += len;
  }
  return out;
}

// Unicode's Final_Sigma condition: a cased letter before (looking through
// case-ignorable characters) and none after.
bool endsWord(const std::vector<Decoded>& cs, size_t at) {
  bool before = false;
  // The test comes before the decrement, so the first entry looked at is at - 1, and a sigma at
  // the very start runs no pass and leaves before false.
  for (size_t k = at; k-- > 0;) {
    if (cs[k].cp != kNoChar && isCaseIgnorable(cs[k].cp)) continue;
    // The first character that is not ignorable decides alone. A malformed byte counts as one
    // without case, so it separates words as a blank does.
    before = cs[k].cp != kNoChar && isCased(cs[k].cp);
    break;
  }
  // A sigma standing alone is no word ending: "Σ" gives σ, while the last letter of "ΟΔΟΣ" gives
  // ς.
  if (!before) return false;
  for (size_t k = at + 1; k < cs.size(); ++k) {
    if (cs[k].cp != kNoChar && isCaseIgnorable(cs[k].cp)) continue;
    // The same walk forwards: in "ΣΑΣ." the point is ignorable and the walk goes on past it,
    // whereas a letter behind the point would make this sigma a medial one.
    return !(cs[k].cp != kNoChar && isCased(cs[k].cp));
  }
  // Only ignorable characters, or none, were left up to the end of the text.
  return true;
}

}  // namespace

// The caller must pass a value up to 0x10FFFF, so never kNoChar. A surrogate is written in three
// bytes, the form decodeAt reads back.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Four bits go into the lead byte and six into each that follows: 0x20AC gives 0xE0 | 2, 0x80
    // | 2 and 0x80 | 0x2C, the bytes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The set is the one JavaScript's trim removes, which differs from Unicode's White_Space property:
// U+FEFF is in it and U+0085 is not.
bool isJsWhiteSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      // The typographic spaces; the zero-width space U+200B just after them does not count.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Each run of white space becomes one plain space, and the runs at both ends vanish. A space is
// only noted when met and written when the next other character comes, so "  a \t b " becomes "a
// b".
std::string collapseWhiteSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pendingSpace = false;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    const char32_t cp = decodeAt(s, i, len);
    if (cp != kNoChar && isJsWhiteSpace(cp)) {
      // While nothing has been written the run is a leading one, and no space is owed for it.
      pendingSpace = !out.empty();
    } else {
      if (pendingSpace) out.push_back(' ');
      pendingSpace = false;
      out.append(s.data() + i, len);
    }
    i += len;
  }
  return out;
}

// The result is a view into the caller's text and copies nothing, so it is valid only as long as
// that text is.
std::string_view jsTrim(std::string_view s) {
  size_t start = 0, end = s.size();
  while (start < end) {
    size_t len;
    const char32_t cp = decodeAt(s, start, len);
    // A malformed byte counts as text and ends the trimming.
    if (cp == kNoChar || !isJsWhiteSpace(cp)) break;
    start += len;
  }
  // A byte below 0x80 is always a character of its own (no sequence, whole
  // or broken, takes one in), so an ASCII ending is trimmed walking back.
  size_t back = end;
  while (back > start && (s[back - 1] == ' ' || (s[back - 1] >= 0x09 && s[back - 1] <= 0x0D))) --back;
  // A text of white space only arrives with back == start and gives an empty view; testing that
  // first also keeps s[back - 1] from reading before the start.
  if (back == start || static_cast<unsigned char>(s[back - 1]) < 0x80) return s.substr(start, back - start);
  // Otherwise walk forward to find the last non-space character (UTF-8 is
  // not safely decodable backwards when bytes may be malformed).
  size_t lastEnd = start;
  // For "a", U+00A0 and a blank, the walk back stops at the no-break space, whose last byte is not
  // ASCII. This walk then leaves lastEnd just after the "a", and both spaces are cut.
  for (size_t i = start; i < end;) {
    size_t len;
    const char32_t cp = decodeAt(s, i, len);
    if (cp == kNoChar || !isJsWhiteSpace(cp)) lastEnd = i + len;
    i += len;
  }
  return s.substr(start, lastEnd - start);
}

std::string jsToLowerCase(std::string_view s) {
  bool ascii = true;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // Without a byte from 0x80 up there is neither a sigma nor a table lookup to consider, so the
  // decoding and its vector are spared.
  if (ascii) return asciiLower(s);
  const std::vector<Decoded> cs = decodeAll(s);
  std::string out;
  // Only a first guess, as a small form can be longer than its capital: U+023A takes two bytes and
  // its small form U+2C65 takes three. The string grows if needed.
  out.reserve(s.size() + 4);
  for (size_t k = 0; k < cs.size(); ++k) {
    const Decoded& d = cs[k];
    if (d.cp == kNoChar) {
      out.append(s.data() + d.pos, d.len);
    } else if (d.cp == 0x130) {
      // The one capital here that becomes two characters, which a CaseRange cannot express;
      // simpleLower would return it unchanged.
      out.append("i\xCC\x87");  // i + COMBINING DOT ABOVE
    } else if (d.cp == 0x3A3) {
      // Must be tested before simpleLower, whose table has the sigma too and would give 0x3C3 even
      // at the end of a word.
      appendUtf8(out, endsWord(cs, k) ? 0x3C2 : 0x3C3);
    } else {
      const char32_t lower = simpleLower(d.cp);
      if (lower == d.cp)
        out.append(s.data() + d.pos, d.len);
      else
        appendUtf8(out, lower);
    }
  }
  return out;
}

// Bytes from 0x80 up are left alone, so multi-byte characters stay whole and the length does not
// change.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Letters beyond ASCII keep their case: "café" becomes "CAFé".
std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string nameKey(std::string_view s) { return jsToLowerCase(trimText(s)); }

// ---- Number() of a text ----------------------------------------------

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Letters give 10 to 35 whatever the radix, and other characters give 99. Both are refused by the
// callers' comparison with the radix, so one test covers wrong digits and signs alike.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

double radixInteger(std::string_view digits, int radix) {
  if (digits.empty()) return std::numeric_limits<double>::quiet_NaN();
  if (radix == 16) {
    // Every digit is checked beforehand because strtod would stop quietly at a wrong one, and
    // would also accept a hexadecimal fraction or a binary exponent such as "0x1p3".
    for (char c : digits)
      if (digitValue(c) >= 16) return std::numeric_limits<double>::quiet_NaN();
    // strtod reads hexadecimal integers correctly rounded.
    return std::strtod(("0x" + std::string(digits)).c_str(), nullptr);
  }
  // Builds the value from the left: "101" with radix 2 goes 1, 2, 5.
  double value = 0;
  for (char c : digits) {
    const int d = digitValue(c);
    if (d >= radix) return std::numeric_limits<double>::quiet_NaN();
    value = value * radix + d;
  }
  return value;
}

}  // namespace

double jsNumberFromText(std::string_view text) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::string_view s = jsTrim(text);
  // As in JavaScript, an empty or blank text is 0 and not NaN.
  if (s.empty()) return 0;
  // A prefix without digits, such as "0x", is too short for this branch and fails in the decimal
  // scan, where the x is left over. A sign before the prefix does the same: "-0x10" is NaN, as in
  // JavaScript.
  if (s.size() > 2 && s[0] == '0') {
    const char k = s[1];
    if (k == 'x' || k == 'X') return radixInteger(s.substr(2), 16);
    if (k == 'o' || k == 'O') return radixInteger(s.substr(2), 8);
    if (k == 'b' || k == 'B') return radixInteger(s.substr(2), 2);
  }
  std::string_view body = s;
  bool negative = false;
  // body[0] exists because the empty text has already returned. A lone sign leaves body empty, and
  // the missing digits then make it NaN.
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Only this exact spelling counts. Forms that strtod would take, such as "inf" or "nan", have no
  // digits and end as NaN below.
  if (body == "Infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // StrDecimalLiteral: digits [. digits] | . digits, then an optional exponent.
  size_t i = 0;
  // The counts decide whether the short way below is open, and fracDigits picks the power of ten
  // there.
  size_t intDigits = 0, fracDigits = 0;
  while (i < body.size() && isDigit(body[i])) ++i, ++intDigits;
  // Digits on one side of the point are enough: "5." and ".5" are numbers, and a point alone is
  // refused just below.
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && isDigit(body[i])) ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return nan;
  const bool exponent = i < body.size() && (body[i] == 'e' || body[i] == 'E');
  if (exponent) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < body.size() && isDigit(body[i])) ++i, ++expDigits;
    // An exponent mark needs digits, so "1e" and "1e+" are NaN, where strtod would read the 1 and
    // ignore the rest.
    if (expDigits == 0) return nan;
  }
  // The whole text must be used up: "12px" and "1,000" are NaN and not 12 and 1.
  if (i != body.size()) return nan;
  // Leading zeros count towards the 15 as well, which only sends some short values the long way
  // round.
  if (!exponent && intDigits + fracDigits <= 15) {
    // Digits with at most a point (an amount as typed): the digits as a whole
    // number below 10^15, divided by a power of ten up to 10^15. Both are
    // exact doubles, and one division rounds once, so this is the very
    // value strtod gives, without its wide arithmetic (slow in WebAssembly).
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // For "-12.50" the digits make 1250 and fracDigits is 2, so the value is 1250 / 100 = 12.5 and
    // the sign is put on last.
    uint64_t digits = 0;
    for (const char c : body)
      if (c != '.') digits = digits * 10 + static_cast<uint64_t>(c - '0');
    const double value = static_cast<double>(digits) / kTens[fracDigits];
    // Negating at the end also keeps the sign of zero: "-0" gives -0, as JavaScript does.
    return negative ? -value : value;
  }
  // Takes s and not body, so strtod reads the sign itself. The copy supplies the ending zero byte
  // that a view lacks. The decimal point follows the C locale, so the numeric locale must be one
  // that uses a point. A value too large, such as "1e400", becomes infinity.
  return std::strtod(std::string(s).c_str(), nullptr);
}

double jsNumberOf(const Json& value) {
  switch (value.type()) {
    case Json::Type::Null: return 0;
    case Json::Type::Bool: return value.asBool() ? 1 : 0;
    case Json::Type::Number: return value.asNumber();
    case Json::Type::String: return jsNumberFromText(value.asString());
    // Arrays and objects are NaN straight away, without being turned into text first.
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

// Changes the first letter only, and only if it is ASCII or a Latin-1 capital; a text that starts
// with anything else comes back as it was. The length in bytes stays the same.
std::string lowerFirst(std::string_view text) {
  std::string out(text);
  // out[0] below needs at least one byte.
  if (out.empty()) return out;
  const auto c = static_cast<unsigned char>(out[0]);
  if (c >= 'A' && c <= 'Z') {
    out[0] = static_cast<char>(c - 'A' + 'a');
  } else if (c == 0xC3 && out.size() >= 2) {
    // Latin-1 capitals U+00C0-00DE (except U+00D7, the multiplication sign)
    // are 0xC3 0x80-0x9E in UTF-8; the small letter is 0x20 further on.
    const auto c1 = static_cast<unsigned char>(out[1]);
    // For "É", C3 89, the second byte becomes A9, which makes é. The upper limit 0x9E leaves out
    // ß, C3 9F, which is a small letter already.
    if (c1 >= 0x80 && c1 <= 0x9E && c1 != 0x97) out[1] = static_cast<char>(c1 + 0x20);
  }
  return out;
}

}  // namespace tolvar
