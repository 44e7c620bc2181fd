// Where the host keeps its files. Each call resolves the folders anew from the
// environment (XDG variables, HOME), so tests can point them at temporary
// folders, and creates the folder it answers.
#pragma once

#include <filesystem>
#include <optional>

namespace tolvar::host {

inline constexpr const char* APP_ID = "au.tolvar.desktop";
inline constexpr const char* LEGACY_APP_ID = "au.ferrow.desktop";

// <data home>/au.tolvar.desktop, created when missing. Throws CommandError.
std::filesystem::path dataDir();
// <config home>/au.tolvar.desktop, created when missing. Throws CommandError.
std::filesystem::path configDir();
// <data directory>/<name>, created when missing; refused (CommandError) when
// it is a link.
std::filesystem::path dataSubdir(const char* name);

// The user's downloads folder: XDG_DOWNLOAD_DIR from the environment, else
// from <config home>/user-dirs.dirs; nothing when neither names one.
// Resolved anew on every call; not created.
std::optional<std::filesystem::path> downloadsDir();
// Where saved files go: the downloads folder, else the home folder, created
// when missing. Throws CommandError when neither can be determined.
std::filesystem::path exportDir();

}  // namespace tolvar::host
