#include "host/paths.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "host/commands.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> homeOrNothing() {
  const char* h = std::getenv("HOME");
  if (!h || *h != '/') return std::nullopt;
  return fs::path(h);
}

fs::path home() {
  if (auto h = homeOrNothing()) return *h;
  throw CommandError("could not find the home folder");
}

// An XDG base folder: the variable when it is an absolute path, else HOME/<fallback>.
fs::path xdgBase(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && *v == '/') return v;
  return home() / fallback;
}

fs::path ensure(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) throw CommandError(ec.message());
  return p;
}

// One value of user-dirs.dirs, written by xdg-user-dirs-update as
// XDG_DOWNLOAD_DIR="$HOME/Downloads" (or an absolute path). A value that is
// neither, or that names the home folder itself, does not name a downloads
// folder, as xdg-user-dir reads it.
std::optional<fs::path> userDirsValue(const std::string& line, const std::string& key) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.compare(i, key.size(), key) != 0) return std::nullopt;
  i = line.find_first_not_of(" \t", i + key.size());
  if (i == std::string::npos || line[i] != '=') return std::nullopt;
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || line[i] != '"') return std::nullopt;
  std::string value;
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    value.push_back(line[i]);
  }
  if (i >= line.size()) return std::nullopt;  // no closing quote
  fs::path p;
  if (value.rfind("$HOME", 0) == 0) {
    auto h = homeOrNothing();
    if (!h) return std::nullopt;
    std::string rest = value.substr(5);
    if (!rest.empty() && rest[0] != '/') return std::nullopt;
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    if (rest.empty()) return std::nullopt;
    p = *h / rest;
  } else if (!value.empty() && value[0] == '/') {
    p = value;
  } else {
    return std::nullopt;
  }
  return p;
}

}  // namespace

fs::path dataDir() { return ensure(xdgBase("XDG_DATA_HOME", ".local/share") / APP_ID); }
fs::path configDir() { return ensure(xdgBase("XDG_CONFIG_HOME", ".config") / APP_ID); }
fs::path dataSubdir(const char* name) {
  // A link in the host's own folder was planted, not made by it: writes and
  // reads through it would reach files elsewhere.
  const fs::path p = dataDir() / name;
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    throw CommandError(std::string("the ") + name + " folder is a link, which Tolvar does not follow");
  return ensure(p);
}

std::optional<fs::path> downloadsDir() {
  const char* v = std::getenv("XDG_DOWNLOAD_DIR");
  if (v && *v == '/') return fs::path(v);
  fs::path file;
  try {
    file = xdgBase("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs";
  } catch (const CommandError&) {
    return std::nullopt;
  }
  std::ifstream in(file);
  std::optional<fs::path> found;
  std::string line;
  // The last assignment wins, as when the file is sourced by a shell.
  while (std::getline(in, line))
    if (auto p = userDirsValue(line, "XDG_DOWNLOAD_DIR")) found = p;
  return found;
}

fs::path exportDir() {
  if (auto d = downloadsDir()) return ensure(*d);
  auto h = homeOrNothing();
  if (!h) throw CommandError("could not find the downloads folder or the home folder");
  return ensure(*h);
}

}  // namespace tolvar::host
