// The patch of the current document against what the record store holds, and the snapshot once it is written.
#include "core/state_store.hpp"

#include <algorithm>

#include "core/store_detail.hpp"

namespace tolvar {

using namespace store_detail;

PreparedWrite StateStore::preparePatch() {
  thread_local JsonWriter text;
  PreparedWrite w = preparePatch(text);
  w.patch.assign(text.data(), text.size());
  text.releaseIfLarge();
  return w;
}

// Segment by segment against the snapshot's own segments: unchanged segments
// are skipped by identity, changed ones compared in their changed middle
// only. False (with nothing kept) when a key turns up twice or moves between
// rows in a way only the comparison by key can decide.
bool StateStore::diffBySegments(const DocumentMapping& n, RowChanges& out, Pending& p) const {
  std::vector<const StoreRow*> removed;
  std::vector<const StoreRow*> added;
  for (size_t i = 0; i < DocumentMapping::kSegments; ++i) {
    const SegmentPtr& a = snapshot_.mapping->segments[i];
    const SegmentPtr& b = n.segments[i];
    if (a == b) continue;
    const RowSegment& ar = *a;
    const RowSegment& br = *b;
    const auto ends = RowSegment::commonEnds(ar, br);
    const size_t pre = ends.first, suf = ends.second;
    const size_t aEnd = ar.size() - suf, bEnd = br.size() - suf;
    bool aligned = aEnd - pre == bEnd - pre;
    for (size_t k = pre; aligned && k < aEnd; ++k) {
      const StoreRow* x = ar[k];
      const StoreRow* y = br[k];
      if (x == y) continue;
      if (!x || !y || x->key != y->key) aligned = false;
    }
    if (aligned) {
      for (size_t k = pre; k < aEnd; ++k) {
        const StoreRow* x = ar[k];
        const StoreRow* y = br[k];
        if (x == y) continue;
        if (!y->sameContent(*x)) out.upserts.push_back(y);
        p.put.push_back(y);
      }
    } else {
      for (size_t k = pre; k < aEnd; ++k)
        if (ar[k]) removed.push_back(ar[k]);
      for (size_t k = pre; k < bEnd; ++k)
        if (br[k]) added.push_back(br[k]);
    }
  }
  if (removed.empty() && added.empty()) return true;
  std::unordered_set<const StoreRow*> removedSet(removed.begin(), removed.end());
  RowKeySet addedKeys(added.size());
  auto giveUp = [&] {
    out = RowChanges{};
    p.put.clear();
    p.erase.clear();
    return false;
  };
  for (const StoreRow* r : added) {
    const StoreRow& row = *r;
    if (!addedKeys.insert(&row)) return giveUp();  // the same key twice
    const RowPtr* held = snapshot_.index.findFor(row);
    if (!held) {
      out.upserts.push_back(&row);
    } else if (!removedSet.count(held->get())) {
      return giveUp();  // the key is also held by a row that stays
    } else if (!row.sameContent(**held)) {
      out.upserts.push_back(&row);
    }
    p.put.push_back(r);
  }
  for (const StoreRow* old : removed)
    if (!addedKeys.contains(old->key)) {
      out.deletes.emplace_back(old->key);
      p.erase.emplace_back(old->key);
    }
  return true;
}

// The general comparison: the final row of every key against the index.
void StateStore::diffByKeys(const DocumentMapping& n, RowChanges& out, Pending& p) const {
  size_t total = 0;
  for (const auto& seg : n.segments) total += seg->size();
  RowIndex fin;
  fin.reserve(total);
  size_t count = 0;
  for (const auto& seg : n.segments)
    for (size_t k = 0; k < seg->size(); ++k)
      if (const RowPtr& row = seg->at(k)) {
        fin.put(row);
        ++count;
      }
  for (const auto& seg : n.segments)
    for (size_t k = 0; k < seg->size(); ++k) {
      const StoreRow* row = (*seg)[k];
      if (!row) continue;
      if (fin.find(row->key)->get() != row) continue;  // a later row of the same key counts
      const RowPtr* held = snapshot_.index.findFor(*row);
      if (!held || (held->get() != row && !row->sameContent(**held))) out.upserts.push_back(row);
    }
  snapshot_.index.forEach([&](const RowPtr& row) {
    if (!fin.contains(row->key)) out.deletes.emplace_back(row->key);
  });
  std::sort(out.deletes.begin(), out.deletes.end());
  p.rebuildIndex = true;
  p.hasDuplicateKeys = count != fin.size();
  p.fullIndex = std::move(fin);
}

StateStore::SettingChanges StateStore::diffSettings(const DocumentMapping& n) const {
  SettingChanges out;
  size_t held = 0;
  for (const auto& entry : n.settings) {
    auto it = snapshot_.settings.find(entry.first);
    if (it == snapshot_.settings.end()) {
      out.changed.push_back(&entry);
      continue;
    }
    ++held;
    // A text the last mapping made is shared by the next while its value
    // stays the same object: compared by its holder first.
    if (it->second != entry.second.text && *it->second != *entry.second.text) out.changed.push_back(&entry);
  }
  // The document names each setting once: when every held one was named,
  // none was removed.
  if (held == snapshot_.settings.size()) return out;
  std::unordered_set<std::string_view> names;
  for (const auto& entry : n.settings) names.insert(entry.first);
  for (const auto& [name, text] : snapshot_.settings)
    if (!names.count(name)) out.removed.push_back(name);
  std::sort(out.removed.begin(), out.removed.end());
  return out;
}

void StateStore::writePatch(JsonWriter& out, const RowChanges& rows, const SettingChanges& settings) {
  // One buffer, with room for rows of a few hundred bytes; it grows past that.
  size_t guess = 64;
  for (const StoreRow* r : rows.upserts) guess += (r->hasText ? r->textSize : 512) + r->key.size() + 96;
  out.reserve(guess);
  out.raw("{\"upserts\":[");
  for (size_t i = 0; i < rows.upserts.size(); ++i) {
    if (i) out.raw(',');
    appendRowJson(out, *rows.upserts[i]);
  }
  out.raw("],\"deletes\":[");
  for (size_t i = 0; i < rows.deletes.size(); ++i) {
    if (i) out.raw(',');
    const std::string_view key = rows.deletes[i];
    const size_t space = key.find(' ');
    out.raw("{\"collection\":");
    out.writeString(key.substr(0, space));
    out.raw(",\"id\":");
    out.writeString(key.substr(space + 1));
    out.raw('}');
  }
  out.raw("],\"settings\":{");
  for (size_t i = 0; i < settings.changed.size(); ++i) {
    if (i) out.raw(',');
    out.writeString(settings.changed[i]->first);
    out.raw(':');
    out.writeString(*settings.changed[i]->second.text);
  }
  out.raw("},\"settings_removed\":[");
  for (size_t i = 0; i < settings.removed.size(); ++i) {
    if (i) out.raw(',');
    out.writeString(settings.removed[i]);
  }
  out.raw("]}");
}

PreparedWrite StateStore::preparePatch(JsonWriter& out) {
  out.clear();
  const auto n = mapping(state_);
  Pending p;
  p.mapping = n;
  p.document = state_;
  RowChanges rows;
  const bool bySegments = snapshot_.mapping && !snapshot_.hasDuplicateKeys && diffBySegments(*n, rows, p);
  if (!bySegments) diffByKeys(*n, rows, p);
  const SettingChanges settings = diffSettings(*n);

  PreparedWrite w;
  w.upserts = rows.upserts.size();
  w.deletes = rows.deletes.size();
  w.settings = settings.changed.size();
  w.settingsRemoved = settings.removed.size();
  w.writeId = nextWriteId_++;
  pending_ = std::move(p);
  pending_->writeId = w.writeId;
  if (rows.upserts.empty() && rows.deletes.empty() && settings.changed.empty() && settings.removed.empty()) {
    // Nothing to send: the store already holds this document.
    writeDone(w.writeId, true);
    w.writeId = 0;
    return w;
  }
  writePatch(out, rows, settings);
  return w;
}

void StateStore::writeDone(uint64_t writeId, bool ok) {
  if (!pending_ || pending_->writeId != writeId) return;
  Pending p = std::move(*pending_);
  pending_.reset();
  if (!ok) return;
  snapshot_.mapping = p.mapping;
  if (p.rebuildIndex) {
    snapshot_.index = std::move(p.fullIndex);
    snapshot_.hasDuplicateKeys = p.hasDuplicateKeys;
  } else {
    for (const StoreRow* row : p.put) snapshot_.index.put(row->shared_from_this());
    for (const std::string& key : p.erase) snapshot_.index.erase(key);
  }
  // The held settings become the mapping's: in place when the mapping names
  // the same ones (the usual write), else made afresh.
  size_t named = 0;
  for (const auto& [name, s] : p.mapping->settings) {
    auto it = snapshot_.settings.find(name);
    if (it == snapshot_.settings.end()) break;
    it->second = s.text;
    ++named;
  }
  if (named != p.mapping->settings.size() || named != snapshot_.settings.size()) {
    snapshot_.settings.clear();
    for (const auto& [name, s] : p.mapping->settings) snapshot_.settings[name] = s.text;
  }
  written_ = p.document;
}

}  // namespace tolvar
