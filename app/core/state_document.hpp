// The state document (`AppState`): seven record collections, the tombstone
// list `_deleted`, and settings (every other top-level member). This module
// holds the document's shape and the shared operations other code uses on
// records, stamps and tombstones.
//
// Every operation is pure: it returns a new document (or record) that shares
// unchanged members with its input, and returns the input itself when it
// changes nothing, so callers may test `Json::same` for "unchanged". Missing
// members read as empty, non-array collections as empty lists, malformed
// tombstones are skipped; nothing here fails on odd data.
//
// The engine has no clock and no randomness: stamps, instants and random
// bytes are arguments.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

// The layout version of documents this release writes.
inline constexpr int SCHEMA_VERSION = 6;

// The stamp that stands for a time that is not known.
inline constexpr std::string_view EPOCH_STAMP = "1970-01-01T00:00:00.000Z";

// The record collections, in the order every walk over them uses.
inline constexpr std::array<std::string_view, 7> COLLECTIONS = {
    "transactions", "accounts", "holdings", "savingsAccounts", "loans", "pledges", "receipts"};

// The tombstone list's member name.
inline constexpr std::string_view DELETED_KEY = "_deleted";

// The three member-name sets.
// One of the seven collections.
bool isCollectionKey(std::string_view key);
// Stored as a settings row: everything but the collections and `_deleted`
// (so `settingsUpdatedAt` and `schemaVersion` are stored like any setting).
bool isStoredSettingKey(std::string_view key);
// Compared as a setting (change detection, merge, cloud copy): the stored
// settings without `settingsUpdatedAt` and `schemaVersion`.
bool isComparedSettingKey(std::string_view key);

// A document with every known setting at its empty value, all collections and
// `_deleted` empty, and `schemaVersion` SCHEMA_VERSION.
Json emptyState();

// The stamp (YYYY-MM-DDTHH:MM:SS.sssZ, UTC) of an instant given in
// milliseconds since 1970, as JavaScript's Date.prototype.toISOString writes
// it (fractions of a millisecond are cut off; years outside 0-9999 take the
// six-digit signed form). Throws JsonError for an instant a date cannot hold
// (not finite, or more than 8.64e15 ms from 1970).
std::string nowIso(double epochMs);

// True when the record carries a `deletedAt` that is set (any value that is
// not empty text, null, false or 0).
bool isDeleted(const Json& record);

// A tombstone entry made whole: null when `id` or `collection` is missing;
// the very entry when it has `deletedAt`; otherwise the entry with both
// `updatedAt` and `deletedAt` set to its `updatedAt`, or to EPOCH_STAMP when
// that is missing too.
Json normaliseTombstone(const Json& entry);

// The document without the records of `collection` whose id is `id`, with the
// tombstone {collection, id, updatedAt: at, deletedAt: at} appended to
// `_deleted`; the very document when the collection (one of the seven) holds
// no such record.
Json removeRecord(const Json& state, std::string_view collection, std::string_view id,
                  std::string_view at);

// The document with each collection's normalised tombstones appended to it as
// stubs {id, updatedAt, deletedAt}, and `_deleted` removed. Tombstones of
// other collections are dropped. Used before merging two documents and before
// a cloud push.
Json inlineTombstones(const Json& state);

// The inverse of inlineTombstones: each collection keeps its records without
// `deletedAt`; each record with one becomes a `_deleted` entry {collection, id,
// updatedAt, deletedAt} (the new `_deleted` replaces the old one); then the
// transfer-pair repair runs over `transactions`.
Json splitTombstones(const Json& state);

// The transfer-pair repair splitTombstones runs over the transaction list:
// the store's own (StoreRules::repairPairs) unless replaced, which tests do. The
// function returns its argument itself when nothing needs repair. Returns the
// repair installed before.
using TransactionListRepair = Json (*)(const Json& transactions);
TransactionListRepair setPairRepair(TransactionListRepair repair);

// Gives every record of every collection an `id` (from `newId`, called once
// per record that lacks one) and an `updatedAt` (`at`, one time for the whole
// call) where missing, and sets `settingsUpdatedAt` to EPOCH_STAMP where
// missing. Used before a cloud push.
Json ensureStamps(const Json& state, std::string_view at, const std::function<std::string()>& newId);

// All members except the collections, `_deleted` and `settingsUpdatedAt`.
Json settingsOf(const Json& state);

// The canonical JSON text of a value: arrays in order, object keys sorted by
// UTF-16 code units (as JavaScript sorts strings), everything else as
// JSON.stringify writes it. Two values are equal for comparison when their
// canonical texts are equal.
std::string stableJson(const Json& value);
void stableJsonTo(const Json& value, std::string& out);

// Orders two UTF-8 (WTF-8) texts as JavaScript orders the same strings: by
// UTF-16 code units. Negative, zero or positive.
int compareUtf16(std::string_view a, std::string_view b);

// True when the two values have equal canonical texts, computed without
// writing them (shared subtrees are skipped by identity).
bool canonicalEqual(const Json& a, const Json& b);

// True when a and b are the same record, or have the same keys and, for each
// key, identical values or equal canonical texts.
bool sameRecord(const Json& a, const Json& b);

// A record id that sorts by creation time: the instant in milliseconds since
// 1970 in base 36, left-padded with "0" to 11 characters, followed by the
// fractional base-36 digits of `random` (a uniformly random number in [0, 1)),
// written as JavaScript's Number.prototype.toString(36) writes them. Throws
// JsonError for an instant outside 0..8.64e15 or a random number outside [0, 1).
std::string newRecordId(double epochMs, double random);

// A version-4 UUID in lower-case 8-4-4-4-12 form from 16 random bytes (byte 6
// gets the version bits 0100, byte 8 the variant bits 10).
std::string newUuid(const std::array<uint8_t, 16>& randomBytes);

}  // namespace tolvar
