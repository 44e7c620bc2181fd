// Change stamping: fold, pair repair and `updatedAt` on what a change touched.
#include "core/state_store.hpp"

#include <unordered_map>

#include "core/store_rules.hpp"
#include "core/store_detail.hpp"

namespace tolvar {

namespace store_detail {

// Only the stretch between the ends shared by both lists is examined. With 10 old records and one
// appended, p is 10 and s is 0, so just index 10 is visited.
Json stampCollection(std::string_view collection, const Json& before, const Json& after, const Json& now,
                     IdSource& ids) {
  const JsonList& olds = arrayOr(before).items();
  const JsonList& items = after.items();
  const auto ends = JsonList::commonEnds(olds, items);
  const size_t p = ends.first, s = ends.second;
  const size_t newEnd = items.size() - s, oldEnd = olds.size() - s;
  const bool aligned = newEnd - p == oldEnd - p;
  // Held records of the changed middle by id, built only when positions do
  // not line up.
  std::unordered_map<std::string_view, const Json*> held;
  bool heldBuilt = false;
  // Tries the old record at the same position first, which is enough for edits in place, then
  // falls back to the map. If old ids repeat, the map holds the last one.
  auto heldFor = [&](size_t k, const std::string& id) -> const Json* {
    if (aligned) {
      const std::string* oid = recordIdOf(olds[k]);
      if (oid && *oid == id) return &olds[k];
    }
    if (!heldBuilt) {
      heldBuilt = true;
      for (size_t i = p; i < oldEnd; ++i)
        if (const std::string* oid = recordIdOf(olds[i])) held[*oid] = &olds[i];
    }
    if (held.empty()) return nullptr;
    auto it = held.find(id);
    return it == held.end() ? nullptr : it->second;
  };

  JsonArrayEdit out(after);
  for (size_t k = p; k < newEnd; ++k) {
    const Json& r = items[k];
    if (!r.isObject()) continue;
    Json next;
    const std::string* id = recordIdOf(r);
    const Json* prev = id ? heldFor(k, *id) : nullptr;
    if (!isTruthy(r.get("id"))) {
      // A record without an id is new: it gets one.
      next = r.with("id", Json(ids.next())).with("updatedAt", now);
    } else if (prev) {
      // A record that merely moved within the list is still the same value and keeps its stamp.
      if (prev->same(r)) continue;
      // The rule runs before the stamp is set, so the new time lands on whatever record it
      // returns.
      next = collection == kTransactions ? storeRules().keepFingerprint(*prev, r) : r;
      next = next.with("updatedAt", now);
    } else {
      // Reached by an id not held in the changed middle, or by a truthy id that is not a string. A
      // stamp the record already carries is kept.
      const Json* stamp = recordStamp(r);
      if (stamp && isTruthy(*stamp)) continue;
      next = r.with("updatedAt", now);
    }
    out.set(k, std::move(next));
  }
  return out.done();
}

// The first pass finds compared keys that were added or given another value; the second finds
// those that were removed, which the first cannot see.
bool settingsChanged(const Json& before, const Json& after) {
  for (const auto& [key, value] : after.members()) {
    if (!isComparedSettingKey(key)) continue;
    const Json* old = before.find(key);
    if (!old || !old->same(value)) return true;
  }
  if (before.isObject())
    for (const auto& [key, value] : before.members())
      if (isComparedSettingKey(key) && !after.has(key)) return true;
  return false;
}

Json comparedSettings(const Json& doc) {
  JsonMembers m;
  if (doc.isObject())
    for (const auto& [key, value] : doc.members())
      if (isComparedSettingKey(key)) m.emplace_back(key, value);
  return Json::object(std::move(m));
}

std::string settingsStamp(const Json& doc) {
  const Json& s = doc.get("settingsUpdatedAt");
  return s.isString() ? s.asString() : std::string();
}

// Adds to the set without clearing it, so callers can gather several lists. "receipt:a.jpg" yields
// "a.jpg", while a bare "receipt:" yields nothing.
void receiptNamesOf(const Json& list, std::unordered_set<std::string>& out) {
  for (const Json& r : arrayOr(list).items()) {
    const Json& ref = r.get("receipt");
    if (!ref.isString()) continue;
    const std::string& text = ref.asString();
    if (text.rfind("receipt:", 0) == 0 && text.size() > 8) out.insert(text.substr(8));
  }
}

// Sorting gives a stable result, since an unordered set has no defined order.
Json sortedNames(const std::unordered_set<std::string>& names) {
  std::vector<std::string> v(names.begin(), names.end());
  std::sort(v.begin(), v.end());
  JsonArray a;
  a.reserve(v.size());
  for (auto& n : v) a.emplace_back(std::move(n));
  return Json::array(std::move(a));
}

}  // namespace store_detail

using namespace store_detail;

std::optional<double> stampMillis(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS.sssZ
  if (s.size() != 24 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
      s[19] != '.' || s[23] != 'Z')
    return std::nullopt;
  auto num = [&](size_t at, size_t n, long& out) {
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  long y, mo, d, h, mi, se, ms;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, se) ||
      !num(20, 3, ms))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  // Years are counted from March, so a leap day falls at the end of its year and needs no special
  // case. January and February belong to the year before.
  const long yy = y - (mo <= 2);
  // An era is 400 years, or 146097 days; the adjustment for negative years makes the division
  // round down. For 1970-01-01, yy is 1969, era 4, yoe 369, doy 306 and doe 135080, so days comes
  // to 0.
  const long era = (yy >= 0 ? yy : yy - 399) / 400;
  const long yoe = yy - era * 400;
  const long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const double days = static_cast<double>(era * 146097 + doe - 719468);
  return days * 86400000.0 + static_cast<double>(h * 3600000 + mi * 60000 + se * 1000 + ms);
}

// Looks at the last member first, which saves a search when the stamp is there. The pointer refers
// into the record and must not outlive it.
const Json* recordStamp(const Json& record) {
  if (!record.isObject() || record.empty()) return nullptr;
  const JsonSlot& last = record.members().back();
  return last.first == "updatedAt" ? &last.second : record.find("updatedAt");
}

// Remembers the positions of one list between calls, so repeated lookups in the same list cost one
// hash probe each. The cached list also keeps alive the id texts that the map's keys view. Gives
// -1 for an unknown id or a value that is not an array.
long findRecordIndex(const Json& list, std::string_view id) {
  struct Positions {
    Json list;
    std::unordered_map<std::string_view, size_t> at;
  };
  static Positions cache;
  if (!list.isArray()) return -1;
  const JsonList& items = list.items();
  if (!cache.list.same(list)) {
    // A new array that holds the same ids at the same places (records
    // replaced in place) keeps the positions; anything else rebuilds them.
    bool keep = cache.list.isArray() && cache.list.size() == items.size();
    std::pair<size_t, size_t> ends{0, 0};
    if (keep) {
      const JsonList& olds = cache.list.items();
      ends = JsonList::commonEnds(olds, items);
      // Only the differing middle needs its ids compared: replacing record 5 of 100 leaves ends of
      // 5 and 94, so one pair is checked.
      for (size_t k = ends.first; keep && k < items.size() - ends.second; ++k) {
        const std::string* a = recordIdOf(olds[k]);
        const std::string* b = recordIdOf(items[k]);
        keep = (!a && !b) || (a && b && *a == *b);
      }
    }
    Positions next;
    next.list = list;
    if (keep) {
      // The keys are views into the records' ids: those of replaced records
      // move to the new records' texts.
      next.at = std::move(cache.at);
      const JsonList& olds = cache.list.items();
      for (size_t k = ends.first; k < items.size() - ends.second; ++k) {
        if (olds[k].same(items[k])) continue;
        const std::string* b = recordIdOf(items[k]);
        if (!b) continue;
        auto it = next.at.find(*b);
        // The entry is erased and added again because its key must view the new record's text;
        // changing just the value would leave it viewing the old one, which may be freed once the
        // cache is replaced. The position test skips later duplicates of an id.
        if (it != next.at.end() && it->second == k) {
          next.at.erase(it);
          next.at.emplace(*b, k);
        }
      }
    } else {
      next.at.reserve(items.size());
      // emplace keeps an existing entry, so for duplicate ids the first position is the one found.
      for (size_t k = 0; k < items.size(); ++k)
        if (const std::string* rid = recordIdOf(items[k])) next.at.emplace(*rid, k);
    }
    cache = std::move(next);
  }
  auto it = cache.at.find(id);
  return it == cache.at.end() ? -1 : static_cast<long>(it->second);
}

// Folding and pair repair come before stamping, so records they alter are compared with the
// current document and stamped like the caller's own edits.
Json stampChange(const Json& current, const Json& next, const ChangeContext& ctx) {
  Json doc = storeRules().foldSavingsGoals(next, ctx.today);
  const Json& list = doc.get("transactions");
  const Json& before = current.get("transactions");
  const Json repaired = storeRules().repairPairs(before.isArray() ? before : Json(), arrayOr(list));
  if (!repaired.same(list)) doc = doc.with("transactions", repaired);

  // Reuses the caller's value when its text matches, so stamped records can share it.
  const Json now = ctx.nowValue.isString() && ctx.nowValue.asString() == ctx.now ? ctx.nowValue : Json(ctx.now);
  IdSource ids(ctx.random);
  for (std::string_view c : COLLECTIONS) {
    const Json& after = doc.get(c);
    // A collection that is still the same value as before is skipped without looking at its
    // records.
    if (!after.isArray() || after.same(current.get(c))) continue;
    Json stamped = stampCollection(c, current.get(c), after, now, ids);
    if (!stamped.same(after)) doc = doc.with(c, std::move(stamped));
  }
  if (settingsChanged(current, doc)) doc = doc.with("settingsUpdatedAt", now);
  return doc;
}

}  // namespace tolvar
