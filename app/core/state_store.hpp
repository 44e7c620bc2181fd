// The state store: the one holder of the current state document. It applies
// every change (stamping changed records and settings), keeps the snapshot of
// what the record store holds and turns each new document into the smallest
// `Patch`, merges copies of the document that come from the cloud, and keeps
// the undo history for transactions.
//
// The store is pure like the rest of the engine: `now` (an ISO stamp),
// `today` (YYYY-MM-DD) and random bytes for new ids are arguments, and the
// disk is the shell's business. The shell asks for the patch of the current
// document (`preparePatch`), sends it with db_write, and reports the outcome
// (`writeDone`); only a successful write moves the snapshot, so a failed
// write's changes go out again with the next one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/change_context.hpp"
#include "core/json.hpp"

namespace tolvar {

// One row of the record store (`RecordRow`), with the key the patch uses
// ("collection id"). Rows made from the document keep their record alive, so
// the identity of the record stays a valid cache key while the row exists.
struct StoreRow : std::enable_shared_from_this<StoreRow> {
  StoreRow() = default;
  StoreRow(const StoreRow&) = delete;  // `key` views the row's own memory
  StoreRow& operator=(const StoreRow&) = delete;

  Json source;  // the record or tombstone entry the row was made from
  uint32_t keyHash = 0;  // of `key`
  uint64_t textHash = 0;  // see `data`
  // Collection, one space, id: in the row itself when short (a collection's
  // name and a generated id fit), so that making a row is one allocation;
  // with its hash (`keyHash`), worked out once for the tables that hold the
  // row.
  std::string_view key;
  // The text the record store holds for the row, as it was read, or "{}"
  // for a tombstone (`hasText`). A row made from a record of the document
  // holds no text: its text is the record's JSON, written when it is needed
  // (straight into a patch, or to compare with a read row), so an import of
  // thousands of records writes each record's text once.
  // Rows read from the store keep a 64-bit hash of the text and its length
  // rather than the text (`data` is then null), which is all a comparison
  // needs; a read row with no record to write back from (one that could not
  // be read) keeps its text as well.
  Json data;
  uint32_t textSize = 0;
  // The hash and length of the row's text, however it is held.
  void setText(std::string_view text);
  Json updatedAt;  // text or null
  Json deletedAt;  // text or null
  // The fields are in this order so that a row has no gaps: the store holds
  // one for every record (100,000 and more), in memory that never shrinks.
  uint16_t collectionSize = 0;  // length of the collection name within key
  bool hasText = false;

  std::string_view collection() const { return std::string_view(key).substr(0, collectionSize); }
  std::string_view id() const { return std::string_view(key).substr(collectionSize + 1); }
  // Whether the two rows store the same: the same stamps and the same text.
  bool sameContent(const StoreRow& o) const;
  void setKey(std::string_view collection, std::string_view id);
  static uint32_t hashKey(std::string_view key);

 private:
  // Room for a collection's name and a generated id (13 + 22 bytes for a
  // transaction); a longer key is held apart.
  char shortKey_[40];
  std::unique_ptr<char[]> longKey_;
};
using RowPtr = std::shared_ptr<const StoreRow>;

// Rows in a flat table keyed by what `KeyOf` reads from a row (each row
// holds its own key), so that looking up the keys of a change's rows among
// 100,000 costs about one probe each and holding one costs no node.
template <class KeyOf>
class RowTable {
 public:
  using Key = typename KeyOf::Key;
  size_t size() const { return size_; }
  void reserve(size_t n);
  // The row held under `key`, or null.
  const RowPtr* find(Key key) const;
  // The row held under the key of `row` (not necessarily `row` itself).
  const RowPtr* findFor(const StoreRow& row) const;
  bool contains(Key key) const { return find(key) != nullptr; }
  // Holds `row` under its key, replacing any row held there.
  void put(RowPtr row);
  // put() of each row in turn (taking them out of `rows`), in batches whose
  // rows and slots are read side by side: loading a snapshot of 100,000
  // rows then waits for memory a batch at a time rather than a row.
  void putAll(std::vector<RowPtr>& rows);
  void erase(Key key);
  void clear() { *this = RowTable(); }
  template <class F>
  void forEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.row) f(s.row);
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    RowPtr row;
  };
  // Where `key` is held, or where it would go (an empty slot).
  size_t slotOf(Key key, uint32_t hash) const;
  void rehash(size_t capacity);

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

// The rows the record store holds, by key ("collection id").
struct RowByKey {
  using Key = std::string_view;
  static Key of(const StoreRow& row) { return row.key; }
  static uint32_t hash(Key key) { return StoreRow::hashKey(key); }
  static uint32_t hashOf(const StoreRow& row) { return row.keyHash; }
};
using RowIndex = RowTable<RowByKey>;

// Rows by the identity of the record (or tombstone entry) they were made
// from: the mapping's cache, so an identical record gives the identical row.
struct RowBySource {
  using Key = const void*;
  static Key of(const StoreRow& row) { return row.source.identity(); }
  static uint32_t hash(Key key);
  static uint32_t hashOf(const StoreRow& row) { return hash(of(row)); }
};
using RowCache = RowTable<RowBySource>;

// What the console would have said about a read result: the message and what
// it was about. The shell prints them.
struct StoreWarning {
  std::string message;
  std::string detail;
};

// The rows and settings of a document. Rows come in segments, one per
// collection in collection order and a last one for the tombstones, so that a
// new document that shares a collection with the last one shares its
// segment, and a change to one record touches one segment.
//
// A segment's rows are held in chunks of a fixed size laid out as the
// collection array's own chunks (items [k * kSize, (k + 1) * kSize) in chunk
// k), the chunks in groups of a fixed count, and segments made from one
// another share the chunks and groups whose rows are the same: a change to
// one record of 100,000 makes one chunk and one group and copies the short
// table of groups, not a table of every row (nor of every chunk). Each chunk
// holds its rows, so a row lives as long as some segment (or the row cache)
// still has it.
struct RowChunk {
  static constexpr size_t kBits = JsonList::kChunkBits;
  static constexpr size_t kSize = JsonList::kChunkSize;
  std::array<RowPtr, kSize> rows;  // null for items that make no row
};
using RowChunkPtr = std::shared_ptr<const RowChunk>;

struct RowGroup {
  static constexpr size_t kBits = 6;  // chunks in a group: 64, so 4,096 rows
  static constexpr size_t kSize = size_t{1} << kBits;
  static constexpr size_t kRowBits = RowChunk::kBits + kBits;
  static constexpr size_t kRows = size_t{1} << kRowBits;
  std::array<RowChunkPtr, kSize> chunks;
};
using RowGroupPtr = std::shared_ptr<const RowGroup>;

struct RowSegment {
  Json source;  // the collection array (or `_deleted`) the rows were made from
  std::vector<RowGroupPtr> groups;
  size_t count = 0;  // one row (or null) per item of `source`

  size_t size() const { return count; }
  // The row of item `i` (null for an item that makes no row), and the chunk
  // that holds it.
  const RowChunkPtr& chunkOf(size_t i) const {
    return groups[i >> RowGroup::kRowBits]->chunks[(i >> RowChunk::kBits) & (RowGroup::kSize - 1)];
  }
  const RowPtr& at(size_t i) const { return chunkOf(i)->rows[i & (RowChunk::kSize - 1)]; }
  const StoreRow* operator[](size_t i) const { return at(i).get(); }
  // Lengths of the runs at both ends where the two segments hold the
  // identical rows; shared groups and chunks are skipped whole.
  static std::pair<size_t, size_t> commonEnds(const RowSegment& a, const RowSegment& b);
};
using SegmentPtr = std::shared_ptr<const RowSegment>;

struct StoreSetting {
  Json source;  // the member's value
  std::shared_ptr<const std::string> text;
};

struct DocumentMapping {
  static constexpr size_t kSegments = 8;  // seven collections, then tombstones
  std::array<SegmentPtr, kSegments> segments;
  std::vector<std::pair<std::string, StoreSetting>> settings;  // document order
};

// The document a `db_read` result maps back to, with the rows and settings
// it held (the first snapshot) and the warnings for what was skipped.
struct ReadResult {
  Json document;
  std::vector<RowPtr> rows;
  // For each collection (then the tombstones), the read row of each record of
  // the document, in document order: the rows the store already holds for
  // them, so the first write after a load compares rows instead of writing
  // every record out again. Null where the stored row is not what the
  // document maps to (its id or stamp disagree with the record).
  std::array<std::vector<RowPtr>, 8> seeds;
  std::unordered_map<std::string, std::string> settings;
  std::vector<StoreWarning> warnings;
};
// `text` is the db_read answer: {"records": [...], "settings": {...}}.
// Throws JsonError when the text is not such an object.
ReadResult documentFromReadText(std::string_view text);
// The same from operation arguments {"today": ..., "read": {...}}, read in
// one pass; `today` receives the date given.
ReadResult documentFromReadArguments(std::string_view argsJson, std::string& today);
ReadResult documentFromRead(const Json& read);

// A db_read result (or arguments that carry one under "read", `wrapped`) read
// in parts as they arrive, so that the whole text is never in memory at
// once: each row of the records is read as soon as it is complete and its
// text let go; what lies around the rows (the settings, `today`) is kept and
// read at the end. Parts may be cut anywhere, inside a character too. The
// result is what documentFromReadText / documentFromReadArguments give for
// the joined text; an error is thrown at the end, from the text as far as it
// was understood (offsets in errors are not those of the joined text).
class ReadStream {
 public:
  explicit ReadStream(bool wrapped);
  ~ReadStream();
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;
  void feed(std::string_view part);
  // The result; `today` receives the date given (wrapped texts).
  ReadResult finish(std::string* today = nullptr);
  // Bytes held now (the incomplete row and what lies around the rows).
  size_t heldBytes() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The merge of two documents with inlined tombstones (the sync rule).
struct MergeCounts {
  int added = 0, updated = 0, unchanged = 0, conflicts = 0, localOnly = 0;
};
struct MergeResult {
  Json state;
  std::array<MergeCounts, 7> stats;
  std::array<std::vector<std::string>, 7> ahead;  // ids where the local copy won
  bool owesPush = false;
  // {state, stats: {collection: counts}, owesPush, ahead: {collection: [ids]}}
  Json toJson(bool withState) const;
};
MergeResult mergeDocuments(const Json& local, const Json& remote, std::string_view now);

// The position of the record with `id` in a collection array, or -1. Keeps
// the positions of the last array it was asked about, so a change to one
// record of a large collection does not search it.
long findRecordIndex(const Json& list, std::string_view id);

// A record's `updatedAt` member, or nullptr. Stamps are appended last, so
// the last member is looked at first: a record of a large import is then
// checked without reading all its members (a record never holds a key
// twice: text is read with the last of repeated keys, and with() replaces).
const Json* recordStamp(const Json& record);

// Change stamping: the next document against the current one (fold, pair
// repair, stamps on changed records and settings). Returns `next` itself
// when it needed no stamp and no repair.
Json stampChange(const Json& current, const Json& next, const ChangeContext& ctx);

// A patch ready to send, and what the snapshot becomes when it is written.
struct PreparedWrite {
  uint64_t writeId = 0;
  std::string patch;  // the `Patch` as JSON text; empty when nothing differs
  size_t upserts = 0, deletes = 0, settings = 0, settingsRemoved = 0;
};

class JsonWriter;

class StateStore {
 public:
  StateStore();

  // --- load -----------------------------------------------------------
  // From a db_read result: the snapshot is what the store holds; the document
  // is the mapping back through the load stage. Returns the warnings.
  std::vector<StoreWarning> loadFromRead(ReadResult read, std::string_view today);
  // From the browser copy or nothing (null): the snapshot is empty, so the
  // first write stores everything.
  void loadDocument(const Json& document, std::string_view today);
  bool hydrated() const { return hydrated_; }

  // --- the current document --------------------------------------------
  const Json& state() const { return state_; }
  // Counts every replacement of the current document.
  uint64_t version() const { return version_; }

  // Applies a change: the next document (from a named operation) or a
  // partial document laid over the current one. Returns whether the current
  // document changed.
  bool setState(const Json& next, const ChangeContext& ctx);
  bool setPartial(const Json& partial, const ChangeContext& ctx);
  // Applies a change function to the current document, then stamps it.
  bool change(const std::function<Json(const Json&)>& fn, const ChangeContext& ctx);
  // Replaces the current document without change stamping (merges, undo,
  // restores that carry their own stamps).
  bool replace(const Json& next);

  // --- persistence ------------------------------------------------------
  // The patch of the current document against the snapshot.
  PreparedWrite preparePatch();
  // The same, the patch text written into `text` (emptied first) rather than
  // into the result: the text of a large patch is then never copied.
  PreparedWrite preparePatch(JsonWriter& text);
  // The outcome of the write `writeId`: on success the snapshot becomes the
  // mapping of the document that write was made from.
  void writeDone(uint64_t writeId, bool ok);
  // The document as the last successful write left it in the store (null
  // before any write or read).
  const Json& writtenState() const { return written_; }

  // --- cloud ------------------------------------------------------------
  // Merges a remote copy (tombstones in `_deleted`) into the current
  // document; no change stamping. Returns the merge's figures.
  MergeResult applyCloudSync(const Json& remote, const ChangeContext& ctx);
  // The references the last cloud merge made orphans of.
  const Json& mergeOrphans() const { return mergeOrphans_; }

  // The document side of clearing the device: histories emptied, the
  // document replaced by an empty one with `base` laid over it. Returns the
  // ids of the bank connections the document held (their stored credentials
  // go too).
  std::vector<std::string> clearDeviceData(const Json& base);

  // --- undo -------------------------------------------------------------
  static constexpr size_t kUndoSteps = 30;
  void pushUndo(const Json& transactions, const Json& settings = Json());
  bool undo(const std::string& now);
  bool redo(const std::string& now);
  void clearUndo();
  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }

  // Receipt names and transaction ids the receipt clean-up must not touch:
  // {protectedNames, protectedTxIds, liveNames, restorableNames, canRedo}.
  Json receiptGuard(std::string_view now) const;

  // The rows and settings of a document, reusing the rows of the last mapping
  // for records that are the identical objects (exposed for tests and
  // benchmarks).
  std::shared_ptr<const DocumentMapping> mapping(const Json& document);

 private:
  struct UndoEntry {
    Json transactions;
    Json settings;  // object of setting name -> value, or null
  };
  struct Snapshot {
    std::shared_ptr<const DocumentMapping> mapping;  // null: only the index is known
    RowIndex index;                                   // final row per key
    std::unordered_map<std::string, std::shared_ptr<const std::string>> settings;
    bool hasDuplicateKeys = false;
  };
  struct Pending {
    uint64_t writeId = 0;
    std::shared_ptr<const DocumentMapping> mapping;
    Json document;
    // Index updates to make when the write succeeds.
    std::vector<const StoreRow*> put;  // alive through `mapping`
    std::vector<std::string> erase;
    bool rebuildIndex = false;
    RowIndex fullIndex;  // when rebuildIndex
    bool hasDuplicateKeys = false;
  };

  // The steps of preparePatch: the rows that differ from the snapshot (by
  // segments when the snapshot is laid out as the document, else by key),
  // the settings that differ, and the patch text of both.
  struct RowChanges {
    std::vector<const StoreRow*> upserts;
    std::vector<std::string> deletes;  // row keys
  };
  struct SettingChanges {
    std::vector<const std::pair<std::string, StoreSetting>*> changed;
    std::vector<std::string> removed;
  };
  bool diffBySegments(const DocumentMapping& next, RowChanges& out, Pending& p) const;
  void diffByKeys(const DocumentMapping& next, RowChanges& out, Pending& p) const;
  SettingChanges diffSettings(const DocumentMapping& next) const;
  static void writePatch(JsonWriter& out, const RowChanges& rows, const SettingChanges& settings);

  void setCurrent(const Json& next);
  bool restoreFrom(std::deque<UndoEntry>& from, std::deque<UndoEntry>& to, const std::string& now);
  SegmentPtr mapSegment(size_t index, const Json& source, const SegmentPtr& previous);

  Json state_;
  bool hydrated_ = false;
  uint64_t version_ = 0;
  Json written_;
  Snapshot snapshot_;
  std::optional<Pending> pending_;
  uint64_t nextWriteId_ = 1;
  std::shared_ptr<const DocumentMapping> lastMapping_;
  // Row cache by record identity, per segment.
  std::array<RowCache, DocumentMapping::kSegments> rowCache_;
  std::unordered_map<const void*, StoreSetting> settingCache_;
  std::deque<UndoEntry> undo_, redo_;
  Json mergeOrphans_ = Json::array();
};

// Helpers shared with the store's operations and tests.
// Milliseconds since 1970 of a stamp (YYYY-MM-DDTHH:MM:SS.sssZ); nullopt when
// the text is not one.
std::optional<double> stampMillis(std::string_view stamp);

}  // namespace tolvar
