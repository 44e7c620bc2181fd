// Where the host keeps its files. Each call resolves the folders anew from the
// environment (XDG variables, HOME), so tests can point them at temporary
// folders, and creates the folder it answers.
#pragma once

#include <filesystem>

namespace tolvar::host {

inline constexpr const char* APP_ID = "au.tolvar.desktop";
inline constexpr const char* LEGACY_APP_ID = "au.ferrow.desktop";

// <data home>/au.tolvar.desktop, created when missing. Throws CommandError.
std::filesystem::path dataDir();
// <config home>/au.tolvar.desktop, created when missing. Throws CommandError.
std::filesystem::path configDir();
// <data directory>/<name>, created when missing.
std::filesystem::path dataSubdir(const char* name);

}  // namespace tolvar::host
