/*
 * Reads, checks and builds account records held as JSON, and rewrites the references that
 * transactions, holdings and pledges keep to them. Inputs are never changed in place: each
 * function returns a new value, or the one it was given when nothing differs. Ids are compared
 * exactly, while most name checks go through nameKey, which ignores case and outer spaces.
 * References are rewritten through remapFields, both when names become ids and when ids become
 * names for export. A form's balance goes through startingBalanceFor to parseStartingBalance, and
 * a bank connection gets its account from accountForConnection, which builds on newAccountRecord.
 */
#include "transactions/account_model.hpp"

#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "core/js_text.hpp"
#include "transactions/record_edit.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

namespace {

const Json& accountsOf(const Json& state) { return state.get("accounts"); }

// The result points into `accounts` and lives only as long as it does; accountDisplayName relies
// on this to compare addresses. An empty id finds nothing, so a record without an id is never
// matched by accident. Only `id` is read, which lets connectionRemovedWith search the connections
// with it too.
const Json* accountById(const Json& accounts, std::string_view id) {
  if (!accounts.isArray() || id.empty()) return nullptr;
  for (const Json& a : accounts.items())
    if (a.isObject() && recordText(a, "id") == id) return &a;
  return nullptr;
}

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// String(id) for a reference that may not be text; empty for none.
std::string idText(const Json& id) {
  // Null, empty text, 0 and false all count as no reference.
  if (!isTruthy(id)) return "";
  if (id.isString()) return id.asString();
  if (id.isNumber()) return jsNumberToString(id.asNumber());
  // False has already left as not truthy, so only true gets here.
  if (id.isBool()) return "true";
  return id.dump();
}

}  // namespace

const std::vector<std::string>& accountPalette() {
  static const std::vector<std::string> palette = {"#fbbf24", "#a78bfa", "#4ade80", "#60a5fa",
                                                   "#f472b6", "#2dd4bf", "#fb923c"};
  return palette;
}

// The colour follows the count, not the colours in use: with seven colours and eight accounts
// held, 8 % 7 = 1 picks the second.
std::string nextAccountColor(const Json& accounts) {
  const size_t held = accounts.isArray() ? accounts.size() : 0;
  return accountPalette()[held % accountPalette().size()];
}

// Either field is enough to make the account linked; a field holding null does not count.
bool isLinkedAccount(const Json& account) {
  return recordFlag(account, "connectionId") || recordFlag(account, "bankAccountId");
}

// "invest" and "investment" are two spellings of one type and must be treated alike, as kindOf and
// accountTypeHelp also do. An unknown or absent type counts as spendable.
bool isSpendableAccount(const Json& account) {
  const std::string& type = recordText(account, "type");
  return type != "investment" && type != "invest" && type != "save";
}

Json unlinkedAccounts(const Json& accounts) {
  JsonArray out;
  if (accounts.isArray())
    for (const Json& a : accounts.items())
      if (!isLinkedAccount(a)) out.push_back(a);
  return Json::array(std::move(out));
}

Json saveTypeAccounts(const Json& state) {
  JsonArray out;
  const Json& accounts = accountsOf(state);
  if (accounts.isArray())
    for (const Json& a : accounts.items())
      if (recordText(a, "type") == "save") out.push_back(a);
  return Json::array(std::move(out));
}

bool looksLikeSavings(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    const std::string s = asciiLower(t);
    // The search goes on after a failed hit, so "savvy saver" fails at 0 on "v" and passes at 6 on
    // "e". When "sav" ends the text, at + 3 equals the size, which compare accepts as an empty
    // piece.
    for (size_t at = s.find("sav"); at != std::string::npos; at = s.find("sav", at + 1)) {
      // "sav" then "e", "er" or "ing"; "er" starts with "e".
      if (s.compare(at + 3, 1, "e") == 0 || s.compare(at + 3, 3, "ing") == 0) return true;
    }
  }
  return false;
}

std::string accountTypeHelp(std::string_view type) {
  if (type == "invest" || type == "investment")
    return "Trading account. Deposits show as invested, excluded from total balance.";
  if (type == "save") return "Savings account. Deposits show as saved, and are not yours to spend.";
  return "Everyday account, included in total balance.";
}

std::string accountShortCode(const Json& account, std::string_view fallback) {
  if (const std::string& s = recordText(account, "short"); !s.empty()) return s;
  std::string code;
  for (char c : recordText(account, "name")) {
    // The bytes of a non-ASCII UTF-8 character all fail this test, so the cut at five can never
    // split a character.
    if (!isAsciiAlnum(c)) continue;
    code.push_back(c);
    if (code.size() == 5) break;
  }
  if (code.empty()) return std::string(fallback);
  return asciiUpper(code);
}

// A reference that matches no account is shown as its own text, so an old account name held in a
// transaction stays readable.
std::string accountLabel(const Json& accounts, const Json& id) {
  const std::string text = idText(id);
  if (text.empty()) return "";
  if (const Json* a = accountById(accounts, text)) return recordText(*a, "name");
  return text;
}

// The bubble is added only when another account's name has the same key, so "Everyday" becomes
// "Everyday (CBA)" beside " everyday " but stays plain on its own. An unknown or empty reference
// falls back to accountLabel.
std::string accountDisplayName(const Json& accounts, const Json& id) {
  const std::string text = idText(id);
  const Json* a = accountById(accounts, text);
  if (!a) return accountLabel(accounts, id);
  const std::string& name = recordText(*a, "name");
  const std::string& bubble = recordText(*a, "short");
  if (bubble.empty()) return name;
  const std::string key = nameKey(name);
  // The account is told apart by address, not by id, so it never counts as its own namesake.
  for (const Json& other : accounts.items())
    if (&other != a && other.isObject() && nameKey(recordText(other, "name")) == key)
      return name + " (" + bubble + ")";
  return name;
}

// `id` must not be empty: an absent field reads as empty text, so an empty id would match a
// transaction that merely lacks one of the three fields.
bool touchesAccount(const Json& tx, std::string_view id) {
  return recordText(tx, "account") == id || recordText(tx, "fromAccount") == id || recordText(tx, "toAccount") == id;
}

namespace {

// Only fields that are present are passed to `fn`, so no field is added to a record. `v` points
// into `record`, not `next`, and so stays valid while `next` is replaced.
Json remapFields(const Json& record, std::initializer_list<const char*> fields, const AccountRefFn& fn) {
  if (!record.isObject()) return record;
  Json next = record;
  for (const char* f : fields)
    if (const Json* v = record.find(f)) next = withValue(next, f, fn(*v));
  return next;
}

Json remapCollection(const Json& state, const char* key, std::initializer_list<const char*> fields,
                     const AccountRefFn& fn) {
  const Json* list = state.find(key);
  if (!list || !list->isArray()) return state;
  Json next = mapItems(*list, [&](const Json& r) { return remapFields(r, fields, fn); });
  // Handing back the same state when no item changed lets callers detect a change with same() and
  // skip needless writes.
  return next.same(*list) ? state : state.with(key, next);
}

}  // namespace

// Each pass works on the result of the one before, so all three collections end up in one state.
// `fn` receives whatever the field holds, null and numbers included, and must return what it does
// not mean to change.
Json remapAccountRefs(const Json& state, const AccountRefFn& fn) {
  if (!state.isObject()) return state;
  Json next = remapCollection(state, "transactions", {"account", "fromAccount", "toAccount"}, fn);
  next = remapCollection(next, "holdings", {"account"}, fn);
  return remapCollection(next, "pledges", {"from", "goal"}, fn);
}

Json resolveAccountNames(const Json& state) {
  const Json& accounts = accountsOf(state);
  if (!accounts.isArray() || accounts.empty()) return state;
  std::unordered_set<std::string> ids;
  // All ids under a name are gathered, not just the first, so that a shared name can be recognised
  // as ambiguous.
  std::unordered_map<std::string, std::vector<std::string>> byName;
  for (const Json& a : accounts.items()) {
    if (!a.isObject()) continue;
    ids.insert(recordText(a, "id"));
    byName[nameKey(recordText(a, "name"))].push_back(recordText(a, "id"));
  }
  return remapAccountRefs(state, [&](const Json& ref) -> Json {
    if (!ref.isString()) return ref;
    const std::string& text = ref.asString();
    // An id wins over a name: text that is already some account's id is left alone even if another
    // account is called that. This also makes a second run change nothing, since the first leaves
    // ids behind.
    if (text.empty() || text == kUnassigned || ids.count(text)) return ref;
    auto it = byName.find(nameKey(text));
    // A name shared by two accounts, such as "Bills" and "bills ", cannot say which one is meant,
    // so the reference keeps its text. An account without an id cannot be a target either.
    if (it == byName.end() || it->second.size() != 1 || it->second.front().empty()) return ref;
    return Json(it->second.front());
  });
}

// An incoming account takes one of three ways: its id is known and it is skipped, its name and
// bubble match a held account and its id is mapped to that one, or it is added. The caller still
// has to apply `idMap` to the incoming references, for which remapAccountRefs is suited.
AccountMerge mergeAccountLists(const Json& held, const Json& incoming) {
  AccountMerge out;
  if (!incoming.isArray()) return out;
  std::unordered_set<std::string> ids;
  if (held.isArray())
    for (const Json& a : held.items()) ids.insert(recordText(a, "id"));
  JsonMembers idMap;
  for (const Json& inc : incoming.items()) {
    if (!inc.isObject()) continue;
    const std::string& id = recordText(inc, "id");
    if (ids.count(id)) continue;
    const Json* same = nullptr;
    if (held.isArray()) {
      const std::string key = nameKey(recordText(inc, "name"));
      // Names are compared by key but bubbles exactly, so "everyday" with "CBA" matches "Everyday"
      // with "CBA" but not with "ING". The first match wins.
      for (const Json& h : held.items())
        if (nameKey(recordText(h, "name")) == key && recordText(h, "short") == recordText(inc, "short")) {
          same = &h;
          break;
        }
    }
    if (same) {
      idMap.emplace_back(id, Json(recordText(*same, "id")));
      continue;
    }
    // Recording the id here means a second incoming account with the same id is skipped, not added
    // twice.
    ids.insert(id);
    out.added.push_back(inc);
  }
  out.idMap = Json::object(std::move(idMap));
  return out;
}

// Display names are used so that two accounts of one name stay distinct in the export through
// their bubbles.
Json accountNamesForExport(const Json& transactions, const Json& accounts) {
  return mapItems(transactions, [&](const Json& tx) {
    return remapFields(tx, {"account", "fromAccount", "toAccount"},
                       [&](const Json& ref) { return Json(accountDisplayName(accounts, ref)); });
  });
}

Json fieldMessageJson(const FieldMessage& m) {
  JsonMembers ms = {{"field", Json(m.field)}, {"message", Json(m.message)}};
  // `missing` is written only when true, so other messages have just two members.
  if (m.missing) ms.emplace_back("missing", Json(true));
  return Json::object(std::move(ms));
}

std::optional<FieldMessage> validateAccountName(const Json& state, std::string_view name, std::string_view except,
                                                const Json* siblings) {
  const std::string trimmed = trimText(name);
  if (trimmed.empty()) return FieldMessage{"name", "Enter an account name."};
  // This comparison is exact, so "unassigned" in lower case is accepted as a name.
  if (trimmed == kUnassigned)
    return FieldMessage{"name",
                        "\"Unassigned\" is how Tolvar marks a transaction with no account, so an account cannot be "
                        "called that."};
  // Compared below with nameKey of each stored name, so this must fold the typed text the way
  // nameKey does, or duplicates would get through.
  const std::string key = jsToLowerCase(trimmed);
  const Json& pool = siblings ? *siblings : accountsOf(state);
  if (pool.isArray())
    for (const Json& a : pool.items()) {
      if (!a.isObject() || nameKey(recordText(a, "name")) != key) continue;
      // The account being edited may keep its own name; with an empty `except` no account is
      // passed over.
      if (!except.empty() && recordText(a, "id") == except) continue;
      if (siblings) return FieldMessage{"name", "This bank already has an account called \"" + trimmed + "\"."};
      return FieldMessage{"name", "There is already an account called \"" + trimmed +
                                      "\". Choose it from the list, or name this one differently."};
    }
  return std::nullopt;
}

Json startingBalanceJson(const StartingBalance& b) {
  // After a date error `balance` already holds the typed amount, but only the error is written.
  if (b.error) return Json::obj({{"error", fieldMessageJson(*b.error)}});
  return Json::obj({{"balance", Json(b.balance)},
                    {"balanceDate", b.balanceDate ? Json(*b.balanceDate) : Json()}});
}

StartingBalance parseStartingBalance(std::string_view balanceText, std::string_view dateText, std::string_view today,
                                     bool required) {
  StartingBalance out;
  // Only white space, "$" and "," go; what is left must be a plain amount.
  std::string text;
  // The loop drops only the plain space, so other white space has to be collapsed to it first.
  // "-$1,250.5" becomes "-1250.5".
  for (char c : collapseWhiteSpace(balanceText))
    if (c != ' ' && c != '$' && c != ',') text.push_back(c);
  // An optional blank amount returns 0 with no date, and the date text is not even looked at.
  if (text.empty()) {
    if (required)
      out.error = FieldMessage{"balance", "Enter the starting balance. Enter 0 if the account started empty.", true};
    return out;
  }
  size_t i = text[0] == '-' ? 1 : 0;
  const size_t digitsStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  bool wellFormed = i > digitsStart;
  if (wellFormed && i < text.size()) {
    // Steps over whatever character ended the digits; the check below requires it to be a point.
    // "12.345" gives 3 decimals and "12." gives 0, so both fail, and ".5" has already failed for
    // want of a leading digit.
    const size_t point = i++;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const size_t decimals = i - point - 1;
    wellFormed = text[point] == '.' && i == text.size() && decimals >= 1 && decimals <= 2;
  }
  if (!wellFormed) {
    out.error = FieldMessage{"balance", "Enter the starting balance as an amount, like 1250.00."};
    return out;
  }
  // The scan has let through only an optional minus, digits and at most two decimals, so
  // exponents, hex and "inf" never reach strtod.
  const double value = std::strtod(text.c_str(), nullptr);
  // Digits too many for a double become infinity, which this test refuses as well.
  if (std::fabs(value) > MAX_AMOUNT) {
    out.error = FieldMessage{"balance", "A starting balance can be at most $" +
                                            std::string(MAX_AMOUNT_TEXT) + "."};
    return out;
  }
  out.balance = jsRound(value * 100) / 100;
  if (trimText(dateText).empty()) return out;
  std::optional<std::string> date = parseTypedDate(dateText);
  if (!date) {
    out.error = FieldMessage{"date", "Enter the day that balance was true, as dd/mm/yyyy."};
    return out;
  }
  // Both dates are yyyy-mm-dd text, where text order is date order; `today` must be in that form.
  // Today itself is allowed.
  if (*date > today) {
    out.error = FieldMessage{"date", "The starting date cannot be in the future."};
    return out;
  }
  out.balanceDate = std::move(date);
  return out;
}

// A linked account ignores the form's texts: it keeps its old balance and date if it was linked
// before, and starts from 0 with no date if it was manual or new. A manual account must have a
// balance typed in.
StartingBalance startingBalanceFor(const Json& old, const Json& edited, std::string_view today) {
  if (isLinkedAccount(edited)) {
    StartingBalance out;
    if (old.isObject() && isLinkedAccount(old)) {
      out.balance = old.get("balance").numberOr(0);
      const Json& d = old.get("balanceDate");
      if (d.isString() && !d.asString().empty()) out.balanceDate = d.asString();
    }
    return out;
  }
  return parseStartingBalance(recordText(edited, "balanceText"), recordText(edited, "dateText"), today, true);
}

Json newAccountRecord(const Json& accounts, const NewAccount& spec) {
  // A record with only a name makes accountShortCode derive the bubble from it, with "ACC" when
  // the name has no ASCII letter or digit.
  Json named = Json::obj({{"name", spec.name}});
  return Json::obj({
      {"id", spec.id},
      {"name", spec.name},
      {"short", accountShortCode(named, "ACC")},
      {"color", nextAccountColor(accounts)},
      {"type", spec.type.empty() ? std::string("bank") : spec.type},
      {"note", ""},
      {"connectionId", spec.connectionId},
      {"bankAccountId", Json()},
      {"payLink", Json()},
      {"apiBalance", Json()},
      {"balance", 0},
      {"balanceDate", Json()},
  });
}

// The result is not put into the state; a new record has to be stored by the caller. `newId` is
// used only when no account holds the connection yet.
Json accountForConnection(const Json& state, const Json& connection, std::string_view newId) {
  const Json& accounts = accountsOf(state);
  const std::string& connId = recordText(connection, "id");
  if (accounts.isArray() && !connId.empty())
    for (const Json& a : accounts.items())
      if (recordText(a, "connectionId") == connId) return a;
  std::string base = trimText(recordText(connection, "label"));
  if (base.empty()) base = "Bank";
  auto taken = [&](const std::string& name) {
    if (name == kUnassigned) return true;
    if (accounts.isArray())
      for (const Json& a : accounts.items())
        if (recordText(a, "name") == name) return true;
    return false;
  };
  std::string name = base;
  // Numbering starts at 2 and takes the first free name: with "Up" and "Up (2)" held, the next is
  // "Up (3)". "Unassigned" counts as taken, so it becomes "Unassigned (2)".
  for (int n = 2; taken(name); ++n) name = base + " (" + std::to_string(n) + ")";
  return newAccountRecord(accounts, {std::string(newId), name, "bank", connId.empty() ? Json() : Json(connId)});
}

Json connectionRemovedWith(const Json& state, const Json& account) {
  const std::string& connId = recordText(account, "connectionId");
  if (connId.empty()) return Json();
  const Json& connections = state.get("apiConnections");
  const Json* conn = accountById(connections, connId);
  // A connection of type "bankfeed" is never offered for removal, even when this is its last
  // account.
  if (!conn || recordText(*conn, "type") == "bankfeed") return Json();
  const Json& accounts = accountsOf(state);
  const std::string& own = recordText(account, "id");
  // While another account still uses the connection it has to stay, so null is returned.
  if (accounts.isArray())
    for (const Json& a : accounts.items())
      if (recordText(a, "connectionId") == connId && recordText(a, "id") != own) return Json();
  return *conn;
}

Json accountKinds() {
  static const Json kinds = Json::arr({
      Json::obj({{"id", "debit"}, {"label", "Debit"}, {"type", "bank"}, {"kind", "debit"}}),
      Json::obj({{"id", "credit"}, {"label", "Credit card"}, {"type", "bank"}, {"kind", "credit"}}),
      Json::obj({{"id", "savings"}, {"label", "Savings"}, {"type", "save"}, {"kind", Json()}}),
      Json::obj({{"id", "investing"}, {"label", "Investing"}, {"type", "investment"}, {"kind", Json()}}),
  });
  return kinds;
}

// `type` is looked at before `kind`, so an investment account that carries kind "credit" still
// reads as "investing".
std::string kindOf(const Json& account) {
  const std::string& type = recordText(account, "type");
  if (type == "save") return "savings";
  if (type == "investment" || type == "invest") return "investing";
  if (recordText(account, "kind") == "credit") return "credit";
  return "debit";
}

Json kindFields(std::string_view kind) {
  // Held in a local so that the array outlives the loop; a range-for over accountKinds().items()
  // may not keep the temporary alive.
  const Json kinds = accountKinds();
  for (const Json& k : kinds.items())
    if (recordText(k, "id") == kind || recordText(k, "label") == kind)
      return Json::obj({{"type", k.get("type")}, {"kind", k.get("kind")}});
  return Json::obj({{"type", "bank"}, {"kind", "debit"}});
}

}  // namespace tolvar
