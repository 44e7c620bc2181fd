// The "Safe to spend" card of the Insights view and its worked explanation,
// every text and figure composed from the safe-to-spend model.
#pragma once

#include <string_view>

#include "core/json.hpp"
#include "planning/date_display.hpp"
#include "planning/safe_to_spend.hpp"
#include "planning/working.hpp"

namespace tolvar {

// How the safe amount of the chosen period ("day" or "week") is reached.
Working safeToSpendWorking(const SafeToSpend& model, std::string_view period, DateFormat format);

struct SafeToSpendCardOptions {
  std::string_view period = "day";
  DateFormat format = DateFormat::Slash;
  // The view is narrowed to some accounts or profiles; the card still
  // covers them all and says so.
  bool scoped = false;
};

// The card's view model. `streams` are the ones the model was worked out
// from (for the payments still to sort and the bill due on the day the
// money runs out).
Json safeToSpendCard(const SafeToSpend& model, const Json& streams, const SafeToSpendCardOptions& options);

// The card of a document for today: null when it holds no transaction.
Json safeToSpendCardOf(const Json& document, std::string_view today, const SafeToSpendCardOptions& options);

}  // namespace tolvar
