// The state store: the current document, loading, changes and the cloud merge; its other parts are in store_*.cpp.
#include "core/state_store.hpp"

#include "core/store_rules.hpp"
#include "core/store_detail.hpp"

namespace tolvar {

using namespace store_detail;

namespace {

constexpr size_t kNotShared = ~size_t{0};

// Lays out `n` rows in the segment's groups and chunks. `shared(lo, hi, unit)`
// names where in `previous` the group or chunk of rows [lo, hi) (unit rows
// long) is held whole, or kNotShared; `rowAt(i)` gives row i otherwise.
template <class Shared, class RowAt>
void layOutRows(RowSegment& seg, size_t n, const RowSegment* previous, Shared shared, RowAt rowAt) {
  seg.count = n;
  seg.groups.clear();
  seg.groups.reserve((n + RowGroup::kRows - 1) >> RowGroup::kRowBits);
  for (size_t glo = 0; glo < n; glo += RowGroup::kRows) {
    const size_t ghi = std::min(n, glo + RowGroup::kRows);
    if (const size_t from = shared(glo, ghi, RowGroup::kRows); from != kNotShared) {
      seg.groups.push_back(previous->groups[from >> RowGroup::kRowBits]);
      continue;
    }
    auto group = std::make_shared<RowGroup>();
    for (size_t clo = glo, c = 0; clo < ghi; clo += RowChunk::kSize, ++c) {
      const size_t chi = std::min(ghi, clo + RowChunk::kSize);
      if (const size_t from = shared(clo, chi, RowChunk::kSize); from != kNotShared) {
        group->chunks[c] = previous->chunkOf(from);
        continue;
      }
      auto chunk = std::make_shared<RowChunk>();
      for (size_t i = clo; i < chi; ++i) chunk->rows[i - clo] = rowAt(i);
      group->chunks[c] = std::move(chunk);
    }
    seg.groups.push_back(std::move(group));
  }
}

}  // namespace

StateStore::StateStore() : state_(emptyState()) {}

void StateStore::setCurrent(const Json& next) {
  state_ = next;
  ++version_;
}

std::vector<StoreWarning> StateStore::loadFromRead(ReadResult read, std::string_view today) {
  snapshot_ = Snapshot{};
  snapshot_.index.putAll(read.rows);
  // The rows the store holds, laid out as the document's mapping: when every
  // record and tombstone has its stored row (the usual case), the snapshot
  // is that mapping and the first write compares segments, not texts.
  {
    auto m = std::make_shared<DocumentMapping>();
    bool complete = true;
    size_t seeded = 0;
    for (size_t i = 0; i < DocumentMapping::kSegments; ++i) {
      auto seg = std::make_shared<RowSegment>();
      seg->source = arrayOr(i < COLLECTIONS.size() ? read.document.get(COLLECTIONS[i]) : read.document.get(DELETED_KEY));
      std::vector<RowPtr>& rows = read.seeds[i];
      for (size_t k = 0; k < rows.size(); ++k) {
        if (rows[k]) {
          ++seeded;
          continue;
        }
        complete = false;
        rows[k] = i == kTombstoneSegment ? tombstoneRow(seg->source[k]) : recordRow(COLLECTIONS[i], seg->source[k]);
      }
      layOutRows(*seg, rows.size(), nullptr, [](size_t, size_t, size_t) { return kNotShared; },
                 [&](size_t k) { return std::move(rows[k]); });
      m->segments[i] = std::move(seg);
    }
    // Every stored row seeds exactly one record (the index holds one row per
    // key, so this also means no key is used twice).
    if (complete && seeded == snapshot_.index.size()) snapshot_.mapping = m;
    lastMapping_ = m;
    for (RowCache& cache : rowCache_) cache.clear();
    settingCache_.clear();
  }
  for (auto& [name, text] : read.settings) {
    // Settings under a collection's name are not mirrored by the document,
    // so the next write removes them.
    snapshot_.settings[name] = std::make_shared<const std::string>(std::move(text));
  }
  written_ = read.document;
  pending_.reset();
  setCurrent(storeRules().loadStage(read.document, today));
  hydrated_ = true;
  return std::move(read.warnings);
}

void StateStore::loadDocument(const Json& document, std::string_view today) {
  snapshot_ = Snapshot{};
  written_ = Json();
  pending_.reset();
  setCurrent(document.isObject() ? storeRules().loadStage(document, today) : emptyState());
  hydrated_ = true;
}

bool StateStore::replace(const Json& next) {
  if (next.same(state_)) return false;
  setCurrent(next);
  return true;
}

bool StateStore::setState(const Json& next, const ChangeContext& ctx) {
  if (next.same(state_)) return false;
  return replace(stampChange(state_, next, ctx));
}

bool StateStore::setPartial(const Json& partial, const ChangeContext& ctx) {
  if (!partial.isObject()) throw JsonError("a partial document must be an object");
  Json next = state_;
  for (const auto& [key, value] : partial.members()) next = next.with(key, value);
  return setState(next, ctx);
}

bool StateStore::change(const std::function<Json(const Json&)>& fn, const ChangeContext& ctx) {
  return setState(fn(state_), ctx);
}

// --- mapping ---------------------------------------------------------------

SegmentPtr StateStore::mapSegment(size_t index, const Json& source, const SegmentPtr& previous) {
  auto seg = std::make_shared<RowSegment>();
  seg->source = source;
  const JsonList& items = source.items();
  static const JsonList none;
  const JsonList& olds = previous ? previous->source.items() : none;
  const auto ends = JsonList::commonEnds(olds, items);
  const size_t p = ends.first, s = ends.second;
  const size_t n = items.size(), mid = n - s;
  // The rows of the changed middle: the cached row of an identical record,
  // else a new one.
  std::vector<RowPtr> made;
  made.reserve(mid - p);
  auto& cache = rowCache_[index];
  const std::string_view collection = index < COLLECTIONS.size() ? COLLECTIONS[index] : std::string_view();
  for (size_t k = p; k < mid; ++k) {
    const Json& r = items[k];
    const RowPtr* hit = r.identity() ? cache.find(r.identity()) : nullptr;
    made.push_back(hit ? *hit : (index == kTombstoneSegment ? tombstoneRow(r) : recordRow(collection, r)));
  }
  // The cache follows the rows of the last mapping: the middle that left is
  // forgotten, the middle that came is remembered.
  for (size_t k = p; k < olds.size() - s; ++k)
    if (olds[k].identity()) cache.erase(olds[k].identity());
  cache.reserve(cache.size() + made.size());
  for (size_t k = p; k < mid; ++k)
    if (made[k - p] && items[k].identity()) cache.put(made[k - p]);

  // Groups and chunks wholly within the common ends are the last mapping's
  // own (those of the back end when it moved by whole groups or chunks); the
  // others are made, their rows of the common ends taken from the last
  // mapping.
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(olds.size()) - static_cast<std::ptrdiff_t>(n);
  const auto shared = [&](size_t lo, size_t hi, size_t unit) -> size_t {
    if (!previous) return kNotShared;
    std::ptrdiff_t from;
    if (hi <= p) from = static_cast<std::ptrdiff_t>(lo);
    else if (lo >= mid && shift % static_cast<std::ptrdiff_t>(unit) == 0) from = static_cast<std::ptrdiff_t>(lo) + shift;
    else return kNotShared;
    if (from < 0 || static_cast<size_t>(from) >= previous->count) return kNotShared;
    const size_t at = static_cast<size_t>(from);
    // The same rows, and no more of them.
    return std::min(unit, previous->count - at) == hi - lo ? at : kNotShared;
  };
  layOutRows(*seg, n, previous.get(), shared, [&](size_t i) -> RowPtr {
    if (i < p) return previous->at(i);
    if (i >= mid) return previous->at(static_cast<size_t>(static_cast<std::ptrdiff_t>(i) + shift));
    return std::move(made[i - p]);
  });
  return seg;
}

std::shared_ptr<const DocumentMapping> StateStore::mapping(const Json& document) {
  auto m = std::make_shared<DocumentMapping>();
  for (size_t i = 0; i < DocumentMapping::kSegments; ++i) {
    const Json& source =
        arrayOr(i < COLLECTIONS.size() ? document.get(COLLECTIONS[i]) : document.get(DELETED_KEY));
    const SegmentPtr prev = lastMapping_ ? lastMapping_->segments[i] : nullptr;
    m->segments[i] = prev && prev->source.same(source) ? prev : mapSegment(i, source, prev);
  }
  std::unordered_map<const void*, StoreSetting> nextCache;
  for (const auto& [name, value] : document.members()) {
    if (!isStoredSettingKey(name)) continue;
    StoreSetting s{value, nullptr};
    const void* id = value.identity();
    if (id) {
      auto hit = settingCache_.find(id);
      if (hit != settingCache_.end() && hit->second.source.same(value)) s.text = hit->second.text;
    }
    if (!s.text) s.text = std::make_shared<const std::string>(value.dump());
    if (id) nextCache[id] = s;
    m->settings.emplace_back(name, std::move(s));
  }
  settingCache_ = std::move(nextCache);
  lastMapping_ = m;
  return m;
}

// --- cloud -------------------------------------------------------------------

MergeResult StateStore::applyCloudSync(const Json& remote, const ChangeContext& ctx) {
  mergeOrphans_ = storeRules().receiptOrphansOfMerge(state_, remote);
  MergeResult r = mergeDocuments(inlineTombstones(state_), inlineTombstones(remote), ctx.now);
  replace(storeRules().foldSavingsGoals(splitTombstones(r.state), ctx.today));
  return r;
}

std::vector<std::string> StateStore::clearDeviceData(const Json& base) {
  clearUndo();
  std::vector<std::string> connections;
  for (const Json& c : arrayOr(state_.get("apiConnections")).items())
    if (const std::string* id = recordIdOf(c)) connections.push_back(*id);
  Json next = emptyState();
  if (base.isObject())
    for (const auto& [key, value] : base.members()) next = next.with(key, value);
  replace(next);
  return connections;
}

}  // namespace tolvar
