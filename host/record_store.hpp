// The local record store: one SQLite file of records and settings.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <string>

#include "core/json.hpp"

namespace tolvar::host {

class Connection;
struct Patch;

Json dbRead(const Json& args);
// db_read's answer text itself, and db_write on a patch's text: the same
// commands for the store's byte transport.
std::string dbReadText();
void dbWriteText(std::string_view patch);
Json dbWrite(const Json& args);
Json dbStats(const Json& args);
Json dbIsEmpty(const Json& args);
Json flushDb(const Json& args);

// Applies a patch in one transaction on an open store: upserts, record
// deletes, setting writes, setting removals, then the commit. The first
// failing statement rolls everything back and throws its text.
void applyPatch(Connection& db, const Patch& patch);
// Every row of both tables as the read result's compact JSON text;
// `expectedBytes` sizes the answer's buffer up front. A large store is read
// on two threads (stepping and escaping overlap); the mode forces either way
// for tests.
enum class ReadMode { Automatic, OneThread, TwoThreads };
inline constexpr size_t PIPELINE_FROM_BYTES = 4 << 20;
std::string readAll(Connection& db, size_t expectedBytes = 0, ReadMode mode = ReadMode::Automatic);
// readAll with the answer handed to `sink` piece by piece as it is written
// (a response body), never held whole. A failure part-way throws after some
// pieces went out.
using ReadSink = std::function<void(std::string_view)>;
void readAllTo(Connection& db, const ReadSink& sink, size_t expectedBytes);
// About how long the read answer of the store at `path` is (0 when unknown).
size_t expectedReadBytes(const std::filesystem::path& path);
// Runs PRAGMA wal_checkpoint(mode) and fails unless every log frame reached
// the database file.
void walCheckpoint(Connection& db, const char* mode);

}  // namespace tolvar::host
