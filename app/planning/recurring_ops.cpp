// Recurring payments as engine operations.
#include "core/ops.hpp"
#include "planning/planning_ops.hpp"
#include "planning/dates.hpp"
#include "planning/recurring.hpp"

namespace tolvar {

namespace {

// A `format` that names no known format throws ArgError and does not fall back, so a misspelt id
// is not mistaken for the user's setting.
DateFormat formatArg(const Json& a) {
  // The user's own format unless one is named.
  if (optArg(a, "format").isNull()) return readDateFormat();
  const auto f = dateFormatNamed(argString(a, "format"));
  if (!f) throw ArgError("argument format must be a date format id");
  return *f;
}

// An absent list gives the two kinds monthlyCost itself defaults to. Entries that are not text are
// dropped, and an empty list stays empty: it does not bring the default back.
std::vector<std::string> kindsArg(const Json& a) {
  const Json& kinds = optArg(a, "kinds");
  if (kinds.isNull()) return {"subscription", "bill"};
  std::vector<std::string> out;
  for (const Json& k : argArray(a, "kinds").items())
    if (k.isString()) out.push_back(k.asString());
  return out;
}

const Json& streamsArg(const Json& a) { return argArray(a, "streams"); }

// The decisions come separately because the callers find them in different places: the
// detectRecurring query may get them as an argument, sessionStreams reads the document. A `today`
// that is not text leaves the option unset.
DetectOptions detectOptions(const Json& a, const Json& decisions) {
  DetectOptions o;
  const Json& today = optArg(a, "today");
  if (today.isString()) o.today = today.asString();
  o.decisions = decisions;
  o.minOccurrences = static_cast<int>(optInteger(a, "minOccurrences", 3));
  o.includeRetired = optBool(a, "includeRetired", false);
  return o;
}

// The session's streams of the current document for today, kept while the
// document is the same (detection runs in several views at once).
Json sessionStreams(const Json& doc, const Json& a) {
  return detectRecurring(doc.get("transactions"), detectOptions(a, doc.get("recurringDecisions")));
}

}  // namespace

// The table a row stands in decides what it is handed: ops get the arguments, queries the document
// as well, and changes also a context whose `now` stamps the answer.
void registerRecurringOps() {
  static const OpRow ops[] = {
      {"analyseStream", [](const Json& a) {
        // Here `today` is a day number, not the date text detectRecurring takes; a fraction is cut
        // off, and anything but a number leaves the day unknown.
        const Json& today = optArg(a, "today");
        std::optional<int64_t> day;
        if (today.isNumber()) day = static_cast<int64_t>(today.asNumber());
        return analyseStream(argString(a, "key"), argArray(a, "transactions"), day);
      }},
      {"suggestKind", [](const Json& a) {
        return Json(suggestKind(optText(a, "label"), optText(a, "category"), optBool(a, "fixed", false),
                                optText(a, "direction"), optText(a, "effectiveType")));
      }},
      {"streamPerYear", [](const Json& a) { return Json(streamPerYear(argObject(a, "stream"))); }},
      {"median", [](const Json& a) {
        // Entries that are not numbers are left out before the median is taken, so they shift
        // neither the middle nor the count.
        std::vector<double> xs;
        for (const Json& x : argArray(a, "numbers").items())
          if (x.isNumber()) xs.push_back(x.asNumber());
        return Json(median(std::move(xs)));
      }},
      {"monthlyCost", [](const Json& a) { return Json(monthlyCost(streamsArg(a), kindsArg(a))); }},
      {"upcomingPayments", [](const Json& a) { return upcomingPayments(streamsArg(a), optInteger(a, "days", 14)); }},
      {"lateGrace", [](const Json& a) { return Json(lateGrace(argNumber(a, "interval"))); }},
      {"streamState", [](const Json& a) { return Json(streamState(argObject(a, "stream"))); }},
      {"streamStatus", [](const Json& a) { return streamStatus(argObject(a, "stream"), formatArg(a)); }},
      {"stoppedQuestion", [](const Json& a) { return stoppedQuestion(argObject(a, "stream"), formatArg(a)); }},
      {"stoppedStreams", [](const Json& a) { return stoppedStreams(streamsArg(a)); }},
      {"priceRises", [](const Json& a) { return priceRises(streamsArg(a)); }},
      {"isCommitted", [](const Json& a) { return Json(isCommitted(argObject(a, "stream"))); }},
      {"projectCharges", [](const Json& a) {
        return projectCharges(streamsArg(a), argDate(a, "today"), optInteger(a, "days", 30));
      }},
      {"nextIncome", [](const Json& a) { return nextIncome(streamsArg(a), argDate(a, "today")); }},
      {"recurringCards", [](const Json& a) { return recurringCards(streamsArg(a), formatArg(a)); }},
  };
  static const QueryRow queries[] = {
      // detectRecurring {transactions | state, today, decisions?, minOccurrences?, includeRetired?}
      {"detectRecurring", [](const Json& doc, const Json& a) {
         // Decisions given in the arguments replace the document's as a whole, with no merging by
         // key.
         const Json& given = optArg(a, "decisions");
         return detectRecurring(doc.get("transactions"),
                                detectOptions(a, given.isNull() ? doc.get("recurringDecisions") : given));
       },
       "transactions"},
      // The Insights view's recurring cards for today.
      {"recurringView", [](const Json& doc, const Json& a) {
         // Called for its check alone, the result being dropped: detectOptions would take a
         // missing `today` as unknown and go on.
         argDate(a, "today");
         return recurringCards(sessionStreams(doc, a), formatArg(a));
       }},
  };
  static const ChangeRow changes[] = {
      // decideRecurring {key, kind}: the answer kept at once, stamped now.
      {"decideRecurring", [](const Json& doc, Json a, const ChangeContext& ctx) {
         // The kind is tested before the document is touched. "none" is stored like the other
         // answers, and detection then drops the stream.
         const std::string& kind = argString(a, "kind");
         if (kind != "subscription" && kind != "bill" && kind != "spending" && kind != "none")
           throw ArgError("argument kind must be subscription, bill, spending or none");
         return recordRecurringDecision(doc, argString(a, "key"), kind, ctx.now);
       }},
      // answerStoppedStream {key, lapse, lapseAt}
      {"answerStoppedStream", [](const Json& doc, Json a, const ChangeContext& ctx) {
         const std::string& lapse = argString(a, "lapse");
         if (lapse != "cancelled" && lapse != "active" && lapse != "paused")
           throw ArgError("argument lapse must be cancelled, active or paused");
         // Two times go in: `lapseAt` comes from the caller and is what detection sets against the
         // last payment, while `decidedAt` is the moment of this change.
         return recordRecurringLapse(doc, argString(a, "key"), lapse, argDate(a, "lapseAt"), ctx.now);
       }},
  };
  registerOps(ops);
  registerQueries(queries);
  registerChanges(changes);
}

}  // namespace tolvar
