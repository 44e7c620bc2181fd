/*
 * Finds the transactions that still lack a profile or an account, deals them out as a deck of
 * cards and writes the answers back into the ledger. The records picked by triageItems go into
 * newQueue, and choosing, going back or undoing gives a queue with another index or other
 * decisions. From that queue triageDeckView builds the data for the screen, asking suggestProfile
 * for a likely profile in the profile deck. Nothing in the deck steps changes the ledger:
 * applyTriage groups the decisions and returns a state with them filled in. The entry that leads
 * to the deck gets its counts and wording from unassignedEntry.
 */
#include "transactions/categorise_triage.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/js_text.hpp"
#include "transactions/categorise_columns.hpp"
#include "planning/date_display.hpp"
#include "planning/money.hpp"
#include "transactions/account_model.hpp"
#include "transactions/categorise_memory.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

std::string count(size_t n) { return jsNumberToString(static_cast<double>(n)); }
std::string plural(size_t n, std::string_view one, std::string_view many) {
  return count(n) + " " + std::string(n == 1 ? one : many);
}

// Entries that are not strings are dropped, and anything but an array gives an empty set, which
// both callers take as nothing to do.
std::unordered_set<std::string> idSet(const Json& ids) {
  std::unordered_set<std::string> out;
  if (ids.isArray())
    for (const Json& id : ids.items())
      if (id.isString()) out.insert(id.asString());
  return out;
}

bool isRealProfile(std::string_view p) { return !p.empty() && p != kUnassigned; }

// A missing, negative or NaN index reads as 0, since the comparison fails for each of them.
size_t indexOf(const Json& q) {
  const double i = q.get("index").numberOr(0);
  return i > 0 ? static_cast<size_t>(i) : 0;
}
// The static empty array lets this return a reference even when the queue holds no array, so
// callers can loop or ask for the size without a check.
const Json& itemsOf(const Json& q) {
  static const Json none = Json::array();
  const Json& items = q.get("queue");
  return items.isArray() ? items : none;
}
const Json& decisionsOf(const Json& q) {
  static const Json none = Json::object();
  const Json& d = q.get("decisions");
  return d.isObject() ? d : none;
}
Json withIndex(const Json& q, size_t i) { return q.with("index", Json(static_cast<double>(i))); }

// A decision has three states: a string is a choice, false is a skip, and no entry at all means
// the card is undecided. Code that reads decisions has to keep the last two apart.
bool isSkip(const Json& v) { return v.isBool() && !v.asBool(); }

}  // namespace

// Only the kUnassigned marker counts as waiting here, and only on income, expenses and deduction
// refunds. An empty profile does not, although isRealProfile turns that down as well.
bool needsProfile(const Json& tx) {
  if (recordText(tx, "profile") != kUnassigned) return false;
  return isIncome(tx) || isExpense(tx) || isDeductionRefund(tx);
}

bool needsAccount(const Json& tx) {
  return recordText(tx, "account") == kUnassigned || recordText(tx, "fromAccount") == kUnassigned;
}

// A record that lacks both a profile and an account counts once.
size_t waitingCount(const Json& transactions) {
  size_t n = 0;
  if (transactions.isArray())
    for (const Json& tx : transactions.items())
      if (needsProfile(tx) || needsAccount(tx)) ++n;
  return n;
}

// Gives a profile only when there is exactly one real one to pick; with none, or with two or more,
// the import stays unassigned. Entries may be plain names or objects with a name.
std::string defaultImportProfile(const Json& profiles) {
  std::vector<std::string> real;
  if (profiles.isArray())
    for (const Json& p : profiles.items()) {
      const Json& name = p.isObject() ? p.get("name") : p;
      if (name.isString() && isRealProfile(name.asString())) real.push_back(name.asString());
    }
  return real.size() == 1 ? real[0] : std::string(kUnassigned);
}

// Waiting transactions come before merchants: the merchant count shows only when the first number
// is 0.
std::string unassignedSummary(size_t unassigned, size_t merchants) {
  if (unassigned > 0)
    return plural(unassigned, "transaction", "transactions") + " from any year waiting for a profile or an account";
  if (merchants > 0) return plural(merchants, "merchant", "merchants") + " waiting for a category";
  return "Nothing is waiting for a profile, an account or a category";
}

// Overwrites whatever profile the listed records have, without asking needsProfile first, so the
// caller's ids decide what changes. Compare fileIntoAccount, which leaves filled fields alone.
Json assignProfile(const Json& transactions, const Json& ids, std::string_view profile) {
  if (!transactions.isArray()) return transactions;
  const auto wanted = idSet(ids);
  if (wanted.empty()) return transactions;
  JsonArrayEdit edit(transactions);
  for (size_t i = 0; i < edit.size(); ++i)
    if (wanted.count(recordText(edit[i], "id"))) edit.set(i, edit[i].with("profile", Json(profile)));
  return edit.done();
}

// Fills gaps only: a listed record with a known account and an unassigned fromAccount keeps the
// first and gets accountId in the second. An empty id or the marker itself returns the ledger as
// it was, since filing into either would leave the record without an account.
Json fileIntoAccount(const Json& transactions, const Json& ids, std::string_view accountId) {
  if (!transactions.isArray() || accountId.empty() || accountId == kUnassigned) return transactions;
  const auto wanted = idSet(ids);
  if (wanted.empty()) return transactions;
  JsonArrayEdit edit(transactions);
  for (size_t i = 0; i < edit.size(); ++i) {
    Json tx = edit[i];
    if (!wanted.count(recordText(tx, "id")) || !needsAccount(tx)) continue;
    for (auto field : {"account", "fromAccount"})
      if (recordText(tx, field) == kUnassigned) tx = tx.with(field, Json(accountId));
    edit.set(i, tx);
  }
  return edit.done();
}

// The key under which payments to one payee are grouped. A known brand wins; otherwise it is the
// first four words of the merchant key that hold no digit, so that branch or reference numbers do
// not split a payee. A key "corner shop 0412 main street north" gives "corner shop main street".
// Without such a word there is no key.
std::optional<std::string> payeeKey(const Json& tx) {
  const std::string key = merchantKey(recordText(tx, "description"));
  if (auto brand = brandOf(key)) return "brand:" + jsToLowerCase(*brand);
  std::string out;
  size_t words = 0, i = 0;
  while (i < key.size() && words < 4) {
    while (i < key.size() && key[i] == ' ') ++i;
    const size_t start = i;
    bool digit = false;
    while (i < key.size() && key[i] != ' ') digit |= (key[i] >= '0' && key[i] <= '9'), ++i;
    // An empty word means trailing spaces, and i is then at the end, so the loop stops. A word
    // with a digit is passed over without using up one of the four places.
    if (i == start || digit) continue;
    if (!out.empty()) out += ' ';
    out.append(key, start, i - start);
    ++words;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

namespace {

// The bank's id is preferred to the name, and the prefixes keep an id from ever equalling a name.
// A record with an id therefore does not match one that has only the account's name.
std::string accountKey(const Json& tx) {
  const std::string& bank = recordText(tx, "bankAccountId");
  if (!bank.empty()) return "bank:" + bank;
  return "name:" + jsToLowerCase(jsTrim(recordText(tx, "account")));
}

// The share divides by total, so total must not be 0; the payee rule calls this with at least 1
// and the account rule with at least 3.
Json suggestion(const std::string& profile, size_t n, size_t total, const char* by, std::string hint) {
  return Json::obj({{"profile", profile},
                    {"count", static_cast<double>(n)},
                    {"total", static_cast<double>(total)},
                    {"share", static_cast<double>(n) / static_cast<double>(total)},
                    {"by", by},
                    {"hint", hint}});
}

}  // namespace

// Tries the payee first and the account second, and returns null when neither is clear. Records
// without a real profile are no evidence, so tx itself counts only once it has a profile or a
// decision.
Json suggestProfile(const Json& transactions, const Json& tx, const Json& accounts, const Json& decisions) {
  if (!transactions.isArray()) return Json();
  // A string decision stands in for the stored profile, so choices not yet applied already count
  // as evidence. A skip is not a string and falls through to the ledger.
  auto profileNow = [&](const Json& t) -> std::string {
    if (decisions.isObject())
      if (const Json* d = decisions.find(recordText(t, "id")); d && d->isString()) return d->asString();
    return recordText(t, "profile");
  };
  const auto payee = payeeKey(tx);
  if (payee) {
    std::string shared;
    size_t n = 0;
    bool split = false;
    for (const Json& t : transactions.items()) {
      const std::string p = profileNow(t);
      // The profile test comes first and spares working out a payee key for records that could not
      // count. payee holds a value here, so a record with no key never matches.
      if (!isRealProfile(p) || payeeKey(t) != payee) continue;
      if (n++ == 0) shared = p;
      else if (p != shared) split = true;
    }
    if (n > 0) {
      // A payee paid from two profiles says nothing; the account rule would
      // only guess.
      if (split) return Json();
      // The payee rule needs every record to agree, so count and total are the same number.
      return suggestion(shared, n, n, "payee", count(n) + " of " + count(n) + " from this payee");
    }
  }
  // Money coming in gets a suggestion from its payee or not at all; the account rule below is for
  // the rest.
  if (isInflow(tx)) return Json();
  const std::string key = accountKey(tx);
  std::unordered_map<std::string, size_t> counts;
  std::string best;
  size_t bestCount = 0, total = 0;
  for (const Json& t : transactions.items()) {
    const std::string p = profileNow(t);
    if (!isRealProfile(p) || accountKey(t) != key) continue;
    ++total;
    const size_t c = ++counts[p];
    // The strict comparison keeps the profile that reached the count first. A tie cannot get
    // through the three-quarters test below, so the order of the ledger does not decide a
    // suggestion.
    if (c > bestCount) bestCount = c, best = p;
  }
  // Needs at least three records and three quarters of them on one profile, in whole numbers to
  // avoid rounding. 3 of 4 passes, as 12 is not below 12; 2 of 3 fails, as 8 is below 9.
  if (total < 3 || bestCount * 4 < total * 3) return Json();
  const std::string name = recordText(tx, "account").empty() ? "" : accountDisplayName(accounts, tx.get("account"));
  std::string hint = count(bestCount) + " of " + count(total);
  if (!name.empty()) hint += " on " + name;
  return suggestion(best, bestCount, total, "account", hint);
}

// The decisions object maps an item's id to its answer, so two items with the same id would share
// one.
Json newQueue(const Json& items) {
  return Json::obj({{"queue", items.isArray() ? items : Json::array()}, {"index", 0}, {"decisions", Json::object()}});
}

Json queueCurrent(const Json& q) {
  const Json& items = itemsOf(q);
  const size_t i = indexOf(q);
  return i < items.size() ? items[i] : Json();
}

// The position counts from 1 and stops at the total: five items at index 5 still read 5 of 5, and
// an empty queue reads 0 of 0.
Json queueProgress(const Json& q) {
  const size_t n = itemsOf(q).size();
  return Json::obj({{"position", static_cast<double>(std::min(indexOf(q) + 1, n))}, {"total", static_cast<double>(n)}});
}

// An empty queue is finished from the start.
bool queueFinished(const Json& q) { return indexOf(q) >= itemsOf(q).size(); }

// Records the answer for the current card and moves on by one. Any value that is not a non-empty
// string is stored as false, a skip. An answer given earlier for the same id is replaced, and past
// the end the queue comes back unchanged.
Json queueChoose(const Json& q, const Json& value) {
  const Json item = queueCurrent(q);
  if (item.isNull()) return q;
  const Json v = value.isString() && !value.asString().empty() ? value : Json(false);
  return withIndex(q.with("decisions", decisionsOf(q).with(recordText(item, "id"), v)), indexOf(q) + 1);
}

// From the end this goes to the last card whatever the index was: with three items, index 7
// becomes 2. The decision on the card stays until it is undone or replaced.
Json queueBack(const Json& q) {
  const size_t n = itemsOf(q).size(), i = indexOf(q);
  if (n == 0) return q;
  if (i >= n) return withIndex(q, n - 1);
  return i > 0 ? withIndex(q, i - 1) : q;
}

// Removes the entry instead of storing false, so the card is undecided again and not counted as
// skipped. The index stays where it is.
Json queueUndoCurrent(const Json& q) {
  const Json item = queueCurrent(q);
  if (item.isNull()) return q;
  return q.with("decisions", decisionsOf(q).without(recordText(item, "id")));
}

// Turns id -> value into value -> ids, walking the queue so that groups and ids follow the order
// of the cards. With t1 and t3 on A and t2 on B the result is A: [t1, t3], B: [t2]. Skips,
// undecided cards and decisions for ids outside the queue are left out.
Json queueDecisions(const Json& q) {
  JsonMembers groups;
  std::unordered_map<std::string, size_t> at;
  const Json& decisions = decisionsOf(q);
  for (const Json& item : itemsOf(q).items()) {
    const std::string& id = recordText(item, "id");
    const Json* v = decisions.find(id);
    if (!v || !v->isString()) continue;
    // The emplace offers the index the next group would get. It is kept only for a new value, and
    // the group must then be added at once, or the stored index would point past the end.
    auto [it, fresh] = at.emplace(v->asString(), groups.size());
    if (fresh) groups.emplace_back(v->asString(), Json::array());
    groups[it->second].second = groups[it->second].second.pushed(Json(id));
  }
  return Json::object(std::move(groups));
}

size_t queueChosenCount(const Json& q) {
  size_t n = 0;
  for (const auto& [id, v] : decisionsOf(q).members()) n += v.isString();
  return n;
}

size_t queueSkippedCount(const Json& q) {
  size_t n = 0;
  for (const auto& [id, v] : decisionsOf(q).members()) n += isSkip(v);
  return n;
}

// The movement must be more sideways than vertical and at least 24 long. After that either the
// distance reaches commit or the speed reaches flick: with commit 100 and flick 0.5, a move of 60
// counts in 100 ms (0.6) but not in 200 ms (0.3). The negated comparisons make NaN fail too.
std::optional<std::string> swipeDirection(const Swipe& s) {
  const double ax = std::fabs(s.dx);
  if (!(ax > std::fabs(s.dy)) || ax < 24) return std::nullopt;
  if (ax < s.commit && !(ax / s.ms >= s.flick)) return std::nullopt;
  return std::string(s.dx > 0 ? "right" : "left");
}

// Any kind other than "account" is treated as the profile deck, here and in the functions below
// that take a kind.
Json triageItems(std::string_view kind, const Json& transactions) {
  JsonArray out;
  if (transactions.isArray())
    for (const Json& tx : transactions.items())
      if (kind == "account" ? needsAccount(tx) : needsProfile(tx)) out.push_back(tx);
  return Json::array(std::move(out));
}

namespace {

// Accounts made in the deck are not in the state until applyTriage, so they are joined on here to
// be offered and named like the others.
Json allAccounts(const Json& state, const Json& newAccounts) {
  Json held = state.get("accounts").isArray() ? state.get("accounts") : Json::array();
  if (!newAccounts.isArray() || newAccounts.empty()) return held;
  return held.appended(newAccounts.items().toVector());
}

Json accountChoices(const Json& state, const Json& newAccounts) {
  const Json accounts = allAccounts(state, newAccounts);
  struct Choice {
    bool investing;
    std::string name;
    Json account;
  };
  std::vector<Choice> list;
  const Json unlinked = unlinkedAccounts(accounts);
  // Only the unlinked accounts become choices, but names are worked out against the full list.
  for (const Json& a : unlinked.items())
    list.push_back({kindOf(a) == "investing", accountDisplayName(accounts, a.get("id")), a});
  // Investing accounts go last, and each part is sorted by name key. The stable sort leaves
  // accounts with equal keys in their held order.
  std::stable_sort(list.begin(), list.end(), [](const Choice& a, const Choice& b) {
    if (a.investing != b.investing) return !a.investing;
    return nameKey(a.name) < nameKey(b.name);
  });
  JsonArray out;
  for (const auto& c : list)
    out.push_back(Json::obj({{"value", c.account.get("id")}, {"label", c.name}, {"color", c.account.get("color")}}));
  return Json::array(std::move(out));
}

// An empty name would be taken as a skip by queueChoose, and the marker would leave the record
// still waiting, so neither becomes a button.
Json profileChoices(const Json& state) {
  JsonArray out;
  const Json profiles = profileList(state);
  for (const Json& p : profiles.items()) {
    const std::string& name = recordText(p, "name");
    if (!isRealProfile(name)) continue;
    out.push_back(Json::obj({{"value", name}, {"label", name}, {"color", p.get("color")}}));
  }
  return Json::array(std::move(out));
}

}  // namespace

// The view ends in one of two shapes: with a current item "card" is filled and "end" is null, and
// past the last item it is the other way round. Both carry the choices, but only the first marks
// them with a key, the suggestion and the chosen one.
Json triageDeckView(std::string_view kind, const Json& queue, const Json& state, const Json& newAccounts, bool touch,
                    bool offersList) {
  const bool accountDeck = kind == "account";
  const Json& items = itemsOf(queue);
  const size_t n = items.size(), i = indexOf(queue);
  const size_t chosen = queueChosenCount(queue), skipped = queueSkippedCount(queue);
  const Json accounts = allAccounts(state, newAccounts);
  Json choices = accountDeck ? accountChoices(state, newAccounts) : profileChoices(state);
  const size_t nChoices = choices.size();

  JsonMembers m;
  m.emplace_back("title", accountDeck ? "File into accounts" : "Assign profiles");
  m.emplace_back("closeTitle", "Close. Anything you assigned is kept.");
  // The bar counts cards already passed while the heading names the current one: at index 2 of 5
  // the bar is at 2 and the heading says "3 of 5".
  m.emplace_back("progress", Json::obj({{"value", static_cast<double>(std::min(i, n))}, {"max", static_cast<double>(n)}}));
  m.emplace_back("heading", n == 0 ? std::string("Nothing to assign") : count(std::min(i + 1, n)) + " of " + count(n));
  std::string tally;
  if (chosen > 0) tally = count(chosen) + (accountDeck ? " filed" : " assigned");
  if (skipped > 0) tally += (tally.empty() ? "" : " · ") + count(skipped) + " skipped";
  m.emplace_back("tally", tally.empty() ? Json() : Json(tally));
  m.emplace_back("finished", i >= n);
  m.emplace_back("noSuggestionKey",
                 accountDeck ? "Pick the account this one belongs in." : "No suggestion for this one. Pick a profile.");
  m.emplace_back("noSuggestionSwipe", accountDeck ? "Tap the account this one belongs in."
                                                  : "Nothing to accept on this one. Tap a profile below.");
  std::string legend = accountDeck ? (touch ? "Tap an account, or swipe left to skip."
                                            : "Pick an account, or drag the card left to skip.")
                                   : (touch ? "Swipe the card: right accepts the suggestion, left skips."
                                            : "Drag the card: right accepts the suggestion, left skips.");
  if (!touch) {
    // Only nine choices get a number key, so twelve choices still read "1 to 9". The limit must
    // match the one used for the buttons below.
    if (nChoices > 0) legend += " Or press 1 to " + count(std::min<size_t>(nChoices, 9)) + ",";
    legend += " S to skip, \u2190 to go back.";
  }
  m.emplace_back("legend", legend);
  m.emplace_back("backLabel", "Back");
  m.emplace_back("skipLabel", "Skip");
  m.emplace_back("undoLabel", "Undo this one");
  m.emplace_back("applyLabel", chosen > 0 ? "Apply " + count(chosen) : std::string("Apply"));
  m.emplace_back("canApply", chosen > 0);
  m.emplace_back("applyToast",
                 chosen > 0 ? Json(plural(chosen, "transaction", "transactions") + (accountDeck ? " filed." : " assigned."))
                            : Json());
  m.emplace_back("toastUndo", "Undo");
  if (accountDeck)
    m.emplace_back("newAccount", Json::obj({{"label", "+ New account"},
                                            {"placeholder", "Account name"},
                                            {"add", "Add"},
                                            {"cancel", "Cancel"}}));

  const Json item = queueCurrent(queue);
  // Reached after the last card and also for an empty deck, where canGoBack is false because there
  // is no card to return to.
  if (item.isNull()) {
    std::string text;
    if (skipped > 0)
      text = count(skipped) + " skipped, so " + (skipped == 1 ? "it stays" : "they stay") + " unassigned" +
             (accountDeck ? "" : " and Tax reports stay locked") + ". ";
    text += chosen > 0 ? "Applying is one step, and one undo puts it all back."
                       : "Go back through the deck, or close and nothing changes.";
    m.emplace_back("card", Json());
    m.emplace_back("end", Json::obj({{"mark", chosen > 0 ? "\u2713" : "\u2014"},
                                     {"title", chosen > 0 ? count(chosen) + " ready to file" : "Nothing assigned yet"},
                                     {"text", text},
                                     {"canGoBack", n > 0},
                                     {"finishLabel", chosen > 0 ? "Apply " + count(chosen) : std::string("Close")},
                                     {"listLink", offersList ? Json("Open them as a list instead") : Json()}}));
    m.emplace_back("choices", choices);
    return Json::object(std::move(m));
  }

  // Null here means undecided. A skip is false, so the card reports itself as decided while no
  // button is marked as chosen.
  const Json& decision = decisionsOf(queue).get(recordText(item, "id"));
  std::string suggested, hint;
  if (accountDeck) {
    hint = nChoices > 0 ? "Which account is this in?" : "No manual account to file into yet. Make one below.";
  } else {
    // Over the ledger as it will be once the deck's choices so far apply.
    Json decided = Json::object();
    for (const auto& [id, v] : decisionsOf(queue).members())
      if (v.isString()) decided = decided.with(id, v);
    const Json s = suggestProfile(state.get("transactions"), item, accounts, decided);
    bool offered = false;
    // A suggestion is shown only if it is among the buttons. Ledger records may name a profile
    // that is not in the list, and accepting that would assign something the user cannot pick.
    for (const Json& c : choices.items()) offered |= s.isObject() && recordText(c, "value") == recordText(s, "profile");
    if (offered) {
      suggested = recordText(s, "profile");
      hint = "Looks like " + suggested + " · " + recordText(s, "hint");
    } else {
      hint = "No pattern on this account yet";
    }
  }
  JsonArray buttons;
  size_t number = 0;
  for (const Json& c : choices.items()) {
    ++number;
    const std::string value = c.get("value").stringOr("");
    buttons.push_back(c.with("key", number <= 9 ? Json(count(number)) : Json())
                          .with("suggested", !suggested.empty() && value == suggested)
                          .with("chosen", decision.isString() && decision.asString() == value));
  }
  const std::string& account = recordText(item, "account");
  std::string when = formatDate(recordText(item, "date"));
  if (!account.empty() && account != kUnassigned) when += " · " + accountDisplayName(accounts, item.get("account"));
  const Json& amount = item.get("amount");
  // A missing, non-numeric or infinite amount shows as 0. The sign on the card comes from
  // isInflow, not from this number.
  const double dollars =
      amount.isNumber() && std::isfinite(amount.asNumber()) ? static_cast<double>(amountCents(amount.asNumber())) / 100 : 0;
  const std::string& description = recordText(item, "description");
  m.emplace_back("card", Json::obj({{"id", item.get("id")},
                                    {"when", when},
                                    {"description", description.empty() ? std::string("No description") : description},
                                    {"amount", std::string(isInflow(item) ? "+$" : "\u2212$") + formatMoney(dollars)},
                                    {"category", recordText(item, "category").empty() ? Json() : item.get("category")},
                                    {"hint", hint},
                                    {"suggestion", suggested.empty() ? Json() : Json(suggested)},
                                    {"decided", !decision.isNull()},
                                    {"canGoBack", i > 0}}));
  m.emplace_back("choices", Json::array(std::move(buttons)));
  m.emplace_back("end", Json());
  return Json::object(std::move(m));
}

// Returns the state untouched when nothing was chosen, even if cards were skipped. Each id has one
// decision and so sits under one value, which means the order in which the groups are applied does
// not matter.
Json applyTriage(std::string_view kind, const Json& state, const Json& queue, const Json& newAccounts) {
  const Json groups = queueDecisions(queue);
  if (groups.empty()) return state;
  Json transactions = state.get("transactions");
  for (const auto& [value, ids] : groups.members())
    transactions = kind == "account" ? fileIntoAccount(transactions, ids, value) : assignProfile(transactions, ids, value);
  Json next = state.with("transactions", transactions);
  // An account made in the deck is saved only if a transaction was filed into it. The group names
  // are account ids in this deck, so a lookup by id is enough.
  if (kind == "account" && newAccounts.isArray()) {
    JsonArray used;
    for (const Json& a : newAccounts.items())
      if (groups.has(recordText(a, "id"))) used.push_back(a);
    if (!used.empty()) {
      const Json held = state.get("accounts").isArray() ? state.get("accounts") : Json::array();
      next = next.with("accounts", held.appended(std::move(used)));
    }
  }
  return next;
}

Json unassignedEntry(const Json& state) {
  const Json& transactions = state.get("transactions");
  const Json& memory = state.get("merchantCategories");
  size_t accounts = 0, profiles = 0, waiting = 0;
  // A record that lacks both raises accounts and profiles but adds only one to waiting, so waiting
  // can be less than their sum.
  forEachColumn(transactions, [&](const Json&, const TxColumn& c) {
    const bool a = c.flags & kNeedsAccount, p = c.flags & kNeedsProfile;
    accounts += a;
    profiles += p;
    waiting += a || p;
  });
  // Merchants matter only once no transaction is waiting, so the count is skipped until then.
  const size_t merchants = waiting > 0 ? 0 : uncategorisedCount(transactions, memory).merchants;
  // The first kind of work left decides what opens: accounts, then profiles, then merchants, and
  // the plain list when nothing waits. The badge stays null in that last case.
  const char* opens = accounts > 0 ? "account" : profiles > 0 ? "profile" : merchants > 0 ? "merchant" : "list";
  Json badge;
  if (waiting > 0)
    badge = Json::obj({{"count", count(waiting)}, {"accent", true}});
  else if (merchants > 0)
    badge = Json::obj({{"count", count(merchants)}, {"accent", false}});
  return Json::obj({{"title", unassignedSummary(waiting, merchants)},
                    {"badge", badge},
                    {"number", static_cast<double>(waiting > 0 ? waiting : merchants)},
                    {"opens", opens}});
}

}  // namespace tolvar
