// Transfer pairing: linking the two bank rows of one movement between the
// user's own accounts so neither counts as income or spending, keeping pairs
// sound after edits and bank updates, the question asked about bank rows that
// call themselves transfers but have no partner, and the totals of movements
// across a chosen set of accounts. Pure functions over records and lists;
// "unchanged" is the very record or list given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

inline constexpr const char* kPartnerMissingMessage = "Transfer partner missing or changed. Review this movement.";
inline constexpr const char* kDifferentAmountsMessage =
    "The two sides were different amounts, so they are not one transfer. Review this movement.";

// ---- Pairs ----------------------------------------------------------------
bool validForPairing(const Json& tx, bool intact = false);
bool canPair(const Json& a, const Json& b);
// "tp_{outId}_{inId}".
std::string transferPairIdFor(std::string_view outId, std::string_view inId);

struct CandidatePair {
  Json out;
  Json in;
  int64_t gap = 0;
  bool said = false;
  size_t outIndex = 0;  // position among the pool's outgoing transactions
  size_t inIndex = 0;   // position in the pool
};
// {out, in, gap, said, key} with key "{outId}>{inId}".
Json candidateJson(const CandidatePair& c);
std::string candidateKey(const CandidatePair& c);

std::vector<CandidatePair> transferCandidates(const Json& transactions, int64_t dayWindow = 3,
                                              bool providerOnly = true);

struct PairRequest {
  std::string outId;
  std::string inId;
};
Json linkPairs(const Json& transactions, const std::vector<PairRequest>& pairs, bool manual = false);
Json linkManually(const Json& transactions, std::string_view idA, std::string_view idB);
// The transactions of `others` that can pair with `tx`, nearest date first.
Json linkChoices(const Json& tx, const Json& others);

Json unlinkPair(const Json& transactions, std::string_view pairId);
// The leg of a broken pair: "received"/"sent", pair fields and deductible
// cleared, `transferReviewIssue` set when an issue is given.
Json unpairLeg(const Json& tx, const std::optional<std::string>& issue);

// The message for a pair group that is not one sound transfer, or nothing.
std::optional<std::string> pairProblem(const std::vector<Json>& legs);
// Every pair group checked; the very list when none has a problem.
Json repairPairs(const Json& transactions);
// The same result, looking only at the pair groups of the records that differ
// between `previous` and `transactions` (by identity) when `previous` is a
// list this rule answered before; otherwise (null, or a list it never saw)
// every group.
Json repairPairs(const Json& previous, const Json& transactions);
// Forgets what the rules keep between calls (the pair groups, the facts
// of list chunks).
void dropPairingCaches();

// ---- Transfer words and the transfer question ------------------------------
bool looksLikeTransfer(const Json& tx);
bool sameDescription(const Json& a, const Json& b);
Json transferQuestions(const Json& transactions);
Json answerTransferQuestion(const Json& tx, bool counted);
// The list with the question of the transaction `id` answered; the very list
// when no such transaction is there.
Json answerTransferQuestionById(const Json& transactions, std::string_view id, bool counted);

// ---- Deleting -------------------------------------------------------------
// The document without transaction `id` (tombstone stamped `at`), with its
// partner unpaired or the pairs repaired; the very document when no such
// transaction exists.
Json deleteTransaction(const Json& state, std::string_view id, std::string_view at);

// ---- Totals across a selection of accounts ----------------------------------
struct SelectionTransfers {
  double out = 0;
  double in = 0;
};
using AccountSet = std::unordered_set<std::string>;
bool isSaveIntoSelection(const Json& tx, const AccountSet& accountIds);
SelectionTransfers transfersAcrossSelection(const Json& transactions, const AccountSet& accountIds);

// ---- View models --------------------------------------------------------------
// The transfer review dialog. `choices` holds the user's ticks by pair key
// ({key: bool}); a key not in it takes its candidate's `said`. `newIds` (null
// when the dialog was not opened for new rows) limits the list to pairs with a
// new row.
struct TransferReviewArgs {
  int64_t dayWindow = 3;
  bool providerOnly = true;
  Json newIds;  // null or an array of ids
  Json choices = Json::object();
};
Json transferReviewView(const Json& state, const TransferReviewArgs& args);
// The transfer check dialog: questions newest first, with their two answers.
Json transferCheckView(const Json& state);
// The inbox item while questions exist ({key, icon, summary, detail, action}),
// null when none is left.
Json transferCheckInboxItem(const Json& transactions);

}  // namespace tolvar
