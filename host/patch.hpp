// The record store's write batch as it arrives from the page: rows to upsert,
// keys to delete, settings to set and settings to remove. The texts inside
// (`data`, setting values, times) are kept exactly and never parsed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::host {

struct RecordRow {
  std::string collection;
  std::string id;
  std::string data;
  std::optional<std::string> updatedAt;
  std::optional<std::string> deletedAt;
};

struct RecordKey {
  std::string collection;
  std::string id;
};

struct Patch {
  std::vector<RecordRow> upserts;
  std::vector<RecordKey> deletes;
  std::vector<std::pair<std::string, std::string>> settings;  // in the text's order
  std::vector<std::string> settingsRemoved;
};

// Parses a Patch from its JSON text. A malformed text, a missing required
// member or a member of the wrong type throws CommandError naming where.
// Unknown members are ignored.
Patch parsePatch(std::string_view text);

}  // namespace tolvar::host
