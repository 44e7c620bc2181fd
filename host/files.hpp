// Daily backups, the error log and files the user saves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "host/file_io.hpp"

namespace tolvar::host {

Json saveBackup(const Json& args);
// save_backup with the content arriving in pieces (a request body), never
// held whole; the date is checked before anything is written.
Json saveBackupFrom(const std::string& date, const ChunkSource& content);
Json saveFile(const Json& args);
Json saveFileBase64(const Json& args);
Json logError(const Json& args);
Json exportErrorLog(const Json& args);
Json shareFile(const Json& args);

// Appends one line to <folder>/errors.log, first moving a log larger than
// 500,000 bytes to errors.old.log. Shared with the crash hook. Throws
// CommandError.
void appendLogLine(const std::filesystem::path& folder, std::string_view line);

// The saved-file name rule; throws CommandError("invalid filename").
void validateFilename(std::string_view name);

// <folder>/<name>, or the first free "<stem> (n)<ext>" for n = 2 ... 9999.
std::filesystem::path uniquePath(const std::filesystem::path& folder, const std::string& name);

}  // namespace tolvar::host
