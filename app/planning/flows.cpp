/*
 * Turns a JSON list of transactions into the figures behind summaries, month charts, payee lists
 * and category reports. The summary, month, profile and payee figures walk rows from FlowFacts,
 * whose flags say what a row counts as, while the report functions read the JSON records directly.
 * Amounts are added as whole cents and turned into dollars for the results. Some functions feed
 * others: topCategories expects the descending order categorySpend gives, financialYearMonths
 * builds on monthSeries, and categoryMatrix reshapes the JSON made by categoryReport.
 */
#include "planning/flows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "core/js_text.hpp"
#include "planning/collation.hpp"
#include "planning/dates.hpp"
#include "planning/flow_facts.hpp"
#include "planning/money.hpp"
#include "planning/periods.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/account_model.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// A missing, non-numeric or non-finite amount counts as 0, so one bad record cannot turn a whole
// sum into NaN.
double amountOf(const Json& tx) {
  const Json& a = tx.get("amount");
  return a.isNumber() && std::isfinite(a.asNumber()) ? a.asNumber() : 0;
}
int64_t centsOf(const Json& tx) { return amountCents(amountOf(tx)); }
// spendAmount in cents: the amount's cents, signed.
int64_t spendCents(const Json& tx) {
  const double s = spendAmount(tx);
  return s > 0 ? amountCents(s) : s < 0 ? -amountCents(s) : 0;
}
// Meant for the last step of a sum: 1999 cents becomes 19.99. Adding the doubles instead would let
// rounding errors build up.
double dollars(int64_t cents) { return static_cast<double>(cents) / 100; }

// The static list gives a non-array something to refer to after the return, so callers can loop
// over an absent or malformed field without checking it first.
const JsonList& listOf(const Json& v) {
  static const JsonList empty;
  return v.isArray() ? v.items() : empty;
}

// Money that arrives in the chosen accounts from the user's other accounts,
// recorded on the outside account: the chosen accounts' own view would count
// it twice.
bool savesIntoSelection(const FlowRow& r, uint32_t flags, const AccountMarks& within) {
  return (flags & TxFacts::External) && !(flags & TxFacts::Transfer) && within[r.toAccount()] && !within[r.account()];
}

// Running totals in cents for one period or one month. One row can add to several of them, so the
// fields overlap and are not parts of a whole.
struct FlowCents {
  int64_t in = 0, out = 0, earned = 0, received = 0, refunded = 0, sent = 0, spent = 0, invested = 0;
  int64_t savedIn = 0, savedOut = 0;

  // `saves` marks the savings accounts (isSavingsIn, isSavingsOut).
  void add(const FlowRow& r, uint32_t flags, const AccountMarks& saves, bool countSavings) {
    const int64_t c = r.cents();
    auto is = [flags](uint32_t f) { return (flags & f) != 0; };
    const bool external = is(TxFacts::External);
    // The in and out totals take external rows alone; otherwise a move between the user's own
    // accounts would swell both sides.
    if (external) {
      if (is(TxFacts::In)) in += c;
      if (is(TxFacts::Out)) out += c;
    }
    if (is(TxFacts::Income)) earned += c;
    const bool refund = is(TxFacts::Refund);
    if (refund) refunded += c;
    // A refund is kept out of received because it is already in refunded and is taken off spent
    // below.
    if (external && is(TxFacts::Received) && !refund) received += c;
    if (external && is(TxFacts::Sent)) sent += c;
    if (is(TxFacts::Spending)) spent += c;
    // A purchase of 8000 cents and a refund of 3000 leave spent at 5000 and refunded at 3000. When
    // refunds outweigh purchases, spent goes below zero.
    if (refund) spent -= c;
    if (is(TxFacts::Investing)) invested += c;
    if (countSavings) {
      // A paired move has a row on both sides, so just the leg on a savings account counts: its In
      // leg as savedIn, its Out leg as savedOut. A move of 5000 between two savings accounts adds
      // 5000 to each and cancels out. An unpaired row has no second leg to look at, so its own
      // SavesUnpaired flag decides.
      const bool paired = is(TxFacts::Paired);
      if (paired ? is(TxFacts::In) && saves[r.account()] : is(TxFacts::SavesUnpaired)) savedIn += c;
      if (paired && is(TxFacts::Out) && saves[r.account()]) savedOut += c;
    }
  }

  FlowSummary summary() const {
    FlowSummary s;
    s.moneyIn = dollars(in);
    s.moneyOut = dollars(out);
    s.earnedIncome = dollars(earned);
    s.received = dollars(received);
    s.refunded = dollars(refunded);
    s.sent = dollars(sent);
    s.spent = dollars(spent);
    s.invested = dollars(invested);
    // Drawing more out of savings than went in reads as nothing saved: 10000 in and 25000 out
    // gives 0, not -150.00. The sum for leftAfterAllocations uses this floored value too, so a
    // withdrawal beyond the deposits does not raise what is left.
    const int64_t saved = std::max<int64_t>(0, savedIn - savedOut);
    s.saved = dollars(saved);
    s.netCashFlow = dollars(in - out);
    // Starts from earned income, not from moneyIn, and may be negative. Earned 500000, spent
    // 300000, saved 50000 and invested 20000 cents leave 1300.00.
    s.leftAfterAllocations = dollars(earned - spent - saved - invested);
    return s;
  }
};

// The accounts of each paired leg's partner, for the within-set rule, from
// the whole list (a partner may fall outside the period looked at).
class Partners {
 public:
  explicit Partners(const FlowFacts& facts) {
    facts.forEach([&](const FlowRow& r) {
      // Rows without a pair id must stay out, or they would all share one entry and pass for each
      // other's partners.
      if (r.pair() == ledger_text::None) return;
      Legs& legs = legs_[r.pair()];
      if (legs.count < 2) legs.leg[legs.count++] = {r.row, r.account()};
    });
  }
  // The partner's account: the first other leg with the same pair id, or
  // nothing when the partner is not in the list.
  std::optional<LedgerText> partnerAccount(const FlowRow& r) const {
    auto it = legs_.find(r.pair());
    if (it == legs_.end()) return std::nullopt;
    const Legs& legs = it->second;
    for (size_t i = 0; i < legs.count; ++i)
      if (legs.leg[i].row != r.row) return legs.leg[i].account;
    return std::nullopt;
  }

 private:
  // The first two legs in list order: the first that is not the row asked
  // about is among them.
  struct Legs {
    struct Leg {
      size_t row;
      LedgerText account;
    } leg[2];
    size_t count = 0;
  };
  // Keyed by the pair id's number within the FlowFacts given to the constructor, so partnerAccount
  // must be asked about rows of that same FlowFacts.
  std::unordered_map<LedgerText, Legs> legs_;
};

// An empty `within` means no account selection. A non-empty one is not a general row filter: it
// drops the rows savesIntoSelection picks out and limits which paired moves count as savings,
// while other rows of the list are added whatever their account.
FlowCents flowCents(const Json& list, const Json& accounts, const AccountSet& within, const DateTest& test) {
  FlowCents f;
  const FlowFacts facts(list);
  // The marks are indexed by the account numbers of this FlowFacts, so they must be made from it
  // and used with its rows.
  const AccountMarks saves = facts.accountMarks(saveAccountIds(accounts));
  const RowPeriod accepts(test);
  if (within.empty()) {
    facts.forEach([&](const FlowRow& r) {
      if (accepts(r)) f.add(r, r.flags(), saves, true);
    });
    return f;
  }
  const AccountMarks in = facts.accountMarks(within);
  // Built before the date test is applied, so a leg dated inside the period still finds a partner
  // dated outside it.
  const Partners partners(facts);
  facts.forEach([&](const FlowRow& r) {
    if (!accepts(r)) return;
    const uint32_t flags = r.flags();
    if (savesIntoSelection(r, flags, in)) return;
    bool countSavings = true;
    if (flags & TxFacts::Paired) {
      // A paired move counts towards savings when its partner is in the chosen set too. If the
      // partner is outside the set or cannot be found, the row still adds to the other totals but
      // leaves savedIn and savedOut alone.
      const auto other = partners.partnerAccount(r);
      countSavings = other && in[*other];
    }
    f.add(r, flags, saves, countSavings);
  });
  return f;
}

// The signed effect of a row on the user's money: positive for In, negative for Out, and 0 for a
// row that is not external, so moves between own accounts do not shift a profile's net.
int64_t netCents(const FlowRow& r) {
  const uint32_t flags = r.flags();
  if (!(flags & TxFacts::External)) return 0;
  if (flags & TxFacts::In) return r.cents();
  if (flags & TxFacts::Out) return -r.cents();
  return 0;
}

// Gives a collation key (key(entry)) to each entry whose amount another
// shares: an order by amount, then by name, compares no other entry's name.
template <class T, class Amount, class Key>
void keyTies(std::vector<T>& entries, Amount amount, Key key) {
  // With amounts 500, 300 and 300, the two 300s get keys and the 500 keeps an empty one. That
  // holds up as long as the sort that follows compares amounts before keys.
  std::unordered_map<int64_t, size_t> count;
  for (const T& e : entries) ++count[amount(e)];
  for (T& e : entries)
    if (count[amount(e)] > 1) key(e);
}

// Names ordered by a preferred order, then the rest in locale order.
std::vector<std::string> orderBy(std::vector<std::string> names, const Json& preferred) {
  // The first mention of a name sets its rank. A repeat still advances i, so ["Food", "Rent",
  // "Food", "Car"] gives 0, 1 and 3; the gap is harmless because ranks are just compared.
  std::unordered_map<std::string, size_t> rank;
  size_t i = 0;
  for (const Json& p : listOf(preferred))
    if (p.isString()) rank.emplace(p.asString(), i++);
  std::vector<std::pair<std::u32string, std::string>> keyed;
  keyed.reserve(names.size());
  // std::move is a mere cast here. The string is moved inside emplace_back, after collationKey has
  // read it, so the order in which the arguments are evaluated does not matter.
  for (auto& n : names) keyed.emplace_back(collationKey(n), std::move(n));
  // Ranked names come before unranked ones, and the collation key decides between two unranked
  // names. The sort is stable, so names with equal keys keep the order they came in.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    auto ra = rank.find(a.second), rb = rank.find(b.second);
    if (ra != rank.end() || rb != rank.end()) {
      if (ra == rank.end()) return false;
      if (rb == rank.end()) return true;
      return ra->second < rb->second;
    }
    return a.first < b.first;
  });
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

struct InOut {
  int64_t in = 0, out = 0, count = 0;
  // The count rises for each row, even one that is neither inflow nor outflow or has an amount of
  // 0.
  void add(const Json& tx) {
    ++count;
    if (isInflow(tx)) in += centsOf(tx);
    if (isOutflow(tx)) out += centsOf(tx);
  }
  // Appends to the members already in m, so callers put their own name or rows first.
  // categoryMatrix reads the "net" written here.
  void put(JsonMembers& m) const {
    m.emplace_back("in", dollars(in));
    m.emplace_back("out", dollars(out));
    m.emplace_back("net", dollars(in - out));
    m.emplace_back("count", static_cast<double>(count));
  }
};

// Oldest first, then by id, so rows of one day come out in the same order whatever order they
// arrived in. Dates are compared as text, which matches time order for YYYY-MM-DD; rows with an
// empty date come first.
JsonArray sortedRows(std::vector<Json> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
    const std::string& da = recordText(a, "date");
    const std::string& db = recordText(b, "date");
    if (da != db) return da < db;
    return recordText(a, "id") < recordText(b, "id");
  });
  return JsonArray(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

}  // namespace

// The first text of each column is also a member name written by monthFlowsJson, so the two must
// change together.
const std::vector<MonthColumn>& monthColumns() {
  static const std::vector<MonthColumn> columns = {
      {"earned", "Earned", "#4ade80"},
      {"spent", "Spent", "#f87171"},
      {"saved", "Saved", "#60a5fa"},
      {"invested", "Invested", "#a78bfa"},
  };
  return columns;
}

Json flowSummaryJson(const FlowSummary& s) {
  return Json::obj({{"moneyIn", s.moneyIn},
                    {"moneyOut", s.moneyOut},
                    {"earnedIncome", s.earnedIncome},
                    {"received", s.received},
                    {"refunded", s.refunded},
                    {"sent", s.sent},
                    {"spent", s.spent},
                    {"invested", s.invested},
                    {"saved", s.saved},
                    {"netCashFlow", s.netCashFlow},
                    {"leftAfterAllocations", s.leftAfterAllocations}});
}

FlowSummary flowSummary(const Json& transactions, const Json& accounts, const AccountSet& within,
                        const DateTest& test) {
  return flowCents(transactions, accounts, within, test).summary();
}

// Adds up spending per category in arrays indexed by the category's number, then sorts by amount,
// largest first, with ties in locale order. topCategories depends on that order.
std::vector<CategoryTotal> categorySpend(const Json& transactions, const DateTest& test) {
  const FlowFacts facts(transactions);
  const LedgerTextPool& pool = facts.texts().categories;
  std::vector<int64_t> cents(pool.size(), 0);
  // Kept apart from the sums because a sum can return to 0 midway, when a refund cancels a
  // purchase. Testing cents[c] instead would list such a category twice.
  std::vector<char> seen(pool.size(), 0);
  std::vector<LedgerText> order;  // in order of first sight
  const RowPeriod accepts(test);
  facts.forEach([&](const FlowRow& r) {
    if (!accepts(r) || !r.countsInSpending()) return;
    const LedgerText c = r.category();
    if (!seen[c]) {
      seen[c] = 1;
      order.push_back(c);
    }
    cents[c] += r.spendCents();
  });
  struct Keyed {
    std::u32string key;
    CategoryTotal total;
    int64_t cents;
  };
  std::vector<Keyed> keyed;
  for (const LedgerText c : order) {
    const int64_t v = cents[c];
    // A category whose spending was refunded in full is left out. One with more refunds than
    // spending stays, with a negative total that sorts last.
    if (v != 0) keyed.push_back({{}, {std::string(pool.text(c)), dollars(v)}, v});
  }
  keyTies(keyed, [](const Keyed& k) { return k.cents; }, [](Keyed& k) { k.key = collationKey(k.total.category); });
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.cents != b.cents) return a.cents > b.cents;
    return a.key < b.key;
  });
  std::vector<CategoryTotal> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.total));
  return out;
}

Json categoryTotalsJson(const std::vector<CategoryTotal>& totals) {
  JsonArray out;
  out.reserve(totals.size());
  for (const auto& t : totals) out.push_back(Json::obj({{"category", t.category}, {"spent", t.spent}}));
  return Json::array(std::move(out));
}

// Takes the leading entries as they stand, so totals must already be in descending order. With n =
// 3 and spends of 50, 30, 20 and 10, the result is 50, 30 and an EVERYTHING_ELSE entry of 30.
// Raising n to at least 2 leaves room for one named category beside the remainder.
std::vector<CategoryTotal> topCategories(const std::vector<CategoryTotal>& totals, int64_t n) {
  n = std::max<int64_t>(n, 2);
  std::vector<CategoryTotal> positive;
  for (const auto& t : totals)
    if (t.spent > 0) positive.push_back(t);
  // When the positive entries just fit, they are returned as they are; a remainder entry standing
  // for a single category would hide its name.
  if (static_cast<int64_t>(positive.size()) <= n) return positive;
  std::vector<CategoryTotal> out(positive.begin(), positive.begin() + (n - 1));
  int64_t rest = 0;
  for (size_t i = static_cast<size_t>(n - 1); i < positive.size(); ++i) rest += amountCents(positive[i].spent);
  out.push_back({EVERYTHING_ELSE, dollars(rest)});
  return out;
}

// Written as !(base > 0) so that a NaN base is refused along with zero and negative ones. An
// amount of 25 on a base of 200 gives 12.5, and a negative amount gives a negative result.
std::optional<double> perHundred(double amount, double base) {
  if (!(base > 0) || !std::isfinite(amount) || !std::isfinite(base)) return std::nullopt;
  return amount / base * 100;
}

// Returns one entry per distinct month, newest first, with zero totals for a month without rows.
// Each entry's future flag is left false.
std::vector<MonthFlow> monthSeries(const Json& transactions, const std::vector<std::string>& months,
                                   const Json& accounts, std::string_view lastDate) {
  std::vector<std::string> order = months;
  std::sort(order.begin(), order.end(), std::greater<>());
  // std::unique removes just neighbouring repeats, so it relies on the sort above.
  order.erase(std::unique(order.begin(), order.end()), order.end());
  // Months by YYYYMM, read off each date's number; texts only for dates
  // not written YYYY-MM-DD.
  std::unordered_map<int32_t, size_t> byNumber;
  // The keys are views into the strings of `order`, which must not be changed or resized from here
  // on.
  std::unordered_map<std::string_view, size_t> byText;
  for (size_t i = 0; i < order.size(); ++i) {
    byText.emplace(order[i], i);
    const int32_t k = dateKey(order[i] + "-01");
    // Dividing by 100 drops the day, as in 20240701 / 100 = 202407. A month text that gives no
    // valid date is left to byText alone.
    if (k >= 0) byNumber.emplace(k / 100, i);
  }
  // These bounds turn away rows outside the wanted months before the hash lookup. If no month has
  // a number, they stay at max and -1, and each numbered row is turned away.
  int32_t firstMonth = std::numeric_limits<int32_t>::max(), lastMonth = -1;
  for (const auto& [k, _] : byNumber) {
    firstMonth = std::min(firstMonth, k);
    lastMonth = std::max(lastMonth, k);
  }
  std::vector<FlowCents> sums(order.size());
  const FlowFacts facts(transactions);
  const AccountMarks saves = facts.accountMarks(saveAccountIds(accounts));
  const int32_t lastKey = dateKey(lastDate);
  facts.forEach([&](const FlowRow& r) {
    const int32_t day = r.key();
    // Numbers are compared when the row's date has one and the cutoff is either absent or has one
    // too. Otherwise the row falls through to the text comparison below. The return at the end of
    // this branch keeps a row from being added by both paths.
    if (day >= 0 && (lastDate.empty() || lastKey >= 0)) {
      // The cutoff day itself still counts.
      if (lastKey >= 0 && day > lastKey) return;
      const int32_t ym = day / 100;
      if (ym < firstMonth || ym > lastMonth) return;
      auto it = byNumber.find(ym);
      if (it != byNumber.end()) sums[it->second].add(r, r.flags(), saves, true);
      return;
    }
    const std::string_view date = r.date();
    // Makes sure there is a year and month to take from the text before its first seven characters
    // are looked up.
    if (!hasYearMonth(date)) return;
    if (!lastDate.empty() && date > lastDate) return;
    auto it = byText.find(date.substr(0, 7));
    if (it != byText.end()) sums[it->second].add(r, r.flags(), saves, true);
  });
  std::vector<MonthFlow> out;
  out.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) out.push_back({order[i], sums[i].summary(), false});
  return out;
}

// The year runs from July to June and is named by the calendar year it starts in: fy 2024 covers
// 2024-07 to 2025-06.
std::vector<MonthFlow> financialYearMonths(const Json& transactions, int64_t fy, std::string_view today,
                                           const Json& accounts, std::string_view lastDate) {
  std::vector<std::string> months;
  for (int i = 0; i < 12; ++i) {
    // i = 0 gives 7, i = 5 gives 12, and i = 6 wraps round to 1, which is where the year moves on
    // to fy + 1.
    const int month = (6 + i) % 12 + 1;
    const int64_t year = i < 6 ? fy : fy + 1;
    months.push_back(isoDate(year, month, 1).substr(0, 7));
  }
  std::vector<MonthFlow> out = monthSeries(transactions, months, accounts, lastDate);
  // monthSeries returns the newest month first; reversing puts July at the front.
  std::reverse(out.begin(), out.end());
  // Compares "YYYY-MM" with a full date as text. With today at 2024-08-15, "2024-08" is a prefix
  // and so sorts lower, which keeps the current month out of the future, while "2024-09" sorts
  // higher.
  for (auto& m : out) m.future = m.ym > today;
  return out;
}

// Pass withFuture for months from financialYearMonths, since monthSeries does not work the flag
// out.
Json monthFlowsJson(const std::vector<MonthFlow>& months, bool withFuture) {
  JsonArray out;
  out.reserve(months.size());
  for (const auto& m : months) {
    JsonMembers o{{"ym", Json(m.ym)},
                  {"earned", Json(m.flow.earnedIncome)},
                  {"spent", Json(m.flow.spent)},
                  {"saved", Json(m.flow.saved)},
                  {"invested", Json(m.flow.invested)},
                  {"left", Json(m.flow.leftAfterAllocations)}};
    if (withFuture) o.emplace_back("future", Json(m.future));
    out.push_back(Json::object(std::move(o)));
  }
  return Json::array(std::move(out));
}

// Gives each listed profile two nets: one over the rows dated up to today, and one over those that
// also fall in the period. The output follows the order of `profiles`, including profiles without
// transactions.
Json profileStats(const Json& transactions, const Json& profiles, std::string_view period, std::string_view today) {
  const PeriodFilter filter = periodFilter(period, today);
  const RowPeriod inPeriod(filter);
  struct Stats {
    int64_t since = 0, month = 0, count = 0;
  };
  // The keys are views of the names held in `profiles`. Each name is entered here, so the lookup
  // by name in the output loop finds an existing entry.
  std::unordered_map<std::string_view, Stats> by;
  for (const Json& p : listOf(profiles)) by.try_emplace(recordText(p, "name"));
  // Each profile number's totals (a profile not stored reads as Personal);
  // dates compared as numbers where both are written YYYY-MM-DD.
  const FlowFacts facts(transactions);
  const LedgerTextPool& pool = facts.texts().profiles;
  // Holds pointers into `by`. An unordered_map keeps its elements in place even when it grows, so
  // they stay valid until the output is built. A profile that is not listed keeps a null pointer,
  // and its rows are skipped.
  std::vector<Stats*> byNumber(pool.size(), nullptr);
  for (size_t i = 0; i < pool.size(); ++i) {
    const std::string_view name = i == ledger_text::None ? std::string_view("Personal") : pool.text(static_cast<LedgerText>(i));
    if (auto it = by.find(name); it != by.end()) byNumber[i] = &it->second;
  }
  const int32_t todayKey = dateKey(today);
  facts.forEach([&](const FlowRow& r) {
    const int32_t key = r.key();
    if (key >= 0 && todayKey >= 0) {
      // Rows dated after today leave before either net is touched, so they stay out of the
      // period's figures even when the period runs past today.
      if (key > todayKey) return;
    } else {
      const std::string_view date = r.date();
      if (date.empty() || date > today) return;
    }
    Stats* s = byNumber[r.profile()];
    if (!s) return;
    const int64_t net = netCents(r);
    s->since += net;
    if (inPeriod(r)) {
      s->month += net;
      // Counts external rows only, in line with netCents, which gives 0 for the rest.
      if (r.is(TxFacts::External)) ++s->count;
    }
  });
  JsonArray out;
  for (const Json& p : listOf(profiles)) {
    const std::string& name = recordText(p, "name");
    const Stats& s = by[name];
    const std::string& color = recordText(p, "color");
    out.push_back(Json::obj({{"name", name},
                             {"color", color.empty() ? "#60a5fa" : color},
                             {"monthNet", dollars(s.month)},
                             {"sinceStart", dollars(s.since)},
                             {"monthCount", static_cast<double>(s.count)}}));
  }
  return Json::array(std::move(out));
}

std::string payeeKey(std::string_view description) { return merchantKey(description); }

namespace {

// The most frequent value, the first to reach the top count winning ties.
// Few values (a payee's accounts or profiles), so a short list.
struct Tally {
  std::vector<std::pair<LedgerText, int64_t>> counts;
  LedgerText best = ledger_text::None;
  int64_t top = 0;
  void add(LedgerText v) {
    auto it = std::find_if(counts.begin(), counts.end(), [v](const auto& c) { return c.first == v; });
    // insert may move the vector's storage, so the iterator has to be taken again from its result.
    if (it == counts.end()) it = counts.insert(counts.end(), {v, 0});
    const int64_t n = ++it->second;
    // For A, B, B, A the best ends as B: it reaches 2 first, and A's later 2 is not greater than
    // the top.
    if (n > top) {
      top = n;
      best = v;
    }
  }
  bool mixed() const { return counts.size() > 1; }
};

// total is net of refunds, whereas count, lastSeen and the tallies follow rows flagged Spending.
// label is a view of a description, so a Payee must not outlive the text it came from.
struct Payee {
  std::string key;
  std::string_view label;
  int64_t total = 0;
  int64_t count = 0;
  size_t lastSeen = SIZE_MAX;  // the row of the latest spending, SIZE_MAX for none
  int32_t lastKey = -1;        // its date key
  Tally accounts, profiles;
};

}  // namespace

// Groups spending by the key payeeKey makes from a description, so differently worded descriptions
// can fall under one payee. The payees are then ranked by net total and cut to `limit`; a negative
// limit gives an empty list.
Json topMerchants(const Json& transactions, std::string_view period, std::string_view today, int64_t limit,
                  const Json& names) {
  const PeriodFilter filter = periodFilter(period, today);
  const RowPeriod inPeriod(filter);
  const FlowFacts facts(transactions);
  // A profile not stored is Personal: both tally as one.
  const LedgerText personal = facts.texts().profiles.find("Personal");
  // Maps a key to a position in `payees`. Positions hold while that vector grows, where pointers
  // would not.
  std::unordered_map<std::string, size_t> index;
  // The payee of each description seen (its key made once), SIZE_MAX for a
  // description that has no key.
  std::unordered_map<std::string_view, size_t> byDescription;
  std::vector<Payee> payees;
  int64_t grand = 0;
  facts.forEach([&](const FlowRow& r) {
    if (!inPeriod(r) || !r.countsInSpending()) return;
    const std::string_view description = r.description();
    auto [d, fresh] = byDescription.try_emplace(description, SIZE_MAX);
    if (fresh) {
      std::string key = payeeKey(description);
      if (!key.empty()) {
        // payees.size() is the position a new payee is about to take, so the emplace_back must
        // follow at once when the key was added.
        auto [it, added] = index.try_emplace(std::move(key), payees.size());
        if (added) {
          payees.emplace_back();
          payees.back().key = it->first;
          payees.back().label = description;
        }
        d->second = it->second;
      }
    }
    if (d->second == SIZE_MAX) return;
    const int64_t spend = r.spendCents();
    // Takes in refunds and also payees that are later dropped or cut by the limit, so the shares
    // shown need not add up to 100. Rows without a key have already left.
    grand += spend;
    Payee& p = payees[d->second];
    p.total += spend;
    // Rows that are not flagged Spending change the total and go no further. Two purchases of
    // 50.00 and a refund of 20.00 give a total of 80.00, a count of 2 and an average of 40.00.
    if (!r.is(TxFacts::Spending)) return;
    ++p.count;
    const int32_t key = r.key();
    // On equal dates the row further down the list wins. Numbers are compared only when both dates
    // have one; otherwise the texts are.
    const bool later = p.lastSeen == SIZE_MAX ||
                       (key >= 0 && p.lastKey >= 0 ? key >= p.lastKey : r.date() >= facts.text(p.lastSeen, "date"));
    if (later) {
      p.lastSeen = r.row;
      p.lastKey = key;
      p.label = description;
    }
    p.accounts.add(r.account());
    const LedgerText profile = r.profile();
    p.profiles.add(profile == ledger_text::None ? personal : profile);
  });
  std::vector<std::pair<std::u32string, const Payee*>> kept;
  for (const Payee& p : payees)
    if (p.total > 0 && p.count > 0) kept.emplace_back(std::u32string(), &p);
  keyTies(kept, [](const auto& k) { return k.second->total; }, [](auto& k) { k.first = collationKey(k.second->label); });
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.second->total != b.second->total) return a.second->total > b.second->total;
    return a.first < b.first;
  });
  if (limit < 0) limit = 0;
  if (kept.size() > static_cast<size_t>(limit)) kept.resize(static_cast<size_t>(limit));
  const LedgerTextPools& texts = facts.texts();
  JsonArray out;
  for (const auto& [_, p] : kept) {
    // A name chosen for the payee's key replaces the description as the label; an entry that is
    // not a string is ignored.
    const Json* alias = names.isObject() ? names.find(p->key) : nullptr;
    const double total = dollars(p->total);
    const LedgerText profile = p->profiles.best;
    out.push_back(Json::obj({{"key", p->key},
                             {"label", alias && alias->isString() ? alias->asString() : std::string(p->label)},
                             {"total", total},
                             {"count", static_cast<double>(p->count)},
                             {"lastSeen", std::string(facts.text(p->lastSeen, "date"))},
                             {"avg", total / static_cast<double>(p->count)},
                             {"share", grand > 0 ? static_cast<double>(p->total) / static_cast<double>(grand) * 100 : 0.0},
                             {"account", std::string(texts.accounts.text(p->accounts.best))},
                             {"profile", profile == ledger_text::None ? std::string("Personal")
                                                                      : std::string(texts.profiles.text(profile))},
                             {"accountMixed", p->accounts.mixed()},
                             {"profileMixed", p->profiles.mixed()}}));
  }
  return Json::array(std::move(out));
}

Json receiptsMissing(const Json& transactions, std::string_view period, std::string_view today) {
  const PeriodFilter inPeriod = periodFilter(period, today);
  JsonArray rows;
  int64_t total = 0;
  for (const Json& tx : listOf(transactions)) {
    if (!isDeductibleExpense(tx) || !inPeriod(recordText(tx, "date"))) continue;
    const Json& receipt = tx.get("receipt");
    // A row is skipped when it has a receipt: a non-empty string, or a value of another type that
    // is not null. An empty string counts as missing.
    if (receipt.isString() ? !receipt.asString().empty() : !receipt.isNull()) continue;
    total += centsOf(tx);
    rows.push_back(tx);
  }
  // The size has to be read before `rows` is moved into the result.
  const double count = static_cast<double>(rows.size());
  return Json::obj({{"count", count}, {"total", dollars(total)}, {"rows", Json::array(std::move(rows))}});
}

Json categoryReport(const Json& transactions, const Json& categoryOrder, const Json& accountOrder) {
  struct Section {
    std::vector<Json> rows;
    InOut sum;
    std::unordered_map<std::string, InOut> accounts;
  };
  std::unordered_map<std::string, Section> sections;
  std::vector<std::string> sectionNames, accountNames;
  std::unordered_set<std::string> accountSeen;
  std::vector<Json> moved;
  InOut totals;
  int64_t spent = 0;
  for (const Json& tx : listOf(transactions)) {
    if (!isExternalFlow(tx)) {
      moved.push_back(tx);
      continue;
    }
    const std::string& c = recordText(tx, "category");
    const std::string category = c.empty() ? "Uncategorised" : c;
    const std::string& a = recordText(tx, "account");
    const std::string account = a.empty() ? "No account" : a;
    auto [it, fresh] = sections.try_emplace(category);
    if (fresh) sectionNames.push_back(category);
    if (accountSeen.insert(account).second) accountNames.push_back(account);
    Section& s = it->second;
    s.rows.push_back(tx);
    s.sum.add(tx);
    s.accounts[account].add(tx);
    totals.add(tx);
    // Kept beside the out total because spendCents can be negative, which makes this spending net
    // of what came back.
    spent += spendCents(tx);
  }
  // One order for the whole report, so the accounts line up the same way from section to section.
  const std::vector<std::string> accountList = orderBy(accountNames, accountOrder);
  JsonArray sectionsOut;
  for (const std::string& name : orderBy(sectionNames, categoryOrder)) {
    Section& s = sections[name];
    JsonArray accounts;
    for (const std::string& account : accountList) {
      auto it = s.accounts.find(account);
      if (it == s.accounts.end()) continue;
      JsonMembers m{{"name", Json(account)}};
      it->second.put(m);
      accounts.push_back(Json::object(std::move(m)));
    }
    // This empties the section's rows. Its sums were gathered while reading, so they can still be
    // written afterwards.
    JsonMembers m{{"category", Json(name)}, {"rows", Json::array(sortedRows(std::move(s.rows)))}};
    s.sum.put(m);
    m.emplace_back("accounts", Json::array(std::move(accounts)));
    sectionsOut.push_back(Json::object(std::move(m)));
  }
  JsonArray accountsOut;
  for (const auto& a : accountList) accountsOut.emplace_back(a);
  JsonMembers t;
  totals.put(t);
  t.emplace_back("spent", dollars(spent));
  return Json::obj({{"sections", Json::array(std::move(sectionsOut))},
                    {"accounts", Json::array(std::move(accountsOut))},
                    {"totals", Json::object(std::move(t))},
                    {"moved", Json::array(sortedRows(std::move(moved)))}});
}

// Builds a table with categories as rows and accounts as columns. Cells and accountTotals line up
// with "accounts" by position, while nets are matched to columns by name because a section lists
// just the accounts it has rows for.
Json categoryMatrix(const Json& report) {
  const Json& accounts = report.get("accounts");
  std::vector<std::string> names;
  for (const Json& a : listOf(accounts)) names.push_back(a.stringOr(""));
  std::vector<int64_t> columns(names.size(), 0);
  JsonArray rows;
  for (const Json& section : listOf(report.get("sections"))) {
    std::unordered_map<std::string, double> net;
    for (const Json& a : listOf(section.get("accounts"))) net[recordText(a, "name")] = a.get("net").numberOr(0);
    JsonArray cells;
    for (size_t i = 0; i < names.size(); ++i) {
      auto it = net.find(names[i]);
      if (it == net.end()) {
        // The placeholder keeps later cells under the right account and sets "no rows here" apart
        // from rows that net to 0.
        cells.emplace_back();
        continue;
      }
      // The report holds dollars, so cents have to be recovered by rounding: 0.29 * 100 is
      // 28.999999999999996, which a bare cast would cut to 28.
      const int64_t c = static_cast<int64_t>(jsRound(it->second * 100));
      columns[i] += c;
      cells.emplace_back(dollars(c));
    }
    rows.push_back(Json::obj({{"category", section.get("category")},
                              {"cells", Json::array(std::move(cells))},
                              {"total", section.get("net").numberOr(0)}}));
  }
  JsonArray totals;
  for (int64_t c : columns) totals.emplace_back(dollars(c));
  return Json::obj({{"accounts", accounts.isArray() ? accounts : Json::array()},
                    {"rows", Json::array(std::move(rows))},
                    {"accountTotals", Json::array(std::move(totals))},
                    {"total", report.get("totals").get("net").numberOr(0)}});
}

// An empty criterion lets everything through, and a row must pass each one that is set. Both date
// limits are inclusive.
Json filterForReport(const Json& transactions, const ReportFilter& f) {
  if (!transactions.isArray()) return Json::array();
  std::unordered_set<std::string> categories;
  if (f.categories) categories.insert(f.categories->begin(), f.categories->end());
  const bool byCategory = f.categories && !f.categories->empty();
  JsonArray kept;
  for (const Json& tx : transactions.items()) {
    const std::string& date = recordText(tx, "date");
    // A row with an empty date sorts below any start date, so it is dropped once `from` is set,
    // but a `to` limit alone lets it pass.
    if (!f.from.empty() && date < f.from) continue;
    if (!f.to.empty() && date > f.to) continue;
    if (!f.profile.empty() && profileOf(tx) != f.profile) continue;
    if (!f.account.empty() && !touchesAccount(tx, f.account)) continue;
    if (byCategory) {
      const std::string& c = recordText(tx, "category");
      // Uses the same label as categoryReport, so that section's name can be given as a filter.
      if (!categories.count(c.empty() ? "Uncategorised" : c)) continue;
    }
    kept.push_back(tx);
  }
  if (kept.size() == transactions.size()) return transactions;
  return Json::array(std::move(kept));
}

// Turns text into lower-case words joined by dashes: "Bills & Rent (2)" gives "bills-rent-2".
// Bytes other than a-z and 0-9 act as separators, including those of accented letters, so the
// result can be empty.
std::string slug(std::string_view text) {
  const std::string lower = jsToLowerCase(text);
  std::string out;
  bool dash = false;
  for (char ch : lower) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      // The dash is written only once another kept character follows, so a run of separators gives
      // one dash and none lands at either end.
      if (dash && !out.empty()) out.push_back('-');
      dash = false;
      out.push_back(ch);
    } else {
      dash = true;
    }
  }
  return out;
}

// Joins the parts that apply. A matrix from 2024-07-01 with no end date, for profile Personal and
// the single category Food, as csv, gives
// "tolvar-category-by-account-2024-07-01-to-today-personal-food.csv". An unrecognised kind adds no
// part.
std::string reportFileName(const ReportFilter& f, std::string_view kind, std::string_view extension) {
  std::vector<std::string> parts{"tolvar"};
  if (kind == "categories") parts.emplace_back("by-category");
  else if (kind == "matrix") parts.emplace_back("category-by-account");
  else if (kind == "year") parts.emplace_back("year-summary");
  if (!f.from.empty() || !f.to.empty())
    parts.push_back((f.from.empty() ? std::string("start") : f.from) + "-to-" + (f.to.empty() ? std::string("today") : f.to));
  parts.push_back(slug(f.profile));
  parts.push_back(slug(f.account));
  // A single category is named, while several are given as a number such as "3-categories", which
  // keeps the name short.
  if (f.categories && f.categories->size() == 1) parts.push_back(slug(f.categories->front()));
  else if (f.categories && f.categories->size() > 1) parts.push_back(std::to_string(f.categories->size()) + "-categories");
  std::string name;
  for (const auto& p : parts) {
    // slug gives an empty part for an unset profile or account; skipping it avoids doubled dashes.
    if (p.empty()) continue;
    if (!name.empty()) name.push_back('-');
    name += p;
  }
  name.push_back('.');
  name += extension;
  return name;
}

}  // namespace tolvar
