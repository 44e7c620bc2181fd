#include "transactions/categorise_columns.hpp"

#include <array>
#include <unordered_map>

#include "transactions/categorise_memory.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/categorise_text_table.hpp"
#include "transactions/categorise_triage.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// Two layers: what the records say (read once per chunk: the description
// and the flags), and the key entries of the descriptions, which are worked
// out again whenever the merchant caches were emptied.
struct ChunkColumns {
  JsonList::ChunkPtr chunk;  // keeps the chunk alive, so its address is not reused
  uint64_t epoch = 0;        // the merchant caches' epoch the entries belong to
  std::array<uint32_t, JsonList::kChunkSize> descriptions{};  // ids in the dictionary
  std::array<TxColumn, JsonList::kChunkSize> rows;
};

// The descriptions as a dictionary: each distinct text once, with its key
// entry for the current epoch, so keys are worked out per distinct text.
struct Dictionary {
  TextTable ids;
  std::vector<uint32_t> entry;
  std::vector<uint64_t> epoch;
  uint32_t idOf(std::string_view text) {
    const uint64_t h = textHash(text);
    if (auto found = ids.find(text, h)) return *found;
    const uint32_t id = static_cast<uint32_t>(entry.size());
    ids.insert(text, h, id);
    entry.push_back(0);
    epoch.push_back(0);
    return id;
  }
  uint32_t entryOf(uint32_t id, uint64_t now) {
    if (epoch[id] != now) {
      entry[id] = bulkEntryIndex(ids.textAt(id));
      epoch[id] = now;
    }
    return entry[id];
  }
};

struct ColumnCache {
  std::unordered_map<const void*, ChunkColumns> byChunk;
  Dictionary dictionary;
};
ColumnCache& cache() {
  static ColumnCache c;
  return c;
}
// Several lists' worth of chunks; emptied when full, like the key caches.
constexpr size_t kChunkLimit = 8192;
constexpr size_t kDictionaryLimit = 400000;

const std::string& textOf(const Json& v) {
  static const std::string none;
  return v.isString() ? v.asString() : none;
}

// One walk over the record's members for the fields every row is asked
// about; the rarer questions go through the transaction model itself.
TxColumn columnOf(const Json& tx, const std::string*& descriptionOut) {
  TxColumn c;
  static const std::string none;
  descriptionOut = &none;
  if (!tx.isObject()) return c;
  const std::string *description = nullptr, *type = nullptr, *category = nullptr, *source = nullptr,
                    *profile = nullptr, *account = nullptr, *fromAccount = nullptr;
  for (const auto& [k, v] : tx.members()) {
    switch (k.size()) {
      case 4:
        if (k == "type") type = &textOf(v);
        break;
      case 7:
        if (k == "profile") profile = &textOf(v);
        else if (k == "account") account = &textOf(v);
        break;
      case 8:
        if (k == "category") category = &textOf(v);
        break;
      case 11:
        if (k == "description") description = &textOf(v);
        else if (k == "fromAccount") fromAccount = &textOf(v);
        break;
      case 14:
        if (k == "categorySource") source = &textOf(v);
        break;
    }
  }
  auto text = [](const std::string* s) -> const std::string& { return s ? *s : none; };
  descriptionOut = &text(description);
  const bool expense = text(type) == "expense";
  const bool automatic = text(category).empty() || text(source) == "auto" || text(source) == "keyword" ||
                         text(source) == "ai";
  if ((expense || text(type) == "received") && automatic && isExternalFlow(tx)) {
    c.flags |= kMayNeedCategory;
    if (expense) c.flags |= kExpense;
    else if (hasRefundWords(text(description))) c.flags |= kHasRefundWords;
  }
  if (text(profile) == kUnassigned && needsProfile(tx)) c.flags |= kNeedsProfile;
  if (text(account) == kUnassigned || text(fromAccount) == kUnassigned) c.flags |= kNeedsAccount;
  return c;
}

}  // namespace

void forEachColumn(const Json& transactions, const std::function<void(const Json& tx, const TxColumn& c)>& fn) {
  if (!transactions.isArray()) return;
  startBulkKeys();
  ColumnCache& cc = cache();
  const uint64_t epoch = merchantCacheEpoch();
  const JsonList& list = transactions.items();
  const auto& chunks = list.chunks();
  if (cc.byChunk.size() + chunks.size() > kChunkLimit || cc.dictionary.entry.size() > kDictionaryLimit) {
    cc.byChunk.clear();
    cc.dictionary = Dictionary{};
  }
  for (size_t k = 0; k < chunks.size(); ++k) {
    const size_t first = k << JsonList::kChunkBits;
    const size_t n = std::min(JsonList::kChunkSize, list.size() - first);
    const JsonList::Chunk& chunk = *chunks[k];
    ChunkColumns& cols = cc.byChunk[chunks[k].get()];
    // A chunk not yet seen, or whose entries were forgotten. Every slot is
    // read, so lists of different lengths sharing a chunk agree.
    if (!cols.chunk) {
      cols.chunk = chunks[k];
      for (size_t i = 0; i < JsonList::kChunkSize; ++i) {
        const std::string* description;
        cols.rows[i] = columnOf(chunk[i], description);
        cols.descriptions[i] = cc.dictionary.idOf(*description);
      }
    }
    if (cols.epoch != epoch) {
      cols.epoch = epoch;
      for (size_t i = 0; i < JsonList::kChunkSize; ++i)
        cols.rows[i].entry = cc.dictionary.entryOf(cols.descriptions[i], epoch);
    }
    for (size_t i = 0; i < n; ++i) fn(chunk[i], cols.rows[i]);
  }
}

void clearTransactionColumns() {
  cache().byChunk.clear();
  cache().dictionary = Dictionary{};
}

}  // namespace tolvar
