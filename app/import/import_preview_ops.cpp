// The import dialog's operations: its texts and choices, the file work done
// in the worker's engine (csvReadFile keeps the file's rows there and
// csvFileRows hands out its transactions a slice at a time), the statement
// staged in the page's engine, which holds the ledger (importStage), its
// preview against the held transactions, and the import itself as one change.
#include <map>
#include <memory>

#include "core/engine_session.hpp"
#include "core/ops.hpp"
#include "core/state_store.hpp"
#include "import/csv_read.hpp"
#include "import/import_ops.hpp"
#include "import/import_preview.hpp"
#include "import/import_rows.hpp"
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

// ---- The file kept in this engine (the worker's) ---------------------------
struct KeptFile {
  CsvRows rows;
  Detection detection;
};
std::unique_ptr<KeptFile>& keptFile() {
  static std::unique_ptr<KeptFile> file;
  return file;
}

// ---- The statement staged in this engine (the page's) ----------------------
struct Staged {
  double stage = 0;  // counts the stagings, so a preview asked for by it is not an old one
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
  // The last comparison and the held list it was made from.
  Json comparedHeld;
  std::unique_ptr<ImportComparison> comparison;
};
Staged& staged() {
  static Staged s;
  return s;
}
double& stagings() {
  static double n = 0;
  return n;
}
void clearStaged() { staged() = Staged{}; }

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
  const Json& accounts = state.get("accounts");
  in.accounts = accounts.isArray() ? accounts : Json::array();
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

Json& lastOutcome() {
  static Json o;
  return o;
}

// csvReadFile's arguments: a JSON object, then either nothing (the bytes in
// it as `bytesLatin1`) or a line feed and the file's bytes as they are, so a
// large file crosses into the engine with no conversion.
Json readFile(std::string_view argsText) {
  const size_t cut = argsText.find('\n');
  const Json a = Json::parse(argsText.substr(0, cut));
  if (!a.isObject()) throw ArgError("arguments must be an object");
  std::string copy;
  std::string_view bytes;
  if (cut == std::string_view::npos) {
    copy = bytesArg(a);
    bytes = copy;
  } else {
    bytes = argsText.substr(cut + 1);
  }
  keptFile().reset();
  const std::string& today = argDate(a, "today");
  // Only the first 64 KiB decide whether the file is text at all.
  if (!looksLikeText(decodeText(bytes.substr(0, 65536))))
    return Json::obj({{"notice", notCsvNotice()}});
  auto file = std::make_unique<KeptFile>();
  file->rows = parseCsv(decodeText(bytes));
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
}

Json fileRows(const Json& a) {
  const KeptFile* f = keptFile().get();
  if (!f) throw ArgError("no file has been read");
  const size_t first = f->detection.linesAbove + (argBool(a, "hasHeader") ? 1 : 0);
  const size_t total = f->rows.size() > first ? f->rows.size() - first : 0;
  const size_t from = static_cast<size_t>(std::max<int64_t>(0, optInteger(a, "from", 0)));
  const size_t count = static_cast<size_t>(std::max<int64_t>(0, optInteger(a, "count", static_cast<int64_t>(total))));
  const size_t start = std::min(total, from), end = std::min(total, from + count);
  // Each readable row as five values in one flat list (date, description,
  // amount, type, account): the page's engine makes the records (their other
  // members are the same for every row), so the slice crosses over at half
  // the size and with no small array a row.
  const RowOptions opts = rowOptions(a);
  // Types, accounts and dates repeat from one row to the next: a text equal
  // to the row before's shares its value.
  Json lastValue[3];
  auto shared = [&](int field, std::string&& t) {
    Json& last = lastValue[field];
    if (!last.isString() || last.asString() != t) last = Json(std::move(t));
    return last;
  };
  JsonArray compact;
  compact.reserve(5 * (end - start));
  // Lines counted from the slice's first row, then moved to where they stand
  // among the data rows.
  std::vector<SkippedRow> skipped = readRows(
      f->rows, first + start, columnMapFrom(argObject(a, "columnMap")), opts,
      [&](ReadRow&& r) {
        compact.push_back(shared(0, std::move(r.date)));
        compact.emplace_back(std::move(r.description));
        compact.emplace_back(r.amount);
        compact.push_back(shared(1, std::move(r.type)));
        compact.push_back(shared(2, std::move(r.account)));
      },
      first + end);
  JsonArray skippedJson;
  for (SkippedRow& row : skipped) {
    row.line += start;
    skippedJson.push_back(skippedRowJson(row));
  }
  return Json::obj({{"rows", Json::array(std::move(compact))},
                    {"profile", opts.profile},
                    {"skipped", Json::array(std::move(skippedJson))},
                    {"total", static_cast<double>(total)},
                    {"linesAbove", static_cast<double>(f->detection.linesAbove)}});
}

Json stage(const Json& args) {
  const Json* slice = args.find("slice");
  const Json& a = !slice ? args : slice->has("ok") ? slice->get("ok") : *slice;
  Staged& s = staged();
  if (!optBool(args, "append", false)) clearStaged();
  s.rowsValue = Json();
  s.comparison.reset();
  s.stage = ++stagings();
  const size_t before = s.rows.size();
  auto add = [&](Json r) {
    s.facts.push_back(rowFacts(r));
    s.keys.push_back(s.facts.back().moneyKey);
    s.rows.push_back(std::move(r));
  };
  if (const Json& compact = optArg(a, "rows"); compact.isArray()) {
    const Json profile(optText(a, "profile", kUnassigned));
    const JsonList& v = compact.items();
    if (v.size() % 5) throw ArgError("argument rows must hold five values a row");
    for (size_t i = 0; i < v.size(); i += 5)
      add(transactionOf(ReadRow{v[i].stringOr(""), v[i + 1].stringOr(""), v[i + 3].stringOr(""),
                                v[i + 4].stringOr(""), v[i + 2].numberOr(0)},
                        profile));
  } else {
    for (const Json& r : argArray(a, "transactions").items()) add(r);
  }
  const Json& skipped = optArg(a, "skipped");
  s.unreadable += countSkipped(skipped, false);
  s.transfers += countSkipped(skipped, true);
  s.linesAbove = static_cast<size_t>(optInteger(a, "linesAbove", static_cast<int64_t>(s.linesAbove)));
  runExact(s, heldOf(session().store.state()), before);
  return Json::obj({{"count", static_cast<double>(s.rows.size())}, {"stage", s.stage}});
}

}  // namespace

void registerImportPreviewOps() {
  static const OpRow ops[] = {
      // The preview, pure: {rows, skipped, held, accounts, ticks, linesAbove}.
      {"importPreview",
       [](const Json& a) {
         PreviewInput in;
         in.rows = argArray(a, "rows");
         const Json& skipped = optArg(a, "skipped");
         in.unreadable = countSkipped(skipped, false);
         in.transfers = countSkipped(skipped, true);
         in.linesAbove = static_cast<size_t>(optInteger(a, "linesAbove", 0));
         in.held = argArray(a, "held");
         const Json& accounts = optArg(a, "accounts");
         in.accounts = accounts.isArray() ? accounts : Json::array();
         in.ticks = ticksFrom(optArg(a, "ticks"));
         return importPreviewModel(in, planImport(in));
       }},
      {"importDialogTexts", [](const Json&) { return importDialogTexts(); }},
      // {done, total}: "2,000 of 10,000 rows".
      {"importProgressText",
       [](const Json& a) {
         return Json(formatWholeNumber(argNumber(a, "done")) + " of " + formatWholeNumber(argNumber(a, "total")) +
                     " rows");
       }},
      // {error}: "Could not read that file: …".
      {"importReadError", [](const Json& a) { return Json(readErrorNotice(optText(a, "error"))); }},
      // csvFileRows {hasHeader, columnMap, account, accounts, profile,
      // merchantCategories, today, from, count}: {rows, profile, skipped,
      // total, linesAbove} for data rows [from, from + count) of the kept file.
      {"csvFileRows", fileRows},
      // importStage {transactions | rows and profile, skipped, linesAbove,
      // append}, or {slice, append} with a csvFileRows answer as it came:
      // gathers a slice of the statement (anew unless `append`); {count, stage}.
      {"importStage", stage},
      // importCompare: the staged statement compared with the session's
      // transactions now (kept for importStagedPreview), so the page can do
      // it in a task of its own after the last slice.
      {"importCompare",
       [](const Json&) {
         const PreviewInput in = stagedInput(session().store.state(), Json());
         Staged& s = staged();
         if (!s.comparison || !s.comparedHeld.same(in.held)) {
           runExact(s, in.held, s.exact.matches.size());
           s.comparison = std::make_unique<ImportComparison>(compareImport(in.held, in.rows, s.exact, &s.keys));
           s.comparedHeld = in.held;
         }
         return Json();
       }},
      {"importClear",
       [](const Json&) {
         clearStaged();
         keptFile().reset();
         return Json();
       }},
      // {newIds, toast, reviewTransfers, error} of the last importStatement.
      {"importLastOutcome", [](const Json&) { return lastOutcome(); }},
  };
  static const TextOpRow textOps[] = {
      // csvReadFile {today, bytesLatin1} or {today} "\n" bytes: the file read
      // and its columns found, its rows kept for csvFileRows; {notice} alone
      // when it cannot be read.
      {"csvReadFile", readFile},
  };
  static const QueryRow queries[] = {
      // The account and profile choices.
      {"importChoices", [](const Json& doc, const Json&) { return importChoices(doc); }},
      // {name}: the new account name's message, or null.
      {"importCheckAccountName",
       [](const Json& doc, const Json& a) {
         auto m = validateAccountName(doc, optText(a, "name"));
         return m ? Json(m->message) : Json();
       }},
      // {ticks, stage}: the preview of the staged statement against the
      // document's transactions (`stage` from importStage keeps an answer
      // for one staging from being given for another).
      {"importStagedPreview",
       [](const Json& doc, const Json& a) {
         const PreviewInput in = stagedInput(doc, optArg(a, "ticks"));
         return importPreviewModel(in, stagedPlan(in));
       }},
  };
  static const ChangeRow changes[] = {
      // importStatement {account, newAccountName, ticks, importedFrom}: the
      // staged rows added in one change; the outcome kept for importLastOutcome.
      {"importStatement",
       [](const Json& doc, Json a, const ChangeContext& ctx) {
         const PreviewInput in = stagedInput(doc, optArg(a, "ticks"));
         const ImportPlan plan = stagedPlan(in);
         ImportRequest req;
         req.account = argString(a, "account");
         req.newAccountName = optText(a, "newAccountName");
         req.importedFrom = optText(a, "importedFrom", "csv");
         ImportOutcome out = applyImport(doc, in, plan, req, stampMillis(ctx.now).value_or(0), ctx.random);
         lastOutcome() = Json::obj({{"newIds", Json::array(std::move(out.newIds))},
                                    {"toast", out.error.empty() ? Json(out.toast) : Json()},
                                    {"reviewTransfers", out.reviewTransfers},
                                    {"error", out.error.empty() ? Json() : Json(out.error)}});
         if (out.error.empty()) clearStaged();
         return out.state;
       }},
  };
  registerOps(ops);
  registerTextOps(textOps);
  registerQueries(queries);
  registerChanges(changes);
}

void registerImportOps() {
  registerCsvReadOps();
  registerOverlapOps();
  registerImportPreviewOps();
}

}  // namespace tolvar
