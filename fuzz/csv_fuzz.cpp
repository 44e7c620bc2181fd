// Statement files from anywhere: decodeText, parseCsv and detectColumns must
// not crash or hang on any bytes, and the parse of any text they accept is
// stable: the rows written back as CSV (every cell quoted, the same
// delimiter) parse to the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "import/csv_read.hpp"

namespace {

std::string writeCsv(const tolvar::CsvRows& rows, char delim) {
  std::string out;
  for (const tolvar::CsvRow& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) out.push_back(delim);
      out.push_back('"');
      for (char c : row[i]) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
      }
      out.push_back('"');
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = tolvar::decodeText(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)tolvar::looksLikeText(text);
  const tolvar::CsvRows rows = tolvar::parseCsv(text);
  const tolvar::Detection d = tolvar::detectColumns(rows, "2026-03-01");
  if (d.error.empty()) {
    if (d.dataStart > rows.size()) std::abort();
    size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    for (int col : {d.map.date, d.map.description, d.map.amount, d.map.debit, d.map.credit, d.map.balance})
      if (col < -1 || col >= static_cast<int>(width)) std::abort();
  }
  // The rows again, as the program's own careful writer would write them.
  std::string body(text);
  if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
  const char delim = tolvar::chooseDelimiter(body);
  const std::string again = writeCsv(rows, delim);
  if (tolvar::chooseDelimiter(again) == delim && tolvar::parseCsv(again) != rows) std::abort();
  return 0;
}
