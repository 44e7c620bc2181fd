/*
 * Turns the bytes of a bank's CSV file into transactions, plus a list of the rows refused and why.
 * The bytes are decoded to UTF-8, split into rows by a delimiter judged from a sample, matched to
 * roles such as date and amount by headings or by contents, and then read row by row through the
 * resulting ColumnMap. A role without a column holds a negative index, which reads as an empty
 * cell. The date and amount readers serve both the detection and the final reading, so a change in
 * what they accept moves both. Row indexes in a Detection hold only for the CsvRows it was made
 * from.
 */
#include "import/csv_read.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>

#include "core/js_text.hpp"
#include "import/import_hooks.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// Stands for what could not be decoded from UTF-16, and looksLikeText counts it against the text.
constexpr char32_t kReplacement = 0xFFFD;

// Expects the byte order mark to be gone already. A surrogate pair becomes one code point: D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner, or an odd
// byte at the end, becomes the replacement character, so decoding never fails.
std::string decodeUtf16(std::string_view b, bool little) {
  std::string out;
  out.reserve(b.size());
  const size_t n = b.size() / 2;
  auto unit = [&](size_t i) -> char32_t {
    const auto lo = static_cast<unsigned char>(b[2 * i + (little ? 0 : 1)]);
    const auto hi = static_cast<unsigned char>(b[2 * i + (little ? 1 : 0)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  for (size_t i = 0; i < n; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char32_t v = unit(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
  }
  if (b.size() % 2) appendUtf8(out, kReplacement);
  return out;
}

// Strict on purpose of the choice in decodeText: a single malformed sequence makes the whole input
// count as not UTF-8, and it is then read as Windows-1252.
bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      __builtin_memcpy(&w, p + i, 8);
      // A set high bit in one of the eight bytes means a non-ASCII character is among them, so the
      // bytes are taken singly until the next eight are plain again.
      if (w & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    char32_t cp;
    // The lead bytes C0 and C1 could only start overlong forms, and F5 upwards would pass
    // U+10FFFF, so they fall through to the refusal.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    // Overlong forms and surrogates have well-formed bytes and show only in the decoded value: E0
    // 80 80 gives 0, which is below 0x800 and so refused. Two-byte forms need no test here, as
    // their lead byte starts at C2.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// Windows-1252's 0x80 to 0x9F; the five bytes it leaves undefined map to the
// C1 controls of the same number, as browsers decode them.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte value has a character here, so this is the last resort that always gives a text. From
// A0 upwards the byte equals its code point: E9 is é, while 80 goes through the table to the euro
// sign.
std::string decodeCp1252(std::string_view b) {
  std::string out;
  out.reserve(b.size() + b.size() / 8);
  for (char ch : b) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out.push_back(ch);
    else if (c < 0xA0)
      appendUtf8(out, kCp1252High[c - 0x80]);
    else
      appendUtf8(out, c);
  }
  return out;
}

// Reads one code point from valid-or-not UTF-8; a byte that starts no
// character reads as itself.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  // A character cut off by the end of the text is read as its single lead byte, which keeps the
  // loop below inside the text.
  if (i + len > s.size() || len == 1) {
    ++i;
    return c;
  }
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three
  // and 0x07 for four.
  char32_t cp = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpaceAscii(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Only `s` is lowered, so the prefix must be given in lower case or it will not match. The same
// holds for the suffix in endsWithNoCase.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lowerAscii(s[i]) != prefix[i]) return false;
  return true;
}
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return startsWithNoCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string_view trimAscii(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && isSpaceAscii(s[a])) ++a;
  while (b > a && isSpaceAscii(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// The number of UTF-16 units in the text up to byte `end`, as JavaScript
// counts a text's length.
size_t byteOffsetOfUnits(std::string_view s, size_t units) {
  // Returns the byte offset at which `units` UTF-16 units have been passed, or the size of a
  // shorter text. The last loop steps over continuation bytes so that a character is never split:
  // for "é" and one unit the answer is 2, not 1.
  size_t i = 0, u = 0;
  while (i < s.size() && u < units) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) u += c >= 0xF0 ? 2 : 1;
    ++i;
  }
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

// ---- Bytes and text ------------------------------------------------------

std::string decodeText(std::string_view bytes) {
  // The order matters: a UTF-16 mark is looked for first, then valid UTF-8, and Windows-1252 takes
  // what is left because it accepts everything. A UTF-8 byte order mark stays in the text and is
  // removed by parseCsv.
  if (bytes.size() >= 2) {
    const auto a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
    if (a == 0xFF && b == 0xFE) return decodeUtf16(bytes.substr(2), true);
    if (a == 0xFE && b == 0xFF) return decodeUtf16(bytes.substr(2), false);
  }
  if (validUtf8(bytes)) return std::string(bytes);
  return decodeCp1252(bytes);
}

// One NUL refuses the text at once, while other control characters and replacement characters must
// stay under 2% of the UTF-16 units: of 200 units, 3 bad ones pass and 4 do not. An empty text
// passes.
bool looksLikeText(std::string_view text) {
  size_t units = 0, bad = 0;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = nextCodePoint(text, i);
    if (cp == 0) return false;
    units += cp >= 0x10000 ? 2 : 1;
    if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F) || cp == kReplacement)
      ++bad;
  }
  return units == 0 || static_cast<double>(bad) < 0.02 * static_cast<double>(units);
}

// Counts commas and semicolons per line, outside quotes, over at most 20 lines with content, and
// takes the mark whose count per line repeats most. Semicolon files often hold decimal commas, so
// the bare number of marks would mislead.
char chooseDelimiter(std::string_view text) {
  constexpr size_t kSample = 8192;
  const size_t end = byteOffsetOfUnits(text, kSample);
  // Shorter than the sample: its first 8,191 units are the whole text.
  const bool shortText = byteOffsetOfUnits(text, kSample - 1) == text.size();
  struct Line {
    int commas = 0, semis = 0;
  };
  std::vector<Line> lines;
  Line cur;
  bool content = false, quoted = false;
  for (size_t i = 0; i < end && lines.size() < 20; ++i) {
    const char c = text[i];
    if (c == '"') {
      // A doubled quote inside a quoted field flips this twice and so changes nothing. Line breaks
      // within quotes do not end the line.
      quoted = !quoted;
      content = true;
      continue;
    }
    if (quoted) continue;
    if (c == '\n' || c == '\r') {
      // The second half of a CR LF pair finds no content and adds no line.
      if (content) lines.push_back(cur);
      cur = Line{};
      content = false;
      continue;
    }
    content = true;
    if (c == ',') ++cur.commas;
    if (c == ';') ++cur.semis;
  }
  // A last line without a line break counts if the whole text was seen. If the sample cut it short
  // its counts may be too low, so it is then used only when there is no other line.
  if (lines.size() < 20 && content && (lines.empty() || shortText)) lines.push_back(cur);
  if (lines.empty()) return ',';
  // The largest number of lines that share one count above zero. With the lines "Date;Amount",
  // "1/2/2024;1,50" and "2/2/2024;3,00", semicolons score 3 and commas 2, so the semicolon wins.
  auto consistency = [&](int Line::*field) {
    std::map<int, int> freq;
    int best = 0;
    for (const Line& l : lines)
      if (l.*field > 0) best = std::max(best, ++freq[l.*field]);
    return best;
  };
  const int c = consistency(&Line::commas), s = consistency(&Line::semis);
  if (c != s) return s > c ? ';' : ',';
  // On a tie the first line decides, as headings seldom hold stray marks, and the comma wins if
  // that is equal too.
  return lines.front().semis > lines.front().commas ? ';' : ',';
}

// Turns "1.234,56" into "1234.56" so that readAmount can read it. The whole cell has to fit the
// pattern of an amount; otherwise it comes back unchanged, which keeps dates such as "12.03.2024"
// and descriptions as they were.
std::string rewriteSemicolonMoney(const std::string& cell) {
  if (cell.size() > 48) return cell;
  const std::string_view s = cell;
  size_t i = 0;
  const size_t n = s.size();
  auto spaces = [&] {
    while (i < n && isSpaceAscii(s[i])) ++i;
  };
  auto sign = [&] {
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  };
  spaces();
  if (i < n && s[i] == '(') ++i;
  spaces();
  sign();
  if (startsWithNoCase(s.substr(i), "a$"))
    i += 2;
  else if (i < n && s[i] == '$')
    ++i;
  else if (startsWithNoCase(s.substr(i), "aud"))
    i += 3;
  sign();
  // The number: digits grouped by "." in threes, or plain digits.
  const size_t numStart = i;
  size_t firstGroup = 0;
  while (i < n && isDigit(s[i])) ++i, ++firstGroup;
  if (firstGroup == 0) return cell;
  bool grouped = false;
  if (firstGroup <= 3) {
    size_t j = i;
    // A group is a point and exactly three digits, so "1.234" is taken as 1234. In "12.50" no
    // group fits, the scan stops at the point, and the cell is returned as it is with its decimal
    // point.
    while (j + 3 < n && s[j] == '.' && isDigit(s[j + 1]) && isDigit(s[j + 2]) && isDigit(s[j + 3]) &&
           (j + 4 >= n || !isDigit(s[j + 4]))) {
      j += 4;
      grouped = true;
    }
    i = j;
  }
  bool decimalComma = false;
  if (i < n && s[i] == ',' && i + 1 < n && isDigit(s[i + 1])) {
    size_t j = i + 1, k = 0;
    while (j < n && isDigit(s[j]) && k < 3) ++j, ++k;
    // Three digits after the comma may be a thousands group, so "1,234" is left for readAmount to
    // judge.
    if (k <= 2) {
      i = j;
      decimalComma = true;
    }
  }
  const size_t numEnd = i;
  spaces();
  if (startsWithNoCase(s.substr(i), "dr") || startsWithNoCase(s.substr(i), "cr")) {
    i += 2;
  } else if (startsWithNoCase(s.substr(i), "aud")) {
    i += 3;
  }
  if (i < n && s[i] == ')') ++i;
  spaces();
  if (i != n) return cell;
  if (!grouped && !decimalComma) return cell;
  std::string out(s.substr(0, numStart));
  // Just the number itself is rewritten: points go and the comma becomes a point. Signs, currency
  // marks and a DR or CR stay in place, because readAmount takes the direction from them.
  for (size_t k = numStart; k < numEnd; ++k) {
    if (s[k] == '.') continue;
    out.push_back(s[k] == ',' ? '.' : s[k]);
  }
  out.append(s.substr(numEnd));
  return out;
}

// Splits the text in one pass, with `quoted` telling whether delimiters and line breaks are plain
// text. A quote switches it on even in the middle of a field, and one that is never closed takes
// the rest of the text into its field.
CsvRows parseCsv(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const char delim = chooseDelimiter(text);
  CsvRows rows;
  CsvRow row;
  std::string field;
  bool quoted = false;
  // Ends the field and the row together, and drops a row whose cells are all blank. Row numbers
  // further on therefore count the rows kept, not the lines of the file. The clear calls make the
  // moved-from texts empty for certain.
  auto endRow = [&] {
    row.push_back(std::move(field));
    field.clear();
    bool blank = true;
    for (const std::string& c : row)
      if (!jsTrim(c).empty()) {
        blank = false;
        break;
      }
    if (!blank) rows.push_back(std::move(row));
    row.clear();
  };
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < n && text[i + 1] == '"') {
          field.push_back('"');
          ++i;
        } else {
          quoted = false;
        }
      } else {
        // Copy the run up to the next quote at once.
        size_t j = i;
        while (j < n && text[j] != '"') ++j;
        field.append(text.substr(i, j - i));
        // Stops one short because the loop's own ++i then lands on the quote; the unquoted run
        // below does the same.
        i = j - 1;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == delim) {
      row.push_back(std::move(field));
      field.clear();
    } else if (c == '\n' || c == '\r') {
      endRow();
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
    } else {
      size_t j = i;
      while (j < n && text[j] != '"' && text[j] != delim && text[j] != '\n' && text[j] != '\r') ++j;
      field.append(text.substr(i, j - i));
      i = j - 1;
    }
  }
  // Closes a last row that has no line break after it. If the text did end with one, this makes a
  // single empty cell, which is dropped as blank.
  endRow();
  // Only after the split is a comma in a cell known to be part of its value and not a delimiter,
  // so the decimal commas are rewritten here.
  if (delim == ';')
    for (CsvRow& r : rows)
      for (std::string& cell : r)
        if (cell.find(',') != std::string::npos || cell.find('.') != std::string::npos) cell = rewriteSemicolonMoney(cell);
  return rows;
}

// ---- Values ----------------------------------------------------------------

namespace {

// Optional time after a date: spaces or "T", hours and minutes, optional
// seconds, optional am/pm. True when the rest is such a time or nothing.
bool restIsTime(std::string_view s) {
  if (s.empty()) return true;
  size_t i = 0;
  if (s[0] == 'T' || s[0] == 't') {
    i = 1;
  } else {
    while (i < s.size() && isSpaceAscii(s[i])) ++i;
    // Something must part the time from the date, so digits or letters straight after the year are
    // refused.
    if (i == 0) return false;
  }
  auto digits = [&](size_t lo, size_t hi) {
    size_t k = 0;
    while (i < s.size() && isDigit(s[i]) && k < hi) ++i, ++k;
    return k >= lo;
  };
  if (!digits(1, 2)) return false;
  if (i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!digits(2, 2)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!digits(2, 2)) return false;
  }
  size_t j = i;
  while (j < s.size() && isSpaceAscii(s[j])) ++j;
  if (j + 2 == s.size() && (lowerAscii(s[j]) == 'a' || lowerAscii(s[j]) == 'p') && lowerAscii(s[j + 1]) == 'm')
    return true;
  // Leftover characters refuse the time: in "10:305" the minutes take "30" and the 5 remains.
  return i == s.size();
}

// Fails if more digits follow than allowed, so "2024" read with a limit of two is refused and not
// taken as 20. The index has moved even on failure; a caller that wants to try something else must
// put it back.
std::optional<int> readNumber(std::string_view s, size_t& i, size_t lo, size_t hi) {
  size_t k = 0;
  int v = 0;
  while (i < s.size() && isDigit(s[i]) && k < hi) v = v * 10 + (s[i++] - '0'), ++k;
  if (k < lo || (i < s.size() && isDigit(s[i]))) return std::nullopt;
  return v;
}

std::optional<std::string> finishDate(int year, size_t yearDigits, int month, int day, std::string_view today) {
  if (yearDigits == 2) {
    int current = 0;
    if (today.size() >= 4 && isDigit(today[2]) && isDigit(today[3])) current = (today[2] - '0') * 10 + (today[3] - '0');
    // Two-digit years reach one year past today's and otherwise fall in the 1900s: with today in
    // 2025, 26 gives 2026 and 27 gives 1927. Without a usable today the current year counts as 00.
    year += year <= current + 1 ? 2000 : 1900;
  }
  if (year < 1900 || year > 2100 || !isValidCalendarDate(year, month, day)) return std::nullopt;
  return isoDate(year, month, day);
}

constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};

}  // namespace

std::optional<std::string> readDate(std::string_view raw, std::string_view today) {
  const std::string_view s = jsTrim(raw);
  // The year-first form is tried before the others because the day-first reading below accepts two
  // digits at most at the start. What follows the tenth character is not looked at.
  if (s.size() >= 10 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]) && isDigit(s[3]) && s[4] == '-' &&
      isDigit(s[5]) && isDigit(s[6]) && s[7] == '-' && isDigit(s[8]) && isDigit(s[9])) {
    const int y = std::atoi(std::string(s.substr(0, 4)).c_str());
    const int m = (s[5] - '0') * 10 + (s[6] - '0');
    const int d = (s[8] - '0') * 10 + (s[9] - '0');
    return finishDate(y, 4, m, d, today);
  }
  size_t i = 0;
  auto first = readNumber(s, i, 1, 2);
  if (!first || i >= s.size()) return std::nullopt;
  auto year = [&](int& y, size_t& digits) {
    const size_t at = i;
    auto v = readNumber(s, i, 2, 4);
    digits = i - at;
    // Years have two or four digits. The number of digits is passed on because finishDate adds a
    // century only to two-digit years, so "0024" does not become 2024.
    if (!v || digits == 3) return false;
    y = *v;
    return true;
  };
  const size_t afterFirst = i;
  const char sep = s[i];
  if (sep == '/' || sep == '-' || sep == '.') {
    ++i;
    if (auto second = readNumber(s, i, 1, 2); second) {
      if (i >= s.size() || (s[i] != '/' && s[i] != '-' && s[i] != '.')) return std::nullopt;
      ++i;
      int y = 0;
      size_t digits = 0;
      if (year(y, digits) && restIsTime(s.substr(i))) {
        int day = *first, month = *second;
        // Dates are read day first, and the two are swapped only when the second number cannot be
        // a month: 3/4/2024 is 3 April, while 3/25/2024 is 25 March.
        if (*second > 12 && *first <= 12) std::swap(day, month);
        return finishDate(y, digits, month, day, today);
      }
      return std::nullopt;
    }
    if (sep == '/' || sep == '.') return std::nullopt;
    // In "5-Mar-2024" the try for a numeric month has already passed the dash, so the index goes
    // back for the month name to be read from there.
    i = afterFirst;  // the "-" before a month name
  }
  if (s[i] != ' ' && s[i] != '-') return std::nullopt;
  ++i;
  const size_t nameStart = i;
  while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
  if (i - nameStart < 3 || i >= s.size() || (s[i] != ' ' && s[i] != '-')) return std::nullopt;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (startsWithNoCase(s.substr(nameStart, 3), kMonths[m])) month = m + 1;
  if (!month) return std::nullopt;
  ++i;
  int y = 0;
  size_t digits = 0;
  if (!year(y, digits) || !restIsTime(s.substr(i))) return std::nullopt;
  return finishDate(y, digits, month, *first, today);
}

namespace {

// The double nearest to a text of digits with an optional point and
// decimals. With at most 15 significant digits (all money the program can
// hold) the digits and the power of ten are exact doubles and one division
// rounds correctly, as strtod does; longer texts go to strtod.
double decimalValue(const std::string& number) {
  uint64_t mantissa = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (char c : number) {
    if (c == '.') {
      point = true;
      continue;
    }
    // Zeros before the first other digit are not significant, but those after the point still
    // count as decimals: "0.05" ends with mantissa 5 and two decimals, which is 5 / 100.
    if (mantissa == 0 && c == '0') {
      if (point) ++decimals;
      continue;
    }
    if (++digits > 15) return std::strtod(number.c_str(), nullptr);
    mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
    if (point) ++decimals;
  }
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (decimals > 22) return std::strtod(number.c_str(), nullptr);
  return static_cast<double>(mantissa) / kPowers[decimals];
}

}  // namespace

// Peels off the marks around the number from the outside in, then accepts only what is left if it
// is a complete number. Parentheses, DR and a minus each make the amount negative and do not
// cancel out: "(-5.00)" is -5, and "(A$1,234.50)" is -1234.5. CR by itself leaves the sign alone.
std::optional<double> readAmount(std::string_view raw) {
  std::string_view s = jsTrim(raw);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    negative = true;
    s = trimAscii(s.substr(1, s.size() - 2));
  }
  if (endsWithNoCase(s, "dr") || endsWithNoCase(s, "cr")) {
    const bool dr = endsWithNoCase(s, "dr");
    s = trimAscii(s.substr(0, s.size() - 2));
    if (dr) negative = true;
  }
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    if (s.front() == '-') negative = true;
    s.remove_prefix(1);
  }
  for (std::string_view mark : {"a$", "$", "aud", "usd", "nzd"}) {
    if (startsWithNoCase(s, mark)) {
      s.remove_prefix(mark.size());
      while (!s.empty() && isSpaceAscii(s.front())) s.remove_prefix(1);
      break;
    }
  }
  // The sign may also stand after the currency mark, as in "$-5.00".
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    if (s.front() == '-') negative = true;
    s.remove_prefix(1);
  }
  // A trailing currency code goes with the spaces before it, as "DR" does.
  for (std::string_view code : {"aud", "usd", "nzd"}) {
    if (endsWithNoCase(s, code)) {
      s.remove_suffix(code.size());
      while (!s.empty() && isSpaceAscii(s.back())) s.remove_suffix(1);
      break;
    }
  }
  std::string number;
  const size_t comma = s.find(',');
  if (comma != std::string_view::npos) {
    // Digits, a comma and one or two digits: a decimal comma.
    const size_t after = s.size() - comma - 1;
    // One or two digits after a single comma make it a decimal comma, so "12,5" is 12.5, while
    // "1,234" goes to the grouping test and is 1234.
    bool decimalComma = comma > 0 && (after == 1 || after == 2);
    for (size_t k = 0; decimalComma && k < s.size(); ++k)
      if (k != comma && !isDigit(s[k])) decimalComma = false;
    if (decimalComma) {
      number = std::string(s.substr(0, comma)) + "." + std::string(s.substr(comma + 1));
    } else {
      // Otherwise commas must group the whole number in threes.
      size_t k = 0, lead = 0;
      while (k < s.size() && isDigit(s[k])) ++k, ++lead;
      if (lead < 1 || lead > 3) return std::nullopt;
      while (k < s.size() && s[k] == ',') {
        // A group must have three digits, so "1,234,56" is refused and not guessed at. A fourth
        // digit in a group is caught after the loop, where only a point may follow.
        if (k + 4 > s.size() || !isDigit(s[k + 1]) || !isDigit(s[k + 2]) || !isDigit(s[k + 3])) return std::nullopt;
        k += 4;
      }
      if (k < s.size()) {
        if (s[k] != '.') return std::nullopt;
        ++k;
        size_t dec = 0;
        while (k < s.size() && isDigit(s[k])) ++k, ++dec;
        if (dec == 0 || k != s.size()) return std::nullopt;
      }
      for (char ch : s)
        if (ch != ',') number.push_back(ch);
    }
  } else {
    number = std::string(s);
  }
  // Digits with an optional point and decimals, at least one digit.
  size_t k = 0, digits = 0;
  while (k < number.size() && isDigit(number[k])) ++k, ++digits;
  if (k < number.size() && number[k] == '.') {
    ++k;
    while (k < number.size() && isDigit(number[k])) ++k, ++digits;
  }
  // Words and empty remains end here, which lets the column detection try this reader on arbitrary
  // cells.
  if (k != number.size() || digits == 0) return std::nullopt;
  const double v = decimalValue(number);
  if (!std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

// ---- Columns ---------------------------------------------------------------

Json columnMapJson(const ColumnMap& m) {
  return Json::obj({{"date", m.date},
                    {"description", m.description},
                    {"amount", m.amount},
                    {"debit", m.debit},
                    {"credit", m.credit},
                    {"balance", m.balance},
                    {"type", m.type},
                    {"account", m.account}});
}

ColumnMap columnMapFrom(const Json& v) {
  auto at = [&](const char* k) {
    const Json& x = v.get(k);
    // Anything but a finite number from 0 upwards becomes -1, the mark for a role without a
    // column.
    return x.isNumber() && std::isfinite(x.asNumber()) && x.asNumber() >= 0 ? static_cast<int>(x.asNumber()) : -1;
  };
  ColumnMap m;
  m.date = at("date");
  m.description = at("description");
  m.amount = at("amount");
  m.debit = at("debit");
  m.credit = at("credit");
  m.balance = at("balance");
  m.type = at("type");
  m.account = at("account");
  return m;
}

namespace {

// An optional sign, an optional "$", digits and commas, a point and exactly two digits.
bool isMoneyValue(std::string_view s) {
  // The two decimals are required, so "-$1,200.00" counts as money but a bare "2024" does not and
  // may stand in a heading row.
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '$') ++i;
  const size_t start = i;
  while (i < s.size() && (isDigit(s[i]) || s[i] == ',')) ++i;
  return i > start && i + 3 == s.size() && s[i] == '.' && isDigit(s[i + 1]) && isDigit(s[i + 2]);
}

// The pointer to member lets one loop fill or test the roles alike, without a branch for each
// field of ColumnMap.
struct RoleNames {
  int ColumnMap::*role;
  std::vector<std::string_view> names;
};

// Headings are trimmed and lowered before they are compared as a whole, so new names must be in
// lower case and spelt out in full.
const std::vector<RoleNames>& roleNames() {
  static const std::vector<RoleNames> table = {
      {&ColumnMap::date, {"date", "transaction date", "posting date", "processed date", "value date"}},
      {&ColumnMap::description,
       {"description", "transaction description", "narrative", "narration", "details", "transaction details",
        "particulars", "transaction", "merchant", "merchant name", "payee", "payee name", "reference",
        "long description"}},
      {&ColumnMap::amount, {"amount", "value", "transaction amount"}},
      {&ColumnMap::debit, {"debit", "debit amount", "withdrawal", "money out", "paid out"}},
      {&ColumnMap::credit, {"credit", "credit amount", "deposit", "money in", "paid in"}},
      {&ColumnMap::balance, {"balance", "running balance", "closing balance", "balance amount"}},
      {&ColumnMap::type, {"type", "transaction type", "direction"}},
      {&ColumnMap::account, {"account", "account name"}},
  };
  return table;
}

// What the sampled rows show about one column. The views point into the rows, which must outlive
// them, and the hit rates are shares of the filled cells, not of the rows.
struct ColumnStats {
  std::vector<std::string_view> values;
  size_t filled = 0;
  double dateHits = 0, numHits = 0;
  size_t letters = 0;
  std::vector<std::optional<double>> nums;
};

bool assigned(const ColumnMap& m, int col) {
  for (const RoleNames& r : roleNames())
    if (m.*(r.role) == col) return true;
  return false;
}

// Headings assign roles first; contents then fill the gaps in the order date, money, description.
// A column already assigned is passed over, so changing that order can change which column a role
// gets.
Detection detectFrom(const CsvRows& rows, size_t start, std::string_view today) {
  Detection d;
  if (rows.size() <= start) {
    d.error = "File is empty.";
    return d;
  }
  const CsvRow& first = rows[start];
  d.hasHeader = isHeaderRow(first, today);
  d.dataStart = start + (d.hasHeader ? 1 : 0);
  if (d.dataStart >= rows.size()) {
    d.error = "No data rows found.";
    return d;
  }
  ColumnMap& m = d.map;
  if (d.hasHeader) {
    d.header = first;
    for (size_t c = 0; c < first.size(); ++c) {
      const std::string key = jsToLowerCase(jsTrim(first[c]));
      for (const RoleNames& r : roleNames()) {
        // The first column with a fitting heading keeps the role; a later one with the same role
        // stays unassigned.
        if (m.*(r.role) >= 0) continue;
        if (std::find(r.names.begin(), r.names.end(), key) != r.names.end()) {
          m.*(r.role) = static_cast<int>(c);
          break;
        }
      }
    }
  }
  const size_t sampleEnd = std::min(rows.size(), d.dataStart + 20);
  size_t width = 0;
  // Rows may differ in length, so the widest one sets the number of columns and short rows count
  // as blank there.
  for (size_t r = d.dataStart; r < sampleEnd; ++r) width = std::max(width, rows[r].size());
  std::vector<ColumnStats> stats(width);
  for (size_t c = 0; c < width; ++c) {
    ColumnStats& st = stats[c];
    size_t dates = 0, numbers = 0;
    for (size_t r = d.dataStart; r < sampleEnd; ++r) {
      const std::string_view v = c < rows[r].size() ? jsTrim(rows[r][c]) : std::string_view();
      st.values.push_back(v);
      if (v.empty()) {
        // A blank cell still takes a place, so that the same index means the same row when two
        // columns are compared below.
        st.nums.push_back(std::nullopt);
        continue;
      }
      ++st.filled;
      if (readDate(v, today)) ++dates;
      auto n = readAmount(v);
      st.nums.push_back(n);
      if (n) ++numbers;
      for (char ch : v)
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) ++st.letters;
    }
    if (st.filled) {
      st.dateHits = static_cast<double>(dates) / static_cast<double>(st.filled);
      st.numHits = static_cast<double>(numbers) / static_cast<double>(st.filled);
    }
  }
  const int ncols = static_cast<int>(width);
  if (m.date < 0)
    for (int c = 0; c < ncols; ++c)
      if (stats[c].filled && stats[c].dateHits > 0.8 && !assigned(m, c)) {
        m.date = c;
        break;
      }
  // Looks for a pair of numeric columns in which one explains the steps of the other: the first is
  // then the amount and the second the running balance. Only if no pair fits is the amount chosen
  // by its signs and size.
  if (!m.hasMoney()) {
    std::vector<int> candidates;
    for (int c = 0; c < ncols; ++c)
      if (stats[c].filled && stats[c].numHits > 0.8 && !assigned(m, c)) candidates.push_back(c);
    bool found = false;
    for (int l : candidates) {
      for (int b : candidates) {
        if (l == b) continue;
        const auto& amt = stats[l].nums;
        const auto& bal = stats[b].nums;
        size_t pairs = 0, hits = 0;
        for (size_t o = 0; o + 1 < bal.size(); ++o) {
          if (!bal[o] || !bal[o + 1]) continue;
          ++pairs;
          // Both row orders are tried. Newest first, a row's amount is its balance less that of
          // the next row. Oldest first, it is the next row's amount that makes the step: balances
          // 100 then 80 fit an amount of -20 in the second row. The tolerance is half a cent plus
          // a little for floating point.
          const bool older = amt[o] && std::fabs(*bal[o] - *bal[o + 1] - *amt[o]) <= 0.005 + 1e-9;
          const bool newer = amt[o + 1] && std::fabs(*bal[o + 1] - *bal[o] - *amt[o + 1]) <= 0.005 + 1e-9;
          if (older || newer) ++hits;
        }
        // More than 70% of at least two pairs must fit, which allows for a few odd rows: 3 of 4 is
        // enough, 2 of 3 is not.
        if (pairs >= 2 && static_cast<double>(hits) > 0.7 * static_cast<double>(pairs)) {
          m.amount = l;
          if (m.balance < 0) m.balance = b;
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (!found) {
      int best = -1;
      double bestMean = 0;
      for (int c : candidates) {
        bool pos = false, neg = false;
        double sum = 0;
        size_t count = 0;
        for (const auto& n : stats[c].nums) {
          if (!n) continue;
          pos = pos || *n > 0;
          neg = neg || *n < 0;
          sum += std::fabs(*n);
          ++count;
        }
        // Money going both in and out is taken as the sign of an amount column. Passing this test
        // also means at least two numbers were counted, so the division is sound.
        if (!pos || !neg) continue;
        const double mean = sum / static_cast<double>(count);
        // Among those columns the smallest average size wins, since a balance is usually larger
        // than the single amounts.
        if (best < 0 || mean < bestMean) best = c, bestMean = mean;
      }
      // A lone numeric column is accepted even if its values have one sign throughout.
      if (best < 0 && candidates.size() == 1) best = candidates.front();
      if (best >= 0) m.amount = best;
    }
  }
  if (m.description < 0) {
    int best = -1;
    for (int c = 0; c < ncols; ++c) {
      const ColumnStats& st = stats[c];
      // The description is the column with the most letters among those that rarely read as a date
      // or a number; on equal counts the leftmost stays.
      if (!st.filled || st.dateHits >= 0.2 || st.numHits >= 0.2 || st.letters == 0 || assigned(m, c)) continue;
      if (best < 0 || st.letters > stats[best].letters) best = c;
    }
    m.description = best;
  }
  if (m.date < 0) d.missing.emplace_back("date");
  if (m.description < 0) d.missing.emplace_back("description");
  if (!m.hasMoney()) d.missing.emplace_back("amount");
  return d;
}

}  // namespace

// Needs a heading word somewhere in the row and no cell that reads as a date or as money. The
// second test matters because the words are found inside longer text: a data row saying "Direct
// debit" passes the first and is refused for its date.
bool isHeaderRow(const CsvRow& row, std::string_view today) {
  std::string joined;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) joined.push_back(' ');
    joined += row[i];
  }
  joined = jsToLowerCase(joined);
  bool named = false;
  for (std::string_view w : {"date", "description", "amount", "debit", "credit", "narrative", "particulars", "balance"})
    if (joined.find(w) != std::string::npos) named = true;
  if (!named) return false;
  for (const std::string& cell : row) {
    const std::string_view v = jsTrim(cell);
    if (isMoneyValue(v) || readDate(v, today)) return false;
  }
  return true;
}

Detection detectColumns(const CsvRows& rows, std::string_view today) {
  Detection d = detectFrom(rows, 0, today);
  // A heading row at the top is final, even with roles missing; the search further down is for
  // files whose first row is no heading and whose date or money column was not found.
  if (!d.error.empty() || d.hasHeader) return d;
  const bool lacksKey = d.map.date < 0 || !d.map.hasMoney();
  if (!lacksKey) return d;
  // Some banks write account summary lines above the column headings: a
  // header found among the first ten rows is used, the lines above dropped.
  for (size_t start = 1; start < std::min<size_t>(rows.size(), 10); ++start) {
    if (!isHeaderRow(rows[start], today)) continue;
    Detection lower = detectFrom(rows, start, today);
    // A heading with no rows below it is no better, so the answer made from the first row stands.
    if (!lower.error.empty()) break;
    lower.linesAbove = start;
    return lower;
  }
  return d;
}

Json detectionJson(const Detection& d, const CsvRows& rows, bool withRows) {
  JsonMembers m;
  // An error is answered alone, because the map and row counts have no meaning then. Without an
  // error dataStart lies inside the rows, which keeps the subtraction for dataRowCount from
  // wrapping round.
  if (!d.error.empty()) return Json::obj({{"error", d.error}});
  auto rowJson = [](const CsvRow& r) {
    JsonArray cells;
    for (const std::string& c : r) cells.emplace_back(c);
    return Json::array(std::move(cells));
  };
  JsonArray missing;
  for (const std::string& s : d.missing) missing.emplace_back(s);
  m.emplace_back("columnMap", columnMapJson(d.map));
  m.emplace_back("header", rowJson(d.header));
  m.emplace_back("hasHeader", d.hasHeader);
  m.emplace_back("missing", Json::array(std::move(missing)));
  m.emplace_back("linesAbove", static_cast<double>(d.linesAbove));
  m.emplace_back("dataRowCount", static_cast<double>(rows.size() - d.dataStart));
  if (withRows) {
    JsonArray data;
    for (size_t r = d.dataStart; r < rows.size(); ++r) data.push_back(rowJson(rows[r]));
    m.emplace_back("dataRows", Json::array(std::move(data)));
  }
  return Json::object(std::move(m));
}

// ---- Rows to transactions ----------------------------------------------------

Json skippedRowJson(const SkippedRow& s) {
  JsonArray cells;
  for (const std::string& c : s.row) cells.emplace_back(c);
  return Json::obj({{"line", static_cast<double>(s.line)}, {"reason", s.reason}, {"row", Json::array(std::move(cells))}});
}

namespace {

// The apostrophe the program's own export puts before a cell a spreadsheet
// would read as a formula.
std::string_view withoutGuard(std::string_view s) {
  // Other apostrophes belong to the text, so "'-5" loses its first character and "'tis" does not.
  if (s.size() >= 2 && s[0] == '\'' &&
      (s[1] == '=' || s[1] == '+' || s[1] == '-' || s[1] == '@' || s[1] == '\t' || s[1] == '\r'))
    s.remove_prefix(1);
  return s;
}

// A role without a column and a row too short for it both give an empty text, which the date and
// amount readers refuse, so callers need no bounds checks.
std::string_view cellAt(const CsvRow& row, int col) {
  return col >= 0 && static_cast<size_t>(col) < row.size() ? std::string_view(row[col]) : std::string_view();
}

// |value| in whole cents, the zero test applying after the rounding.
std::optional<double> centsAmount(std::optional<double> v) {
  // The sign is dropped here, so a caller that needs the direction must take it from the value
  // before this call.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return roundToCents(std::fabs(*v));
}

}  // namespace

Json transactionOf(const ReadRow& r, const Json& profile) {
  return Json::obj({{"date", r.date},
                    {"description", r.description},
                    {"amount", r.amount},
                    {"type", r.type},
                    {"category", defaultCategoryFor(r.type)},
                    {"categorySource", "auto"},
                    {"account", r.account},
                    {"profile", profile},
                    {"deductible", false},
                    {"notes", ""},
                    {"receipt", Json()}});
}

RowsResult rowsToTransactions(const CsvRows& rows, size_t first, const ColumnMap& map, const RowOptions& opts) {
  RowsResult out;
  if (first < rows.size()) out.transactions.reserve(rows.size() - first);
  const Json profile(opts.profile);
  // Row by row reading lets readRows serve callers that do not want the whole list; here the
  // callback just collects, and the refused rows come back as the result.
  out.skipped = readRows(rows, first, map, opts, [&](ReadRow&& r) { out.transactions.push_back(transactionOf(r, profile)); });
  return out;
}

// Hands the accepted rows to onRow in file order while it runs, and returns the refused ones at
// the end. An end past the last row is cut to the row count.
std::vector<SkippedRow> readRows(const CsvRows& rows, size_t first, const ColumnMap& map, const RowOptions& opts,
                                 const std::function<void(ReadRow&&)>& onRow, size_t end) {
  end = std::min(end, rows.size());
  struct {
    std::vector<SkippedRow> skipped;
  } out;
  // Accounts named in an account column, by id and by name ignoring case.
  std::map<std::string, std::string, std::less<>> byId, byName;
  if (map.account >= 0 && opts.accounts.isArray())
    for (const Json& a : opts.accounts.items()) {
      const std::string& id = recordText(a, "id");
      // Accounts without an id are left out, so an empty cell cannot match one by id. If two
      // accounts share a name, emplace keeps the first.
      if (id.empty()) continue;
      byId.emplace(id, id);
      byName.emplace(nameKey(recordText(a, "name")), id);
    }
  static const char* const kTypeCodes[] = {"expense", "income", "received", "sent", "invest", "save"};
  for (size_t r = first; r < end; ++r) {
    const CsvRow& row = rows[r];
    const size_t line = r - first + 1;
    auto skip = [&](const char* reason) { out.skipped.push_back({line, reason, row}); };
    const auto date = readDate(cellAt(row, map.date), opts.today);
    const std::string description(jsTrim(withoutGuard(cellAt(row, map.description))));
    std::string givenType;
    if (map.type >= 0) {
      const std::string t = jsToLowerCase(jsTrim(cellAt(row, map.type)));
      if (t == "transfer") {
        // Comes before the date and amount checks, so a transfer is reported as such even if its
        // other cells cannot be read.
        skip(kSkipTransfer);
        continue;
      }
      for (const char* code : kTypeCodes)
        if (t == code) givenType = code;
    }
    // Starts at the account chosen for the import and moves only on a match, so an unknown or
    // blank name falls back to it. An id wins over a name. Pointing into the maps is sound because
    // they no longer change.
    const std::string* account = &opts.account;
    if (map.account >= 0) {
      const std::string_view v = jsTrim(withoutGuard(cellAt(row, map.account)));
      if (auto it = byId.find(v); it != byId.end())
        account = &it->second;
      else if (auto jt = byName.find(nameKey(v)); !v.empty() && jt != byName.end())
        account = &jt->second;
    }
    std::optional<double> amount;
    std::string type;
    // With an amount column mapped, the debit and credit columns are not consulted. A known type
    // code in the row beats the sign; otherwise the uncut value `v` decides between money out and
    // in, as `amount` has lost its sign.
    if (map.amount >= 0) {
      const auto v = readAmount(cellAt(row, map.amount));
      amount = centsAmount(v);
      if (amount && *amount != 0)
        type = !givenType.empty() ? givenType
               : *v < 0           ? import_hooks::guessOutType(description)
                                  : import_hooks::guessInType(description, opts.merchantCategories);
    } else {
      const auto debit = centsAmount(readAmount(cellAt(row, map.debit)));
      const auto credit = centsAmount(readAmount(cellAt(row, map.credit)));
      // The column gives the direction here, so "-50.00" under debit is still 50 going out. Banks
      // often write 0.00 in the unused column, and the zero test lets such a row go on to its
      // credit.
      if (map.debit >= 0 && debit && *debit != 0) {
        amount = debit;
        type = import_hooks::guessOutType(description);
      } else if (map.credit >= 0 && credit && *credit != 0) {
        amount = credit;
        type = import_hooks::guessInType(description, opts.merchantCategories);
      }
    }
    if (!date) {
      skip(kSkipDate);
      continue;
    }
    // The amount was rounded before this test, so one that rounds to zero cents is refused too. A
    // row that also lacks a date was already reported for the date.
    if (!amount || *amount == 0 || *amount > MAX_AMOUNT) {
      skip(kSkipAmount);
      continue;
    }
    // Date and type belong to this row and can be moved, but the account text is shared with later
    // rows and has to be copied.
    onRow(ReadRow{std::move(*date), description, std::move(type), *account, *amount});
  }
  // The list is a member of a local struct, which a plain return would copy.
  return std::move(out.skipped);
}

}  // namespace tolvar
