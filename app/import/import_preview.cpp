/*
 * Turns the comparison of statement rows with held transactions into a plan, shows that plan as
 * the dialog's model, and carries it out as a new state. planImport decides which rows go in;
 * importPreviewModel and applyImport only read its result, so both must get the same input the
 * plan was made from. The plan refers to rows and possible duplicates by position, which makes the
 * order of those lists part of the contract. The remaining functions build the dialog's choices,
 * labels and notices.
 */
#include "import/import_preview.hpp"

#include <algorithm>
#include <cmath>

#include "core/js_text.hpp"
#include "core/state_document.hpp"
#include "import/import_hooks.hpp"
#include "planning/date_display.hpp"
#include "planning/money.hpp"
#include "transactions/account_model.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// The result refers into `accounts`, or to a static null when no id matches, and applyImport
// recognises an unknown account by that null.
const Json& accountById(const Json& accounts, std::string_view id) {
  static const Json none;
  if (accounts.isArray())
    for (const Json& a : accounts.items())
      if (recordText(a, "id") == id) return a;
  return none;
}

std::string plural(size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string rowLabel(const Json& tx) {
  const std::string& d = recordText(tx, "description");
  return formatDate(recordText(tx, "date")) + " \u00b7 " + (d.empty() ? std::string("(no description)") : d);
}

std::string count(size_t n) { return formatWholeNumber(static_cast<double>(n)); }

}  // namespace

// Computed once for a staged row so that later previews need not read its Json again. Amounts
// become whole cents here, which keeps the totals exact; a missing amount counts as 0.
RowFacts rowFacts(const Json& tx) {
  RowFacts f;
  f.account = recordText(tx, "account");
  f.date = recordText(tx, "date");
  f.cents = amountCents(tx.get("amount").numberOr(0));
  f.inflow = isInflow(tx);
  f.moneyKey = overlapMoneyKey(tx);
  return f;
}

// A null `given` means the comparison is made here; otherwise it is copied and must belong to the
// same held and incoming lists. When `in.facts` is set it must run parallel to `in.rows`, since
// both are read with the same index.
ImportPlan planImport(const PreviewInput& in, const ImportComparison* given) {
  ImportPlan plan;
  plan.comparison = given ? *given : compareImport(in.held, in.rows);
  const ImportComparison& c = plan.comparison;
  const JsonList rows = in.rows.isArray() ? in.rows.items() : JsonList();
  // Whether a row's account is linked, asked once an account.
  std::map<std::string, bool, std::less<>> linkedAccounts;
  auto isLinkedRow = [&](size_t i) {
    const std::string& account = in.facts ? (*in.facts)[i].account : recordText(rows[i], "account");
    auto it = linkedAccounts.find(account);
    if (it == linkedAccounts.end())
      it = linkedAccounts.emplace(account, isLinkedAccount(accountById(in.accounts, account))).first;
    return it->second;
  };
  // Where else the rows are held is only asked when anything is held.
  const bool anyHeld = in.held.isArray() && !in.held.empty();
  std::vector<bool> freshLinked(c.fresh.size());
  // Rows neither exactly matched nor from a linked account. Possible duplicates belong here
  // whether ticked or not, so ticking does not change the answer about other accounts.
  JsonArray remaining;
  for (size_t k = 0; k < c.fresh.size(); ++k) {
    freshLinked[k] = isLinkedRow(c.fresh[k]);
    if (freshLinked[k])
      ++plan.linkedRows;
    else if (anyHeld)
      remaining.push_back(rows[c.fresh[k]]);
  }
  // Both vectors run parallel to `c.possible`. A linked entry keeps `ticked` false and is passed
  // over again below, so it ends up neither in `toImport` nor in `leftOut`.
  plan.ticked.resize(c.possible.size());
  plan.linked.resize(c.possible.size());
  for (size_t k = 0; k < c.possible.size(); ++k) {
    const PossibleDuplicate& p = c.possible[k];
    plan.linked[k] = isLinkedRow(p.incoming);
    if (plan.linked[k]) {
      ++plan.linkedRows;
      continue;
    }
    remaining.push_back(rows[p.incoming]);
    // Ticks are keyed by position in `c.possible`, not by row number. Without a tick the
    // comparison's own `skip` decides: if entry 0 has skip true and entry 1 has skip false, ticks
    // {0: true} leave both ticked, and no ticks leave only entry 1 ticked.
    auto t = in.ticks.find(k);
    plan.ticked[k] = t != in.ticks.end() ? t->second : !p.skip;
  }
  if (anyHeld) plan.elsewhere = findElsewhere(in.held, remaining, in.accounts);
  // The rows to import keep the statement's order.
  for (size_t k = 0; k < c.fresh.size(); ++k)
    if (!freshLinked[k]) plan.toImport.push_back(c.fresh[k]);
  // The two lists hold different indices: `toImport` gets row numbers, `leftOut` gets positions in
  // `c.possible`, because applyImport needs the matched held row as well.
  for (size_t k = 0; k < c.possible.size(); ++k) {
    if (plan.linked[k]) continue;
    if (plan.ticked[k])
      plan.toImport.push_back(c.possible[k].incoming);
    else
      plan.leftOut.push_back(k);
  }
  // Fresh rows 0 and 3 with a ticked row 1 arrive as 0, 3, 1 and become 0, 1, 3.
  std::sort(plan.toImport.begin(), plan.toImport.end());
  return plan;
}

Json importPreviewModel(const PreviewInput& in, const ImportPlan& plan) {
  const ImportComparison& c = plan.comparison;
  const JsonList rows = in.rows.isArray() ? in.rows.items() : JsonList();
  JsonMembers m;
  JsonArray notes;
  if (in.linesAbove > 0)
    notes.push_back(Json("The " + plural(in.linesAbove, "line") + " above the column headings " +
                         (in.linesAbove == 1 ? "was" : "were") + " left out."));
  if (plan.elsewhere) {
    const Elsewhere& e = *plan.elsewhere;
    std::string note = count(e.count) + " of these are already in " +
                       accountDisplayName(in.accounts, e.account.get("id")) + ". ";
    note += isLinkedAccount(e.account)
                ? "Your bank fills that account by itself, so importing them here would count them twice."
                : "Check the account above: importing them into another one would count them twice.";
    notes.push_back(Json(std::move(note)));
  }
  m.emplace_back("notes", Json::array(std::move(notes)));

  JsonArray possible;
  for (size_t k = 0; k < c.possible.size(); ++k) {
    // Skipping leaves gaps, so "index" carries the original position: with entry 1 of three
    // linked, the model lists 0 and 2, and ticks sent back under those numbers still meet the
    // right entries in planImport.
    if (plan.linked[k]) continue;
    const PossibleDuplicate& p = c.possible[k];
    const Json& row = rows[p.incoming];
    possible.push_back(Json::obj({{"index", static_cast<double>(k)},
                                  {"ticked", static_cast<bool>(plan.ticked[k])},
                                  {"label", rowLabel(row)},
                                  {"already", "Already here: " + rowLabel(in.held[p.held])},
                                  {"amount", formatSignedMoney(signedAmount(row))}}));
  }
  // Taken before `possible` is moved into the model below.
  const size_t possibleCount = possible.size();
  m.emplace_back("possibleTitle", "Possibly already in Tolvar: " + count(possibleCount));
  m.emplace_back("possibleHelp",
                 "The amount matches something in this account on or near that day, under another name. Tick the ones "
                 "to import as well.");
  m.emplace_back("possible", Json::array(std::move(possible)));

  int64_t inCents = 0, outCents = 0;
  std::string first, last;
  for (size_t i : plan.toImport) {
    // Filled only when no facts were handed in. It stands outside the condition because `f` may
    // refer to it for the rest of the loop body.
    RowFacts own;
    if (!in.facts) own = rowFacts(rows[i]);
    const RowFacts& f = in.facts ? (*in.facts)[i] : own;
    (f.inflow ? inCents : outCents) += f.cents;
    // Dates are compared as text, so this finds the earliest and latest only for a form that sorts
    // as text, such as 2024-03-09. An empty `first` or `last` means no date has been taken yet.
    if (first.empty() || f.date < first) first = f.date;
    if (last.empty() || f.date > last) last = f.date;
  }
  JsonArray summary;
  auto line = [&](std::string label, std::string value) {
    summary.push_back(Json::obj({{"label", std::move(label)}, {"value", std::move(value)}}));
  };
  // This line and the In and Out totals are always present, while the other counts appear only
  // above zero. The date range needs at least one row, as `first` and `last` are empty without
  // one.
  line("To import", count(plan.toImport.size()));
  if (c.exact > 0) line("Already in Tolvar (skipped)", count(c.exact));
  if (plan.linkedRows > 0) line("From an account your bank fills (not imported)", count(plan.linkedRows));
  if (in.unreadable > 0) line("Unreadable rows", count(in.unreadable));
  if (in.transfers > 0) line("Transfers between your accounts (not imported)", count(in.transfers));
  if (!plan.toImport.empty()) line("Date range", formatDate(first) + " to " + formatDate(last));
  // Cents are divided only after summing, so 12345 becomes 123.45 with no rounding error gathered
  // along the way.
  line("In", "$" + formatMoney(static_cast<double>(inCents) / 100));
  line("Out", "$" + formatMoney(static_cast<double>(outCents) / 100));
  m.emplace_back("summary", Json::array(std::move(summary)));

  JsonArray few;
  for (size_t k = 0; k < plan.toImport.size() && k < 4; ++k) {
    const Json& tx = rows[plan.toImport[k]];
    const std::string& d = recordText(tx, "description");
    few.push_back(Json::obj({{"date", formatDate(recordText(tx, "date"))},
                             {"description", d.empty() ? std::string("(no description)") : d},
                             {"amount", formatSignedMoney(signedAmount(tx))}}));
  }
  m.emplace_back("firstFewTitle", "First few");
  m.emplace_back("firstFew", Json::array(std::move(few)));
  m.emplace_back("toImport", static_cast<double>(plan.toImport.size()));
  m.emplace_back("exactCount", static_cast<double>(c.exact));
  // Counts unticked possible duplicates only; linked ones are in the summary's own line.
  m.emplace_back("leftOut", static_cast<double>(plan.leftOut.size()));
  m.emplace_back("importLabel", plan.toImport.empty() ? std::string("Import") : "Import " + count(plan.toImport.size()));
  // Matches applyImport, which refuses a plan with nothing to import.
  m.emplace_back("canImport", !plan.toImport.empty());
  return Json::object(std::move(m));
}

Json importDialogTexts() {
  return Json::obj({
      {"title", "Import"},
      {"intro",
       "Pick a bank statement, as a PDF or a CSV from your internet banking, or a Tolvar backup. The file is read on "
       "this device and nothing is sent anywhere."},
      {"accept", ".pdf,.csv,.json,application/pdf,text/csv,application/json"},
      {"chooseFile", "Choose a file\u2026"},
      {"reading", "Reading the statement\u2026"},
      {"comparing", "Comparing with what Tolvar holds\u2026"},
      {"accountLabel", "Import into account"},
      {"newAccountOption", "+ New account\u2026"},
      {"newAccountLabel", "New account name"},
      {"newAccountPlaceholder", "e.g. CBA Everyday"},
      {"profileLabel", "Profile"},
      {"headerCheckbox", "First row is a header"},
      {"columnsLabel", "Columns"},
      {"pickers", Json::arr({Json::obj({{"role", "date"}, {"label", "Date *"}}),
                             Json::obj({{"role", "description"}, {"label", "Description *"}}),
                             Json::obj({{"role", "amount"}, {"label", "Amount"}}),
                             Json::obj({{"role", "debit"}, {"label", "Debit"}}),
                             Json::obj({{"role", "credit"}, {"label", "Credit"}})})},
      {"cancel", "Cancel"},
      {"close", "\u00d7"},
      {"closeLabel", "Close"},
      {"import", "Import"},
      {"undo", "Undo"},
      {"pdfNotYet",
       "Tolvar cannot read PDF statements here yet. Export your transactions from internet banking as CSV and choose "
       "that."},
      {"backupNotYet",
       "Restoring a Tolvar backup is not available in this dialog yet. It reads CSV statements from internet banking "
       "for now."},
  });
}

// Linked accounts are not offered, in keeping with planImport, which never imports their rows. An
// account without an id is dropped too, since the choice is returned by id.
Json importChoices(const Json& state) {
  const Json& accounts = state.get("accounts");
  JsonArray options;
  if (accounts.isArray())
    for (const Json& a : accounts.items())
      if (!isLinkedAccount(a) && isSpendableAccount(a) && !recordText(a, "id").empty())
        options.push_back(Json::obj({{"id", a.get("id")}, {"label", accountDisplayName(accounts, a.get("id"))}}));
  // "new" stands in for an account id when no existing account qualifies.
  const Json preselected = options.empty() ? Json("new") : options.front().get("id");
  JsonArray profiles{Json(kUnassigned)};
  const Json list = profileList(state);
  std::vector<std::string> named;
  if (list.isArray())
    for (const Json& p : list.items()) {
      // A profile may be a plain string or a record with a name. kUnassigned already heads the
      // list, so it is filtered out here to avoid offering it twice.
      const std::string name = p.isString() ? p.asString() : recordText(p, "name");
      if (!name.empty() && name != kUnassigned) named.push_back(name);
    }
  for (const std::string& n : named) profiles.emplace_back(n);
  // A single named profile is preselected; with none or several, the choice stays at kUnassigned.
  return Json::obj({{"accounts", Json::array(std::move(options))},
                    {"account", preselected},
                    {"profiles", Json::array(std::move(profiles))},
                    {"profile", named.size() == 1 ? named.front() : std::string(kUnassigned)}});
}

// `width` is a minimum, and a longer header extends the list. Values count from 0 and labels from
// 1: header {"Date", ""} with width 3 gives "1. Date" for 0, then "Column 2" and "Column 3"; -1
// means no column.
Json columnOptions(const CsvRow& header, size_t width) {
  JsonArray out{Json::obj({{"value", -1}, {"label", "None"}})};
  for (size_t c = 0; c < std::max(width, header.size()); ++c) {
    const std::string h = c < header.size() ? trimText(header[c]) : std::string();
    const std::string n = std::to_string(c + 1);
    out.push_back(Json::obj({{"value", static_cast<double>(c)}, {"label", h.empty() ? "Column " + n : n + ". " + h}}));
  }
  return Json::array(std::move(out));
}

std::string missingRolesNotice(const std::vector<std::string>& missing) {
  std::string roles;
  for (const std::string& r : missing) roles += (roles.empty() ? "" : ", ") + r;
  return "Couldn't identify: " + roles + ". Map the columns below.";
}

std::string notCsvNotice() {
  return "Could not read that file: it is not a CSV. Export your transactions from internet banking as CSV and choose "
         "that.";
}

std::string readErrorNotice(std::string_view error) {
  return "Could not read that file: " + (error.empty() ? std::string("it is not a CSV Tolvar can read.") : std::string(error));
}

// With 3 and 2 this reads "Imported 3 transactions · skipped 2 already present"; the second part
// goes when nothing was skipped.
std::string importedToast(size_t imported, size_t skipped) {
  std::string t = "Imported " + count(imported) + (imported == 1 ? " transaction" : " transactions");
  if (skipped > 0) t += " \u00b7 skipped " + count(skipped) + " already present";
  return t;
}

namespace {

// Numbers in [0, 1) for record ids: the caller's random bytes seed a
// generator, so a large import needs only a few of them.
class IdRandom {
 public:
  // The same bytes give the same sequence, and an empty vector leaves the fixed starting value.
  // Unsigned arithmetic wraps, so any number of bytes may be folded in.
  explicit IdRandom(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) seed_ = seed_ * 131 + b;
  }
  // One SplitMix64 step: the state advances by an odd constant, so it runs through all 64-bit
  // values before repeating, and the shifts and multiplications scramble a copy of it.
  double next() {
    uint64_t z = (seed_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the
    // largest result is still below 1.
    return static_cast<double>(z >> 11) / 9007199254740992.0;
  }

 private:
  uint64_t seed_ = 0x243F6A8885A308D3ull;
};

}  // namespace

// Rows keep the account they were read with: `req.account` is only checked here, or becomes the
// new account's id, so it must be the one the rows already carry.
ImportOutcome applyImport(const Json& state, const PreviewInput& in, const ImportPlan& plan, const ImportRequest& req,
                          double nowMs, const std::vector<uint8_t>& random) {
  ImportOutcome out;
  // Set first so that each early return hands back the document unchanged along with its error.
  out.state = state;
  Json accounts = state.get("accounts");
  if (!accounts.isArray()) accounts = Json::array();
  if (!req.newAccountName.empty()) {
    if (auto msg = validateAccountName(state, req.newAccountName)) {
      out.error = msg->message;
      return out;
    }
  } else if (accountById(accounts, req.account).isNull()) {
    out.error = "Choose the account to import into.";
    return out;
  }
  if (plan.toImport.empty()) {
    out.error = "There is nothing new to import.";
    return out;
  }
  const JsonList rows = in.rows.items();
  IdRandom ids(random);
  JsonArray added;
  added.reserve(plan.toImport.size());
  for (size_t i : plan.toImport) {
    std::string id = newRecordId(nowMs, ids.next());
    // Copied before the id is moved into the row. All rows share `nowMs`, so it is the number from
    // `ids` that varies from one id to the next.
    out.newIds.emplace_back(id);
    Json tx = rows[i];
    tx = std::move(tx).with("id", Json(std::move(id)));
    added.push_back(std::move(tx).with("importedFrom", Json(req.importedFrom)));
  }
  JsonArray names;
  const Json cats = categoryList(state);
  if (cats.isArray())
    for (const Json& c : cats.items()) names.push_back(c.get("name"));
  const Json memory = state.get("merchantCategories");
  // Runs before the lists are joined, so remembered categories reach the new rows only and held
  // ones keep theirs.
  Json fresh = import_hooks::applyMerchantMemory(Json::array(std::move(added)), memory, Json::array(std::move(names)));

  // Left-out duplicates are remembered on their match, so the same row is an
  // exact duplicate next time.
  Json held = state.get("transactions");
  if (!held.isArray()) held = Json::array();
  if (!plan.leftOut.empty()) {
    // Must come before the new rows are put in front, because `p.held` is a position in the held
    // list alone.
    JsonArrayEdit edit(held);
    for (size_t k : plan.leftOut) {
      const PossibleDuplicate& p = plan.comparison.possible[k];
      // Reads back from `edit` rather than `held`, so two left-out rows matching the same
      // transaction are both remembered.
      if (p.held < edit.size()) edit.set(p.held, rememberFingerprint(edit[p.held], rows[p.incoming]));
    }
    held = edit.done();
  }
  // New rows go first, in statement order, followed by the held ones.
  JsonArray list = fresh.items().toVector();
  list.reserve(list.size() + held.size());
  for (const Json& tx : held.items()) list.push_back(tx);
  Json next = state.with("transactions", Json::array(std::move(list)));
  if (!req.newAccountName.empty()) {
    NewAccount spec;
    // The imported rows refer to the account by this id, so it is taken from the request and not
    // made here.
    spec.id = req.account;
    spec.name = trimText(req.newAccountName);
    next = next.with("accounts", accounts.pushed(newAccountRecord(accounts, spec)));
  }
  out.state = next;
  // Skipped means exact matches plus unticked duplicates: 5 and 2 give 7. Rows from linked
  // accounts are not counted.
  out.toast = importedToast(plan.toImport.size(), plan.comparison.exact + plan.leftOut.size());
  // Asked of the joined list, since a new row's counterpart may be a transaction held before.
  // `out.newIds` is copied because the caller still needs it.
  out.reviewTransfers =
      import_hooks::transferCandidatesInvolve(next.get("transactions"), Json::array(JsonArray(out.newIds)));
  return out;
}

}  // namespace tolvar
