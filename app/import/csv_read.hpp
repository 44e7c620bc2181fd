// Reading a bank's CSV statement: bytes to text, text to rows, rows to the
// columns that hold the date, description and money, and each row to a
// candidate transaction. There is no table of bank formats: every export is
// read by the same header names and content tests.
//
// Everything here is pure; the one date-dependent rule (two-digit years) is
// told today's date.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

using CsvRow = std::vector<std::string>;
using CsvRows = std::vector<CsvRow>;

// ---- Bytes and text ------------------------------------------------------
// UTF-16 with either byte-order mark (the mark dropped), else strict UTF-8,
// else Windows-1252. The result is UTF-8; a UTF-8 mark stays (parseCsv drops it).
std::string decodeText(std::string_view bytes);
// No NUL, and fewer than 2% control characters (other than tab, line feed and
// carriage return) or replacement characters.
bool looksLikeText(std::string_view text);

// ',' or ';', decided from the first 8,192 characters.
char chooseDelimiter(std::string_view text);
// Rows of cells; rows blank in every cell are dropped; in a semicolon file
// money written 1.234,56 is rewritten 1234.56.
CsvRows parseCsv(std::string_view text);
// A semicolon file's money cell rewritten with "." as the decimal point; the
// cell itself when it is not money in that form.
std::string rewriteSemicolonMoney(const std::string& cell);

// ---- Values ----------------------------------------------------------------
// YYYY-MM-DD, or nothing. `today` (YYYY-MM-DD) decides the century of a
// two-digit year.
std::optional<std::string> readDate(std::string_view text, std::string_view today);
// A signed amount, or nothing.
std::optional<double> readAmount(std::string_view text);

// ---- Columns ---------------------------------------------------------------
struct ColumnMap {
  int date = -1, description = -1, amount = -1, debit = -1, credit = -1, balance = -1, type = -1, account = -1;
  bool hasMoney() const { return amount >= 0 || debit >= 0 || credit >= 0; }
};
Json columnMapJson(const ColumnMap& m);
// Members absent or not numbers read as -1.
ColumnMap columnMapFrom(const Json& value);

bool isHeaderRow(const CsvRow& row, std::string_view today);

struct Detection {
  std::string error;      // "File is empty." or "No data rows found."; empty when detected
  ColumnMap map;
  bool hasHeader = false;
  CsvRow header;          // empty when none
  size_t dataStart = 0;   // the data rows are rows[dataStart..]
  size_t linesAbove = 0;  // summary lines above a header found lower down, dropped
  std::vector<std::string> missing;  // of "date", "description", "amount"
};
Detection detectColumns(const CsvRows& rows, std::string_view today);
Json detectionJson(const Detection& d, const CsvRows& rows, bool withRows);

// ---- Rows to transactions ----------------------------------------------------
struct SkippedRow {
  size_t line = 0;  // among the data rows, from 1
  std::string reason;
  CsvRow row;
};
Json skippedRowJson(const SkippedRow& s);

struct RowOptions {
  std::string account;
  Json accounts = Json::array();
  std::string profile = "Unassigned";
  Json merchantCategories = Json::object();
  std::string today;
};

struct RowsResult {
  JsonArray transactions;
  std::vector<SkippedRow> skipped;
};
RowsResult rowsToTransactions(const CsvRows& rows, size_t first, const ColumnMap& map, const RowOptions& opts);

// What a readable row says, before it is made a transaction record.
struct ReadRow {
  std::string date;
  std::string description;
  std::string type;
  std::string account;
  double amount = 0;
};
// Rows [first, end) read one by one (`onRow` for each readable one), lines
// counted from `first`; answers the skipped rows.
std::vector<SkippedRow> readRows(const CsvRows& rows, size_t first, const ColumnMap& map, const RowOptions& opts,
                                 const std::function<void(ReadRow&&)>& onRow, size_t end = SIZE_MAX);
// The transaction record of a read row.
Json transactionOf(const ReadRow& row, const Json& profile);

inline constexpr const char* kSkipTransfer = "a transfer between your accounts";
inline constexpr const char* kSkipAmount = "unreadable amount";
inline constexpr const char* kSkipDate = "unreadable date";

}  // namespace tolvar
