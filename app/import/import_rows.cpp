/*
 * Converts between the JSON of the import operations and the CSV types behind them. The row and
 * tick readers turn a value of the wrong shape into an empty result, while bytesArg throws on text
 * it cannot map back to bytes.
 */
#include "import/import_rows.hpp"

#include <cstdlib>

#include "core/op_args.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

Json rowJson(const CsvRow& r) {
  JsonArray cells;
  cells.reserve(r.size());
  for (const std::string& c : r) cells.emplace_back(c);
  return Json::array(std::move(cells));
}

Json rowsJson(const CsvRows& rows) {
  JsonArray out;
  out.reserve(rows.size());
  for (const CsvRow& r : rows) out.push_back(rowJson(r));
  return Json::array(std::move(out));
}

// A null cell becomes empty text and a number its JSON text, so the row keeps its width and the
// column positions stay valid.
CsvRow rowFrom(const Json& v) {
  CsvRow out;
  if (v.isArray())
    for (const Json& c : v.items()) out.push_back(c.isString() ? c.asString() : c.isNull() ? "" : c.dump());
  return out;
}

CsvRows rowsFrom(const Json& v) {
  CsvRows out;
  if (v.isArray())
    for (const Json& r : v.items()) out.push_back(rowFrom(r));
  return out;
}

std::string bytesArg(const Json& a) {
  const std::string& s = argString(a, "bytesLatin1");
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
      // Only the lead bytes C2 and C3 encode characters 128 to 255. C3 A9 gives C0 from the lead
      // and 29 from the second byte, together E9.
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F)));
    } else {
      throw ArgError("argument bytesLatin1 must hold characters 0 to 255 only");
    }
  }
  return out;
}

RowOptions rowOptions(const Json& a) {
  RowOptions o;
  o.account = optString(a, "account");
  const Json& accounts = optArg(a, "accounts");
  if (accounts.isArray()) o.accounts = accounts;
  o.profile = optText(a, "profile", kUnassigned);
  const Json& memory = optArg(a, "merchantCategories");
  if (memory.isObject()) o.merchantCategories = memory;
  o.today = argDate(a, "today");
  return o;
}

Json rowsResultJson(RowsResult r, size_t lineOffset) {
  JsonArray skipped;
  for (SkippedRow& s : r.skipped) {
    s.line += lineOffset;
    skipped.push_back(skippedRowJson(s));
  }
  return Json::obj({{"transactions", Json::array(std::move(r.transactions))}, {"skipped", Json::array(std::move(skipped))}});
}

std::map<size_t, bool> ticksFrom(const Json& v) {
  std::map<size_t, bool> out;
  if (v.isObject())
    for (const auto& [k, t] : v.members()) {
      char* end = nullptr;
      // The whole key must be a number: "12" is taken, while "12a" stops at the letter and is
      // dropped.
      const unsigned long i = std::strtoul(k.data(), &end, 10);
      if (end && *end == 0 && !k.empty() && t.isBool()) out[i] = t.asBool();
    }
  return out;
}

// Any reason other than a transfer counts as unreadable, so the two counts add up to the whole
// list.
size_t countSkipped(const Json& skipped, bool transfers) {
  size_t n = 0;
  if (skipped.isArray())
    for (const Json& s : skipped.items())
      if ((recordText(s, "reason") == kSkipTransfer) == transfers) ++n;
  return n;
}

}  // namespace tolvar
