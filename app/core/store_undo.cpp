// Undo and redo of the transaction list and named settings.
#include "core/state_store.hpp"

#include "core/store_detail.hpp"

namespace tolvar {

using namespace store_detail;

// A settings value that is not an object is kept as null, which restoreFrom reads as a step with
// no settings to put back. Past kUndoSteps the oldest entries go from the front, since steps are
// taken from the back.
void StateStore::pushUndo(const Json& transactions, const Json& settings) {
  undo_.push_back({arrayOr(transactions), settings.isObject() ? settings : Json()});
  while (undo_.size() > kUndoSteps) undo_.pop_front();
  redo_.clear();
}

void StateStore::clearUndo() {
  undo_.clear();
  redo_.clear();
}

bool StateStore::undo(const std::string& now) { return restoreFrom(undo_, redo_, now); }
bool StateStore::redo(const std::string& now) { return restoreFrom(redo_, undo_, now); }

// Undo and redo are this one move with the two stacks swapped: the present state goes onto `to`
// before it is replaced, so the opposite call can come back to it.
bool StateStore::restoreFrom(std::deque<UndoEntry>& from, std::deque<UndoEntry>& to, const std::string& nowText) {
  if (from.empty()) return false;
  UndoEntry entry = std::move(from.back());
  from.pop_back();
  const Json now(nowText);
  const Json& current = arrayOr(state_.get("transactions"));

  Json currentSettings;
  // Just the settings this entry names are saved for the way back, with their present values: an
  // entry holding a = 1 while the state has a = 2 pushes a = 2.
  if (entry.settings.isObject()) {
    JsonMembers m;
    for (const auto& [key, value] : entry.settings.members()) m.emplace_back(key, state_.get(key));
    currentSettings = Json::object(std::move(m));
  }
  to.push_back({current, currentSettings});
  while (to.size() > kUndoSteps) to.pop_front();

  const JsonList& list = entry.transactions.items();
  const JsonList& held = current.items();
  std::unordered_map<std::string_view, const Json*> heldById;
  bool heldBuilt = false;
  JsonArray restored;
  restored.reserve(list.size());
  std::unordered_set<std::string_view> listIds;
  listIds.reserve(list.size());
  for (size_t k = 0; k < list.size(); ++k) {
    const Json& r = list[k];
    const std::string* id = recordIdOf(r);
    if (id) listIds.insert(*id);
    // An unchanged record at the same position keeps its updatedAt, and a list that matches
    // throughout never needs the map by id.
    if (!r.isObject() || (k < held.size() && held[k].same(r))) {
      restored.push_back(r);
      continue;
    }
    if (!heldBuilt) {
      heldBuilt = true;
      for (const Json& h : held)
        if (const std::string* hid = recordIdOf(h)) heldById[*hid] = &h;
    }
    const Json* h = nullptr;
    if (id) {
      auto it = heldById.find(*id);
      if (it != heldById.end()) h = it->second;
    }
    // A record that was changed or had gone is stamped with the time of this step; one that merely
    // moved is not.
    restored.push_back(h && h->same(r) ? r : r.with("updatedAt", now));
  }

  JsonArray tombstones;
  std::unordered_set<std::string> tombstoned;
  for (const Json& t : arrayOr(state_.get(DELETED_KEY)).items()) {
    const bool isTx = t.get("collection").isString() && t.get("collection").asString() == kTransactions;
    const Json& id = t.get("id");
    // A transaction that is back in the list must lose its tombstone, or it would be held as both
    // present and deleted.
    if (isTx && id.isString() && listIds.count(id.asString())) continue;
    if (isTx && id.isString()) tombstoned.insert(id.asString());
    tombstones.push_back(t);
  }
  for (const Json& h : held) {
    const std::string* id = recordIdOf(h);
    // Undoing an added transaction ends here: it is held but not in the restored list, so it gets
    // one tombstone, even if its id is held twice.
    if (!id || listIds.count(*id) || tombstoned.count(*id)) continue;
    tombstoned.insert(*id);
    tombstones.push_back(Json::obj({{"collection", Json(kTransactions)}, {"id", Json(*id)}, {"updatedAt", now},
                                    {"deletedAt", now}}));
  }

  Json doc = state_.with("transactions", Json::array(std::move(restored)))
                 .with(DELETED_KEY, Json::array(std::move(tombstones)));
  if (entry.settings.isObject()) {
    bool differs = false;
    for (const auto& [key, value] : entry.settings.members())
      if (stableJson(state_.get(key)) != stableJson(value)) differs = true;
    if (differs) {
      for (const auto& [key, value] : entry.settings.members()) doc = doc.with(key, value);
      doc = doc.with("settingsUpdatedAt", now);
    }
  }
  replace(doc);
  return true;
}

}  // namespace tolvar
