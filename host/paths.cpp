#include "host/paths.hpp"

#include <cstdlib>
#include <system_error>

#include "host/commands.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

fs::path home() {
  const char* h = std::getenv("HOME");
  if (!h || !*h) throw CommandError("could not find the home folder");
  return h;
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

}  // namespace

fs::path dataDir() { return ensure(xdgBase("XDG_DATA_HOME", ".local/share") / APP_ID); }
fs::path configDir() { return ensure(xdgBase("XDG_CONFIG_HOME", ".config") / APP_ID); }
fs::path dataSubdir(const char* name) { return ensure(dataDir() / name); }

}  // namespace tolvar::host
