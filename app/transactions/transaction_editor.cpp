/*
 * Backs the dialog that adds and edits a transaction. A draft is a flat JSON object with the
 * amount as text; it is started or read from a record, moved by choices of type, category or
 * account, checked, and turned into a record that goes into a new state. Saving, the plan of
 * messages and the dialog's contents share the same checks and record builder, so they agree.
 * State and drafts are never changed in place. Bank-sourced records take a narrower path
 * throughout, since only some of their members may be edited.
 */
#include "transactions/transaction_editor.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "core/js_text.hpp"
#include "core/op_args.hpp"
#include "planning/date_display.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/balances.hpp"
#include "transactions/categorise_memory.hpp"
#include "transactions/ledger_links.hpp"
#include "transactions/ledger_view.hpp"
#include "transactions/record_edit.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

StaleEdit::StaleEdit() : std::runtime_error("That transaction was deleted, so this edit was not saved.") {}
// The base class is built first and copies the message, so moving `m` into `field` afterwards
// loses nothing.
FieldError::FieldError(FieldMessage m) : std::runtime_error(m.message), field(std::move(m)) {}

namespace {

// Returns a reference, not a copy, so the draft has to outlive the result.
const std::string& text(const Json& draft, std::string_view key) { return recordText(draft, key); }

// A trading account may carry either of two type names, and both have to be accepted.
bool isTrading(const Json& a) {
  const std::string& t = recordText(a, "type");
  return t == "investment" || t == "invest";
}
bool isSavings(const Json& a) { return recordText(a, "type") == "save"; }

// The pointer leads into `accounts` and lasts only as long as that does. An empty id finds
// nothing, and of two accounts with the same id the first wins.
const Json* accountById(const Json& accounts, std::string_view id) {
  if (!accounts.isArray() || id.empty()) return nullptr;
  for (const Json& a : accounts.items())
    if (recordText(a, "id") == id) return &a;
  return nullptr;
}

// The position of the transaction with `id` in the list. Positions are
// remembered from the last list asked about and checked against this one, so
// the saves of an editing session do not walk the whole ledger each time.
std::optional<size_t> indexOfTransaction(const Json& list, std::string_view id) {
  // Kept between calls. It is only a hint, since the list asked about next may have changed.
  static std::unordered_map<std::string, uint32_t> positions;
  if (!list.isArray() || id.empty()) return std::nullopt;
  const JsonList& items = list.items();
  // Trusts a remembered position only if it still lies inside this list and the record there has
  // the id. After a new record is put at the front each position is one too low, and this check is
  // what rejects them.
  const auto known = [&]() -> std::optional<size_t> {
    auto it = positions.find(std::string(id));
    if (it != positions.end() && it->second < items.size() && recordText(items[it->second], "id") == id)
      return it->second;
    return std::nullopt;
  };
  if (auto i = known()) return i;
  // Rebuilds the whole map from this list. An id that is not in the list gets here on each call,
  // because nothing can be remembered for it.
  positions.clear();
  positions.reserve(items.size());
  // emplace does not replace an entry, so the first of several records with the same id is the one
  // found.
  for (uint32_t i = 0; i < items.size(); ++i) positions.emplace(recordText(items[i], "id"), i);
  return known();
}

// Null for a new draft, whose id is empty, and for a draft whose record has been deleted.
// Otherwise a pointer into the state's own list, valid while `state` is.
const Json* storedOf(const Json& state, const Json& draft) {
  const Json& list = state.get("transactions");
  const auto i = indexOfTransaction(list, text(draft, "id"));
  return i ? &list.items()[*i] : nullptr;
}

bool bankDraft(const Json& state, const Json& draft) {
  const Json* s = storedOf(state, draft);
  return s && isBankSourced(*s);
}

// The accounts the "Account" grid offers for the type.
std::vector<const Json*> sourceAccounts(const Json& state, const Json& draft, std::string_view type) {
  std::vector<const Json*> out;
  const Json& accounts = state.get("accounts");
  if (!accounts.isArray()) return out;
  // A bank-sourced record cannot move to another account, so its own is the only one offered, or
  // none if that account is gone.
  if (const Json* s = storedOf(state, draft); s && isBankSourced(*s)) {
    if (const Json* a = accountById(accounts, recordText(*s, "account"))) out.push_back(a);
    return out;
  }
  for (const Json& a : accounts.items()) {
    const bool linked = isLinkedAccount(a);
    // Saving may draw on any spendable account. Spending and investing take neither linked,
    // trading nor savings accounts, and the remaining types refuse only linked ones.
    if (type == "save") {
      if (isSpendableAccount(a)) out.push_back(&a);
    } else if (type == "expense" || type == "invest") {
      if (!linked && !isTrading(a) && !isSavings(a)) out.push_back(&a);
    } else if (!linked) {
      out.push_back(&a);
    }
  }
  return out;
}

// Trading accounts for invest; any other type gets the savings accounts. Linked accounts are left
// out of both.
std::vector<const Json*> destinationAccounts(const Json& state, std::string_view type) {
  std::vector<const Json*> out;
  const Json& accounts = state.get("accounts");
  if (!accounts.isArray()) return out;
  for (const Json& a : accounts.items())
    if (!isLinkedAccount(a) && (type == "invest" ? isTrading(a) : isSavings(a))) out.push_back(&a);
  return out;
}

bool contains(const std::vector<const Json*>& list, std::string_view id) {
  for (const Json* a : list)
    if (recordText(*a, "id") == id) return true;
  return false;
}

// The first default category that counts as spending, or an empty name when the list has none.
std::string firstSpendingCategory(const Json& state) {
  const Json cats = categoryList(state);
  for (const Json& c : cats.items())
    if (c.get("isDefault").boolOr(false) && !isNonSpendingCategory(recordText(c, "name")))
      return recordText(c, "name");
  return "";
}

// Empty when the category is not a default one or is a default without a profile of its own, which
// callers read as leaving the profile alone.
std::string categoryProfile(std::string_view category) {
  const DefaultCategory* d = findDefaultCategory(category);
  return d && d->profile ? std::string(d->profile) : std::string();
}

std::string accountName(const Json& state, std::string_view id) {
  return accountDisplayName(state.get("accounts"), Json(id));
}

constexpr const char* kColors[][2] = {{"expense", "#f87171"}, {"income", "#4ade80"}, {"received", "#38bdf8"},
                                      {"sent", "#fbbf24"},    {"transfer", "#94a3b8"}, {"invest", "#a78bfa"},
                                      {"save", "#60a5fa"}};

// An unknown type gives an empty colour.
std::string typeColor(std::string_view type) {
  for (const auto& c : kColors)
    if (type == c[0]) return c[1];
  return "";
}

// What goal `goal` holds set aside from account `source`, in cents; nothing
// when the goal is no savings goal.
std::optional<int64_t> heldFrom(const Json& state, std::string_view goal, std::string_view source, const Json& except) {
  // Two kinds of empty answer are kept apart: nothing when `goal` is missing or no savings goal,
  // and 0 when it is a goal that holds nothing from `source`.
  const Json* g = accountById(state.get("accounts"), goal);
  if (!g || !isSavingsGoal(*g)) return std::nullopt;
  Json list = state.get("transactions");
  // The transaction being edited is counted with amount 0, so that its own stored amount does not
  // reduce what is available to it. A transfer that took 20 out of a pot of 50 is checked against
  // 50, not 30.
  if (except.isString() && !except.asString().empty())
    list = mapItems(list, [&](const Json& t) {
      return recordText(t, "id") == except.asString() ? t.with("amount", Json(0)) : t;
    });
  // Each pot lists, for one goal, the cents held from each source account.
  const SetAsidePots pots = computeSetAsidePots(state.get("accounts"), list);
  for (const auto& [id, tally] : pots.pots)
    if (id == goal)
      for (const auto& [src, cents] : tally)
        if (src == source) return cents;
  return 0;
}

// Turns cents into dollars only for display: 1250 becomes 12.5 before formatting.
std::string centsMoney(int64_t cents) {
  return formatSignedMoney(static_cast<double>(cents) / 100.0, false, MoneyFormat::Money);
}

}  // namespace

// ---- Starting values -------------------------------------------------------

Json newTransactionDraft(const Json& state, std::string_view today) {
  const Json empty = Json::object();
  // An object without an id matches no stored record, so the accounts for a plain expense come
  // back, and the first is preselected below.
  const auto sources = sourceAccounts(state, empty, "expense");
  // The amount is text because it is what the user types. It stays text until transactionRecord
  // reads it as a number.
  return Json::obj({{"id", Json("")},
                    {"type", Json("expense")},
                    {"amount", Json("")},
                    {"date", Json(today)},
                    {"description", Json("")},
                    {"notes", Json("")},
                    {"account", Json(sources.empty() ? std::string() : recordText(*sources[0], "id"))},
                    {"fromAccount", Json("")},
                    {"toAccount", Json("")},
                    {"category", Json(firstSpendingCategory(state))},
                    {"profile", Json(kUnassigned)},
                    {"deductible", Json(false)},
                    {"gstFree", Json(false)}});
}

Json draftOfTransaction(const Json& tx) {
  // The effective type can differ from the stored one, so the dialog opens on the type the record
  // is treated as.
  const std::string type = effectiveType(tx);
  // A missing or unusable amount becomes NAN here and an empty field below, so the user sees a
  // blank and not a zero.
  const double amount = tx.get("amount").numberOr(NAN);
  std::string from = recordText(tx, "fromAccount");
  // A transfer stored without a source falls back to its own account. For other types the source
  // stays empty.
  if (from.empty() && type == "transfer") from = recordText(tx, "account");
  return Json::obj({{"id", Json(recordText(tx, "id"))},
                    {"type", Json(type)},
                    {"amount", Json(std::isfinite(amount) ? jsNumberToString(amount) : std::string())},
                    {"date", Json(recordText(tx, "date"))},
                    {"description", Json(recordText(tx, "description"))},
                    {"notes", Json(recordText(tx, "notes"))},
                    {"account", Json(recordText(tx, "account"))},
                    {"fromAccount", Json(from)},
                    {"toAccount", Json(recordText(tx, "toAccount"))},
                    {"category", Json(recordText(tx, "category"))},
                    {"profile", Json(profileOf(tx))},
                    {"deductible", Json(recordFlag(tx, "deductible"))},
                    {"gstFree", Json(recordFlag(tx, "gstFree"))}});
}

// ---- Moving the draft --------------------------------------------------------

Json draftWithType(const Json& state, const Json& draft, std::string_view type) {
  const TransactionType* tt = findTransactionType(type);
  // An unknown type leaves the draft as it was.
  if (!tt) return draft;
  if (const Json* s = storedOf(state, draft); s && isBankSourced(*s)) {
    // A bank-sourced record can be only some of the types, and choosing one outside them leaves
    // the draft unchanged.
    const auto allowed = allowedTypes(*s);
    if (std::find(allowed.begin(), allowed.end(), type) == allowed.end()) return draft;
  }
  // A copy of the old type, needed further down after `d` has taken the new one.
  const std::string before = text(draft, "type");
  Json d = withValue(draft, "type", Json(type));
  // A type with a default category brings it along. One with an empty default keeps what was
  // chosen, except received and sent, which take their default even when it is empty.
  if (*tt->defaultCategory || type == "received" || type == "sent")
    d = withValue(d, "category", Json(tt->defaultCategory));
  if (type == "received" || type == "sent") d = withValue(d, "deductible", Json(false));
  if (type == "invest" || type == "save") {
    const auto dests = destinationAccounts(state, type);
    // A destination that still suits the new type is kept. Going from invest to save replaces a
    // trading account by the first savings account, or by an empty id if there is none.
    if (!contains(dests, text(d, "toAccount")))
      d = withValue(d, "toAccount", Json(dests.empty() ? std::string() : recordText(*dests[0], "id")));
    const auto sources = sourceAccounts(state, d, type);
    // If no account suits, the old one is left in place so that the field is not emptied.
    if (!contains(sources, text(d, "account")) && !sources.empty())
      d = withValue(d, "account", Json(recordText(*sources[0], "id")));
  } else if (type != "transfer") {
    const auto sources = sourceAccounts(state, d, type);
    // Save offers spendable accounts by a rule of its own, so an account picked there may not be
    // offered for the new type. Coming from another type the account is left alone.
    if (before == "save" && !contains(sources, text(d, "account")) && !sources.empty())
      d = withValue(d, "account", Json(recordText(*sources[0], "id")));
  } else if (text(d, "fromAccount").empty()) {
    // The account already chosen becomes the side the money left, unless a source was picked
    // before.
    d = withValue(d, "fromAccount", Json(text(d, "account")));
  }
  // An expense has to end up in a spending category, so one left behind by another type is
  // replaced as well as an empty one.
  if (type == "expense" && (text(d, "category").empty() || isNonSpendingCategory(text(d, "category"))))
    d = withValue(d, "category", Json(firstSpendingCategory(state)));
  // Only expenses and refunds can be deductible, so the tick does not survive a move to another
  // type.
  if (type != "expense" && type != "received") d = withValue(d, "deductible", Json(false));
  return d;
}

Json draftWithCategory(const Json& state, const Json& draft, std::string_view category) {
  (void)state;
  Json d = withValue(draft, "category", Json(category));
  // The profile follows the category only when the category names one; otherwise the user's choice
  // stands.
  if (const std::string p = categoryProfile(category); !p.empty()) d = withValue(d, "profile", Json(p));
  return d;
}

Json draftWithAccount(const Json& state, const Json& draft, std::string_view accountId) {
  const Json* a = accountById(state.get("accounts"), accountId);
  // An id that names no account changes nothing.
  if (!a) return draft;
  const std::string& type = text(draft, "type");
  // Choosing a trading or savings account while spending means money going into it, so the type
  // changes and the account becomes the destination, not the source.
  if ((type == "expense" || type == "invest" || type == "save") && !isLinkedAccount(*a) &&
      (isTrading(*a) || isSavings(*a))) {
    Json d = draftWithType(state, draft, isTrading(*a) ? "invest" : "save");
    // draftWithType picks the first destination by itself, or keeps an earlier one, so the account
    // actually chosen has to be set after it.
    return withValue(d, "toAccount", Json(accountId));
  }
  return withValue(draft, "account", Json(accountId));
}

// ---- Save checks ---------------------------------------------------------------

std::optional<FieldMessage> checkTransactionSave(const Json& state, const Json& draft, bool receiptBusy) {
  // `missing` marks a field that was left empty or not chosen, as opposed to one holding a value
  // that cannot be accepted.
  auto fail = [](const char* field, std::string message, bool missing = false) {
    return std::optional<FieldMessage>(FieldMessage{field, std::move(message), missing});
  };
  // The checks run in a fixed order and stop at the first failure, so at most one field is named
  // at a time.
  if (receiptBusy) return fail("receipt", "The receipt is still being read. Save again in a moment.");
  const std::string amountText = trimText(text(draft, "amount"));
  if (amountText.empty()) return fail("amount", "Enter the amount.", true);
  const double amount = jsNumberFromText(amountText);
  // Text that is no number is caught by isfinite, since comparing NAN with 0 would let it through.
  if (!std::isfinite(amount) || amount <= 0) return fail("amount", "Enter an amount above $0.");
  if (amount > MAX_AMOUNT)
    return fail("amount", "That is larger than Tolvar can record exactly, which is at most $" +
                              std::string(MAX_AMOUNT_TEXT) + ".");
  // 12.345 is refused and not rounded, so what is stored is what was typed.
  if (!isWholeCents(amount)) return fail("amount", "Enter the amount to the cent, with at most two decimal places.");
  const std::string& date = text(draft, "date");
  if (date.empty() || !parseIsoDate(date)) return fail("date", "Enter the date.", true);
  const std::string& type = text(draft, "type");
  // Invest and save may leave this empty, because transactionRecord then writes a description from
  // the destination's name.
  if (type != "invest" && type != "save" && trimText(text(draft, "description")).empty())
    return fail("description", "Enter a description, such as the shop or who paid you.", true);
  if (type == "transfer") {
    const std::string& from = text(draft, "fromAccount");
    const std::string& to = text(draft, "toAccount");
    if (from.empty() || from == kUnassigned) return fail("fromAccount", "Choose the account the money left.", true);
    if (to.empty()) return fail("toAccount", "Choose the account it went to.", true);
    if (from == to) return fail("toAccount", "Choose a different account from the one it left.");
    const Json* dest = accountById(state.get("accounts"), to);
    const Json* stored = storedOf(state, draft);
    // A destination the stored record already had is accepted again, so an old transfer can still
    // have its note or date edited.
    const bool newlyChosen = !stored || recordText(*stored, "toAccount") != to;
    // A connected account gets its arrivals from its bank. The one exception is taking back money
    // that is only set aside: the source is then the goal, the destination is the account the
    // money never left, and the amount may not exceed what is held.
    if (dest && isLinkedAccount(*dest) && newlyChosen)
      if (const auto held = heldFrom(state, from, to, draft.get("id")))
        if (amount > static_cast<double>(*held) / 100.0 + 0.001)
          return fail("toAccount", *held > 0 ? "Only " + centsMoney(*held) + " of this is set aside from " +
                                                   accountName(state, to) + "."
                                             : accountName(state, to) + " is connected, so its bank reports what arrives.");
    // Transfers are finished here: the draft's own account is not looked at, since the record
    // takes it from the source.
    return std::nullopt;
  }
  // A bank-sourced record keeps the account it already has, so an empty field in its draft does
  // not stop the save.
  if (text(draft, "account").empty() && !bankDraft(state, draft))
    return fail("account", "Add an account first, with Add account in Settings, Accounts.", true);
  if (type == "invest" && text(draft, "toAccount").empty())
    return fail("toAccount", "Choose a trading account. Add one with Add account in Settings, Accounts.", true);
  if (type == "save" && text(draft, "toAccount").empty())
    return fail("toAccount", "Choose a savings account. Add one with Add account in Settings, Accounts.", true);
  return std::nullopt;
}

// ---- The record -----------------------------------------------------------------

namespace {

bool gstOffered(const Json& state, const Json& draft) {
  const std::string& type = text(draft, "type");
  // Only these types offer it, and only for a business profile (the profile
  // list is looked at only then).
  if (!(type == "income" || ((type == "expense" || type == "received") && recordFlag(draft, "deductible")))) return false;
  const Json profiles = profileList(state);
  std::optional<std::string> tax;
  for (const Json& p : profiles.items())
    if (recordText(p, "name") == text(draft, "profile")) tax = profileTaxType(p);
  // If the draft's profile is not in the list `tax` stays empty, and an empty optional equals no
  // value, so the answer is no.
  return tax == "business";
}

// Sets `key` to `value` unless the member already holds an equal value (as
// withValue does). The first change copies the stored record; the record
// then belongs to this edit alone and the rest are made in place.
void setValue(Json& record, std::string_view key, Json value) {
  // Skipping equal values keeps an edit that changes nothing identical to what was stored, which
  // the save relies on to leave the list alone.
  const Json* have = record.find(key);
  if (have && *have == value) return;
  record = std::move(record).with(key, std::move(value));
}

}  // namespace

// Builds the record a save would store. `stored` is the record being edited, or an object with
// just an id for a new one; members the draft does not cover are carried over from it.
Json transactionRecord(const Json& state, const Json& draft, const Json& stored) {
  const std::string& type = text(draft, "type");
  const TransactionType* tt = findTransactionType(type);
  const bool deductibleAllowed = type == "expense" || type == "received";
  // A type with a default category overrides whatever the draft holds, so the two cannot disagree
  // in the stored record.
  const std::string category = tt && *tt->defaultCategory ? std::string(tt->defaultCategory) : text(draft, "category");
  // The tick counts only while it is offered: changing to a profile that is not a business one
  // drops it even if the draft still has it.
  const bool gst = gstOffered(state, draft) && recordFlag(draft, "gstFree");
  std::string to = text(draft, "toAccount");

  if (stored.isObject() && isBankSourced(stored)) {
    // The bank owns amount, date, description, account, time and direction;
    // only what the owner may change goes into the stored record.
    const auto allowed = allowedTypes(stored);
    const bool typeAllowed = std::find(allowed.begin(), allowed.end(), type) != allowed.end();
    // A type the bank record cannot take falls back to the stored one, and the category and
    // deductible flag below follow that type, not the draft's.
    const std::string nextType = typeAllowed ? type : recordText(stored, "type");
    const TransactionType* nt = findTransactionType(nextType);
    Json r = stored;
    setValue(r, "type", Json(nextType));
    setValue(r, "category", Json(nt && *nt->defaultCategory ? std::string(nt->defaultCategory) : text(draft, "category")));
    // Records that the category was settled by the user, on this path and on the one below.
    setValue(r, "categorySource", Json("user"));
    setValue(r, "profile", Json(text(draft, "profile")));
    setValue(r, "deductible",
             Json((nextType == "expense" || nextType == "received") && recordFlag(draft, "deductible")));
    setValue(r, "notes", Json(trimText(text(draft, "notes"))));
    // The member exists only when true; otherwise it is taken out, not stored as false.
    if (gst) setValue(r, "gstFree", Json(true));
    else r = r.without("gstFree");
    // Only investing and saving keep a destination here. For the other types both ends are
    // removed, so none is left over from an earlier type.
    if (nextType == "invest" || nextType == "save") {
      setValue(r, "toAccount", Json(to));
      r = r.without("fromAccount");
    } else {
      r = r.without("toAccount").without("fromAccount");
    }
    // Saving answers a pending question about how the record is classified, so the mark goes.
    return r.without("transferReviewIssue");
  }

  std::string description = trimText(text(draft, "description"));
  // Runs only for an empty description; one the user typed is kept.
  if (description.empty() && type == "invest") description = "Invested in " + accountName(state, to);
  if (description.empty() && type == "save") description = "Saved to " + accountName(state, to);
  // Starting from the stored record keeps its id, receipt, pair id and anything else the draft has
  // no field for.
  Json r = stored.isObject() ? stored : Json::object();
  setValue(r, "date", Json(text(draft, "date")));
  if (stored.isObject() && stored.has("time")) setValue(r, "time", stored.get("time"));
  setValue(r, "type", Json(type));
  // Callers check the draft before this, so the text is expected to read as a positive amount in
  // whole cents.
  setValue(r, "amount", Json(jsNumberFromText(trimText(text(draft, "amount")))));
  setValue(r, "description", Json(description));
  setValue(r, "category", Json(category));
  setValue(r, "categorySource", Json("user"));
  setValue(r, "profile", Json(text(draft, "profile")));
  setValue(r, "deductible", Json(deductibleAllowed && recordFlag(draft, "deductible")));
  setValue(r, "notes", Json(trimText(text(draft, "notes"))));
  // The member is always present, null when there is no receipt, and an existing receipt is not
  // touched.
  if (!r.has("receipt")) r = std::move(r).with("receipt", Json());
  if (gst) setValue(r, "gstFree", Json(true));
  else r = r.without("gstFree");
  if (type == "transfer") {
    // A transfer's own account is the side the money left, so account and fromAccount are kept
    // equal.
    setValue(r, "account", Json(text(draft, "fromAccount")));
    setValue(r, "fromAccount", Json(text(draft, "fromAccount")));
    setValue(r, "toAccount", Json(to));
  } else if (type == "invest" || type == "save") {
    setValue(r, "account", Json(text(draft, "account")));
    setValue(r, "toAccount", Json(to));
    // A record that used to be a transfer would otherwise keep its old source.
    r = r.without("fromAccount");
  } else {
    setValue(r, "account", Json(text(draft, "account")));
    r = r.without("fromAccount").without("toAccount");
  }
  return r.without("transferReviewIssue");
}

// ---- Saving ------------------------------------------------------------------------

namespace {

// A changed amount, date, account or direction breaks a pair.
bool breaksPair(const Json& before, const Json& after) {
  if (!isPaired(before)) return false;
  // Amounts are compared in whole cents, so tiny differences in the stored doubles do not break a
  // pair.
  return amountCents(before.get("amount").numberOr(0)) != amountCents(after.get("amount").numberOr(0)) ||
         recordText(before, "account") != recordText(after, "account") || directionOf(before) != directionOf(after);
}

// An empty key means there is nothing to learn: the record is no expense, has no category, or its
// description yields no merchant.
std::string teachKey(const Json& record) {
  if (recordText(record, "type") != "expense" || recordText(record, "category").empty()) return "";
  return ledger::merchantKeyOf(recordText(record, "description"));
}

}  // namespace

Json saveTransaction(const Json& state, const Json& draft, std::string_view newId) {
  // The check is repeated here even if the dialog has run it, so no caller can store a draft that
  // fails it.
  if (auto e = checkTransactionSave(state, draft)) throw FieldError(*e);
  const std::string& id = text(draft, "id");
  const Json& list = state.get("transactions");
  Json next;
  Json record;
  if (!id.empty()) {
    const Json* stored = storedOf(state, draft);
    // The draft names a record that is no longer there. Throwing keeps the save from bringing a
    // deleted transaction back as a new one.
    if (!stored) throw StaleEdit();
    record = transactionRecord(state, draft, *stored);
    const bool broke = breaksPair(*stored, record);
    const std::string pairId = recordText(*stored, "transferPairId");
    // One changed record (two when its pair breaks): only their chunks are
    // copied, so the store writes one row.
    const auto unpaired = [&](const Json& t, const char* issue) {
      // Turns one side into a plain record: money in becomes received and money out becomes sent,
      // the pair members go, and the issue text asks the user to look at it. The deductible flag
      // is cleared because it was not chosen for this new type.
      return t.with("type", Json(isInflow(t) ? "received" : "sent"))
          .without("transferPairId")
          .without("transferPairMode")
          .with("deductible", Json(false))
          .with("transferReviewIssue", Json(issue));
    };
    JsonArrayEdit edit(list);
    // Always has a value, because storedOf has just found the same id in the same list.
    const size_t at = *indexOfTransaction(list, id);
    Json v = broke ? unpaired(record, "Changed after it was matched as a transfer. Check how it is classified.") : record;
    // An edit that changed nothing is not written, so the list stays as it was.
    if (!v.same(edit[at])) edit.set(at, std::move(v));
    if (broke)
      for (size_t i = 0; i < edit.size(); ++i)
        if (i != at && recordText(edit[i], "transferPairId") == pairId)
          edit.set(i, unpaired(edit[i], "The other side was changed. Check how it is classified."));
    next = edit.done();
  } else {
    if (newId.empty()) throw ArgError("newId: a new transaction needs an id");
    // The new record begins with its id alone and goes through the same builder as an edit.
    record = Json::obj({{"id", Json(newId)}});
    record = transactionRecord(state, draft, record);
    // New transactions go in front. If the state has no list yet, this record becomes the first
    // one.
    JsonArray items{record};
    if (list.isArray())
      for (const Json& t : list.items()) items.push_back(t);
    next = Json::array(std::move(items));
  }
  Json out = state.with("transactions", std::move(next));
  // An expense with a category teaches the merchant memory.
  if (const std::string key = teachKey(record); !key.empty()) {
    const Json& memory = state.get("merchantCategories");
    Json taught = teachMerchant(memory.isObject() ? memory : Json::object(), key, recordText(record, "category"));
    // Teaching what is already known gives the same memory back, and the document then keeps its
    // old member.
    if (!taught.same(memory)) out = out.with("merchantCategories", std::move(taught));
  }
  return out;
}

// Says what a save would lead to without saving: an error, a stale note, or a toast that may carry
// a follow-up action. The first case that applies decides, so each result holds just one outcome.
Json transactionSavePlan(const Json& state, const Json& draft, bool another) {
  JsonMembers m;
  if (auto e = checkTransactionSave(state, draft)) {
    m.emplace_back("error", fieldMessageJson(*e));
    return Json::object(std::move(m));
  }
  const std::string& id = text(draft, "id");
  const Json* stored = storedOf(state, draft);
  // The case in which saveTransaction throws StaleEdit is reported here as a value.
  if (!id.empty() && !stored) {
    m.emplace_back("stale", Json("That transaction was deleted, so this edit was not saved."));
    return Json::object(std::move(m));
  }
  // When the user is adding several in a row the question about similar purchases is skipped, so
  // that nothing interrupts the next entry.
  if (another && id.empty()) {
    m.emplace_back("toast", Json("Transaction added. Next one."));
    return Json::object(std::move(m));
  }
  // A new draft has no id yet, so an empty one stands in while the record is worked out.
  const Json record = transactionRecord(state, draft, stored ? *stored : Json::obj({{"id", Json("")}}));
  if (stored && breaksPair(*stored, record)) {
    m.emplace_back("toast", Json("Transaction updated. It no longer matches the other side, so both are unlinked and "
                                 "marked to review. Undo puts them back."));
    return Json::object(std::move(m));
  }
  // Asks only when this save is what makes the expense deductible. Editing the note of one that
  // was already marked does not ask again.
  const bool newlyDeductible = recordText(record, "type") == "expense" && recordFlag(record, "deductible") &&
                               !(stored && recordFlag(*stored, "deductible"));
  const char* done = id.empty() ? "Transaction added" : "Transaction updated";
  if (newlyDeductible) {
    const Json siblings = deductibleSiblings(state.get("transactions"), record);
    if (!siblings.empty()) {
      const size_t n = siblings.size();
      JsonArray ids;
      for (const Json& s : siblings.items()) ids.push_back(s.get("id"));
      const std::string desc = trimText(recordText(record, "description"));
      // With two found and the description Coles, a new record gives "Transaction added. 2 more
      // from Coles this financial year are not marked deductible." and the action "Mark all 2".
      m.emplace_back("toast", Json(std::string(done) + ". " + formatWholeNumber(static_cast<double>(n)) +
                                   " more from " + desc + " this financial year " + (n == 1 ? "is" : "are") +
                                   " not marked deductible."));
      m.emplace_back("action", Json(n == 1 ? std::string("Mark it") : "Mark all " + std::to_string(n)));
      // The ids go along with the offer, in the form markDeductible takes.
      m.emplace_back("siblings", Json::array(std::move(ids)));
      m.emplace_back("marked", Json("Marked deductible."));
      return Json::object(std::move(m));
    }
  }
  m.emplace_back("toast", Json(done));
  return Json::object(std::move(m));
}

Json markDeductible(const Json& transactions, const Json& ids) {
  std::unordered_set<std::string> want;
  if (ids.isArray())
    for (const Json& i : ids.items())
      if (i.isString()) want.insert(i.asString());
  // If no record changes, the list itself comes back.
  return mapItems(transactions, [&](const Json& t) {
    if (!want.count(recordText(t, "id"))) return t;
    // Each record is tested again, whatever the ids say: one that is no longer an expense, is not
    // an external flow or is already marked stays as it is.
    if (effectiveType(t) != "expense" || !isExternalFlow(t) || recordFlag(t, "deductible")) return t;
    return t.with("deductible", Json(true));
  });
}

// Takes the mark off again. Unlike markDeductible it does not look at the type, so a record that
// has since been reclassified can still be cleared.
Json unmarkDeductible(const Json& transactions, const Json& ids) {
  std::unordered_set<std::string> want;
  if (ids.isArray())
    for (const Json& i : ids.items())
      if (i.isString()) want.insert(i.asString());
  return mapItems(transactions, [&](const Json& t) {
    if (!want.count(recordText(t, "id")) || !recordFlag(t, "deductible")) return t;
    return t.with("deductible", Json(false));
  });
}

// ---- The dialog ------------------------------------------------------------------

Json transactionEditor(const Json& state, const Json& draft, bool apple) {
  // Null both for a new draft and for one whose record was deleted; `editing` tells the two apart,
  // and their combination becomes "stale".
  const Json* stored = storedOf(state, draft);
  const bool editing = !text(draft, "id").empty();
  const bool bank = stored && isBankSourced(*stored);
  const std::string& type = text(draft, "type");
  const Json& accounts = state.get("accounts");
  JsonMembers m;
  m.emplace_back("title", Json(editing ? "Edit transaction" : "Add transaction"));
  m.emplace_back("stale", Json(editing && !stored));
  if (bank) {
    // The note promises a change of type only when the record has more than one to choose from.
    const bool several = allowedTypes(*stored).size() > 1;
    m.emplace_back("bankNote",
                   Json(std::string("Synced from your bank. The amount, date, description, account and direction "
                                    "(money in vs out) come from the bank and can\u2019t be edited. That\u2019s what "
                                    "keeps your records matching your statement. You can still reclassify ") +
                        (several ? "it as investing or saving, and change " : "the ") +
                        "category, profile, notes, deductible and receipt."));
  }
  m.emplace_back("locked", Json(bank));
  // The amount: a second point is named as the user types.
  const std::string& amount = text(draft, "amount");
  // Typing 1.2.3 shows the message at once, before any save is tried.
  const bool twoPoints = std::count(amount.begin(), amount.end(), '.') > 1;
  m.emplace_back("amount", Json::obj({{"label", Json("Amount")},
                                      {"placeholder", Json("0.00")},
                                      {"message", twoPoints ? Json("An amount has one decimal point.") : Json()}}));
  if (stored)
    if (const std::string& r = recordText(*stored, "transferReviewIssue"); !r.empty())
      m.emplace_back("review", Json(r));

  // The type buttons.
  std::vector<std::string> allowed;
  if (bank) allowed = allowedTypes(*stored);
  JsonArray types;
  for (const auto& t : transactionTypes()) {
    // For a bank-sourced record the types it cannot take are left out, matching what draftWithType
    // would refuse.
    if (bank && std::find(allowed.begin(), allowed.end(), t.code) == allowed.end()) continue;
    types.push_back(Json::obj({{"code", Json(t.code)},
                               {"label", Json(t.label)},
                               {"color", Json(typeColor(t.code))},
                               {"selected", Json(type == t.code)}}));
  }
  m.emplace_back("typeLabel", Json("Type"));
  m.emplace_back("types", Json::array(std::move(types)));
  const TransactionType* tt = findTransactionType(type);
  m.emplace_back("typeHelp", tt && tt->help ? Json(tt->help) : Json());

  // Used for both the source grid and the destinations, so the caller decides what counts as
  // selected.
  auto button = [&](const Json& a, bool selected) {
    return Json::obj({{"id", a.get("id")},
                      {"label", Json(accountDisplayName(accounts, a.get("id")))},
                      {"code", Json(accountShortCode(a, "?"))},
                      {"color", Json(recordText(a, "color"))},
                      {"selected", Json(selected)}});
  };
  if (type == "transfer") {
    m.emplace_back("accountLabel", Json());
    // Lists the accounts of one side. A linked account appears only when it is the current choice,
    // so an existing transfer to it still shows its value.
    auto optionsFor = [&](const std::string& current, bool withUnassigned) {
      JsonArray opts{Json::obj({{"value", Json("")}, {"label", Json("Choose an account")}})};
      // An empty choice is covered by the first option and needs no entry of its own.
      bool have = current.empty();
      if (accounts.isArray())
        for (const Json& a : accounts.items())
          if (!isLinkedAccount(a) || recordText(a, "id") == current) {
            opts.push_back(Json::obj({{"value", a.get("id")}, {"label", Json(accountDisplayName(accounts, a.get("id")))}}));
            have = have || recordText(a, "id") == current;
          }
      // The current value matches no account, for instance because the account was removed. It is
      // added at the end so that the list can still show it as chosen.
      if (!have && current == kUnassigned && withUnassigned)
        opts.push_back(Json::obj({{"value", Json(kUnassigned)}, {"label", Json(kUnassigned)}}));
      else if (!have)
        opts.push_back(Json::obj({{"value", Json(current)}, {"label", Json(accountDisplayName(accounts, Json(current)))}}));
      return Json::array(std::move(opts));
    };
    m.emplace_back("transfer",
                   Json::obj({{"fromLabel", Json("From account")},
                              {"toLabel", Json("To account")},
                              {"from", optionsFor(text(draft, "fromAccount"), true)},
                              {"to", optionsFor(text(draft, "toAccount"), false)}}));
  } else {
    m.emplace_back("accountLabel", Json(type == "invest" || type == "save" ? "From, and to" : "Account"));
    JsonArray grid;
    for (const Json* a : sourceAccounts(state, draft, type)) grid.push_back(button(*a, recordText(*a, "id") == text(draft, "account")));
    JsonArray dest;
    // An expense shows the destinations too: choosing one sends the draft through
    // draftWithAccount, which turns it into invest or save.
    if (!bank && (type == "expense" || type == "invest" || type == "save")) {
      // The type is compared as well as the id, because a draft can hold a destination left from
      // another type.
      for (const Json* a : destinationAccounts(state, "invest"))
        dest.push_back(button(*a, type == "invest" && recordText(*a, "id") == text(draft, "toAccount")));
      for (const Json* a : destinationAccounts(state, "save"))
        dest.push_back(button(*a, type == "save" && recordText(*a, "id") == text(draft, "toAccount")));
    } else if (bank && (type == "invest" || type == "save")) {
      // A bank-sourced record gets only the destinations of the type it has, not both kinds.
      for (const Json* a : destinationAccounts(state, type))
        dest.push_back(button(*a, recordText(*a, "id") == text(draft, "toAccount")));
    }
    m.emplace_back("accounts", Json::array(std::move(grid)));
    m.emplace_back("destinations", Json::array(std::move(dest)));
  }
  // Hints.
  std::string hint;
  if (type == "invest" || type == "save") {
    const std::string& to = text(draft, "toAccount");
    // Asks for an account only when none exists and none is chosen; otherwise the hint waits until
    // both ends are filled.
    if (destinationAccounts(state, type).empty() && to.empty())
      hint = type == "invest" ? "No trading account yet. Add one with Add account in Settings, Accounts."
                              : "No savings account yet. Add one with Add account in Settings, Accounts.";
    else if (!to.empty() && !text(draft, "account").empty()) {
      const Json* goal = accountById(accounts, to);
      const std::string from = accountName(state, text(draft, "account")), toName = accountName(state, to);
      // Saving into a goal only sets money aside within the source account, so the hint says the
      // money stays there. Any other destination gets the plain from and to.
      if (type == "save" && goal && isSavingsGoal(*goal))
        hint = "Set aside for " + toName + ". It stays in " + from +
               " and comes off Yours to spend. If you have moved it at your bank, choose Transfer.";
      else
        hint = "From " + from + " to " + toName + ".";
    }
  } else if (type == "transfer" && !text(draft, "fromAccount").empty() && !text(draft, "toAccount").empty()) {
    // This is the reverse of setting aside: the source of the transfer is read as the goal and its
    // destination as the account the money was held in.
    if (const auto held = heldFrom(state, text(draft, "fromAccount"), text(draft, "toAccount"), draft.get("id"));
        held && *held > 0) {
      const std::string from = accountName(state, text(draft, "fromAccount"));
      const std::string to = accountName(state, text(draft, "toAccount"));
      hint = centsMoney(*held) + " in " + from + " is only set aside and never left " + to +
             ". Taking it back makes it yours to spend again, and " + to + "\u2019s balance stays the same.";
    }
  }
  m.emplace_back("hint", hint.empty() ? Json() : Json(hint));

  // Profile, deductible, GST, category.
  JsonArray profs;
  const Json profileRecords = profileList(state);
  for (const Json& p : profileRecords.items())
    profs.push_back(Json::obj({{"value", p.get("name")}, {"label", p.get("name")}}));
  m.emplace_back("profile", Json::obj({{"label", Json("Profile")}, {"options", Json::array(std::move(profs))}}));
  // Enabled for the same two types for which transactionRecord keeps the flag.
  m.emplace_back("deductible",
                 Json::obj({{"label", Json(type == "received" ? "Refund of a deductible purchase" : "Tax deductible")},
                            {"enabled", Json(type == "expense" || type == "received")}}));
  // Null hides nothing that would be stored: the record builder asks gstOffered too.
  m.emplace_back("gst", gstOffered(state, draft) ? Json("No GST in this amount") : Json());
  if (type == "expense" || type == "received" || type == "sent") {
    JsonArray cats;
    // An expense is offered "No category" only while it has none, so it cannot be emptied again
    // from this list.
    if (type != "expense" || text(draft, "category").empty())
      cats.push_back(Json::obj({{"value", Json("")}, {"label", Json("No category")}}));
    const Json categories = categoryList(state);
    for (const Json& c : categories.items()) {
      const std::string& e = recordText(c, "emoji");
      cats.push_back(Json::obj({{"value", c.get("name")}, {"label", Json((e.empty() ? "" : e + " ") + recordText(c, "name"))}}));
    }
    m.emplace_back("category", Json::obj({{"label", Json("Category")}, {"options", Json::array(std::move(cats))}}));
  } else {
    // The other types have no category to choose.
    m.emplace_back("category", Json());
  }
  std::optional<std::string> note;
  if (type == "expense") note = ambiguousCategoryNote(text(draft, "category"));
  m.emplace_back("categoryNote", textOrNull(note));
  m.emplace_back("dateLabel", Json("Date"));
  m.emplace_back("description",
                 Json::obj({{"label", Json("Description")},
                            {"placeholder", Json("e.g. Woolworths, Salary...")},
                            {"hint", type == "invest" || type == "save"
                                         ? Json("Optional for Invest and Save: left empty, it names where the money went.")
                                         : Json()}}));
  m.emplace_back("notes", Json::obj({{"label", Json("Notes (optional)")}, {"placeholder", Json("Extra details...")}}));

  // Linking and deleting, when editing.
  if (editing && stored) {
    if (isPaired(*stored)) {
      m.emplace_back("link", Json::obj({{"paired", Json(true)},
                                        {"pairId", Json(recordText(*stored, "transferPairId"))},
                                        {"text", Json("Linked as a transfer, so it is left out of income and spending. "
                                                      "Unlinking restores the stored classifications.")},
                                        {"action", Json("Unlink")},
                                        {"done", Json("Transfer link removed. Stored classifications apply again.")}}));
    } else {
      const Json choices = ledger::linkChoices(*stored, state.get("transactions"));
      JsonArray opts;
      // At most 40 candidates are listed, the first ones in the order linkChoices gives.
      for (size_t i = 0; i < choices.size() && i < 40; ++i) {
        const Json& c = choices[i];
        // The amount is formatted without a sign, so the plus or minus in front comes from the
        // direction of the candidate.
        opts.push_back(Json::obj(
            {{"value", c.get("id")},
             {"label", Json(formatDateAs(recordText(c, "date"), readDateFormat()) + " \u00b7 " +
                            accountDisplayName(accounts, c.get("account")) + " \u00b7 " + recordText(c, "description") +
                            " \u00b7 " + (isInflow(c) ? "+" : "-") +
                            formatSignedMoney(c.get("amount").numberOr(0), false, MoneyFormat::Money))}}));
      }
      m.emplace_back("link", Json::obj({{"paired", Json(false)},
                                        {"action", Json("Link as transfer")},
                                        {"text", Json("Pick the other side of this movement: the same amount, in another "
                                                      "account. Use this when the automatic match missed it, such as a "
                                                      "settlement a week late. Two different amounts are not one transfer.")},
                                        {"placeholder", Json("Choose the matching transaction\u2026")},
                                        {"choices", Json::array(std::move(opts))},
                                        {"cancel", Json("Cancel")},
                                        {"done", Json("Linked as a transfer, so it is left out of income and spending.")}}));
    }
    // Whether a record may go depends on its account and connections as well as on the record, and
    // null means no delete button.
    const bool deletable = canDelete(*stored, accounts, state.get("apiConnections"));
    m.emplace_back("delete", deletable ? Json::obj({{"label", Json("Delete")},
                                                    {"question", Json("Delete this transaction? You can undo this "
                                                                      "from the Transactions screen.")}})
                                       : Json());
  } else {
    m.emplace_back("link", Json());
    m.emplace_back("delete", Json());
  }
  const std::string key = apple ? "\u2318" : "Ctrl";
  m.emplace_back("save", Json(editing ? "Save changes" : "Save"));
  m.emplace_back("saveHint", Json(key + " + Enter"));
  // Offered only when adding, since an edit has no next entry to move on to.
  m.emplace_back("saveAnother", editing ? Json() : Json("Save and add another"));
  m.emplace_back("saveAnotherHint", Json(key + " + Shift + Enter"));
  m.emplace_back("cancel", Json("Cancel"));
  m.emplace_back("close", Json("Close"));
  return Json::object(std::move(m));
}

}  // namespace tolvar
