// The statement import, registered by name: the rules of reading a CSV
// statement and of recognising what is already held, the import dialog's
// view models, and the import itself as one change of the document.
//
// The file work (decode, parse, detect, rows to transactions) runs in an
// engine of its own in a worker: csvReadFile keeps the file's rows there and
// csvFileRows hands out its transactions a slice at a time. The main engine
// holds the ledger: importStage gathers the slices, importStagedPreview
// compares them with the held transactions, and the change importStatement
// adds them.
#include <map>
#include <memory>

#include "core/js_text.hpp"
#include "core/ops.hpp"
#include "core/state_store.hpp"
#include "core/store_ops.hpp"
#include "import/csv_read.hpp"
#include "import/import_preview.hpp"
#include "import/overlap.hpp"
#include "planning/money.hpp"
#include "transactions/account_model.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

Json strings(const std::vector<std::string>& xs) {
  JsonArray out;
  for (const auto& x : xs) out.emplace_back(x);
  return Json::array(std::move(out));
}

Json rowJson(const CsvRow& r) {
  JsonArray cells;
  cells.reserve(r.size());
  for (const std::string& c : r) cells.emplace_back(c);
  return Json::array(std::move(cells));
}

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

std::string optString(const Json& a, std::string_view name, std::string_view fallback = "") {
  const Json& v = optArg(a, name);
  if (v.isNull()) return std::string(fallback);
  if (!v.isString()) throw ArgError("argument " + std::string(name) + " must be a string");
  return v.asString();
}

// The bytes of a file, sent as a text whose every character is one byte
// (code points 0 to 255).
std::string bytesArg(const Json& a) {
  const std::string& s = argString(a, "bytesLatin1");
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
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
  o.profile = optString(a, "profile", kUnassigned);
  const Json& memory = optArg(a, "merchantCategories");
  if (memory.isObject()) o.merchantCategories = memory;
  o.today = argString(a, "today");
  return o;
}

std::map<size_t, bool> ticksFrom(const Json& v) {
  std::map<size_t, bool> out;
  if (v.isObject())
    for (const auto& [k, t] : v.members()) {
      char* end = nullptr;
      const unsigned long i = std::strtoul(k.c_str(), &end, 10);
      if (end && *end == 0 && t.isBool()) out[i] = t.asBool();
    }
  return out;
}

size_t countReason(const Json& skipped, bool transfers) {
  size_t n = 0;
  if (skipped.isArray())
    for (const Json& s : skipped.items()) {
      const bool isTransfer = recordText(s, "reason") == kSkipTransfer;
      if (isTransfer == transfers) ++n;
    }
  return n;
}

JsonArray arrayItems(const Json& v) { return v.isArray() ? v.items().toVector() : JsonArray(); }

// ---- The file kept in this engine (the worker's) ---------------------------
struct KeptFile {
  CsvRows rows;
  Detection detection;
};
std::unique_ptr<KeptFile>& keptFile() {
  static std::unique_ptr<KeptFile> file;
  return file;
}

// ---- The statement staged in this engine (the main one) --------------------
struct Staged {
  JsonArray rows;
  size_t unreadable = 0, transfers = 0, linesAbove = 0;
  Json rowsValue;  // rows as one value, made when first compared
  std::vector<RowFacts> facts;
  std::vector<std::string> keys;  // each row's overlapMoneyKey
  // The exact step, run on each slice as it arrives, over the pool of the
  // held transactions it was made from.
  std::unique_ptr<FingerprintPool> pool;
  Json poolHeld;
  ExactPass exact;
  // The last comparison and what it was made from.
  Json comparedHeld;
  std::unique_ptr<ImportComparison> comparison;
};
Staged& staged() {
  static Staged s;
  return s;
}

const Json& heldOf(const Json& state) {
  static const Json none = Json::array();
  const Json& list = state.get("transactions");
  return list.isArray() ? list : none;
}

// Matches the staged rows from `from` on against the held transactions'
// fingerprints; all of them again when the held list is not the one the pool
// was made from.
void runExact(Staged& s, const Json& held, size_t from) {
  if (!s.pool || !s.poolHeld.same(held)) {
    s.pool = std::make_unique<FingerprintPool>(held);
    s.poolHeld = held;
    s.exact = ExactPass{};
    from = 0;
  }
  s.exact.run(*s.pool, s.rows, from);
}

PreviewInput stagedInput(const Json& state, const Json& ticks) {
  Staged& s = staged();
  if (s.rowsValue.isNull()) s.rowsValue = Json::array(s.rows);
  PreviewInput in;
  in.rows = s.rowsValue;
  in.unreadable = s.unreadable;
  in.transfers = s.transfers;
  in.linesAbove = s.linesAbove;
  in.held = heldOf(state);
  in.accounts = state.get("accounts").isArray() ? state.get("accounts") : Json::array();
  in.ticks = ticksFrom(ticks);
  in.facts = &s.facts;
  return in;
}

ImportPlan stagedPlan(const PreviewInput& in) {
  Staged& s = staged();
  if (!s.comparison || !s.comparedHeld.same(in.held)) {
    runExact(s, in.held, s.exact.matches.size());
    s.comparison = std::make_unique<ImportComparison>(compareImport(in.held, in.rows, s.exact, &s.keys));
    s.comparedHeld = in.held;
  }
  return planImport(in, s.comparison.get());
}

struct LastOutcome {
  Json value;
};
LastOutcome& lastOutcome() {
  static LastOutcome o;
  return o;
}

Json comparisonOpJson(const ImportComparison& c, const Json& held, const Json& incoming) {
  return comparisonJson(c, held, incoming);
}

struct Registrations {
  Registrations() {
    // ---- Reading a statement
    registerOp("decodeText", [](const Json& a) { return Json(decodeText(bytesArg(a))); });
    registerOp("looksLikeText", [](const Json& a) { return Json(looksLikeText(argString(a, "text"))); });
    registerOp("chooseDelimiter", [](const Json& a) { return Json(std::string(1, chooseDelimiter(argString(a, "text")))); });
    registerOp("parseCsv", [](const Json& a) {
      JsonArray out;
      for (const CsvRow& r : parseCsv(argString(a, "text"))) out.push_back(rowJson(r));
      return Json::array(std::move(out));
    });
    registerOp("isHeaderRow", [](const Json& a) { return Json(isHeaderRow(rowFrom(argArray(a, "row")), argString(a, "today"))); });
    // The detection result, or {error}.
    registerOp("detectColumns", [](const Json& a) {
      const CsvRows rows = rowsFrom(argArray(a, "rows"));
      return detectionJson(detectColumns(rows, argString(a, "today")), rows, true);
    });
    registerOp("readDate", [](const Json& a) {
      auto d = readDate(argString(a, "text"), argString(a, "today"));
      return d ? Json(*d) : Json();
    });
    registerOp("readAmount", [](const Json& a) {
      auto v = readAmount(argString(a, "text"));
      return v ? Json(*v) : Json();
    });
    registerOp("rowsToTransactions", [](const Json& a) {
      const CsvRows rows = rowsFrom(argArray(a, "dataRows"));
      RowsResult r = rowsToTransactions(rows, 0, columnMapFrom(argObject(a, "columnMap")), rowOptions(a));
      JsonArray skipped;
      for (const SkippedRow& s : r.skipped) skipped.push_back(skippedRowJson(s));
      return Json::obj({{"transactions", Json::array(std::move(r.transactions))}, {"skipped", Json::array(std::move(skipped))}});
    });

    // ---- Overlap
    registerOp("normaliseForMatch", [](const Json& a) { return Json(normaliseForMatch(optString(a, "description"))); });
    registerOp("descriptionSimilarity",
               [](const Json& a) { return Json(descriptionSimilarity(optString(a, "a"), optString(a, "b"))); });
    registerOp("compareImport", [](const Json& a) {
      const Json& held = argArray(a, "held");
      const Json& incoming = argArray(a, "incoming");
      return comparisonOpJson(compareImport(held, incoming), held, incoming);
    });
    registerOp("sameAccountCheck", [](const Json& a) {
      const SameAccount r = sameAccountCheck(arrayItems(argArray(a, "counted")), arrayItems(argArray(a, "indexed")));
      return Json::obj({{"count", static_cast<double>(r.count)}, {"of", static_cast<double>(r.of)}, {"same", r.same}});
    });
    registerOp("findElsewhere", [](const Json& a) {
      auto e = findElsewhere(argArray(a, "held"), arrayItems(argArray(a, "incoming")), argArray(a, "accounts"));
      if (!e) return Json();
      return Json::obj({{"account", e->account}, {"count", static_cast<double>(e->count)}, {"of", static_cast<double>(e->of)}});
    });
    registerOp("matchBankRows", [](const Json& a) {
      const Json& w = optArg(a, "dayWindow");
      BankMatch m = matchBankRows(argArray(a, "incoming"), argArray(a, "held"),
                                  w.isNumber() ? static_cast<int>(w.asNumber()) : kOverlapDayWindow);
      return Json::obj({{"pairs", Json::array(std::move(m.pairs))},
                        {"fresh", Json::array(std::move(m.fresh))},
                        {"alreadyImported", Json::array(std::move(m.alreadyImported))}});
    });
    registerOp("pairConfidence", [](const Json& a) { return Json(pairConfidence(argObject(a, "pair"))); });
    registerOp("autoOrAsk", [](const Json& a) {
      AutoOrAsk r = autoOrAsk(argArray(a, "pairs"), optString(a, "minConfidence", "high"));
      return Json::obj({{"auto", Json::array(std::move(r.autoPairs))}, {"ask", Json::array(std::move(r.ask))}});
    });
    registerOp("mergeIntoBankRow",
               [](const Json& a) { return mergeIntoBankRow(argObject(a, "incoming"), argObject(a, "manual")); });
    registerOp("applyMergeDecisions", [](const Json& a) {
      const Json& d = optArg(a, "decisions");
      MergeDecisions r = applyMergeDecisions(argArray(a, "pairs"), argArray(a, "fresh"), d.isObject() ? d : Json::object());
      return Json::obj({{"add", Json::array(std::move(r.add))},
                        {"remove", Json::array(std::move(r.remove))},
                        {"unsure", Json::array(std::move(r.unsure))}});
    });

    // ---- The preview, pure: {rows, skipped, held, accounts, ticks, linesAbove}
    registerOp("importPreview", [](const Json& a) {
      PreviewInput in;
      in.rows = argArray(a, "rows");
      const Json& skipped = optArg(a, "skipped");
      in.unreadable = countReason(skipped, false);
      in.transfers = countReason(skipped, true);
      in.linesAbove = static_cast<size_t>(optArg(a, "linesAbove").numberOr(0));
      in.held = argArray(a, "held");
      const Json& accounts = optArg(a, "accounts");
      in.accounts = accounts.isArray() ? accounts : Json::array();
      in.ticks = ticksFrom(optArg(a, "ticks"));
      return importPreviewModel(in, planImport(in));
    });

    // ---- The dialog
    registerOp("importDialogTexts", [](const Json&) { return importDialogTexts(); });
    // {error}: "Could not read that file: …".
    registerOp("importReadError", [](const Json& a) { return Json(readErrorNotice(optString(a, "error"))); });
    // {done, total}: "2,000 of 10,000 rows".
    registerOp("importProgressText", [](const Json& a) {
      return Json(formatWholeNumber(argNumber(a, "done")) + " of " + formatWholeNumber(argNumber(a, "total")) + " rows");
    });
    // The account and profile choices over the session's document.
    registerOp("importChoices", [](const Json&) { return importChoices(sessionStore().state()); });
    // {name}: the new account name's message, or null.
    registerOp("importCheckAccountName", [](const Json& a) {
      auto m = validateAccountName(sessionStore().state(), optString(a, "name"));
      return m ? Json(m->message) : Json();
    });

    // ---- The file work, in the worker's engine
    // csvReadFile {bytesLatin1, today}: the file read and its columns found;
    // the rows kept for csvFileRows. {notice} when it cannot be read.
    registerOp("csvReadFile", [](const Json& a) {
      keptFile().reset();
      const std::string bytes = bytesArg(a);
      const std::string& today = argString(a, "today");
      if (!looksLikeText(decodeText(std::string_view(bytes).substr(0, 65536))))
        return Json::obj({{"notice", notCsvNotice()}});
      auto file = std::make_unique<KeptFile>();
      try {
        file->rows = parseCsv(decodeText(bytes));
      } catch (const std::exception& e) {
        return Json::obj({{"notice", readErrorNotice(e.what())}});
      }
      file->detection = detectColumns(file->rows, today);
      const Detection& d = file->detection;
      if (!d.error.empty()) return Json::obj({{"notice", d.error}});
      size_t width = 0;
      for (size_t r = d.dataStart; r < file->rows.size() && r < d.dataStart + 20; ++r)
        width = std::max(width, file->rows[r].size());
      const CsvRow& first = file->rows[d.linesAbove];
      Json out = Json::obj({{"columnMap", columnMapJson(d.map)},
                            {"hasHeader", d.hasHeader},
                            {"missing", strings(d.missing)},
                            {"notice", d.missing.empty() ? Json() : Json(missingRolesNotice(d.missing))},
                            {"linesAbove", static_cast<double>(d.linesAbove)},
                            {"rowCount", static_cast<double>(file->rows.size() - d.linesAbove)},
                            {"columnsWithHeader", columnOptions(first, width)},
                            {"columnsWithoutHeader", columnOptions({}, std::max(width, first.size()))}});
      keptFile() = std::move(file);
      return out;
    });
    // csvFileRows {hasHeader, columnMap, account, accounts, profile,
    // merchantCategories, today, from, count}: the transactions and skipped
    // rows of data rows [from, from + count) of the kept file, lines counted
    // from the first data row; `total` data rows in all.
    registerOp("csvFileRows", [](const Json& a) {
      const KeptFile* f = keptFile().get();
      if (!f) throw ArgError("no file has been read");
      const size_t first = f->detection.linesAbove + (argBool(a, "hasHeader") ? 1 : 0);
      const size_t total = f->rows.size() > first ? f->rows.size() - first : 0;
      const size_t from = static_cast<size_t>(std::max(0.0, optArg(a, "from").numberOr(0)));
      const size_t count = static_cast<size_t>(std::max(0.0, optArg(a, "count").numberOr(static_cast<double>(total))));
      const size_t start = std::min(total, from), end = std::min(total, from + count);
      // A slice of the rows, read as if it were all the data rows, then its
      // lines moved back to where they stand in the file.
      CsvRows slice(f->rows.begin() + static_cast<long>(first + start), f->rows.begin() + static_cast<long>(first + end));
      RowsResult r = rowsToTransactions(slice, 0, columnMapFrom(argObject(a, "columnMap")), rowOptions(a));
      JsonArray skipped;
      for (SkippedRow& s : r.skipped) {
        s.line += start;
        skipped.push_back(skippedRowJson(s));
      }
      return Json::obj({{"transactions", Json::array(std::move(r.transactions))},
                        {"skipped", Json::array(std::move(skipped))},
                        {"total", static_cast<double>(total)},
                        {"linesAbove", static_cast<double>(f->detection.linesAbove)}});
    });

    // ---- The statement in the main engine
    // importStage {transactions, skipped, linesAbove, append}, or {slice,
    // append} with a csvFileRows answer as it came ({ok: ...} or the result):
    // gathers a slice of the statement's rows (starting anew unless `append`).
    registerOp("importStage", [](const Json& args) {
      const Json* slice = args.find("slice");
      const Json& a = !slice ? args : slice->has("ok") ? slice->get("ok") : *slice;
      Staged& s = staged();
      if (!optArg(args, "append").boolOr(false)) s = Staged{};
      s.rowsValue = Json();
      s.comparison.reset();
      const size_t before = s.rows.size();
      for (const Json& r : argArray(a, "transactions").items()) {
        s.rows.push_back(r);
        s.facts.push_back(rowFacts(r));
        s.keys.push_back(s.facts.back().moneyKey);
      }
      runExact(s, heldOf(sessionStore().state()), before);
      const Json& skipped = optArg(a, "skipped");
      s.unreadable += countReason(skipped, false);
      s.transfers += countReason(skipped, true);
      s.linesAbove = static_cast<size_t>(optArg(a, "linesAbove").numberOr(static_cast<double>(s.linesAbove)));
      return Json(static_cast<double>(s.rows.size()));
    });
    registerOp("importClear", [](const Json&) {
      staged() = Staged{};
      return Json();
    });
    // importStagedPreview {ticks}: the preview of the staged rows against
    // the session's document.
    registerOp("importStagedPreview", [](const Json& a) {
      const PreviewInput in = stagedInput(sessionStore().state(), optArg(a, "ticks"));
      return importPreviewModel(in, stagedPlan(in));
    });
    // {newIds, toast, reviewTransfers, error} of the last importStatement.
    registerOp("importLastOutcome", [](const Json&) { return lastOutcome().value; });
  }
} registrations;

// importStatement {account, newAccountName, ticks, importedFrom}: the staged
// rows added to the document in one change.
const StoreChangeRegistrar changeImport("importStatement", [](const Json& state, Json a, const ChangeContext& ctx) {
  const PreviewInput in = stagedInput(state, optArg(a, "ticks"));
  const ImportPlan plan = stagedPlan(in);
  ImportRequest req;
  req.account = argString(a, "account");
  req.newAccountName = optString(a, "newAccountName");
  req.importedFrom = optString(a, "importedFrom", "csv");
  ImportOutcome out = applyImport(state, in, plan, req, stampMillis(ctx.now).value_or(0), ctx.random);
  lastOutcome().value = Json::obj({{"newIds", Json::array(std::move(out.newIds))},
                                   {"toast", out.error.empty() ? Json(out.toast) : Json()},
                                   {"reviewTransfers", out.reviewTransfers},
                                   {"error", out.error.empty() ? Json() : Json(out.error)}});
  if (out.error.empty()) staged() = Staged{};
  return out.state;
});

}  // namespace
}  // namespace tolvar
