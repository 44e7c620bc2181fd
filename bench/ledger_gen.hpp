// A deterministic synthetic ledger for benchmarks: a household with several
// Australian banks and accounts, fortnightly pay, rent and recurring bills
// (monthly, quarterly and yearly, one whose price rises and one that stops),
// everyday card spending with bank-style descriptions, transfers between the
// user's own accounts (most of them paired), card repayments, a few holdings
// and loans, and a small share of deleted records (tombstones).
//
// The same options always give the same document, byte for byte: the random
// source is a seeded splitmix64 and no clock is read. Records are shaped as
// the engine stores them (transaction and account fields, ISO stamps).
//
//   LedgerOptions o; o.transactions = 100000;
//   Json state = generateLedger(o);          // the working document
//   std::string text = dbReadText(state);    // what db_read answers for it
//   Json batch = importBatch(10000, 7, "acc_cba_everyday");  // rows a CSV import adds
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tolvar::bench {

// Drives generateLedger, while importBatch reads only the end date from it. The end date comes
// from these fields and not from a clock, so a run made on another day gives the same text.
struct LedgerOptions {
  // Counts records before deletion: live rows and tombstones together make up this number, so a
  // share of 0 leaves exactly this many live transactions.
  size_t transactions = 10000;
  uint64_t seed = 20240701;
  // The last day of the ledger; the history runs backwards from it.
  int endYear = 2026, endMonth = 11, endDay = 30;
  // Share of transactions that were deleted and survive only as tombstones.
  double deletedShare = 0.004;
};

// One generator is drawn from in sequence by the whole ledger, so each draw depends on how many
// came before it. Adding, removing or moving a draw changes every random value after it, even in
// unrelated records.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  // The state moves by a fixed step and the output is a mix of the new state, so any seed works,
  // including 0. The arithmetic relies on unsigned 64-bit wraparound.
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53. The result is
  // at least 0 and below 1, so chance(0) never succeeds and chance(1) always does, and both still
  // use up one draw.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // Gives 0 to n - 1. The remainder needs n above 0, so callers must not pass the size of an empty
  // list; pick has the same precondition.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  bool chance(double p) { return unit() < p; }
  // Whole cents between lo and hi dollars.
  double amount(double lo, double hi) { return std::floor((lo + unit() * (hi - lo)) * 100.0 + 0.5) / 100.0; }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }

 private:
  uint64_t s_;
};

// Civil-date arithmetic (days since 1970-01-01), zone independent.
inline long daysFromCivil(int y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end of a year.
  y -= m <= 2;
  // Integer division rounds toward zero, so negative years are moved down by 399 first to land in
  // the right 400-year block: year -1 gives era -1 and yoe 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year. For 30 November the month index is 8, (153 * 8 + 2) / 5 is 245
  // days before the month starts, and adding 30 - 1 gives 274.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year block has 146097 days, and 719468 is the distance from 1 March of year 0 to
  // 1970-01-01. For 2026-11-30 this is 5 * 146097 + 9770 - 719468 = 20787.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

struct Civil {
  int y, m, d;
};

// The inverse of daysFromCivil, through the same March-based year. Day 20787 becomes 740255 after
// the shift, which is era 5 and day 9770 of the era, then year 26 and day 274 of that year, and so
// 2026-11-30.
inline Civil civilFromDays(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so the last day of a leap year is not counted
  // into the next one. For 9770 that is (9770 - 6) / 365 = 26.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int y = static_cast<int>(yoe) + static_cast<int>(era * 400);
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the previous March-based year, so they get their
  // calendar year back here.
  return {y + (m <= 2), m, d};
}

inline std::string dateText(long day) {
  const Civil c = civilFromDays(day);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.y, c.m, c.d);
  return buf;
}

// An ISO stamp on `day` at a time of day given in milliseconds.
inline std::string stampText(long day, long ms) {
  // Whole days inside ms carry over into the date, so a time past midnight moves to the next day.
  // ms is expected to be zero or more, since the division and remainder would not borrow from the
  // date.
  const Civil c = civilFromDays(day + ms / 86400000);
  ms %= 86400000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02ld:%02ld:%02ld.%03ldZ", c.y, c.m, c.d, ms / 3600000,
                ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  return buf;
}

// An id in the engine's record-id form: creation time in base 36, padded to
// 11 characters, then random base-36 digits.
inline std::string recordId(Rng& rng, long day, long ms) {
  // Digits come before lower-case letters in ASCII, so with the time part padded to a fixed width,
  // ids compare as text in order of their creation time.
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // day must not be before 1970, because a negative value would wrap to a huge unsigned number and
  // give a longer time part.
  unsigned long long t = static_cast<unsigned long long>(day) * 86400000ull + static_cast<unsigned long long>(ms);
  std::string head;
  // Digits come out lowest first, so each goes in at the front. Times in 2026 need 8 digits and
  // get three leading zeros from the padding; a time of 0 skips this loop and becomes eleven
  // zeros.
  while (t) {
    head.insert(head.begin(), digits[t % 36]);
    t /= 36;
  }
  while (head.size() < 11) head.insert(head.begin(), '0');
  // Eleven random digits keep records made in the same millisecond apart, and bring the id to 22
  // characters.
  for (int i = 0; i < 11; ++i) head.push_back(digits[rng.below(36)]);
  return head;
}

// A balance of 0 also means that no balance date is written, and a null kind is stored as JSON
// null.
struct GenAccount {
  const char* id;
  const char* name;
  const char* shortCode;
  const char* color;
  const char* type;  // bank, save, investment
  const char* kind;  // debit, credit or nullptr
  const char* note;
  double balance;
};

// These ids are repeated as plain text in the bills, the card spending, the transfers, the
// holdings and the pledge, so renaming one here means changing it there too. The list is built on
// the first call, and the reference stays valid until the program ends.
inline const std::vector<GenAccount>& ledgerAccounts() {
  static const std::vector<GenAccount> accounts = {
      {"acc_cba_everyday", "Everyday", "CBA", "#f0c43c", "bank", "debit", "", 2450.18},
      {"acc_cba_card", "Low Rate Card", "CBA", "#f0c43c", "bank", "credit", "", -312.40},
      {"acc_ing_saver", "Savings Maximiser", "ING", "#f97316", "save", nullptr, "", 8200.00},
      {"acc_up_spending", "Spending", "UPB", "#ff7a64", "bank", "debit", "Synced from your bank", 0},
      {"acc_mqg_offset", "Offset", "MQG", "#94a3b8", "save", nullptr, "", 15000.00},
      {"acc_amex", "Platinum Card", "AMEX", "#60a5fa", "bank", "credit", "", 0},
      {"acc_commsec", "CommSec Trading", "CMC", "#7c6fcd", "investment", nullptr, "", 0},
  };
  return accounts;
}

// spend passes the description to snprintf as the format. It may hold %04d, %s or both with the
// number first; any other conversion or order would not match the arguments. The weight is
// relative to the sum of all weights, so the list need not add up to 100.
struct Merchant {
  const char* description;  // printf form: %d is a store number, %s a suburb
  const char* category;
  double lo, hi;
  double weight;
};

// Picking a suburb takes one draw whatever the length of the list, but a change in length changes
// which suburb most draws land on.
inline const std::vector<std::string>& suburbs() {
  static const std::vector<std::string> s = {
      "BONDI JUNCTION", "SURRY HILLS", "PARRAMATTA", "CHATSWOOD", "NEWTOWN", "MARRICKVILLE", "MANLY",
      "FITZROY", "BRUNSWICK", "SOUTHBANK", "RICHMOND", "FORTITUDE VALLEY", "NEW FARM", "FREMANTLE",
      "SUBIACO", "GLENELG", "NORWOOD", "BRADDON", "HOBART", "DARWIN CITY", "WOLLONGONG", "NEWCASTLE WEST"};
  return s;
}

// The weights add up to 114, so a weight of 14 is about 12% of card spending. spend sums the
// weights only once per process, so the list must stay fixed after its first use.
inline const std::vector<Merchant>& merchants() {
  static const std::vector<Merchant> m = {
      {"WOOLWORTHS %04d %s NSW AUS", "Groceries", 8, 240, 14},
      {"COLES %04d %s", "Groceries", 6, 210, 12},
      {"ALDI STORES - %s", "Groceries", 12, 160, 6},
      {"IGA %s", "Groceries", 4, 60, 3},
      {"HARRIS FARM MARKETS %s", "Groceries", 10, 90, 2},
      {"UBER *TRIP HELP.UBER.COM", "Transport", 9, 68, 5},
      {"TRANSPORTFORNSW OPAL %s", "Transport", 3, 18, 8},
      {"MYKI TOP UP %s VIC", "Transport", 10, 50, 2},
      {"BP %s", "Fuel", 35, 110, 3},
      {"AMPOL FOODARY %s", "Fuel", 30, 105, 3},
      {"7-ELEVEN %04d %s", "Fuel", 4, 95, 3},
      {"MCDONALDS %s", "Food & Drink", 6, 32, 5},
      {"GUZMAN Y GOMEZ %s", "Food & Drink", 12, 38, 4},
      {"SQ *BEAN THERE CAFE %s", "Food & Drink", 4.5, 22, 9},
      {"DOORDASH*THAI PALACE", "Food & Drink", 24, 75, 4},
      {"MENULOG %s", "Food & Drink", 22, 70, 2},
      {"THE GREEN DRAGON HOTEL %s", "Food & Drink", 9, 120, 3},
      {"CHEMIST WAREHOUSE %s", "Personal Care", 6, 85, 3},
      {"PRICELINE PHARMACY %s", "Personal Care", 8, 60, 2},
      {"BUNNINGS %04d %s", "Shopping", 5, 320, 3},
      {"KMART %04d %s", "Shopping", 5, 180, 4},
      {"JB HI-FI %s", "Shopping", 25, 900, 1},
      {"AMAZON AU MARKETPLACE SYDNEY", "Shopping", 12, 250, 4},
      {"OFFICEWORKS %04d %s", "Shopping", 6, 200, 2},
      {"DAN MURPHY'S %04d %s", "Food & Drink", 18, 140, 2},
      {"QANTAS AIRWAYS MASCOT", "Travel", 120, 900, 0.4},
      {"VIRGIN AUSTRALIA BRISBANE", "Travel", 99, 700, 0.4},
      {"AIRBNB * HMQ2%04d", "Travel", 150, 1200, 0.3},
      {"UNSW STUDENT SERVICES", "Uni", 30, 600, 0.3},
      {"BIG W %04d %s", "Shopping", 6, 150, 2},
      {"SUPERCHEAP AUTO %s", "Shopping", 12, 180, 1},
      {"FOUR PILLARS HEALTH %s", "Personal Care", 40, 180, 0.6},
  };
  return m;
}

// When everyDays is not 0 it decides alone and dayOfMonth is ignored. A monthly bill is due only
// when the calendar day matches exactly, so a day above 28 would skip the shorter months.
struct Bill {
  const char* description;
  const char* category;
  double amount;  // base amount; some bills vary a little
  // A spread of 0.25 on 186.40 gives amounts from 139.80 to 233.00. With 0 the amount is used as
  // it stands and no random draw is made.
  double spread;  // share the amount may vary
  int everyDays;  // 0: monthly on dayOfMonth
  int dayOfMonth;
  const char* account;
};

inline const std::vector<Bill>& bills() {
  static const std::vector<Bill> b = {
      {"RAY WHITE BONDI RENT REF 48213", "Rent & Housing", 2650.00, 0, 0, 1, "acc_cba_everyday"},
      {"TELSTRA PREPAID MELBOURNE", "Utilities", 89.00, 0, 0, 14, "acc_cba_card"},
      {"AGL SALES PTY LTD DIRECT DEBIT", "Utilities", 186.40, 0.25, 0, 22, "acc_cba_everyday"},
      {"SYDNEY WATER CORP", "Utilities", 72.15, 0.1, 0, 18, "acc_cba_everyday"},
      {"NETFLIX.COM MELBOURNE", "Subscriptions", 22.99, 0, 0, 5, "acc_amex"},
      {"SPOTIFY P1F2A3 SYDNEY", "Subscriptions", 13.99, 0, 0, 9, "acc_up_spending"},
      {"APPLE.COM/BILL SYDNEY", "Subscriptions", 4.49, 0, 0, 27, "acc_amex"},
      {"ANYTIME FITNESS NEWTOWN", "Gym & Sport", 29.90, 0, 14, 0, "acc_cba_everyday"},
      {"NRMA INSURANCE 131123", "Insurance", 118.45, 0, 0, 11, "acc_cba_everyday"},
      {"MEDIBANK PRIVATE LTD", "Insurance", 164.30, 0, 0, 3, "acc_cba_everyday"},
      {"AUSSIE BROADBAND", "Utilities", 89.00, 0, 0, 20, "acc_cba_card"},
  };
  return b;
}

namespace detail {

// Holds the random source and the growing list of records together. base only builds a record; it
// joins the list through add, which lets callers change or pair it first. Records stay in the
// order they were added, which is not strictly date order.
struct Builder {
  Rng rng;
  std::vector<Json> txns;
  long firstDay = 0;

  explicit Builder(uint64_t seed) : rng(seed) {}

  // Time of day the record was last written: shortly after the day it
  // happened, so stamps grow with dates the way a real import history does.
  std::string stamp(long day) { return stampText(day + 1 + static_cast<long>(rng.below(3)), rng.below(86400000)); }

  // Builds the fields shared by every kind of transaction. The caller's random amount is drawn
  // before this body runs, then come the draws for the id, the fields particular to the account
  // and the stamp.
  Json base(long day, const char* type, double amount, std::string description, const char* category,
            const char* source, const char* account) {
    JsonMembers m;
    // The longest record, one on acc_up_spending, has exactly 16 members, so the list does not
    // have to grow.
    m.reserve(16);
    m.emplace_back("id", Json(recordId(rng, day, static_cast<long>(rng.below(86400000)))));
    m.emplace_back("date", Json(dateText(day)));
    m.emplace_back("type", Json(type));
    m.emplace_back("amount", Json(amount));
    m.emplace_back("description", Json(std::move(description)));
    m.emplace_back("category", Json(category));
    m.emplace_back("categorySource", Json(source));
    m.emplace_back("profile", Json("Personal"));
    m.emplace_back("account", Json(account));
    m.emplace_back("deductible", Json(false));
    m.emplace_back("notes", Json(""));
    m.emplace_back("receipt", Json());
    // Rows of this account look as if a bank feed delivered them, with a feed id and a local time,
    // while the others are marked as CSV imports. The string_view makes this a comparison of text
    // and not of pointers.
    if (std::string_view(account) == "acc_up_spending") {
      char buf[48];
      // Laid out as a version 4 UUID: the fixed 4 is the version and the fixed a is the variant.
      // Each mask keeps its group within its width, so the text is always 36 characters and fits
      // the buffer.
      std::snprintf(buf, sizeof buf, "%08llx-%04llx-4%03llx-a%03llx-%012llx",
                    static_cast<unsigned long long>(rng.next() & 0xffffffffu),
                    static_cast<unsigned long long>(rng.next() & 0xffff),
                    static_cast<unsigned long long>(rng.next() & 0xfff),
                    static_cast<unsigned long long>(rng.next() & 0xfff),
                    static_cast<unsigned long long>(rng.next() & 0xffffffffffffull));
      m.emplace_back("upId", Json(buf));
      char hm[8];
      // The hour runs from 07 to 21 and the minute from 00 to 59.
      std::snprintf(hm, sizeof hm, "%02zu:%02zu", 7 + rng.below(15), rng.below(60));
      m.emplace_back("time", Json(hm));
      m.emplace_back("tzOffset", Json("+10:00"));
    } else {
      m.emplace_back("importedFrom", Json("csv"));
    }
    // The stamp lies one to three days after the record's date, so a record dated at the ledger's
    // end is stamped later than that end.
    m.emplace_back("updatedAt", Json(stamp(day)));
    return Json::object(std::move(m));
  }

  void add(Json t) { txns.push_back(std::move(t)); }

  // Makes one card purchase: a merchant chosen by weight, a description filled from its form, then
  // an account, a category and perhaps a card number. generateLedger uses it to fill each day up
  // to its target, importBatch for most of its rows.
  void spend(long day) {
    static std::vector<double> cumulative;
    const auto& ms = merchants();
    // The running sums are kept between calls and shared by every Builder. They depend only on the
    // merchant list, so one ledger cannot influence the next through them.
    if (cumulative.empty()) {
      double sum = 0;
      for (const auto& m : ms) cumulative.push_back(sum += m.weight);
    }
    // Lands on the running sums, and the scan takes the first sum that is not below it: with sums
    // of 14, 26 and 32, a value of 20 picks the second merchant. The scan stops at the last index
    // in any case.
    const double r = rng.unit() * cumulative.back();
    size_t i = 0;
    while (i + 1 < ms.size() && cumulative[i] < r) ++i;
    const Merchant& m = ms[i];
    char buf[96];
    const std::string_view form(m.description);
    const bool number = form.find("%04d") != std::string_view::npos, place = form.find("%s") != std::string_view::npos;
    // Store numbers run from 100 to 9099 and print with four digits, as 0100. The number and the
    // suburb are drawn even if the form uses neither, so these draws do not depend on the
    // merchant.
    const int store = static_cast<int>(100 + rng.below(9000));
    const char* suburb = rng.pick(suburbs()).c_str();
    // Each branch passes just the arguments its form consumes. A description with no placeholder
    // is printed through %s, so it is never read as a format itself.
    if (number && place) std::snprintf(buf, sizeof buf, m.description, store, suburb);
    else if (number) std::snprintf(buf, sizeof buf, m.description, store);
    else if (place) std::snprintf(buf, sizeof buf, m.description, suburb);
    else std::snprintf(buf, sizeof buf, "%s", m.description);
    // Two accounts are listed twice and so get a third of the spending each, the other two a sixth
    // each. The bound in the draw below must match the length of this list.
    static const char* spendAccounts[] = {"acc_cba_everyday", "acc_cba_card", "acc_up_spending", "acc_amex",
                                          "acc_up_spending", "acc_cba_card"};
    const char* account = spendAccounts[rng.below(6)];
    // The remaining 15% get an empty category with the source "auto", as rows that still need
    // sorting.
    const bool categorised = rng.chance(0.85);
    std::string description = buf;
    char card[8] = "";
    // The account test comes first, so acc_up_spending rows make no card draw. Half of the other
    // rows get a number from 1000 to 9999, and 60% of those also show it in the text, about three
    // rows in ten.
    if (std::string_view(account) != "acc_up_spending" && rng.chance(0.5)) {
      std::snprintf(card, sizeof card, "%04zu", 1000 + rng.below(9000));
      // Many banks print the card's last digits after the merchant, so one
      // merchant reads differently from card to card.
      if (rng.chance(0.6)) description += std::string(" CARD XX") + card;
    }
    Json t = base(day, "expense", rng.amount(m.lo, m.hi), std::move(description), categorised ? m.category : "",
                  categorised ? (rng.chance(0.7) ? "merchant" : "auto") : "auto", account);
    if (card[0]) t = t.with("card", Json(card));
    add(std::move(t));
  }

  // A movement between two of the user's accounts, as the two banks report
  // it: an outgoing leg and an incoming leg, linked as a pair. About one in
  // ten is not linked yet: two plain bank rows up to five days apart, the
  // incoming one before or after the outgoing one.
  void pairedTransfer(long day, const char* from, const char* to, double amount, const char* outText,
                      const char* inText, bool matched) {
    // The unlinked legs are typed as plain expense and income and carry no transferPairId. That
    // also makes them eligible for deletion later, which linked legs are not.
    if (rng.chance(0.1)) {
      // Gives -5 to 5 days. A shift of 0 comes up with either sign, so the same day is twice as
      // likely as any other single shift.
      const long shift = static_cast<long>(rng.below(6)) * (rng.chance(0.5) ? 1 : -1);
      add(base(day, "expense", amount, outText, "", "auto", from));
      add(base(day + shift, "income", amount, inText, "Income", "auto", to));
      return;
    }
    // Both legs must exist before either is added, because the pair id is made from both of their
    // ids. The incoming leg falls on the same day or the next.
    Json out = base(day, "sent", amount, outText, "Transfer", "auto", from);
    Json in = base(day + static_cast<long>(rng.below(2)), "received", amount, inText, "Transfer", "auto", to);
    const std::string pair = "tp_" + out["id"].asString() + "_" + in["id"].asString();
    // Both legs must carry the same pair id and mode, since that shared text is what links them.
    out = out.with("transferPairId", Json(pair)).with("transferPairMode", Json(matched ? "matched" : "manual"));
    in = in.with("transferPairId", Json(pair)).with("transferPairMode", Json(matched ? "matched" : "manual"));
    add(std::move(out));
    add(std::move(in));
  }

  // A transfer the user typed in by hand: one record moving money between
  // two accounts.
  void manualTransfer(long day, const char* type, const char* from, const char* to, double amount,
                      const char* text, const char* category) {
    // The source "user" marks a category chosen by hand, and importedFrom is taken off below
    // because no import produced this row.
    Json t = base(day, type, amount, text, category, "user", from);
    // Only the type "transfer" names its source a second time; for the others the source account
    // is found in account alone.
    if (std::string_view(type) == "transfer") t = t.with("fromAccount", Json(from));
    t = t.with("toAccount", Json(to)).without("importedFrom");
    add(std::move(t));
  }
};

// Optional members depend on the account: a credit card has a due day, a savings account has a
// rate and goal fields, and the others lack those members altogether. Each call takes one draw,
// for the time of day in the stamp.
inline Json accountRecord(const GenAccount& a, long day, Rng& rng) {
  JsonMembers m;
  m.emplace_back("id", Json(a.id));
  m.emplace_back("name", Json(a.name));
  m.emplace_back("short", Json(a.shortCode));
  m.emplace_back("color", Json(a.color));
  m.emplace_back("note", Json(a.note));
  m.emplace_back("type", Json(a.type));
  m.emplace_back("kind", a.kind ? Json(a.kind) : Json());
  m.emplace_back("connectionId", std::string_view(a.id) == "acc_up_spending" ? Json("conn_up_1") : Json());
  m.emplace_back("bankAccountId", Json());
  m.emplace_back("apiBalance", std::string_view(a.id) == "acc_up_spending" ? Json(1834.56) : Json());
  m.emplace_back("balance", Json(a.balance));
  m.emplace_back("balanceDate", a.balance != 0 ? Json(dateText(day)) : Json());
  m.emplace_back("payLink", Json());
  // kind may be null, and a string_view cannot be built from a null pointer, so an empty text
  // stands in for it.
  if (std::string_view(a.kind ? a.kind : "") == "credit") m.emplace_back("dueDay", Json(std::string_view(a.id) == "acc_amex" ? 3 : 12));
  if (std::string_view(a.type) == "save") {
    m.emplace_back("rate", Json(std::string_view(a.id) == "acc_ing_saver" ? 5.5 : 4.75));
    m.emplace_back("target", Json(std::string_view(a.id) == "acc_ing_saver" ? 20000 : 0));
    m.emplace_back("targetDate", std::string_view(a.id) == "acc_ing_saver" ? Json("2027-06-30") : Json());
    m.emplace_back("monthlyGoal", Json(std::string_view(a.id) == "acc_ing_saver" ? 800 : 0));
  }
  if (std::string_view(a.id) == "acc_up_spending") m.emplace_back("upAccountId", Json("up-acc-7f3c2a"));
  m.emplace_back("updatedAt", Json(stampText(day, static_cast<long>(rng.below(86400000)))));
  return Json::object(std::move(m));
}

}  // namespace detail

// The working document: collections, tombstones in `_deleted`, settings.
inline Json generateLedger(const LedgerOptions& o) {
  detail::Builder b(o.seed);
  const long end = daysFromCivil(o.endYear, o.endMonth, o.endDay);
  // About twenty records a day across all accounts (a household with cards
  // at three banks): fourteen years for the largest ledger, at least two
  // years for the small ones.
  const long span = std::max<long>(730, static_cast<long>(o.transactions / 20));
  const long start = end - span;
  const long firstPay = start + 3;  // a Thursday-ish rhythm, fortnightly

  std::vector<long> days;
  // The count is tested only between days, so the fixed records of one day can carry the list past
  // the limit; the resize after the loop brings it back.
  for (long day = start; day <= end && b.txns.size() < o.transactions; ++day) {
    const Civil c = civilFromDays(day);
    // On the days before firstPay the remainder is negative and not 0, so the first pay falls on
    // the fourth day of the ledger and then on every fourteenth day.
    if ((day - firstPay) % 14 == 0) {
      b.add(b.base(day, "income", b.rng.amount(3380, 3460), "SALARY HARBOURSIDE ANALYTICS PTY LTD", "Income",
                   "auto", "acc_cba_everyday"));
      b.pairedTransfer(day, "acc_cba_everyday", "acc_ing_saver", 500, "TRANSFER TO ING SAVINGS MAXIMISER NETBANK",
                       "TRANSFER FROM CBA EVERYDAY", true);
      b.pairedTransfer(day, "acc_cba_everyday", "acc_up_spending", b.rng.chance(0.5) ? 400 : 350,
                       "TRANSFER TO UP SPENDING", "Transfer from CBA", b.rng.chance(0.8));
    }
    for (const Bill& bill : bills()) {
      // A bill with everyDays 14 is due 5, 19, 33 and so on days after the start, whatever the
      // calendar date.
      const bool due = bill.everyDays ? (day - start) % bill.everyDays == 5 : c.d == bill.dayOfMonth;
      if (!due) continue;
      double amount = bill.amount;
      if (bill.spread > 0) amount = b.rng.amount(bill.amount * (1 - bill.spread), bill.amount * (1 + bill.spread));
      b.add(b.base(day, "expense", amount, bill.description, bill.category, "merchant", bill.account));
    }
    // Streams of other rhythms: a quarterly bill, a yearly premium, a
    // subscription whose price rises half way and one that stops.
    if (c.d == 12 && c.m % 3 == 2)
      b.add(b.base(day, "expense", b.rng.amount(410, 470), "ORIGIN ENERGY HOLDINGS QTRLY", "Utilities", "merchant",
                   "acc_cba_everyday"));
    if (c.d == 20 && c.m == 8)
      b.add(b.base(day, "expense", 1240.00, "AAMI CAR INSURANCE ANNUAL", "Insurance", "merchant", "acc_cba_everyday"));
    // The price changes by position in the span, not by date: with 730 days the first 365 are
    // charged 12.00 and the rest 17.00. The streaming bill on the 24th stops at the same point.
    if (c.d == 8)
      b.add(b.base(day, "expense", day - start < span / 2 ? 12.00 : 17.00, "STAN.COM.AU SYDNEY", "Subscriptions",
                   "merchant", "acc_amex"));
    if (c.d == 24 && day - start < span / 2)
      b.add(b.base(day, "expense", 18.00, "BINGE STREAMING", "Subscriptions", "merchant", "acc_amex"));
    if (c.d == 16) {
      b.pairedTransfer(day, "acc_cba_everyday", "acc_cba_card", b.rng.amount(300, 1800),
                       "TRANSFER TO CREDIT CARD NETBANK", "PAYMENT THANK YOU", true);
      b.pairedTransfer(day, "acc_cba_everyday", "acc_amex", b.rng.amount(40, 600), "AMEX PAYMENT BPAY 0003",
                       "PAYMENT RECEIVED - THANK YOU", true);
    }
    if (c.d == 28) {
      b.manualTransfer(day, "invest", "acc_cba_everyday", "acc_commsec", 250, "Monthly ETF buy", "Investments");
      b.manualTransfer(day, "save", "acc_cba_everyday", "acc_mqg_offset", 300, "Offset top-up", "Savings");
    }
    if (c.d == 1 && c.m % 3 == 1) {
      b.add(b.base(day, "income", b.rng.amount(12, 90), "CREDIT INTEREST", "Income", "auto", "acc_ing_saver"));
    }
    // This draw and the next one are made on every day, whether or not they add a record. They
    // come to about one record in 33 days and one in 50.
    if (b.rng.chance(0.03)) {
      b.add(b.base(day, "received", b.rng.amount(15, 180), "PAYID FROM J NGUYEN dinner split", "Food & Drink", "user",
                   "acc_up_spending"));
    }
    if (b.rng.chance(0.02)) {
      b.add(b.base(day, "received", b.rng.amount(10, 150), "REFUND WOOLWORTHS ONLINE", "Groceries", "auto",
                   "acc_cba_card"));
    }
    // Card spending fills the rest of the day's budget of records.
    const long target = static_cast<long>((static_cast<double>(day - start + 1) / static_cast<double>(span + 1)) *
                                          static_cast<double>(o.transactions));
    while (static_cast<long>(b.txns.size()) < target) b.spend(day);
  }
  while (b.txns.size() < o.transactions) b.spend(end);
  // Keeps the earliest added records, so the total is exactly the number asked for before any
  // become tombstones.
  if (b.txns.size() > o.transactions) b.txns.resize(o.transactions);

  // Deleted records leave tombstones; their pair partners were unpaired by
  // the deletion, so only unpaired rows are chosen.
  JsonArray kept, tombstones;
  kept.reserve(b.txns.size());
  for (Json& t : b.txns) {
    // Paired rows are skipped before the draw, so the share applies to unpaired rows only and the
    // share of the whole ledger is lower. Unpaired rows take a draw even at a share of 0, so
    // changing the share does not alter the account stamps drawn afterwards.
    if (!t.has("transferPairId") && b.rng.chance(o.deletedShare)) {
      // The tombstone reuses the record's last stamp for both times, so no further draw is needed
      // and the deletion is dated like the record's last write.
      const std::string at = t["updatedAt"].asString();
      tombstones.push_back(Json::obj({{"collection", "transactions"},
                                      {"id", t["id"]},
                                      {"updatedAt", Json(at)},
                                      {"deletedAt", Json(at)}}));
    } else {
      kept.push_back(std::move(t));
    }
  }

  JsonArray accounts;
  // The accounts draw from the generator after all transactions, so changing the account list
  // leaves the transactions as they were.
  for (const auto& a : ledgerAccounts()) accounts.push_back(detail::accountRecord(a, start, b.rng));

  // Noon on the last day, as in 2026-11-30T12:00:00.000Z. It is not the latest stamp in the
  // document, since transactions can be stamped up to three days after the end.
  const std::string lastStamp = stampText(end, 43200000);
  // Each holding repeats its units and price in its single lot, so both places must change
  // together for the totals to agree.
  JsonArray holdings = {
      Json::obj({{"id", "hold_vas"}, {"symbol", "VAS.AX"}, {"name", "Vanguard Australian Shares"},
                 {"account", "acc_commsec"}, {"units", 42}, {"buyPrice", 88.4},
                 {"lots", Json::arr({Json::obj({{"id", "lot_vas_1"}, {"date", Json(dateText(start + 40))},
                                                {"dateUnknown", false}, {"units", 42}, {"price", 88.4}, {"fees", 9.5}})})},
                 {"disposals", Json::array()}, {"dividends", Json::array()}, {"taxTreatment", "cgt"},
                 {"updatedAt", Json(lastStamp)}}),
      Json::obj({{"id", "hold_ndq"}, {"symbol", "NDQ.AX"}, {"name", "Betashares Nasdaq 100"},
                 {"account", "acc_commsec"}, {"units", 18}, {"buyPrice", 37.1},
                 {"lots", Json::arr({Json::obj({{"id", "lot_ndq_1"}, {"date", Json(dateText(start + 200))},
                                                {"dateUnknown", false}, {"units", 18}, {"price", 37.1}, {"fees", 9.5}})})},
                 {"disposals", Json::array()}, {"dividends", Json::array()}, {"taxTreatment", "cgt"},
                 {"updatedAt", Json(lastStamp)}}),
  };
  JsonArray loans = {Json::obj({{"id", "loan_car"}, {"name", "Car loan"}, {"lender", "Plenti"},
                                {"principal", 24000}, {"rate", 7.49}, {"termMonths", 60},
                                {"startDate", Json(dateText(start + 100))}, {"repayment", 480.12},
                                {"frequency", "monthly"}, {"updatedAt", Json(lastStamp)}})};
  JsonArray pledges = {Json::obj({{"id", "pledge_holiday"}, {"from", "acc_cba_everyday"}, {"goal", "acc_ing_saver"},
                                  {"amount", 150}, {"updatedAt", Json(lastStamp)}})};

  JsonMembers doc;
  doc.emplace_back("transactions", Json::array(std::move(kept)));
  doc.emplace_back("accounts", Json::array(std::move(accounts)));
  doc.emplace_back("holdings", Json::array(std::move(holdings)));
  doc.emplace_back("savingsAccounts", Json::array());
  doc.emplace_back("loans", Json::array(std::move(loans)));
  doc.emplace_back("pledges", Json::array(std::move(pledges)));
  doc.emplace_back("receipts", Json::array());
  // One list serves all collections, which is why each tombstone names its own. dbReadText turns
  // these into rows and not into a setting.
  doc.emplace_back("_deleted", Json::array(std::move(tombstones)));
  // From here on each member is a setting: dbReadText writes whatever is neither a collection nor
  // _deleted into the settings part.
  doc.emplace_back("schemaVersion", Json(6));
  doc.emplace_back("settingsUpdatedAt", Json(lastStamp));
  doc.emplace_back("merchants", Json::obj({{"SQ *BEAN THERE CAFE", "Bean There"}, {"DOORDASH*THAI PALACE", "Thai Palace"}}));
  doc.emplace_back("merchantCategories",
                   Json::obj({{"woolworths", Json::obj({{"category", "Groceries"}, {"name", "Woolworths"}, {"by", "user"}})},
                              {"coles", Json::obj({{"category", "Groceries"}, {"name", "Coles"}, {"by", "user"}})},
                              {"netflix.com", Json::obj({{"category", "Subscriptions"}, {"name", "Netflix"}, {"by", "deck"}})}}));
  doc.emplace_back("recurringDecisions", Json::object());
  doc.emplace_back("reminders", Json::array());
  doc.emplace_back("investGoalPct", Json(25));
  doc.emplace_back("saveGoalPct", Json(20));
  doc.emplace_back("hiddenBankAccounts", Json::array());
  doc.emplace_back("budgetCaps", Json::obj({{"Groceries", Json::obj({{"month", 900}})},
                                             {"Food & Drink", Json::obj({{"week", 120}})}}));
  doc.emplace_back("portfolioCurrentValue", Json(0));
  doc.emplace_back("deletedCategories", Json::array());
  doc.emplace_back("customCategories", Json::arr({Json::obj({{"name", "Pets"}, {"emoji", "🐶"}, {"color", "#f59e0b"}})}));
  doc.emplace_back("customProfiles", Json());
  // The id must match the connectionId that accountRecord gives to acc_up_spending.
  doc.emplace_back("apiConnections",
                   Json::arr({Json::obj({{"id", "conn_up_1"}, {"type", "up"}, {"label", "Up Bank"}})}));
  return Json::object(std::move(doc));
}

// What `db_read` answers for a store holding exactly `state`: one row per
// record (in collection order), one per tombstone, one setting per member.
inline std::string dbReadText(const Json& state) {
  // Serves twice, as the order of the rows and as the list of names kept out of the settings. A
  // collection added to the document but not here would come out as a setting.
  static const char* collections[] = {"transactions", "accounts", "holdings", "savingsAccounts",
                                      "loans",        "pledges",  "receipts"};
  std::string out = "{\"records\":[";
  bool first = true;
  // The lambda shares out and first by reference, so the commas stay right across both loops
  // below. data arrives as finished JSON text and is written as a JSON string, so a reader has to
  // parse it a second time; id and the stamps are written as plain values.
  auto row = [&](std::string_view collection, const Json& id, const std::string& data, const Json& updated,
                 const Json& deleted) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"collection\":";
    appendJsonString(out, collection);
    out += ",\"id\":";
    id.dumpTo(out);
    out += ",\"data\":";
    appendJsonString(out, data);
    out += ",\"updated_at\":";
    updated.dumpTo(out);
    out += ",\"deleted_at\":";
    deleted.dumpTo(out);
    out.push_back('}');
  };
  for (const char* c : collections)
    for (const Json& r : state[c].items()) row(c, r["id"], r.dump(), r["updatedAt"], Json());
  // A tombstone row keeps only its identity and times; its data is an empty object because the
  // content is gone.
  for (const Json& t : state["_deleted"].items())
    row(t["collection"].asString(), t["id"], "{}", t["updatedAt"], t["deletedAt"]);
  out += "],\"settings\":{";
  // The settings object needs its own first-member state, or it would begin with a comma after any
  // row had been written.
  first = true;
  for (const auto& [key, value] : state.members()) {
    bool isCollection = key == "_deleted";
    for (const char* c : collections) isCollection = isCollection || key == c;
    if (isCollection) continue;
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, key);
    out.push_back(':');
    // Values are encoded twice like the row data: the number 6 becomes "6", and a text value keeps
    // its own quotes, escaped, inside the outer ones.
    appendJsonString(out, value.dump());
  }
  out += "}}";
  return out;
}

// The rows one CSV statement import adds: new expense and income rows for
// `account`, with fresh ids and no stamps (the store stamps them), dated in
// the month after the ledger's end.
inline Json importBatch(size_t n, uint64_t seed, const char* account, const LedgerOptions& o = {}) {
  // The changed seed gives the batch a different random stream from a ledger made with the same
  // seed, so its rows do not repeat that ledger's draws.
  detail::Builder b(seed ^ 0x5eedf00dull);
  const long start = daysFromCivil(o.endYear, o.endMonth, o.endDay) + 1;
  JsonArray rows;
  rows.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Spreads the rows evenly and in date order over 30 days. For 10,000 rows the offset goes from
    // 0 to 29, which with the default end date is 2026-12-01 to 2026-12-30.
    const long day = start + static_cast<long>(i * 30 / std::max<size_t>(n, 1));
    // The builder serves only as a workspace for one row at a time, so the list is emptied here
    // and its last entry is the row just made.
    b.txns.clear();
    // Every fortieth row is pay, beginning with the first: 10,000 rows hold 250 of them.
    if (i % 40 == 0) {
      b.add(b.base(day, "income", b.rng.amount(3380, 3460), "SALARY HARBOURSIDE ANALYTICS PTY LTD", "Income", "auto",
                   account));
    } else {
      b.spend(day);
    }
    // spend chooses its own account, so the requested one is written over it, and the fields that
    // belong only to acc_up_spending rows are dropped.
    Json t = b.txns.back().with("account", Json(account)).without("updatedAt").without("upId").without("time").without("tzOffset");
    // Rows that spend placed on acc_up_spending were built without this mark and get it here, so
    // the whole batch reads as one CSV import.
    if (!t.has("importedFrom")) t = t.with("importedFrom", Json("csv"));
    rows.push_back(std::move(t));
  }
  return Json::array(std::move(rows));
}

}  // namespace tolvar::bench
