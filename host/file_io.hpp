// Small POSIX file helpers for the host's files. Every failure is a
// CommandError with the system's description of the error.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tolvar::host {

// The system's text for an errno value, e.g. "No such file or directory".
std::string systemErrorText(int err);

// Reads a whole regular file without following a link at `path` (every file
// the host reads lives in its own data folder, where a link is planted, not
// made by it). Answers false with errno set when it cannot be opened or read:
// ELOOP for a link, EINVAL for anything but a regular file.
bool readWholeFile(const std::filesystem::path& path, std::string& out);

// Writes bytes to `temp` (created exclusively or truncated, mode 0666 minus
// the umask), flushes them to the disk, then renames `temp` over `target`,
// so `target` either keeps its old content or holds all of the new bytes.
// When `noReplace` is set the rename refuses an existing `target` and
// answers false; otherwise answers true. The temporary file never stays
// behind after a failure.
bool writeFileDurably(const std::filesystem::path& temp, const std::filesystem::path& target,
                      std::string_view bytes, bool noReplace = false);

// The next piece of bytes to write; empty at the end. May throw
// CommandError, which leaves nothing behind.
using ChunkSource = std::function<std::string_view()>;

// writeFileDurably for bytes that arrive in pieces (a request body), so they
// are never held whole.
bool writeFileDurably(const std::filesystem::path& temp, const std::filesystem::path& target,
                      const ChunkSource& chunks, bool noReplace = false);

// A fresh hidden temporary name in `folder`, for writes whose final name may
// be too long to carry a suffix.
std::filesystem::path tempNameIn(const std::filesystem::path& folder);

// Whether anything (a file, a folder, even a dangling link) has this name.
bool entryExists(const std::filesystem::path& path);

// A path as UTF-8 text, bytes that are not valid UTF-8 replaced by U+FFFD.
std::string pathText(const std::filesystem::path& path);

// Whether `text` is well-formed UTF-8 (no lone surrogates, no overlongs).
bool isValidUtf8(std::string_view text);

// `text` as well-formed UTF-8, as a browser's TextEncoder writes a string:
// each lone surrogate (kept in its three-byte form from a "\ud800" escape)
// becomes one U+FFFD, and so does every other byte that starts no
// well-formed sequence.
std::string wellFormedText(std::string_view text);

}  // namespace tolvar::host
