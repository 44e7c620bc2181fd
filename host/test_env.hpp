// Test support: a throw-away folder with the XDG variables pointed into it,
// so host code that resolves its folders anew on each call works there.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

namespace tolvar::host::testing {

// Holds for its own lifetime and changes the whole process's environment, so it must be created
// before the code that reads the variables. Instances that overlap must end in reverse order.
class TempXdg {
 public:
  TempXdg() {
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tolvar-host-test-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      // The value is copied, since a later setenv may invalidate getenv's pointer; nullopt keeps
      // "not set" apart from "set but empty".
      if (const char* v = getenv(var)) saved_.emplace_back(var, v);
      else saved_.emplace_back(var, std::nullopt);
    }
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  }
  ~TempXdg() {
    for (auto& [var, value] : saved_) {
      if (value) setenv(var, value->c_str(), 1);
      else unsetenv(var);
    }
    std::error_code ec;
    // The error_code form does not throw for a failed removal, which matters in a destructor.
    std::filesystem::remove_all(root_, ec);
  }
  // A copy would restore the variables and remove the folder a second time.
  TempXdg(const TempXdg&) = delete;
  TempXdg& operator=(const TempXdg&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path dataHome() const { return root_ / "data"; }
  std::filesystem::path configHome() const { return root_ / "config"; }

 private:
  std::filesystem::path root_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace tolvar::host::testing
