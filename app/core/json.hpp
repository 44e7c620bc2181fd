// The engine's one value type: an immutable, shared JSON value.
//
// Copying a Json copies one pointer. Nodes never change once built, so two
// values holding the same node are the same value; `same()` compares that
// identity, which is how operations say "nothing changed" (they return the
// very value they were given). Objects keep their members in the order
// JavaScript objects do: array-index keys ("0", "7", "2024") first in numeric
// order, then every other key in insertion order; a parsed object with a
// repeated key keeps the last value where the key first appeared.
// Numbers are doubles, as in JavaScript. Text is UTF-8; a lone UTF-16
// surrogate read from an escape is kept in its three-byte form (WTF-8) so it
// is written back as the same escape.
#pragma once

#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar {

class Json;
class JsonList;
class JsonObjectView;
// What arrays are built from; an array value holds its items as a JsonList.
using JsonArray = std::vector<Json>;
// What objects are built from (Json::object); an object value holds its
// members as slots in one allocation (JsonObjectView reads them).
using JsonMember = std::pair<std::string, Json>;
using JsonMembers = std::vector<JsonMember>;

struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace json_detail {
// The head of every text, array and object node: its count of holders.
// Nodes are freed by the last Json that lets go of them.
struct Node {
  explicit Node(uint8_t t) : type(t) {}
  mutable std::atomic<uint32_t> refs{1};
  const uint8_t type;  // the Json::Type of the value
};
// An object key's text, shared by every object that has the key. Keys of up
// to kInternedKeySize bytes are kept once for the life of the engine in one
// table (a document has a few dozen distinct member names), so that the same
// name is the same Key everywhere and costs no count of holders; longer keys
// and keys past the table's bound are counted and freed like nodes.
struct Key {
  static constexpr uint32_t kInterned = 0xFFFFFFFFu;
  mutable std::atomic<uint32_t> refs{1};  // kInterned for a key of the table
  uint32_t size;
  uint32_t hash;
  char text[1];  // `size` bytes
};
inline constexpr size_t kInternedKeySize = 40;
// The head of an object node; its members follow in the same allocation, at
// kObjectSlotsAt (see JsonObjectNode).
struct ObjectHead : Node {
  ObjectHead() : Node(5) {}  // Json::Type::Object
  uint32_t size = 0;
  uint32_t capacity = 0;
  mutable std::atomic<const void*> index{nullptr};  // the key index, made on the first lookup of a large object
  const void* shape = nullptr;                      // see Json::shape()
};
// A value's 64 bits kept at the alignment of a pointer: a Json is then 8
// bytes aligned to 4 in WebAssembly, and an object member (a key and a value)
// 12 bytes rather than 16.
struct __attribute__((packed, aligned(4))) Bits {
  uint64_t v;
};
}  // namespace json_detail

// An object member's name: a handle on a shared key text. It reads as a
// std::string_view and compares with texts and other keys; two keys of the
// key table are equal exactly when they are the same key, so code that looks
// for a member often can hold the name's JsonKey and compare identities.
class JsonKey {
 public:
  JsonKey() : JsonKey(std::string_view()) {}
  explicit JsonKey(std::string_view text) : key_(make(text)) {}
  JsonKey(const JsonKey& o) noexcept : key_(o.key_) { retain(); }
  JsonKey(JsonKey&& o) noexcept : key_(o.key_) { o.key_ = nullptr; }
  JsonKey& operator=(const JsonKey& o) noexcept {
    o.retain();
    release();
    key_ = o.key_;
    return *this;
  }
  JsonKey& operator=(JsonKey&& o) noexcept {
    if (this != &o) {
      release();
      key_ = o.key_;
      o.key_ = nullptr;
    }
    return *this;
  }
  ~JsonKey() { release(); }

  std::string_view view() const { return key_ ? std::string_view(key_->text, key_->size) : std::string_view(); }
  operator std::string_view() const { return view(); }
  // A copy of the text, for code that keeps names as std::string.
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }
  // The text, followed by a NUL.
  const char* data() const { return key_ ? key_->text : ""; }
  size_t size() const { return key_ ? key_->size : 0; }
  bool empty() const { return size() == 0; }
  char operator[](size_t i) const { return key_->text[i]; }
  char front() const { return key_->text[0]; }
  char back() const { return key_->text[key_->size - 1]; }
  // Whether this key is the table's one for its text (then identity() is
  // the same for every key of this text).
  bool interned() const { return key_ && key_->refs.load(std::memory_order_relaxed) == json_detail::Key::kInterned; }
  const void* identity() const { return key_; }
  uint32_t hash() const { return key_ ? key_->hash : 0; }

  bool operator==(const JsonKey& o) const {
    if (key_ == o.key_) return true;
    if (interned() && o.interned()) return false;
    return view() == o.view();
  }
  bool operator==(std::string_view text) const { return view() == text; }
  bool operator==(const char* text) const { return view() == std::string_view(text); }
  bool operator==(const std::string& text) const { return view() == std::string_view(text); }

 private:
  static const json_detail::Key* make(std::string_view text);
  void retain() const {
    if (key_ && key_->refs.load(std::memory_order_relaxed) != json_detail::Key::kInterned)
      key_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (key_ && key_->refs.load(std::memory_order_relaxed) != json_detail::Key::kInterned &&
        key_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
      destroy(key_);
    key_ = nullptr;
  }
  static void destroy(const json_detail::Key* key);

  const json_detail::Key* key_;
};

class Json {
 public:
  enum class Type : uint8_t { Null, Bool, Number, String, Array, Object };

  Json() {}
  Json(std::nullptr_t) {}
  Json(const Json& o) noexcept : bits_(o.bits_) { retain(); }
  Json(Json&& o) noexcept : bits_(o.bits_) { o.bits_.v = kNullTag; }
  Json& operator=(const Json& o) noexcept {
    o.retain();
    release();
    bits_ = o.bits_;
    return *this;
  }
  Json& operator=(Json&& o) noexcept {
    if (this == &o) return *this;
    release();
    bits_ = o.bits_;
    o.bits_.v = kNullTag;
    return *this;
  }
  ~Json() { release(); }
  Json(bool b) : bits_{b ? kTrueTag : kFalseTag} {}
  Json(double n) : bits_{numberBits(n)} {}
  Json(int n) : Json(static_cast<double>(n)) {}
  Json(long n) : Json(static_cast<double>(n)) {}
  Json(long long n) : Json(static_cast<double>(n)) {}
  Json(unsigned n) : Json(static_cast<double>(n)) {}
  Json(unsigned long n) : Json(static_cast<double>(n)) {}
  Json(unsigned long long n) : Json(static_cast<double>(n)) {}
  Json(const char* s);
  Json(std::string s);
  Json(std::string_view s);

  static Json array(JsonArray items = {});
  static Json object(JsonMembers members = {});
  // Builds an object from literal pairs: Json::obj({{"a", 1}, {"b", "x"}}).
  static Json obj(std::initializer_list<JsonMember> members);
  // An array of items already laid out in chunks (a reader that fills chunks
  // as items arrive, without a vector of all of them first).
  static Json fromChunks(JsonList items);
  static Json arr(std::initializer_list<Json> items);

  Type type() const {
    if (hasNode()) return static_cast<Type>(node()->type);
    return bits_.v == kNullTag ? Type::Null : isNumber() ? Type::Number : Type::Bool;
  }
  bool isNull() const { return bits_.v == kNullTag; }
  bool isBool() const { return bits_.v == kFalseTag || bits_.v == kTrueTag; }
  bool isNumber() const { return bits_.v >= kNumbers; }
  bool isString() const { return isNode(Type::String); }
  bool isArray() const { return isNode(Type::Array); }
  bool isObject() const { return isNode(Type::Object); }

  // Typed reads; each throws JsonError when the value has another type.
  bool asBool() const;
  double asNumber() const;
  const std::string& asString() const;
  const JsonList& items() const;
  // The members in order, read in place (valid while this value is held).
  JsonObjectView members() const;
  // A copy of the members to build another object from.
  JsonMembers memberList() const;

  // Lenient reads with a fallback for a missing member or another type.
  bool boolOr(bool fallback) const { return isBool() ? bits_.v == kTrueTag : fallback; }
  double numberOr(double fallback) const { return isNumber() ? numberOf(bits_.v) : fallback; }
  std::string stringOr(std::string_view fallback) const;

  // Number of items or members; 0 for scalars.
  size_t size() const;
  bool empty() const { return size() == 0; }
  inline const Json& operator[](size_t index) const;
  // An int overload, so that v[0] is not mistaken for a member lookup.
  const Json& operator[](int index) const { return (*this)[static_cast<size_t>(index)]; }

  // Object member lookup: nullptr (find) or a null value (get) when the value
  // is not an object or lacks the member.
  const Json* find(std::string_view key) const;
  const Json& get(std::string_view key) const;
  const Json& operator[](std::string_view key) const { return get(key); }
  const Json& operator[](const char* key) const { return get(key); }
  bool has(std::string_view key) const { return find(key) != nullptr; }

  // Functional updates of objects. `with` replaces a member in place or
  // appends it; it returns *this itself when the member already holds the
  // identical value. `without` returns *this itself when the key is absent.
  [[nodiscard]] Json with(std::string_view key, Json value) const&;
  // The same for a value about to be dropped: when no other value shares its
  // node, the node is updated in place (nobody can tell the difference), so
  // stamping the records of a fresh import does not copy each one.
  [[nodiscard]] Json with(std::string_view key, Json value) &&;
  [[nodiscard]] Json without(std::string_view key) const;
  // Moves a member or the items out of a value about to be dropped when its
  // nodes are shared with no other value; copies them otherwise.
  [[nodiscard]] Json take(std::string_view key) &&;
  [[nodiscard]] JsonArray takeItems() &&;
  // Functional updates of arrays.
  [[nodiscard]] Json withItem(size_t index, Json value) const;
  [[nodiscard]] Json pushed(Json value) const;
  // The array with `more` appended; shares every full chunk of this one.
  [[nodiscard]] Json appended(JsonArray more) const;

  // Identity, as JavaScript's Object.is: the same node for arrays and
  // objects; for scalars the same type and value (texts by content, numbers
  // by their bits, so 0 and -0 differ and NaN is NaN).
  bool same(const Json& other) const;
  // Deep structural equality; objects compare member order too.
  bool operator==(const Json& other) const;
  bool operator!=(const Json& other) const { return !(*this == other); }

  // The JSON text JavaScript's JSON.stringify writes for this value.
  std::string dump() const;
  void dumpTo(std::string& out) const;

  // Parses one JSON text (surrounding white space allowed) as JSON.parse
  // does, numbers to the nearest double; throws JsonError with a message
  // naming the offset on malformed text or nesting deeper than 1000 levels.
  static Json parse(std::string_view text);
  // Reads a JSON text held as the body of a JSON string literal, `rest`
  // starting just after the literal's opening quote: the value of
  // parse(decoded body), read without decoding the body first. Only bodies
  // whose escapes are all the quotes' \" are taken; for any other (and for
  // malformed text) it answers false and reads nothing, and the caller
  // decodes the literal and parses that. `used` is the bytes of the body and
  // the closing quote.
  static bool parseInLiteral(std::string_view rest, Json& out, size_t& used);

  // The identity of the underlying node, for caches keyed by record identity.
  const void* identity() const { return hasNode() ? node() : nullptr; }
  // For an object read from JSON text, the identity of its sequence of keys:
  // two objects with the same shape have the same keys in the same order, so
  // a reader that found where a member sits in one finds it at the same
  // place in the other. nullptr when not known (objects built or extended
  // in code, keys outside the key table) or not an object.
  const void* shape() const;

 private:
  // 8 bytes: below kTags the tag of a scalar; from kTags below kNumbers a
  // node's address (a text, array or object, which knows its type and counts
  // its holders; node addresses are aligned and below 2^48); from kNumbers
  // up a number's bits turned by kNumberTurn. A double's top 16 bits are all
  // ones only for a NaN, and every NaN is kept as the one quiet NaN, so each
  // number lands at or above kNumbers and a zeroed value is null.
  static constexpr uint64_t kNullTag = 0, kFalseTag = 1, kTrueTag = 2, kTags = 4;
  static constexpr uint64_t kNumbers = uint64_t{1} << 48, kNumberTurn = uint64_t{0xFFFF} << 48;
  static uint64_t numberBits(double n) {
    uint64_t b;
    __builtin_memcpy(&b, &n, sizeof b);
    if (n != n) b = uint64_t{0x7FF8} << 48;
    return b ^ kNumberTurn;
  }
  static double numberOf(uint64_t bits) {
    const uint64_t b = bits ^ kNumberTurn;
    double n;
    __builtin_memcpy(&n, &b, sizeof n);
    return n;
  }
  json_detail::Bits bits_{kNullTag};

  bool hasNode() const { return bits_.v - kTags < kNumbers - kTags; }
  const json_detail::Node* node() const {
    return reinterpret_cast<const json_detail::Node*>(static_cast<uintptr_t>(bits_.v));
  }
  bool isNode(Type t) const { return hasNode() && node()->type == static_cast<uint8_t>(t); }
  void setNode(const json_detail::Node* n) { bits_.v = reinterpret_cast<uintptr_t>(n); }
  void retain() const {
    if (hasNode()) node()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (hasNode() && node()->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(node());
    bits_.v = kNullTag;
  }
  // Whether no other value holds this one's node.
  bool sole() const { return hasNode() && node()->refs.load(std::memory_order_acquire) == 1; }
  static void destroy(const json_detail::Node* node);
  [[noreturn]] void notAnObject() const;

  static Json fromList(JsonList list);
  friend class JsonArrayEdit;
  friend struct JsonObjectBuild;
};

std::ostream& operator<<(std::ostream& out, const JsonKey& key);

// One member of an object as it is held: its key and its value.
struct JsonSlot {
  JsonKey first;
  Json second;
};

// The members of an object, in order: a range of slots.
class JsonObjectView {
 public:
  using const_iterator = const JsonSlot*;
  using iterator = const JsonSlot*;
  JsonObjectView() = default;
  JsonObjectView(const JsonSlot* begin, size_t size) : begin_(begin), size_(size) {}
  const JsonSlot* begin() const { return begin_; }
  const JsonSlot* end() const { return begin_ + size_; }
  const JsonSlot* data() const { return begin_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const JsonSlot& operator[](size_t i) const { return begin_[i]; }
  const JsonSlot& front() const { return begin_[0]; }
  const JsonSlot& back() const { return begin_[size_ - 1]; }
  // Deep equality, member by member and in order.
  bool operator==(const JsonObjectView& o) const;

 private:
  const JsonSlot* begin_ = nullptr;
  size_t size_ = 0;
};

// The items of an array value: fixed-size chunks that versions of an array
// share, so that replacing or appending an item copies one chunk and the
// chunk table rather than every item (a collection of 100,000 records
// changes one record at a time). Items are read by index or iterated like a
// vector's.
class JsonList {
 public:
  static constexpr size_t kChunkBits = 6;
  static constexpr size_t kChunkSize = size_t{1} << kChunkBits;
  using Chunk = std::array<Json, kChunkSize>;
  using ChunkPtr = std::shared_ptr<const Chunk>;

  JsonList() = default;
  explicit JsonList(JsonArray&& items);
  JsonList(std::vector<ChunkPtr> chunks, size_t size) : chunks_(std::move(chunks)), size_(size) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Json& operator[](size_t i) const { return (*chunks_[i >> kChunkBits])[i & (kChunkSize - 1)]; }
  const Json& front() const { return (*this)[0]; }
  const Json& back() const { return (*this)[size_ - 1]; }
  // The chunk table: chunk k holds items [k * kChunkSize, (k + 1) * kChunkSize).
  const std::vector<ChunkPtr>& chunks() const { return chunks_; }
  JsonArray toVector() const;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Json;
    using difference_type = std::ptrdiff_t;
    using pointer = const Json*;
    using reference = const Json&;

    const_iterator() = default;
    const_iterator(const ChunkPtr* chunks, size_t i) : chunks_(chunks), i_(i) {}
    reference operator*() const { return (*chunks_[i_ >> kChunkBits])[i_ & (kChunkSize - 1)]; }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }
    const_iterator& operator++() { ++i_; return *this; }
    const_iterator operator++(int) { const_iterator t = *this; ++i_; return t; }
    const_iterator& operator--() { --i_; return *this; }
    const_iterator operator--(int) { const_iterator t = *this; --i_; return t; }
    const_iterator& operator+=(difference_type n) { i_ = static_cast<size_t>(static_cast<difference_type>(i_) + n); return *this; }
    const_iterator& operator-=(difference_type n) { return *this += -n; }
    friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
    friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
    friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

   private:
    const ChunkPtr* chunks_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return {chunks_.data(), 0}; }
  const_iterator end() const { return {chunks_.data(), size_}; }

  // Deep equality, item by item; chunks the two share are skipped.
  bool operator==(const JsonList& other) const;

  // Lengths of the runs at both ends where the two lists hold the same items
  // (Json::same); the rest is the changed middle. Shared chunks are skipped
  // whole, so comparing two versions of a large array costs about the chunk
  // table plus the changed chunks.
  static std::pair<size_t, size_t> commonEnds(const JsonList& a, const JsonList& b);

 private:
  std::vector<ChunkPtr> chunks_;
  size_t size_ = 0;
};

inline const Json& Json::operator[](size_t index) const { return items()[index]; }

namespace json_detail {
inline constexpr size_t kObjectSlotsAt = (sizeof(ObjectHead) + alignof(JsonSlot) - 1) / alignof(JsonSlot) * alignof(JsonSlot);
}

inline JsonObjectView Json::members() const {
  if (!isObject()) notAnObject();
  const auto* head = static_cast<const json_detail::ObjectHead*>(node());
  return {reinterpret_cast<const JsonSlot*>(reinterpret_cast<const char*>(head) + json_detail::kObjectSlotsAt), head->size};
}

inline const void* Json::shape() const {
  return isObject() ? static_cast<const json_detail::ObjectHead*>(node())->shape : nullptr;
}

// Replaces items of an array one by one, copying only the chunks it changes.
// `done()` ends the edit: it gives the new array, or the original itself when
// nothing was set to a value that differs.
class JsonArrayEdit {
 public:
  explicit JsonArrayEdit(const Json& array);
  size_t size() const { return size_; }
  const Json& operator[](size_t i) const;
  void set(size_t i, Json value);
  Json done();

 private:
  Json original_;
  size_t size_ = 0;
  std::vector<JsonList::ChunkPtr> chunks_;
  std::vector<JsonList::Chunk*> owned_;  // chunks this edit copied, by chunk
  bool changed_ = false;
};

// JavaScript's truthiness: false for null, false, 0, NaN and empty text; true
// for everything else, empty arrays and objects included.
bool isTruthy(const Json& value);

// JavaScript's Number.prototype.toString for a finite double; "NaN",
// "Infinity" and "-Infinity" otherwise. JSON.stringify writes null for the
// non-finite ones.
std::string jsNumberToString(double value);

// Appends `text` to `out` as a JSON string literal, escaped as
// JSON.stringify escapes it.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace tolvar
