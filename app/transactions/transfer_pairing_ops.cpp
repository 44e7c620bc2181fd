// The transfer pairing rules, the changes the dialogs make and their view
// models, registered by name.
#include "core/ops.hpp"
#include "transactions/transactions_ops.hpp"
#include "transactions/transfer_pairing.hpp"

namespace tolvar {
namespace {

// The returned reference leads back into the argument object, so it serves within the one call it
// was read for.
const Json& tx(const Json& a) { return arg(a, "tx"); }

// An id given as text, or as a record carrying one.
std::string idArg(const Json& v, std::string_view what) {
  // Text is tried first, then a record whose id is text. A number, a null, or a record with a
  // missing or non-text id falls through to the throw, which names the side that was at fault.
  if (v.isString()) return v.asString();
  if (v.isObject() && v.get("id").isString()) return v.get("id").asString();
  throw ArgError("each pair needs " + std::string(what) + " as an id or a transaction");
}

// Each side may be an id or a whole record, so the link rows of the review view and the candidates
// of transferCandidates can both be handed back as they are. The list is converted in full before
// any linking begins, so one malformed pair fails the call with nothing linked.
std::vector<PairRequest> pairsArg(const Json& a) {
  std::vector<PairRequest> pairs;
  for (const Json& p : argArray(a, "pairs").items()) {
    if (!p.isObject()) throw ArgError("argument pairs must hold objects {out, in}");
    pairs.push_back({idArg(p.get("out"), "out"), idArg(p.get("in"), "in")});
  }
  return pairs;
}

// A missing or null argument gives the empty set, and totals over an empty set are zero both ways.
// Entries that are not text are skipped without an error, and a repeated id collapses in the set.
AccountSet accountIdsArg(const Json& a) {
  AccountSet ids;
  const Json& given = optArg(a, "accountIds");
  if (given.isNull()) return ids;
  if (!given.isArray()) throw ArgError("argument accountIds must be an array");
  for (const Json& id : given.items())
    if (id.isString()) ids.insert(id.asString());
  return ids;
}

// Both bounds are allowed: 0 keeps to rows of the same day and 366 still passes, while -1 and 367
// throw. The default of 3 matches the default in TransferReviewArgs and transferCandidates, so the
// three have to move together.
int64_t windowArg(const Json& a) {
  const int64_t w = optInteger(a, "dayWindow", 3);
  if (w < 0 || w > 366) throw ArgError("argument dayWindow must be a whole number of days from 0 to 366");
  return w;
}

// Keeps the order of the candidates, which is their ranking with the best pair first.
Json candidatesJson(const std::vector<CandidatePair>& pairs) {
  JsonArray out;
  out.reserve(pairs.size());
  for (const CandidatePair& c : pairs) out.push_back(candidateJson(c));
  return Json::array(std::move(out));
}

// Copies the legs out because pairProblem takes a vector, in the order they were given.
std::vector<Json> legsArg(const Json& a) {
  const Json& legs = argArray(a, "legs");
  return legs.items().toVector();
}

// A sound pair is answered with null, so a caller tests for null and not for empty text.
Json problemJson(const std::optional<std::string>& p) { return p ? Json(*p) : Json(); }

// Anything left out keeps the default that lists every bank pair within three days. An absent or
// null choices leaves the empty object in place, and each row then takes its tick from its
// candidate's said.
TransferReviewArgs reviewArgs(const Json& a) {
  TransferReviewArgs r;
  r.dayWindow = windowArg(a);
  r.providerOnly = optBool(a, "providerOnly", true);
  r.newIds = optArg(a, "newIds");
  if (!r.newIds.isNull() && !r.newIds.isArray()) throw ArgError("argument newIds must be an array or null");
  const Json& choices = optArg(a, "choices");
  if (!choices.isNull() && !choices.isObject()) throw ArgError("argument choices must be an object");
  if (choices.isObject()) r.choices = choices;
  return r;
}

// Carries the identity promise from the list up to the document. A rule that changed nothing
// returns the very list, and then the very document goes back too, so a caller comparing by
// identity sees that nothing happened.
Json withTransactions(const Json& doc, Json list) {
  return list.same(doc.get("transactions")) ? doc : doc.with("transactions", std::move(list));
}

}  // namespace

// Three tables with different inputs: ops see their arguments, queries also read the document, and
// changes return the next document and receive the context of the change.
void registerTransferPairingOps() {
  static const OpRow ops[] = {
      {"validForPairing", [](const Json& a) { return Json(validForPairing(tx(a), optBool(a, "intact", false))); }},
      {"canPair", [](const Json& a) { return Json(canPair(arg(a, "a"), arg(a, "b"))); }},
      {"linkChoices", [](const Json& a) { return linkChoices(tx(a), argArray(a, "others")); }},
      {"unpairLeg", [](const Json& a) {
         // An issue that is not text counts as none given, and the leg is then unpaired without a
         // review message.
         const Json& issue = optArg(a, "issue");
         return unpairLeg(tx(a), issue.isString() ? std::optional<std::string>(issue.asString()) : std::nullopt);
       }},
      {"pairProblem", [](const Json& a) { return problemJson(pairProblem(legsArg(a))); }},
      // repairPairs {transactions, previous?}: with `previous`, only the pair
      // groups that changed since are looked at (the answer is the same).
      {"repairPairs", [](const Json& a) {
         // A null previous is the same as leaving it out: every pair group is checked instead of
         // those touched since.
         const Json& previous = optArg(a, "previous");
         return previous.isNull() ? repairPairs(argArray(a, "transactions"))
                                  : repairPairs(previous, argArray(a, "transactions"));
       }},
      {"looksLikeTransfer", [](const Json& a) { return Json(looksLikeTransfer(tx(a))); }},
      {"sameDescription", [](const Json& a) { return Json(sameDescription(arg(a, "a"), arg(a, "b"))); }},
      {"answerTransferQuestion", [](const Json& a) { return answerTransferQuestion(tx(a), argBool(a, "counted")); }},
      {"transfersAcrossSelection", [](const Json& a) {
         const SelectionTransfers t = transfersAcrossSelection(argArray(a, "transactions"), accountIdsArg(a));
         return Json::obj({{"out", Json(t.out)}, {"in", Json(t.in)}});
       }},
      {"isSaveIntoSelection", [](const Json& a) { return Json(isSaveIntoSelection(tx(a), accountIdsArg(a))); }},
  };
  // Over the transaction list: given as `transactions`, or the session's.
  static const QueryRow queries[] = {
      {"transferCandidates",
       [](const Json& doc, const Json& a) {
         return candidatesJson(
             transferCandidates(doc.get("transactions"), windowArg(a), optBool(a, "providerOnly", true)));
       },
       "transactions"},
      {"transferQuestions", [](const Json& doc, const Json&) { return transferQuestions(doc.get("transactions")); },
       "transactions"},
      {"transferReviewView", [](const Json& doc, const Json& a) { return transferReviewView(doc, reviewArgs(a)); }},
      {"transferCheckView", [](const Json& doc, const Json&) { return transferCheckView(doc); }},
      {"transferCheckInboxItem",
       [](const Json& doc, const Json&) { return transferCheckInboxItem(doc.get("transactions")); }, "transactions"},
  };
  // Rows that work on the list alone go through withTransactions. deleteTransaction returns a
  // whole document itself, because the tombstone it writes lies outside the list.
  static const ChangeRow changes[] = {
      {"linkPairs",
       [](const Json& doc, Json a, const ChangeContext&) {
         return withTransactions(doc, linkPairs(doc.get("transactions"), pairsArg(a), optBool(a, "manual", false)));
       },
       "transactions"},
      {"linkManually",
       [](const Json& doc, Json a, const ChangeContext&) {
         // The two ids may come in either order; the rule finds out which one is the outgoing leg.
         return withTransactions(doc, linkManually(doc.get("transactions"), argString(a, "idA"), argString(a, "idB")));
       },
       "transactions"},
      {"unlinkPair",
       [](const Json& doc, Json a, const ChangeContext&) {
         return withTransactions(doc, unlinkPair(doc.get("transactions"), argString(a, "pairId")));
       },
       "transactions"},
      // answerTransferQuestionById {id, counted}: the dialog's answer buttons.
      {"answerTransferQuestionById",
       [](const Json& doc, Json a, const ChangeContext&) {
         return withTransactions(
             doc, answerTransferQuestionById(doc.get("transactions"), argString(a, "id"), argBool(a, "counted")));
       },
       "transactions"},
      {"deleteTransaction",
       [](const Json& doc, Json a, const ChangeContext& ctx) {
         // The tombstone is stamped with this time, so an empty one is refused before anything is
         // removed.
         if (ctx.now.empty()) throw ArgError("argument now is required");
         return deleteTransaction(doc, argString(a, "id"), ctx.now);
       }},
  };
  registerOps(ops);
  registerQueries(queries);
  registerChanges(changes);
  // Registered with the tables so that the kept pair groups and chunk facts are dropped along with
  // the other registered caches.
  registerCacheDrop(dropPairingCaches);
}

}  // namespace tolvar
