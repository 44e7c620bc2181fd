// Recurring payments: bills, subscriptions, pay and other regular movements
// found in the transaction history. Transactions are grouped by payee, each
// group tested for a steady cadence, and each repeating group described as a
// stream record (JSON, as the views and the other planning rules read it).
// Nothing about a stream is stored but the user's decision
// (`recurringDecisions`).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "planning/date_display.hpp"

namespace tolvar {

struct Cadence {
  const char* id;
  const char* label;
  int nominalDays;
  int minGap, maxGap;  // the gap window, inclusive
  int months;          // 0: steps by whole days
  int perYear;
};

// In the order they are tested.
const std::array<Cadence, 5>& cadences();
const Cadence* cadenceNamed(std::string_view id);
// The first cadence whose window holds the interval, or nullptr.
const Cadence* cadenceForInterval(double intervalDays);

double median(std::vector<double> values);
int lateGrace(double intervalDays);

std::string suggestKind(std::string_view label, std::string_view category, bool fixed, std::string_view direction,
                        std::string_view effectiveType);

// The stream of one group (`transactions` an array of its records), without
// the decision fields; null when the group does not repeat steadily.
Json analyseStream(std::string_view key, const Json& transactions, std::optional<int64_t> todayDay);
Json analyseStream(std::string_view key, const std::vector<const Json*>& transactions, std::optional<int64_t> todayDay);

struct DetectOptions {
  std::optional<std::string> today;  // YYYY-MM-DD; nothing: days until next unknown
  Json decisions;                    // recurringDecisions (object or nothing)
  int minOccurrences = 3;
  bool includeRetired = false;
};
// The streams of a transaction list, sorted: those needing confirmation
// first, then higher confidence, then larger typical amount.
Json detectRecurring(const Json& transactions, const DetectOptions& options);

// The group key of a transaction, or "" when it takes no part in detection.
std::string recurringGroupKey(const Json& tx);

double streamPerYear(const Json& stream);
// Outgoing streams of the given kinds: typical amount × per year ÷ 12.
double monthlyCost(const Json& streams, const std::vector<std::string>& kinds = {"subscription", "bill"});
Json upcomingPayments(const Json& streams, int64_t days = 14);
std::string streamState(const Json& stream);
// {state, tone, message}: tone "ask", "note" or null.
Json streamStatus(const Json& stream, DateFormat format);
// {key, kind, title, body, answers: [{id, label, detail}]}
Json stoppedQuestion(const Json& stream, DateFormat format);
Json stoppedStreams(const Json& streams);
// {items: [...], perYear}
Json priceRises(const Json& streams);
bool isCommitted(const Json& stream);
Json projectCharges(const Json& streams, std::string_view today, int64_t days = 30);
// The income stream expected next, or null.
Json nextIncome(const Json& streams, std::string_view today);

// The answer to a recurring question, written into `recurringDecisions`
// under the stream's key: the kind (and `decidedAt`), keeping the decision's
// other fields. Returns the very document when the answer is already there.
Json recordRecurringDecision(const Json& document, std::string_view key, std::string_view kind,
                             std::string_view decidedAt);
// A lapse answer ("cancelled", "active" or "paused") with its date.
Json recordRecurringLapse(const Json& document, std::string_view key, std::string_view lapse,
                          std::string_view lapseAt, std::string_view decidedAt);

// The recurring cards of the Insights view, every text composed.
Json recurringCards(const Json& streams, DateFormat format);

}  // namespace tolvar
