// memoise: a cache in front of a pure function that runs for every row
// whenever a view recomputes (a payee's merchant key, for instance). It holds
// at most `capacity` results; an insertion that finds it full empties it
// first, which keeps it bounded without bookkeeping per entry.
//
// Json arguments are keyed by identity: records are immutable shared values,
// so the same node always gives the same result. The cache keeps the key
// value alive, so a node's address cannot be reused by another value while
// its entry exists. Text arguments are keyed by content. Not thread-safe: the
// engine runs on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/json.hpp"

namespace tolvar {

inline constexpr size_t MEMO_CAPACITY = 50000;

// Hash and equality of a Json by identity (scalars by type and value bits).
struct JsonIdentityHash {
  size_t operator()(const Json& v) const {
    if (const void* id = v.identity()) return std::hash<const void*>{}(id);
    uint64_t bits = 0;
    if (v.isNumber()) {
      const double n = v.asNumber();
      std::memcpy(&bits, &n, sizeof bits);
    } else if (v.isBool()) {
      bits = v.asBool() ? 1 : 0;
    }
    return std::hash<uint64_t>{}(bits ^ (static_cast<uint64_t>(v.type()) << 56));
  }
};
struct JsonIdentityEqual {
  bool operator()(const Json& a, const Json& b) const { return a.same(b); }
};

template <class Key>
struct MemoKeyTraits {
  using Hash = std::hash<Key>;
  using Equal = std::equal_to<Key>;
};
template <>
struct MemoKeyTraits<Json> {
  using Hash = JsonIdentityHash;
  using Equal = JsonIdentityEqual;
};

template <class Key, class Result>
class Memoised {
 public:
  using Fn = std::function<Result(const Key&)>;

  explicit Memoised(Fn fn, size_t capacity = MEMO_CAPACITY) : fn_(std::move(fn)), capacity_(capacity) {}

  // Returns a copy: a later call may empty the cache.
  Result operator()(const Key& key) {
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    Result value = fn_(key);
    if (cache_.size() >= capacity_) cache_.clear();
    return cache_.emplace(key, std::move(value)).first->second;
  }

  size_t size() const { return cache_.size(); }
  void clear() { cache_.clear(); }

 private:
  Fn fn_;
  size_t capacity_;
  std::unordered_map<Key, Result, typename MemoKeyTraits<Key>::Hash, typename MemoKeyTraits<Key>::Equal> cache_;
};

// memoise<std::string>(merchantKeyOf) gives a cached callable with the
// function's result type.
template <class Key, class Fn>
auto memoise(Fn fn, size_t capacity = MEMO_CAPACITY) {
  using Result = std::decay_t<std::invoke_result_t<Fn&, const Key&>>;
  return Memoised<Key, Result>(std::function<Result(const Key&)>(std::move(fn)), capacity);
}

}  // namespace tolvar
