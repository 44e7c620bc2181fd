/*
 * Works out how much can be spent until the next expected pay, or over a fixed number of days,
 * once projected bills and savings goals are covered. safeToSpend settles the horizon first,
 * because the charges are projected over it, then gathers balances, the month's transactions and
 * the goals' shares. It hands plain figures to safeToSpendView, which does the arithmetic and
 * draws a day-by-day balance line. accountShortfalls is a separate forecast that walks each bank
 * account's own charges. documentStreams detects the recurring streams of a document and keeps its
 * last result between calls.
 */
#include "planning/safe_to_spend.hpp"

#include <algorithm>
#include <cmath>

#include "core/ops.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "planning/recurring.hpp"
#include "transactions/account_model.hpp"
#include "transactions/balance_facts.hpp"
#include "transactions/balances.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

// The first entry doubles as the fallback of safePeriodNamed, so the order matters.
const std::array<SafePeriod, 2> SAFE_PERIODS = {{
    {"day", 1, "a day", "Day"},
    {"week", 7, "a week", "Week"},
}};

const SafePeriod& safePeriodNamed(std::string_view id) {
  for (const SafePeriod& p : SAFE_PERIODS)
    if (p.id == id) return p;
  return SAFE_PERIODS[0];
}

namespace {

// itemsOf returns a reference, so the empty list it falls back to has to outlive the call.
const JsonList kNoItems;
const JsonList& itemsOf(const Json& list) { return list.isArray() ? list.items() : kNoItems; }

const std::string& text(const Json& r, std::string_view key) { return recordText(r, key); }

// The value must be finite and fit an int64_t, as the cast is undefined otherwise.
int64_t cents(double dollars) { return static_cast<int64_t>(jsRound(dollars * 100)); }
double dollars(int64_t c) { return static_cast<double>(c) / 100; }
double round2(double x) { return dollars(cents(x)); }

// NaN and infinities become 0 as well, which keeps them out of the cast in cents.
double numberOr0(const Json& v) {
  const double n = v.numberOr(0);
  return std::isfinite(n) ? n : 0;
}

// "YYYY-MM-01" of today's month; empty when today is not a date.
std::string monthStartOf(std::string_view today) {
  const auto d = parseIsoDate(today);
  return d ? isoDate(d->year, d->month, 1) : std::string();
}

// The transactions dated from `from` to `to`, both included (dates compare
// as text).
// The dates come from the balance facts kept per chunk of the list (the
// balances read the same facts), so a view asked again after one change
// reads one chunk's records, not every record.
std::vector<const Json*> datedBetween(const Json& transactions, std::string_view from, std::string_view to) {
  // The result holds pointers to records, not copies, so the transactions must stay alive while it
  // is used.
  std::vector<const Json*> out;
  // monthStartOf gives an empty text when today is not a date, and that ends here as an empty
  // month.
  if (from.empty() || to.empty() || !transactions.isArray()) return out;
  const BalanceFactsView facts = transactionFacts(transactions);
  const LedgerColumns& cols = facts.columns();
  // A date that is exactly a calendar day compares with another such date
  // as its day number does; any other is compared as text.
  auto plainDay = [](std::string_view d) { return d.size() == 10 ? calendarDayOf(d) : INT32_MIN; };
  // INT32_MIN stands for a bound that is not a plain day; one such bound sends every record to the
  // text comparison.
  const int32_t fromDay = plainDay(from), toDay = plainDay(to);
  const bool byDay = fromDay != INT32_MIN && toDay != INT32_MIN;
  size_t i = 0;
  // i counts through the whole list while k restarts in each chunk; both must advance for skipped
  // records too, or record(i) would no longer match c.day[k].
  for (const LedgerColumns::ChunkPtr& chunk : cols.chunks()) {
    const LedgerColumns::Chunk& c = *chunk;
    for (size_t k = 0; k < c.size; ++k, ++i) {
      if (byDay && (c.balance[k] & ledger_balance::PlainDate)) {
        if (c.day[k] >= fromDay && c.day[k] <= toDay) out.push_back(&facts.record(i));
        continue;
      }
      const std::string_view date = recordText(facts.record(i), "date");
      // As text, a longer date sorts after its own prefix: "2024-03-05T10:00" is greater than
      // "2024-03-05", so it falls outside a range that ends on that day.
      if (date >= from && date <= to) out.push_back(&facts.record(i));
    }
  }
  return out;
}

// Average daily spending from monthStart to today, without the merchants in committed. There is no
// value when either date cannot be read or fewer than PACE_MIN_DAYS days have passed.
std::optional<double> paceOf(const std::vector<const Json*>& month, std::string_view today,
                             const std::unordered_set<std::string>& committed, std::string_view monthStart) {
  const auto t = dayNumber(today), m = dayNumber(monthStart);
  if (!t || !m) return std::nullopt;
  // Both ends count: from the 1st to the 10th is 10 days, so 150.00 spent gives 15.00 a day.
  const int64_t elapsed = *t - *m + 1;
  if (elapsed < PACE_MIN_DAYS) return std::nullopt;
  int64_t sum = 0;
  for (const Json* tx : month) {
    const double spend = spendAmount(*tx);
    if (spend == 0 || !std::isfinite(spend)) continue;
    // The set has to hold keys in the form merchantKey produces, or nothing is left out.
    if (!committed.empty() && committed.count(merchantKey(text(*tx, "description")))) continue;
    sum += cents(spend);
  }
  // A month whose sum is negative gives a pace of 0, never a negative one.
  return dollars(std::max<int64_t>(0, sum)) / static_cast<double>(elapsed);
}

// Net movement into an account in cents: 200.00 moved in and 50.00 moved out gives 15000. The
// result is negative when more left than arrived.
int64_t putInCents(std::string_view id, const std::vector<const Json*>& month) {
  int64_t total = 0;
  for (const Json* tx : month) {
    const bool isAccount = text(*tx, "account") == id;
    const bool isTo = text(*tx, "toAccount") == id;
    const bool isFrom = text(*tx, "fromAccount") == id;
    if (!isAccount && !isTo && !isFrom) continue;
    const int64_t c = amountCents(numberOr0(tx->get("amount")));
    const std::string& type = text(*tx, "type");
    if (type == "transfer" || type == "save" || type == "invest") {
      // The receiving side is tested first, so an entry that names the account as both ends counts
      // as money in.
      if (isTo) total += c;
      else total -= c;
      continue;
    }
    // Outside the three types above, toAccount and fromAccount are ignored and only the account's
    // own entries count.
    if (!isAccount) continue;
    const Direction dir = directionOf(*tx);
    const bool paired = isPaired(*tx);
    const std::string effective = effectiveType(*tx);
    if (effective == "received" || (paired && dir == Direction::In)) total += c;
    else if (effective == "sent" || (paired && dir == Direction::Out)) total -= c;
  }
  return total;
}

bool hasPositiveMonthlyGoal(const Json& goal) { return numberOr0(goal.get("monthlyGoal")) > 0; }

// The share a goal asks for now. With a monthly goal in use it is what is left to put in this
// month; otherwise the remaining amount is spread over the time to targetDate.
double allocationOf(const Json& goal, std::string_view today, bool useMonthlyGoal) {
  const double target = numberOr0(goal.get("target"));
  const double remaining = target - numberOr0(goal.get("balance"));
  if (useMonthlyGoal && hasPositiveMonthlyGoal(goal)) {
    // Taking out more than was put in does not raise the share, because a negative putIn counts as
    // 0. A monthly goal of 300 with 120 put in leaves 180.
    const double toDo =
        std::max(0.0, numberOr0(goal.get("monthlyGoal")) - std::max(0.0, numberOr0(goal.get("putIn"))));
    // The target caps the share: with 180 to do but only 50 remaining, it is 50. A goal without a
    // positive target has no cap.
    return target > 0 ? std::max(0.0, std::min(toDo, remaining)) : toDo;
  }
  if (!(remaining > 0)) return 0;
  const auto t = dayNumber(today), due = dayNumber(text(goal, "targetDate"));
  if (!t || !due) return 0;
  const int64_t d = *due - *t;
  // A target date already past gives a negative d and also asks for the whole remainder.
  if (d <= GOAL_WHOLE_WITHIN_DAYS) return remaining;
  return remaining / (static_cast<double>(d) / GOAL_MONTH_DAYS);
}

// A stream belongs to an account when it is paid from that one account.
bool belongsTo(const Json& stream, std::string_view id) {
  // A stream paid from several accounts matches none of them, so it stays out of the per-account
  // forecast.
  const Json& accounts = stream.get("accounts");
  return accounts.isArray() && accounts.size() == 1 && accounts[size_t{0}].isString() &&
         accounts[size_t{0}].asString() == id;
}

std::optional<int64_t> dayOfCharge(const Json& charge) {
  // A finite numeric day wins; the date text is parsed only when there is none.
  const Json& day = charge.get("day");
  if (day.isNumber() && std::isfinite(day.asNumber())) return static_cast<int64_t>(day.asNumber());
  return dayNumber(text(charge, "date"));
}

}  // namespace

int64_t horizonDays(const Json& nextPay, std::string_view today) {
  if (!nextPay.isObject()) return DEFAULT_HORIZON_DAYS;
  const auto t = dayNumber(today), next = dayNumber(text(nextPay, "nextExpected"));
  if (!t || !next) return DEFAULT_HORIZON_DAYS;
  // Pay due today or overdue still gives a horizon of one day.
  return std::clamp<int64_t>(*next - *t, 1, MAX_HORIZON_DAYS);
}

std::optional<double> spendingPace(const Json& transactions, std::string_view today,
                                   const std::unordered_set<std::string>& committedKeys, std::string_view monthStart) {
  // safeToSpend calls paceOf directly instead, since it already holds the month's transactions.
  return paceOf(datedBetween(transactions, monthStart, today), today, committedKeys, monthStart);
}

double putInThisMonth(std::string_view accountId, const Json& transactions, std::string_view today) {
  return dollars(putInCents(accountId, datedBetween(transactions, monthStartOf(today), today)));
}

// Reads balance and putIn from the goal record itself, so the caller has to fill them in first, as
// safeToSpend does.
double goalAllocation(const Json& goal, std::string_view today) { return allocationOf(goal, today, true); }

Json monthlyGoalProgress(const Json& goal, const Json& transactions, std::string_view today) {
  if (!hasPositiveMonthlyGoal(goal)) return Json();
  // Net withdrawals show as 0 done.
  const double done = std::max(0.0, putInThisMonth(text(goal, "id"), transactions, today));
  return Json::obj({{"amount", Json(numberOr0(goal.get("monthlyGoal")))}, {"done", Json(done)}});
}

// Passes false so that a monthly goal already set does not shape the suggestion. The result is
// rounded up to a whole amount: 187.203 becomes 187.20, then 188.
double suggestedMonthlyGoal(const Json& goal, std::string_view today) {
  // Whole cents first, so an amount of exactly 300.00 worked out as
  // 300.0000001 stays 300.
  return std::ceil(round2(allocationOf(goal, today, false)));
}

std::optional<int> goalPercent(const Json& goal) {
  const double target = numberOr0(goal.get("target"));
  if (!(target > 0)) return std::nullopt;
  // Rounding can show 100 just before the target is met: 996 of 1000 is 99.6 percent, which
  // becomes 100. A negative balance ends at 0 through the clamp.
  const double p = jsRound(numberOr0(goal.get("balance")) / target * 100);
  return static_cast<int>(std::clamp(p, 0.0, 100.0));
}

// Reports, for each bank account, the first projected charge that would take its balance below
// zero, with the earliest day first. An account gets at most one report.
Json accountShortfalls(const Json& streams, const Json& accounts, const Json& balances, std::string_view today,
                       int64_t days) {
  struct Report {
    int64_t day;
    Json record;
  };
  std::vector<Report> reports;
  const auto t = dayNumber(today);
  for (const Json& account : itemsOf(accounts)) {
    const std::string& id = text(account, "id");
    if (id.empty() || text(account, "kind") == "credit") continue;
    const std::string& type = text(account, "type");
    // An account with no type is treated as a bank account.
    if (!type.empty() && type != "bank") continue;
    const Json* balance = balances.isObject() ? balances.find(id) : nullptr;
    // Without a known balance there is no starting point, so the account is skipped rather than
    // taken as 0.
    if (!balance || !balance->isNumber() || !std::isfinite(balance->asNumber())) continue;

    JsonArray own;
    for (const Json& s : itemsOf(streams))
      if (belongsTo(s, id)) own.push_back(s);
    const Json ownStreams = Json::array(std::move(own));
    // These pointers lead into projected, which has to live until the walk below is done.
    std::vector<std::pair<int64_t, const Json*>> charges;
    const Json projected = projectCharges(ownStreams, today, days);
    for (const Json& c : projected.items()) {
      const auto day = dayOfCharge(c);
      if (day && numberOr0(c.get("amount")) > 0) charges.emplace_back(*day, &c);
    }
    if (charges.empty()) continue;
    // Charges of the same day keep their projected order, which decides which of them is named as
    // the bill.
    std::stable_sort(charges.begin(), charges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // One pay at most is counted, even if the horizon is long enough for several, and only from
    // streams that belong to this account.
    std::optional<int64_t> payDay;
    int64_t payCents = 0;
    const Json pay = nextIncome(ownStreams, today);
    if (pay.isObject() && t) {
      const auto next = dayNumber(text(pay, "nextExpected"));
      const double amount = numberOr0(pay.get("typicalAmount"));
      if (next && *next - *t <= days && amount > 0) {
        payDay = *next;
        payCents = cents(amount);
      }
    }

    int64_t running = cents(balance->asNumber());
    bool payCounted = false;
    for (const auto& [day, charge] : charges) {
      // Pay due on the same day as a bill is added before the bill is taken off. With 100 in the
      // account, bills of 80 on the 3rd and 50 on the 4th and pay on the 5th, the second bill
      // leaves -30 and payCounted is false.
      if (payDay && !payCounted && day >= *payDay) {
        running += payCents;
        payCounted = true;
      }
      running -= cents(numberOr0(charge->get("amount")));
      if (running < 0) {
        reports.push_back({day, Json::obj({{"accountId", Json(id)},
                                           {"accountName", account.get("name")},
                                           {"balance", Json(balance->asNumber())},
                                           {"bill", charge->get("label")},
                                           {"amount", charge->get("amount")},
                                           {"date", charge->get("date")},
                                           {"short", Json(dollars(-running))},
                                           {"payCounted", Json(payCounted)}})});
        // Later charges would only repeat the same shortage.
        break;
      }
    }
  }
  std::stable_sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) { return a.day < b.day; });
  JsonArray out;
  for (Report& r : reports) out.push_back(std::move(r.record));
  return Json::array(std::move(out));
}

double perPeriod(double daily, std::string_view period) {
  // The daily figure is rounded before multiplying so that a week is seven times the amount shown
  // for a day: 14.286 gives 14.29 and then 100.03, not 100.00.
  return round2(round2(daily) * static_cast<double>(safePeriodNamed(period).days));
}

// Turns the gathered figures into the view without reading any transactions. Bills and goals are
// settled first, then the daily line, and the status last because it depends on both.
SafeToSpendFigures safeToSpendView(double available, double setAside, const Json& commitments, double pace,
                                   double allocated, std::string_view today, int64_t days, int64_t billsConfirmed) {
  SafeToSpendFigures v;
  v.available = available;
  v.setAside = setAside;
  v.allocated = allocated;
  v.pace = std::isfinite(pace) ? pace : 0;
  // The lower bound of 0 means the line below has at least today's point, which line.back() relies
  // on.
  v.days = std::clamp<int64_t>(days, 0, MAX_HORIZON_DAYS);
  v.billsConfirmed = billsConfirmed;
  v.commitments = commitments.isArray() ? commitments : Json::array();

  int64_t committed = 0;
  for (const Json& c : v.commitments.items()) committed += cents(numberOr0(c.get("amount")));
  v.committedTotal = dollars(committed);
  v.committedCount = static_cast<int64_t>(v.commitments.size());

  const double expected = std::max(0.0, v.pace * static_cast<double>(v.days));
  // Goals get only what is spare after the bills and the day-to-day spending
  // of the whole horizon.
  v.forGoals = round2(std::max(0.0, std::min(allocated, available - v.committedTotal - expected)));
  // With 1000 available, 400 of bills and a pace of 20 over 10 days, 400 is spare. Goals asking
  // for 500 get 400 and fall 100 short, which leaves 600 spendable.
  v.goalShortfall = dollars(cents(allocated) - cents(v.forGoals));
  // The bills are still inside this amount; the line and safePerDay take them off later.
  v.spendable = dollars(cents(available) - cents(v.forGoals));

  // Stays as the end balance when today is not a date, as no line is drawn then.
  v.endBalance = v.spendable;
  if (const auto t = dayNumber(today)) {
    std::vector<std::pair<int64_t, int64_t>> due;  // day, cents
    for (const Json& c : v.commitments.items())
      if (const auto d = dayOfCharge(c)) due.emplace_back(*d, cents(numberOr0(c.get("amount"))));
    double balance = v.spendable;
    for (int64_t i = 0; i <= v.days; ++i) {
      // Today carries the bills due today but no pace, so v.days days of pace are spread over
      // v.days + 1 points.
      if (i > 0) balance -= v.pace;
      for (const auto& [day, c] : due)
        if (day == *t + i) balance -= dollars(c);
      // Only the shown value is rounded. The running balance keeps its fractions, so rounding
      // errors do not pile up from day to day.
      const double shown = round2(balance);
      v.line.push_back({dateOfDay(*t + i), shown});
      if (shown < 0 && !v.shortfallOn) v.shortfallOn = dateOfDay(*t + i);
    }
    v.endBalance = v.line.back().balance;
  }

  // The pace is not taken off here: it only decides the goals' share and
  // the day the money would run out.
  v.safePerDay = v.days > 0 ? std::max(0.0, (v.spendable - v.committedTotal) / static_cast<double>(v.days)) : 0;
  // Bills above the available money outrank a line that dips below zero, so "short" is tested
  // before "tight".
  v.status = available < v.committedTotal ? "short" : v.shortfallOn ? "tight" : "ok";
  return v;
}

SafeToSpend safeToSpend(const Json& transactions, const Json& accounts, const Json& streams, std::string_view today,
                        std::optional<int64_t> fixedDays) {
  SafeToSpend m;
  if (fixedDays) {
    // A fixed horizon may be 0 days, unlike one derived from pay, and nextPay keeps its default
    // value.
    m.days = std::clamp<int64_t>(*fixedDays, 0, MAX_HORIZON_DAYS);
  } else {
    m.nextPay = nextIncome(streams, today);
    m.days = horizonDays(m.nextPay, today);
  }
  const Json commitments = projectCharges(streams, today, m.days);

  // One balance pass serves the goals and the money available.
  const SetAsidePots pots = computeSetAsidePots(accounts, transactions);
  const Json balances = accountBalancesWith(accounts, transactions, pots);
  // This month's transactions, read once for the pace and every goal.
  const std::string monthStart = monthStartOf(today);
  const std::vector<const Json*> month = datedBetween(transactions, monthStart, today);
  int64_t spendableCents = 0;
  int64_t allocated = 0;
  JsonArray goals;
  for (const Json& a : itemsOf(accounts)) {
    // Saving accounts are the goals. The spendable test is separate, so one account can pass both.
    if (text(a, "type") == "save") goals.push_back(a);
    if (isSpendableAccount(a))
      if (const Json* b = balances.find(text(a, "id"))) spendableCents += cents(numberOr0(*b));
  }
  if (!goals.empty()) {
    for (const Json& g : goals) {
      const Json* b = balances.find(text(g, "id"));
      const double balance = b ? numberOr0(*b) : 0;
      // The month is searched only for goals whose share depends on what was put in.
      const double putIn = hasPositiveMonthlyGoal(g) ? dollars(putInCents(text(g, "id"), month)) : 0;
      // The balance and putIn go into a changed copy of the goal, and each share is rounded to
      // cents before it is added.
      allocated += cents(goalAllocation(g.with("balance", Json(balance)).with("putIn", Json(putIn)), today));
    }
  }

  std::unordered_set<std::string> committedKeys;
  int64_t confirmed = 0;
  for (const Json& s : itemsOf(streams))
    if (isCommitted(s)) {
      // Past payments of committed streams are left out of the pace, so they do not raise the
      // day-to-day spending.
      committedKeys.insert(text(s, "key"));
      ++confirmed;
    }
  const std::optional<double> pace = paceOf(month, today, committedKeys, monthStart);
  // An unknown pace goes into the view as 0; this flag tells it apart from a month without
  // spending.
  m.paceKnown = pace.has_value();

  // availableToSpend: the spending accounts' balances less the money set
  // aside in them, to the cent.
  const double available = dollars(spendableCents - pots.totalCents);
  const double setAside = dollars(pots.totalCents);
  m.view = safeToSpendView(available, setAside, commitments, pace.value_or(0), dollars(allocated), today, m.days,
                           confirmed);
  m.available = m.view.available;
  m.safePerDay = m.view.safePerDay;
  m.status = m.view.status;
  return m;
}

// Counts are turned into doubles for Json, and shortfallOn is null when the line never drops below
// zero.
Json safeToSpendFiguresJson(const SafeToSpendFigures& v) {
  JsonArray line;
  line.reserve(v.line.size());
  for (const SafeLinePoint& p : v.line) line.push_back(Json::obj({{"date", Json(p.date)}, {"balance", Json(p.balance)}}));
  return Json::obj({
      {"available", Json(v.available)},
      {"setAside", Json(v.setAside)},
      {"allocated", Json(v.allocated)},
      {"forGoals", Json(v.forGoals)},
      {"goalShortfall", Json(v.goalShortfall)},
      {"spendable", Json(v.spendable)},
      {"committedTotal", Json(v.committedTotal)},
      {"committedCount", Json(static_cast<double>(v.committedCount))},
      {"billsConfirmed", Json(static_cast<double>(v.billsConfirmed))},
      {"commitments", v.commitments},
      {"pace", Json(v.pace)},
      {"line", Json::array(std::move(line))},
      {"endBalance", Json(v.endBalance)},
      {"safePerDay", Json(v.safePerDay)},
      {"shortfallOn", textOrNull(v.shortfallOn)},
      {"status", Json(v.status)},
  });
}

Json safeToSpendJson(const SafeToSpend& m) {
  const Json view = safeToSpendFiguresJson(m.view);
  Json out = Json::obj({{"paceKnown", Json(m.paceKnown)},
                        {"nextPay", m.nextPay},
                        {"days", Json(static_cast<double>(m.days))},
                        {"view", view}});
  // The figures appear both under "view" and at the top level, so a new figure needs a name that
  // differs from the four keys above.
  for (const auto& [key, value] : view.members()) out = std::move(out).with(key, value);
  return out;
}

namespace {

// Room for one result together with the inputs it came from. held marks a filled memo, so a fresh
// one cannot match a call with empty inputs.
struct StreamsMemo {
  Json transactions, decisions;
  std::string today;
  Json streams;
  bool held = false;
};
StreamsMemo& streamsMemo() {
  static StreamsMemo memo;
  // The static makes the registration happen once, on first use; the comma expression only gives
  // it a value to store. The callback replaces the memo with an empty one.
  static const bool registered = (registerCacheDrop([] { streamsMemo() = StreamsMemo(); }), true);
  (void)registered;
  return memo;
}

}  // namespace

Json documentStreams(const Json& document, std::string_view today) {
  StreamsMemo& memo = streamsMemo();
  const Json& transactions = document.get("transactions");
  const Json& decisions = document.get("recurringDecisions");
  // All three inputs must match, today included, because detection is given the date as well as
  // the records.
  if (memo.held && memo.today == today && memo.transactions.same(transactions) && memo.decisions.same(decisions))
    return memo.streams;
  DetectOptions o;
  o.today = std::string(today);
  o.decisions = decisions;
  Json streams = detectRecurring(transactions, o);
  // Replaces the single entry, so switching between two documents or two dates detects again each
  // time.
  memo = StreamsMemo{transactions, decisions, std::string(today), streams, true};
  return streams;
}

}  // namespace tolvar
