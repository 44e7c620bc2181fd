// Which receipt files the document still refers to.
#include "core/state_store.hpp"

#include <algorithm>

#include "core/store_detail.hpp"

namespace tolvar {

using namespace store_detail;

// Protected names are the union of names in the current document and names that undo or redo could
// bring back, so a receipt stays protected while either source mentions it.
Json StateStore::receiptGuard(std::string_view now) const {
  std::unordered_set<std::string> current, restorable, live;
  receiptNamesOf(state_.get("transactions"), current);
  receiptNamesOf(state_.get("receipts"), current);
  for (const auto* stack : {&undo_, &redo_})
    for (const UndoEntry& e : *stack) receiptNamesOf(e.transactions, restorable);
  // While nothing has been recorded as written, liveNames stays empty.
  if (written_.isObject()) {
    receiptNamesOf(written_.get("transactions"), live);
    receiptNamesOf(written_.get("receipts"), live);
  }
  std::unordered_set<std::string> protectedNames = current;
  protectedNames.insert(restorable.begin(), restorable.end());

  std::unordered_set<std::string> recent;
  const std::optional<double> nowMs = stampMillis(now);
  for (const Json& t : arrayOr(state_.get(DELETED_KEY)).items()) {
    const Json& c = t.get("collection");
    const Json& id = t.get("id");
    if (!c.isString() || !id.isString()) continue;
    if (c.asString() != "transactions" && c.asString() != "receipts") continue;
    // A falsy deletedAt, such as null or an empty text, falls back to updatedAt.
    const Json& when = isTruthy(t.get("deletedAt")) ? t.get("deletedAt") : t.get("updatedAt");
    const std::optional<double> at = when.isString() ? stampMillis(when.asString()) : std::nullopt;
    if (!nowMs || !at) continue;
    // The limit is strict: a deletion exactly seven days old is left out, while one stamped later
    // than now gives a negative age and is kept.
    if (*nowMs - *at < 7 * 86400000.0) recent.insert(id.asString());
  }
  return Json::obj({{"protectedNames", sortedNames(protectedNames)},
                    {"protectedTxIds", sortedNames(recent)},
                    {"liveNames", sortedNames(live)},
                    {"restorableNames", sortedNames(restorable)},
                    {"canRedo", Json(canRedo())}});
}

}  // namespace tolvar
