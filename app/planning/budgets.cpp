/*
 * Stores spending caps by category in the document's budgetCaps and measures spending against
 * them. Typed limits are read and checked, made into a stored cap, and written by returning a new
 * document; an edit that changes nothing returns the document as it was. Stored caps may have
 * several shapes, so the view passes each through normaliseCap before use. Spending is summed in
 * whole cents over the cap's current window, up to today, and becomes dollars only at the end.
 * Dates are ISO text, which is why plain string comparison puts them in order.
 */
#include "planning/budgets.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/js_text.hpp"
#include "core/op_args.hpp"
#include "planning/collation.hpp"
#include "planning/date_display.hpp"
#include "planning/flow_facts.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// The empty object is static so that a reference can be returned when the document has no usable
// caps.
const Json& capsOf(const Json& doc) {
  static const Json empty = Json::object();
  const Json& caps = doc.get("budgetCaps");
  return caps.isObject() ? caps : empty;
}

std::string money(double v) { return "$" + formatMoney(v); }

// "7 Jan to 20 Jan 2024".
std::string windowText(const PeriodRange& w) {
  const auto end = parseIsoDate(w.end);
  // Only the end's year is shown, so a window across New Year carries the later one. An end that
  // does not parse leaves the year out.
  return formatDayMonthWords(w.start) + " to " + formatDayMonthWords(w.end) + (end ? " " + std::to_string(end->year) : "");
}

// How much of the limit is used, for the bar and the footer: held between 0
// and 100, so refunds beyond the spending never draw a bar backwards.
double usedPercent(double spent, double amount) {
  // Written as a negation so that NaN is caught along with zero and negative limits, before the
  // division. With a limit of 150, spending 120 gives 80, 200 is held at 100 and a net refund at
  // 0.
  if (!(amount > 0)) return 0;
  return std::clamp(spent / amount * 100, 0.0, 100.0);
}

}  // namespace

const std::vector<BudgetPeriod>& budgetPeriods() {
  // Static, so pointers handed out by findBudgetPeriod stay valid. The third text completes "this
  // ...", as in "this financial year".
  static const std::vector<BudgetPeriod> periods = {
      {"week", "Weekly", "week"},       {"fortnight", "Fortnightly", "fortnight"}, {"month", "Monthly", "month"},
      {"quarter", "Quarterly", "quarter"}, {"year", "Yearly", "financial year"},
  };
  return periods;
}

const BudgetPeriod* findBudgetPeriod(std::string_view id) {
  for (const auto& p : budgetPeriods())
    if (id == p.id) return &p;
  return nullptr;
}

// Accepts a bare number, an object with period and amount, or an object with only weekly. Anything
// else gives the default Cap.
Cap normaliseCap(const Json& stored) {
  Cap cap;
  if (stored.isNumber()) {
    cap.amount = stored.asNumber();
    return cap;
  }
  if (!stored.isObject()) return cap;
  const Json& period = stored.get("period");
  const Json& amount = stored.get("amount");
  // Both parts must be usable. An object with an unknown period and an amount of 50 but weekly 20
  // falls through and yields 20 with the default period.
  if (period.isString() && findBudgetPeriod(period.asString()) && amount.isNumber()) {
    cap.amount = amount.asNumber();
    cap.period = period.asString();
    if (const Json& anchor = stored.get("anchor"); anchor.isString()) cap.anchor = anchor.asString();
    return cap;
  }
  if (stored.has("weekly")) cap.amount = stored.get("weekly").numberOr(0);
  return cap;
}

Json capJson(const Cap& cap) {
  return Json::obj({{"amount", cap.amount},
                    {"period", cap.period},
                    {"anchor", cap.anchor.empty() ? Json() : Json(cap.anchor)}});
}

std::optional<std::string> capLimitProblem(double amount) {
  if (isRecordableAmount(amount)) return std::nullopt;
  return "A limit can be at most $" + std::string(MAX_AMOUNT_TEXT) + ".";
}

// Throws ArgError for an amount that cannot be recorded; an unknown period is stored as "week".
Json makeCap(double amount, std::string_view period, std::string_view today) {
  if (auto problem = capLimitProblem(amount)) throw ArgError(*problem);
  const BudgetPeriod* p = findBudgetPeriod(period);
  const std::string id = p ? p->id : "week";
  JsonMembers m{{"amount", Json(amount)}, {"period", Json(id)}};
  // A weekly cap carries its amount twice; normaliseCap reads this second member only when period
  // and amount are not usable.
  if (id == "week") m.emplace_back("weekly", Json(amount));
  if (id == "fortnight") {
    // A fortnight needs a fixed start to count from, so the start of today's week is stored with
    // it. This is the one period that fails on an unreadable today.
    const auto start = weekStart(today);
    if (!start) throw ArgError("argument today must be a date");
    m.emplace_back("anchor", Json(*start));
  }
  return Json::object(std::move(m));
}

double capSpent(const Json& transactions, std::string_view category, const PeriodRange& window,
                std::string_view today) {
  if (category.empty()) return 0;
  // Rows dated after today are not counted, even inside the window.
  const std::string_view last = std::min<std::string_view>(window.end, today);
  const FlowFacts facts(transactions);
  // The category text is looked up once, so the loop compares numbers instead of strings.
  const LedgerText id = facts.texts().categories.find(category);
  if (id == ledger_text::None) return 0;  // no transaction is in it
  int64_t cents = 0;
  const RowSpan inWindow(window.start, last);
  facts.forEach([&](const FlowRow& r) {
    if (r.category() == id && inWindow(r)) cents += r.spendCents();
  });
  return static_cast<double>(cents) / 100;
}

// Blank, unreadable, zero or negative text gives neither a number nor a problem. Only a positive
// number that is refused comes with a message.
CapLimit readCapLimit(std::string_view text) {
  const std::string_view t = jsTrim(text);
  if (t.empty()) return {};
  const double n = jsNumberFromText(t);
  if (std::isnan(n) || n <= 0) return {};
  if (auto problem = capLimitProblem(n)) return {std::nullopt, problem};
  return {n, std::nullopt};
}

Json setCap(const Json& doc, std::string_view category, double amount, std::string_view period,
            std::string_view today) {
  if (category.empty() || !(amount > 0)) return doc;
  const Json cap = makeCap(amount, period, today);
  const Json& caps = capsOf(doc);
  // Compares the stored form, so a cap held in an older shape is rewritten even at the same
  // amount. Setting a fortnight cap again in a later week also counts as a change, because its
  // anchor moves.
  if (const Json* held = caps.find(category); held && *held == cap) return doc;
  return doc.with("budgetCaps", caps.with(std::string(category), cap));
}

Json removeCap(const Json& doc, std::string_view category) {
  const Json& caps = capsOf(doc);
  if (!caps.has(category)) return doc;
  return doc.with("budgetCaps", caps.without(category));
}

Json budgetsView(const Json& doc, std::string_view today) {
  // The form's categories: every spending category, defaults with their emoji.
  const Json categories = categoryList(doc);
  std::unordered_map<std::string, std::string> emojiOf;
  JsonArray options;
  for (const Json& c : categories.items()) {
    const std::string& name = recordText(c, "name");
    // This only keeps the category out of the form; a cap already stored for it still gets a card
    // below.
    if (isNonSpendingCategory(name)) continue;
    const bool isDefault = c.get("isDefault").boolOr(false);
    const std::string& emoji = recordText(c, "emoji");
    if (isDefault && !emoji.empty()) emojiOf[name] = emoji;
    options.push_back(Json::obj({{"value", name}, {"label", isDefault && !emoji.empty() ? emoji + " " + name : name}}));
  }
  JsonArray periods;
  for (const auto& p : budgetPeriods()) periods.push_back(Json::obj({{"value", p.id}, {"label", p.label}}));

  // Every cap's window, then one pass over the transactions for all of them.
  struct Entry {
    std::string category;
    Cap cap;
    PeriodRange window;
    std::string last;
    int64_t cents = 0;
  };
  std::vector<Entry> entries;
  const Json& caps = capsOf(doc);
  entries.reserve(caps.size());
  std::string from, to;  // the span every window lies in
  for (const auto& [category, stored] : caps.members()) {
    Entry e{category, normaliseCap(stored), {}, {}, 0};
    e.window = budgetWindow(e.cap.period, today, e.cap.anchor);
    e.last = std::min<std::string_view>(e.window.end, today);
    // Widens the common span to take in this window. An empty from marks the first cap, while an
    // empty to sorts before any date.
    if (from.empty() || e.window.start < from) from = e.window.start;
    if (e.last > to) to = e.last;
    entries.push_back(std::move(e));
  }
  if (!entries.empty()) {
    // The entry of each category number, -1 for a category without a cap.
    const FlowFacts facts(doc.get("transactions"));
    const LedgerTextPool& pool = facts.texts().categories;
    std::vector<int32_t> byCategory(pool.size(), -1);
    std::vector<RowSpan> windows;
    windows.reserve(entries.size());
    bool any = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      // Added for every entry, even one without rows, so that windows and entries share the same
      // index.
      windows.emplace_back(entries[i].window.start, entries[i].last);
      const LedgerText id = entries[i].category.empty() ? ledger_text::None : pool.find(entries[i].category);
      // None is never given an entry, so rows without a category stay at -1 and are passed over.
      if (id != ledger_text::None && byCategory[id] < 0) {
        byCategory[id] = static_cast<int32_t>(i);
        any = true;
      }
    }
    if (any) {
      // A cheap first test. With a weekly and a quarterly cap, a row from last month can pass it
      // and still fail the weekly window, so each row is checked against its own window too.
      const RowSpan inAny(from, to);
      facts.forEach([&](const FlowRow& r) {
        if (!inAny(r)) return;
        const int32_t e = byCategory[r.category()];
        if (e < 0 || !windows[static_cast<size_t>(e)](r)) return;
        entries[static_cast<size_t>(e)].cents += r.spendCents();
      });
    }
  }
  std::vector<std::pair<std::u32string, Entry*>> sorted;
  // Points into entries, which must not grow from here on. Each sort key is worked out once
  // instead of at every comparison.
  for (Entry& e : entries) sorted.emplace_back(collationKey(e.category), &e);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  JsonArray cards, overLines;
  for (const auto& [_, e] : sorted) {
    const double spent = static_cast<double>(e->cents) / 100;
    const double amount = e->cap.amount;
    // A cap with no limit it can be held to (an unreadable stored one) is
    // never over: "$0.00 of $0.00, $0.00 over" would be no news to anyone.
    const bool over = amount > 0 && spent >= amount;
    const double used = usedPercent(spent, amount);
    const BudgetPeriod* period = findBudgetPeriod(e->cap.period);
    const std::string noun = period ? period->noun : "week";
    auto emoji = emojiOf.find(e->category);
    std::string emojiText = emoji != emojiOf.end() ? emoji->second : "";
    // The document's own default categories come first, then the built-in list, for a capped
    // category the document gives no emoji.
    if (emojiText.empty())
      if (const DefaultCategory* d = findDefaultCategory(e->category)) emojiText = d->emoji;
    // The three parts read as one sentence, such as "Food: $160.00 of $150.00 this month, $10.00
    // over".
    if (over)
      overLines.push_back(Json::obj({{"category", e->category},
                                     {"text", ": " + money(spent) + " of " + money(amount) + " this " + noun + ", "},
                                     {"excess", money(spent - amount) + " over"}}));
    // The tone uses the unrounded share and the text the rounded one: 149.40 of 150 is 99.6, so
    // the card says "100% used, $0.60 left" but stays at "warn". What is left never goes below
    // zero.
    cards.push_back(Json::obj({
        {"category", e->category},
        {"emoji", emojiText},
        {"over", over},
        {"spent", formatSignedMoney(spent)},
        {"ofLimit", "of " + money(amount) + " this " + noun},
        {"used", used},
        {"tone", used >= 100 ? "over" : used >= 80 ? "warn" : "ok"},
        {"window", windowText(e->window)},
        {"usage", formatDecimal(jsRound(used), 0) + "% used, " + money(std::max(0.0, amount - spent)) + " left"},
    }));
  }
  Json banner;
  if (!overLines.empty()) {
    // Counted before the lines are moved into the banner. With no cap over its limit the banner
    // stays null.
    const size_t n = overLines.size();
    banner = Json::obj({{"title", std::to_string(n) + (n == 1 ? " cap" : " caps") + " over the limit"},
                        {"lines", Json::array(std::move(overLines))}});
  }
  return Json::obj({
      {"title", "Budget caps"},
      {"form", Json::obj({{"heading", "Set a cap"},
                          {"categoryLabel", "Category"},
                          {"categories", Json::array(std::move(options))},
                          {"periodLabel", "Period"},
                          {"periods", Json::array(std::move(periods))},
                          {"limitLabel", "Limit ($)"},
                          {"limitPlaceholder", "e.g. 150"},
                          {"setLabel", "Set"}})},
      {"over", banner},
      {"empty", cards.empty() ? Json("No caps set yet. Pick a category, a period and a limit above.") : Json()},
      {"overBadge", "OVER"},
      {"removeLabel", "Remove cap"},
      {"caps", Json::array(std::move(cards))},
  });
}

}  // namespace tolvar
