// Argument readers and answers shared by the import's operation tables.
#pragma once

#include <map>
#include <string>

#include "core/json.hpp"
#include "import/csv_read.hpp"

namespace tolvar {

Json rowJson(const CsvRow& r);
Json rowsJson(const CsvRows& rows);
CsvRow rowFrom(const Json& v);
CsvRows rowsFrom(const Json& v);
// The bytes of a file, sent as `bytesLatin1`: a text whose every character
// is one byte (code points 0 to 255).
std::string bytesArg(const Json& args);
RowOptions rowOptions(const Json& args);
// {transactions, skipped}, each skipped row's line moved on by `lineOffset`.
Json rowsResultJson(RowsResult r, size_t lineOffset);
// Ticks of possible duplicates, {"<index>": true | false}.
std::map<size_t, bool> ticksFrom(const Json& v);
// Skipped rows as transfers (true) or as unreadable (false).
size_t countSkipped(const Json& skipped, bool transfers);

}  // namespace tolvar
