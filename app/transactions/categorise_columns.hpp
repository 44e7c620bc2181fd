// What the categorisation views read from every transaction, kept per chunk
// of the transaction list (by the chunk's identity): the merchant key's entry
// and a few flags. A view asked again for the same list reads these columns
// instead of the records; one changed record rebuilds one chunk's columns.
#pragma once

#include <cstdint>
#include <functional>

#include "core/json.hpp"

namespace tolvar {

struct TxColumn {
  uint32_t entry = 0;  // index of the description's key entry (entryAt)
  uint8_t flags = 0;
};
enum TxFlag : uint8_t {
  kMayNeedCategory = 1,   // an external expense or received with no or an automatic category
  kExpense = 2,           // of type "expense" (else "received", when kMayNeedCategory)
  kHasRefundWords = 4,       // the description has refund words
  kNeedsProfile = 8,
  kNeedsAccount = 16,
};

// Calls `fn` for every transaction with its column, in list order.
void forEachColumn(const Json& transactions, const std::function<void(const Json& tx, const TxColumn& c)>& fn);
// Forgets every chunk's columns. Emptying the merchant caches keeps what the
// records say and forgets only the key entries.
void clearTransactionColumns();

}  // namespace tolvar
