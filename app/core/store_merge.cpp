// The merge of two copies of the document, record by record.
#include "core/state_store.hpp"

#include <algorithm>

#include "core/store_rules.hpp"
#include "core/store_detail.hpp"

namespace tolvar {

using namespace store_detail;

// Merging starts from the local copy, lays the remote records over it by id, then takes the
// settings from one side as a block. Two repairs follow, and the records they replace get the
// merge's own stamp, so they count as newer than both inputs' copies. The counts and ids gathered
// on the way decide at the end whether the result must be pushed. The JSON form carries the merged
// document only on request.
Json MergeResult::toJson(bool withState) const {
  JsonMembers s, a;
  for (size_t i = 0; i < COLLECTIONS.size(); ++i) {
    const MergeCounts& c = stats[i];
    s.emplace_back(std::string(COLLECTIONS[i]), Json::obj({{"added", c.added},
                                                             {"updated", c.updated},
                                                             {"unchanged", c.unchanged},
                                                             {"conflicts", c.conflicts},
                                                             {"localOnly", c.localOnly}}));
    JsonArray ids;
    for (const auto& id : ahead[i]) ids.emplace_back(id);
    a.emplace_back(std::string(COLLECTIONS[i]), Json::array(std::move(ids)));
  }
  JsonMembers m;
  if (withState) m.emplace_back("state", state);
  m.emplace_back("stats", Json::object(std::move(s)));
  m.emplace_back("owesPush", Json(owesPush));
  m.emplace_back("ahead", Json::object(std::move(a)));
  return Json::object(std::move(m));
}

namespace {

// Which of two differing copies of a record wins: the later stamp, then the
// deleted one, then the smaller id, then the smaller canonical text (the
// local copy when even those are equal). True when the remote copy wins.
bool remoteWins(const Json& local, const Json& remote) {
  const int byStamp = compareUtf16(stampOf(remote), stampOf(local));
  if (byStamp != 0) return byStamp > 0;
  const bool ld = isDeleted(local), rd = isDeleted(remote);
  if (ld != rd) return rd;
  const std::string* li = recordIdOf(local);
  const std::string* ri = recordIdOf(remote);
  // A missing id counts as empty text. Within the merge both copies were matched by id, so this
  // step always ties there and the canonical text decides.
  const int byId = compareUtf16(ri ? *ri : "", li ? *li : "");
  if (byId != 0) return byId < 0;
  return compareUtf16(stableJson(remote), stableJson(local)) < 0;
}

// Stamps the records of `after` that are not the identical objects at the
// same place (or under the same id) in `before`.
Json stampChangedRecords(const Json& before, const Json& after, const Json& now) {
  if (after.same(before) || !after.isArray()) return after;
  const JsonList& olds = arrayOr(before).items();
  const JsonList& items = after.items();
  std::unordered_map<std::string_view, const Json*> byId;
  // Equal lengths are compared place by place, so the id map is needed only when records came or
  // went. Its keys are views into `before`, which outlives it.
  if (olds.size() != items.size())
    for (const Json& r : olds)
      if (const std::string* id = recordIdOf(r)) byId[*id] = &r;
  JsonArrayEdit out(after);
  for (size_t k = 0; k < items.size(); ++k) {
    const Json& r = items[k];
    if (!r.isObject()) continue;
    const Json* prev = nullptr;
    if (olds.size() == items.size()) {
      prev = &olds[k];
    } else if (const std::string* id = recordIdOf(r)) {
      auto it = byId.find(*id);
      if (it != byId.end()) prev = it->second;
    }
    // Identity decides, not content: a rebuilt record with equal fields is stamped, and so is one
    // with no earlier counterpart.
    if (prev && prev->same(r)) continue;
    out.set(k, r.with("updatedAt", now));
  }
  return out.done();
}

}  // namespace

MergeResult mergeDocuments(const Json& local, const Json& remote, std::string_view nowText) {
  MergeResult result;
  const Json now{std::string(nowText)};
  Json doc = local.isObject() ? local : Json::object();
  bool changedByRepair = false;

  for (size_t ci = 0; ci < COLLECTIONS.size(); ++ci) {
    const std::string_view c = COLLECTIONS[ci];
    MergeCounts& counts = result.stats[ci];
    JsonArray merged;
    std::unordered_map<std::string, size_t> at;
    for (const Json& r : arrayOr(local.get(c)).items()) {
      const std::string* id = recordIdOf(r);
      if (!id) continue;
      // A repeated local id keeps its first place and its last content: ids a, b, a give two
      // records, with the second a in front. Records without an id are dropped.
      auto [it, fresh] = at.emplace(*id, merged.size());
      if (fresh) merged.push_back(r);
      else merged[it->second] = r;
    }
    // Places below this count hold local records; places from it on hold records added from the
    // remote.
    const size_t localCount = merged.size();
    std::vector<bool> seen(localCount, false);
    for (const Json& r : arrayOr(remote.get(c)).items()) {
      const std::string* id = recordIdOf(r);
      if (!id) continue;
      auto it = at.find(*id);
      if (it == at.end()) {
        // Indexed at once, so a second remote record with this id is compared with the first
        // instead of being added twice.
        at.emplace(*id, merged.size());
        merged.push_back(r);
        ++counts.added;
        continue;
      }
      // A place past the local ones has no flag, and writing one would run off the end of `seen`.
      if (it->second < localCount) seen[it->second] = true;
      const Json& mine = merged[it->second];
      // Equal content under different stamps is not unchanged: with a later remote stamp it counts
      // as updated.
      if (stampOf(mine) == stampOf(r) && isDeleted(mine) == isDeleted(r) && sameRecord(mine, r)) {
        ++counts.unchanged;
      } else if (remoteWins(mine, r)) {
        merged[it->second] = r;
        ++counts.updated;
      } else {
        ++counts.conflicts;
        // Lists records whose local copy won; records the remote lacks altogether are only
        // counted, as localOnly.
        result.ahead[ci].push_back(*id);
      }
    }
    for (bool s : seen)
      if (!s) ++counts.localOnly;
    doc = doc.with(c, Json::array(std::move(merged)));
  }
  doc = doc.without(DELETED_KEY);

  const std::string c = settingsStamp(local), u = settingsStamp(remote);
  const int order = compareUtf16(u, c);
  if (order > 0 ||
      (!u.empty() && order == 0 && stableJson(comparedSettings(remote)) != stableJson(comparedSettings(local)))) {
    // Removal comes first, so a setting the remote no longer has disappears instead of surviving
    // from the local copy.
    for (const auto& [key, value] : local.members())
      if (isComparedSettingKey(key) && !remote.has(key)) doc = doc.without(key);
    for (const auto& [key, value] : remote.members())
      if (isComparedSettingKey(key)) doc = doc.with(key, value);
    doc = doc.with("settingsUpdatedAt", remote.get("settingsUpdatedAt"));
  }

  // Pair repair over the live transactions; repaired ones are stamped.
  {
    const JsonList& all = doc.get("transactions").items();
    JsonArray live;
    std::vector<size_t> where;
    for (size_t i = 0; i < all.size(); ++i)
      if (!isDeleted(all[i])) {
        live.push_back(all[i]);
        where.push_back(i);
      }
    const Json liveList = Json::array(std::move(live));
    const Json repaired = storeRules().repairPairs(Json(), liveList);
    if (!repaired.same(liveList)) {
      const Json stamped = stampChangedRecords(liveList, repaired, now);
      JsonArray next;
      if (stamped.size() == where.size()) {
        // With the count unchanged, each live record returns to its old place: for live, deleted,
        // live, `where` is 0, 2 and the second repaired record goes to place 2.
        next = all.toVector();
        for (size_t k = 0; k < where.size(); ++k) next[where[k]] = stamped[k];
      } else {
        // Once the count differs the old places mean nothing, so deleted records go first and the
        // live list follows.
        for (const Json& r : all)
          if (isDeleted(r)) next.push_back(r);
        for (const Json& r : stamped.items()) next.push_back(r);
      }
      doc = doc.with("transactions", Json::array(std::move(next)));
      changedByRepair = true;
    }
  }
  // Account names left in older records become ids.
  {
    const Json resolved = storeRules().resolveAccountNames(doc);
    if (!resolved.same(doc)) {
      Json next = resolved;
      // Only these three lists are stamped, each against `doc` as it stood before the names were
      // resolved.
      for (std::string_view c2 : {std::string_view("transactions"), std::string_view("holdings"),
                                  std::string_view("pledges")})
        next = next.with(c2, stampChangedRecords(doc.get(c2), resolved.get(c2), now));
      doc = next;
      changedByRepair = true;
    }
  }

  // Records merely added or updated from the remote owe nothing; a repair, later local settings,
  // or a record the remote lacks or holds in a losing copy does.
  bool owes = changedByRepair || compareUtf16(c, u) > 0;
  for (const auto& s : result.stats) owes = owes || s.localOnly > 0 || s.conflicts > 0;
  result.owesPush = owes;
  result.state = std::move(doc);
  return result;
}

}  // namespace tolvar
