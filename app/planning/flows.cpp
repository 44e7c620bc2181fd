#include "planning/flows.hpp"

#include <algorithm>
#include <cmath>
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
double dollars(int64_t cents) { return static_cast<double>(cents) / 100; }

const JsonList& listOf(const Json& v) {
  static const JsonList empty;
  return v.isArray() ? v.items() : empty;
}

bool inSet(const AccountSet& set, std::string_view id) { return set.count(std::string(id)) != 0; }

// Money that arrives in the chosen accounts from the user's other accounts,
// recorded on the outside account: the chosen accounts' own view would count
// it twice.
bool savesIntoSelection(const TxFacts& f, const AccountSet& within) {
  return f.is(TxFacts::External) && !f.is(TxFacts::Transfer) && inSet(within, f.toAccount) && !inSet(within, f.account);
}

struct FlowCents {
  int64_t in = 0, out = 0, earned = 0, received = 0, refunded = 0, sent = 0, spent = 0, invested = 0;
  int64_t savedIn = 0, savedOut = 0;

  void add(const TxFacts& f, const SaveIds& saves, bool countSavings) {
    const int64_t c = f.cents;
    const bool external = f.is(TxFacts::External);
    if (external) {
      if (f.is(TxFacts::In)) in += c;
      if (f.is(TxFacts::Out)) out += c;
    }
    if (f.is(TxFacts::Income)) earned += c;
    const bool refund = f.is(TxFacts::Refund);
    if (refund) refunded += c;
    if (external && f.is(TxFacts::Received) && !refund) received += c;
    if (external && f.is(TxFacts::Sent)) sent += c;
    spent += f.spendCents;
    if (f.is(TxFacts::Investing)) invested += c;
    if (countSavings) {
      if (f.savingsIn(saves)) savedIn += c;
      if (f.savingsOut(saves)) savedOut += c;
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
    const int64_t saved = std::max<int64_t>(0, savedIn - savedOut);
    s.saved = dollars(saved);
    s.netCashFlow = dollars(in - out);
    s.leftAfterAllocations = dollars(earned - spent - saved - invested);
    return s;
  }
};

// The accounts of each paired leg's partner, for the within-set rule, from
// the whole list (a partner may fall outside the period looked at).
class Partners {
 public:
  explicit Partners(const Json& list) {
    TxFactsCache::forEach(list, [&](const TxFacts& f) {
      if (!f.pairId.empty()) legs_[f.pairId].push_back({f.record, f.account});
    });
  }
  // The partner's account, or nothing when the partner is not in the list.
  std::optional<std::string_view> partnerAccount(const TxFacts& f) const {
    auto it = legs_.find(f.pairId);
    if (it == legs_.end()) return std::nullopt;
    for (const auto& [record, account] : it->second)
      if (record != f.record) return account;
    return std::nullopt;
  }

 private:
  std::unordered_map<std::string_view, std::vector<std::pair<const Json*, std::string_view>>> legs_;
};

// A period test over the facts (their dates as numbers), built once a call.
class FactPeriod {
 public:
  explicit FactPeriod(const PeriodFilter& p) : any_(false) {
    if (p.range()) span_.emplace(p.range()->start, p.range()->end);
  }
  explicit FactPeriod(const DateTest& test) : any_(!test) {
    if (test && test->range()) span_.emplace(test->range()->start, test->range()->end);
  }
  bool operator()(const TxFacts& f) const {
    if (any_) return true;
    if (f.date.empty()) return false;
    return !span_ || (*span_)(f);
  }

 private:
  bool any_;  // no test at all
  std::optional<DateSpanTest> span_;
};

FlowCents flowCents(const Json& list, const Json& accounts, const AccountSet& within, const DateTest& test) {
  FlowCents f;
  const SaveIds saves = saveAccountIds(accounts);
  const FactPeriod accepts(test);
  if (within.empty()) {
    TxFactsCache::forEach(list, [&](const TxFacts& t) {
      if (accepts(t)) f.add(t, saves, true);
    });
    return f;
  }
  const Partners partners(list);
  TxFactsCache::forEach(list, [&](const TxFacts& t) {
    if (!accepts(t) || savesIntoSelection(t, within)) return;
    bool countSavings = true;
    if (t.is(TxFacts::Paired)) {
      const auto other = partners.partnerAccount(t);
      countSavings = other && inSet(within, *other);
    }
    f.add(t, saves, countSavings);
  });
  return f;
}

int64_t netCents(const TxFacts& f) {
  if (!f.is(TxFacts::External)) return 0;
  if (f.is(TxFacts::In)) return f.cents;
  if (f.is(TxFacts::Out)) return -f.cents;
  return 0;
}

// Names ordered by a preferred order, then the rest in locale order.
std::vector<std::string> orderBy(std::vector<std::string> names, const Json& preferred) {
  std::unordered_map<std::string, size_t> rank;
  size_t i = 0;
  for (const Json& p : listOf(preferred))
    if (p.isString()) rank.emplace(p.asString(), i++);
  std::vector<std::pair<std::u32string, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& n : names) keyed.emplace_back(collationKey(n), std::move(n));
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
  void add(const Json& tx) {
    ++count;
    if (isInflow(tx)) in += centsOf(tx);
    if (isOutflow(tx)) out += centsOf(tx);
  }
  void put(JsonMembers& m) const {
    m.emplace_back("in", dollars(in));
    m.emplace_back("out", dollars(out));
    m.emplace_back("net", dollars(in - out));
    m.emplace_back("count", static_cast<double>(count));
  }
};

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

std::vector<CategoryTotal> categorySpend(const Json& transactions, const DateTest& test) {
  std::unordered_map<std::string_view, int64_t> cents;
  std::vector<std::string_view> order;
  const FactPeriod accepts(test);
  TxFactsCache::forEach(transactions, [&](const TxFacts& f) {
    if (!f.countsInSpending() || !accepts(f)) return;
    auto [it, fresh] = cents.try_emplace(f.category, 0);
    if (fresh) order.push_back(f.category);
    it->second += f.spendCents;
  });
  struct Keyed {
    std::u32string key;
    CategoryTotal total;
    int64_t cents;
  };
  std::vector<Keyed> keyed;
  for (const auto& c : order) {
    const int64_t v = cents[c];
    if (v != 0) keyed.push_back({collationKey(c), {std::string(c), dollars(v)}, v});
  }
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

std::vector<CategoryTotal> topCategories(const std::vector<CategoryTotal>& totals, int64_t n) {
  n = std::max<int64_t>(n, 2);
  std::vector<CategoryTotal> positive;
  for (const auto& t : totals)
    if (t.spent > 0) positive.push_back(t);
  if (static_cast<int64_t>(positive.size()) <= n) return positive;
  std::vector<CategoryTotal> out(positive.begin(), positive.begin() + (n - 1));
  int64_t rest = 0;
  for (size_t i = static_cast<size_t>(n - 1); i < positive.size(); ++i) rest += amountCents(positive[i].spent);
  out.push_back({EVERYTHING_ELSE, dollars(rest)});
  return out;
}

std::optional<double> perHundred(double amount, double base) {
  if (!(base > 0) || !std::isfinite(amount) || !std::isfinite(base)) return std::nullopt;
  return amount / base * 100;
}

std::vector<MonthFlow> monthSeries(const Json& transactions, const std::vector<std::string>& months,
                                   const Json& accounts, std::string_view lastDate) {
  std::vector<std::string> order = months;
  std::sort(order.begin(), order.end(), std::greater<>());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  // Months by YYYYMM, read off each date's number; texts only for dates
  // not written YYYY-MM-DD.
  std::unordered_map<int32_t, size_t> byNumber;
  std::unordered_map<std::string_view, size_t> byText;
  for (size_t i = 0; i < order.size(); ++i) {
    byText.emplace(order[i], i);
    const int32_t k = dateKey(order[i] + "-01");
    if (k >= 0) byNumber.emplace(k / 100, i);
  }
  std::vector<FlowCents> sums(order.size());
  const SaveIds saves = saveAccountIds(accounts);
  const int32_t lastKey = dateKey(lastDate);
  TxFactsCache::forEach(transactions, [&](const TxFacts& f) {
    if (f.day >= 0 && (lastDate.empty() || lastKey >= 0)) {
      if (lastKey >= 0 && f.day > lastKey) return;
      auto it = byNumber.find(f.day / 100);
      if (it != byNumber.end()) sums[it->second].add(f, saves, true);
      return;
    }
    if (!hasYearMonth(f.date)) return;
    if (!lastDate.empty() && f.date > lastDate) return;
    auto it = byText.find(f.date.substr(0, 7));
    if (it != byText.end()) sums[it->second].add(f, saves, true);
  });
  std::vector<MonthFlow> out;
  out.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) out.push_back({order[i], sums[i].summary(), false});
  return out;
}

std::vector<MonthFlow> financialYearMonths(const Json& transactions, int64_t fy, std::string_view today,
                                           const Json& accounts, std::string_view lastDate) {
  std::vector<std::string> months;
  for (int i = 0; i < 12; ++i) {
    const int month = (6 + i) % 12 + 1;
    const int64_t year = i < 6 ? fy : fy + 1;
    months.push_back(isoDate(year, month, 1).substr(0, 7));
  }
  std::vector<MonthFlow> out = monthSeries(transactions, months, accounts, lastDate);
  std::reverse(out.begin(), out.end());
  for (auto& m : out) m.future = m.ym > today;
  return out;
}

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

Json profileStats(const Json& transactions, const Json& profiles, std::string_view period, std::string_view today) {
  const PeriodFilter filter = periodFilter(period, today);
  const FactPeriod inPeriod(filter);
  struct Stats {
    int64_t since = 0, month = 0, count = 0;
  };
  std::unordered_map<std::string_view, Stats> by;
  for (const Json& p : listOf(profiles)) by.try_emplace(recordText(p, "name"));
  // Dates compared as numbers where both are written YYYY-MM-DD; runs of one
  // profile (the common case) find their totals without hashing again.
  const int32_t todayKey = dateKey(today);
  std::string_view lastName;
  Stats* last = nullptr;
  TxFactsCache::forEach(transactions, [&](const TxFacts& f) {
    if (f.date.empty()) return;
    if (f.day >= 0 && todayKey >= 0 ? f.day > todayKey : f.date > today) return;
    const std::string_view name = f.profile.empty() ? std::string_view("Personal") : f.profile;
    if (!last || name != lastName) {
      auto it = by.find(name);
      if (it == by.end()) return;
      last = &it->second;
      lastName = it->first;
    }
    const int64_t net = netCents(f);
    last->since += net;
    if (inPeriod(f)) {
      last->month += net;
      if (f.is(TxFacts::External)) ++last->count;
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
struct Tally {
  std::unordered_map<std::string, int64_t> counts;
  std::string best;
  int64_t top = 0;
  void add(const std::string& v) {
    const int64_t n = ++counts[v];
    if (n > top) {
      top = n;
      best = v;
    }
  }
  bool mixed() const { return counts.size() > 1; }
};

struct Payee {
  std::string key;
  std::string label;
  int64_t total = 0;
  int64_t count = 0;
  std::string lastSeen;
  Tally accounts, profiles;
};

}  // namespace

Json topMerchants(const Json& transactions, std::string_view period, std::string_view today, int64_t limit,
                  const Json& names) {
  const PeriodFilter filter = periodFilter(period, today);
  const FactPeriod inPeriod(filter);
  std::unordered_map<std::string, size_t> index;
  std::vector<Payee> payees;
  int64_t grand = 0;
  TxFactsCache::forEach(transactions, [&](const TxFacts& f) {
    if (!f.countsInSpending() || !inPeriod(f)) return;
    std::string key = payeeKey(f.description);
    if (key.empty()) return;
    grand += f.spendCents;
    auto [it, fresh] = index.try_emplace(key, payees.size());
    if (fresh) {
      payees.emplace_back();
      payees.back().key = std::move(key);
      payees.back().label = f.description;
    }
    Payee& p = payees[it->second];
    p.total += f.spendCents;
    if (!f.is(TxFacts::Spending)) return;
    ++p.count;
    if (p.lastSeen.empty() || f.date >= p.lastSeen) {
      p.lastSeen = f.date;
      p.label = f.description;
    }
    p.accounts.add(std::string(f.account));
    p.profiles.add(f.profile.empty() ? std::string("Personal") : std::string(f.profile));
  });
  std::vector<std::pair<std::u32string, const Payee*>> kept;
  for (const Payee& p : payees)
    if (p.total > 0 && p.count > 0) kept.emplace_back(collationKey(p.label), &p);
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.second->total != b.second->total) return a.second->total > b.second->total;
    return a.first < b.first;
  });
  if (limit < 0) limit = 0;
  if (kept.size() > static_cast<size_t>(limit)) kept.resize(static_cast<size_t>(limit));
  JsonArray out;
  for (const auto& [_, p] : kept) {
    const Json* alias = names.isObject() ? names.find(p->key) : nullptr;
    const double total = dollars(p->total);
    out.push_back(Json::obj({{"key", p->key},
                             {"label", alias && alias->isString() ? alias->asString() : p->label},
                             {"total", total},
                             {"count", static_cast<double>(p->count)},
                             {"lastSeen", p->lastSeen},
                             {"avg", total / static_cast<double>(p->count)},
                             {"share", grand > 0 ? static_cast<double>(p->total) / static_cast<double>(grand) * 100 : 0.0},
                             {"account", p->accounts.best},
                             {"profile", p->profiles.best},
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
    if (receipt.isString() ? !receipt.asString().empty() : !receipt.isNull()) continue;
    total += centsOf(tx);
    rows.push_back(tx);
  }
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
    spent += spendCents(tx);
  }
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
        cells.emplace_back();
        continue;
      }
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

Json filterForReport(const Json& transactions, const ReportFilter& f) {
  if (!transactions.isArray()) return Json::array();
  std::unordered_set<std::string> categories;
  if (f.categories) categories.insert(f.categories->begin(), f.categories->end());
  const bool byCategory = f.categories && !f.categories->empty();
  JsonArray kept;
  for (const Json& tx : transactions.items()) {
    const std::string& date = recordText(tx, "date");
    if (!f.from.empty() && date < f.from) continue;
    if (!f.to.empty() && date > f.to) continue;
    if (!f.profile.empty() && profileOf(tx) != f.profile) continue;
    if (!f.account.empty() && !touchesAccount(tx, f.account)) continue;
    if (byCategory) {
      const std::string& c = recordText(tx, "category");
      if (!categories.count(c.empty() ? "Uncategorised" : c)) continue;
    }
    kept.push_back(tx);
  }
  if (kept.size() == transactions.size()) return transactions;
  return Json::array(std::move(kept));
}

std::string slug(std::string_view text) {
  const std::string lower = jsToLowerCase(text);
  std::string out;
  bool dash = false;
  for (char ch : lower) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      if (dash && !out.empty()) out.push_back('-');
      dash = false;
      out.push_back(ch);
    } else {
      dash = true;
    }
  }
  return out;
}

std::string reportFileName(const ReportFilter& f, std::string_view kind, std::string_view extension) {
  std::vector<std::string> parts{"tolvar"};
  if (kind == "categories") parts.emplace_back("by-category");
  else if (kind == "matrix") parts.emplace_back("category-by-account");
  else if (kind == "year") parts.emplace_back("year-summary");
  if (!f.from.empty() || !f.to.empty())
    parts.push_back((f.from.empty() ? std::string("start") : f.from) + "-to-" + (f.to.empty() ? std::string("today") : f.to));
  parts.push_back(slug(f.profile));
  parts.push_back(slug(f.account));
  if (f.categories && f.categories->size() == 1) parts.push_back(slug(f.categories->front()));
  else if (f.categories && f.categories->size() > 1) parts.push_back(std::to_string(f.categories->size()) + "-categories");
  std::string name;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!name.empty()) name.push_back('-');
    name += p;
  }
  name.push_back('.');
  name += extension;
  return name;
}

}  // namespace tolvar
