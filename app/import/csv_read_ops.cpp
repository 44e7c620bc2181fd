// Reading a CSV statement, registered by name.
#include "core/ops.hpp"
#include "import/csv_read.hpp"
#include "import/import_ops.hpp"
#include "import/import_rows.hpp"

namespace tolvar {

void registerCsvReadOps() {
  static const OpRow ops[] = {
      // {bytesLatin1}: the file's bytes, one character a byte.
      {"decodeText", [](const Json& a) { return Json(decodeText(bytesArg(a))); }},
      {"looksLikeText", [](const Json& a) { return Json(looksLikeText(argString(a, "text"))); }},
      {"chooseDelimiter", [](const Json& a) { return Json(std::string(1, chooseDelimiter(argString(a, "text")))); }},
      {"parseCsv", [](const Json& a) { return rowsJson(parseCsv(argString(a, "text"))); }},
      {"isHeaderRow", [](const Json& a) { return Json(isHeaderRow(rowFrom(argArray(a, "row")), argDate(a, "today"))); }},
      // The detection result with its data rows, or {error}.
      {"detectColumns",
       [](const Json& a) {
         const CsvRows rows = rowsFrom(argArray(a, "rows"));
         return detectionJson(detectColumns(rows, argDate(a, "today")), rows, true);
       }},
      {"readDate", [](const Json& a) { return textOrNull(readDate(argString(a, "text"), argDate(a, "today"))); }},
      {"readAmount",
       [](const Json& a) {
         auto v = readAmount(argString(a, "text"));
         return v ? Json(*v) : Json();
       }},
      // {dataRows, columnMap, account, accounts, profile, merchantCategories, today}
      {"rowsToTransactions",
       [](const Json& a) {
         const CsvRows rows = rowsFrom(argArray(a, "dataRows"));
         return rowsResultJson(rowsToTransactions(rows, 0, columnMapFrom(argObject(a, "columnMap")), rowOptions(a)), 0);
       }},
  };
  registerOps(ops);
}

}  // namespace tolvar
