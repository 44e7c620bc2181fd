/*
 * Decides which incoming rows are already in the ledger, in two settings. For files, compareImport
 * takes the exact matches as given and pairs the remaining rows with held ones by account,
 * direction, cents and near date, while findElsewhere looks for the same rows under another
 * account. For bank feeds, matchBankRows pairs rows with hand-entered ones, pairConfidence grades
 * the pairs, autoOrAsk splits them, and applyMergeDecisions turns the answers into rows to add and
 * remove. Both settings compare amounts as whole cents and descriptions by shared words.
 */
#include "import/overlap.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

const std::string& text(const Json& tx, std::string_view key) { return recordText(tx, key); }

// Whole cents make amounts comparable without floating-point noise: 4.35 * 100 comes out just
// under 435 and is rounded to 435. A missing or non-finite amount counts as 0 cents.
int64_t centsOf(const Json& tx) {
  const Json& a = tx.get("amount");
  if (!a.isNumber() || !std::isfinite(a.asNumber())) return 0;
  return static_cast<int64_t>(jsRound(a.asNumber() * 100));
}

std::string descriptionOf(const Json& tx) {
  const Json& d = tx.get("description");
  return d.isString() ? d.asString() : std::string();
}

// Expects lower-case input, as the list is lower case. A single digit is kept as a word, so "7"
// stays while "2041" is dropped.
bool isStopWord(std::string_view w) {
  static const std::unordered_set<std::string_view> words = {"pty", "ltd",  "inc", "corp",   "aus", "card",
                                                             "xx",  "visa", "eftpos", "pos", "purchase"};
  if (words.count(w)) return true;
  if (w.size() < 2) return false;
  for (char c : w)
    if (c < '0' || c > '9') return false;
  return true;
}

// Each word is kept once, because jaccard counts the lists as sets. Splitting at single spaces is
// enough, as normaliseForMatch leaves no leading, trailing or double ones.
std::vector<std::string> wordsOf(std::string_view description) {
  const std::string n = normaliseForMatch(description);
  std::vector<std::string> out;
  size_t i = 0;
  while (i < n.size()) {
    size_t j = n.find(' ', i);
    if (j == std::string::npos) j = n.size();
    std::string w = n.substr(i, j - i);
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(std::move(w));
    i = j + 1;
  }
  return out;
}

std::string dirKey(Direction d) { return d == Direction::In ? "in" : "out"; }

}  // namespace

std::string normaliseForMatch(std::string_view description) {
  // Lower-case, keep a-z, 0-9 and spaces, drop the filler words of card
  // statements and numbers of two or more digits.
  std::string cleaned;
  cleaned.reserve(description.size());
  for (char c : description) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // Anything else becomes a space rather than vanishing, so "SHELL/SYDNEY" gives two words and
    // not one. The bytes of accented letters become spaces too.
    cleaned.push_back((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : ' ');
  }
  std::string out;
  size_t i = 0;
  while (i < cleaned.size()) {
    while (i < cleaned.size() && cleaned[i] == ' ') ++i;
    size_t j = i;
    while (j < cleaned.size() && cleaned[j] != ' ') ++j;
    if (j > i) {
      const std::string_view w(cleaned.data() + i, j - i);
      if (!isStopWord(w)) {
        if (!out.empty()) out.push_back(' ');
        out.append(w);
      }
    }
    i = j;
  }
  return out;
}

namespace {

// Shared words over distinct words in both lists: {cafe} against {cafe, 1} gives 1 / (1 + 2 - 1) =
// 0.5. An empty list gives 0, so two descriptions made up of filler words do not count as alike,
// and the division never meets a zero.
double jaccard(const std::vector<std::string>& wa, const std::vector<std::string>& wb) {
  if (wa.empty() || wb.empty()) return 0;
  size_t shared = 0;
  for (const auto& w : wa)
    if (std::find(wb.begin(), wb.end(), w) != wb.end()) ++shared;
  return static_cast<double>(shared) / static_cast<double>(wa.size() + wb.size() - shared);
}

// The words of each row's description, worked out once a row.
class WordCache {
 public:
  // Keyed by the address of the row, so the rows must stay in place and unchanged for as long as
  // the cache lives.
  const std::vector<std::string>& of(const Json& tx) {
    auto it = words_.find(&tx);
    if (it == words_.end()) it = words_.emplace(&tx, wordsOf(descriptionOf(tx))).first;
    return it->second;
  }
  // Both references are held at once. That works because adding an entry to an unordered_map does
  // not move the existing ones.
  double similarity(const Json& a, const Json& b) { return jaccard(of(a), of(b)); }

 private:
  std::unordered_map<const Json*, std::vector<std::string>> words_;
};

}  // namespace

double descriptionSimilarity(std::string_view a, std::string_view b) { return jaccard(wordsOf(a), wordsOf(b)); }

// ---- Files against what is held ------------------------------------------

namespace {

// account | direction | cents: the part of a row's key a near duplicate shares.
std::string moneyKey(const Json& tx) {
  std::string k = text(tx, "account");
  k.push_back('|');
  k += dirKey(directionOf(tx));
  k.push_back('|');
  k += std::to_string(centsOf(tx));
  return k;
}

bool hasAccountAndDirection(const Json& tx) {
  return !text(tx, "account").empty() && directionOf(tx) != Direction::None;
}

}  // namespace

// An empty key marks a row that cannot be a near duplicate, for want of an account or a direction.
// Keys handed to compareImport must follow the same rule.
std::string overlapMoneyKey(const Json& tx) { return hasAccountAndDirection(tx) ? moneyKey(tx) : std::string(); }

// Puts every incoming row into exactly one of the exact, possible and fresh groups. Exact matches
// come from the earlier pass; the rest compete for the held rows that pass left over. When
// incomingKeys is given, it must be in the order of the incoming rows and hold what
// overlapMoneyKey would return.
ImportComparison compareImport(const Json& held, const Json& incoming, const ExactPass& exact,
                               const std::vector<std::string>* incomingKeys) {
  ImportComparison out;
  const JsonList heldList = held.isArray() ? held.items() : JsonList();
  const JsonList rows = incoming.isArray() ? incoming.items() : JsonList();
  std::vector<bool> taken(heldList.size(), false);
  std::vector<size_t> candidates;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A row beyond the end of the match list, or matched to an index outside the held list, is
    // treated as not held.
    const size_t h = i < exact.matches.size() ? exact.matches[i] : ExactPass::kNotHeld;
    if (h != ExactPass::kNotHeld && h < heldList.size()) {
      // A held row used by an exact match is out of the running, so it cannot also make a second
      // incoming row look like a duplicate.
      taken[h] = true;
      ++out.exact;
      out.exactIncoming.push_back(i);
    } else {
      candidates.push_back(i);
    }
  }
  // The held rows the pool did not hand out, by account | direction | cents;
  // only the keys some candidate has are kept, so a small file against a
  // large ledger builds a small index, and each candidate looks up once.
  // Nothing held is left to match: every candidate is fresh.
  bool anyLeft = false;
  for (size_t h = 0; h < heldList.size() && !anyLeft; ++h) anyLeft = !taken[h] && hasAccountAndDirection(heldList[h]);
  if (!anyLeft) {
    out.fresh = std::move(candidates);
    return out;
  }
  std::vector<std::string> candidateKeys(candidates.size());
  std::unordered_map<std::string, std::vector<size_t>> index;
  for (size_t k = 0; k < candidates.size(); ++k) {
    const size_t c = candidates[k];
    candidateKeys[k] = incomingKeys && c < incomingKeys->size() ? (*incomingKeys)[c] : overlapMoneyKey(rows[c]);
    // Only opens an empty list under the key. The held rows are filed later, and only under keys
    // that exist by then.
    if (!candidateKeys[k].empty()) index.try_emplace(candidateKeys[k]);
  }
  // A held row's key is only made when some candidate has its cents.
  std::unordered_set<int64_t> wantedCents;
  for (size_t k = 0; k < candidates.size(); ++k)
    if (!candidateKeys[k].empty()) wantedCents.insert(centsOf(rows[candidates[k]]));
  if (!index.empty())
    for (size_t h = 0; h < heldList.size(); ++h) {
      const Json& tx = heldList[h];
      if (taken[h] || !wantedCents.count(centsOf(tx)) || !hasAccountAndDirection(tx)) continue;
      auto it = index.find(moneyKey(tx));
      if (it != index.end()) it->second.push_back(h);
    }
  struct Hit {
    size_t candidate, held;
    int distance;
    double similarity;
    // The order hits are found in: by candidate, the day before ahead of the
    // day after, then the held order.
    size_t candidateOrder;
    int side;
  };
  std::vector<Hit> hits;
  WordCache words;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (candidateKeys[k].empty()) continue;
    auto it = index.find(candidateKeys[k]);
    if (it == index.end() || it->second.empty()) continue;
    const Json& row = rows[candidates[k]];
    const std::string& date = text(row, "date");
    const auto day = dayNumber(date);
    for (size_t h : it->second) {
      const Json& other = heldList[h];
      const std::string& heldDate = text(other, "date");
      // A distance of -1 means no match. Equal date texts are tested first, so two rows with the
      // same unreadable date still count as the same day.
      int distance = -1, side = 0;
      if (heldDate == date) {
        distance = 0;
      } else if (day) {
        // Date texts that differ but give the same day number are not taken as a match here, and
        // the distance stays at -1.
        if (auto hd = dayNumber(heldDate); hd && std::llabs(*hd - *day) <= kOverlapDayWindow && *hd != *day) {
          distance = static_cast<int>(std::llabs(*hd - *day));
          side = *hd < *day ? 0 : 1;
        }
      }
      if (distance < 0) continue;
      // Only a near day needs the held row to be typed by hand.
      if (distance > 0 && isImported(other)) continue;
      const double sim = words.similarity(row, other);
      // A near day needs descriptions that reach the threshold, while on the same day any
      // similarity will do, even 0. That is how "Coffee" and "CAFE 123 SYDNEY" become a possible
      // duplicate when day and amount agree.
      if (distance > 0 && (isImported(other) || sim < kMatchThreshold)) continue;
      hits.push_back({candidates[k], h, distance, sim, k, side});
    }
  }
  // Closest day first, then the most similar description. The remaining keys settle every tie, so
  // the result does not depend on how std::sort treats equal elements.
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    if (a.similarity != b.similarity) return a.similarity > b.similarity;
    if (a.candidateOrder != b.candidateOrder) return a.candidateOrder < b.candidateOrder;
    if (a.side != b.side) return a.side < b.side;
    return a.held < b.held;
  });
  std::unordered_set<size_t> usedHeld;
  std::unordered_map<size_t, PossibleDuplicate> byCandidate;
  // Taking hits from best to worst gives each held row to at most one incoming row and the
  // reverse. If two incoming rows of $30 on one day face a single held "Shell Sydney", the more
  // similar one gets it and the other is fresh unless it has another hit.
  for (const Hit& h : hits) {
    if (usedHeld.count(h.held) || byCandidate.count(h.candidate)) continue;
    usedHeld.insert(h.held);
    // The last value is the suggestion to leave the row out, made only for the same day with at
    // least one word in common.
    byCandidate[h.candidate] = {h.candidate, h.held, h.distance, h.similarity, h.distance == 0 && h.similarity > 0};
  }
  // Walking the candidates instead of the map keeps both lists in file order, as the map has none.
  for (size_t c : candidates) {
    auto it = byCandidate.find(c);
    if (it == byCandidate.end())
      out.fresh.push_back(c);
    else
      out.possible.push_back(it->second);
  }
  return out;
}

// Runs the exact pass itself, for callers that have no result of one to hand in.
ImportComparison compareImport(const Json& held, const Json& incoming) {
  FingerprintPool pool(held);
  ExactPass exact;
  exact.run(pool, incoming.isArray() ? incoming.items() : JsonList());
  return compareImport(held, incoming, exact);
}

// The comparison stores positions only, so held and incoming must be the same lists, in the same
// order, as those compared.
Json comparisonJson(const ImportComparison& c, const Json& held, const Json& incoming) {
  JsonArray fresh, possible;
  for (size_t i : c.fresh) fresh.push_back(incoming[i]);
  for (const PossibleDuplicate& p : c.possible)
    possible.push_back(Json::obj({{"row", incoming[p.incoming]},
                                  {"match", held[p.held]},
                                  {"distance", p.distance},
                                  {"similarity", p.similarity},
                                  {"skip", p.skip}}));
  return Json::obj({{"exactCount", static_cast<double>(c.exact)},
                    {"fresh", Json::array(std::move(fresh))},
                    {"possible", Json::array(std::move(possible))}});
}

namespace {

// What sameAccountCheck reads of a row, read once.
struct RowKeyFacts {
  // The pointers refer to rows owned elsewhere, which must outlive these facts.
  const Json* tx;
  const std::string* date;
  Direction dir;
  int64_t cents;
};
RowKeyFacts factsOf(const Json& tx) { return {&tx, &text(tx, "date"), directionOf(tx), centsOf(tx)}; }

// Has the date where moneyKey has the account, since the rows compared here belong to different
// accounts.
std::string dayKey(const RowKeyFacts& f) {
  std::string k = *f.date;
  k.push_back('|');
  k += dirKey(f.dir);
  k.push_back('|');
  k += std::to_string(f.cents);
  return k;
}

// sameAccountCheck over rows read once. Only the indexed rows whose cents
// some counted row has can match, so only those are keyed.
SameAccount sameAccountOver(const std::vector<RowKeyFacts>& counted, const std::vector<RowKeyFacts>& indexed,
                            WordCache& words) {
  SameAccount out;
  const std::string* firstDate = nullptr;
  const std::string* lastDate = nullptr;
  std::unordered_set<int64_t> cents;
  for (const RowKeyFacts& f : counted) cents.insert(f.cents);
  std::unordered_map<std::string, std::vector<const Json*>> index;
  for (const RowKeyFacts& f : indexed) {
    if (f.dir == Direction::None || f.date->empty()) continue;
    // Dates are compared as text, which follows the calendar for the form 2024-03-04.
    if (!firstDate || *f.date < *firstDate) firstDate = f.date;
    if (!lastDate || *f.date > *lastDate) lastDate = f.date;
    if (cents.count(f.cents)) index[dayKey(f)].push_back(f.tx);
  }
  if (!firstDate) return out;
  for (const RowKeyFacts& f : counted) {
    // Rows outside the span of the indexed dates could not have matched, so they do not count
    // towards the total. A file covering a year is thus judged only on the months the account also
    // covers.
    if (f.date->empty() || *f.date < *firstDate || *f.date > *lastDate) continue;
    ++out.of;
    auto it = index.find(dayKey(f));
    if (it == index.end()) continue;
    auto& list = it->second;
    for (size_t k = 0; k < list.size(); ++k) {
      if (words.similarity(*f.tx, *list[k]) > 0) {
        // A matched row is removed so that it cannot be counted again for a second row with the
        // same key.
        list.erase(list.begin() + static_cast<long>(k));
        ++out.count;
        break;
      }
    }
  }
  // At least three matches and at least half of the rows in the span: 4 of 8 passes, 3 of 7 does
  // not, and neither does 2 of 2.
  out.same = out.count >= 3 && out.count * 2 >= out.of;
  return out;
}

std::vector<RowKeyFacts> factsOfRows(const JsonArray& rows) {
  std::vector<RowKeyFacts> out;
  out.reserve(rows.size());
  for (const Json& r : rows) out.push_back(factsOf(r));
  return out;
}

}  // namespace

SameAccount sameAccountCheck(const JsonArray& counted, const JsonArray& indexed) {
  WordCache words;
  return sameAccountOver(factsOfRows(counted), factsOfRows(indexed), words);
}

// Checks the incoming rows against each listed account that holds rows and returns the one with
// the most matches, or nothing when none passes the check.
std::optional<Elsewhere> findElsewhere(const Json& held, const JsonArray& incoming, const Json& accounts) {
  std::unordered_map<std::string, std::vector<RowKeyFacts>> byAccount;
  const JsonList heldList = held.isArray() ? held.items() : JsonList();
  for (const Json& tx : heldList) {
    const std::string& a = text(tx, "account");
    if (!a.empty()) byAccount[a].push_back(factsOf(tx));
  }
  std::vector<RowKeyFacts> incomingFacts = factsOfRows(incoming);
  std::optional<Elsewhere> best;
  if (!accounts.isArray()) return best;
  // One cache serves all accounts, so the words of an incoming row are worked out once however
  // many accounts it is compared with.
  WordCache words;
  for (const Json& account : accounts.items()) {
    const std::string& id = text(account, "id");
    auto it = byAccount.find(id);
    if (id.empty() || it == byAccount.end()) continue;
    // Rows meant for this very account are left out, as finding them there would not mean they are
    // elsewhere.
    std::vector<RowKeyFacts> counted;
    for (const RowKeyFacts& f : incomingFacts)
      if (text(*f.tx, "account") != id) counted.push_back(f);
    const SameAccount r = sameAccountOver(counted, it->second, words);
    // Only a higher count replaces the best so far, so on a tie the account listed first stays.
    if (r.same && (!best || r.count > best->count)) best = Elsewhere{account, r.count, r.of};
  }
  return best;
}

// ---- Bank rows against hand-entered ones ---------------------------------

namespace {

// Any text other than "high" or "medium" ranks with "low".
int confidenceRank(std::string_view c) { return c == "high" ? 2 : c == "medium" ? 1 : 0; }

// Gives nothing when either date cannot be read, and callers then treat the rows as not matching.
std::optional<int64_t> daysApart(const Json& a, const Json& b) {
  auto x = dayNumber(text(a, "date")), y = dayNumber(text(b, "date"));
  if (!x || !y) return std::nullopt;
  return std::llabs(*x - *y);
}

}  // namespace

// Splits bank rows into already imported, paired with a hand-entered row, and fresh. A known
// provider key settles a row at once; otherwise it looks for the nearest unused row with the same
// account, cents and direction within the day window. Rows are served in incoming order, so a held
// row taken by one is no longer open to those after it.
BankMatch matchBankRows(const Json& incoming, const Json& held, int dayWindow) {
  BankMatch out;
  std::unordered_set<std::string> heldKeys;
  std::unordered_map<std::string, std::vector<size_t>> candidates;
  const JsonList heldList = held.isArray() ? held.items() : JsonList();
  for (size_t h = 0; h < heldList.size(); ++h) {
    const Json& tx = heldList[h];
    // Provider keys are gathered before the filter below, because the bank-sourced rows it passes
    // over can carry the keys that show a row is already imported.
    if (auto k = providerKey(tx)) heldKeys.insert(*k);
    const std::string& account = text(tx, "account");
    if (isBankSourced(tx) || account.empty() || account == kUnassigned || directionOf(tx) == Direction::None) continue;
    // The key leaves out the direction, which is compared when candidates are looked through.
    candidates[account + "|" + std::to_string(centsOf(tx))].push_back(h);
  }
  std::vector<bool> used(heldList.size(), false);
  struct Pair {
    Json incoming, manual;
    double score;
    std::string confidence;
  };
  std::vector<Pair> pairs;
  if (incoming.isArray())
    for (const Json& row : incoming.items()) {
      if (auto k = providerKey(row); k && heldKeys.count(*k)) {
        out.alreadyImported.push_back(row);
        continue;
      }
      auto it = candidates.find(text(row, "account") + "|" + std::to_string(centsOf(row)));
      long best = -1;
      int64_t bestDays = 0;
      double bestScore = 0;
      if (it != candidates.end())
        for (size_t h : it->second) {
          if (used[h] || directionOf(heldList[h]) != directionOf(row)) continue;
          auto d = daysApart(row, heldList[h]);
          if (!d || *d > dayWindow) continue;
          const double score = descriptionSimilarity(descriptionOf(row), descriptionOf(heldList[h]));
          // Fewer days win over a better description: a row on the same day with score 0 beats one
          // a day away with score 1. When both are equal, the earlier held row stays.
          if (best < 0 || *d < bestDays || (*d == bestDays && score > bestScore)) {
            best = static_cast<long>(h);
            bestDays = *d;
            bestScore = score;
          }
        }
      if (best < 0) {
        out.fresh.push_back(row);
        continue;
      }
      used[static_cast<size_t>(best)] = true;
      Pair p{row, heldList[static_cast<size_t>(best)], bestScore, ""};
      p.confidence = pairConfidence(Json::obj({{"incoming", p.incoming}, {"manual", p.manual}, {"score", p.score}}));
      pairs.push_back(std::move(p));
    }
  // The stable sort keeps pairs of equal confidence and score in incoming order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    const int ra = confidenceRank(a.confidence), rb = confidenceRank(b.confidence);
    if (ra != rb) return ra > rb;
    return a.score > b.score;
  });
  for (Pair& p : pairs)
    out.pairs.push_back(Json::obj(
        {{"incoming", p.incoming}, {"manual", p.manual}, {"score", p.score}, {"confidence", p.confidence}}));
  return out;
}

// With a score at the threshold, up to one day apart is high and two or three days medium. With a
// weaker score, the same day is medium and anything further is low. Differing cents or an
// unreadable date give low at once.
std::string pairConfidence(const Json& pair) {
  const Json& in = pair.get("incoming");
  const Json& manual = pair.get("manual");
  if (centsOf(in) != centsOf(manual)) return "low";
  const double score = pair.get("score").numberOr(0);
  const auto d = daysApart(in, manual);
  if (!d) return "low";
  if (*d <= 1 && score >= kMatchThreshold) return "high";
  if (*d == 0 || (*d <= 3 && score >= kMatchThreshold)) return "medium";
  return "low";
}

// Pairs ranked at or above the minimum go through without a question, and the others are to be
// asked about. A pair whose confidence is missing or not text counts as low.
AutoOrAsk autoOrAsk(const Json& pairs, std::string_view minConfidence) {
  AutoOrAsk out;
  const int min = confidenceRank(minConfidence);
  if (pairs.isArray())
    for (const Json& p : pairs.items()) {
      const Json& c = p.get("confidence");
      (confidenceRank(c.isString() ? c.asString() : "low") >= min ? out.autoPairs : out.ask).push_back(p);
    }
  return out;
}

// Starts from the bank row, so its date, amount, description and account stay, and lays over it
// what the user entered by hand.
Json mergeIntoBankRow(const Json& incoming, const Json& manual) {
  Json out = incoming;
  // The type is taken over only when both rows point the same way, so a merge cannot turn money in
  // into money out.
  if (directionOf(incoming) == directionOf(manual)) out = out.with("type", effectiveType(manual));
  if (isPaired(manual)) {
    out = out.with("transferPairId", manual.get("transferPairId"));
    if (const Json* mode = manual.find("transferPairMode")) out = out.with("transferPairMode", *mode);
  }
  // An empty text, a null or the unassigned profile says nothing, and must not overwrite a value
  // the bank row already has.
  auto meaningful = [&](std::string_view field) {
    const Json* v = manual.find(field);
    if (!v || v->isNull() || (v->isString() && v->asString().empty())) return false;
    return !(field == "profile" && v->isString() && v->asString() == kUnassigned);
  };
  for (std::string_view field : {"category", "profile", "notes", "deductible", "receipt", "gstFree"})
    if (meaningful(field)) out = out.with(field, manual.get(field));
  const bool manualCategory = meaningful("category");
  // A category set by hand is marked as the user's own unless the manual row had it assigned
  // automatically.
  if (manualCategory) out = out.with("categorySource", text(manual, "categorySource") == "auto" ? "auto" : "user");
  const Json& profile = out.get("profile");
  if (!profile.isString() || profile.asString().empty() || profile.asString() == kUnassigned)
    out = out.with("profile", kUnassigned);
  // Has to follow the copying of fields, which may just have brought over a deductible mark from
  // the manual row.
  if (isSent(out)) out = out.with("deductible", false);
  // Without a category from the manual row, a received or sent row loses the one that came with
  // the bank row.
  if ((isReceived(out) || isSent(out)) && !manualCategory) out = out.with("category", "");
  return out.with("mergedFrom", manual.get("id"));
}

// Decisions are looked up by the id of the manual row. Merge adds the combined row and removes the
// manual one, unsure adds the bank row and also reports the pair, and any other or missing answer
// adds the bank row and leaves the manual one in place. An incoming row is therefore added in
// every case.
MergeDecisions applyMergeDecisions(const Json& pairs, const Json& fresh, const Json& decisions) {
  MergeDecisions out;
  if (fresh.isArray())
    for (const Json& r : fresh.items()) out.add.push_back(r);
  // Held back so that the undecided rows come last, after the fresh, merged and separate ones.
  JsonArray unsureRows;
  if (pairs.isArray())
    for (const Json& p : pairs.items()) {
      const Json& manual = p.get("manual");
      const Json& d = decisions.get(text(manual, "id"));
      const std::string decision = d.isString() ? d.asString() : "";
      if (decision == "merge") {
        out.add.push_back(mergeIntoBankRow(p.get("incoming"), manual));
        out.remove.push_back(manual.get("id"));
      } else if (decision == "unsure") {
        unsureRows.push_back(p.get("incoming"));
        out.unsure.push_back(p);
      } else {
        out.add.push_back(p.get("incoming"));
      }
    }
  for (Json& r : unsureRows) out.add.push_back(std::move(r));
  return out;
}

}  // namespace tolvar
