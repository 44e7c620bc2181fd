// The crash hook: when the host is about to die from an uncaught exception on
// any thread or a fatal signal, it appends one line to the error log and then
// lets the crash proceed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace tolvar::host {

// Writes `{"ts":<ts>,"source":"<tag>","msg":"<msg>"}` and a line feed into
// out[0..cap) and answers its length. Double quotes in the message become
// single quotes, backslashes are escaped and every other control character
// (line feed, carriage return, tab, ...) becomes a space, so the line is
// always one line of JSON. A message too long for the buffer is cut; the line
// stays whole. Allocates nothing and calls nothing that is unsafe in a signal
// handler. `cap` must leave room for the fixed parts (at least 64 bytes).
size_t formatCrashLine(char* out, size_t cap, long long ts, const char* tag, const char* msg);

// The same line as a string, for tests and ordinary callers.
std::string crashLine(long long ts, const char* tag, const char* msg);

// Appends one already formatted line to <folder>/errors.log, first renaming
// a log larger than 500,000 bytes to errors.old.log. Uses only
// async-signal-safe calls on paths fixed at install time; ignores failures.
void appendCrashLine(const char* line, size_t len);

// Fixes the log folder and installs the terminate handler and the handlers
// for fatal signals. An empty folder installs nothing (no data directory
// could be resolved, so there is nowhere to write).
void installCrashHook(const std::filesystem::path& logsFolder);

// Writes one crash line for `message` now, as the hook does (for tests and
// for code that must die deliberately).
void recordCrash(const char* message);

}  // namespace tolvar::host
