// The same money often arrives twice: a statement imported again, two
// statements that overlap, a row typed by hand before the bank's copy came,
// a statement imported into the wrong account. These rules recognise such
// overlaps: for files, incoming rows against everything held (exact repeats
// dropped, near ones offered with a default, another account's statement
// pointed out); for bank connections, bank rows against the hand-entered
// rows of the same account, merged so the user's annotations survive.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

inline constexpr int kOverlapDayWindow = 3;
inline constexpr double kMatchThreshold = 0.34;

std::string normaliseForMatch(std::string_view description);
double descriptionSimilarity(std::string_view a, std::string_view b);

struct PossibleDuplicate {
  size_t incoming = 0;  // index in the incoming rows
  size_t held = 0;      // index in the held transactions
  int distance = 0;     // days apart
  double similarity = 0;
  bool skip = false;  // left out unless the user ticks it
};

struct ImportComparison {
  size_t exact = 0;
  std::vector<size_t> exactIncoming;  // incoming rows dropped as exact duplicates
  std::vector<size_t> fresh;          // indices of incoming rows, in order
  std::vector<PossibleDuplicate> possible;  // in incoming order
};
ImportComparison compareImport(const Json& held, const Json& incoming);

// The exact step on its own, so a statement arriving in slices can be matched
// against the held rows' fingerprints as each slice arrives: for each
// incoming row the index of the held transaction the pool handed out.
struct ExactPass {
  static constexpr size_t kNotHeld = static_cast<size_t>(-1);
  std::vector<size_t> matches;
  template <class Rows>
  void run(FingerprintPool& pool, const Rows& rows, size_t from = 0) {
    if (matches.size() < rows.size()) matches.resize(rows.size(), kNotHeld);
    for (size_t i = from; i < rows.size(); ++i)
      if (auto h = pool.take(rows[i])) matches[i] = *h;
  }
};
// The comparison with the exact step already done; `incomingKeys`, when
// given, holds each incoming row's overlapMoneyKey worked out beforehand.
ImportComparison compareImport(const Json& held, const Json& incoming, const ExactPass& exact,
                               const std::vector<std::string>* incomingKeys = nullptr);
// account | direction | cents, the part of a row a near duplicate shares;
// empty for a row without an account or a direction.
std::string overlapMoneyKey(const Json& tx);
Json comparisonJson(const ImportComparison& c, const Json& held, const Json& incoming);

struct SameAccount {
  size_t count = 0;
  size_t of = 0;
  bool same = false;
};
SameAccount sameAccountCheck(const JsonArray& counted, const JsonArray& indexed);

struct Elsewhere {
  Json account;  // the account record
  size_t count = 0;
  size_t of = 0;
};
std::optional<Elsewhere> findElsewhere(const Json& held, const JsonArray& incoming, const Json& accounts);

// ---- Bank rows against hand-entered ones ---------------------------------
struct BankMatch {
  JsonArray pairs;  // each {incoming, manual, score, confidence}
  JsonArray fresh;
  JsonArray alreadyImported;
};
BankMatch matchBankRows(const Json& incoming, const Json& held, int dayWindow = kOverlapDayWindow);
// "high", "medium" or "low".
std::string pairConfidence(const Json& pair);
struct AutoOrAsk {
  JsonArray autoPairs;
  JsonArray ask;
};
AutoOrAsk autoOrAsk(const Json& pairs, std::string_view minConfidence = "high");
Json mergeIntoBankRow(const Json& incoming, const Json& manual);
struct MergeDecisions {
  JsonArray add;
  JsonArray remove;  // manual ids
  JsonArray unsure;  // pairs
};
MergeDecisions applyMergeDecisions(const Json& pairs, const Json& fresh, const Json& decisions);

}  // namespace tolvar
