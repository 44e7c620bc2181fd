/*
 * Answers what a transaction record means: which way its money went, whether it counts as
 * spending, income, savings or a deduction, whether it came from a bank, and which category or
 * profile it belongs to. Records are plain JSON, and functions that change one return a new value.
 * Most answers start from the type table, which gives the direction, and are then narrowed by the
 * pair id and the category. Bank rows are matched by provider key and imported rows by a
 * fingerprint of their content, with FingerprintPool remembering which held records are already
 * used. Records from a backup pass through sanitiseTransaction, which repairs or rejects them.
 */
#include "transactions/transaction_model.hpp"

#include <cmath>
#include <unordered_set>

#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "core/js_text.hpp"
#include "transactions/record_edit.hpp"

namespace tolvar {

const char* const kCannotDeleteSyncedMessage =
    "Synced from your bank, so it can\u2019t be deleted here. Remove the account in Settings to remove it.";
// Written into a record's transferReviewIssue by applyProviderUpdate when an update reverses the
// direction.
const char* const kBankChangedDirectionMessage = "The bank changed direction. Review this classification.";

namespace {

// recordText returns a reference, so its empty answer needs an object that outlives the call.
const std::string kEmpty;

// The type-table fields the classification reads.
const std::string& typeOf(const Json& tx) { return recordText(tx, "type"); }
const std::string& categoryOf(const Json& tx) { return recordText(tx, "category"); }

// A missing, non-numeric or infinite amount counts as 0, so sums stay finite. The sign is kept as
// stored.
double amountOf(const Json& tx) {
  const Json& a = tx.get("amount");
  return a.isNumber() && std::isfinite(a.asNumber()) ? a.asNumber() : 0;
}

}  // namespace

Json directionJson(Direction d) {
  switch (d) {
    case Direction::In: return Json("in");
    case Direction::Out: return Json("out");
    case Direction::None: break;
  }
  return Json();
}

// The order here is the order allowedTypes returns. The table is built once and never changed, so
// the pointers findTransactionType hands out stay valid. Transfer has no direction because it
// moves money between accounts without adding or removing any.
const std::vector<TransactionType>& transactionTypes() {
  static const std::vector<TransactionType> types = {
      {"expense", "Expense", Direction::Out, "", nullptr},
      {"income", "Income", Direction::In, "Income", nullptr},
      {"received", "Received", Direction::In, "",
       "Money received that you did not earn, such as a repayment or money from an account outside Tolvar."},
      {"sent", "Sent", Direction::Out, "",
       "Money moved out that was not spending, such as money sent to your own account outside Tolvar."},
      {"transfer", "Transfer", Direction::None, "Transfer", nullptr},
      {"invest", "Invest", Direction::Out, "Investments", nullptr},
      {"save", "Save", Direction::Out, "Savings", nullptr},
  };
  return types;
}

const TransactionType* findTransactionType(std::string_view code) {
  for (const auto& t : transactionTypes())
    if (code == t.code) return &t;
  return nullptr;
}

// A missing member and one that is not text both read as empty, so callers need no type check. The
// result may point into the record, which must outlive it.
const std::string& recordText(const Json& record, std::string_view key) {
  const Json* v = record.find(key);
  return v && v->isString() ? v->asString() : kEmpty;
}

// Truthiness is enough, so an id text such as a connectionId works as a flag.
bool recordFlag(const Json& record, std::string_view key) { return isTruthy(record.get(key)); }

// ---- Direction and type ----------------------------------------------

Direction directionOf(const Json& tx) {
  // An unknown or missing type has no direction, the same as a transfer.
  const TransactionType* t = findTransactionType(typeOf(tx));
  return t ? t->direction : Direction::None;
}

bool isInflow(const Json& tx) { return directionOf(tx) == Direction::In; }
bool isOutflow(const Json& tx) { return directionOf(tx) == Direction::Out; }

int directionSign(const Json& tx) {
  switch (directionOf(tx)) {
    case Direction::In: return 1;
    case Direction::Out: return -1;
    case Direction::None: break;
  }
  return 0;
}

// The sign comes from the direction and not from the stored number. An expense held as 42.5 or as
// -42.5 gives -42.5 either way, and a transfer gives 0.
double signedAmount(const Json& tx) {
  const int sign = directionSign(tx);
  if (sign == 0) return 0;
  // Rounded to whole cents before the sign is applied, so an inflow and an outflow of the same
  // size cancel exactly.
  return sign * (jsRound(std::fabs(amountOf(tx)) * 100) / 100);
}

std::string defaultCategoryFor(std::string_view type) {
  const TransactionType* t = findTransactionType(type);
  return t ? t->defaultCategory : "";
}

// The bank decides the direction, so its records may only move between types that share it: a bank
// expense can become sent, invest or save. A bank record of unknown type has no direction and is
// left with transfer alone.
std::vector<std::string> allowedTypes(const Json& tx) {
  std::vector<std::string> out;
  const bool bank = isBankSourced(tx);
  const Direction own = directionOf(tx);
  for (const auto& t : transactionTypes())
    if (!bank || t.direction == own) out.emplace_back(t.code);
  return out;
}

// Income filed under Transfer was moved rather than earned, so it is treated as received. The
// stored type is untouched, and functions that read typeOf still see income.
std::string effectiveType(const Json& tx) {
  const std::string& type = typeOf(tx);
  if (type == "income" && categoryOf(tx) == "Transfer") return "received";
  return type;
}

// ---- Provenance --------------------------------------------------------

std::optional<std::string> providerKey(const Json& tx) {
  // upId wins when a record has both. The prefix keeps the two kinds of id apart, so an upId of 7
  // and a bankTxId of 7 do not match each other.
  if (const std::string& up = recordText(tx, "upId"); !up.empty()) return "upId:" + up;
  if (const std::string& feed = recordText(tx, "bankTxId"); !feed.empty()) return "bankTxId:" + feed;
  return std::nullopt;
}

bool isBankSourced(const Json& tx) { return providerKey(tx).has_value(); }

bool isImported(const Json& tx) { return isBankSourced(tx) || recordFlag(tx, "importedFrom"); }

// applyProviderUpdate leaves these as held, except deductible, which it clears when the direction
// changes.
const std::vector<std::string>& annotationFields() {
  static const std::vector<std::string> fields = {"category", "profile",        "notes",  "deductible",
                                                  "receipt",  "categorySource", "gstFree"};
  return fields;
}

namespace {

// Returns the first match and skips entries that are not objects. The pointer refers into the
// list, so it must not be kept longer than the list.
const Json* findById(const Json& list, std::string_view id) {
  if (!list.isArray()) return nullptr;
  for (const Json& r : list.items())
    if (r.isObject() && recordText(r, "id") == id) return &r;
  return nullptr;
}

bool linked(const Json& account) { return recordFlag(account, "connectionId") || recordFlag(account, "bankAccountId"); }

}  // namespace

// A record the bank did not supply can be deleted. For the others the question is whether
// something still feeds the account.
bool canDelete(const Json& tx, const Json& accounts, const Json& connections) {
  if (!isBankSourced(tx)) return true;
  const std::string& account = recordText(tx, "account");
  const bool anyConnection = connections.isArray() && !connections.empty();
  // With no account named, nothing can be ruled out, so one existing connection is enough to
  // refuse.
  if (account.empty()) return !anyConnection;
  // An account that is found settles it alone, and the connections are not consulted.
  if (const Json* a = findById(accounts, account)) return !linked(*a);
  if (!connections.isArray()) return true;
  // The account text may name a connection directly, by label or by id, when no account record has
  // that id.
  for (const Json& c : connections.items())
    if (recordText(c, "label") == account || recordText(c, "id") == account) return false;
  return true;
}

// Starts from the held record, so whatever the update does not mention survives.
Json applyProviderUpdate(const Json& held, const Json& incoming) {
  Json next = held;
  // A field that is absent or null in the update means no news, and the held value stays.
  for (const char* field : {"amount", "date", "description", "account"}) {
    const Json* v = incoming.find(field);
    if (v && !v->isNull()) next = withValue(next, field, *v);
  }
  // Only a real reversal replaces the type. A held save stays a save when the update says expense,
  // since both are outflows, but an update saying income replaces it, clears deductible and asks
  // for a review. An update without a direction changes nothing here.
  const Direction in = directionOf(incoming);
  if (in != Direction::None && in != directionOf(held)) {
    next = withValue(next, "type", incoming.get("type"));
    next = withValue(next, "deductible", Json(false));
    next = withValue(next, "transferReviewIssue", Json(kBankChangedDirectionMessage));
  }
  const std::string& status = recordText(incoming, "status");
  if (!status.empty()) next = withValue(next, "status", incoming.get("status"));
  return next;
}

// Sorts incoming rows into fresh ones, which match no held record, and updates, which hold the
// whole merged record. A row that changes nothing is in neither list.
ProviderRows splitProviderRows(const Json& held, const Json& incoming) {
  // Maps provider key to position in held. If two held records share a key, the later one is
  // matched.
  std::unordered_map<std::string, size_t> index;
  if (held.isArray())
    for (size_t i = 0; i < held.size(); ++i)
      if (auto key = providerKey(held[i])) index[*key] = i;
  ProviderRows out;
  if (!incoming.isArray()) return out;
  for (const Json& row : incoming.items()) {
    auto key = providerKey(row);
    // A row without a provider key cannot be matched and is treated as fresh.
    auto it = key ? index.find(*key) : index.end();
    if (it == index.end()) {
      out.fresh.push_back(row);
      continue;
    }
    const Json& was = held[it->second];
    Json next = applyProviderUpdate(was, row);
    if (!next.same(was)) out.updates.push_back(std::move(next));
  }
  return out;
}

// ---- Import fingerprints ---------------------------------------------

namespace {

// `x || ""`: the value itself when isTruthy, else an empty text.
Json orEmptyText(const Json& v) { return isTruthy(v) ? v : Json(""); }

// String(x || ""), for the description.
std::string descriptionText(const Json& v) {
  // Null, 0, false and empty text all become empty, so they cannot produce different fingerprints.
  if (!isTruthy(v)) return "";
  switch (v.type()) {
    case Json::Type::String: return v.asString();
    case Json::Type::Number: return jsNumberToString(v.asNumber());
    case Json::Type::Bool: return "true";
    case Json::Type::Object: return "[object Object]";
    default: return "";
  }
}

}  // namespace

// The cafe-style form is stable: an expense of 42.5 on 2024-08-01 in "bank" described as
// WOOLWORTHS 12 SYDNEY gives ["bank","out","2024-08-01",4250,"woolworths 12 sydney"]. These texts
// are stored in importedAs, so a change to the format stops old records from matching.
std::string importFingerprint(const Json& tx) {
  // The text of [account, direction, date, cents, description] as dump()
  // writes it, written directly: every import compares each held row's
  // fingerprint, so no array is built for it.
  const Json& a = tx.get("amount");
  // Whole cents avoid differences in how a decimal is held. The sign is kept, so -5 and 5 differ.
  const double cents = a.isNumber() && std::isfinite(a.asNumber()) ? jsRound(a.asNumber() * 100) : 0;
  std::string out;
  out.reserve(96);
  out.push_back('[');
  auto textOrEmpty = [&](const Json& v) {
    if (!isTruthy(v))
      out += "\"\"";
    else if (v.isString())
      appendJsonString(out, v.asString());
    else
      v.dumpTo(out);
  };
  textOrEmpty(tx.get("account"));
  const Direction d = directionOf(tx);
  // The direction is used and not the type, so turning an expense into a save leaves the
  // fingerprint as it was.
  out += d == Direction::In ? ",\"in\"," : d == Direction::Out ? ",\"out\"," : ",null,";
  textOrEmpty(tx.get("date"));
  out.push_back(',');
  // The comparison also catches negative zero, which is written as plain 0.
  out += jsNumberToString(cents == 0 ? 0.0 : cents);
  out.push_back(',');
  // Letter case and runs of white space are levelled, so the same description spaced differently
  // still matches.
  appendJsonString(out, jsToLowerCase(collapseWhiteSpace(descriptionText(tx.get("description")))));
  out.push_back(']');
  return out;
}

namespace {
bool hasMember(const Json& r, std::string_view key) {
  const Json* v = r.find(key);
  return v && !v->isNull();
}
}  // namespace

// Called with a record before and after an edit. It stores the fingerprint from before, so that
// importing the same row again still finds the edited record.
Json keepImportFingerprint(const Json& held, const Json& next) {
  if (!held.isObject() || !next.isObject()) return next;
  if (!recordFlag(held, "importedFrom")) return next;
  // A list that already exists holds the earlier fingerprint, and adding the edited one would only
  // record text no import contained.
  if (hasMember(held, "importedAs") || hasMember(next, "importedAs")) return next;
  // The fingerprint reads these members only: an edit that left them all as
  // they were (the notes, the category) keeps it without writing it twice.
  bool same = true;
  // A member missing on either side falls through to the full comparison, which treats missing and
  // empty alike.
  for (const char* key : {"account", "type", "date", "amount", "description"}) {
    const Json* a = held.find(key);
    const Json* b = next.find(key);
    if (!a || !b || !(a->same(*b) || *a == *b)) {
      same = false;
      break;
    }
  }
  if (same) return next;
  std::string was = importFingerprint(held);
  // A changed member need not change the fingerprint. Expense to sent, or a change of letter case
  // in the description, ends here with nothing stored.
  if (was == importFingerprint(next)) return next;
  return next.with("importedAs", Json::arr({Json(std::move(was))}));
}

// Makes held answer to the fingerprint of other as well as its own, so a later import of either
// row matches it.
Json rememberFingerprint(const Json& held, const Json& other) {
  JsonArray list;
  const Json& seen = held.get("importedAs");
  // An imported record without a list starts with its own fingerprint. It has to be written now,
  // because keepImportFingerprint leaves a record alone once it has a list.
  if (seen.isArray())
    list = seen.items().toVector();
  else if (recordFlag(held, "importedFrom"))
    list.emplace_back(importFingerprint(held));
  const std::string key = importFingerprint(other);
  // Already known, so the held record is returned unchanged.
  for (const Json& k : list)
    if (k.isString() && k.asString() == key) return held;
  list.emplace_back(key);
  return held.with("importedAs", Json::array(std::move(list)));
}

// Records with the same key form a chain through entries_, linked by position so that growth of
// the vector cannot break it. New entries go at the end, which keeps the chain in held order.
void FingerprintPool::add(std::string key, size_t index) {
  entries_.push_back({index, kEnd});
  const size_t e = entries_.size() - 1;
  // try_emplace leaves an existing chain alone. Only then does the new entry need linking to the
  // old last one.
  auto [it, fresh] = byKey_.try_emplace(std::move(key), Chain{e, e, e});
  if (!fresh) {
    entries_[it->second.last].next = e;
    it->second.last = e;
  }
}

FingerprintPool::FingerprintPool(const Json& heldTransactions) {
  if (heldTransactions.isArray()) held_ = heldTransactions.items();
  // Kept for each record and not for each key, because a record can sit in several chains and
  // taking it through one must remove it from the others.
  taken_.assign(held_.size(), false);
  byKey_.reserve(held_.size());
  entries_.reserve(held_.size());
  for (size_t i = 0; i < held_.size(); ++i) {
    std::string own = importFingerprint(held_[i]);
    const Json& seen = held_[i].get("importedAs");
    if (!seen.isArray() || seen.empty()) {
      // The common case: one key, no set needed to keep it once.
      add(std::move(own), i);
      continue;
    }
    // An importedAs list may repeat a text or contain the record's own fingerprint. The set keeps
    // the record from entering the same chain twice.
    std::unordered_set<std::string> keys;
    auto once = [&](std::string key) {
      if (keys.insert(key).second) add(std::move(key), i);
    };
    once(std::move(own));
    for (const Json& k : seen.items())
      if (k.isString()) once(k.asString());
  }
}

// Gives the position of the first unused held record matching the row and marks it used. Two
// identical coffees held and three in the import give two matches, and the third returns nothing
// and counts as new.
std::optional<size_t> FingerprintPool::take(const Json& row) {
  auto it = byKey_.find(importFingerprint(row));
  if (it == byKey_.end()) return std::nullopt;
  // A reference, so the chain remembers how far it has come. Taken records are never released, so
  // skipped entries need no second look.
  size_t& at = it->second.at;
  while (at != kEnd && taken_[entries_[at].index]) at = entries_[at].next;
  if (at == kEnd) return std::nullopt;
  const size_t index = entries_[at].index;
  at = entries_[at].next;
  taken_[index] = true;
  return index;
}

// The held records no row has claimed, in their original order. The answer depends on the take
// calls made so far.
JsonArray FingerprintPool::left() const {
  JsonArray out;
  for (size_t i = 0; i < held_.size(); ++i)
    if (!taken_[i]) out.push_back(held_[i]);
  return out;
}

// ---- Classification -----------------------------------------------------

bool isPaired(const Json& tx) { return !recordText(tx, "transferPairId").empty(); }
// Paired legs and transfers stay within the user's own accounts, so counting them would inflate
// both income and spending.
bool isExternalFlow(const Json& tx) { return !isPaired(tx) && typeOf(tx) != "transfer"; }
bool isIncome(const Json& tx) { return effectiveType(tx) == "income" && isExternalFlow(tx); }
// Unlike isIncome, this does not ask about pairing, so a paired leg of type received also passes.
bool isReceived(const Json& tx) { return effectiveType(tx) == "received"; }
bool isSent(const Json& tx) { return effectiveType(tx) == "sent"; }
bool isExternalIn(const Json& tx) { return isInflow(tx) && isExternalFlow(tx); }
bool isExternalOut(const Json& tx) { return isOutflow(tx) && isExternalFlow(tx); }
// Looks at the type only, so an expense filed under Investments or Savings passes here and is
// dropped later by isSpending.
bool isExpense(const Json& tx) { return typeOf(tx) == "expense" && isExternalFlow(tx); }

// Money in these categories is moved or earned rather than spent, whatever the type says.
bool isNonSpendingCategory(std::string_view c) {
  return c == "Investments" || c == "Savings" || c == "Transfer" || c == "Income";
}

bool isSpending(const Json& tx) { return isExpense(tx) && !isNonSpendingCategory(categoryOf(tx)); }

// Received money filed under a spending category is read as that spending coming back. Without a
// category it is just received, and under Tax it is not a refund of spending.
bool isRefund(const Json& tx) {
  if (typeOf(tx) != "received" || !isExternalFlow(tx)) return false;
  const std::string& c = categoryOf(tx);
  return !c.empty() && !isNonSpendingCategory(c) && c != "Tax";
}

// A refund is negative, so a plain sum nets it off: an expense of 50 and a refund of 20 in the
// same category give 30. Records that are neither add 0.
double spendAmount(const Json& tx) {
  if (isSpending(tx)) return amountOf(tx);
  if (isRefund(tx)) return -amountOf(tx);
  return 0;
}

bool countsInSpending(const Json& tx) { return isSpending(tx) || isRefund(tx); }

// Covers both ways of recording an investment: the invest type, or an expense in the Investments
// category. isSpending leaves out the second, so it is not counted twice.
bool isInvesting(const Json& tx) {
  if (!isExternalFlow(tx)) return false;
  const std::string& type = typeOf(tx);
  return type == "invest" || (type == "expense" && categoryOf(tx) == "Investments");
}

bool isDeductibleExpense(const Json& tx) { return isExpense(tx) && recordFlag(tx, "deductible"); }

bool isDeductionRefund(const Json& tx) {
  return effectiveType(tx) == "received" && isExternalFlow(tx) && recordFlag(tx, "deductible");
}

// Added up in whole cents so that long lists do not drift: 0.10 and 0.20 are 10 and 20, giving 30
// and then 0.3. Refunds can outweigh expenses, so the result may be negative.
double netDeductions(const Json& transactions) {
  int64_t cents = 0;
  if (transactions.isArray())
    for (const Json& tx : transactions.items()) {
      if (isDeductibleExpense(tx))
        cents += amountCents(amountOf(tx));
      else if (isDeductionRefund(tx))
        cents -= amountCents(amountOf(tx));
    }
  return static_cast<double>(cents) / 100;
}

std::string deductibleLabel(const Json& tx) {
  if (isDeductibleExpense(tx)) return "Yes";
  if (isDeductionRefund(tx)) return "Refund of a deduction";
  return "No";
}

namespace {
bool isSaveAccount(const Json& accounts, std::string_view id) {
  const Json* a = findById(accounts, id);
  return a && recordText(*a, "type") == "save";
}
}  // namespace

// A paired transfer has two legs, and only the inflow into a savings account counts, so the amount
// is taken once. Unpaired records have a single side and are judged by type or category.
bool isSavingsIn(const Json& tx, const Json& accounts) {
  if (isPaired(tx)) return isInflow(tx) && isSaveAccount(accounts, recordText(tx, "account"));
  if (!isExternalFlow(tx)) return false;
  const std::string& type = typeOf(tx);
  return type == "save" || (type == "expense" && categoryOf(tx) == "Savings");
}

// The leg of a pair already sits in the goal, so its own account is the answer, while an unpaired
// record names the goal in toAccount. It does not check isSavingsIn itself, so ask that first.
std::optional<std::string> savingsInAccount(const Json& tx, const Json& accounts) {
  if (isPaired(tx)) {
    const std::string& own = recordText(tx, "account");
    if (!own.empty()) return own;
    return std::nullopt;
  }
  const std::string& to = recordText(tx, "toAccount");
  if (!to.empty()) return to;
  return std::nullopt;
}

// Only a paired outflow leg counts. An unpaired outflow from a savings account does not.
bool isSavingsOut(const Json& tx, const Json& accounts) {
  return isPaired(tx) && isOutflow(tx) && isSaveAccount(accounts, recordText(tx, "account"));
}

std::optional<std::string> savingsOutAccount(const Json& tx, const Json& accounts) {
  if (!isSavingsOut(tx, accounts)) return std::nullopt;
  return recordText(tx, "account");
}

// ---- Categories and profiles --------------------------------------------

const std::vector<DefaultCategory>& defaultCategories() {
  // The order is the one categoryList shows. A null colour becomes the grey fallback there, and
  // the last member marks categories for which ambiguousCategoryNote gives a note.
  static const std::vector<DefaultCategory> list = {
    {"Food & Drink", "🍜", "#fb923c", "Personal", false},
    {"Groceries", "🛒", "#4ade80", "Personal", false},
    {"Transport", "🚌", "#60a5fa", "Personal", true},
    {"Fuel", "⛽", "#fbbf24", "Personal", true},
    {"Utilities", "💡", "#1FB6D4", "Personal", true},
    {"Rent & Housing", "🏠", "#f472b6", "Personal", false},
    {"Shopping", "🛍️", "#B07CF0", "Personal", false},
    {"Subscriptions", "📱", "#E26FD0", "Personal", true},
    {"Investments", "📈", "#7c6fcd", "Personal", false},
    {"Savings", "💰", "#60a5fa", "Personal", false},
    {"Tax", "🧾", "#7C8DF5", "Personal", false},
    {"Income", "💵", "#4ade80", "Contractor", false},
    {"Uni", "🎓", "#818cf8", "Personal", true},
    {"Personal Care", "🧴", "#F2789F", "Personal", false},
    {"Travel", "✈️", "#38bdf8", "Personal", true},
    {"Insurance", "🛡️", "#12A594", "Personal", true},
    {"Gym & Sport", "🏋️", "#fb923c", "Personal", false},
    {"Miscellaneous", "📦", nullptr, "Personal", false},
    {"Transfer", "↔️", "#94a3b8", "Personal", false},
  };
  return list;
}

const DefaultCategory* findDefaultCategory(std::string_view name) {
  for (const auto& c : defaultCategories())
    if (name == c.name) return &c;
  return nullptr;
}

// Defaults come first, then the user's own categories. Deleting a name hides it in both groups.
Json categoryList(const Json& settings) {
  std::unordered_set<std::string> deleted;
  const Json& del = settings.get("deletedCategories");
  if (del.isArray())
    for (const Json& d : del.items())
      if (d.isString()) deleted.insert(d.asString());
  const Json& customs = settings.get("customCategories");
  // A custom entry with a default's name restyles that default and does not add a second one. The
  // first such entry is used.
  auto custom = [&](std::string_view name) -> const Json* {
    if (!customs.isArray()) return nullptr;
    for (const Json& c : customs.items())
      if (c.isObject() && recordText(c, "name") == name) return &c;
    return nullptr;
  };
  JsonArray out;
  for (const auto& d : defaultCategories()) {
    if (deleted.count(d.name)) continue;
    std::string emoji = d.emoji;
    std::string color = d.color ? d.color : "";
    if (const Json* c = custom(d.name)) {
      // Only non-empty values replace the default's, so an entry with just a colour keeps the
      // emoji.
      if (!recordText(*c, "emoji").empty()) emoji = recordText(*c, "emoji");
      if (!recordText(*c, "color").empty()) color = recordText(*c, "color");
    }
    if (color.empty()) color = "#888";
    out.push_back(Json::obj({{"name", d.name}, {"emoji", emoji}, {"color", color}, {"isDefault", true}}));
  }
  if (customs.isArray()) {
    std::unordered_set<std::string> seen;
    for (const Json& c : customs.items()) {
      const std::string& name = recordText(c, "name");
      // The name is added to seen last, after the other tests have passed. The first of several
      // entries with one name is kept.
      if (name.empty() || findDefaultCategory(name) || deleted.count(name) || !seen.insert(name).second) continue;
      const std::string& color = recordText(c, "color");
      out.push_back(Json::obj({{"name", name},
                               {"emoji", recordText(c, "emoji")},
                               {"color", color.empty() ? std::string("#888") : color},
                               {"isDefault", false}}));
    }
  }
  return Json::array(std::move(out));
}

std::optional<std::string> ambiguousCategoryNote(std::string_view category) {
  const DefaultCategory* d = findDefaultCategory(category);
  if (!d || !d->ambiguous) return std::nullopt;
  return std::string(category) + " can be Personal or Contractor. Change it if this was for work.";
}

Json defaultProfiles() {
  static const Json profiles = Json::arr({
      Json::obj({{"name", "Personal"}, {"color", "#60a5fa"}, {"taxType", "salary"}}),
      Json::obj({{"name", "Contractor"}, {"color", "#fbbf24"}, {"taxType", "business"}}),
      Json::obj({{"name", "Employee"}, {"color", "#fbbf24"}, {"taxType", "salary"}}),
  });
  return profiles;
}

// Custom profiles replace the defaults completely. A missing or empty list brings the defaults
// back.
Json profileList(const Json& settings) {
  const Json& custom = settings.get("customProfiles");
  if (custom.isArray() && !custom.empty()) return custom;
  return defaultProfiles();
}

// Only an empty profile becomes Personal. A stored "Unassigned" is returned as it is.
std::string profileOf(const Json& tx) {
  const std::string& p = recordText(tx, "profile");
  return p.empty() ? "Personal" : p;
}

// Accepts a bare name or a profile record. Unassigned comes first because it has no tax type at
// all, then an explicit taxType, and only then the guess from the name.
std::optional<std::string> profileTaxType(const Json& profile) {
  const std::string name = profile.isString() ? profile.asString() : recordText(profile, "name");
  if (name == kUnassigned) return std::nullopt;
  if (const std::string& t = recordText(profile, "taxType"); !t.empty()) return t;
  const std::string lower = jsToLowerCase(name);
  // Matches part of the lower-cased name, so "Contractor" contains "contract" and gives business.
  // A name with none of these words gives salary.
  for (const char* word : {"contract", "business", "abn", "sole trader", "freelance", "company", "trading"})
    if (lower.find(word) != std::string::npos) return "business";
  return "salary";
}

// ---- Records read from a backup -------------------------------------------

namespace {

// A real calendar day written exactly YYYY-MM-DD, years 1900 to 2100.
bool isCalendarDate(const std::string& s) {
  // Rules out longer forms before parsing, such as 2024-08-01T09:30 with its 16 characters.
  if (s.size() != 10) return false;
  const std::optional<CivilDate> d = parseIsoDate(s);
  return d && isValidCalendarDate(d->year, d->month, d->day);
}

// String(x) for the text fields, with objects (and null) as empty text.
Json asText(const Json& v) {
  switch (v.type()) {
    case Json::Type::String: return v;
    case Json::Type::Number: return Json(jsNumberToString(v.asNumber()));
    case Json::Type::Bool: return Json(v.asBool() ? "true" : "false");
    default: return Json("");
  }
}

}  // namespace

// Returns an empty Json for a record that cannot be used, and otherwise the record with its text
// fields and amount put in order. Without an id, a real date or a finite amount there is nothing
// sensible to repair.
Json sanitiseTransaction(const Json& record) {
  if (!record.isObject() || !recordFlag(record, "id")) return Json();
  const Json& date = record.get("date");
  if (!date.isString() || !isCalendarDate(date.asString())) return Json();
  const Json& amount = record.get("amount");
  if (!amount.isNumber() || !std::isfinite(amount.asNumber()) ||
      std::fabs(amount.asNumber()) > MAX_AMOUNT)
    return Json();
  Json next = record;
  // Only members that are present and not text are converted. An absent one stays absent, so no
  // empty fields are added.
  for (const char* field : {"description", "category", "account", "fromAccount", "toAccount", "profile", "notes",
                            "type", "merchant", "time"}) {
    const Json* v = next.find(field);
    if (v && !v->isString()) next = next.with(field, asText(*v));
  }
  // Read after the conversion, so a numeric type is judged as text and rejected. An empty type is
  // allowed. The reference points into next and must not be used once next is assigned again.
  const std::string& type = recordText(next, "type");
  if (!type.empty() && !findTransactionType(type)) return Json();
  // The direction carries the sign, so amounts are held as positive: -20 becomes 20.
  if (amount.asNumber() < 0) next = next.with("amount", Json(-amount.asNumber()));
  return next;
}

}  // namespace tolvar
