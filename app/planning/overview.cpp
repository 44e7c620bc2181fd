/*
 * Builds the Overview screen and the quick view as JSON, with their display texts, from a state of
 * accounts, transactions, loans, banks and profiles. overviewView first takes one balance history
 * for the month, because the balances, the hero chart and the tanks are read off it; flows, card
 * styles and loans follow, and the blocks are laid out from these. Costly parts live in one shared
 * set of Kept caches, handed out by reference and emptied together. Balances and debts are
 * totalled in whole cents and divided by 100 at the end. The colour functions serve the account
 * card styles.
 */
#include "planning/overview.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "core/js_text.hpp"
#include "core/op_args.hpp"
#include "core/ops.hpp"
#include "planning/date_display.hpp"
#include "planning/dates.hpp"
#include "planning/estimate.hpp"
#include "planning/flow_facts.hpp"
#include "planning/loans.hpp"
#include "planning/money.hpp"
#include "planning/periods.hpp"
#include "transactions/account_model.hpp"
#include "transactions/balances.hpp"
#include "transactions/bank_groups.hpp"
#include "transactions/ledger_columns.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// Anything that is not an array reads as an empty list, so callers can loop over a missing member
// without a check. The reference reaches into the argument: a temporary has to be given a name
// before its list is walked, as is done with accountKinds().
const JsonList& listOf(const Json& v) {
  static const JsonList empty;
  return v.isArray() ? v.items() : empty;
}

// The dollar sign goes in front of the finished number, so a minus would come after it. Amounts
// whose sign matters go through signedWhole or formatSignedMoney, which put the minus before the
// dollar sign.
std::string dollar(double v) { return "$" + formatMoney(v); }
std::string dollarWhole(double v) { return "$" + formatMoneyWhole(v); }
std::string signedWhole(double v, bool plus = false) { return formatSignedMoney(v, plus, MoneyFormat::MoneyWhole); }
double cents(double v) { return roundToCents(v); }
// Decides whether an amount is worth mentioning: under half a cent it would show as zero. The size
// is tested, so -0.01 counts and 0.004 does not.
bool aboveHalfCent(double v) { return std::fabs(v) >= 0.005; }
double round1(double v) { return jsRound(v * 10) / 10; }

// An unreadable date becomes 1 January 1970, so month labels can be made without a failure path.
// Code that has to tell a bad date from a good one calls parseIsoDate or dayNumber instead.
CivilDate civil(std::string_view date) { return parseIsoDate(date).value_or(CivilDate{1970, 1, 1}); }
std::string ymOf(std::string_view date) { return std::string(date.substr(0, 7)); }
// Steps back from the first of the month, so the length of the earlier month plays no part:
// "2024-01-31" becomes "2024-01-01", then "2023-12-01", and "2023-12" is returned.
std::string previousYm(std::string_view today) { return ymOf(addMonthsClamped(std::string(today.substr(0, 7)) + "-01", -1)); }
std::string monthWord(std::string_view ym) { return std::string(monthName(civil(std::string(ym) + "-01").month)); }
std::string shortMonthWord(std::string_view ym) {
  return std::string(shortMonthName(civil(std::string(ym) + "-01").month));
}

// Just the count 1 takes the singular, so zero reads "0 days". The count goes through
// formatWholeNumber and is grouped from a thousand up.
std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return formatWholeNumber(static_cast<double>(n)) + " " + std::string(n == 1 ? one : many);
}

// ---- Colour ---------------------------------------------------------------
struct Rgb {
  double r = 0, g = 0, b = 0;  // 0..1, sRGB
};
// OKLab coordinates: L runs from 0 for black to 1 for white, and a and b are both near 0 for a
// grey.
struct Lab {
  double L = 0, a = 0, b = 0;
};

// Reads "#rrggbb" or "#rgb", with or without the #, in either letter case and with outer spaces
// trimmed. Another length, such as eight digits with an alpha part, or a character that is not a
// hex digit gives nothing, which callers use to move on to their next colour.
std::optional<Rgb> parseHex(std::string_view text) {
  std::string h(jsTrim(text));
  if (!h.empty() && h[0] == '#') h.erase(0, 1);
  // The short form doubles each digit, so "0af" becomes "00aaff". The six characters are copied
  // into the list before h is replaced, so reading h on the right is sound.
  if (h.size() == 3) h = {h[0], h[0], h[1], h[1], h[2], h[2]};
  if (h.size() != 6) return std::nullopt;
  int v[3];
  for (int i = 0; i < 3; ++i) {
    int x = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = h[static_cast<size_t>(i * 2 + k)];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      x = x * 16 + d;
    }
    v[i] = x;
  }
  return Rgb{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0};
}

// Channels are clamped before they are scaled, so a slightly out-of-range value cannot index past
// the digits: 0.5 becomes 127.5, rounds to 128 and is written "80". The result has six digits in
// all cases, which is why callers may dereference parseHex of it.
std::string hexOf(const Rgb& c) {
  static const char* digits = "0123456789abcdef";
  std::string out = "#";
  for (double v : {c.r, c.g, c.b}) {
    const int x = static_cast<int>(jsRound(std::clamp(v, 0.0, 1.0) * 255));
    out += digits[x >> 4];
    out += digits[x & 15];
  }
  return out;
}

// sRGB's transfer curve. Luminance and the OKLab matrices work on linear light, so channels have
// to pass through here first; fromLinear is the way back, with the threshold expressed on the
// linear side.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double fromLinear(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// The three weights add up to 1, so white has luminance 1 and black 0.
double luminance(const Rgb& c) {
  return 0.2126 * toLinear(c.r) + 0.7152 * toLinear(c.g) + 0.0722 * toLinear(c.b);
}
double contrast(const Rgb& a, const Rgb& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Linear channels are mixed into three cone-like responses, whose cube roots are mixed again into
// lightness and the two colour axes. Steps in this space look more even than steps in sRGB, so
// mixes and lightness changes are done here.
Lab toLab(const Rgb& c) {
  const double r = toLinear(c.r), g = toLinear(c.g), b = toLinear(c.b);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}
// Linear sRGB, unclamped: out of gamut when any part leaves 0..1.
std::array<double, 3> labToLinear(const Lab& c) {
  // Cubing undoes the cube roots of toLab, and the matrices are the inverses of the ones there, so
  // the two functions have to change together.
  const double l = std::pow(c.L + 0.3963377774 * c.a + 0.2158037573 * c.b, 3);
  const double m = std::pow(c.L - 0.1055613458 * c.a - 0.0638541728 * c.b, 3);
  const double s = std::pow(c.L - 0.0894841775 * c.a - 1.2914855480 * c.b, 3);
  return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
          -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
          -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}
// Clamps each channel by itself, which can shift the hue of a colour outside the gamut.
// bankTextColor therefore lowers the chroma until displayable agrees before it comes here.
Rgb fromLab(const Lab& c) {
  const auto lin = labToLinear(c);
  return {fromLinear(std::clamp(lin[0], 0.0, 1.0)), fromLinear(std::clamp(lin[1], 0.0, 1.0)),
          fromLinear(std::clamp(lin[2], 0.0, 1.0))};
}
// As written, #rrggbb, so contrast is judged on the colour shown.
Rgb roundedLab(const Lab& c) { return *parseHex(hexOf(fromLab(c))); }
// The small tolerance lets colours on the edge of the gamut pass, such as pure white, whose
// channels may come back from the matrices slightly above 1.
bool displayable(const Lab& c) {
  const auto lin = labToLinear(c);
  return std::all_of(lin.begin(), lin.end(), [](double v) { return v >= -1e-4 && v <= 1 + 1e-4; });
}
// Polar form of the same space: C is the distance from grey and hDeg the hue angle, turned into
// radians for the cosine and sine. With C at 0 the hue has no effect.
Lab fromLch(double L, double C, double hDeg) {
  const double h = hDeg * M_PI / 180;
  return {L, C * std::cos(h), C * std::sin(h)};
}
// `share` of `fill` mixed into `base`, in OKLab.
Rgb mix(const Lab& fill, const Lab& base, double share) {
  // A share of 1 gives the fill and 0 the base; at 0.5 a fill of lightness 0.6 on a base of 0.22
  // comes out at 0.41.
  return roundedLab({fill.L * share + base.L * (1 - share), fill.a * share + base.a * (1 - share),
                  fill.b * share + base.b * (1 - share)});
}

// The text colour of the account cards. accountCardStyle darkens the gradient until this reads on
// it and also writes the same hex as the card's "ink", so the two have to stay equal.
const Rgb kInk = *parseHex("#f4f5f7");

// Chooses the text colour for a stamp filled with `fill`. The softer dark ink competes with white
// first, and a tie goes to the dark one. At a fill luminance of 0.2 white reaches 4.2 and the dark
// ink about 3.8, both below 4.5; pure black then reaches 5.0 and is taken.
std::string stampInk(const Rgb& fill) {
  const Rgb dark = *parseHex("#1c2130"), white{1, 1, 1};
  const double cd = contrast(dark, fill), cw = contrast(white, fill);
  if (cd >= 4.5 || cw >= 4.5) return cd >= cw ? "#1c2130" : "#ffffff";
  return contrast(Rgb{0, 0, 0}, fill) >= cw ? "#000000" : "#ffffff";
}

// The bank name's colour: the fill's hue at the lightness that reaches 5.5
// against the page, chroma lowered as needed to stay displayable.
std::string bankTextColor(const Rgb& fill, const Rgb& page, bool lighten) {
  const Lab lab = toLab(fill);
  // The walk starts from the fill's own lightness, so a colour that already reads well on the page
  // keeps its look. `lighten` sets the direction: up for a dark page, down for a light one.
  double L = lab.L;
  double C = std::hypot(lab.a, lab.b);
  const double h = std::atan2(lab.b, lab.a) * 180 / M_PI;
  // Lightness moves by 0.005 a step and the loop ends when it leaves the range 0 to 1, which takes
  // about 200 steps at most; the bound of 400 is not what stops it.
  for (int step = 0; step < 400; ++step) {
    Lab c = fromLch(L, C, h);
    // Stopping at a chroma of 0 guarantees an end even if the grey itself is not displayable. The
    // lowered C carries over to the next steps and is not raised again.
    while (!displayable(c) && C > 0) {
      C = std::max(0.0, C - 0.02);
      c = fromLch(L, C, h);
    }
    // Judged as written: the colour rounded to #rrggbb.
    const Rgb rgb = *parseHex(hexOf(fromLab(c)));
    if (contrast(rgb, page) >= 5.5) return hexOf(rgb);
    L += lighten ? 0.005 : -0.005;
    if (L <= 0 || L >= 1) break;
  }
  // Reached when no lightness in the range gave 5.5; the end of the walk, pure white or pure
  // black, is then used.
  return lighten ? "#ffffff" : "#000000";
}

// ---- Caches -----------------------------------------------------------------
// One result kept per part of the screen, keyed on the identity of the
// values it was worked out from and a few texts: an editor change that
// leaves the loans, the banks or the transactions alone reuses those parts.
template <class T>
struct Kept {
  // The keys, text and value belong together: they describe the one result held, and a call with
  // other keys replaces it.
  std::vector<Json> keys;
  std::string text;
  std::optional<T> value;

  // Returns the kept value when the text is equal and the keys match pairwise by identity;
  // otherwise runs fn and keeps its answer. Identity is cheap to test, but an equal value that was
  // built anew counts as a change. The reference returned is good until the next miss or clear on
  // this object, so callers use it within one build of the screen.
  template <class Fn>
  const T& get(std::vector<Json> k, std::string t, Fn&& fn) {
    bool hit = value && t == text && k.size() == keys.size();
    for (size_t i = 0; hit && i < k.size(); ++i) hit = k[i].same(keys[i]);
    if (!hit) {
      // Emptied before fn runs, and the keys are stored after it: if fn throws, no old value is
      // left behind and the next call works it out again.
      value.reset();
      value = fn();
      keys = std::move(k);
      text = std::move(t);
    }
    return *value;
  }
  // The text may stay, because without a value the next get is a miss whatever the keys say.
  void clear() {
    keys.clear();
    value.reset();
  }
};

}  // namespace

// ---- Credit cards ---------------------------------------------------------

std::optional<CardStatus> cardStatus(const Json& account, double balance, std::string_view today) {
  // Just a credit account with no type, or with the type "bank", has a card status; other accounts
  // give nothing, which callers take as "not a card".
  if (!account.isObject() || recordText(account, "kind") != "credit") return std::nullopt;
  const Json& type = account.get("type");
  if (!type.isNull() && !(type.isString() && type.asString() == "bank")) return std::nullopt;
  CardStatus s;
  // Debt on a card is a negative balance: -120.50 gives 120.50 owing. A balance in credit, or one
  // that is not finite, owes nothing and so counts as paid off.
  s.owing = std::isfinite(balance) ? std::max(0.0, cents(-balance)) : 0;
  if (s.owing == 0) s.owing = 0;  // never a minus zero
  s.paidOff = s.owing == 0;
  if (s.paidOff) return s;
  const auto t = parseIsoDate(today);
  const Json& dueDay = account.get("dueDay");
  const double dd = dueDay.isNull() ? NAN : jsNumberOf(dueDay);
  // The due day has to be a whole number from 1 to 31. Without one, or with an unreadable `today`,
  // the status still carries what is owing, just without a date.
  if (!t || !std::isfinite(dd) || dd < 1 || dd > 31 || dd != std::floor(dd)) return s;
  const int day = static_cast<int>(dd);
  int year = t->year, month = t->month;
  // A due day past the end of the month falls on its last day, so 31 means 30 April.
  int due = std::min(day, daysInMonth(year, month));
  // A card due today keeps today's date with 0 days left. Once the day has passed, the next month
  // is used and the day is clamped again from the original one: day 30, seen on 31 January,
  // becomes 28 or 29 February.
  if (due < t->day) {
    if (++month > 12) {
      month = 1;
      ++year;
    }
    due = std::min(day, daysInMonth(year, month));
  }
  s.dueDate = isoDate(year, month, due);
  // Both day numbers can be dereferenced: `today` was parsed above and the due date was just built
  // from a valid day. The difference is not negative, since a passed date was moved on.
  s.daysLeft = *dayNumber(*s.dueDate) - *dayNumber(today);
  s.dueSoon = *s.daysLeft <= CARD_DUE_SOON_DAYS;
  return s;
}

Json cardStatusJson(const std::optional<CardStatus>& s) {
  if (!s) return Json();
  return Json::obj({{"owing", s->owing},
                    {"paidOff", s->paidOff},
                    {"dueDate", textOrNull(s->dueDate)},
                    {"daysLeft", s->daysLeft ? Json(static_cast<double>(*s->daysLeft)) : Json()},
                    {"dueSoon", s->dueSoon}});
}

// Reads back what cardStatusJson wrote and tolerates gaps: without paidOff it follows from nothing
// being owed, and dates that are missing or null stay unset.
CardStatus cardStatusFrom(const Json& j) {
  CardStatus s;
  s.owing = j.get("owing").numberOr(0);
  s.paidOff = j.get("paidOff").boolOr(s.owing == 0);
  if (j.get("dueDate").isString()) s.dueDate = j.get("dueDate").asString();
  if (j.get("daysLeft").isNumber()) s.daysLeft = static_cast<int64_t>(j.get("daysLeft").asNumber());
  s.dueSoon = j.get("dueSoon").boolOr(false);
  return s;
}

// The order of the tests matters: a paid-off card says nothing of dates, and "due today" comes
// before the count of days, which would read "due in 0 days". A near date gives "$120.50 owing,
// due in 3 days"; a later one is written out through `date`.
std::string cardStatusText(const CardStatus& s, const MoneyText& money, const DateText& date) {
  if (s.paidOff) return "Paid off";
  std::string out = money(s.owing) + " owing";
  if (!s.dueDate) return out;
  if (s.daysLeft && *s.daysLeft == 0) return out + ", due today";
  if (s.dueSoon && s.daysLeft) return out + ", due in " + plural(*s.daysLeft, "day", "days");
  return out + ", due " + date(*s.dueDate);
}

std::string cardStatusText(const CardStatus& s) {
  return cardStatusText(s, dollar, [](std::string_view d) { return formatDayMonthWords(d); });
}

// ---- What you owe ---------------------------------------------------------

namespace {

// The loans' rows and totals, which no balance or card changes: the
// Overview keeps them while only transactions change.
Json oweLoanPart(const Json& loans, std::string_view today) {
  JsonArray rows;
  // Summed in whole cents and passed on as cents, so that oweWithCards can go on adding the cards
  // before the one division by 100.
  int64_t owingCents = 0;
  bool owingEst = false;
  int64_t count = 0;
  for (const Loan& l : validLoans(loans)) {
    const LoanStatus st = loanStatus(l, today);
    // A loan that is paid off gets no row and enters neither the count nor the total.
    if (st.paidOff) continue;
    // A name of nothing but spaces counts as missing, and the label of the loan's kind stands in.
    const std::string name = trimText(l.name).empty() ? std::string(loanKindLabel(l.kind)) : trimText(l.name);
    const JsonMembers common{{"name", Json(name)},
                             {"kind", Json(l.kind)},
                             {"kindLabel", Json(loanKindLabel(l.kind))},
                             {"rate", Json(l.annualRate)},
                             {"help", Json(l.student())},
                             {"charge", Json(l.student() ? "Indexation" : "Interest")}};
    // Puts the members of one mode in front of those shared by the loan rows. Property rows do not
    // use it, since they have no rate or charge.
    auto row = [&](JsonMembers m) {
      JsonMembers all = std::move(m);
      all.insert(all.end(), common.begin(), common.end());
      return Json::object(std::move(all));
    };
    // Rounded before it is added, so the total equals the sum of the balances shown in the rows.
    const double balance = cents(st.balance);
    owingCents += amountCents(balance);
    // One estimated balance is enough to make the total an estimate.
    owingEst = owingEst || st.est.balance;
    ++count;
    // These loans are shown with their indexation line and no schedule, so the row is finished
    // before the schedule is looked at.
    if (l.student()) {
      rows.push_back(row({{"id", Json(l.id)},
                          {"mode", Json("help")},
                          {"owing", Json(balance)},
                          {"indexed", Json(indexationLine(l))},
                          {"est", Json::obj({{"owing", st.est.balance}})}}));
      continue;
    }
    // A mortgage with a positive property value gets an extra row ahead of its own, with
    // ":property" added to keep the ids apart and `loan` pointing back. A value of 600,000 with
    // 450,000 owing gives 150,000 equity, marked as an estimate because the value is one.
    if (l.kind == "mortgage" && l.propertyValue && *l.propertyValue > 0) {
      rows.push_back(Json::obj({{"id", Json(l.id + ":property")},
                                {"mode", Json("property")},
                                {"loan", Json(l.id)},
                                {"name", Json(name)},
                                {"value", Json(*l.propertyValue)},
                                {"equity", Json(cents(*l.propertyValue - balance))},
                                {"est", Json::obj({{"equity", true}})}}));
    }
    const LoanSchedule& s = st.schedule;
    // A schedule that does not clear the loan, or that was cut at a cap, has no pay-off date to
    // show. The row carries the usual payment, extra included, and the schedule's reason instead.
    if (!s.clears || s.capped) {
      rows.push_back(row({{"id", Json(l.id)},
                          {"mode", Json("stuck")},
                          {"owing", Json(balance)},
                          {"payment", Json(cents(s.payment + s.extra))},
                          {"reason", Json(s.reason)},
                          {"est", Json::obj({{"owing", st.est.balance}})}}));
      continue;
    }
    double next = 0;
    // periodsDone counts the payments made and so is also the index of the next row. With 12
    // periods and 11 done, row 11 is read and, being the last, has l.fv added. Past the end of the
    // rows the next payment stays 0.
    if (st.periodsDone < static_cast<int>(s.rows.size())) {
      next = s.rows[static_cast<size_t>(st.periodsDone)].payment;
      if (st.periodsDone + 1 == s.periods) next += l.fv;
    }
    // Progress is a fraction, so 0.426 becomes 43; the clamp holds the rounded figure within 0 to
    // 100.
    const double pct = std::clamp(jsRound(st.progress * 100), 0.0, 100.0);
    rows.push_back(row({{"id", Json(l.id)},
                        {"mode", Json("loan")},
                        {"owing", Json(balance)},
                        {"next", Json(cents(next))},
                        {"nextDate", textOrNull(nextPaymentDate(l, today))},
                        {"paidPct", Json(pct)},
                        {"clearBy", textOrNull(st.payoffDate)},
                        {"interestToCome", Json(cents(st.interestToCome))},
                        {"est", Json::obj({{"owing", st.est.balance},
                                           {"paid", st.est.progress},
                                           {"clearBy", st.est.payoffDate},
                                           {"interestToCome", st.est.interestToCome}})}}));
  }
  const auto fy = financialYearRange(today);
  // The full list of valid loans is passed, not just those with rows, so repayments on a loan
  // cleared during the year still count. If `today` has no financial year, the sums stay at their
  // defaults.
  const PaidSince since = fy ? paidSince(validLoans(loans), fy->from, today) : PaidSince{};
  return Json::obj({{"rows", Json::array(std::move(rows))},
                    {"owingCents", static_cast<double>(owingCents)},
                    {"owingEst", owingEst},
                    {"count", static_cast<double>(count)},
                    {"since", Json::obj({{"paid", since.paid},
                                         {"interest", since.interest},
                                         {"estimated", since.estimated}})}});
}

// Adds the cards to the loan part without changing it, which lets the loan part come from the
// cache while balances move. Loan and card rows stay in separate lists here, and joinedRows puts
// them together for display.
Json oweWithCards(const Json& loanPart, const Json& spendingAccounts, const Json& balances, std::string_view today) {
  JsonArray cardRows;
  int64_t owingCents = static_cast<int64_t>(loanPart.get("owingCents").asNumber());
  int64_t cardCount = 0, cardsOwingCents = 0, cardsOwing = 0;
  for (const Json& a : listOf(spendingAccounts)) {
    const std::string& id = recordText(a, "id");
    // An account without a balance counts as 0 and so shows as paid off.
    const double balance = balances.get(id).numberOr(0);
    const auto st = cardStatus(a, balance, today);
    if (!st) continue;
    // Two counts are kept: cardCount takes in paid-off cards, while the count inside "cards" is of
    // those that owe something.
    ++cardCount;
    if (st->owing > 0) {
      ++cardsOwing;
      cardsOwingCents += amountCents(st->owing);
    }
    owingCents += amountCents(st->owing);
    // "inCredit" is set when the balance is more than half a cent above zero, so a rounding
    // remainder does not show as credit.
    cardRows.push_back(Json::obj({{"id", Json(id)},
                                  {"mode", Json("card")},
                                  {"name", Json(recordText(a, "name"))},
                                  {"owing", Json(st->owing)},
                                  {"dueDate", textOrNull(st->dueDate)},
                                  {"dueSoon", Json(st->dueSoon)},
                                  {"inCredit", balance > 0.005 ? Json(cents(balance)) : Json()},
                                  {"est", Json::obj({{"interest", true}})}}));
  }
  return Json::obj({{"rows", loanPart.get("rows")},
                    {"cardRows", Json::array(std::move(cardRows))},
                    {"owing", static_cast<double>(owingCents) / 100},
                    {"owingEst", loanPart.get("owingEst")},
                    {"count", loanPart.get("count")},
                    {"cardCount", static_cast<double>(cardCount)},
                    {"since", loanPart.get("since")},
                    {"cards", Json::obj({{"owing", static_cast<double>(cardsOwingCents) / 100},
                                         {"count", static_cast<double>(cardsOwing)}})}});
}

// Loan rows, then card rows, as one list.
Json joinedRows(const Json& owe) {
  JsonArray all = owe.get("rows").items().toVector();
  for (const Json& r : listOf(owe.get("cardRows"))) all.push_back(r);
  return Json::array(std::move(all));
}

}  // namespace

Json oweModel(const Json& loans, const Json& spendingAccounts, const Json& balances, std::string_view today) {
  const Json owe = oweWithCards(oweLoanPart(loans, today), spendingAccounts, balances, today);
  JsonMembers m;
  // Rebuilds the members in their order with the joined list in place of "rows" and without
  // "cardRows", so callers of oweModel see a single list.
  for (const auto& [k, v] : owe.members())
    if (k == "rows") m.emplace_back(k, joinedRows(owe));
    else if (k != "cardRows") m.emplace_back(k, v);
  return Json::object(std::move(m));
}

// ---- Goals ----------------------------------------------------------------

GoalJars goalJars(double earned, double invested, double saved, double investPct, double savePct) {
  // Works one jar: with 4,000 earned and a goal of 25 percent the goal is 1,000, and 1,200 put
  // away gives a pct of 120 and a fill of 100. pct may pass 100 because it is shown as a figure;
  // fill is held to the height of the jar.
  auto jar = [&](double done, double pct) {
    GoalJar j;
    j.done = done;
    j.goal = std::isfinite(earned) && std::isfinite(pct) ? earned * pct / 100 : 0;
    // Without a positive goal there is nothing to divide by, so pct stays unset and the reason
    // tells why: income but no percentage is "no-goal", and no income is "no-income". Negative
    // income would make a negative goal, which is raised to 0.
    if (!(j.goal > 0)) {
      j.goal = std::max(0.0, j.goal);
      j.reason = earned > 0 ? "no-goal" : "no-income";
      return j;
    }
    j.pct = done / j.goal * 100;
    j.fill = std::clamp(*j.pct, 0.0, 100.0);
    return j;
  };
  return {jar(invested, investPct), jar(saved, savePct)};
}

Json goalJarsJson(const GoalJars& g) {
  auto one = [](const GoalJar& j) {
    return Json::obj({{"done", j.done},
                      {"goal", j.goal},
                      {"pct", j.pct ? Json(*j.pct) : Json()},
                      {"fill", j.fill},
                      {"reason", j.reason.empty() ? Json() : Json(j.reason)}});
  };
  return Json::obj({{"invest", one(g.invest)}, {"save", one(g.save)}});
}

// ---- Account card styles --------------------------------------------------

double contrastRatio(std::string_view a, std::string_view b) {
  const auto x = parseHex(a), y = parseHex(b);
  // An unreadable colour gives 1, the lowest ratio there is, so a test against a minimum contrast
  // fails.
  if (!x || !y) return 1;
  return contrast(*x, *y);
}

Json accountCardStyle(const Json& banks, const Json& accounts, const Json& connections) {
  const Json groups = bankGroups(Json::obj({{"banks", banks}, {"accounts", accounts}, {"apiConnections", connections}}));
  // Accounts are matched to their bank group by the identity of the record, not by its id. The
  // pointers reach into `groups`, which is why it is held in a local for the whole function.
  std::unordered_map<const void*, const Json*> groupOf;
  for (const Json& g : listOf(groups))
    for (const Json& a : listOf(g.get("accounts"))) groupOf[a.identity()] = &g;
  std::unordered_map<std::string, std::string> kindLabels;
  const Json kinds = accountKinds();
  for (const Json& k : listOf(kinds)) kindLabels[k.get("id").asString()] = k.get("label").asString();
  // The dark ends of the card's three gradient stops, from top to bottom; the last is used as it
  // is, with none of the fill mixed in.
  const Lab bases[3] = {fromLch(0.22, 0.01, 260), fromLch(0.17, 0.008, 260), fromLch(0.15, 0.006, 260)};
  const Lab washLight = toLab(*parseHex("#F5F6F7")), washDark = toLab(*parseHex("#171B21"));
  const Rgb pageLight{1, 1, 1}, pageDark = *parseHex("#090B10");
  JsonMembers out;
  for (const Json& a : listOf(accounts)) {
    const std::string& id = recordText(a, "id");
    if (id.empty()) continue;
    const auto g = groupOf.find(a.identity());
    const Json* group = g == groupOf.end() ? nullptr : g->second;
    // The account's own colour comes first, then its bank group's, then the default. A text that
    // cannot be read as a colour is passed over like a missing one.
    std::optional<Rgb> fill = parseHex(recordText(a, "color"));
    if (!fill && group) fill = parseHex(recordText(*group, "color"));
    if (!fill) fill = parseHex(kDefaultBankColor);
    const Lab lab = toLab(*fill);
    double share = 0.46;
    Rgb first = mix(lab, bases[0], share);
    // Takes fill out of the first stop a hundredth at a time until the ink reaches 4.5 on it. Just
    // this stop is tested: the other two hold 0.16 of the fill or none, over darker bases.
    while (contrast(kInk, first) < 4.5 && share > 0) {
      // Rounding back to hundredths keeps the share from drifting, so 0.46 goes to 0.45 and on to
      // exactly 0, where the loop stops with the bare base colour.
      share = std::max(0.0, jsRound((share - 0.01) * 100) / 100);
      first = mix(lab, bases[0], share);
    }
    const std::string kind = kindOf(a);
    // The group's short tag is preferred; an account without a group, or whose group has no tag,
    // gets a code made from the account itself.
    std::string shortTag = group ? recordText(*group, "short") : "";
    if (shortTag.empty()) shortTag = accountShortCode(a, "BANK");
    out.emplace_back(id, Json::obj({
        {"fill", Json(hexOf(*fill))},
        {"ink", Json("#f4f5f7")},
        {"gradient", Json::arr({Json(hexOf(first)), Json(hexOf(mix(lab, bases[1], 0.16))), Json(hexOf(fromLab(bases[2])))})},
        {"stampInk", Json(stampInk(*fill))},
        {"short", Json(shortTag)},
        {"bank", Json(group ? recordText(*group, "name") : "")},
        {"bankText", Json::obj({{"light", Json(bankTextColor(*fill, pageLight, false))},
                                {"dark", Json(bankTextColor(*fill, pageDark, true))}})},
        {"wash", Json::obj({{"light", Json(hexOf(mix(lab, washLight, 0.16)))},
                            {"dark", Json(hexOf(mix(lab, washDark, 0.16)))}})},
        {"kindLabel", Json(kindLabels.count(kind) ? kindLabels[kind] : std::string("Debit"))},
        {"credit", Json(kind == "credit")},
    }));
  }
  return Json::object(std::move(out));
}

// ---- Geometry -------------------------------------------------------------

std::vector<FlowSegment> flowSegments(const FlowSummary& f) {
  std::vector<FlowSegment> out;
  const double earned = f.earnedIncome;
  // With no income there is nothing to take shares of, so the bar has no segments. The negated
  // test also catches NaN.
  if (!(earned > 0)) return out;
  const double left = std::max(0.0, f.leftAfterAllocations);
  const double parts[3] = {f.spent, f.saved, f.invested};
  double shares[4];
  double others = 0;
  for (int i = 0; i < 3; ++i) {
    shares[i] = round1(std::clamp(parts[i] / earned * 100, 0.0, 100.0));
    others += shares[i];
  }
  // What is left takes the remainder to 100 and not its own quotient, so rounding leaves no gap.
  // With 3,000 earned, 1,000 spent, 1,000 saved and 500 invested, the shares are 33.3, 33.3 and
  // 16.7, and the rest is 16.7.
  shares[3] = left > 0 ? round1(std::max(0.0, 100 - others)) : 0;
  const double values[4] = {f.spent, f.saved, f.invested, left};
  // The shares are each held to 100 but together could pass it (spent,
  // saved and invested beyond what was earned): the running total is capped
  // so the last segments shrink rather than overflow the bar.
  double running = 0;
  for (int i = 0; i < 4; ++i) {
    // A part of zero or below, such as a month with more refunds than spending, gets no segment. A
    // positive part is kept even when the bar is full: shares of 60, 50 and 10 become widths of
    // 60, 40 and 0.
    if (!(values[i] > 0)) continue;
    const double width = round1(std::min(shares[i], std::max(0.0, 100 - running)));
    running += width;
    out.push_back({FLOW_SEGMENTS[i], width});
  }
  return out;
}

Json heroChart(const std::vector<HeroPoint>& input, std::string_view today, double width, double height) {
  std::vector<HeroPoint> points = input;
  // The history overviewView passes in opens with the day before the month, which the chart leaves
  // out. With two points or fewer nothing is dropped, so there is still something to draw.
  if (points.size() > 2) points.erase(points.begin());
  const CivilDate t = civil(today);
  const int days = daysInMonth(t.year, t.month);
  const int64_t first = daysFromCivil(t.year, t.month, 1);
  double lo = 0, hi = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    lo = i == 0 ? points[i].value : std::min(lo, points[i].value);
    hi = i == 0 ? points[i].value : std::max(hi, points[i].value);
  }
  // A flat span (one point, or every value equal) has no height to divide
  // by: widen it around the value so the line is drawn level across the
  // middle rather than from a division of zero by zero.
  const bool flat = points.size() < 2 || !(hi - lo > 1e-9);
  if (flat) {
    // With every value at 1,000 the range becomes 950 to 1,050 and the line runs across the
    // middle; the minimum of 1 gives a balance of zero some room too.
    const double pad = std::max(1.0, std::fabs(hi) * 0.05);
    lo -= pad;
    hi += pad;
  }
  const double pad = 4;
  // dayIndex counts from 0 at the first of the month, and days outside the month are held at the
  // edges. At a width of 100 in a 31-day month, index 15 lands on 4 + 0.5 x 92 = 50.
  auto xOf = [&](int64_t dayIndex) {
    const double f = days > 1 ? static_cast<double>(dayIndex) / (days - 1) : 0;
    return round1(pad + std::clamp(f, 0.0, 1.0) * (width - 2 * pad));
  };
  // Screen y grows downwards, hence the 1 minus: the highest value lands on the top padding and
  // the lowest on the bottom one. The widened range above keeps hi - lo from being zero.
  auto yOf = [&](double v) { return round1(pad + (1 - (v - lo) / (hi - lo)) * (height - 2 * pad)); };
  JsonArray pts;
  std::string path;
  for (const HeroPoint& p : points) {
    const auto n = dayNumber(p.date);
    // A point whose date cannot be read is not drawn, although its value has already taken part in
    // the minimum and maximum.
    if (!n) continue;
    const double x = xOf(*n - first), y = yOf(p.value);
    path += (path.empty() ? "M" : " L") + jsNumberToString(x) + " " + jsNumberToString(y);
    pts.push_back(Json::obj({{"x", x}, {"y", y}, {"date", Json(p.date)}, {"value", p.value}}));
  }
  // A path of a single "M" draws nothing, so the lone point is given a line to end.
  if (flat && pts.size() == 1) {
    // One point: a level line from the month's first day to it.
    const double y = pts[0].get("y").asNumber();
    path = "M" + jsNumberToString(xOf(0)) + " " + jsNumberToString(y) + " L" +
           jsNumberToString(pts[0].get("x").asNumber()) + " " + jsNumberToString(y);
  }
  JsonArray ticks;
  const std::string mon(shortMonthName(t.month));
  for (int d : {1, 8, 15, 22, days}) {
    if (d == t.day) continue;
    // A tick close to today would run into the "Today" label, so it is left out: within 3 days, or
    // 5 for the first, whose label also carries the month. On the 10th the 8 goes and the 1 and 15
    // stay; on the 6th both 1 and 8 go.
    if (std::abs(d - t.day) <= (d == 1 ? 5 : 3)) continue;
    bool dup = false;
    for (const Json& k : ticks) dup = dup || k.get("day").asNumber() == d;
    if (dup) continue;
    ticks.push_back(Json::obj({{"day", d}, {"x", xOf(d - 1)}, {"label", Json(d == 1 ? "1 " + mon : std::to_string(d))}}));
  }
  ticks.push_back(Json::obj({{"day", t.day}, {"x", xOf(t.day - 1)}, {"label", Json("Today, " + std::to_string(t.day))}}));
  // Today's tick was added last whatever its day, so sorting puts it in its place from left to
  // right.
  std::sort(ticks.begin(), ticks.end(),
            [](const Json& a, const Json& b) { return a.get("day").asNumber() < b.get("day").asNumber(); });
  return Json::obj({{"width", width},
                    {"height", height},
                    {"flat", flat},
                    {"min", lo},
                    {"max", hi},
                    {"path", Json(path)},
                    {"points", Json::array(std::move(pts))},
                    {"ticks", Json::array(std::move(ticks))}});
}

// ---- The screen -----------------------------------------------------------

std::string_view overviewLayout(std::string_view style) {
  // A style other than these two, an empty one included, gets the "tolvar" layout.
  if (style == "default") return "modern";
  if (style == "minimal") return "ledger";
  return "tolvar";
}

double overviewAvailable(const Json& state, std::string_view) {
  return availableToSpend(state.get("accounts"), state.get("transactions"));
}

namespace {

// `balances` may hold figures the bank reported, while `available` is worked out from the
// history's own balances and the amount set aside for goals.
struct BalancesPart {
  Json balances;   // accountBalances
  double total = 0;
  double available = 0;
  bool setAside = false;
};

// The parts of the screen that depend on transactions, kept as one cache entry so that they are
// renewed together.
struct FlowsPart {
  FlowSummary month;
  FlowSummary lastMonth;
  std::vector<CategoryTotal> categories;
  Json profiles;
  std::vector<MonthFlow> year;
  std::vector<double> spentByAccount;  // parallel to the spending accounts
};

// This month's and all-time net by profile (profileStats), and this month's
// spending by the account it was paid from (spendAmount), in one walk over
// the ledger columns with the flow rules' classification of each row
// (FlowFacts). Only a row whose date is not written YYYY-MM-DD reads its
// date's text, so that it compares as its text does. The sums of each column
// chunk are kept by the chunk's identity, so after one changed record only
// its chunk is summed again.
struct ColumnSums {
  Json profiles;
  std::vector<double> spentByAccount;  // parallel to the spending accounts
};

class ColumnSummer {
 public:
  // Adds up the chunks of the ledger, reusing the sums of those already seen under the same key.
  // The answer lists profiles and spending accounts in the order given.
  ColumnSums sums(const FlowFacts& facts, const Json& profiles, const Json& spending, std::string_view ym,
                  std::string_view today) {
    std::vector<std::string> names;
    // The stored sums are arrays by position and depend on the date bounds, so the dates and the
    // ordered names and ids form the key; a change in one of them discards the stored chunks.
    // Changes to transactions are not in the key, because they show as new chunks.
    std::string key = std::string(today) + "|" + std::string(ym);
    for (const Json& p : listOf(profiles)) {
      names.push_back(recordText(p, "name"));
      key += "|" + names.back();
    }
    key += "|";
    std::vector<std::string_view> ids;  // the spending accounts'
    for (const Json& a : listOf(spending)) {
      ids.push_back(recordText(a, "id"));
      key += "|" + std::string(ids.back());
    }
    if (key != key_) {
      chunks_.clear();
      key_ = key;
    }
    std::unordered_map<std::string_view, size_t> index, account;
    // The first of two equal names or ids takes the amounts, and the output below looks up the
    // same index, so a repeated name shows the same figures twice. The views point into `names`
    // and `spending`, which outlive the maps.
    for (size_t i = 0; i < names.size(); ++i) index.try_emplace(names[i], i);
    for (size_t i = 0; i < ids.size(); ++i) account.try_emplace(ids[i], i);
    // Two windows are kept side by side: spending by account runs from the first of the month to
    // today, while a profile's month figure follows the period filter's own range.
    const PeriodFilter period = periodFilter(ym, today);
    const bool hasPeriod = period.range().has_value();
    const RowSpan inPeriod(hasPeriod ? period.range()->start : std::string(), hasPeriod ? period.range()->end : std::string());
    const RowSpan inMonth(std::string(ym) + "-01", today);
    const int32_t todayKey = dateKey(today);
    const int32_t monthFromKey = dateKey(std::string(ym) + "-01");
    const int32_t periodFromKey = hasPeriod ? dateKey(period.range()->start) : -1;
    const int32_t periodToKey = hasPeriod ? dateKey(period.range()->end) : -1;

    const LedgerTextPools& texts = facts.texts();
    // Each profile text's place in `names`, or -1 (no profile reads as Personal).
    std::vector<int32_t> place(texts.profiles.size(), -1);
    // Names are looked up once for each distinct text in the pool; the row loop then needs just an
    // array index.
    for (LedgerText t = 0; t < texts.profiles.size(); ++t) {
      auto p = index.find(t == ledger_text::None ? std::string_view("Personal") : texts.profiles.text(t));
      if (p != index.end()) place[t] = static_cast<int32_t>(p->second);
    }
    // Each account text's place among the spending accounts, or -1.
    std::vector<int32_t> spendingAt(texts.accounts.size(), -1);
    for (LedgerText t = 0; t < texts.accounts.size(); ++t) {
      auto a = account.find(t == ledger_text::None ? std::string_view() : texts.accounts.text(t));
      if (a != account.end()) spendingAt[t] = static_cast<int32_t>(a->second);
    }
    // Dates compare by their keys only when every bound has one too.
    const bool keyed = todayKey >= 0 && monthFromKey >= 0 && (!hasPeriod || (periodFromKey >= 0 && periodToKey >= 0));

    std::vector<Sums> total(names.size());
    std::vector<int64_t> spent(ids.size(), 0);
    std::unordered_map<const void*, Part> seen;
    const auto& chunks = facts.columns().chunks();
    seen.reserve(chunks.size());
    for (size_t n = 0; n < chunks.size(); ++n) {
      const LedgerColumns::Chunk& c = *chunks[n];
      Part part;
      // A chunk seen before brings its finished sums along. They are moved out of the old map
      // because that map is replaced at the end.
      if (auto it = chunks_.find(&c); it != chunks_.end()) {
        part = std::move(it->second);
      } else {
        part.keep = chunks[n];
        part.sums.assign(names.size(), Sums{});
        part.spent.assign(ids.size(), 0);
        // The row's number in the whole ledger, which FlowRow needs: chunks before this one hold
        // kChunkSize rows each.
        const size_t first = n * LedgerColumns::kChunkSize;
        for (size_t k = 0; k < c.size; ++k) {
          const int32_t day = c.dateKey[k];
          const uint32_t flags = facts.flags(c, k);
          // An external flow's net is its signed amount (nothing for a row of no direction).
          const bool external = (flags & TxFacts::External) != 0;
          const int64_t net = external ? c.cents[k] : 0;
          // spendAmount: spending is money out and a refund money in, so
          // its cents are the columns' turned round.
          const int64_t spend = (flags & (TxFacts::Spending | TxFacts::Refund)) ? -c.cents[k] : 0;
          // Whether the row is this month's spending, dated up to today, and
          // in the reporting period.
          bool inThisMonth, dated, inThisPeriod;
          if (keyed && day >= 0) {
            // The quick path: dates compare as integers and no text is read. A date after today
            // falls outside both windows.
            dated = day <= todayKey;
            inThisMonth = dated && monthFromKey <= day;
            inThisPeriod = dated && hasPeriod && periodFromKey <= day && day <= periodToKey;
          } else {
            const FlowRow r{facts, c, k, first + k};
            const std::string_view date = r.date();
            // A row with no date text counts nowhere, neither in the month nor in the all-time
            // figures.
            if (date.empty()) continue;
            dated = day >= 0 && todayKey >= 0 ? day <= todayKey : date <= today;
            // Testing the span reads the date's text, so it is skipped for rows that are not
            // spending.
            inThisMonth = spend != 0 && inMonth(r);
            inThisPeriod = dated && hasPeriod && inPeriod(r);
          }
          // A $50 purchase is -5000 in the column and adds 5000; a $20 refund adds -2000 and
          // leaves 3000. This comes before the profile test below, so spending under a profile
          // that is not listed still counts for its account.
          if (spend != 0 && inThisMonth && spendingAt[c.account[k]] >= 0)
            part.spent[static_cast<size_t>(spendingAt[c.account[k]])] += spend;
          if (!dated) continue;
          const int32_t p = place[c.profile[k]];
          if (p < 0) continue;
          Sums& s = part.sums[static_cast<size_t>(p)];
          // `since` takes in rows dated up to today however old they are; `month` and `count` are
          // limited to the period, and the count is of external flows alone.
          s.since += net;
          if (inThisPeriod) {
            s.month += net;
            if (external) ++s.count;
          }
        }
      }
      for (size_t i = 0; i < total.size(); ++i) {
        total[i].since += part.sums[i].since;
        total[i].month += part.sums[i].month;
        total[i].count += part.sums[i].count;
      }
      for (size_t i = 0; i < spent.size(); ++i) spent[i] += part.spent[i];
      // Moved into the new map after its sums have been added, since the part is empty from here
      // on.
      seen.emplace(&c, std::move(part));
    }
    // Chunks that are no longer in the ledger fall out with the old map, and the handles that kept
    // them alive go with them.
    chunks_ = std::move(seen);

    ColumnSums out;
    JsonArray rows;
    const JsonList& list = listOf(profiles);
    for (size_t i = 0; i < names.size(); ++i) {
      const Sums& s = total[index[names[i]]];
      // The lists run in parallel because `names` was filled from this same list in order.
      const std::string& color = recordText(list[i], "color");
      rows.push_back(Json::obj({{"name", names[i]},
                                {"color", color.empty() ? "#60a5fa" : color},
                                {"monthNet", static_cast<double>(s.month) / 100},
                                {"sinceStart", static_cast<double>(s.since) / 100},
                                {"monthCount", static_cast<double>(s.count)}}));
    }
    out.profiles = Json::array(std::move(rows));
    for (const std::string_view id : ids) out.spentByAccount.push_back(static_cast<double>(spent[account[id]]) / 100);
    return out;
  }
  void clear() {
    chunks_.clear();
    key_.clear();
  }

 private:
  // `since` and `month` are in cents and `count` is a number of rows.
  struct Sums {
    int64_t since = 0, month = 0, count = 0;
  };
  struct Part {
    LedgerColumns::ChunkPtr keep;  // holds the chunk, so its address is not reused
    std::vector<Sums> sums;        // by profile
    std::vector<int64_t> spent;    // by spending account
  };
  std::string key_;
  // Keyed on the chunk's address, which identifies its content just as long as Part::keep holds
  // the chunk.
  std::unordered_map<const void*, Part> chunks_;
};

// The balances (accountBalances), the spending accounts' total and what is
// yours to spend (availableToSpend), read off the month's balance history of
// every account: its last day is each account's balance as it stands (every
// transaction counted, later ones too), worked out by the same walk, so the
// transactions are walked once, not once for each figure. `setAsideCents` is
// what the goals hold, from the pots the history was worked out with.
BalancesPart balancesFrom(const Json& history, const Json& accounts, int64_t setAsideCents) {
  std::unordered_map<std::string_view, const Json*> recordOf;  // the first account of each id, as the balances take it
  for (const Json& a : listOf(accounts)) recordOf.try_emplace(recordText(a, "id"), &a);
  BalancesPart b;
  JsonMembers balances;
  int64_t spendable = 0;
  for (const Json& h : listOf(history.get("accounts"))) {
    const std::string& id = recordText(h, "id");
    const JsonList& days = listOf(h.get("days"));
    // An account whose history has no days counts as 0.
    const double last = days.empty() ? 0 : days.back().get("balance").numberOr(0);
    auto it = recordOf.find(id);
    if (it == recordOf.end()) continue;
    const Json& api = it->second->get("apiBalance");
    // A bank-reported balance is shown as the bank gave it.
    const bool reported = api.isNumber() && std::isfinite(api.asNumber());
    balances.emplace_back(id, reported ? api : Json(last));
    // The spendable sum uses the history's balance even where the bank's reported one is shown,
    // while the total further down uses the shown figures, so the two can differ.
    if (isSpendableAccount(*it->second)) spendable += static_cast<int64_t>(jsRound(last * 100));
  }
  b.balances = Json::object(std::move(balances));
  // The spending accounts' total is the sum of their balances (a bank's
  // reported balance as given); the net line of an account without one
  // reads the same balance, so no second pass is needed for either.
  int64_t total = 0;
  for (const Json& a : listOf(accounts))
    if (isSpendableAccount(a)) {
      const double v = b.balances.get(recordText(a, "id")).numberOr(0);
      // amountCents drops the sign, so it is put back here: -12.34 adds -1234.
      total += (v < 0 ? -1 : 1) * amountCents(v);
    }
  b.total = static_cast<double>(total) / 100;
  // Goes below zero when the goals hold more than the spending accounts do.
  b.available = static_cast<double>(spendable - setAsideCents) / 100;
  b.setAside = setAsideCents > 0;
  return b;
}

// The month's balance history of every account, and what the goals hold set
// aside (the pots the history was worked out with).
struct History {
  Json days;  // balanceHistory
  int64_t setAsideCents = 0;
};

struct Caches {
  ColumnSummer sums;
  Kept<BalancesPart> balances;
  Kept<FlowsPart> flows;
  Kept<Json> owe;
  Kept<Json> styles;
  Kept<Json> hero;
  Kept<History> history;
  void clear() {
    sums.clear();
    balances.clear();
    flows.clear();
    owe.clear();
    styles.clear();
    hero.clear();
    history.clear();
  }
};
// One set of caches for the process, made on the first call. The second static makes that call
// also register the drop callback, once; when it runs, the kept parts are emptied and references
// taken from them are no longer good.
Caches& caches() {
  static Caches c;
  static const bool registered = (registerCacheDrop([] { caches().clear(); }), true);
  (void)registered;
  return c;
}

// Keeps the order of the accounts, on which the match between spentByAccount and the account cards
// depends.
Json spendingOf(const Json& accounts) {
  JsonArray out;
  for (const Json& a : listOf(accounts))
    if (isSpendableAccount(a)) out.push_back(a);
  return Json::array(std::move(out));
}

Json figure(std::string_view key, std::string label, std::string value, std::string sub, std::string_view tone) {
  return Json::obj({{"key", Json(key)}, {"label", Json(label)}, {"value", Json(value)}, {"sub", Json(sub)},
                    {"tone", Json(tone)}});
}

Json textPart(std::string text, bool mark = false) {
  return Json::obj({{"text", Json(std::move(text))}, {"mark", mark}});
}

// "the $200 you saved and the $100 you invested"; empty when neither.
std::string partsText(const FlowSummary& f) {
  std::vector<std::string> parts;
  if (aboveHalfCent(f.saved)) parts.push_back("the " + dollarWhole(f.saved) + " you saved");
  if (aboveHalfCent(f.invested)) parts.push_back("the " + dollarWhole(f.invested) + " you invested");
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? " and " : "") + parts[i];
  return out;
}

// Gives one of three forms with the same members: an empty bar without income, a single message
// when more was spent than earned, and otherwise segments with a legend.
Json flowBar(const FlowSummary& f) {
  const std::string leftLabel = f.leftAfterAllocations < 0 ? "Short" : "Left";
  if (!(f.earnedIncome > 0))
    return Json::obj({{"empty", true}, {"over", Json()}, {"segments", Json::array()}, {"legend", Json::array()}});
  // Spending exactly what was earned still draws the bar. With 2,000 earned and 2,500 spent there
  // are no segments, and the text is "125% spent".
  if (f.spent > f.earnedIncome) {
    const std::string share = formatShare(f.spent, f.earnedIncome).value_or(std::string(NO_VALUE)) + " spent";
    return Json::obj({{"empty", false},
                      {"over", Json::obj({{"title", Json(share)}, {"legend", Json(share)}})},
                      {"segments", Json::array()},
                      {"legend", Json::array()}});
  }
  JsonArray segments;
  for (const FlowSegment& s : flowSegments(f))
    segments.push_back(Json::obj({{"key", Json(s.key)}, {"width", s.width}}));
  const double values[4] = {f.spent, f.saved, f.invested, f.leftAfterAllocations};
  // The last label points into leftLabel, which has to live as long as this array.
  const char* labels[4] = {"Spent", "Saved", "Invested", leftLabel.c_str()};
  JsonArray legend;
  for (int i = 0; i < 4; ++i) {
    const std::string share = formatShare(i == 3 ? std::max(0.0, values[i]) : values[i], f.earnedIncome)
                                  .value_or(std::string(NO_VALUE));
    legend.push_back(Json::obj({{"key", Json(FLOW_SEGMENTS[i])},
                                {"label", Json(labels[i])},
                                {"text", Json(signedWhole(values[i]) + " \u00b7 " + share)},
                                {"bad", i == 3 && values[i] < 0}}));
  }
  return Json::obj({{"empty", false}, {"over", Json()}, {"segments", Json::array(std::move(segments))},
                    {"legend", Json::array(std::move(legend))}});
}

std::string estPrefix(std::string_view text, bool est) { return estimateText(text, est); }
std::string monthYearOf(std::string_view date) {
  const CivilDate c = civil(date);
  return std::string(shortMonthName(c.month)) + " " + std::to_string(c.year);
}

Json oweView(const Json& owe, std::string_view layout) {
  const Json joined = joinedRows(owe);
  const JsonList& rows = listOf(joined);
  // Taken from the stored counts and not from the number of rows, because a mortgage can bring a
  // property row as well.
  const int64_t loans = static_cast<int64_t>(owe.get("count").asNumber());
  const int64_t cards = static_cast<int64_t>(owe.get("cardCount").asNumber());
  std::vector<std::string> noteParts;
  if (loans > 0) noteParts.push_back(plural(loans, "loan", "loans"));
  if (cards > 0) noteParts.push_back(plural(cards, "card", "cards"));
  std::string note;
  for (size_t i = 0; i < noteParts.size(); ++i) note += (i ? " \u00b7 " : "") + noteParts[i];
  // The empty form keeps the members of the full one, set to null or an empty list, so a reader
  // finds the same shape.
  if (rows.empty())
    return Json::obj({{"title", "What you owe"}, {"note", Json(note)}, {"link", "Loans \u2192"},
                      {"empty", "No loans or credit cards to show."}, {"addLabel", "Add a loan"},
                      {"lead", Json()}, {"since", Json()}, {"table", Json()}, {"tiles", Json::array()}});
  const bool owingEst = owe.get("owingEst").boolOr(false);
  const std::string lead = "You owe " + estPrefix(dollar(owe.get("owing").asNumber()), owingEst) + ".";
  Json since;
  const Json& s = owe.get("since");
  if (s.get("paid").numberOr(0) > 0) {
    const bool est = s.get("estimated").boolOr(false);
    since = Json("Since 1 July, " + estPrefix(dollar(s.get("paid").asNumber()), est) + " has gone to lenders, " +
                 estPrefix(dollar(s.get("interest").asNumber()), est) + " of it interest.");
  }
  struct Cells {
    std::string next, paid, clearBy, interest;
  };
  JsonArray tableRows, tiles;
  std::unordered_map<std::string, Json> propertyOf;
  // Collected in a pass of its own, so that a mortgage's tile can name its property whatever the
  // order of the rows.
  for (const Json& r : rows)
    if (r.get("mode").asString() == "property") propertyOf[r.get("loan").asString()] = r;
  for (const Json& r : rows) {
    const std::string mode = r.get("mode").asString();
    const Json& est = r.get("est");
    auto flag = [&](std::string_view k) { return est.get(k).boolOr(false); };
    const std::string name = recordText(r, "name");
    std::string sub;
    if (mode == "card") sub = "Credit card";
    else if (r.get("help").boolOr(false)) sub = "HELP";
    else if (mode != "property") {
      sub = r.get("kindLabel").stringOr("Loan");
      if (r.get("rate").numberOr(0) > 0) sub += " \u00b7 " + rateText(r.get("rate").asNumber());
    }
    Cells c;
    std::string owing, owingLine, interestLine, clearLine;
    Json progress;
    const double owingValue = r.get("owing").numberOr(0);
    // A property has a line in the table but no tile: the loop moves on here, and the tile of its
    // mortgage carries the value and equity instead.
    if (mode == "property") {
      const std::string value = dollar(r.get("value").asNumber());
      const std::string equity = estPrefix(dollar(r.get("equity").asNumber()), true);
      tableRows.push_back(Json::obj({{"id", r.get("id")}, {"mode", Json(mode)}, {"target", "loans"},
                                     {"cells", Json::arr({Json(name + " \u00b7 Property \u00b7 your estimate"), Json(value),
                                                          Json("worth, less the mortgage below, leaves"),
                                                          Json(equity + " equity"), Json(""), Json("")})}}));
      continue;
    }
    owing = estPrefix(dollar(owingValue), flag("owing"));
    if (mode == "loan") {
      // Without a next date the cell holds the amount alone, with no space behind it.
      const std::string date = r.get("nextDate").isString() ? formatDayMonthWords(r.get("nextDate").asString()) : "";
      c.next = dollar(r.get("next").asNumber()) + (date.empty() ? "" : " " + date);
      c.paid = estPrefix(jsNumberToString(r.get("paidPct").asNumber()) + "%", flag("paid"));
      c.clearBy = r.get("clearBy").isString() ? estPrefix(monthYearOf(r.get("clearBy").asString()), flag("clearBy"))
                                              : std::string(NO_VALUE);
      c.interest = estPrefix(dollar(r.get("interestToCome").asNumber()), flag("interestToCome"));
      owingLine = "owing \u00b7 next " + c.next;
      progress = Json(r.get("paidPct").asNumber());
      const bool anyEst = flag("clearBy") || flag("paid");
      std::string line = "Paid off by " +
                         (r.get("clearBy").isString() ? monthYearOf(r.get("clearBy").asString()) : std::string(NO_VALUE)) +
                         " \u00b7 " + jsNumberToString(r.get("paidPct").asNumber()) + "% so far";
      // With an estimated date or percentage the prefix leads the sentence, so its first letter is
      // made small. The cast is needed because tolower is undefined for a negative char.
      if (anyEst) {
        line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
        line = std::string(ESTIMATE_PREFIX) + " " + line;
      }
      clearLine = line;
      interestLine = r.get("charge").asString() + " to come " + c.interest;
    } else if (mode == "stuck") {
      c.next = dollar(r.get("payment").asNumber());
      c.paid = std::string(NO_VALUE);
      c.clearBy = "Never, at this repayment";
      c.interest = "Still growing";
      owingLine = "owing \u00b7 next " + c.next;
      clearLine = c.clearBy;
      interestLine = "Interest to come \u00b7 Still growing";
    } else if (mode == "help") {
      c.next = "Repaid through your tax return";
      c.paid = std::string(NO_VALUE);
      c.clearBy = std::string(NO_VALUE);
      c.interest = r.get("indexed").asString();
      owingLine = "owing";
      clearLine = c.clearBy;
      interestLine = c.interest;
    } else if (mode == "card") {
      // Only a card that owes something has a payment and a date. One in credit shows that amount,
      // one at zero says "Nothing owing", and their other cells hold the dash.
      if (owingValue > 0) {
        const std::string due = r.get("dueDate").isString() ? formatDayMonthWords(r.get("dueDate").asString()) : "";
        c.next = dollar(owingValue) + (due.empty() ? "" : " " + due);
        c.paid = std::string(NO_VALUE);
        c.clearBy = "Pay in full";
        c.interest = estPrefix("$0 interest if you pay " + dollar(owingValue) + " in full" + (due.empty() ? "" : " by " + due),
                               flag("interest"));
        owingLine = "owing \u00b7 next " + c.next;
        interestLine = c.interest;
      } else {
        c.next = r.get("inCredit").isNumber() ? "In credit " + dollar(r.get("inCredit").asNumber()) : "Nothing owing";
        c.paid = c.clearBy = c.interest = std::string(NO_VALUE);
        owingLine = c.next;
      }
      clearLine = c.clearBy;
    }
    const std::string target = mode == "card" ? "account" : "loans";
    tableRows.push_back(Json::obj({{"id", r.get("id")}, {"mode", Json(mode)}, {"target", Json(target)},
                                   {"cells", Json::arr({Json(name + " \u00b7 " + sub), Json(owing), Json(c.next),
                                                        Json(c.paid), Json(c.clearBy), Json(c.interest)})}}));
    Json property;
    if (auto p = propertyOf.find(r.get("id").asString()); p != propertyOf.end())
      property = Json("Property " + dollar(p->second.get("value").asNumber()) + " \u00b7 equity " +
                      estPrefix(dollar(p->second.get("equity").asNumber()), true));
    // A name that already contains the subtitle, as "My Credit card" does for "Credit card", does
    // not get it again. The search is case-sensitive.
    const bool nameHasSub = !sub.empty() && name.find(sub) != std::string::npos;
    tiles.push_back(Json::obj({{"id", r.get("id")},
                               {"mode", Json(mode)},
                               {"target", Json(target)},
                               {"name", Json(name)},
                               {"sub", nameHasSub ? Json() : Json(sub)},
                               {"owing", Json(owing)},
                               {"owingLine", Json(owingLine)},
                               {"progress", progress},
                               {"clearLine", Json(clearLine)},
                               {"interest", interestLine.empty() ? Json() : Json(interestLine)},
                               {"property", property}}));
  }
  (void)layout;
  return Json::obj({{"title", "What you owe"},
                    {"note", Json(note)},
                    {"link", "Loans \u2192"},
                    {"empty", Json()},
                    {"addLabel", "Add a loan"},
                    {"lead", Json(lead)},
                    {"since", since},
                    {"table", Json::obj({{"columns", Json::arr({Json("Loan"), Json("Still owing"), Json("Next payment"),
                                                                Json("Paid off"), Json("Paid off by"),
                                                                Json("Interest still to come")})},
                                         {"rows", Json::array(std::move(tableRows))}})},
                    {"tiles", Json::array(std::move(tiles))}});
}

}  // namespace

Json overviewView(const Json& state, const OverviewOptions& o) {
  Caches& k = caches();
  const std::string today = o.today;
  const CivilDate t = civil(today);
  const std::string ym = ymOf(today);
  const std::string month = monthWord(ym);
  const std::string lastYm = previousYm(today);
  const std::string lastMonth = monthWord(lastYm);
  const std::string mon(shortMonthName(t.month));
  const Json& txs = state.get("transactions");
  const Json& accounts = state.get("accounts");
  const std::string_view layout = overviewLayout(o.style);

  // One balance history for the month, every account in it: the balances
  // are its last day, the hero sums the spending accounts', the tanks read
  // the others'.
  const History& history = k.history.get({txs, accounts}, today, [&] {
    const auto start = dayNumber(ym + "-01");
    // One day more than the month so far: on the 15th this is 14 + 2 = 16, so the history opens
    // with the last day of the month before, and the tanks have a balance to measure the change
    // from.
    const double days = start ? static_cast<double>(*dayNumber(today) - *start + 2) : 2;
    // The same pots go into the history and into the stored total, so the balances and the amount
    // set aside rest on one calculation.
    const SetAsidePots pots = computeSetAsidePots(accounts, txs);
    return History{balanceHistoryWith(accounts, txs, {today, days, true}, pots), pots.totalCents};
  });
  const Json& hist = history.days;
  // The history is the sole key: it is made anew when transactions, accounts or the day change,
  // and setAsideCents comes from the same entry.
  const BalancesPart& bal =
      k.balances.get({hist}, "", [&] { return balancesFrom(hist, accounts, history.setAsideCents); });
  const Json spending = spendingOf(accounts);
  const Json& profilesList = state.get("profiles");
  const Json profiles = profileList(state);

  const FlowsPart& fl = k.flows.get({txs, accounts, profilesList}, today, [&] {
    FlowsPart f;
    const DateTest thisMonth = periodFilter(ym, today);
    f.month = flowSummary(txs, accounts, {}, thisMonth);
    // The whole of the previous month, not the same number of days, which is what the hero's
    // sentence compares with.
    const auto lastRange = periodRange(lastYm, today);
    f.lastMonth = flowSummary(txs, accounts, {}, DateTest(PeriodFilter(lastRange)));
    f.categories = categorySpend(txs, thisMonth);
    const auto fy = financialYearOf(today).value_or(t.year);
    for (const MonthFlow& m : financialYearMonths(txs, fy, today, accounts, today))
      if (m.ym <= ym) f.year.push_back(m);
    ColumnSums sums = k.sums.sums(FlowFacts(txs), profiles, spending, ym, today);
    f.profiles = std::move(sums.profiles);
    f.spentByAccount = std::move(sums.spentByAccount);
    return f;
  });

  const FlowSummary& f = fl.month;
  const double earned = f.earnedIncome;

  // The month header.
  const std::string totalSub = bal.setAside ? signedWhole(bal.available) + " yours to spend" : "In your spending accounts";
  // Exactly zero counts as left, not short. The same flag sets the label, the tone and, negated,
  // the plus sign, so these agree.
  const bool short_ = f.leftAfterAllocations < 0;
  JsonArray figures;
  figures.push_back(figure("income", "Earned", dollarWhole(earned), "This month", "good"));
  figures.push_back(figure("spent", "Spent", signedWhole(f.spent), "Excl. invest & savings", "plain"));
  figures.push_back(figure("left", short_ ? "Short after allocations" : "Left after allocations",
                           signedWhole(f.leftAfterAllocations, !short_),
                           "after " + dollarWhole(f.saved) + " saved and " + dollarWhole(f.invested) + " invested",
                           short_ ? "bad" : "good"));
  const Json monthHeader = Json::obj({
      {"total", figure("total", "Total balance", signedWhole(bal.total), totalSub, "plain")},
      {"figures", Json::array(std::move(figures))},
      {"leftLegend", Json(short_ ? "Short" : "Left")},
      {"flowBar", flowBar(f)},
      {"sentence", Json("This " + month + ", you earned " + dollarWhole(earned) + " and spent " + dollarWhole(f.spent) + ".")},
      {"line", Json("Saved " + dollarWhole(f.saved) + " \u00b7 Invested " + dollarWhole(f.invested) + " \u00b7 " +
                    (short_ ? "Short" : "Left") + " " + signedWhole(f.leftAfterAllocations, !short_))},
  });

  // Accounts.
  const Json& styles = k.styles.get({state.get("banks"), accounts, state.get("apiConnections")}, "", [&] {
    return accountCardStyle(state.get("banks"), accounts, state.get("apiConnections"));
  });
  JsonArray cards, rowsPlain, others, zero;
  int64_t owingCards = 0;
  int64_t owingCents = 0;
  size_t si = 0;
  for (const Json& a : listOf(spending)) {
    const std::string& id = recordText(a, "id");
    const double balance = bal.balances.get(id).numberOr(0);
    const auto st = cardStatus(a, balance, today);
    std::string line, tone = "plain";
    // A card shows its status and a bank-connected account "Live balance". Others show the change
    // since their starting balance: from 1,000 to 1,250 reads "+$250.00 net".
    if (st) {
      line = cardStatusText(*st);
      tone = st->paidOff ? "paid" : st->dueSoon ? "soon" : "owing";
      if (st->owing > 0) {
        ++owingCards;
        owingCents += amountCents(st->owing);
      }
    } else if (a.get("apiBalance").isNumber()) {
      line = "Live balance";
    } else {
      const double start = moneyValue(a.get("balance")).value_or(0);
      const double net = cents(balance - start);
      line = formatSignedMoney(net, net >= 0) + " net";
    }
    const Json& style = styles.get(id);
    cards.push_back(Json::obj({{"id", Json(id)},
                               {"name", Json(recordText(a, "name"))},
                               {"tag", style.get("short")},
                               {"kind", style.get("kindLabel")},
                               {"balance", Json(formatSignedMoney(balance))},
                               {"line", Json(line)},
                               {"tone", Json(tone)},
                               {"style", style}}));
    // spentByAccount follows the order of this loop, so the index has to advance for cards too,
    // although their row shows the card status instead of spending.
    const double spent = si < fl.spentByAccount.size() ? fl.spentByAccount[si] : 0;
    ++si;
    const std::string bank = style.get("bank").stringOr("");
    rowsPlain.push_back(Json::obj({{"id", Json(id)},
                                   {"name", Json(recordText(a, "name"))},
                                   {"bank", bank.empty() || bank == recordText(a, "name") ? Json() : Json(bank)},
                                   {"bankText", style.get("bankText")},
                                   {"sub", Json(st ? line
                                                   : aboveHalfCent(spent) ? "Spent " + dollarWhole(spent) + " in " + month
                                                                          : "Nothing spent in " + month)},
                                   {"balance", Json(formatSignedMoney(balance))}}));
  }
  for (const Json& a : listOf(accounts)) {
    if (isSpendableAccount(a)) continue;
    const std::string& id = recordText(a, "id");
    const double balance = bal.balances.get(id).numberOr(0);
    // Accounts below half a cent in size are gathered into one line of names instead of having an
    // entry each.
    if (std::fabs(balance) >= 0.005)
      others.push_back(Json::obj({{"id", Json(id)}, {"label", Json(recordText(a, "name") + " " + formatSignedMoney(balance))},
                                  {"name", Json(recordText(a, "name"))}, {"balance", Json(formatSignedMoney(balance))}}));
    else
      zero.push_back(Json(recordText(a, "name") + " \u00b7 $0"));
  }
  std::string zeroText;
  for (size_t i = 0; i < zero.size(); ++i) zeroText += (i ? ", " : "") + zero[i].asString();
  const Json accountsBlock = Json::obj({
      {"title", "Accounts"},
      {"note", owingCards > 0 ? Json(signedWhole(static_cast<double>(owingCents) / 100) + " owing on " +
                                     (owingCards == 1 ? "the card" : "cards"))
                              : Json()},
      {"empty", listOf(accounts).empty() ? Json("No accounts yet.") : Json()},
      {"addLabel", "Add account"},
      {"cards", Json::array(std::move(cards))},
      {"rows", Json::array(std::move(rowsPlain))},
      {"othersTitle", "Invest & save"},
      {"others", Json::array(std::move(others))},
      {"zero", zeroText.empty() ? Json() : Json(zeroText)},
      {"stackLabel", "Stack the accounts"},
      {"unstackLabel", "Show every account"},
  });

  // Profiles.
  JsonArray profileRows;
  for (const Json& p : listOf(fl.profiles)) {
    const double net = p.get("monthNet").asNumber();
    profileRows.push_back(Json::obj({{"name", p.get("name")},
                                     {"color", p.get("color")},
                                     {"net", Json(formatSignedMoney(net, true))},
                                     {"negative", net < 0},
                                     {"count", Json(formatWholeNumber(p.get("monthCount").asNumber()) + " tx")},
                                     {"allTime", Json(formatSignedMoney(p.get("sinceStart").asNumber(), true) + " all time")}}));
  }
  const Json profilesBlock = Json::obj({{"title", "Profiles"},
                                        {"note", Json(month)},
                                        {"rows", Json::array(std::move(profileRows))},
                                        {"foot", "This month, by profile. The tree lives in"},
                                        {"link", "Insights \u2192 Profiles"},
                                        {"empty", listOf(profiles).empty()
                                                      ? Json("No profiles. Add one in Settings, under Profiles.")
                                                      : Json()}});

  // Where it went.
  double largest = 0;
  // Starts at 0 and looks at net spending, so categories with more refunded than spent do not
  // affect the scale.
  for (const auto& c : fl.categories) largest = std::max(largest, c.spent);
  JsonArray whereRows;
  for (const auto& c : fl.categories) {
    const std::string name = c.category.empty() ? "Uncategorised" : c.category;
    // A category with more refunds than spending shows the amount that came back, without a bar or
    // a share of income.
    if (c.spent < 0) {
      whereRows.push_back(Json::obj({{"category", Json(name)}, {"back", Json(dollar(-c.spent) + " back")},
                                     {"bar", 0}, {"amount", Json()}, {"per", Json()}}));
      continue;
    }
    const auto per = perHundred(c.spent, earned);
    // The bar is relative to the largest category and at least 2, so a small one stays visible: 5
    // against 1,000 would be 0.5 and is drawn as 2.
    whereRows.push_back(Json::obj({{"category", Json(name)},
                                   {"back", Json()},
                                   {"bar", largest > 0 ? std::max(2.0, round1(c.spent / largest * 100)) : 2.0},
                                   {"amount", Json(dollar(c.spent))},
                                   {"per", per ? Json(formatPerHundred(*per) + " of $100") : Json()}}));
  }
  // Taken before the rows are moved away. Seven categories are all shown; with eight, six are
  // shown and the button reads "Show 2 more", so it does not appear for a single hidden row.
  const size_t nCats = whereRows.size();
  const Json whereBlock = Json::obj({{"title", "Where it went"},
                                     {"note", Json(earned > 0 ? "of every $100 earned" : "this month")},
                                     {"rows", Json::array(std::move(whereRows))},
                                     {"shown", nCats > 7 ? 6.0 : static_cast<double>(nCats)},
                                     {"moreLabel", nCats > 7 ? Json("Show " + std::to_string(nCats - 6) + " more") : Json()},
                                     {"fewerLabel", "Show fewer"},
                                     {"empty", nCats == 0 ? Json("No spending this month.") : Json()}});
  // The Tolvar layout's form: the largest few, with their share of all spending.
  const auto top = topCategories(fl.categories, 7);
  double topLargest = 0, allSpent = 0;
  for (const auto& c : top) topLargest = std::max(topLargest, c.spent);
  // The shares are of spending in the full list of categories, not just the few shown, so they
  // need not add up to 100. Net refunds count as 0 instead of lowering the sum.
  for (const auto& c : fl.categories) allSpent += std::max(0.0, c.spent);
  std::unordered_map<std::string, std::string> catColor;
  const Json categories = categoryList(state);
  for (const Json& c : listOf(categories)) catColor[c.get("name").stringOr("")] = c.get("color").stringOr("");
  JsonArray topRows;
  for (const auto& c : top) {
    const std::string name = c.category.empty() ? "Uncategorised" : c.category;
    // Looked up by the stored category and not by the displayed name; a category without a colour
    // gets the grey.
    const std::string color = catColor.count(c.category) && !catColor[c.category].empty() ? catColor[c.category] : "#94a3b8";
    topRows.push_back(Json::obj({{"category", Json(name)},
                                 {"color", Json(color)},
                                 {"width", topLargest > 0 ? round1(c.spent / topLargest * 100) : 0.0},
                                 {"share", Json(formatShare(c.spent, allSpent).value_or(std::string(NO_VALUE)))},
                                 {"amount", Json(dollar(c.spent))}}));
  }
  const Json whereTop = Json::obj({{"title", "Where it went"},
                                   {"note", aboveHalfCent(f.spent) ? Json(dollarWhole(f.spent) + " in " + month) : Json()},
                                   {"rows", Json::array(std::move(topRows))},
                                   {"empty", top.empty() ? Json("Nothing spent yet.") : Json()}});

  // What you owe.
  const Json& loanPart = k.owe.get({state.get("loans")}, today, [&] { return oweLoanPart(state.get("loans"), today); });
  const Json owe = oweWithCards(loanPart, spending, bal.balances, today);
  const Json oweBlock = oweView(owe, layout).with("model", owe);

  // Goals.
  const double investPct = state.get("investGoalPct").numberOr(25);
  const double savePct = state.get("saveGoalPct").numberOr(25);
  const GoalJars jars = goalJars(earned, f.invested, f.saved, investPct, savePct);
  auto pctText = [](double p) { return jsNumberToString(jsRound(p)); };
  std::string goalNote;
  if (!(earned > 0)) goalNote = "No income yet this month";
  else
    goalNote = (investPct == savePct ? pctText(investPct) + "% each" : pctText(investPct) + "% invest, " + pctText(savePct) + "% save") +
               " of " + dollarWhole(earned);
  auto jarView = [&](std::string_view key, std::string_view label, const GoalJar& j) {
    // The reason is tested first, since without a goal the amounts would read as a fraction of $0.
    std::string text = j.reason == "no-goal" ? "No goal set"
                       : j.reason == "no-income" ? "No income this month"
                                                 : dollarWhole(j.done) + " of " + dollarWhole(j.goal);
    return Json::obj({{"key", Json(key)}, {"label", Json(label)},
                      {"pct", Json(j.pct ? jsNumberToString(jsRound(*j.pct)) + "%" : std::string(NO_VALUE))},
                      {"fill", round1(j.fill)}, {"text", Json(text)}});
  };
  const Json goalsBlock = Json::obj({{"title", "Invest & save goal"}, {"note", Json(goalNote)},
                                     {"jars", Json::arr({jarView("invest", "Invested", jars.invest),
                                                         jarView("save", "Saved", jars.save)})},
                                     {"model", goalJarsJson(jars)}});

  // The financial year so far.
  JsonArray tableRows, barMonths;
  // Starts at 1 so that a year without any flows does not divide by zero; its bars come out with a
  // height of 0.
  double yearMax = 1;
  for (const MonthFlow& m : fl.year)
    for (double v : {m.flow.earnedIncome, m.flow.spent, m.flow.saved, m.flow.invested}) yearMax = std::max(yearMax, v);
  // The table runs from the newest month back, while the bars below run forward in time.
  for (auto it = fl.year.rbegin(); it != fl.year.rend(); ++it) {
    const FlowSummary& s = it->flow;
    tableRows.push_back(Json::obj({{"ym", Json(it->ym)},
                                   {"month", Json(monthWord(it->ym))},
                                   {"short", Json(shortMonthWord(it->ym))},
                                   {"cells", Json::arr({Json(signedWhole(s.earnedIncome)), Json(signedWhole(s.spent)),
                                                        Json(signedWhole(s.saved)), Json(signedWhole(s.invested))})},
                                   {"left", Json(signedWhole(s.leftAfterAllocations, s.leftAfterAllocations >= 0))},
                                   {"tone", Json(s.leftAfterAllocations < 0 ? "bad" : "good")}}));
  }
  for (const MonthFlow& m : fl.year) {
    const FlowSummary& s = m.flow;
    JsonArray bars;
    // These four values have to follow the order of monthColumns(), as key, label and value are
    // matched by position. A negative value is drawn with no height, but its title keeps the sign.
    const double vals[4] = {s.earnedIncome, s.spent, s.saved, s.invested};
    for (size_t i = 0; i < monthColumns().size(); ++i)
      bars.push_back(Json::obj({{"key", Json(monthColumns()[i].key)},
                                {"height", round1(std::clamp(vals[i] / yearMax * 100, 0.0, 100.0))},
                                {"title", Json(std::string(monthColumns()[i].label) + " " + signedWhole(vals[i]))}}));
    barMonths.push_back(Json::obj({{"ym", Json(m.ym)}, {"label", Json(shortMonthWord(m.ym))}, {"bars", Json::array(std::move(bars))}}));
  }
  JsonArray columns, key;
  for (const auto& c : monthColumns()) {
    columns.push_back(Json(c.label));
    key.push_back(Json::obj({{"key", Json(c.key)}, {"label", Json(c.label)}, {"color", Json(c.color)}}));
  }
  columns.push_back(Json("Left"));
  // A year of one month or none is caught first, which keeps front() and back() away from an empty
  // list.
  std::string yearNote = fl.year.size() <= 1 ? "This month"
                                             : shortMonthWord(fl.year.front().ym) + " to " + shortMonthWord(fl.year.back().ym);
  const Json yearBlock = Json::obj({{"title", "Financial year so far"},
                                    {"note", Json(yearNote)},
                                    {"barsLabel", "Bars"},
                                    {"tableLabel", "Table"},
                                    {"monthLabel", "Month"},
                                    {"columns", Json::array(std::move(columns))},
                                    {"rows", Json::array(std::move(tableRows))},
                                    {"months", Json::array(std::move(barMonths))},
                                    {"key", Json::array(std::move(key))}});

  // The Tolvar layout's hero.
  const Json& heroJson = k.hero.get({hist, spending}, today, [&] {
    std::unordered_map<std::string_view, bool> spends;
    for (const Json& a : listOf(spending)) spends[recordText(a, "id")] = true;
    std::vector<HeroPoint> pts;
    for (const Json& d : listOf(hist.get("dates"))) pts.push_back({d.stringOr(""), 0});
    // One sum a day in whole cents over the spending accounts; the entries of each account's days
    // line up with the dates by position.
    std::vector<int64_t> sums(pts.size(), 0);
    for (const Json& a : listOf(hist.get("accounts"))) {
      if (!spends.count(recordText(a, "id"))) continue;
      const JsonList& days = listOf(a.get("days"));
      for (size_t i = 0; i < days.size() && i < sums.size(); ++i)
        sums[i] += static_cast<int64_t>(jsRound(days[i].get("balance").numberOr(0) * 100));
    }
    for (size_t i = 0; i < pts.size(); ++i) pts[i].value = static_cast<double>(sums[i]) / 100;
    return heroChart(pts, today);
  });
  const size_t nSpending = listOf(spending).size();
  JsonArray sentence;
  if (aboveHalfCent(f.spent)) {
    std::string s = "You\u2019ve spent " + dollarWhole(f.spent) + " so far";
    const double last = fl.lastMonth.spent;
    // The gap has to exceed 50 cents, because it is written in whole dollars and a smaller one
    // would read "$0 more". With 950 spent against 800 the text says "$150 more"; otherwise last
    // month's total is given for comparison.
    if (aboveHalfCent(last) && f.spent - last > 0.5)
      s += ", " + dollarWhole(f.spent - last) + " more than " + lastMonth + "\u2019s whole month.";
    else if (aboveHalfCent(last))
      s += ", against " + dollarWhole(last) + " in all of " + lastMonth + ".";
    else
      s += ".";
    sentence.push_back(textPart(s));
  } else {
    sentence.push_back(textPart("Nothing spent yet this " + month + "."));
  }
  // Without income there is nothing to be left over or short of, so the sentence ends with the
  // spending.
  if (earned >= 0.005) {
    const std::string parts = partsText(f);
    if (!short_) {
      sentence.push_back(textPart(" "));
      sentence.push_back(textPart(dollarWhole(f.leftAfterAllocations), true));
      sentence.push_back(textPart(parts.empty() ? " is left of what you earned." : " is left after " + parts + "."));
    } else {
      // The amount is turned positive because the words already say "short". It is a part of its
      // own so that it can be marked.
      sentence.push_back(textPart(" You\u2019re "));
      sentence.push_back(textPart(dollarWhole(-f.leftAfterAllocations), true));
      sentence.push_back(textPart(parts.empty() ? " short." : " short after " + parts + "."));
    }
  }
  const std::string totalText = formatSignedMoney(bal.total);
  // Splits "$1,234.50" into "$1,234" and ".50" so the view can set them apart. A text without a
  // point, such as "$1B", goes whole into the first part.
  const size_t dot = totalText.rfind('.');
  const Json hero = Json::obj({
      {"across", Json("Across your " + (nSpending == 1 ? std::string("spending account")
                                                        : formatWholeNumber(static_cast<double>(nSpending)) + " spending accounts"))},
      {"whole", Json(dot == std::string::npos ? totalText : totalText.substr(0, dot))},
      {"cents", Json(dot == std::string::npos ? "" : totalText.substr(dot))},
      {"available", bal.setAside ? Json(signedWhole(bal.available) + " yours to spend") : Json()},
      {"sentence", Json::array(std::move(sentence))},
      {"chart", heroJson},
      {"chartLabel", Json("Total in your spending accounts through " + month)},
  });

  // Saved and invested, the Tolvar layout's tanks.
  std::unordered_map<std::string, double> monthStart;
  for (const Json& a : listOf(hist.get("accounts"))) {
    const JsonList& d = listOf(a.get("days"));
    // The first day of the history stands for the balance before the month began. An account with
    // no days is left out, and its change is then taken as nothing.
    if (!d.empty()) monthStart[a.get("id").stringOr("")] = d.front().get("balance").numberOr(0);
  }
  JsonArray tanks;
  for (const Json& a : listOf(accounts)) {
    if (isSpendableAccount(a)) continue;
    const std::string& id = recordText(a, "id");
    const double balance = bal.balances.get(id).numberOr(0);
    const auto target = moneyValue(a.get("target"));
    // Without a target there is no scale, so a tank is full if it holds more than half a cent and
    // empty otherwise.
    const double fill = target && *target > 0 ? std::clamp(balance / *target * 100, 0.0, 100.0) : (balance > 0.005 ? 100.0 : 0.0);
    const double change = cents(balance - (monthStart.count(id) ? monthStart[id] : balance));
    // The share of the tank that was filled this month: with a target of 1,000 and a balance that
    // went from 500 to 600, the fill is 60 and the rise 10. It cannot exceed the fill, and a fall
    // shows no rise.
    const double rise = target && *target > 0 && change > 0 ? std::min(fill, change / *target * 100) : 0;
    std::string line = std::abs(change) < 0.005 ? "No change since 1 " + mon
                       : change > 0            ? "Up " + dollarWhole(change) + " since 1 " + mon
                                               : "Down " + dollarWhole(-change) + " since 1 " + mon;
    tanks.push_back(Json::obj({{"id", Json(id)},
                               {"name", Json(recordText(a, "name"))},
                               {"balance", Json(formatSignedMoney(balance))},
                               {"target", target && *target > 0 ? Json("of " + dollarWhole(*target)) : Json("No target set")},
                               {"pct", Json(jsNumberToString(jsRound(fill)) + "%")},
                               {"fill", round1(fill)},
                               {"rise", round1(rise)},
                               {"line", Json(line)}}));
  }

  return Json::obj({
      {"layout", Json(layout)},
      {"title", "Overview"},
      {"monthTitle", Json(month + " " + std::to_string(t.year))},
      {"addLabel", "Add transaction"},
      {"month", monthHeader},
      {"hero", hero},
      {"today", Json::obj({{"title", "Today"}, {"items", Json::array()}})},
      {"accounts", accountsBlock},
      {"profiles", profilesBlock},
      {"where", whereBlock},
      {"whereTop", whereTop},
      {"owe", oweBlock},
      {"goals", goalsBlock},
      {"year", yearBlock},
      {"saved", Json::obj({{"title", "Saved and invested"}, {"tanks", Json::array(std::move(tanks))}})},
      {"figures", Json::obj({{"total", bal.total}, {"available", bal.available}, {"flow", flowSummaryJson(f)}})},
  });
}

// ---- The quick view --------------------------------------------------------

Json quickView(const Json& state, const QuickViewTarget& q) {
  const Json& txs = state.get("transactions");
  const Json& accounts = state.get("accounts");
  const std::string today = q.today;
  // The financial years offered: every one with transactions, and this one.
  std::vector<int> years;
  const int current = financialYearOf(today).value_or(civil(today).year);
  // This year goes in first, so it is offered even without transactions; the search in the loop
  // keeps the years distinct.
  years.push_back(current);
  for (const Json& t : listOf(txs))
    if (const auto fy = financialYearOf(recordText(t, "date")); fy && std::find(years.begin(), years.end(), *fy) == years.end())
      years.push_back(*fy);
  std::sort(years.begin(), years.end(), std::greater<>());
  // A requested year counts just when it is one of those offered; otherwise the current one is
  // chosen.
  const int chosen = q.fy && std::find(years.begin(), years.end(), *q.fy) != years.end() ? *q.fy : current;
  DateTest test;
  // A given period takes precedence over the year, and the list of years is then returned as null.
  if (!q.period.empty()) test = periodFilter(q.period, today);
  else test = periodFilter("fy" + std::to_string(chosen), today);
  // An intersection sets both flags, so a transaction has to touch the account and belong to the
  // profile.
  const bool byAccount = q.kind == "account" || q.kind == "intersection";
  const bool byProfile = q.kind == "profile" || q.kind == "intersection";
  JsonArray mine, allTime;
  for (const Json& t : listOf(txs)) {
    if (byAccount && !touchesAccount(t, q.account)) continue;
    if (byProfile && profileOf(t) != q.profile) continue;
    // Collected before the date test, so that the all-time balance further down sees transactions
    // outside the chosen period too.
    allTime.push_back(t);
    if ((*test)(recordText(t, "date"))) mine.push_back(t);
  }
  const Json inPeriod = Json::array(std::move(mine));
  const Json all = Json::array(std::move(allTime));
  // For an account or an intersection the flows are measured from that account's side; a profile
  // alone passes an empty set, as overviewView does for its own summaries.
  const AccountSet within = byAccount ? AccountSet{q.account} : AccountSet{};
  const FlowSummary f = flowSummary(inPeriod, accounts, within);
  JsonArray figures;
  auto fig = [&](const char* label, std::string value, const char* tone) {
    figures.push_back(Json::obj({{"label", label}, {"value", Json(std::move(value))}, {"tone", tone}}));
  };
  fig("In", dollar(f.moneyIn), "good");
  fig("Earned income", dollar(f.earnedIncome), "good");
  fig("Received", dollar(f.received), "good");
  fig("Sent", dollar(f.sent), "plain");
  fig("Out", dollar(f.moneyOut), "bad");
  fig("Net", formatSignedMoney(f.netCashFlow), f.netCashFlow < 0 ? "bad" : "good");
  std::string balanceLabel, balanceValue;
  Json aside;
  if (q.kind == "account") {
    balanceLabel = "Current balance";
    // An account's balance comes from the account records and the full ledger, not from the
    // filtered lists. A profile or an intersection has no starting balance, so the net of its
    // flows stands in.
    const double b = accountBalances(accounts, txs).get(q.account).numberOr(0);
    balanceValue = formatSignedMoney(b);
    const SetAsidePots pots = computeSetAsidePots(accounts, txs);
    // Adds up what the goals hold from this account. With a balance of 1,000 and 200 held, the
    // note says that $200.00 is set aside and $800.00 is yours to spend.
    int64_t from = 0;
    for (const auto& [goal, tally] : pots.pots)
      for (const auto& [source, c] : tally)
        if (source == q.account) from += c;
    if (from > 0)
      aside = Json(dollar(static_cast<double>(from) / 100) + " of this is set aside, so " +
                   formatSignedMoney(b - static_cast<double>(from) / 100) + " is yours to spend.");
  } else {
    balanceLabel = "Balance (all time)";
    balanceValue = formatSignedMoney(flowSummary(all, accounts, within).netCashFlow);
  }
  JsonArray top;
  for (const auto& c : categorySpend(inPeriod)) {
    // Categories with no net spending are passed over, and the list stops growing at six, in the
    // order categorySpend gives.
    if (!(c.spent > 0) || top.size() >= 6) continue;
    top.push_back(Json::obj({{"category", Json(c.category.empty() ? "Uncategorised" : c.category)},
                             {"amount", Json(dollar(c.spent))}}));
  }
  std::string sub = q.kind == "intersection" ? "Account and profile intersection" : q.kind == "profile" ? "Profile" : "Account";
  sub += " \u00b7 " + plural(static_cast<int64_t>(inPeriod.size()), "transaction", "transactions");
  if (!q.period.empty()) sub += " \u00b7 " + periodLabelSoFar(q.period, today);
  JsonArray options;
  for (int y : years) options.push_back(Json::obj({{"value", static_cast<double>(y)}, {"label", Json(fyLabel(y))}}));
  return Json::obj({{"name", Json(q.name)},
                    {"color", Json(q.color.empty() ? "#94a3b8" : q.color)},
                    {"sub", Json(sub)},
                    {"yearLabel", "Financial year"},
                    {"years", q.period.empty() ? Json::array(std::move(options)) : Json()},
                    {"year", static_cast<double>(chosen)},
                    {"figures", Json::array(std::move(figures))},
                    {"balanceLabel", Json(balanceLabel)},
                    {"balance", Json(balanceValue)},
                    {"aside", aside},
                    {"topTitle", "Top spending"},
                    {"top", Json::array(std::move(top))},
                    {"closeLabel", "Close"}});
}

}  // namespace tolvar
