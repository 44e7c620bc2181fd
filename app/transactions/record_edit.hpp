// Small helpers for editing immutable records so that an edit which changes
// nothing hands back the very value it was given.
#pragma once

#include <functional>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

// `record` with `key` set to `value`; `record` itself when the member
// already holds an equal value.
inline Json withValue(const Json& record, std::string_view key, const Json& value) {
  const Json* have = record.find(key);
  if (have && *have == value) return record;
  return record.with(key, value);
}

// `list` with each item replaced by `fn(item)`; `list` itself when every
// item comes back identical.
inline Json mapItems(const Json& list, const std::function<Json(const Json&)>& fn) {
  if (!list.isArray()) return list;
  const JsonList& items = list.items();
  JsonArray next;
  bool changed = false;
  for (size_t i = 0; i < items.size(); ++i) {
    Json v = fn(items[i]);
    if (!changed && !v.same(items[i])) {
      changed = true;
      next.reserve(items.size());
      next.assign(items.begin(), items.begin() + static_cast<long>(i));
    }
    if (changed) next.push_back(std::move(v));
  }
  return changed ? Json::array(std::move(next)) : list;
}

}  // namespace tolvar
