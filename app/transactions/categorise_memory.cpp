/*
 * Decides which transactions still need a category and carries the user's merchant choices from
 * the memory onto rows. teachMerchant writes the entries that rememberedCategory reads back, and
 * the refund checks, both counts and applyMerchantMemory build on that lookup. Spent money
 * qualifies by its merchant key alone, while received money must also look like a refund, by its
 * words or by a remembered spending category. That rule is written out in needingEntry and in both
 * counts, so a change to it belongs in all three. Edits answer a new value and leave their input
 * as it was.
 */
#include "transactions/categorise_memory.hpp"

#include <unordered_set>

#include "core/js_text.hpp"
#include "transactions/categorise_columns.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/ledger_columns.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// Each form has its own entry, written in lower case. Detection and stripping share the list, so
// the words that mark a refund are also the ones removed from its name.
constexpr std::string_view kRefundWords[] = {"refund",   "refunded",    "refunds",   "reversal",
                                             "reversed", "charge back", "chargeback"};

const std::string& typeOf(const Json& tx) { return recordText(tx, "type"); }

// One byte outside ASCII sends the whole text through the Unicode version; plain ASCII takes the
// cheaper path. The cast is needed because a signed char is never 0x80 or more.
std::string lowered(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return jsToLowerCase(s);
  return asciiLower(s);
}

// Anything but an array gives an empty set, which setCategory takes as nothing to do.
std::unordered_set<std::string> idSet(const Json& ids) {
  std::unordered_set<std::string> out;
  if (ids.isArray())
    for (const Json& id : ids.items())
      if (id.isString()) out.insert(id.asString());
  return out;
}

// A missing or empty list allows every category. Otherwise the match is exact, including case.
bool namesAllow(const Json& names, std::string_view category) {
  if (!names.isArray() || names.empty()) return true;
  for (const Json& n : names.items()) {
    const Json& name = n.isObject() ? n.get("name") : n;
    if (name.isString() && name.asString() == category) return true;
  }
  return false;
}

}  // namespace

// Only entries marked by "user" count; one with another `by`, or with no category, is treated as
// if nothing were remembered.
std::optional<std::string> rememberedCategory(const Json& memory, std::string_view key) {
  if (key.empty()) return std::nullopt;
  const Json* entry = memory.find(key);
  if (!entry || !entry->isObject()) return std::nullopt;
  if (recordText(*entry, "by") != "user") return std::nullopt;
  const std::string& category = recordText(*entry, "category");
  if (category.empty()) return std::nullopt;
  return category;
}

// A remembered non-spending category is refused here, since it says nothing about which purchase
// the money came back from.
std::optional<std::string> rememberedRefundCategory(std::string_view description, const Json& memory) {
  if (!memory.isObject() || memory.empty()) return std::nullopt;
  auto category = rememberedCategory(memory, merchantKey(description));
  if (!category || isNonSpendingCategory(*category)) return std::nullopt;
  return category;
}

bool hasRefundWords(std::string_view description) {
  for (auto w : kRefundWords)
    if (hasWord(description, w)) return true;
  return false;
}

bool looksLikeRefund(std::string_view description, const Json& memory) {
  return hasRefundWords(description) || rememberedRefundCategory(description, memory).has_value();
}

// Each hit becomes a space so that its neighbours don't run together, and the search repeats until
// the word is gone. "REFUND ZEDCO" becomes "ZEDCO"; if nothing remains, the name comes back
// unchanged.
std::string stripRefundWords(std::string_view name) {
  std::string text(name);
  for (auto w : kRefundWords) {
    size_t at;
    while ((at = findWord(text, w)) != std::string::npos) text.replace(at, w.size(), " ");
  }
  std::string out = collapseWhiteSpace(text);
  return out.empty() ? std::string(name) : out;
}

std::string guessInType(std::string_view description, const Json& memory) {
  return looksLikeRefund(description, memory) || readsAsTransfer(description) ? "received" : "income";
}

std::string guessOutType(std::string_view description) { return readsAsTransfer(description) ? "sent" : "expense"; }

// A category without a source counts as chosen, and so does the source "merchant", which keeps
// rows set by setCategory or applyMerchantMemory from being asked about again.
bool hasAutomaticCategory(const Json& tx) {
  if (recordText(tx, "category").empty()) return true;
  const std::string& source = recordText(tx, "categorySource");
  return source == "auto" || source == "keyword" || source == "ai";
}

namespace {

// needsCategory, answering the key's entry for a row that needs one.
const MerchantEntry* needingEntry(const Json& tx, const Json& memory) {
  const std::string& type = typeOf(tx);
  const bool expense = type == "expense";
  if (!expense && type != "received") return nullptr;
  if (!hasAutomaticCategory(tx) || !isExternalFlow(tx)) return nullptr;
  const std::string& description = recordText(tx, "description");
  const MerchantEntry& entry = merchantEntry(description);
  if (entry.key.empty()) return nullptr;
  if (expense) return &entry;
  // Refund words settle it without the memory; only received rows lacking them depend on what was
  // remembered.
  if (hasRefundWords(description)) return &entry;
  auto remembered = rememberedCategory(memory, entry.key);
  if (!remembered || isNonSpendingCategory(*remembered)) return nullptr;
  return &entry;
}

}  // namespace

bool needsCategory(const Json& tx, const Json& memory) { return needingEntry(tx, memory) != nullptr; }

UncategorisedCount uncategorisedCount(const Json& transactions, const Json& memory) {
  UncategorisedCount out;
  // One mark per key entry and type (spent or received).
  std::vector<uint8_t> seen;
  forEachColumn(transactions, [&](const Json&, const TxColumn& c) {
    if (!(c.flags & kMayNeedCategory)) return;
    const MerchantEntry& entry = entryAt(c.entry);
    if (entry.key.empty()) return;
    const bool expense = c.flags & kExpense;
    if (!expense && !(c.flags & kHasRefundWords)) {
      auto remembered = rememberedCategory(memory, entry.key);
      if (!remembered || isNonSpendingCategory(*remembered)) return;
    }
    ++out.rows;
    // Growing to twice the index keeps resizes rare, and the new marks start at 0.
    if (c.entry >= seen.size()) seen.resize(c.entry * 2 + 64, 0);
    // Spent and received count apart: three purchases and one refund under one key give 4 rows and
    // 2 merchants.
    const uint8_t bit = expense ? 1 : 2;
    if (!(seen[c.entry] & bit)) {
      seen[c.entry] |= bit;
      ++out.merchants;
    }
  });
  return out;
}

UncategorisedCount uncategorisedCount(const LedgerColumns& columns, const Json& memory) {
  UncategorisedCount out;
  // Per merchant key: the types it was counted for (1 spent, 2 received),
  // and for received money whether the memory makes it count (4 asked, 8 it
  // does).
  std::vector<uint8_t> marks;
  // The automatic sources as the columns number them (None when no row has one).
  const LedgerTextPool& sources = columns.texts().sources;
  // find answers None for a source no row has, so a row's own None must be ruled out before
  // comparing; otherwise a category with no source would pass as automatic.
  const LedgerText automatic[] = {sources.find("auto"), sources.find("keyword"), sources.find("ai")};
  const auto& chunks = columns.chunks();
  for (size_t ci = 0; ci < chunks.size(); ++ci) {
    const LedgerColumns::Chunk& c = *chunks[ci];
    // The rows that may need a category: spent or received money outside a
    // pair, with no category or an automatic one. Their keys are worked out
    // together.
    uint64_t rows = 0;
    for (size_t k = 0; k < c.size; ++k) {
      const LedgerType type = c.type[k];
      if ((type != LedgerType::Expense && type != LedgerType::Received) || c.pair[k] != ledger_text::None) continue;
      if (c.category[k] != ledger_text::None) {
        const LedgerText source = c.categorySource[k];
        if (source == ledger_text::None || (source != automatic[0] && source != automatic[1] && source != automatic[2]))
          continue;
      }
      // One bit per row, so a chunk may hold at most 64 rows.
      rows |= uint64_t{1} << k;
    }
    if (!rows) continue;
    const LedgerText* keys = columns.merchants(ci, rows);
    // Each step clears the lowest set bit, so binary 10110 visits rows 1, 2 and 4. The loop ends
    // at zero, for which __builtin_ctzll is undefined.
    for (uint64_t left = rows; left; left &= left - 1) {
      const size_t k = static_cast<size_t>(__builtin_ctzll(left));
      const bool expense = c.type[k] == LedgerType::Expense;
      const LedgerText key = keys[k];
      if (key == ledger_text::None) continue;
      // Must come before the reference to the mark is taken, as a resize can move the storage.
      if (key >= marks.size()) marks.resize(key * 2 + 64, 0);
      uint8_t& mark = marks[key];
      if (!expense && !hasRefundWords(c.description(k))) {
        // The memory is asked once per key. A mark of 4 means asked and refused; 12 means later
        // rows count without another lookup.
        if (!(mark & 4)) {
          const auto remembered = rememberedCategory(memory, columns.merchantText(key));
          mark |= 4 | (remembered && !isNonSpendingCategory(*remembered) ? 8 : 0);
        }
        if (!(mark & 8)) continue;
      }
      ++out.rows;
      const uint8_t bit = expense ? 1 : 2;
      if (!(mark & bit)) {
        mark |= bit;
        ++out.merchants;
      }
    }
  }
  return out;
}

Json uncategorisedCountJson(const UncategorisedCount& c) {
  return Json::obj({{"merchants", Json(static_cast<double>(c.merchants))}, {"rows", Json(static_cast<double>(c.rows))}});
}

// Replaces whatever category a listed row has, even one that isn't automatic; the caller picks the
// ids.
Json setCategory(const Json& transactions, const Json& ids, std::string_view category) {
  if (!transactions.isArray()) return transactions;
  const auto wanted = idSet(ids);
  if (wanted.empty()) return transactions;
  JsonArrayEdit edit(transactions);
  for (size_t i = 0; i < edit.size(); ++i) {
    const Json& tx = edit[i];
    if (!wanted.count(recordText(tx, "id"))) continue;
    edit.set(i, tx.with("category", Json(category)).with("categorySource", Json("merchant")));
  }
  return edit.done();
}

// Keeps a name already stored and otherwise writes null. When there is nothing to learn, the
// memory passed in comes back as it was, even if it isn't an object.
Json teachMerchant(const Json& memory, std::string_view key, std::string_view category) {
  const Json base = memory.isObject() ? memory : Json::object();
  if (key.empty() || category.empty()) return memory;
  const Json* old = base.find(key);
  Json name = old && old->isObject() && old->get("name").isString() ? old->get("name") : Json();
  if (old && old->isObject() && recordText(*old, "category") == category && recordText(*old, "by") == "user" &&
      old->get("name").same(name))
    return memory;
  return base.with(key, Json::obj({{"category", Json(category)}, {"name", name}, {"by", "user"}}));
}

Json applyMerchantMemory(const Json& transactions, const Json& memory, const Json& categoryNames) {
  if (!transactions.isArray() || !memory.isObject() || memory.empty()) return transactions;
  JsonArrayEdit edit(transactions);
  for (size_t i = 0; i < edit.size(); ++i) {
    const Json& tx = edit[i];
    const std::string& type = typeOf(tx);
    if ((type != "expense" && type != "received") || !hasAutomaticCategory(tx)) continue;
    const std::string& description = recordText(tx, "description");
    // Received rows take only spending categories, so income from a merchant remembered under a
    // non-spending one stays untouched.
    auto category = type == "received" ? rememberedRefundCategory(description, memory)
                                       : rememberedCategory(memory, merchantKey(description));
    if (!category || !namesAllow(categoryNames, *category)) continue;
    edit.set(i, tx.with("category", Json(*category)).with("categorySource", Json("merchant")));
  }
  return edit.done();
}

MerchantAliases::MerchantAliases(const Json& aliases) {
  if (!aliases.isObject()) return;
  for (const auto& m : aliases.members()) {
    const std::string_view raw = m.first;
    // An empty raw text would be found in every description and rename them all.
    if (raw.empty() || !m.second.isString()) continue;
    entries_.emplace_back(lowered(raw), std::string(m.second.asString()));
  }
}

// Expects text already lowered, as the entries are. The first entry contained in it wins, not the
// longest: "coles" ahead of "coles express" also names "coles express 12".
const std::string* MerchantAliases::aliasFor(std::string_view loweredDescription) const {
  for (const auto& [raw, alias] : entries_)
    if (loweredDescription.find(raw) != std::string_view::npos) return &alias;
  return nullptr;
}

// Lowering serves only the search; without a match the description keeps its own case.
std::string displayName(const Json& aliases, std::string_view description) {
  const MerchantAliases names(aliases);
  const std::string* alias = names.empty() ? nullptr : names.aliasFor(lowered(description));
  return alias ? *alias : std::string(description);
}

// The key keeps its case, so "Kmart" and "KMART" are separate entries that match the same
// descriptions, and the earlier one wins.
Json withMerchantAlias(const Json& aliases, std::string_view raw, std::string_view alias) {
  const std::string r = trimText(raw), a = trimText(alias);
  if (r.empty() || a.empty()) return aliases;
  return (aliases.isObject() ? aliases : Json::object()).with(r, Json(a));
}

}  // namespace tolvar
