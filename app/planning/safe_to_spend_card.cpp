/*
 * Turns a worked-out safe-to-spend model into the words, amounts and chart points of the card. For
 * a document, the recurring streams are found first, the model is worked out from them, and both
 * go to the card, because some texts need stream details the model does not carry. The card then
 * composes its texts from the model's status, counts and amounts and nests the step-by-step
 * working in the same JSON. The functions keep no state between calls.
 */
#include "planning/safe_to_spend_card.hpp"

#include <algorithm>
#include <cmath>

#include "planning/dates.hpp"
#include "planning/estimate.hpp"
#include "planning/money.hpp"
#include "planning/recurring.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

namespace {

const std::string& text(const Json& r, std::string_view key) { return recordText(r, key); }

std::string dollarsWhole(double v) { return "$" + formatWholeNumber(v); }
std::string dollarsCents(double v) { return "$" + formatMoney(v); }
std::string signedWhole(double v) { return formatSignedMoney(v, false, MoneyFormat::WholeNumber); }

std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string payDate(const SafeToSpend& m, DateFormat format) {
  return m.nextPay.isObject() ? formatDateAs(text(m.nextPay, "nextExpected"), format) : std::string();
}

// "until {date}" with a next pay, else "in the next {days} days".
std::string untilWords(const SafeToSpend& m, DateFormat format, const char* without) {
  if (m.nextPay.isObject()) return "until " + payDate(m, format);
  return std::string(without) + std::to_string(m.days) + " days";
}

Json part(std::string t, bool strong = false) {
  return strong ? Json::obj({{"text", Json(std::move(t))}, {"strong", Json(true)}}) : Json::obj({{"text", Json(std::move(t))}});
}

// The projected balance line drawn in a box of these units.
constexpr double kWidth = 320, kHeight = 96, kPad = 4;

std::string coord(double v) { return jsToFixed(v, 1); }

// Maps the projected balances to coordinates in the box, with the pay as one extra value after the
// last day. Values are spaced evenly: seven days and a pay make eight, so neighbours lie 312 / 7,
// about 44.6, units apart, from 4 to 316. Null when the model has no line.
Json chartOf(const SafeToSpend& m) {
  const auto& line = m.view.line;
  if (line.empty()) return Json();
  std::vector<double> values;
  for (const SafeLinePoint& p : line) values.push_back(p.balance);
  const bool withPay = m.nextPay.isObject();
  // The pay point is the last balance plus the usual pay; a stream without a typical amount leaves
  // it level. It joins the values before the range is taken, so a large pay still fits inside the
  // box.
  if (withPay) values.push_back(values.back() + m.nextPay.get("typicalAmount").numberOr(0));
  // Zero stays inside the range so that the zero line can be drawn, and a top of at least 1 keeps
  // hi - lo at 1 or more, so y does not divide by zero on a line of zeros.
  const double lo = std::min(0.0, *std::min_element(values.begin(), values.end()));
  const double hi = std::max(1.0, *std::max_element(values.begin(), values.end()));
  const size_t n = values.size();
  // A single value has no spacing to divide by, so it sits in the middle at 160.
  auto x = [&](size_t i) { return n > 1 ? kPad + static_cast<double>(i) * (kWidth - 2 * kPad) / static_cast<double>(n - 1) : kWidth / 2; };
  // Height grows downwards in the box: the highest value lands at 4 and the lowest at 92.
  auto y = [&](double b) { return kPad + (hi - b) / (hi - lo) * (kHeight - 2 * kPad); };
  std::string points;
  for (size_t i = 0; i < line.size(); ++i) {
    if (i) points += ' ';
    points += coord(x(i)) + "," + coord(y(values[i]));
  }
  Json pay;
  if (withPay) {
    const size_t last = line.size() - 1;
    // The main path stops at the last day, so the pay segment starts again from that point to join
    // it.
    pay = Json::obj({{"points", Json(coord(x(last)) + "," + coord(y(values[last])) + " " + coord(x(n - 1)) + "," +
                                     coord(y(values[n - 1])))},
                     // The dot's place as shares of the box, so it can be drawn
                     // round over a line that stretches.
                     {"left", Json(jsToFixed(x(n - 1) / kWidth * 100, 2) + "%")},
                     {"top", Json(jsToFixed(y(values[n - 1]) / kHeight * 100, 2) + "%")}});
  }
  return Json::obj({{"width", Json(kWidth)},
                    {"height", Json(kHeight)},
                    {"zero", Json(coord(y(0)))},
                    {"points", Json(points)},
                    {"pay", pay}});
}

// The confirmed bill due on the day the money runs out, if any.
const Json* billDueOn(const Json& streams, const std::string& date) {
  // Stops at the first match, so of two bills due on the same day the earlier in the list is
  // named. The pointer is into the streams and must not outlive them.
  if (streams.isArray())
    for (const Json& s : streams.items())
      if (isCommitted(s) && text(s, "nextExpected") == date) return &s;
  return nullptr;
}

int64_t toSortCount(const Json& streams) {
  int64_t n = 0;
  if (streams.isArray())
    for (const Json& s : streams.items())
      if (s.get("needsConfirmation").boolOr(false)) ++n;
  return n;
}

}  // namespace

// Lays the sum out so that it can be checked row by row. With 1,180 available, 200 set aside,
// bills of 1,008 and 100 for goals over 6 days: 1,380 - 200 - 1,008 - 100 = 72, then 72 / 6 = 12 a
// day and 12 x 7 = 84 a week. The rows for money set aside and for goals appear when above zero;
// the bills row is there even at nothing.
Working safeToSpendWorking(const SafeToSpend& m, std::string_view period, DateFormat format) {
  const SafeToSpendFigures& v = m.view;
  Working w;
  auto step = [](std::string op, std::string label, double value, WorkingUnit unit, WorkingKind kind) {
    WorkingStep s;
    s.op = std::move(op);
    s.label = std::move(label);
    s.value = value;
    s.unit = unit;
    s.kind = kind;
    return s;
  };
  // The available amount already has the set-aside money taken out, so the two are added back to
  // give the accounts' total. Adding in whole cents keeps the first row minus the second equal to
  // the available amount.
  const int64_t spendAccounts = static_cast<int64_t>(jsRound(v.available * 100)) + static_cast<int64_t>(jsRound(v.setAside * 100));
  w.steps.push_back(step("", "In your spending accounts", static_cast<double>(spendAccounts) / 100, WorkingUnit::Money,
                         WorkingKind::Yours));
  if (v.setAside > 0)
    w.steps.push_back(step("\u2212", "Already set aside", v.setAside, WorkingUnit::Money, WorkingKind::Yours));

  std::string when;
  if (m.nextPay.isObject()) {
    const std::string date = payDate(m, format);
    when = date.empty() ? "before your next pay" : "before " + date;
  } else {
    when = "in the next " + std::to_string(m.days) + " days";
  }
  WorkingStep bills = step("\u2212", "Bills and subscriptions due " + when, v.committedTotal, WorkingUnit::Money,
                           WorkingKind::Yours);
  // Tells a user who has confirmed no bill from one whose confirmed bills fall later; the second
  // reads "0 payments".
  bills.aside = v.billsConfirmed == 0 ? std::string("none confirmed yet") : plural(v.committedCount, "payment", "payments");
  for (const Json& c : v.commitments.items())
    bills.items.push_back({text(c, "label"), formatDateAs(text(c, "date"), format), c.get("amount").numberOr(0), false});
  w.steps.push_back(std::move(bills));

  if (v.forGoals > 0) {
    WorkingStep goals = step("\u2212", v.setAside > 0 ? "Still to set aside for your goals" : "Set aside for your goals",
                             v.forGoals, WorkingUnit::Money, WorkingKind::Yours);
    if (v.goalShortfall > 0) goals.aside = "your goals wanted $" + formatMoney(v.allocated);
    w.steps.push_back(std::move(goals));
  }

  // Spendable already has the goals' share out, so the bills are what remains to take off. Both
  // are rounded to cents first, which makes the difference whole cents: 1,080 - 1,008 = 72. It can
  // go below zero.
  const double left = (jsRound(v.spendable * 100) - jsRound(v.committedTotal * 100)) / 100;
  w.steps.push_back(step("=", "Left to spend", left, WorkingUnit::Money, WorkingKind::Result));
  // Days up to a pay come from the user's own income, so they are marked as theirs; without one
  // the horizon is a set number, marked as a rule.
  if (m.nextPay.isObject())
    w.steps.push_back(step("\u00f7", "Days until " + payDate(m, format), static_cast<double>(m.days), WorkingUnit::Days,
                           WorkingKind::Yours));
  else
    w.steps.push_back(step("\u00f7", "Days ahead", static_cast<double>(m.days), WorkingUnit::Days, WorkingKind::Rule));

  const SafePeriod& day = safePeriodNamed("day");
  WorkingStep daily = step("=", "Safe to spend " + std::string(day.word), perPeriod(v.safePerDay, "day"),
                           WorkingUnit::Money, WorkingKind::Result);
  // Dividing what is left would give a negative amount here, so the row explains why it shows
  // nothing a day.
  if (left < 0) daily.aside = "less than nothing is left, so nothing a day";
  w.steps.push_back(std::move(daily));
  // Goes by the looked-up period and not the raw id, so an unknown id stops at the daily amount.
  // The weekly rows follow the daily ones and do not replace them.
  if (safePeriodNamed(period).id == "week") {
    const SafePeriod& week = safePeriodNamed("week");
    w.steps.push_back(step("\u00d7", "Days in a week", 7, WorkingUnit::Days, WorkingKind::Rule));
    w.steps.push_back(step("=", "Safe to spend " + std::string(week.word), perPeriod(v.safePerDay, "week"),
                           WorkingUnit::Money, WorkingKind::Result));
  }

  WorkingNote note;
  if (m.paceKnown) {
    note.label = "Your day-to-day spending this month, without bills";
    note.value = v.pace;
    note.per = "a day";
    note.text = "It decides how much goes to your goals and when you would run out. It is not taken off above.";
  } else {
    note.text = "Too little of the month has gone to judge a spending rate, so this is bills only so far.";
  }
  w.note = std::move(note);
  return w;
}

// Composes the texts in turn and leaves null what does not apply. The bills, short and tight notes
// depend on different statuses, so at most one of them is set, while the goals note can stand
// beside any of them.
Json safeToSpendCard(const SafeToSpend& m, const Json& streams, const SafeToSpendCardOptions& o) {
  const SafeToSpendFigures& v = m.view;
  const SafePeriod& period = safePeriodNamed(o.period);
  const bool withPay = m.nextPay.isObject();
  const std::string days = std::to_string(m.days);

  const char* title = v.status == "short" ? "Won\u2019t cover it" : v.status == "tight" ? "Tight" : "Safe to spend";
  const std::string note = o.scoped ? "all accounts" : withPay ? "to your next pay" : "next " + days + " days";

  const Json headline = Json::obj({{"badge", estimateBadge(true, true)},
                                   {"amount", Json(dollarsCents(perPeriod(v.safePerDay, period.id)))},
                                   {"word", Json(std::string(period.word))}});
  const std::string until =
      withPay ? "until " + payDate(m, o.format) + ", when about " +
                    dollarsWhole(m.nextPay.get("typicalAmount").numberOr(0)) + " usually arrives."
              : "next " + days + " days. " + dollarsWhole(v.forGoals) + " is set aside for your goals.";

  Json bills;
  if (v.status == "ok" && v.committedCount == 0) {
    if (v.billsConfirmed == 0) {
      const int64_t n = toSortCount(streams);
      Json sort, after, rest;
      if (n > 0) {
        sort = Json(n == 1 ? "Sort 1 repeating payment" : "Sort " + std::to_string(n) + " repeating payments");
        after = Json(" and this works around the bills among them.");
      } else {
        rest = Json("Once a payment repeats, Tolvar asks here whether it is a bill.");
      }
      // The fields read on as one sentence, with sort kept apart as the piece to act on. With
      // nothing to sort, the text about future payments takes the place of after.
      bills = Json::obj({{"lead", Json("Before any bills:")},
                         {"text", Json(" none are confirmed yet. ")},
                         {"sort", sort},
                         {"after", after.isNull() ? rest : after}});
    } else {
      bills = Json::obj({{"lead", Json("No bills before then:")},
                         {"text", Json(std::string(" none of your confirmed bills is due ") +
                                       (withPay ? "before your next pay" : "in the next " + days + " days") + ".")},
                         {"sort", Json()},
                         {"after", Json()}});
    }
  }

  Json shortText;
  if (v.status == "short")
    shortText = Json(dollarsWhole(v.committedTotal) + " of bills and subscriptions fall due " +
                     untilWords(m, o.format, "in the next ") + ", and there is " + signedWhole(v.spendable) +
                     " to meet them. Spending nothing at all does not close that gap. Something has to be cancelled, "
                     "moved, or paid from elsewhere.");

  Json tight;
  if (v.status == "tight" && v.shortfallOn) {
    JsonArray parts;
    parts.push_back(part("The bills are covered, but not at " + dollarsWhole(perPeriod(v.pace, period.id)) + " " +
                         std::string(period.word) + ". You run out on "));
    parts.push_back(part(formatDateAs(*v.shortfallOn, o.format), true));
    if (const Json* due = billDueOn(streams, *v.shortfallOn)) parts.push_back(part(", when " + text(*due, "label") + " is due"));
    parts.push_back(part(". Staying under " + dollarsCents(perPeriod(v.safePerDay, period.id)) + " " +
                         std::string(period.word) + " gets you through."));
    tight = Json::array(std::move(parts));
  }

  Json goals;
  if (v.goalShortfall > 0)
    goals = Json("Your goals wanted " + dollarsWhole(v.allocated) + " this month, and " + dollarsWhole(v.forGoals) +
                 " is what is spare once the bills and your day-to-day spending are covered. Those come first here. "
                 "At this rate " +
                 (v.forGoals == 0 ? "nothing goes toward them" : "they fall behind") +
                 ", so a target date may need moving.");

  const Json paceUnknown =
      m.paceKnown ? Json() : Json("Too little of the month has gone to judge a spending rate, so this is bills only so far.");
  const char* caption =
      m.paceKnown ? "Where this heads at this month\u2019s spending so far" : "Where this heads with the bills taken out";

  Json start, end;
  if (!v.line.empty()) {
    const double first = v.line.front().balance;
    std::vector<std::string> after;
    if (v.forGoals > 0) after.push_back("goals");
    // The first point already has today's bills out, so a start below the spendable amount means
    // something is due today. With 1,080 spendable and 888 of rent today the line starts at 192.
    if (first < v.spendable) after.push_back("today\u2019s bills");
    std::string label = "Today";
    if (!after.empty()) {
      label += ", after " + after[0];
      if (after.size() > 1) label += " and " + after[1];
    }
    start = Json::obj({{"label", Json(label)}, {"balance", Json(signedWhole(first))}});
    end = Json::obj({{"date", Json(formatDateAs(v.line.back().date, o.format))},
                     {"balance", Json(signedWhole(v.line.back().balance))},
                     {"then", withPay ? Json(", then your pay") : Json()}});
  }

  const Json spread =
      m.paceKnown ? Json(std::string("The ") + (period.id == "week" ? "weekly" : "daily") +
                         " figure spreads what you can spend evenly " + untilWords(m, o.format, "over the next ") +
                         "; the line follows what you have spent a day so far this month.")
                  : Json();

  Json choice;
  // When short, the amount is nothing for a day and for a week alike, so there is no choice to
  // offer.
  if (v.status != "short") {
    JsonArray options;
    for (const SafePeriod& p : SAFE_PERIODS)
      options.push_back(Json::obj({{"id", Json(std::string(p.id))},
                                   {"label", Json(std::string(p.label))},
                                   {"selected", Json(p.id == period.id)}}));
    choice = Json::obj({{"label", Json("Safe to spend per")}, {"options", Json::array(std::move(options))}});
  }

  return Json::obj({{"status", Json(v.status)},
                    {"title", Json(title)},
                    {"note", Json(note)},
                    {"period", Json(std::string(period.id))},
                    {"headline", headline},
                    {"until", Json(until)},
                    {"bills", bills},
                    {"short", shortText},
                    {"tight", tight},
                    {"goals", goals},
                    {"paceUnknown", paceUnknown},
                    {"caption", Json(caption)},
                    {"chart", chartOf(m)},
                    {"start", start},
                    {"end", end},
                    {"spread", spread},
                    {"choice", choice},
                    {"working", workingJson(safeToSpendWorking(m, period.id, o.format))}});
}

// Transactions that are missing or not a list give null too. No fixed days are passed, so the
// horizon follows the next pay when there is one.
Json safeToSpendCardOf(const Json& document, std::string_view today, const SafeToSpendCardOptions& o) {
  const Json& transactions = document.get("transactions");
  if (!transactions.isArray() || transactions.empty()) return Json();
  const Json streams = documentStreams(document, today);
  return safeToSpendCard(safeToSpend(transactions, document.get("accounts"), streams, today), streams, o);
}

}  // namespace tolvar
