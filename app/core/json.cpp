#include "core/json.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "core/json_sax.hpp"
#include "core/json_writer.hpp"
#include "core/text_hash.hpp"

namespace tolvar {

namespace {

const Json kNull;

// The hash a key keeps: the store's text hash, folded to 32 bits.
uint32_t keyHash(std::string_view text) {
  const uint64_t h = textHash64(text);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

json_detail::Key* allocateKey(std::string_view text, uint32_t hash, uint32_t refs) {
  void* at = ::operator new(offsetof(json_detail::Key, text) + text.size() + 1);
  auto* key = new (at) json_detail::Key;
  key->refs.store(refs, std::memory_order_relaxed);
  key->size = static_cast<uint32_t>(text.size());
  key->hash = hash;
  if (!text.empty()) std::memcpy(key->text, text.data(), text.size());  // an empty view may hold no address
  key->text[text.size()] = '\0';
  return key;
}

// The table of keys kept for good, and in front of it, on each thread, a
// small direct-mapped copy that answers most lookups without the lock.
class KeyTable {
 public:
  // Past this many keys the table takes no more: keys made from user data
  // (merchant names, category names) cannot fill memory that is never freed.
  static constexpr size_t kMaxKeys = 1u << 16;

  const json_detail::Key* find(std::string_view text, uint32_t hash) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = keys_.find(text); it != keys_.end()) return it->second;
    if (keys_.size() >= kMaxKeys) return nullptr;
    const json_detail::Key* key = allocateKey(text, hash, json_detail::Key::kInterned);
    keys_.emplace(std::string_view(key->text, key->size), key);
    return key;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string_view, const json_detail::Key*> keys_;
};

KeyTable& keyTable() {
  static KeyTable* table = new KeyTable;  // never destroyed: keys outlive every value
  return *table;
}

const json_detail::Key* internedKey(std::string_view text, uint32_t hash) {
  struct Front {
    const json_detail::Key* slots[1024] = {};
  };
  thread_local Front front;
  const json_detail::Key*& slot = front.slots[hash & 1023];
  if (slot && slot->hash == hash && slot->size == text.size() && sameBytes(slot->text, text.data(), text.size()))
    return slot;
  const json_detail::Key* key = keyTable().find(text, hash);
  if (key) slot = key;
  return key;
}

// Objects up to this many members are searched member by member; larger ones
// (merchant memories, budget caps, decisions keyed by stream) get a hash
// index on their first lookup.
constexpr size_t kIndexedObjectSize = 16;

bool keyMatches(const JsonSlot& slot, std::string_view key) {
  return slot.first.size() == key.size() && sameBytes(slot.first.data(), key.data(), key.size());
}

// An open-addressing table of member positions (plus one; 0 is empty).
struct KeyIndex {
  std::vector<uint32_t> slots;
  size_t mask = 0;

  KeyIndex(const JsonSlot* ms, size_t n) {
    size_t cap = 4;
    while (cap < n * 2) cap <<= 1;
    slots.assign(cap, 0);
    mask = cap - 1;
    for (size_t i = 0; i < n; ++i) {
      size_t at = ms[i].first.hash() & mask;
      bool present = false;
      while (slots[at]) {
        if (ms[slots[at] - 1].first == ms[i].first) {
          present = true;  // the first of duplicate keys wins, as in a scan
          break;
        }
        at = (at + 1) & mask;
      }
      if (!present) slots[at] = static_cast<uint32_t>(i + 1);
    }
  }

  const Json* find(const JsonSlot* ms, std::string_view key) const {
    for (size_t at = keyHash(key) & mask; slots[at]; at = (at + 1) & mask) {
      const JsonSlot& m = ms[slots[at] - 1];
      if (keyMatches(m, key)) return &m.second;
    }
    return nullptr;
  }
};

// Shapes: each distinct sequence of table keys that objects read from text
// have, kept once for good (up to kMaxShapes; later sequences get none).
// The parser meets the same few sequences over and over (every transaction
// of a kind lists the same members), so the last few it met are checked
// first, without the lock.
struct Shape {
  std::vector<const void*> keys;
  // Where each key sits, for looking members up by name in objects of this
  // shape (they are large: a shape's objects have the same keys at the same
  // places, so one index serves them all and none needs its own). Made by
  // the first lookup, from that object's members; written once.
  mutable std::atomic<const KeyIndex*> index{nullptr};

  const KeyIndex& indexFor(const JsonSlot* ms) const {
    if (const KeyIndex* idx = index.load(std::memory_order_acquire)) return *idx;
    auto* built = new KeyIndex(ms, keys.size());
    const KeyIndex* expected = nullptr;
    if (index.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) return *built;
    delete built;
    return *expected;
  }
};

class ShapeTable {
 public:
  static constexpr size_t kMaxShapes = 1u << 14;

  const Shape* find(const void* const* keys, size_t n) {
    uint64_t h = n;
    for (size_t i = 0; i < n; ++i) h = (h ^ reinterpret_cast<uintptr_t>(keys[i])) * 0x9E3779B97F4A7C15ull;
    std::lock_guard<std::mutex> lock(mutex_);
    auto& bucket = shapes_[h];
    for (const Shape* s : bucket)
      if (s->keys.size() == n && std::equal(keys, keys + n, s->keys.begin())) return s;
    if (count_ >= kMaxShapes) return nullptr;
    ++count_;
    bucket.push_back(new Shape{std::vector<const void*>(keys, keys + n)});
    return bucket.back();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uint64_t, std::vector<const Shape*>> shapes_;
  size_t count_ = 0;
};

bool hasDuplicateKeys(const JsonKey* keys, size_t n);
std::string_view keyText(const JsonKey& k);
template <class Member>
bool hasArrayIndexKey(const Member* ms, size_t n);

// The shape of keys[0..n), or nullptr when a key is outside the key table,
// appears twice or is an array index (such objects are laid out otherwise).
const Shape* shapeOf(const JsonKey* keys, size_t n) {
  constexpr size_t kMaxKeys = 64;
  if (n == 0 || n > kMaxKeys) return nullptr;
  const void* ids[kMaxKeys];
  for (size_t i = 0; i < n; ++i) {
    if (!keys[i].interned()) return nullptr;
    ids[i] = keys[i].identity();
  }
  struct Recent {
    const Shape* shapes[4] = {};
    size_t next = 0;
  };
  thread_local Recent recent;
  for (const Shape* s : recent.shapes)
    if (s && s->keys.size() == n && std::equal(ids, ids + n, s->keys.begin())) return s;
  if (hasDuplicateKeys(keys, n) || hasArrayIndexKey(keys, n)) return nullptr;
  static ShapeTable* table = new ShapeTable;  // never destroyed: shapes outlive every value
  const Shape* s = table->find(ids, n);
  if (s) {
    recent.shapes[recent.next] = s;
    recent.next = (recent.next + 1) % 4;
  }
  return s;
}

}  // namespace

const json_detail::Key* JsonKey::make(std::string_view text) {
  const uint32_t hash = keyHash(text);
  if (text.size() <= json_detail::kInternedKeySize)
    if (const json_detail::Key* key = internedKey(text, hash)) return key;
  return allocateKey(text, hash, 1);
}

std::ostream& operator<<(std::ostream& out, const JsonKey& key) { return out << key.view(); }

void JsonKey::destroy(const json_detail::Key* key) {
  key->~Key();
  ::operator delete(const_cast<json_detail::Key*>(key));
}

// Object and text nodes come from blocks of their own, by size class,
// rather than from malloc among the texts' characters: the records of a collection read one after
// the other then lie side by side, so a pass over them reads memory in
// order instead of hopping between pages. Freed nodes go back to their
// class's list.
class NodeBlocks {
 public:
  static constexpr size_t kGrain = 16;
  static constexpr size_t kClasses = 64;  // nodes up to 1 KB; larger ones from malloc
  static constexpr size_t kBlockSize = 64 * 1024;

  void* allocate(size_t bytes) {
    const size_t c = (bytes + kGrain - 1) / kGrain;
    if (c >= kClasses) return ::operator new(bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    if (FreeNode* f = free_[c]) {
      free_[c] = f->next;
      return f;
    }
    const size_t size = c * kGrain;
    if (static_cast<size_t>(end_ - next_) < size) {
      next_ = static_cast<char*>(::operator new(kBlockSize));
      end_ = next_ + kBlockSize;
    }
    void* at = next_;
    next_ += size;
    return at;
  }

  void release(void* p, size_t bytes) {
    const size_t c = (bytes + kGrain - 1) / kGrain;
    if (c >= kClasses) {
      ::operator delete(p);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto* f = static_cast<FreeNode*>(p);
    f->next = free_[c];
    free_[c] = f;
  }

 private:
  struct FreeNode {
    FreeNode* next;
  };
  std::mutex mutex_;
  FreeNode* free_[kClasses] = {};
  char* next_ = nullptr;
  char* end_ = nullptr;
};

NodeBlocks& nodeBlocks() {
  static NodeBlocks* pool = new NodeBlocks;  // never destroyed: values may outlive static destructors
  return *pool;
}

struct JsonStringNode : json_detail::Node {
  explicit JsonStringNode(std::string s) : Node(static_cast<uint8_t>(Json::Type::String)), text(std::move(s)) {}
  std::string text;

  static void* operator new(size_t bytes) { return nodeBlocks().allocate(bytes); }
  static void operator delete(void* p, size_t bytes) { nodeBlocks().release(p, bytes); }
};

struct JsonArrayNode : json_detail::Node {
  explicit JsonArrayNode(JsonList l) : Node(static_cast<uint8_t>(Json::Type::Array)), list(std::move(l)) {}
  JsonList list;
};

// An object's node: its members as slots in the same allocation, room for
// `capacity` of them (a record read from text keeps room for the stamp that
// usually follows), and, built on demand, a key index. The node is immutable
// once shared; the index is written once, atomically.
struct JsonObjectNode : json_detail::ObjectHead {
  static constexpr size_t kSlotsAt = json_detail::kObjectSlotsAt;

  JsonSlot* slots() { return reinterpret_cast<JsonSlot*>(reinterpret_cast<char*>(this) + kSlotsAt); }
  const JsonSlot* slots() const {
    return reinterpret_cast<const JsonSlot*>(reinterpret_cast<const char*>(this) + kSlotsAt);
  }

  static JsonObjectNode* make(size_t capacity) {
    static_assert(kSlotsAt >= sizeof(JsonObjectNode));
    void* at = nodeBlocks().allocate(kSlotsAt + capacity * sizeof(JsonSlot));
    auto* node = new (at) JsonObjectNode();
    node->capacity = static_cast<uint32_t>(capacity);
    return node;
  }
  static void free(const JsonObjectNode* node) {
    auto* n = const_cast<JsonObjectNode*>(node);
    JsonSlot* ms = n->slots();
    for (uint32_t i = 0; i < n->size; ++i) ms[i].~JsonSlot();
    delete static_cast<const KeyIndex*>(n->index.load(std::memory_order_acquire));
    const size_t bytes = kSlotsAt + n->capacity * sizeof(JsonSlot);
    n->~JsonObjectNode();
    nodeBlocks().release(n, bytes);
  }
  // Adds a member at the end; the caller has checked there is room.
  void append(JsonKey key, Json value) {
    new (slots() + size) JsonSlot{std::move(key), std::move(value)};
    ++size;
  }
  void dropIndex() { delete static_cast<const KeyIndex*>(index.exchange(nullptr, std::memory_order_acq_rel)); }

  const Json* find(std::string_view key) const {
    const JsonSlot* ms = slots();
    if (size <= kIndexedObjectSize) {
      for (uint32_t i = 0; i < size; ++i)
        if (keyMatches(ms[i], key)) return &ms[i].second;
      return nullptr;
    }
    if (shape) return static_cast<const Shape*>(shape)->indexFor(ms).find(ms, key);
    auto* idx = static_cast<const KeyIndex*>(index.load(std::memory_order_acquire));
    if (!idx) {
      auto* built = new KeyIndex(ms, size);
      const void* expected = nullptr;
      if (index.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) {
        idx = built;
      } else {
        delete built;
        idx = static_cast<const KeyIndex*>(expected);
      }
    }
    return idx->find(ms, key);
  }

 private:
  JsonObjectNode() = default;
};

namespace {

template <typename T>
const T& payload(const json_detail::Node* p) {
  return *static_cast<const T*>(p);
}

const JsonObjectNode& objectNode(const json_detail::Node* p) { return payload<JsonObjectNode>(p); }
const std::string& stringText(const json_detail::Node* p) { return payload<JsonStringNode>(p).text; }
const JsonList& arrayList(const json_detail::Node* p) { return payload<JsonArrayNode>(p).list; }

// An array index as JavaScript objects know it: "0", or digits without a
// leading zero, up to 4294967294.
bool isArrayIndexKey(std::string_view k, uint32_t& value) {
  if (k.empty() || k.size() > 10 || k[0] < '0' || k[0] > '9' || (k[0] == '0' && k.size() > 1)) return false;
  uint64_t v = 0;
  for (const char c : k) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 4294967294ull) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// JavaScript objects list array-index keys first, in numeric order, then the
// other keys in insertion order; JSON.stringify writes them so.
std::string_view keyText(const JsonKey& k) { return k.view(); }
template <class Member>
std::string_view keyText(const Member& m) {
  return m.first;
}

template <class Member>
bool hasArrayIndexKey(const Member* ms, size_t n) {
  uint32_t ignored;
  for (size_t i = 0; i < n; ++i) {
    const std::string_view k = keyText(ms[i]);
    if (!k.empty() && k[0] >= '0' && k[0] <= '9' && isArrayIndexKey(k, ignored)) return true;
  }
  return false;
}

template <class Members>
void orderLikeJavaScript(Members& ms) {
  if (!hasArrayIndexKey(ms.data(), ms.size())) return;
  std::vector<std::pair<uint32_t, size_t>> indexKeys;
  std::vector<size_t> others;
  for (size_t i = 0; i < ms.size(); ++i) {
    uint32_t v;
    if (isArrayIndexKey(ms[i].first, v))
      indexKeys.emplace_back(v, i);
    else
      others.push_back(i);
  }
  std::stable_sort(indexKeys.begin(), indexKeys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Members ordered;
  ordered.reserve(ms.size());
  for (const auto& [v, i] : indexKeys) ordered.push_back(std::move(ms[i]));
  for (const size_t i : others) ordered.push_back(std::move(ms[i]));
  ms = std::move(ordered);
}

const char* typeName(Json::Type t) {
  switch (t) {
    case Json::Type::Null: return "null";
    case Json::Type::Bool: return "a boolean";
    case Json::Type::Number: return "a number";
    case Json::Type::String: return "a string";
    case Json::Type::Array: return "an array";
    case Json::Type::Object: return "an object";
  }
  return "a value";
}

[[noreturn]] void wrongType(Json::Type have, const char* want) {
  throw JsonError(std::string("expected ") + want + ", found " + typeName(have));
}

}  // namespace

Json::Json(const char* s) : Json(std::string(s)) {}
Json::Json(std::string_view s) : Json(std::string(s)) {}
Json::Json(std::string s) { setNode(new JsonStringNode(std::move(s))); }

void Json::destroy(const json_detail::Node* node) {
  switch (static_cast<Type>(node->type)) {
    case Type::String: delete static_cast<const JsonStringNode*>(node); break;
    case Type::Array: delete static_cast<const JsonArrayNode*>(node); break;
    case Type::Object: JsonObjectNode::free(static_cast<const JsonObjectNode*>(node)); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Array items in chunks

namespace {

constexpr size_t kChunkMask = JsonList::kChunkSize - 1;

size_t chunkCount(size_t size) { return (size + kChunkMask) >> JsonList::kChunkBits; }

}  // namespace

JsonList::JsonList(JsonArray&& items) : size_(items.size()) {
  chunks_.reserve(chunkCount(size_));
  for (size_t at = 0; at < size_; at += kChunkSize) {
    auto chunk = std::make_shared<Chunk>();
    const size_t n = std::min(kChunkSize, size_ - at);
    for (size_t k = 0; k < n; ++k) (*chunk)[k] = std::move(items[at + k]);
    chunks_.push_back(std::move(chunk));
  }
}

JsonArray JsonList::toVector() const {
  JsonArray out;
  out.reserve(size_);
  for (size_t c = 0; c < chunks_.size(); ++c) {
    const size_t n = std::min(kChunkSize, size_ - (c << kChunkBits));
    out.insert(out.end(), chunks_[c]->begin(), chunks_[c]->begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

bool JsonList::operator==(const JsonList& o) const {
  if (size_ != o.size_) return false;
  for (size_t c = 0; c < chunks_.size(); ++c) {
    if (chunks_[c] == o.chunks_[c]) continue;
    const size_t n = std::min(kChunkSize, size_ - (c << kChunkBits));
    for (size_t k = 0; k < n; ++k)
      if (!((*chunks_[c])[k] == (*o.chunks_[c])[k])) return false;
  }
  return true;
}

std::pair<size_t, size_t> JsonList::commonEnds(const JsonList& a, const JsonList& b) {
  const size_t n = std::min(a.size_, b.size_);
  size_t p = 0;
  // Whole chunks both lists share; the last chunk of either may be partial,
  // and the same chunk then holds the same items up to the shorter end.
  while (p < n) {
    const size_t c = p >> kChunkBits;
    if (a.chunks_[c] != b.chunks_[c]) break;
    p = std::min(n, p + kChunkSize);
  }
  while (p < n && a[p].same(b[p])) ++p;
  size_t s = 0;
  if (a.size_ == b.size_) {
    // Aligned ends: whole shared chunks from the back, then item by item.
    while (s < n - p) {
      const size_t i = a.size_ - 1 - s;
      const size_t c = i >> kChunkBits;
      const size_t first = c << kChunkBits;
      if (a.chunks_[c] != b.chunks_[c]) break;
      s = a.size_ - first;
    }
  }
  while (s < n - p && a[a.size_ - 1 - s].same(b[b.size_ - 1 - s])) ++s;
  return {p, s};
}

JsonArrayEdit::JsonArrayEdit(const Json& array)
    : original_(array), size_(array.items().size()), chunks_(array.items().chunks()), owned_(chunks_.size()) {}

const Json& JsonArrayEdit::operator[](size_t i) const { return (*chunks_[i >> JsonList::kChunkBits])[i & kChunkMask]; }

void JsonArrayEdit::set(size_t i, Json value) {
  if (i >= size_) throw JsonError("array index out of range");
  const size_t c = i >> JsonList::kChunkBits;
  if ((*chunks_[c])[i & kChunkMask].same(value)) return;
  if (!owned_[c]) {
    auto copy = std::make_shared<JsonList::Chunk>(*chunks_[c]);
    owned_[c] = copy.get();
    chunks_[c] = std::move(copy);
  }
  (*owned_[c])[i & kChunkMask] = std::move(value);
  changed_ = true;
}

Json JsonArrayEdit::done() {
  if (!changed_) return original_;
  owned_.assign(owned_.size(), nullptr);
  changed_ = false;
  return Json::fromList(JsonList(std::move(chunks_), size_));
}

Json Json::fromList(JsonList list) {
  Json j;
  j.setNode(new JsonArrayNode(std::move(list)));
  return j;
}

Json Json::array(JsonArray items) { return fromList(JsonList(std::move(items))); }
Json Json::fromChunks(JsonList items) { return fromList(std::move(items)); }

// Makes object nodes. Nodes are made mutable and shared as const: a node no
// other value shares may still be updated in place (the && updates).
struct JsonObjectBuild {
  static Json of(JsonObjectNode* node) {
    Json j;
    j.setNode(node);
    return j;
  }
  // From members already in JavaScript's order, with room for `capacity`.
  template <class Member>
  static Json moved(Member* ms, size_t n, size_t capacity) {
    JsonObjectNode* node = JsonObjectNode::make(std::max(n, capacity));
    for (size_t i = 0; i < n; ++i) {
      if constexpr (std::is_same_v<Member, JsonSlot>)
        node->append(std::move(ms[i].first), std::move(ms[i].second));
      else
        node->append(JsonKey(ms[i].first), std::move(ms[i].second));
    }
    return of(node);
  }
  // A copy of `from` with member i's value replaced (i < size), or with one
  // member appended (i == size).
  static Json copyWith(const JsonObjectNode& from, size_t i, const JsonKey* key, Json value) {
    const size_t n = from.size;
    JsonObjectNode* node = JsonObjectNode::make(i == n ? n + 1 : n);
    const JsonSlot* ms = from.slots();
    for (size_t k = 0; k < n; ++k) node->append(ms[k].first, k == i ? std::move(value) : ms[k].second);
    if (i == n)
      node->append(*key, std::move(value));
    else
      node->shape = from.shape;  // the same keys
    return of(node);
  }
  static Json copyWithout(const JsonObjectNode& from, size_t i) {
    JsonObjectNode* node = JsonObjectNode::make(from.size - 1);
    const JsonSlot* ms = from.slots();
    for (size_t k = 0; k < from.size; ++k)
      if (k != i) node->append(ms[k].first, ms[k].second);
    return of(node);
  }
};

Json Json::object(JsonMembers members) {
  orderLikeJavaScript(members);
  return JsonObjectBuild::moved(members.data(), members.size(), members.size());
}

Json Json::obj(std::initializer_list<JsonMember> members) { return object(JsonMembers(members)); }
Json Json::arr(std::initializer_list<Json> items) { return array(JsonArray(items)); }

bool Json::asBool() const {
  if (!isBool()) wrongType(type(), "a boolean");
  return bits_.v == kTrueTag;
}

double Json::asNumber() const {
  if (!isNumber()) wrongType(type(), "a number");
  return numberOf(bits_.v);
}

const std::string& Json::asString() const {
  if (!isString()) wrongType(type(), "a string");
  return stringText(node());
}

const JsonList& Json::items() const {
  if (!isArray()) wrongType(type(), "an array");
  return arrayList(node());
}

static_assert(static_cast<uint8_t>(Json::Type::Object) == 5);

void Json::notAnObject() const { wrongType(type(), "an object"); }

JsonMembers Json::memberList() const {
  JsonMembers out;
  const JsonObjectView ms = members();
  out.reserve(ms.size());
  for (const JsonSlot& m : ms) out.emplace_back(m.first.str(), m.second);
  return out;
}

bool JsonObjectView::operator==(const JsonObjectView& o) const {
  if (size_ != o.size_) return false;
  for (size_t i = 0; i < size_; ++i)
    if (!(begin_[i].first == o.begin_[i].first) || !(begin_[i].second == o.begin_[i].second)) return false;
  return true;
}

std::string Json::stringOr(std::string_view fallback) const {
  return isString() ? stringText(node()) : std::string(fallback);
}

size_t Json::size() const {
  if (isArray()) return arrayList(node()).size();
  if (isObject()) return objectNode(node()).size;
  return 0;
}

const Json* Json::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  return objectNode(node()).find(key);
}

const Json& Json::get(std::string_view key) const {
  const Json* j = find(key);
  return j ? *j : kNull;
}

Json Json::with(std::string_view key, Json value) && {
  uint32_t ignored;
  if (!isObject() || !sole() || isArrayIndexKey(key, ignored))
    return static_cast<const Json&>(*this).with(key, std::move(value));
  auto& node = const_cast<JsonObjectNode&>(objectNode(this->node()));
  if (Json* member = const_cast<Json*>(node.find(key))) {
    *member = std::move(value);
    return std::move(*this);
  }
  if (node.size == node.capacity) return static_cast<const Json&>(*this).with(key, std::move(value));
  node.dropIndex();
  node.shape = nullptr;
  node.append(JsonKey(key), std::move(value));
  return std::move(*this);
}

Json Json::take(std::string_view key) && {
  if (!isObject()) return Json();
  if (!sole()) return get(key);
  Json* member = const_cast<Json*>(objectNode(this->node()).find(key));
  return member ? std::move(*member) : Json();
}

JsonArray Json::takeItems() && {
  const JsonList& list = items();
  if (!sole()) return list.toVector();
  JsonArray out;
  out.reserve(list.size());
  for (size_t c = 0; c < list.chunks().size(); ++c) {
    const JsonList::ChunkPtr& chunk = list.chunks()[c];
    const size_t n = std::min(JsonList::kChunkSize, list.size() - (c << JsonList::kChunkBits));
    if (chunk.use_count() == 1) {
      auto& items = const_cast<JsonList::Chunk&>(*chunk);
      for (size_t k = 0; k < n; ++k) out.push_back(std::move(items[k]));
    } else {
      out.insert(out.end(), chunk->begin(), chunk->begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  return out;
}

Json Json::with(std::string_view key, Json value) const& {
  const JsonObjectView ms = members();
  const JsonObjectNode& node = objectNode(this->node());
  for (size_t i = 0; i < ms.size(); ++i) {
    if (!keyMatches(ms[i], key)) continue;
    if (ms[i].second.same(value)) return *this;
    return JsonObjectBuild::copyWith(node, i, nullptr, std::move(value));
  }
  uint32_t ignored;
  if (isArrayIndexKey(key, ignored)) {
    // An index key goes in numeric order ahead of the other keys.
    JsonMembers next = memberList();
    next.emplace_back(std::string(key), std::move(value));
    return object(std::move(next));
  }
  const JsonKey k(key);
  return JsonObjectBuild::copyWith(node, ms.size(), &k, std::move(value));
}

Json Json::without(std::string_view key) const {
  const JsonObjectView ms = members();
  for (size_t i = 0; i < ms.size(); ++i)
    if (keyMatches(ms[i], key)) return JsonObjectBuild::copyWithout(objectNode(node()), i);
  return *this;
}

Json Json::withItem(size_t index, Json value) const {
  JsonArrayEdit edit(*this);
  edit.set(index, std::move(value));
  return edit.done();
}

Json Json::pushed(Json value) const {
  JsonArray more;
  more.push_back(std::move(value));
  return appended(std::move(more));
}

Json Json::appended(JsonArray more) const {
  const JsonList& xs = items();
  if (more.empty()) return *this;
  std::vector<JsonList::ChunkPtr> chunks = xs.chunks();
  size_t size = xs.size();
  size_t at = 0;
  if (const size_t used = size & kChunkMask) {
    // The last chunk is partial: a copy of it takes the first new items.
    auto last = std::make_shared<JsonList::Chunk>(*chunks.back());
    for (size_t k = used; k < JsonList::kChunkSize && at < more.size(); ++k) (*last)[k] = std::move(more[at++]);
    chunks.back() = std::move(last);
    size += at;
  }
  chunks.reserve(chunkCount(size + more.size() - at));
  while (at < more.size()) {
    auto chunk = std::make_shared<JsonList::Chunk>();
    const size_t n = std::min(JsonList::kChunkSize, more.size() - at);
    for (size_t k = 0; k < n; ++k) (*chunk)[k] = std::move(more[at++]);
    chunks.push_back(std::move(chunk));
    size += n;
  }
  return fromList(JsonList(std::move(chunks), size));
}

bool Json::same(const Json& o) const {
  if (bits_.v == o.bits_.v) return true;
  // Text is a value, as in JavaScript: equal texts are the same.
  return isString() && o.isString() && stringText(node()) == stringText(o.node());
}

bool Json::operator==(const Json& o) const {
  if (isNumber() && o.isNumber()) return numberOf(bits_.v) == numberOf(o.bits_.v);
  if (!hasNode() || !o.hasNode()) return bits_.v == o.bits_.v;
  if (bits_.v == o.bits_.v) return true;
  const Type t = type();
  if (t != o.type()) return false;
  switch (t) {
    case Type::String: return asString() == o.asString();
    case Type::Array: return items() == o.items();
    case Type::Object: return members() == o.members();
    default: return false;
  }
}

bool isTruthy(const Json& v) {
  switch (v.type()) {
    case Json::Type::Null: return false;
    case Json::Type::Bool: return v.asBool();
    case Json::Type::Number: return v.asNumber() != 0 && !std::isnan(v.asNumber());
    case Json::Type::String: return !v.asString().empty();
    default: return true;
  }
}

// ---------------------------------------------------------------------------
// Writing

namespace {

constexpr double kTwo53 = 9007199254740992.0;

// Appends the decimal digits of n.
void appendUnsigned(std::string& out, uint64_t n) {
  char buf[20];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  out.append(p, static_cast<size_t>(buf + sizeof buf - p));
}

// Writes the value digits * 10^(n - digits.size()) the way
// Number.prototype.toString lays it out: plain up to 21 integer digits,
// "0.000ddd" down to 1e-7, exponent form otherwise.
void layOut(std::string& out, bool negative, std::string_view digits, int n) {
  const int k = static_cast<int>(digits.size());
  if (negative) out.push_back('-');
  if (k <= n && n <= 21) {
    out.append(digits);
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits.substr(0, static_cast<size_t>(n)));
    out.push_back('.');
    out.append(digits.substr(static_cast<size_t>(n)));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits.substr(1));
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    appendUnsigned(out, static_cast<uint64_t>(std::abs(n - 1)));
  }
}

// Reads the significant digits and decimal exponent of "%.*e" output for a
// positive value: "d.ddde[+-]xx" gives the digits and n with the value being
// 0.digits * 10^n.
int splitExponentForm(const char* buf, std::string& digits) {
  digits.clear();
  const char* p = buf;
  while (*p && *p != 'e') {
    if (*p != '.') digits.push_back(*p);
    ++p;
  }
  return std::atoi(p + 1) + 1;
}

bool readsBackAs(const char* text, double v) { return std::strtod(text, nullptr) == v; }

// The shortest decimal digits that read back as v (v > 0, finite), and n with
// v = 0.digits * 10^n. Among equally short ones, the closest to v.
int shortestDigits(double v, std::string& digits) {
  // Values with a short decimal form (cents, rates, most user input): find
  // the smallest scale at which v is an integer m over 10^k exactly as the
  // nearest double. With at most 15 digits such a form is the shortest: any
  // decimal of 15 digits or fewer that reads back as v is the same number.
  static const double kPow10[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  for (int k = 0; k < 9; ++k) {
    const double scaled = v * kPow10[k];
    if (scaled >= 1e15) break;
    const double m = std::nearbyint(scaled);
    if (m / kPow10[k] != v || m == 0) continue;
    digits.clear();
    appendUnsigned(digits, static_cast<uint64_t>(m));
    const int n = static_cast<int>(digits.size()) - (k + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return n;
  }

  char buf[40];
  if (v < 2.2250738585072014e-308) {
    // Subnormal values carry few significant bits, so short forms read back;
    // their spacing is even, so the correctly rounded form of each length is
    // the one to try.
    for (int precision = 1; precision <= 17; ++precision) {
      std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
      if (readsBackAs(buf, v)) break;
    }
    const int n = splitExponentForm(buf, digits);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return n;
  }
  // Fifteen digits: for a normal value, when any form of up to 15 digits
  // reads back, this correctly rounded one is it (padded with zeros), since
  // half its spacing exceeds the distance to the nearest double.
  std::snprintf(buf, sizeof buf, "%.14e", v);
  if (readsBackAs(buf, v)) {
    const int n = splitExponentForm(buf, digits);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return n;
  }
  // Sixteen digits: the correctly rounded form, or else its neighbour on the
  // other side of v (the interval of values reading back as v is lopsided
  // at powers of two).
  std::snprintf(buf, sizeof buf, "%.15e", v);
  if (readsBackAs(buf, v)) {
    const int n = splitExponentForm(buf, digits);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return n;
  }
  {
    int n = splitExponentForm(buf, digits);
    uint64_t m = std::strtoull(digits.c_str(), nullptr, 10);
    const double rounded = std::strtod(buf, nullptr);
    if (rounded < v) {
      if (++m == 10000000000000000ull) {
        m = 1000000000000000ull;
        ++n;
      }
    } else {
      if (--m < 1000000000000000ull) {
        m = 9999999999999999ull;
        --n;
      }
    }
    char alt[40];
    std::snprintf(alt, sizeof alt, "%llue%d", static_cast<unsigned long long>(m), n - 16);
    if (readsBackAs(alt, v)) {
      digits = std::to_string(m);
      while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
      return n;
    }
  }
  // Seventeen digits always read back.
  std::snprintf(buf, sizeof buf, "%.16e", v);
  const int n = splitExponentForm(buf, digits);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return n;
}

void appendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {  // minus zero too
    out.push_back('0');
    return;
  }
  const bool negative = v < 0;
  const double a = negative ? -v : v;
  // Whole numbers below 2^53 (ids, cents, counts, years) are written in full:
  // every digit is needed to tell them from their neighbours.
  if (a < kTwo53 && a == std::floor(a)) {
    if (negative) out.push_back('-');
    appendUnsigned(out, static_cast<uint64_t>(a));
    return;
  }
  std::string digits;
  const int n = shortestDigits(a, digits);
  layOut(out, negative, digits, n);
}

}  // namespace

std::string jsNumberToString(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  std::string out;
  appendNumber(out, v);
  return out;
}

void appendJsonString(std::string& out, std::string_view s) {
  // The writer's escaper is the one escaper: a writer per thread, kept
  // between calls (without a large text).
  thread_local JsonWriter writer;
  writer.clear();
  writer.writeString(s);
  out.append(writer.data(), writer.size());
  writer.releaseIfLarge();
}

void Json::dumpTo(std::string& out) const {
  // One writer per thread, kept between calls; one that held a large text
  // gives its memory back.
  thread_local JsonWriter writer;
  writer.clear();
  writer.write(*this);
  out.append(writer.data(), writer.size());
  writer.releaseIfLarge();
}

std::string Json::dump() const {
  std::string out;
  dumpTo(out);
  return out;
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Deeper nesting than this is refused: no document of the program comes
// near it, and writing, comparing and freeing values recurse once per level.
constexpr size_t kMaxDepth = 1000;

// Whether any key of keys[0..n) appears twice. Keys of the key table are
// equal only when they are the same key; others are compared by text where
// their hashes agree.
bool hasDuplicateKeys(const JsonKey* keys, size_t n) {
  if (n <= 32) {
    for (size_t i = 1; i < n; ++i)
      for (size_t j = 0; j < i; ++j)
        if (keys[i].hash() == keys[j].hash() && keys[i] == keys[j]) return true;
    return false;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (!seen.insert(keys[i].view()).second) return true;
  return false;
}

// JSON.parse keeps the last value of a repeated key, at the place where the
// key first appeared.
std::vector<JsonSlot> collapseDuplicateKeys(JsonKey* keys, Json* values, size_t n) {
  std::unordered_map<std::string_view, size_t> at;
  std::vector<JsonSlot> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const auto it = at.find(keys[i].view());
    if (it != at.end()) {
      out[it->second].second = std::move(values[i]);
      continue;
    }
    // The key's text is held by the key table or by `keys[i]`, which lives
    // until the object is built, so the view stays valid.
    at.emplace(keys[i].view(), out.size());
    out.push_back({keys[i], std::move(values[i])});
  }
  return out;
}

// Short texts read from JSON repeat across the records of a document (dates,
// types, categories, account ids, profiles, empty notes): they are read into
// one shared value each, kept in a small table from text to text, so that
// 100,000 records hold a few thousand of them rather than a million. Texts
// are values (same() compares their content), so sharing cannot be seen.
// The table is emptied when full, which bounds what it keeps alive.
class ShortTexts {
 public:
  static constexpr size_t kMaxLength = 20;

  Json get(const char* s, size_t n) {
    if (n > kMaxLength) return Json(std::string(s, n));
    const uint64_t h = hash(s, n);
    size_t at = static_cast<size_t>(h) & kMask;
    for (;;) {
      Slot& slot = slots_[at];
      if (slot.value.isNull()) break;
      if (slot.hash == h) {
        const std::string& t = slot.value.asString();
        if (t.size() == n && sameBytes(t.data(), s, n)) return slot.value;
      }
      at = (at + 1) & kMask;
    }
    if (used_ >= kSlots / 2) {
      clear();
      at = static_cast<size_t>(h) & kMask;
    }
    Slot& slot = slots_[at];
    slot.hash = h;
    slot.value = Json(std::string(s, n));
    ++used_;
    return slot.value;
  }

  void clear() {
    for (Slot& slot : slots_) slot.value = Json();
    used_ = 0;
  }

 private:
  static constexpr size_t kSlots = 8192;
  static constexpr size_t kMask = kSlots - 1;
  struct Slot {
    uint64_t hash = 0;
    Json value;
  };

  static uint64_t hash(const char* s, size_t n) {
    uint64_t a = 0, b = 0, c = 0;
    std::memcpy(&a, s, std::min<size_t>(n, 8));
    if (n > 8) std::memcpy(&b, s + 8, std::min<size_t>(n - 8, 8));
    if (n > 16) std::memcpy(&c, s + 16, n - 16);
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (c * 0x165667B19E3779F9ull) ^ n;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
  }

  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  size_t used_ = 0;
};

// Longer texts that repeat at one place of a collection's records (a
// description: the same payee month after month) share one value too, from a
// small table per member place of top-level objects. A place whose texts
// rarely repeat (ids, stamps) is not looked up for a while after a sample
// shows it, so it costs one count per text.
class RepeatTexts {
 public:
  static constexpr size_t kMaxLength = 96;

  Json get(const char* s, size_t n) {
    if (resting_) {
      --resting_;
      return Json(std::string(s, n));
    }
    if (slots_.empty()) slots_.resize(kSlots);
    Json& slot = slots_[textHash64(std::string_view(s, n)) & (kSlots - 1)];
    ++tries_;
    if (slot.isString()) {
      const std::string& t = slot.asString();
      if (t.size() == n && sameBytes(t.data(), s, n)) {
        ++hits_;
        return slot;
      }
    }
    slot = Json(std::string(s, n));
    Json text = slot;
    if (tries_ == kSample) {
      // Fewer than one text in eight found again: rest, and let the table go.
      if (hits_ * 8 < tries_) {
        resting_ = kRest;
        slots_ = std::vector<Json>();
      }
      tries_ = hits_ = 0;
    }
    return text;
  }

 private:
  static constexpr size_t kSlots = 2048;
  static constexpr uint32_t kSample = 1024, kRest = 1u << 16;
  std::vector<Json> slots_;  // by hash, the last text seen there
  uint32_t tries_ = 0, hits_ = 0, resting_ = 0;
};

Json shortText(const char* s, size_t n) {
  thread_local ShortTexts texts;
  return texts.get(s, n);
}

// The nearest double to a JSON number's text, as JavaScript's Number() reads
// it. RapidJSON's own full-precision conversion reads outside its tables on
// some long mantissas with large exponents, so the numbers the quick reader
// leaves are converted by strtod, which is correctly rounded in glibc and in
// emscripten's libc. The C locale keeps '.' the decimal point whatever
// locale the host's toolkit set.
double numberFromText(const char* s) {
#ifdef __EMSCRIPTEN__
  return std::strtod(s, nullptr);
#else
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(s, nullptr, c);
#endif
}

// Builds values from RapidJSON's SAX events on one value stack and one key
// stack; a finished array or object takes its items off the top, so each
// container is allocated once at its final size.
class Builder {
 public:
  bool Null() { return add(Json()); }
  bool Bool(bool b) { return add(Json(b)); }
  bool Int(int i) { return add(Json(static_cast<double>(i))); }
  bool Uint(unsigned u) { return add(Json(static_cast<double>(u))); }
  bool Int64(int64_t i) { return add(Json(static_cast<double>(i))); }
  bool Uint64(uint64_t u) { return add(Json(static_cast<double>(u))); }
  bool Double(double d) { return add(Json(d)); }
  // RapidJSON hands over each number's text (NUL-terminated, already checked
  // against the JSON grammar and its range) rather than converting it.
  bool RawNumber(const char* s, rapidjson::SizeType, bool) { return add(Json(numberFromText(s))); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    // A member of a top-level object whose text is the one the same member
    // of the last such object had shares its value.
    if (depth_ == 1 && topIsObject_) {
      const size_t i = keys_.size() - 1;
      if (i < lastValues_.size() && lastValues_[i].isString()) {
        const std::string& t = lastValues_[i].asString();
        if (t.size() == n && sameBytes(t.data(), s, n)) return add(lastValues_[i]);
      }
      if (n > ShortTexts::kMaxLength && n <= RepeatTexts::kMaxLength && i < kRemembered) {
        if (repeats_.size() <= i) repeats_.resize(i + 1);
        return add(repeats_[i].get(s, n));
      }
    }
    return add(shortText(s, n));
  }
  bool StartObject() {
    if (!enter()) return false;
    if (depth_ == 1) topIsObject_ = true;
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    // The records of a collection are read one after another and list the
    // same members in the same order: the key the last top-level object had
    // at this place is most likely this one, and is taken without a lookup.
    if (depth_ == 1) {
      const size_t i = keys_.size();
      if (i < lastKeys_.size() && lastKeys_[i].size() == n && sameBytes(lastKeys_[i].data(), s, n)) {
        keys_.push_back(lastKeys_[i]);
        return true;
      }
    }
    keys_.emplace_back(std::string_view(s, n));
    return true;
  }
  bool EndObject(rapidjson::SizeType count) {
    --depth_;
    const size_t vb = values_.size() - count, kb = keys_.size() - count;
    // Room for one more member: a record read from text is often stamped
    // next, and a value nothing else shares takes the stamp in place. A
    // record that carries its stamp (last, where stamping puts it) has the
    // stamp replaced in place and needs no room.
    const bool stamped = count > 0 && keys_[kb + count - 1] == "updatedAt";
    const size_t room = count + (stamped ? 0 : 1);
    JsonKey* keys = keys_.data() + kb;
    Json* values = values_.data() + vb;
    const Shape* shape = shapeOf(keys, count);
    if (depth_ == 0 && count <= kRemembered) {
      // The keys of the last object are the same ones when its shape is.
      if (!shape || shape != lastShape_) lastKeys_.assign(keys, keys + count);
      lastShape_ = shape;
      lastValues_.resize(count);
      for (size_t i = 0; i < count; ++i) lastValues_[i] = values[i].isString() ? values[i] : Json();
    }
    Json object;
    if (shape || (!hasDuplicateKeys(keys, count) && !hasArrayIndexKey(keys, count))) {
      JsonObjectNode* node = JsonObjectNode::make(room);
      node->shape = shape;
      for (size_t i = 0; i < count; ++i) node->append(std::move(keys[i]), std::move(values[i]));
      object = JsonObjectBuild::of(node);
    } else {
      std::vector<JsonSlot> ms = collapseDuplicateKeys(keys, values, count);
      orderLikeJavaScript(ms);
      object = JsonObjectBuild::moved(ms.data(), ms.size(), room);
    }
    values_.resize(vb);
    keys_.resize(kb);
    return add(std::move(object));
  }
  bool StartArray() { return enter(); }
  bool EndArray(rapidjson::SizeType count) {
    --depth_;
    const size_t vb = values_.size() - count;
    JsonArray items(std::make_move_iterator(values_.begin() + static_cast<std::ptrdiff_t>(vb)),
                    std::make_move_iterator(values_.end()));
    values_.resize(vb);
    return add(Json::array(std::move(items)));
  }

  bool tooDeep() const { return tooDeep_; }
  Json take() { return values_.empty() ? Json() : std::move(values_.back()); }
  // Ready for the next text, keeping the stacks' storage.
  void reset() {
    values_.clear();
    keys_.clear();
    depth_ = 0;
    tooDeep_ = false;
    topIsObject_ = false;
  }

 private:
  bool enter() {
    if (++depth_ > kMaxDepth) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }
  bool add(Json v) {
    values_.push_back(std::move(v));
    return true;
  }

  std::vector<Json> values_;
  std::vector<JsonKey> keys_;
  // The keys and texts of the last top-level object read (kept across
  // texts: a collection's records are parsed one text each).
  static constexpr size_t kRemembered = 64;
  std::vector<JsonKey> lastKeys_;
  const Shape* lastShape_ = nullptr;  // of the object lastKeys_ were taken from
  std::vector<Json> lastValues_;
  std::vector<RepeatTexts> repeats_;  // by member place
  bool topIsObject_ = false;
  size_t depth_ = 0;
  bool tooDeep_ = false;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads "\uXXXX" at s[i] (the backslash); -1 when it is not one.
int unicodeEscapeAt(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int h = hexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// JavaScript accepts escapes of lone surrogates; RapidJSON does not. Rewrite
// each such escape into the surrogate's three-byte form, which RapidJSON
// passes through and the writer turns back into the escape.
std::string rewriteLoneSurrogates(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool inString = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!inString) {
      if (c == '"') inString = true;
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      inString = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    const int cp = unicodeEscapeAt(s, i);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const int low = unicodeEscapeAt(s, i + 6);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out.append(s.data() + i, 12);
        i += 11;
        continue;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      i += 5;
      continue;
    }
    // Any other escape: copy the backslash and the escaped character.
    out.push_back(c);
    if (i + 1 < s.size()) out.push_back(s[++i]);
  }
  return out;
}

struct ParseFailure {
  std::string message;
  size_t offset;
};

// A reader and builder kept for small texts: the engine parses many short
// texts in a row (every record of a read result), and fresh stacks would cost
// several allocations each. Larger texts take their own, so the kept ones stay
// small.
constexpr size_t kScratchTextSize = 64 * 1024;
struct ParseScratch {
  rapidjson::Reader reader;
  Builder builder;
  std::string text;  // strings with escapes, as the quick reader reads them
  bool busy = false;
};

ParseScratch& parseScratch() {
  thread_local ParseScratch scratch;
  return scratch;
}

bool parseWith(std::string_view text, Json& out, ParseFailure& failure, rapidjson::ParseErrorCode& code) {
  ParseScratch& scratch = parseScratch();
  const bool useScratch = text.size() <= kScratchTextSize && !scratch.busy;
  std::optional<rapidjson::Reader> ownReader;
  std::optional<Builder> ownBuilder;
  std::string ownText;
  if (!useScratch) {
    ownReader.emplace();
    ownBuilder.emplace();
  } else {
    scratch.busy = true;
  }
  struct Release {
    ParseScratch* s;
    ~Release() {
      if (s) {
        s->builder.reset();
        s->busy = false;
      }
    }
  } release{useScratch ? &scratch : nullptr};
  rapidjson::Reader& reader = useScratch ? scratch.reader : *ownReader;
  Builder& b = useScratch ? scratch.builder : *ownBuilder;
  // Most texts are read by the quick reader; what it leaves (malformed text,
  // numbers that need the full conversion, lone surrogates) RapidJSON reads
  // from the start, numbers as their text (numberFromText).
  {
    jsonsax::QuickReader<Builder> quick(text, b, useScratch ? scratch.text : ownText);
    if (quick.read()) {
      out = b.take();
      code = rapidjson::kParseErrorNone;
      return true;
    }
    b.reset();
  }
  rapidjson::MemoryStream ms(text.data(), text.size());
  const rapidjson::ParseResult r =
      reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag |
                   rapidjson::kParseIterativeFlag>(ms, b);
  code = r.Code();
  if (r.IsError()) {
    if (b.tooDeep()) {
      failure = {"nesting deeper than " + std::to_string(kMaxDepth) + " levels", r.Offset()};
    } else {
      // RapidJSON's own sentences; the record store passes them on as they are.
      failure = {rapidjson::GetParseError_En(r.Code()), r.Offset()};
    }
    return false;
  }
  // Only white space may follow the value.
  for (size_t i = ms.Tell(); i < text.size(); ++i) {
    const char c = text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      failure = {rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular), i};
      return false;
    }
  }
  out = b.take();
  return true;
}

}  // namespace

bool Json::parseInLiteral(std::string_view rest, Json& out, size_t& used) {
  ParseScratch& scratch = parseScratch();
  if (scratch.busy) return false;
  scratch.busy = true;
  struct Release {
    ParseScratch& s;
    ~Release() {
      s.builder.reset();
      s.busy = false;
    }
  } release{scratch};
  jsonsax::QuickReader<Builder, true> quick(rest, scratch.builder, scratch.text);
  if (!quick.readInLiteral(used)) return false;
  out = scratch.builder.take();
  return true;
}

Json Json::parse(std::string_view text) {
  Json out;
  ParseFailure failure;
  rapidjson::ParseErrorCode code;
  if (parseWith(text, out, failure, code)) return out;
  if (code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid) {
    const std::string rewritten = rewriteLoneSurrogates(text);
    if (parseWith(rewritten, out, failure, code)) return out;
    // Offsets in the rewritten text are not the caller's; name no offset.
    throw JsonError(failure.message);
  }
  throw JsonError(failure.message + " at offset " + std::to_string(failure.offset));
}

}  // namespace tolvar
