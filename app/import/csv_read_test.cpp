/*
 * Checks the CSV statement reader one stage at a time, from bytes to text, text to rows, rows to a
 * column map, and mapped rows to transactions. Small inline tables pin the edge cases of a stage,
 * while sample statements from the fixtures directory run through several stages in the order an
 * import needs them. The later tests therefore rest on the earlier ones: a decoding or parsing
 * failure also shows up in column detection and in the transactions. Today's date is passed in as
 * a constant, so the two-digit-year results do not drift with the clock.
 */
#include "import/csv_read.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tolvar {
namespace {

// Fixed so that the century chosen for a two-digit year is the same on whatever day the tests run.
// Moving it past a year boundary can change what such dates are expected to read as.
constexpr const char* kToday = "2026-03-01";

// Opened in binary so that carriage returns, byte-order marks and UTF-16 bytes arrive unchanged.
// The check is EXPECT rather than ASSERT because gtest's fatal assertions need a function
// returning void. A file that cannot be opened thus records a failure with its name, and the
// caller goes on with an empty string. TOLVAR_FIXTURES has to be defined by the build as the
// fixtures directory.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TOLVAR_FIXTURES) + "/csv/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Decoding has to come before parsing, since parseCsv works on UTF-8 text and drops the UTF-8 mark
// that decodeText leaves in place.
CsvRows readFixture(const std::string& name) { return parseCsv(decodeText(fixture(name))); }

// ---- Decoding ------------------------------------------------------------

TEST(DecodeText, EachEncodingOfTheFixtures) {
  // The UTF-8 mark is written as a separate literal because a hex escape takes as many hex digits
  // as follow it: joined to "Date", the last escape would swallow the D and a as well.
  struct Case {
    const char* file;
    const char* expectInText;
  } cases[] = {
      {"utf16le.csv", "12/08/2024,UBER *TRIP,-23.10\r\n"},
      {"utf16be.csv", "Date,Description,Amount\r\n12/08/2024"},
      {"cp1252.csv", "CAF\u00c9 ROMA \u2019S"},
      {"bom_quoted.csv", "\xEF\xBB\xBF" "Date,Description"},  // the mark is parseCsv's to drop
      {"headerless_balance.csv", "WOOLWORTHS 1234 SYDNEY AU"},
  };
  for (const Case& c : cases) {
    const std::string text = decodeText(fixture(c.file));
    EXPECT_NE(text.find(c.expectInText), std::string::npos) << c.file << ": " << text;
    EXPECT_TRUE(looksLikeText(text)) << c.file;
  }
  // The UTF-16 markers are dropped.
  EXPECT_EQ(decodeText(fixture("utf16le.csv")).rfind("Date", 0), 0u);
}

TEST(DecodeText, StrictUtf8ElseWindows1252) {
  // Inputs holding a zero byte are built with an explicit length, as a plain literal would end at
  // the first NUL. In the pair case the little-endian units are D83D and DE00: 0x10000 + (0x3D <<
  // 10) + 0x200 = 0x1F600. A lone surrogate costs only its own unit, so the "A" after it survives.
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"caf\xC3\xA9", "caf\u00e9"},               // valid UTF-8 stays
      {"caf\xE9", "caf\u00e9"},                   // a lone Latin-1 byte
      {"\x93quoted\x94 \x80", "\u201cquoted\u201d \u20ac"},
      {"\xC0\xAF", "\u00c0\u00af"},               // an overlong form is not UTF-8
      {"\xED\xA0\x80", "\u00ed\u00a0\u20ac"},     // nor an encoded surrogate
      {"\x81", "\u0081"},                         // undefined in 1252: the C1 control
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\U0001F600"},  // a surrogate pair
      {std::string("\xFF\xFE\x00\xD8\x41\x00", 6), "\uFFFDA"},       // a lone surrogate
      {std::string("\xFE\xFF\x00\x41\x00", 5), "A\uFFFD"},           // an odd last byte
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeText(c.bytes), c.text) << c.bytes;
}

TEST(LooksLikeText, NulControlsAndReplacements) {
  // The limit is strict: 1 bad character in 100 passes, while 2 in 100 and 1 in 50 are exactly 2%
  // and fail. The U+FFFD case shows that characters are counted, not bytes: two in 100 characters
  // is 2%, but over the 104 bytes it would be about 1.9% and pass.
  std::string clean(99, 'a');
  struct Case {
    std::string text;
    bool text_;
  } cases[] = {
      {"", true},
      {"a,b\tc\r\nd\n", true},
      {std::string("a\0b", 3), false},
      {clean + "\x01", true},            // 1 in 100: under 2%
      {std::string(98, 'a') + "\x01\x02", false},  // 2 in 100
      {std::string(98, 'a') + "\uFFFD\uFFFD", false},
      {std::string(49, 'a') + "\x7F", false},
      {std::string(200, 'a') + "\u0085\u0085\u0085", true},
  };
  // Only the size is printed on failure, since the texts themselves hold NULs and control
  // characters.
  for (const Case& c : cases) EXPECT_EQ(looksLikeText(c.text), c.text_) << c.text.size();
}

// ---- Delimiter and parsing -------------------------------------------------

TEST(ChooseDelimiter, ByConsistencyThenFirstLine) {
  // The last case is the reason consistency outranks a plain count. Its decimal commas appear 0, 1
  // and 1 times a line, while the semicolons appear twice on each line. In the case with a quoted
  // line break, the break does not end the line, so both lines count two semicolons.
  struct Case {
    std::string text;
    char delim;
  } cases[] = {
      {"", ','},
      {"a;b;c\n1;2;3\n4;5;6\n", ';'},
      {"a,b,c\n1,2,3\n", ','},
      {"\"x;y;z\",b\n\"1;2\",3\n", ','},  // semicolons inside quotes do not count
      {"a;b;c,d\n", ';'},                  // a tie, the first line has more semicolons
      {"\"quoted\nbreak\";x;y\n1;2;3", ';'},
      {"date;desc;amount\n01.02.2024;Kaffee;-3,50\n02.02.2024;Miete;-1.234,56\n", ';'},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseDelimiter(c.text), c.delim) << c.text;
  // Equal counts on the first line fall to the comma.
  EXPECT_EQ(chooseDelimiter("a;b,c\n"), ',');
}

TEST(ChooseDelimiter, OnlyTheFirst8192CharactersCount) {
  std::string text = "a;b\n";
  // One long unterminated line that runs past the sample: not recorded
  // since a line was recorded already and the text is longer than the sample.
  text += std::string(9000, ',');
  EXPECT_EQ(chooseDelimiter(text), ';');
  // Short text: the unterminated last line counts.
  EXPECT_EQ(chooseDelimiter("a;b\nc,d\nf,g"), ',');
}

TEST(ParseCsv, QuotesLineBreaksAndBlankRows) {
  // One input covers a leading mark, a comma and doubled quotes inside quotes, a blank row, a
  // quoted line break, and rows ended by CRLF, LF, a bare CR and the end of the text. The row of
  // blank cells vanishes, which is why four rows remain out of five.
  const CsvRows rows = parseCsv("\xEF\xBB\xBFh1,h2\r\n\"a,b\",\"say \"\"hi\"\"\"\r\n , \n\"multi\nline\",x\rlast,\"\"");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (CsvRow{"h1", "h2"}));
  EXPECT_EQ(rows[1], (CsvRow{"a,b", "say \"hi\""}));
  EXPECT_EQ(rows[2], (CsvRow{"multi\nline", "x"}));
  EXPECT_EQ(rows[3], (CsvRow{"last", ""}));
  // The quotes are removed wherever they stand, and the comma between them is text, so this is one
  // cell and not two.
  EXPECT_EQ(parseCsv("ab\"c,d\"e"), (CsvRows{{"abc,de"}}));  // a quote mid-field starts quoted mode
  EXPECT_TRUE(parseCsv("").empty());
  EXPECT_TRUE(parseCsv("\n\n , ,\r\n").empty());
}

// Digit grouping decides what a mark means. A dot before exactly three digits is a thousands mark,
// so 1.234 becomes 1234, while 12.50 keeps its decimal point. A comma counts as the decimal mark
// with one or two digits after it, so 12,345 is left alone, as is 1.23,4 with its short group.
TEST(ParseCsv, SemicolonMoneyRewrite) {
  struct Case {
    const char* cell;
    const char* out;
  } cases[] = {
      {"1.234,56", "1234.56"},     {"12,50", "12.50"},         {"1.234", "1234"},
      {"-1.234,56", "-1234.56"},   {"(1.234,56)", "(1234.56)"}, {"$1.234,56 DR", "$1234.56 DR"},
      {"A$12,5", "A$12.5"},        {"AUD-3,50", "AUD-3.50"},   {"1.234.567,89", "1234567.89"},
      {"12.50", "12.50"},          {"1234", "1234"},            {"01.06.2024", "01.06.2024"},
      {"12,345", "12,345"},        {"Kaffee, Milch", "Kaffee, Milch"}, {"1.23,4", "1.23,4"},
      {"3,50 aud", "3.50 aud"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewriteSemicolonMoney(c.cell), c.out) << c.cell;
  EXPECT_EQ(rewriteSemicolonMoney(std::string(47, '1') + ",5"), std::string(47, '1') + ",5");  // over 48
  // Only semicolon files are rewritten.
  EXPECT_EQ(parseCsv("a;b\n1.234,56;x\n")[1][0], "1234.56");
  // The cell is quoted because the comma is the delimiter here, and it comes through with its
  // original marks.
  EXPECT_EQ(parseCsv("a,b\n\"1.234,56\",x\n")[1][0], "1.234,56");
}

// ---- Values ----------------------------------------------------------------

TEST(ReadDate, Forms) {
  struct Case {
    const char* text;
    const char* date;  // nullptr: none
  } cases[] = {
      {"2024-03-05", "2024-03-05"},
      {" 2024-03-05T10:00:00Z ", "2024-03-05"},
      {"2024-02-30", nullptr},
      {"03/04/2024", "2024-04-03"},
      {"04/13/2024", "2024-04-13"},
      {"13/04/24", "2024-04-13"},
      {"31/02/2024", nullptr},
      {"5 Mar 24 10:15 PM", "2024-03-05"},
      {"05-MARCH-2024", "2024-03-05"},
      {"5-mar-2024", "2024-03-05"},
      {"1.2.2024", "2024-02-01"},
      {"1/2-2024", "2024-02-01"},
      {"01/02/2024 09:30", "2024-02-01"},
      {"01/02/2024T09:30:15", "2024-02-01"},
      {"01/02/2024 9:30am", "2024-02-01"},
      {"01/02/2024 extra", nullptr},
      {"01/02/202", nullptr},
      {"13/13/2024", nullptr},
      {"5 Foo 2024", nullptr},
      {"5 Ma 2024", nullptr},
      {"01/01/1899", nullptr},
      {"01/01/2101", nullptr},
      {"29/02/2023", nullptr},
      {"29/02/2024", "2024-02-29"},
      {"", nullptr},
      {"hello", nullptr},
      {"1,234.00", nullptr},
  };
  for (const Case& c : cases) {
    const auto d = readDate(c.text, kToday);
    // The value_or turns a missing date into a readable mismatch rather than a dereference of an
    // empty optional. In the other branch *d is evaluated only when the expectation fails, which
    // is exactly when a date is present.
    if (c.date)
      EXPECT_EQ(d.value_or("none"), c.date) << c.text;
    else
      EXPECT_FALSE(d) << c.text << " read as " << *d;
  }
}

// The second value of today shows that the cutoff moves with it: 31 is next year in 2030 and reads
// as 2031, while under a 2026 date the same two digits would lie beyond the cutoff.
TEST(ReadDate, TwoDigitYearsFollowToday) {
  struct Case {
    const char* today;
    const char* text;
    const char* date;
  } cases[] = {
      {"2026-03-01", "01/01/27", "2027-01-01"},  // this year + 1: this century
      {"2026-03-01", "01/01/28", "1928-01-01"},
      {"2030-06-30", "01/01/31", "2031-01-01"},
      {"2030-06-30", "01/01/32", "1932-01-01"},
      {"2026-03-01", "01/01/99", "1999-01-01"},
  };
  for (const Case& c : cases) EXPECT_EQ(readDate(c.text, c.today).value_or("none"), c.date) << c.today << " " << c.text;
}

// A comma is read by what follows it: 12,50 is a decimal comma, while 1,234,567 has full groups of
// three and is an integer. Uneven groups such as 1,23,456 give nothing rather than a guess. A
// minus may come before or after the currency sign, but not after the digits.
TEST(ReadAmount, Forms) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"45.00", 45},           {"(45.00)", -45},       {"45.00 DR", -45},      {"45.00dr", -45},
      {"-$45.00", -45},        {"$-45.00", -45},       {"45.00 CR", 45},       {"+12", 12},
      {"A$ 1,234.56", 1234.56}, {"aud 12.5", 12.5},    {"USD12", 12},          {"nzd -3", -3},
      {"12.00 AUD", 12},       {"12.00AUD", 12},       {"12,50", 12.5},        {"1,234.56", 1234.56},
      {"1,234,567", 1234567},  {"1,23,456", std::nullopt}, {"12,5,0", std::nullopt},
      {"AUD 45.00-", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"abc", std::nullopt},
      {"DR", std::nullopt},    {"1.2.3", std::nullopt}, {"$", std::nullopt},   {".5", 0.5},
      {"(45.00) DR", std::nullopt},  // brackets are looked for first     {"0.00", 0},            {"1,234.", std::nullopt}, {"12,345.6", 12345.6},
  };
  for (const Case& c : cases) {
    const auto v = readAmount(c.text);
    if (c.value) {
      // Fatal, so that the next line never dereferences an empty optional.
      ASSERT_TRUE(v) << c.text;
      EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
    } else {
      EXPECT_FALSE(v) << c.text << " read as " << *v;
    }
  }
}

TEST(ReadAmount, ValuesAreTheNearestDoubles) {
  // Amounts are read without strtod where the digits allow; the value must
  // be the very double strtod gives.
  std::vector<std::string> texts = {"0.1", "0.005", "1234567.89", "999999999999.99", "123456789012345678",
                                    "0.000000000000000000000001", "00012.50", "1.", "4503599627370497.5"};
  // A fixed, nonzero seed for the xorshift steps below: the same texts are tried on each run, and
  // the state can never become zero and stay there.
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 2000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const uint64_t cents = x % 100000000000000ull;
    // Adding 100 and cutting the first digit pads the cents to two places: 5 becomes "105" and
    // then "05". The next line does not pad, so its fraction has one to five digits.
    texts.push_back(std::to_string(cents / 100) + "." + std::to_string(100 + cents % 100).substr(1));
    texts.push_back(std::to_string(x % 1000) + "." + std::to_string(x % 100000));
  }
  for (const std::string& t : texts) {
    const auto v = readAmount(t);
    ASSERT_TRUE(v) << t;
    // Exact equality on purpose: EXPECT_DOUBLE_EQ would let a result a few representable steps
    // away pass.
    EXPECT_EQ(*v, std::strtod(t.c_str(), nullptr)) << t;
  }
}

// ---- Header and columns ----------------------------------------------------

TEST(HeaderTest, WordsAndNoValues) {
  struct Case {
    CsvRow row;
    bool header;
  } cases[] = {
      {{"Date", "Description", "Amount"}, true},
      {{"Transaction Date", "Details", "Money Out"}, true},
      {{"When", "What", "How much"}, false},
      {{"Date", "Description", "12.50"}, false},
      {{"Date", "Description", "-$1,234.50"}, false},
      {{"03/04/2024", "Balance due", "x"}, false},
      {{"Opening balance:", "1,000.00"}, false},
      {{"Narrative", "12.5"}, true},  // not a money value: one decimal
  };
  for (const Case& c : cases) EXPECT_EQ(isHeaderRow(c.row, kToday), c.header) << c.row[0];
}

TEST(DetectColumns, Fixtures) {
  // Members not named in a map keep their default of -1, so each case also checks which columns
  // must not be found.
  struct Case {
    const char* file;
    bool header;
    ColumnMap map;
    size_t dataRows;
    size_t linesAbove;
  } cases[] = {
      {"headerless_balance.csv", false, {.date = 0, .description = 2, .amount = 1, .balance = 3}, 5, 0},
      {"debit_credit.csv", true, {.date = 1, .description = 2, .debit = 3, .credit = 4, .balance = 5}, 5, 0},
      {"bom_quoted.csv", true, {.date = 0, .description = 1, .amount = 2}, 4, 0},
      {"semicolon.csv", true, {.date = 0, .description = 1, .amount = 2, .balance = 3}, 4, 0},
      {"cp1252.csv", true, {.date = 0, .description = 1, .amount = 2}, 2, 0},
      {"utf16le.csv", true, {.date = 0, .description = 1, .amount = 2}, 2, 0},
      {"summary_above.csv", true, {.date = 0, .description = 1, .amount = 2, .balance = 3}, 2, 4},
      {"typed_rows.csv", true, {.date = 0, .description = 1, .amount = 2, .type = 3, .account = 4}, 9, 0},
  };
  for (const Case& c : cases) {
    const CsvRows rows = readFixture(c.file);
    const Detection d = detectColumns(rows, kToday);
    SCOPED_TRACE(c.file);
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(d.hasHeader, c.header);
    // ColumnMap has no equality operator, so the maps are compared through their JSON form.
    EXPECT_EQ(columnMapJson(d.map), columnMapJson(c.map));
    EXPECT_EQ(rows.size() - d.dataStart, c.dataRows);
    EXPECT_EQ(d.linesAbove, c.linesAbove);
    // For debit_credit.csv this holds although its amount column is -1: debit and credit columns
    // together satisfy the need for money.
    EXPECT_TRUE(d.missing.empty());
  }
}

TEST(DetectColumns, ErrorsAndRolesNotFound) {
  EXPECT_EQ(detectColumns({}, kToday).error, "File is empty.");
  EXPECT_EQ(detectColumns({{"Date", "Description", "Amount"}}, kToday).error, "No data rows found.");
  // No date, no money: both reported, in order.
  Detection d = detectColumns({{"x", "hello"}, {"y", "there"}}, kToday);
  EXPECT_EQ(d.missing, (std::vector<std::string>{"date", "amount"}));
  // Numbers only: no description.
  d = detectColumns({{"01/02/2024", "12.00"}, {"02/02/2024", "13.00"}}, kToday);
  EXPECT_EQ(d.missing, (std::vector<std::string>{"description"}));
  EXPECT_EQ(d.map.amount, 1);  // the only candidate, though all positive
  // Two all-positive number columns and no running balance: no amount.
  d = detectColumns({{"01/02/2024", "Coffee", "4.50", "7"}, {"02/02/2024", "Tea", "3.00", "9"}}, kToday);
  // With no sign and no balance to tell them apart, either column could be the amount, so the role
  // is reported missing rather than guessed.
  EXPECT_EQ(d.missing, (std::vector<std::string>{"amount"}));
  // Of two signed columns, the one with the smaller mean size.
  d = detectColumns({{"01/02/2024", "A", "-4.50", "-900"}, {"02/02/2024", "B", "3.00", "50"},
                     {"03/02/2024", "C", "2.00", "77"}},
                    kToday);
  // The mean sizes are (4.50 + 3 + 2) / 3, about 3.17, against (900 + 50 + 77) / 3, about 342.
  EXPECT_EQ(d.map.amount, 2);
}

TEST(DetectColumns, RunningBalanceOldestFirstAndHeaderNamesWin) {
  // Oldest first: balance(o+1) - balance(o) = amount(o+1). The balance column
  // has the smaller mean, so only the running-balance test finds the amount.
  const CsvRows rows = {{"01/01/2024", "Open", "-500.00", "10.00"},
                        {"02/01/2024", "Coffee", "-4.00", "6.00"},
                        {"03/01/2024", "Pay", "10.00", "16.00"},
                        {"04/01/2024", "Rent", "-11.00", "5.00"}};
  const Detection d = detectColumns(rows, kToday);
  // The steps between balances are 6 - 10 = -4, 16 - 6 = 10 and 5 - 16 = -11, each equal to the
  // amount in the later row. The mean sizes are 131.25 for the amounts and 9.25 for the balances,
  // so choosing by size would point the wrong way.
  EXPECT_EQ(d.map.amount, 2);
  EXPECT_EQ(d.map.balance, 3);
  // A header names a column "Value"; content is not consulted for it.
  const Detection h = detectColumns({{"Posting Date", "Payee", "Value"}, {"x", "y", "z"}}, kToday);
  EXPECT_EQ(columnMapJson(h.map), columnMapJson({.date = 0, .description = 1, .amount = 2}));
}

TEST(DetectColumns, SummaryLinesOnlyWhenTheFirstRowReadsBadly) {
  // A file that reads today reads the same: the first row is data.
  CsvRows fine = {{"01/02/2024", "Coffee", "-4.50"}, {"Date", "Description", "Amount"}};
  // The signs alternate so that the third column reads as signed money from the first row on. The
  // header-like second row is then kept among the data instead of starting a new table.
  for (int i = 0; i < 5; ++i) fine.push_back({"02/02/2024", "Tea", i % 2 ? "-3.00" : "3.00"});
  const Detection d = detectColumns(fine, kToday);
  EXPECT_FALSE(d.hasHeader);
  EXPECT_EQ(d.dataStart, 0u);
  EXPECT_EQ(d.linesAbove, 0u);
  // A header below row ten is not looked for.
  CsvRows deep;
  // Ten filler rows put the header at index 10, the eleventh row, just past the search.
  for (int i = 0; i < 10; ++i) deep.push_back({"Note", "line"});
  deep.push_back({"Date", "Description", "Amount"});
  deep.push_back({"01/02/2024", "Coffee", "-4.50"});
  EXPECT_EQ(detectColumns(deep, kToday).linesAbove, 0u);
  EXPECT_FALSE(detectColumns(deep, kToday).missing.empty());
}

// ---- Rows to transactions ----------------------------------------------------

RowsResult rowsOf(const std::string& file, RowOptions opts = {}) {
  const CsvRows rows = readFixture(file);
  const Detection d = detectColumns(rows, kToday);
  if (opts.account.empty()) opts.account = "acc-1";
  opts.today = kToday;
  return rowsToTransactions(rows, d.dataStart, d.map, opts);
}

TEST(RowsToTransactions, FixtureRows) {
  struct Case {
    const char* file;
    size_t index;
    const char* date;
    const char* description;
    double amount;
    const char* type;
  } cases[] = {
      {"headerless_balance.csv", 0, "2024-03-15", "WOOLWORTHS 1234 SYDNEY AU", 45.5, "expense"},
      {"headerless_balance.csv", 2, "2024-03-13", "SALARY ACME PTY LTD", 2000, "income"},
      {"debit_credit.csv", 0, "2024-04-02", "DEBIT CARD PURCHASE COLES 0456 NEWTOWN", 56.2, "expense"},
      {"debit_credit.csv", 1, "2024-04-03", "DEPOSIT PAYROLL ACME", 1500, "income"},
      {"debit_credit.csv", 2, "2024-04-04", "WITHDRAWAL ATM NORTH SYDNEY", 100, "expense"},  // a negative debit
      {"bom_quoted.csv", 0, "2024-05-01", "JB HI-FI, BROADWAY", 1299, "expense"},
      {"bom_quoted.csv", 1, "2024-05-02", "The \"Corner\" Store", 12.4, "expense"},
      {"bom_quoted.csv", 3, "2024-05-04", "Multi-line\nmemo payment", 3, "expense"},
      {"semicolon.csv", 0, "2024-06-01", "Miete Juni", 1234.56, "expense"},
      {"semicolon.csv", 3, "2024-06-04", "Rounding", 1234, "income"},
      {"cp1252.csv", 0, "2024-07-10", "CAF\u00c9 ROMA \u2019S", 7.5, "expense"},
      {"utf16le.csv", 1, "2024-08-13", "NETFLIX.COM", 18.99, "expense"},
      {"summary_above.csv", 0, "2024-09-20", "OSKO PAYMENT FROM J SMITH", 150, "income"},
      {"typed_rows.csv", 1, "2024-10-03", "Refund", 20, "income"},  // the type column wins over the sign
      {"typed_rows.csv", 3, "2024-10-07", "=SUM(A1)", 1, "expense"},  // the export's guard removed
      {"typed_rows.csv", 4, "2024-10-08", "Price in AUD", 12, "income"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.index));
    const RowsResult r = rowsOf(c.file);
    // Fatal, because the next line indexes the array and a short result would be read out of
    // bounds.
    ASSERT_LT(c.index, r.transactions.size());
    const Json& tx = r.transactions[c.index];
    EXPECT_EQ(tx["date"].asString(), c.date);
    EXPECT_EQ(tx["description"].asString(), c.description);
    EXPECT_DOUBLE_EQ(tx["amount"].asNumber(), c.amount);
    EXPECT_EQ(tx["type"].asString(), c.type);
    EXPECT_EQ(tx["categorySource"].asString(), "auto");
    EXPECT_EQ(tx["profile"].asString(), "Unassigned");
    EXPECT_FALSE(tx["deductible"].asBool());
    EXPECT_TRUE(tx["receipt"].isNull());
  }
}

// Kept and skipped rows together account for each data row: 5 + 4 gives the 9 rows that column
// detection finds in typed_rows.csv. Lines count from 1 at the first data row, so a header does
// not shift them.
TEST(RowsToTransactions, SkippedRowsWithLineAndReason) {
  struct Case {
    const char* file;
    size_t transactions;
    std::vector<std::pair<size_t, std::string>> skipped;
  } cases[] = {
      {"headerless_balance.csv", 5, {}},
      {"debit_credit.csv", 3, {{4, kSkipAmount}, {5, kSkipAmount}}},  // 0.004 rounds to 0; both empty
      {"semicolon.csv", 4, {}},
      {"typed_rows.csv", 5, {{2, kSkipTransfer}, {4, kSkipDate}, {5, kSkipAmount}, {6, kSkipAmount}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RowsResult r = rowsOf(c.file);
    EXPECT_EQ(r.transactions.size(), c.transactions);
    std::vector<std::pair<size_t, std::string>> got;
    for (const SkippedRow& s : r.skipped) got.emplace_back(s.line, s.reason);
    EXPECT_EQ(got, c.skipped);
  }
  const RowsResult r = rowsOf("typed_rows.csv");
  // A skipped row keeps its original cells, including the empty last one, so it can be shown as it
  // stood in the statement.
  EXPECT_EQ(r.skipped[0].row, (CsvRow{"02/10/2024", "To savings", "-200.00", "Transfer", ""}));
}

TEST(RowsToTransactions, AccountColumnAndAmountBounds) {
  RowOptions opts;
  opts.account = "acc-1";
  opts.accounts = Json::arr({Json::obj({{"id", "acc-1"}, {"name", "Everyday"}}),
                             Json::obj({{"id", "card-7"}, {"name", "Credit Card"}})});
  const RowsResult r = rowsOf("typed_rows.csv", opts);
  // A row that names a known account goes there; the next line shows a row falling back to the
  // account given in the options.
  EXPECT_EQ(r.transactions[2]["account"].asString(), "card-7");
  EXPECT_EQ(r.transactions[0]["account"].asString(), "acc-1");

  // The size limit is inclusive: 1e12 is kept and one cent more is skipped. The last row is
  // skipped because its amount cell is not a number. The map's account index 3 lies past these
  // three-cell rows, which still convert.
  const CsvRows rows = {{"01/01/2024", "Big", "1000000000000.01"}, {"01/01/2024", "Edge", "-1000000000000"},
                        {"01/01/2024", "Fraction", "-12.346"},       {"01/01/2024", "Id", "card-7"}};
  ColumnMap m{.date = 0, .description = 1, .amount = 2, .account = 3};
  opts.today = kToday;
  const RowsResult b = rowsToTransactions(rows, 0, m, opts);
  ASSERT_EQ(b.transactions.size(), 2u);
  EXPECT_EQ(b.skipped.size(), 2u);
  EXPECT_DOUBLE_EQ(b.transactions[0]["amount"].asNumber(), 1e12);
  // Index 1 is the third input row, since the first one was skipped. In cents, 1234.6 rounds to
  // 1235.
  EXPECT_DOUBLE_EQ(b.transactions[1]["amount"].asNumber(), 12.35);  // rounded to cents
}

TEST(RowsToTransactions, DebitColumnIsNeverNegativeOrFractional) {
  // The column decides the direction and the sign inside the cell is dropped: -12.346 under debit
  // is an expense of 12.35, and the bracketed 7.006 under credit is an income of 7.01. Rounding
  // comes before the test for zero, so a debit of 0.001 does not hide the credit beside it.
  const CsvRows rows = {{"01/01/2024", "A", "-12.346", ""}, {"01/01/2024", "B", "", "(7.006)"},
                        {"01/01/2024", "C", "0.001", "5"}};
  const RowsResult r = rowsToTransactions(rows, 0, {.date = 0, .description = 1, .debit = 2, .credit = 3},
                                          RowOptions{.account = "a", .today = kToday});
  ASSERT_EQ(r.transactions.size(), 3u);
  EXPECT_DOUBLE_EQ(r.transactions[0]["amount"].asNumber(), 12.35);
  EXPECT_EQ(r.transactions[0]["type"].asString(), "expense");
  EXPECT_DOUBLE_EQ(r.transactions[1]["amount"].asNumber(), 7.01);
  EXPECT_EQ(r.transactions[1]["type"].asString(), "income");
  EXPECT_DOUBLE_EQ(r.transactions[2]["amount"].asNumber(), 5);  // a debit rounding to 0 gives way to the credit
  EXPECT_EQ(r.transactions[2]["type"].asString(), "income");
}

}  // namespace
}  // namespace tolvar
