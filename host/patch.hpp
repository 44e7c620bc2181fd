// The record store's write batch as it arrives from the page: rows to upsert,
// keys to delete, settings to set and settings to remove. The texts inside
// (`data`, setting values, times) are kept exactly and never parsed. The
// texts are views into the parsed value the patch holds, so a patch of
// thousands of rows is not copied a second time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace tolvar::host {

struct RecordRow {
  std::string_view collection;
  std::string_view id;
  std::string_view data;
  std::optional<std::string_view> updatedAt;
  std::optional<std::string_view> deletedAt;
};

struct RecordKey {
  std::string_view collection;
  std::string_view id;
};

struct Patch {
  std::vector<RecordRow> upserts;
  std::vector<RecordKey> deletes;
  std::vector<std::pair<std::string_view, std::string_view>> settings;  // in the text's order
  std::vector<std::string_view> settingsRemoved;
  // Own the texts viewed above: the parsed value, or the text unescaped in
  // place.
  Json source;
  std::unique_ptr<char[]> buffer;  // not a std::string: a short one moves its bytes
};

// Parses a Patch from its JSON text. A malformed text, a missing required
// member or a member of the wrong type throws CommandError naming where.
// Unknown members are ignored.
Patch parsePatch(std::string_view text);

// The two ways parsePatch reads a text, exposed so the fuzz target can hold
// them to the same answers. The direct reader unescapes the text in place and
// builds no value tree (a patch may hold thousands of rows); it answers
// nothing for any text it does not accept, and parsePatch then reads the text
// through the engine's Json value, whose reading and messages are the ones
// that count.
std::optional<Patch> parsePatchDirect(std::string_view text);
Patch parsePatchViaJson(std::string_view text);

}  // namespace tolvar::host
