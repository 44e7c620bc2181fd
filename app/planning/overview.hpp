// The Overview, the home screen: this month's money at a glance (the total in
// the spending accounts, earned, spent, saved, invested and left), the
// accounts as cards in their banks' colours, the month by profile and by
// category, what is owed on loans and cards, the invest and save goal, the
// financial year so far and the hero chart of the Tolvar layout. Every text
// and figure is composed here; the view lays out the model of its layout.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "planning/flows.hpp"

namespace tolvar {

inline constexpr int CARD_DUE_SOON_DAYS = 5;

// ---- Credit cards ---------------------------------------------------------
struct CardStatus {
  double owing = 0;
  bool paidOff = true;
  std::optional<std::string> dueDate;
  std::optional<int64_t> daysLeft;
  bool dueSoon = false;
};
// For an account of kind "credit" whose type is "bank" or missing; nothing
// for any other account.
std::optional<CardStatus> cardStatus(const Json& account, double balance, std::string_view today);
Json cardStatusJson(const std::optional<CardStatus>& status);
CardStatus cardStatusFrom(const Json& status);

using MoneyText = std::function<std::string(double)>;
using DateText = std::function<std::string(std::string_view)>;
// "Paid off", "$340.50 owing, due in 2 days" and the like.
std::string cardStatusText(const CardStatus& status, const MoneyText& money, const DateText& date);
// The Overview's form: "$" with formatMoney, dates as "5 Mar".
std::string cardStatusText(const CardStatus& status);

// ---- What you owe ---------------------------------------------------------
// Rows ("property", "help", "stuck", "loan", "card") and totals. `balances`
// is accountBalances of the accounts.
Json oweModel(const Json& loans, const Json& spendingAccounts, const Json& balances, std::string_view today);

// ---- Goals ----------------------------------------------------------------
struct GoalJar {
  double done = 0;
  double goal = 0;
  std::optional<double> pct;
  double fill = 0;
  std::string reason;  // "no-goal", "no-income" or empty
};
struct GoalJars {
  GoalJar invest;
  GoalJar save;
};
GoalJars goalJars(double earned, double invested, double saved, double investPct, double savePct);
Json goalJarsJson(const GoalJars& jars);

// ---- Account card styles --------------------------------------------------
// Per account id: fill, ink, gradient, stampInk, short, bank, bankText
// {light, dark}, wash {light, dark}, kindLabel, credit.
Json accountCardStyle(const Json& banks, const Json& accounts, const Json& connections);
// The WCAG contrast ratio of two #rrggbb colours.
double contrastRatio(std::string_view a, std::string_view b);

// ---- Geometry -------------------------------------------------------------
struct FlowSegment {
  std::string key;
  double width = 0;  // percent of the bar, one decimal
};
// The parts of earned income as drawn: one per FLOW_SEGMENTS entry above 0,
// their widths never adding up to more than the bar.
std::vector<FlowSegment> flowSegments(const FlowSummary& flow);

struct HeroPoint {
  std::string date;
  double value = 0;
};
// The hero chart of this month's total in a box `width` x `height`: the
// line's points, its ticks and whether the span was flat (every value equal,
// or a single point), which is drawn as a level line across the middle.
Json heroChart(const std::vector<HeroPoint>& points, std::string_view today, double width = 320, double height = 72);

// ---- The screen -----------------------------------------------------------
struct OverviewOptions {
  std::string today;
  std::string style;  // the visual style id; any unknown id takes "tolvar"
};
// The layout of a style: "tolvar", "modern" or "ledger".
std::string_view overviewLayout(std::string_view style);
// The money the Overview calls "yours to spend": what is in the spending
// accounts less what is set aside for goals.
double overviewAvailable(const Json& state, std::string_view today);
Json overviewView(const Json& state, const OverviewOptions& options);

// The quick view of an account, a profile or their intersection.
struct QuickViewTarget {
  std::string kind;  // "account", "profile" or "intersection"
  std::string name;
  std::string color;
  std::string account;
  std::string profile;
  std::string period;  // a period id, or empty for a chosen financial year
  std::string today;
  std::optional<int> fy;
};
Json quickView(const Json& state, const QuickViewTarget& target);

}  // namespace tolvar
