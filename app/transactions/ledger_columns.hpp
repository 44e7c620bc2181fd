// Typed ledger columns: the hot fields of every transaction, read once and
// kept as plain numbers, so that a view walking 100,000 transactions reads
// arrays instead of looking members up by name in each record.
//
//   const auto cols = ledgerColumns(state.get("transactions"));
//   for (const LedgerColumns::Chunk& c : cols->chunks())
//     for (size_t k = 0; k < c.size; ++k)
//       if (c.day[k] <= today) sums[c.account[k]] += c.cents[k];
//
// Rows follow the list's order; row i is column chunk i / 64, slot i % 64,
// as in the list's own chunks. Texts (accounts, categories, profiles, pair
// ids) are small numbers into one pool per kind of text, the same text the
// same number in every version of the list; `LedgerText::None` (0) is a
// missing or empty text.
//
// The columns of a list are cached: asked again for the same list, the same
// columns come back. Asked for a new version of the list, column chunks whose
// array chunk is the identical one are taken as they are, and in the other
// chunks a record that is the identical one as in the last version (matched
// through JsonList::commonEnds and, for what lies between, by identity) has
// its entries copied; only records that are new are read. So one changed
// record reads one record and rebuilds one column chunk, and a record added
// in front (which shifts every chunk) reads one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

// A transaction's type, as stored or as effectiveType reads it. Other: a
// missing type or one outside the table.
enum class LedgerType : uint8_t { Other, Expense, Income, Received, Sent, Transfer, Invest, Save };
LedgerType ledgerTypeOf(std::string_view code);
// The type's code ("expense"...); "" for Other.
std::string_view ledgerTypeCode(LedgerType t);

// What a transaction's balance effect hangs on beyond its type and amount
// (LedgerColumns::Chunk::balance), one bit each.
namespace ledger_balance {
inline constexpr uint8_t SetAside = 1;     // `setAside` is truthy
inline constexpr uint8_t BankSourced = 2;  // a non-empty `upId` or `bankTxId`
inline constexpr uint8_t FromFile = 4;     // `importedFrom` is truthy
inline constexpr uint8_t ImportedAs = 8;   // `importedAs` is a non-empty array
inline constexpr uint8_t MovedOut = 16;    // `movedOut` is an object
inline constexpr uint8_t PlainDate = 32;   // `date` is exactly YYYY-MM-DD, a real calendar day
}  // namespace ledger_balance

// Creation time read from a record id: the number written in base 36 in its
// first 11 characters; 0 when unreadable.
int64_t idCreationTime(std::string_view id);
// A date written exactly YYYY-MM-DD (digits, no trimming, any month and day)
// as the number YYYYMMDD, else -1: such dates compare as their texts do, so
// comparing the numbers decides what comparing the texts would.
int32_t ledgerDateKey(std::string_view date);

using LedgerText = uint32_t;
namespace ledger_text {
inline constexpr LedgerText None = 0;
}

// Texts of one kind, each held once, numbered in order of first sight.
// Append-only, so numbers stay valid for every columns built on the pool.
class LedgerTextPool {
 public:
  LedgerTextPool();
  // The number of `text`, adding it when new; None for empty text.
  LedgerText intern(std::string_view text);
  // The number of `text`, or None when the pool has never seen it.
  LedgerText find(std::string_view text) const;
  std::string_view text(LedgerText id) const { return texts_[id]; }
  size_t size() const { return texts_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
  };
  std::vector<std::string_view> texts_;   // by number; views into `store_`
  std::vector<std::unique_ptr<char[]>> store_;
  std::unordered_map<std::string_view, LedgerText, Hash, std::equal_to<>> ids_;
};

struct LedgerTextPools {
  LedgerTextPool accounts;    // account, toAccount, fromAccount
  LedgerTextPool categories;  // category
  LedgerTextPool profiles;    // profile as stored (profileOf reads None as "Personal")
  LedgerTextPool pairs;       // transferPairId
  LedgerTextPool merchants;   // merchant keys, once the merchant rule fills them
};

class LedgerColumns {
 public:
  static constexpr size_t kChunkSize = JsonList::kChunkSize;
  // A date that is no YYYY-MM-DD calendar date.
  static constexpr int32_t kNoDay = std::numeric_limits<int32_t>::min();

  // The entries of up to 64 consecutive rows.
  struct Chunk {
    size_t size = 0;
    int32_t day[kChunkSize];            // dayNumber(date), or kNoDay
    int32_t dateKey[kChunkSize];        // ledgerDateKey(date)
    int64_t cents[kChunkSize];          // signed whole cents: directionSign x round(|amount| x 100)
    int64_t magnitude[kChunkSize];      // round(|amount| x 100), a text amount by its money value; 0 for none
    // ledger_balance bits: PlainDate when the columns are built, the others
    // read from a row's record the first time a view asks for that row
    // (balance(i)), so a view that needs them for a few rows (the set-asides
    // among the transfers) does not pay for reading every record's members.
    mutable uint8_t balance[kChunkSize];
    mutable uint64_t recordBitsRead = 0;  // one bit per row, by slot
    LedgerType type[kChunkSize];        // the stored type
    LedgerType effective[kChunkSize];   // effectiveType (income in category Transfer is received)
    int8_t direction[kChunkSize];       // +1 in, -1 out, 0 none: directionSign
    LedgerText account[kChunkSize];
    LedgerText toAccount[kChunkSize];
    LedgerText fromAccount[kChunkSize];
    LedgerText category[kChunkSize];
    LedgerText profile[kChunkSize];
    LedgerText pair[kChunkSize];        // transferPairId
    LedgerText merchant[kChunkSize];    // None until the merchant key rule fills it
    double amount[kChunkSize];          // the amount as stored; NaN when it is no number
    // The record's own id, description and notes members (a null value
    // when absent), valid while these columns (which keep the list, and so
    // the records) live. Only their places are taken while building: their
    // texts are read when asked for, by the few views that show them.
    const Json* idValue[kChunkSize];
    const Json* descriptionValue[kChunkSize];
    const Json* notesValue[kChunkSize];
    // The texts ("" when missing or not text) and idCreationTime(id).
    std::string_view description(size_t k) const { return textOf(descriptionValue[k]); }
    std::string_view notes(size_t k) const { return textOf(notesValue[k]); }
    // Creation times are read for the whole chunk the first time one is
    // asked for (the ledger's sort), and kept with the chunk.
    int64_t created(size_t k) const {
      if (!createdRead) {
        for (size_t r = 0; r < size; ++r) createdAt[r] = idCreationTime(textOf(idValue[r]));
        createdRead = true;
      }
      return createdAt[k];
    }
    mutable int64_t createdAt[kChunkSize];
    mutable bool createdRead = false;
    static std::string_view textOf(const Json* v) { return v->isString() ? std::string_view(v->asString()) : std::string_view(); }
  };
  using ChunkPtr = std::shared_ptr<const Chunk>;

  // The list the columns describe (kept alive, so record identities stay
  // valid cache keys).
  const Json& list() const { return list_; }
  size_t size() const { return size_; }
  const std::vector<ChunkPtr>& chunks() const { return chunks_; }
  const LedgerTextPools& texts() const { return *pools_; }

  // Entries of row i.
  int32_t day(size_t i) const { return at(i).day[slot(i)]; }
  int32_t dateKey(size_t i) const { return at(i).dateKey[slot(i)]; }
  int64_t created(size_t i) const { return at(i).created(slot(i)); }
  int64_t cents(size_t i) const { return at(i).cents[slot(i)]; }
  int64_t magnitude(size_t i) const { return at(i).magnitude[slot(i)]; }
  uint8_t balance(size_t i) const {
    const Chunk& c = at(i);
    if (!(c.recordBitsRead >> slot(i) & 1)) readBalanceBits(i);
    return c.balance[slot(i)];
  }
  LedgerType type(size_t i) const { return at(i).type[slot(i)]; }
  LedgerType effective(size_t i) const { return at(i).effective[slot(i)]; }
  int direction(size_t i) const { return at(i).direction[slot(i)]; }
  LedgerText account(size_t i) const { return at(i).account[slot(i)]; }
  LedgerText toAccount(size_t i) const { return at(i).toAccount[slot(i)]; }
  LedgerText fromAccount(size_t i) const { return at(i).fromAccount[slot(i)]; }
  LedgerText category(size_t i) const { return at(i).category[slot(i)]; }
  LedgerText profile(size_t i) const { return at(i).profile[slot(i)]; }
  LedgerText pair(size_t i) const { return at(i).pair[slot(i)]; }
  LedgerText merchant(size_t i) const { return at(i).merchant[slot(i)]; }
  double amount(size_t i) const { return at(i).amount[slot(i)]; }
  std::string_view description(size_t i) const { return at(i).description(slot(i)); }
  std::string_view notes(size_t i) const { return at(i).notes(slot(i)); }

  std::string_view accountText(LedgerText id) const { return pools_->accounts.text(id); }
  std::string_view categoryText(LedgerText id) const { return pools_->categories.text(id); }
  std::string_view profileText(LedgerText id) const { return pools_->profiles.text(id); }
  std::string_view pairText(LedgerText id) const { return pools_->pairs.text(id); }

  // What the build of these columns read, for tests: column chunks made
  // anew, and records read (the rest were copied or shared).
  size_t chunksBuilt() const { return chunksBuilt_; }
  size_t recordsRead() const { return recordsRead_; }

  // The columns of `list` made from nothing (no cache), or with `previous`
  // (columns of an earlier version of the list, on the same pools) as the
  // source of what is unchanged.
  static std::shared_ptr<const LedgerColumns> build(const Json& list, const LedgerColumns* previous,
                                                    std::shared_ptr<LedgerTextPools> pools);

 private:
  const Chunk& at(size_t i) const { return *chunks_[i / kChunkSize]; }
  void readBalanceBits(size_t row) const;
  static size_t slot(size_t i) { return i % kChunkSize; }

  Json list_;
  size_t size_ = 0;
  std::vector<ChunkPtr> chunks_;
  std::vector<JsonList::ChunkPtr> sources_;  // the array chunk each column chunk was made from
  std::shared_ptr<LedgerTextPools> pools_;
  size_t chunksBuilt_ = 0, recordsRead_ = 0;
};

// The columns of a transactions list (an array; anything else reads as an
// empty list), from the engine's cache.
std::shared_ptr<const LedgerColumns> ledgerColumns(const Json& transactions);
// Empties the cache (engineDropCaches calls it; registerLedgerOps registers it).
void dropLedgerColumns();

}  // namespace tolvar
