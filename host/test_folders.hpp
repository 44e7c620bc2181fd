// A fixture that points every folder the host resolves (data, config,
// downloads, home) into a fresh temporary folder, and removes it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/commands.hpp"

namespace tolvar::host::testing {

class ScopedEnv {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    // Copied before the change, because setenv may invalidate the pointer.
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // Newest first, so a name set twice gets its first value back: with a, then b, then c, the
    // saved values are a and b, and undoing b before a ends at a.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class TempFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tolvar-host-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    home = root / "home";
    // Only home is created here; the data, config and download folders are left to the code that
    // writes into them.
    std::filesystem::create_directories(home);
    env.set("HOME", home.string());
    env.set("XDG_DATA_HOME", (root / "data").string());
    env.set("XDG_CONFIG_HOME", (root / "config").string());
    env.set("XDG_DOWNLOAD_DIR", (root / "downloads").string());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path appData() const { return root / "data" / "au.tolvar.desktop"; }
  std::filesystem::path dbFile() const { return appData() / "tolvar.db"; }
  std::filesystem::path downloads() const { return root / "downloads"; }

  // Every path below root, relative, sorted: what the commands left on disk.
  std::vector<std::string> filesOnDisk() const {
    std::vector<std::string> out;
    // A default-made iterator is the end. Folders are skipped, so an empty one left behind does
    // not show.
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != decltype(it)(); ++it)
      if (!it->is_directory()) out.push_back(std::filesystem::relative(it->path(), root).string());
    // Directory order is unspecified; sorting lets a test compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path root, home;
  // Puts the variables back when the fixture is destroyed, which is after TearDown has removed the
  // folder.
  ScopedEnv env;
};

// The CommandError text `f` throws, or "(no error)".
inline std::string errorOf(const std::function<void()>& f) {
  // Other kinds of exception pass through, so they fail the test instead of being compared as a
  // message.
  try {
    f();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "(no error)";
}

// A missing file gives an empty string, so comparing with expected content also shows that the
// file exists, unless that content is empty.
inline std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` to `p`, creating its folders.
inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are handed to the file
  // before the function returns.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace tolvar::host::testing
