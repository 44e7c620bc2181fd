/*
 * Works out account balances, balance history and spending, savings and investment totals from a
 * list of accounts and transactions. computeSetAsidePots first replays the goal-related
 * transactions in day order and yields legs, which replace a transaction's ordinary effect, and
 * pots, the money still earmarked in its source accounts. walkEffects then goes over the list once
 * and hands out signed cents per account, from legs where a transaction has them and from its type
 * otherwise. The legs are keyed by list index, so pots belong with the transaction list they were
 * computed from. Sums stay in whole cents and become dollars on the way out.
 */
#include "transactions/balances.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "planning/dates.hpp"
#include "transactions/balance_facts.hpp"
#include "planning/money.hpp"
#include "transactions/account_model.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

namespace {

constexpr int64_t kMaxHistoryDays = 36525;
// itemsOf returns a reference, so the empty list it falls back on has to outlive the call.
const JsonList kNoItems;
const JsonList& itemsOf(const Json& list) { return list.isArray() ? list.items() : kNoItems; }

// A finite number counts as reported, zero included; a missing value, a text or a non-finite
// number does not, and the balance is then computed.
bool hasReportedBalance(const Json& account) {
  const Json& b = account.get("apiBalance");
  return b.isNumber() && std::isfinite(b.asNumber());
}

// A signed amount in dollars as whole cents.
int64_t signedCents(double dollars) { return static_cast<int64_t>(jsRound(dollars * 100)); }

// A missing, non-numeric or non-finite starting balance counts as 0, so the account's figure is
// the sum of its effects.
int64_t startingCents(const Json& account) {
  const Json& b = account.get("balance");
  return b.isNumber() && std::isfinite(b.asNumber()) ? signedCents(b.asNumber()) : 0;
}

double dollars(int64_t cents) { return static_cast<double>(cents) / 100; }

// The cents of a transaction's `movedOut` entry for one source account.
int64_t movedOutCents(const Json& tx, std::string_view source) {
  // An absent entry, or one moneyValue cannot read, means nothing has moved out of that account.
  const Json* entry = tx.get("movedOut").find(source);
  if (!entry) return 0;
  auto v = moneyValue(*entry);
  return v ? signedCents(*v) : 0;
}

// The accounts of a list by id, with what the balance rules ask of each.
struct AccountIndex {
  // The record pointer and the text views point into the accounts list, so that list has to stay
  // alive and unchanged as long as the index is used.
  struct Info {
    const Json* record;
    std::string_view id;
    std::string_view balanceDate;
    bool goal;
    bool spendable;
  };
  std::vector<Info> infos;
  std::unordered_map<std::string_view, int> byId;
  std::vector<int32_t> byInterned;  // account number -> index, -1 for none

  // `txs` numbers the accounts its transactions name.
  AccountIndex(const Json& accounts, const BalanceFactsView& txs) {
    const JsonList& items = itemsOf(accounts);
    infos.reserve(items.size());
    byId.reserve(items.size() * 2);
    for (const Json& a : items) {
      const std::string& id = recordText(a, "id");
      // An account without an id cannot be named by a transaction and is left out. Of several
      // records with the same id the first one counts, which keeps ids and indexes one to one.
      if (id.empty() || byId.count(id)) continue;
      byId.emplace(id, static_cast<int>(infos.size()));
      infos.push_back({&a, id, recordText(a, "balanceDate"), isSavingsGoal(a), isSpendableAccount(a)});
    }
    // Sized by the account numbers the transactions use, so the walk gets from a column's number
    // to an index without hashing text. An account that no transaction names keeps its place in
    // infos and byId but has no entry here.
    byInterned.assign(txs.accountNumbers(), -1);
    for (size_t k = 0; k < infos.size(); ++k)
      if (const int32_t n = txs.accountNumber(infos[k].id); n >= 0) byInterned[static_cast<size_t>(n)] = static_cast<int32_t>(k);
  }
  int at(int32_t interned) const {
    return interned < 0 || static_cast<size_t>(interned) >= byInterned.size() ? -1 : byInterned[static_cast<size_t>(interned)];
  }
  const Info* infoAt(int32_t interned) const {
    int i = at(interned);
    return i < 0 ? nullptr : &infos[static_cast<size_t>(i)];
  }
  int find(std::string_view id) const {
    if (id.empty()) return -1;
    auto it = byId.find(id);
    return it == byId.end() ? -1 : it->second;
  }
  const Info* info(std::string_view id) const {
    int i = find(id);
    return i < 0 ? nullptr : &infos[static_cast<size_t>(i)];
  }
};

}  // namespace

// Binary search, which relies on legs being sorted by transaction index. Null means the
// transaction has its ordinary effect; a pointer to an empty list means it changes no balance at
// all.
const std::vector<Leg>* SetAsidePots::legsOf(size_t i) const {
  auto it = std::lower_bound(legs.begin(), legs.end(), i, [](const auto& e, size_t v) { return e.first < v; });
  return it != legs.end() && it->first == i ? &it->second : nullptr;
}

// A "save" account that is linked or has a reported balance is not a goal: money sent there is an
// ordinary movement and is not earmarked in its source.
bool isSavingsGoal(const Json& account) {
  return recordText(account, "type") == "save" && !isLinkedAccount(account) && !hasReportedBalance(account);
}

// The same rule as BalanceFacts::setAside, read from the JSON record instead of the columns. A
// change to one has to be made in the other, or views will disagree on which transactions are
// set-asides.
bool isSetAside(const Json& tx) {
  const std::string& type = recordText(tx, "type");
  if (type != "save" && !(type == "transfer" && recordFlag(tx, "setAside"))) return false;
  if (isImported(tx) || isPaired(tx)) return false;
  const Json& seen = tx.get("importedAs");
  return !(seen.isArray() && !seen.empty());
}

// A number is taken as it is, with 0 for a non-finite one; other values go through moneyValue, and
// what it cannot read counts as 0.
int64_t txCents(const Json& tx) {
  const Json& a = tx.get("amount");
  if (a.isNumber()) return std::isfinite(a.asNumber()) ? amountCents(a.asNumber()) : 0;
  auto v = moneyValue(a);
  return v ? amountCents(*v) : 0;
}

// ---------------------------------------------------------------------------
// Set-aside pots

SetAsidePots computeSetAsidePots(const Json& accounts, const Json& transactions) {
  // Setting money aside moves nothing in reality: the goal's balance rises while the spendable
  // account keeps the money, and a tally in the goal remembers whose money it is. A later
  // withdrawal uses that tally to decide which accounts really pay. The result therefore depends
  // on the order of events, so they are collected, sorted by day and replayed.
  const BalanceFactsView txs = transactionFacts(transactions);
  const AccountIndex known(accounts, txs);
  SetAsidePots out;
  auto giveLegs = [&](size_t i, std::vector<Leg> legs) { out.legs.emplace_back(i, std::move(legs)); };

  bool anyGoal = false;
  for (const auto& a : known.infos) anyGoal = anyGoal || a.goal;

  // 1. Events in list order.
  // The day's text is read from the record only where a day is no
  // calendar day (a number and a text compare alike between calendar days).
  struct Event {
    size_t tx;
    int32_t dayNumber;
    bool deposit;
    bool fromSpendable;  // a set-aside out of a known spendable account
  };
  std::vector<Event> events;
  // Only a set-aside, or a transaction that names a goal, has anything to
  // give: the rest are passed over on their columns alone.
  const LedgerColumns& cols = txs.columns();
  // Marks by account number which accounts are goals, so the loop below can test the account
  // columns without looking at any text.
  std::vector<char> goalNumber(txs.accountNumbers() + 1, 0);
  for (const auto& a : known.infos)
    if (const int32_t n = txs.accountNumber(a.id); a.goal && n >= 0) goalNumber[static_cast<size_t>(n)] = 1;
  auto namesGoal = [&](LedgerText t) { return t != ledger_text::None && t < goalNumber.size() && goalNumber[t]; };
  for (size_t i = 0; i < txs.size(); ++i) {
    const LedgerColumns::Chunk& c = *cols.chunks()[i / LedgerColumns::kChunkSize];
    const size_t k = i % LedgerColumns::kChunkSize;
    const LedgerType type = c.type[k];
    // Saves and transfers pass even when there is no goal left, because a set-aside into a deleted
    // goal still needs legs. Other types matter only when a goal is one of their accounts.
    if (type != LedgerType::Save && type != LedgerType::Transfer &&
        !(anyGoal && (namesGoal(c.account[k]) || namesGoal(c.toAccount[k]) || namesGoal(c.fromAccount[k]))))
      continue;
    const BalanceFacts tx = txs[i];
    if (tx.setAside()) {
      const auto* from = known.infoAt(tx.account);
      if (from && from->spendable) {
        const auto* to = known.infoAt(tx.to);
        if (to) {
          // A set-aside into a known account that is no goal gets neither event nor legs, so
          // walkEffects moves the full amount.
          if (to->goal) events.push_back({i, tx.day, true, true});
        } else {
          // The goal it went to is gone: only what the goal had already
          // spent left the account.
          const int64_t c = std::min(tx.cents, tx.movedOut ? movedOutCents(*tx.record, from->id) : 0);
          // The entry is added even when it is empty, since it is what suppresses the ordinary
          // effect. A set-aside of 5000 cents with 2000 moved out lowers the account by 2000; with
          // nothing moved out the account keeps all of it.
          std::vector<Leg> legs;
          if (c > 0) legs.push_back({std::string(from->id), false, c});
          giveLegs(i, std::move(legs));
        }
        continue;
      }
    }
    if (!anyGoal) continue;
    int32_t source = -1;
    if (tx.kind == TxKind::Transfer) source = tx.from;
    else if (tx.outflow()) source = tx.account;
    const auto* s = known.infoAt(source);
    // The source is tested before the destination, so a move between two goals becomes one
    // withdrawal event, and step 5 credits the receiving goal too. Adding a deposit event as well
    // would count it twice.
    if (s && s->goal) {
      events.push_back({i, tx.day, false, false});
      continue;
    }
    const auto* to = known.infoAt(tx.to);
    const auto* own = known.infoAt(tx.account);
    if ((tx.movesToAccount() && to && to->goal) || (tx.inflow() && own && own->goal))
      events.push_back({i, tx.day, true, false});
  }
  if (!anyGoal) {
    // walkEffects and legsOf both need ascending transaction indexes.
    std::sort(out.legs.begin(), out.legs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }

  // 2. By day; deposits first on the same day; list order otherwise. Two
  // calendar days compare by number, as their texts would.
  std::stable_sort(events.begin(), events.end(), [&](const Event& a, const Event& b) {
    if (a.dayNumber != INT32_MIN && b.dayNumber != INT32_MIN) {
      if (a.dayNumber != b.dayNumber) return a.dayNumber < b.dayNumber;
    } else if (const std::string_view x = txs[a.tx].dayText(), y = txs[b.tx].dayText(); x != y) {
      return x < y;
    }
    // With deposits first, a withdrawal on the same day can draw on money set aside that day,
    // whatever their order in the list.
    return a.deposit && !b.deposit;
  });

  // 3. Each goal's own money and its tally of earmarked money by source.
  struct GoalState {
    // Money in the goal that is not earmarked elsewhere. It may go below zero when more is
    // withdrawn than the goal holds.
    int64_t own = 0;
    SourceTally tally;
  };
  std::vector<GoalState> goals(known.infos.size());
  for (size_t g = 0; g < known.infos.size(); ++g)
    if (known.infos[g].goal) goals[g].own = startingCents(*known.infos[g].record);
  std::vector<int32_t> goalStartDays(known.infos.size(), INT32_MIN);
  for (size_t g = 0; g < known.infos.size(); ++g) goalStartDays[g] = startDayOf(known.infos[g].balanceDate);
  // A goal without a start date counts everything. Otherwise days are compared as numbers if both
  // are calendar days, and as text if either is not.
  auto beforeGoalStart = [&](int g, const Event& e) {
    const std::string_view start = known.infos[static_cast<size_t>(g)].balanceDate;
    if (start.empty()) return false;
    const int32_t startDay = goalStartDays[static_cast<size_t>(g)];
    if (e.dayNumber != INT32_MIN && startDay != INT32_MIN) return e.dayNumber < startDay;
    return txs[e.tx].dayText() < start;
  };
  // A source keeps the place of its first deposit, even after its entry has dropped to zero.
  // Withdrawals go through the tally in this order, so the source that was first to fund the goal
  // is drawn on first.
  auto addTally = [](SourceTally& tally, std::string_view source, int64_t cents) {
    for (auto& entry : tally)
      if (entry.first == source) {
        entry.second += cents;
        return;
      }
    tally.emplace_back(std::string(source), cents);
  };

  for (const Event& e : events) {
    const BalanceFacts tx = txs[e.tx];
    const int64_t cents = tx.cents;
    // A transaction without a positive amount leaves the goals alone and gets no legs.
    if (cents <= 0) continue;
    if (e.deposit) {
      // 4. Deposit.
      const int w = known.at(tx.movesToAccount() ? tx.to : tx.account);
      // The goal's starting balance already holds earlier deposits. Such a set-aside gets no legs
      // and is not earmarked, so walkEffects treats it as a plain movement.
      if (w < 0 || beforeGoalStart(w, e)) continue;
      if (e.fromSpendable) {
        // The one leg credits the goal; the missing debit is what leaves the money in the
        // spendable account. Setting aside 10000 cents raises the goal by 10000, leaves the
        // account as it was and adds 10000 to the pot that availableToSpend subtracts.
        giveLegs(e.tx, {{std::string(known.infos[static_cast<size_t>(w)].id), true, cents}});
        addTally(goals[static_cast<size_t>(w)].tally, txs.accountText(tx.account), cents);
      } else {
        goals[static_cast<size_t>(w)].own += cents;
      }
      continue;
    }
    // 5. Withdrawal from goal O.
    const int o = known.at(tx.kind == TxKind::Transfer ? tx.from : tx.account);
    if (o < 0) continue;
    // The destination's text is kept apart from its index, because a withdrawal may name an
    // account that is not in the list: z is then -1 while zId still takes part in the legs.
    const int32_t zInterned = tx.movesToAccount() ? tx.to : -1;
    const std::string_view zId = zInterned >= 0 ? txs.accountText(zInterned) : std::string_view();
    const int z = known.at(zInterned);
    const bool zGoal = z >= 0 && z != o && known.infos[static_cast<size_t>(z)].goal;
    const bool goalToGoal = zGoal && !beforeGoalStart(z, e);
    const bool oStarted = !beforeGoalStart(o, e);
    GoalState& og = goals[static_cast<size_t>(o)];

    std::vector<PotPart> parts;
    // Imported or paired withdrawals, and those before the goal's start, draw on no earmarks.
    // Parts stays empty, p is 0 and the ordinary effect stands.
    if (oStarted && !tx.imported && !tx.paired) {
      int64_t cover;
      // Cover is how much has to come from earmarked money. Towards a linked or bank-reported
      // account the earmarks are used first, for the whole amount; otherwise the goal's own money
      // goes first. With 3000 of its own and 10000 withdrawn, cover is 7000. A negative own
      // balance counts as none, and cover at or below zero takes nothing.
      if (z >= 0 && (isLinkedAccount(*known.infos[static_cast<size_t>(z)].record) ||
                     hasReportedBalance(*known.infos[static_cast<size_t>(z)].record)))
        cover = cents;
      else
        cover = cents - std::max<int64_t>(og.own, 0);
      auto take = [&](std::pair<std::string, int64_t>& entry) {
        if (cover <= 0 || entry.second <= 0) return;
        const int64_t t = std::min(cover, entry.second);
        entry.second -= t;
        cover -= t;
        parts.push_back({entry.first, t});
      };
      // Money earmarked in the destination itself is released first, as it is already there and
      // needs no real movement. The other sources follow in tally order.
      if (!zId.empty())
        for (auto& entry : og.tally)
          if (entry.first == zId) take(entry);
      for (auto& entry : og.tally)
        if (entry.first != zId) take(entry);
    }
    int64_t p = 0;
    for (const auto& part : parts) p += part.cents;
    // The goal's own money pays what the earmarks did not. If they did not reach either, own goes
    // negative, and later deposits of own money make up for it first.
    if (oStarted) og.own += p - cents;
    if (goalToGoal) goals[static_cast<size_t>(z)].own += cents - p;
    // Without earmarked money in it, the withdrawal is an ordinary movement and needs no legs.
    if (p == 0) continue;

    std::vector<Leg> legs;
    const std::string oId(known.infos[static_cast<size_t>(o)].id);
    legs.push_back({oId, false, cents});
    GoalMove move{e.tx, oId, goalToGoal ? std::string(zId) : std::string(), parts};
    if (goalToGoal) {
      legs.push_back({std::string(zId), true, cents});
      // Between goals the earmarks travel along under their original sources. The spendable
      // accounts get no leg, as they still hold the money.
      for (const auto& part : parts) addTally(goals[static_cast<size_t>(z)].tally, part.source, part.cents);
    } else {
      int64_t fromZ = 0;
      for (const auto& part : parts)
        if (part.source == zId) fromZ += part.cents;
      // The destination gains only what it did not already hold. Say 10000 goes to account A with
      // parts of 5000 from A and 2000 from B, and 3000 from the goal itself: the goal falls by
      // 10000, A rises by 5000 and B falls by 2000.
      if (!zId.empty() && cents > fromZ) legs.push_back({std::string(zId), true, cents - fromZ});
      const bool limited = tx.setAsideFlag;
      for (const auto& part : parts) {
        if (part.source == zId) continue;
        int64_t c = part.cents;
        // For a withdrawal flagged as a set-aside, a source pays no more than its movedOut entry:
        // a part of 2000 with 500 moved out lowers that source by 500. Without the flag the whole
        // part leaves the source.
        if (limited) c = std::min(c, tx.movedOut ? movedOutCents(*tx.record, part.source) : 0);
        if (c > 0) legs.push_back({part.source, false, c});
      }
    }
    giveLegs(e.tx, std::move(legs));
    out.moves.push_back(std::move(move));
  }

  // The replay ran in day order, while readers need list order. A transaction gets at most one
  // entry, so there are no ties for the sort to keep in order.
  std::sort(out.legs.begin(), out.legs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // 6. The pots.
  for (size_t g = 0; g < known.infos.size(); ++g) {
    if (!known.infos[g].goal) continue;
    SourceTally left;
    // Used-up sources are dropped, and a goal with nothing earmarked gets no pot.
    for (const auto& entry : goals[g].tally)
      if (entry.second > 0) {
        left.emplace_back(entry.first, entry.second);
        out.totalCents += entry.second;
      }
    if (!left.empty()) out.pots.emplace_back(std::string(known.infos[g].id), std::move(left));
  }
  return out;
}

// The JSON form of the pots, with transaction indexes turned into ids; the transactions passed
// here are the ones the indexes refer to. Pots are also summed by goal and, across goals, by
// source, in order of first appearance.
Json setAsidePotsJson(const Json& accounts, const Json& transactions) {
  const SetAsidePots p = computeSetAsidePots(accounts, transactions);
  const JsonList& txs = itemsOf(transactions);
  JsonMembers legs;
  for (const auto& [i, list] : p.legs) {
    JsonArray items;
    for (const Leg& l : list)
      items.push_back(Json::obj({{"account", l.account}, {"field", l.in ? "tIn" : "tOut"}, {"cents", Json(static_cast<double>(l.cents))}}));
    legs.emplace_back(recordText(txs[i], "id"), Json::array(std::move(items)));
  }
  JsonArray moves;
  for (const GoalMove& m : p.moves) {
    JsonArray parts;
    for (const PotPart& part : m.parts) parts.push_back(Json::obj({{"source", part.source}, {"amount", dollars(part.cents)}}));
    moves.push_back(Json::obj({{"id", recordText(txs[m.tx], "id")},
                               {"from", m.from},
                               {"to", m.to.empty() ? Json() : Json(m.to)},
                               {"parts", Json::array(std::move(parts))}}));
  }
  JsonMembers pots, byGoal;
  std::vector<std::pair<std::string, int64_t>> bySource;
  for (const auto& [goal, tally] : p.pots) {
    JsonMembers sources;
    int64_t sum = 0;
    for (const auto& entry : tally) {
      const std::string& s = entry.first;
      const int64_t c = entry.second;
      sources.emplace_back(s, dollars(c));
      sum += c;
      auto it = std::find_if(bySource.begin(), bySource.end(), [&](const auto& e) { return e.first == s; });
      if (it == bySource.end()) bySource.emplace_back(s, c);
      else it->second += c;
    }
    pots.emplace_back(goal, Json::object(std::move(sources)));
    byGoal.emplace_back(goal, dollars(sum));
  }
  JsonMembers bySourceJson;
  for (const auto& [s, c] : bySource) bySourceJson.emplace_back(s, dollars(c));
  return Json::obj({{"legs", Json::object(std::move(legs))},
                    {"moves", Json::array(std::move(moves))},
                    {"pots", Json::object(std::move(pots))},
                    {"byGoal", Json::object(std::move(byGoal))},
                    {"bySource", Json::object(std::move(bySourceJson))},
                    {"total", dollars(p.totalCents)}});
}

// ---------------------------------------------------------------------------
// Balance counters

namespace {

// Walks the transactions once, handing each balance effect (account index in
// `tracked`, signed cents) to `add` together with the transaction's index.
// It reads the ledger columns chunk by chunk: this is the walk every balance
// figure pays for.
template <typename Add>
void walkEffects(const AccountIndex& tracked, const BalanceFactsView& txs, const SetAsidePots& pots, Add&& add) {
  const size_t n = tracked.infos.size();
  std::vector<int32_t> startDays(n);
  std::vector<char> hasStart(n);
  for (size_t a = 0; a < n; ++a) {
    startDays[a] = startDayOf(tracked.infos[a].balanceDate);
    hasStart[a] = !tracked.infos[a].balanceDate.empty();
  }
  // Account numbers to tracked indexes; number 0 (no account) is never tracked.
  const int32_t* index = tracked.byInterned.data();
  const size_t numbers = tracked.byInterned.size();
  auto at = [&](LedgerText t) -> int { return t < numbers ? index[t] : -1; };
  // Legs name accounts by text; the rest by number.
  auto nextLegs = pots.legs.begin();
  // A single cursor moves through the legs as the walk advances. It works because the legs are
  // sorted: an entry out of order would never match, and the cursor would stop there.
  size_t legsAt = nextLegs != pots.legs.end() ? nextLegs->first : SIZE_MAX;
  size_t i = 0;
  for (const LedgerColumns::ChunkPtr& chunk : txs.columns().chunks()) {
    const LedgerColumns::Chunk& c = *chunk;
    for (size_t k = 0; k < c.size; ++k, ++i) {
      // An account's own starting balance already holds what came before it.
      auto apply = [&](int a, int64_t cents) {
        if (a < 0) return;
        // The start date is checked per account, so one transaction may count for its destination
        // and be skipped for its source.
        if (hasStart[static_cast<size_t>(a)]) {
          const int32_t day = (c.balance[k] & ledger_balance::PlainDate) ? c.day[k] : txs.dayOf(i);
          const int32_t startDay = startDays[static_cast<size_t>(a)];
          if (day != INT32_MIN && startDay != INT32_MIN ? day < startDay
                                                        : txs[i].date() < tracked.infos[static_cast<size_t>(a)].balanceDate)
            return;
        }
        add(i, a, cents);
      };
      // Legs stand in for the ordinary effect, hence the continue past the switch. An account they
      // name that is not tracked gives -1, which apply ignores.
      if (i == legsAt) {
        for (const Leg& l : nextLegs->second) apply(tracked.find(l.account), l.in ? l.cents : -l.cents);
        ++nextLegs;
        legsAt = nextLegs != pots.legs.end() ? nextLegs->first : SIZE_MAX;
        continue;
      }
      // The column holds the size of the amount, and the type decides its sign and the accounts it
      // touches.
      const int64_t m = c.magnitude[k];
      switch (c.type[k]) {
        case LedgerType::Income:
        case LedgerType::Received: apply(at(c.account[k]), m); break;
        case LedgerType::Expense:
        case LedgerType::Sent: apply(at(c.account[k]), -m); break;
        case LedgerType::Invest:
        case LedgerType::Save:
          apply(at(c.account[k]), -m);
          apply(at(c.toAccount[k]), m);
          break;
        case LedgerType::Transfer:
          apply(at(c.toAccount[k]), m);
          apply(at(c.fromAccount[k]), -m);
          break;
        case LedgerType::Other: break;
      }
    }
  }
}

const Json& orAccounts(const Json& allAccounts, const Json& accounts) { return allAccounts.isArray() ? allAccounts : accounts; }

std::vector<int64_t> balanceCents(const AccountIndex& tracked, const BalanceFactsView& txs, const SetAsidePots& pots,
                                  bool reported) {
  std::vector<int64_t> cents(tracked.infos.size());
  for (size_t a = 0; a < tracked.infos.size(); ++a) cents[a] = startingCents(*tracked.infos[a].record);
  walkEffects(tracked, txs, pots, [&](size_t, int a, int64_t c) { cents[static_cast<size_t>(a)] += c; });
  // A bank-reported balance replaces the computed one entirely, starting balance and effects
  // included.
  if (reported)
    for (size_t a = 0; a < tracked.infos.size(); ++a)
      if (hasReportedBalance(*tracked.infos[a].record))
        cents[a] = signedCents(tracked.infos[a].record->get("apiBalance").asNumber());
  return cents;
}

Json balancesJson(const Json& accounts, const Json& transactions, const SetAsidePots& pots, bool reported) {
  const BalanceFactsView txs = transactionFacts(transactions);
  const AccountIndex tracked(accounts, txs);
  const std::vector<int64_t> cents = balanceCents(tracked, txs, pots, reported);
  JsonMembers out;
  out.reserve(cents.size());
  for (size_t a = 0; a < cents.size(); ++a) {
    // A bank-reported balance is shown as the bank gave it.
    const Json& record = *tracked.infos[a].record;
    out.emplace_back(std::string(tracked.infos[a].id),
                     reported && hasReportedBalance(record) ? record.get("apiBalance") : Json(dollars(cents[a])));
  }
  return Json::object(std::move(out));
}

}  // namespace

// The accounts shown may be a part of the whole, but the pots need the full list: without a
// set-aside's spendable source in it, the deposit would not be seen as earmarked. When allAccounts
// is no array, accounts serves for both.
Json computedBalances(const Json& accounts, const Json& transactions, const Json& allAccounts) {
  return balancesJson(accounts, transactions, computeSetAsidePots(orAccounts(allAccounts, accounts), transactions), false);
}

Json accountBalances(const Json& accounts, const Json& transactions, const Json& allAccounts) {
  return balancesJson(accounts, transactions, computeSetAsidePots(orAccounts(allAccounts, accounts), transactions), true);
}

// For callers that already hold the pots; they must come from this same transaction list.
Json accountBalancesWith(const Json& accounts, const Json& transactions, const SetAsidePots& pots) {
  return balancesJson(accounts, transactions, pots, true);
}

// Counts the transactions touching the account that are dated before the given date, or before its
// own start date if none is given. Dates compare as text. Without an id or any date the count is
// 0.
int64_t earlierTransactionCount(const Json& account, const Json& transactions, std::string_view date) {
  const std::string& id = recordText(account, "id");
  std::string_view before = date.empty() ? std::string_view(recordText(account, "balanceDate")) : date;
  if (id.empty() || before.empty()) return 0;
  int64_t n = 0;
  for (const Json& tx : itemsOf(transactions))
    if (std::string_view(recordText(tx, "date")) < before && touchesAccount(tx, id)) ++n;
  return n;
}

Json balanceHistory(const Json& accounts, const Json& transactions, const HistoryOptions& options) {
  return balanceHistoryWith(accounts, transactions, options, computeSetAsidePots(accounts, transactions));
}

// Buckets each account's effects by day and then works back from the current balance, so a
// bank-reported account ends on the bank's figure and its past is derived from that.
Json balanceHistoryWith(const Json& accounts, const Json& transactions, const HistoryOptions& options,
                        const SetAsidePots& pots) {
  const JsonList& all = itemsOf(accounts);
  JsonArray trackedList;
  for (const Json& a : all)
    if (options.includeNonSpendable || isSpendableAccount(a)) trackedList.push_back(a);
  const Json tracked = Json::array(std::move(trackedList));
  const BalanceFactsView txs = transactionFacts(transactions);
  const AccountIndex index(tracked, txs);

  // At most a century of days, so an absurd count cannot exhaust memory.
  const int64_t days = std::isfinite(options.days)
                           ? std::clamp<int64_t>(static_cast<int64_t>(std::clamp(jsRound(options.days), -1.0, 1e6)), 1, kMaxHistoryDays)
                           : 90;
  // A today that is no date falls back to day number 0.
  const int64_t last = dayNumber(options.today).value_or(0);
  std::vector<std::string> dates;
  dates.reserve(static_cast<size_t>(days));
  for (int64_t d = last - (days - 1); d <= last; ++d) dates.push_back(dateOfDay(d));

  // Bucket b of account a at [b * n + a]; bucket `days` holds what comes
  // after today. The balances are the starting balances plus every bucket.
  const size_t n = index.infos.size();
  std::vector<int64_t> buckets(static_cast<size_t>(days + 1) * n, 0);
  const int64_t first = last - (days - 1);
  // walkEffects hands over a transaction's effects one after another, so its bucket is worked out
  // once and reused for the next account.
  size_t lastTx = SIZE_MAX, lastBucket = 0;
  walkEffects(index, txs, pots, [&](size_t i, int a, int64_t c) {
    if (i != lastTx) {
      lastTx = i;
      if (const int32_t txDay = txs.dayOf(i); txDay != INT32_MIN) {
        // What came before the window falls into bucket 0, since the first day's balance includes
        // it. With 90 days ending on day 1000, first is 911: day 1000 goes to bucket 89, day 1005
        // to bucket 90 and day 800 to bucket 0.
        lastBucket = static_cast<size_t>(std::clamp<int64_t>(txDay - first, 0, days));
      } else {
        // Not a calendar date: placed by text among the days, as it compares.
        const std::string_view day = txs[i].dayText();
        lastBucket = static_cast<size_t>(std::lower_bound(dates.begin(), dates.end(), day,
                                                          [](const std::string& d, std::string_view v) { return d < v; }) -
                                         dates.begin());
      }
    }
    buckets[lastBucket * n + static_cast<size_t>(a)] += c;
  });
  std::vector<int64_t> current(n);
  for (size_t a = 0; a < n; ++a) {
    const Json& record = *index.infos[a].record;
    if (hasReportedBalance(record)) {
      current[a] = signedCents(record.get("apiBalance").asNumber());
      continue;
    }
    current[a] = startingCents(record);
    for (size_t b = 0; b <= static_cast<size_t>(days); ++b) current[a] += buckets[b * n + a];
  }

  std::vector<std::vector<int64_t>> series(n, std::vector<int64_t>(static_cast<size_t>(days)));
  for (size_t a = 0; a < n; ++a) {
    int64_t running = 0;
    // A day's balance is the current one less the buckets after that day; the last point is the
    // current balance itself, later-dated effects included. With a start of 1000 and buckets 200,
    // -50, 30 and 5, current is 1185, and the three days read 1200, 1150 and 1185.
    for (int64_t i = days - 1; i >= 0; --i) {
      running += buckets[static_cast<size_t>(i + 1) * n + a];
      series[a][static_cast<size_t>(i)] = i == days - 1 ? current[a] : current[a] - running;
    }
  }
  JsonArray dateList, accountList, totals;
  for (const auto& d : dates) dateList.emplace_back(d);
  for (size_t a = 0; a < n; ++a) {
    JsonArray points;
    points.reserve(static_cast<size_t>(days));
    for (size_t i = 0; i < static_cast<size_t>(days); ++i)
      points.push_back(Json::obj({{"date", dateList[i]}, {"balance", dollars(series[a][i])}}));
    accountList.push_back(Json::obj({{"id", std::string(index.infos[a].id)}, {"days", Json::array(std::move(points))}}));
  }
  for (size_t i = 0; i < static_cast<size_t>(days); ++i) {
    int64_t sum = 0;
    // Accounts that are not spendable can have their own series but stay out of the totals.
    for (size_t a = 0; a < n; ++a)
      if (index.infos[a].spendable) sum += series[a][i];
    totals.push_back(Json::obj({{"date", dateList[i]}, {"balance", dollars(sum)}}));
  }
  return Json::obj({{"dates", Json::array(std::move(dateList))},
                    {"accounts", Json::array(std::move(accountList))},
                    {"totals", Json::array(std::move(totals))}});
}

namespace {

int64_t spendableCents(const Json& accounts, const Json& transactions, const SetAsidePots& pots) {
  const BalanceFactsView txs = transactionFacts(transactions);
  const AccountIndex index(accounts, txs);
  const std::vector<int64_t> cents = balanceCents(index, txs, pots, true);
  int64_t sum = 0;
  for (size_t a = 0; a < cents.size(); ++a)
    if (index.infos[a].spendable) sum += cents[a];
  return sum;
}

}  // namespace

double spendableTotal(const Json& accounts, const Json& transactions) {
  return dollars(spendableCents(accounts, transactions, computeSetAsidePots(accounts, transactions)));
}

// Earmarked money still sits in the spendable accounts, so the pots are taken off: 1000 dollars
// with 250 set aside gives 750. The result is not floored and can be negative.
double availableToSpend(const Json& accounts, const Json& transactions) {
  const SetAsidePots pots = computeSetAsidePots(accounts, transactions);
  return dollars(spendableCents(accounts, transactions, pots) - pots.totalCents);
}

Json investmentTotals(const Json& accounts, const Json& transactions) {
  JsonArray investment;
  for (const Json& a : itemsOf(accounts))
    if (recordText(a, "type") == "investment") investment.push_back(a);
  const Json list = Json::array(std::move(investment));
  const BalanceFactsView txs = transactionFacts(transactions);
  const AccountIndex index(list, txs);
  // Computed from all accounts, not the investment list, so that goals and their sources are
  // known.
  const SetAsidePots pots = computeSetAsidePots(accounts, transactions);
  const std::vector<int64_t> cents = balanceCents(index, txs, pots, false);
  int64_t total = 0;
  JsonMembers balances;
  for (size_t a = 0; a < cents.size(); ++a) {
    balances.emplace_back(std::string(index.infos[a].id), dollars(cents[a]));
    total += cents[a];
  }
  int64_t invested = 0;
  // Investing transactions that name a listed investment account are already in its balance. Only
  // the others are added, so nothing is counted twice.
  for (const Json& tx : itemsOf(transactions))
    if (isInvesting(tx) && !index.info(recordText(tx, "account")) && !index.info(recordText(tx, "toAccount")))
      invested += txCents(tx);
  return Json::obj({{"balances", Json::object(std::move(balances))},
                    {"invested", dollars(invested)},
                    {"total", dollars(total + invested)}});
}

Json savingsTotals(const Json& accounts, const Json& transactions) {
  std::vector<std::pair<std::string, int64_t>> nets;
  int64_t unattributed = 0;
  auto addTo = [&](const std::optional<std::string>& account, int64_t c) {
    if (!account) {
      unattributed += c;
      return;
    }
    // Few accounts are expected to matter here for speed less than for order: the list keeps them
    // as they first appear.
    for (auto& [id, net] : nets)
      if (id == *account) {
        net += c;
        return;
      }
    nets.emplace_back(*account, c);
  };
  for (const Json& tx : itemsOf(transactions)) {
    if (isSavingsIn(tx, accounts)) addTo(savingsInAccount(tx, accounts), txCents(tx));
    else if (isSavingsOut(tx, accounts)) addTo(savingsOutAccount(tx, accounts), -txCents(tx));
  }
  JsonMembers byAccount;
  int64_t total = unattributed;
  for (const auto& [id, net] : nets) {
    byAccount.emplace_back(id, dollars(std::max<int64_t>(net, 0)));
    // An account overdrawn in savings shows 0 and does not reduce the others, while the
    // unattributed sum may. Nets of 5000 and -2000 with -1000 unattributed give a total of 4000
    // cents.
    if (net > 0) total += net;
  }
  return Json::obj({{"byAccount", Json::object(std::move(byAccount))}, {"total", dollars(std::max<int64_t>(total, 0))}});
}

// Rate is a percentage per year, compounded over the given periods: 12 percent over 12 periods is
// 1.01 to the twelfth less 1, about 0.1268.
double effectiveAnnualRate(double rate, double periods) { return std::pow(1 + rate / 100 / periods, periods) - 1; }

std::optional<double> yearlyInterestEstimate(const Json& accounts, const Json& transactions) {
  JsonArray saving;
  for (const Json& a : itemsOf(accounts))
    if (recordText(a, "type") == "save") saving.push_back(a);
  const Json list = Json::array(std::move(saving));
  bool anyRate = false;
  for (const Json& a : itemsOf(list)) {
    const Json& r = a.get("rate");
    if (r.isNumber() && std::isfinite(r.asNumber()) && r.asNumber() > 0) anyRate = true;
  }
  // No value means that no savings account has a positive rate; a result of 0 means there are
  // rates but no positive balance to earn on.
  if (!anyRate) return std::nullopt;
  // The full accounts go in as the third argument, so money set aside from a spendable account is
  // still recognised.
  const Json balances = accountBalances(list, transactions, accounts);
  double sum = 0;
  for (const Json& a : itemsOf(list)) {
    const Json& r = a.get("rate");
    const Json& b = balances.get(recordText(a, "id"));
    if (!r.isNumber() || !std::isfinite(r.asNumber()) || r.asNumber() <= 0) continue;
    if (!b.isNumber() || !std::isfinite(b.asNumber()) || b.asNumber() <= 0) continue;
    sum += b.asNumber() * effectiveAnnualRate(r.asNumber(), 12);
  }
  return sum;
}

}  // namespace tolvar
