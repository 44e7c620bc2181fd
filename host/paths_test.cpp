/*
 * Checks how the host's folders follow from environment variables, HOME and user-dirs.dirs, in a
 * temporary root the fixture provides. The fixture starts with XDG_DOWNLOAD_DIR pointing at
 * downloads below that root, so tests of the later sources remove the variable first. Changing the
 * environment between calls in one test shows that nothing is remembered.
 */
#include "host/paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "host/test_folders.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;

using Paths = testing::TempFolders;

struct DownloadsCase {
  const char* name;
  const char* userDirs;  // content of user-dirs.dirs, or nullptr for no file
  bool envVar;           // XDG_DOWNLOAD_DIR set in the environment
  const char* expected;  // below root, "" for none
};

class DownloadsFolder : public Paths, public ::testing::WithParamInterface<DownloadsCase> {};

TEST_P(DownloadsFolder, ComesFromTheEnvironmentOrUserDirs) {
  if (!GetParam().envVar) env.set("XDG_DOWNLOAD_DIR", std::nullopt);
  if (GetParam().userDirs) {
    fs::create_directories(root / "config");
    // The temporary stream closes at the end of the statement, so the content is written out
    // before downloadsDir opens the file.
    std::ofstream(root / "config" / "user-dirs.dirs") << GetParam().userDirs;
  }
  const auto got = downloadsDir();
  if (*GetParam().expected) {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, root / GetParam().expected);
  } else {
    EXPECT_FALSE(got.has_value());
  }
}

// A value of $HOME/ leaves nothing once its slash is stripped, and Downloads starts with neither
// $HOME nor a slash, so both give no folder.
INSTANTIATE_TEST_SUITE_P(
    Sources, DownloadsFolder,
    ::testing::Values(
        DownloadsCase{"EnvironmentFirst", "XDG_DOWNLOAD_DIR=\"$HOME/Other\"\n", true, "downloads"},
        DownloadsCase{"UserDirsRelativeToHome",
                      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
                      false, "home/Téléchargements"},
        DownloadsCase{"UserDirsLastAssignmentWins",
                      "XDG_DOWNLOAD_DIR=\"$HOME/First\"\nXDG_DOWNLOAD_DIR=\"$HOME/Second\"\n", false, "home/Second"},
        DownloadsCase{"UserDirsHomeItselfMeansNone", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", false, ""},
        DownloadsCase{"UserDirsRelativeValueIgnored", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", false, ""},
        DownloadsCase{"NoFile", nullptr, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Kept out of the table because root is known only at run time.
TEST_F(Paths, UserDirsAbsoluteValue) {
  env.set("XDG_DOWNLOAD_DIR", std::nullopt);
  fs::create_directories(root / "config");
  std::ofstream(root / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (root / "abs").string() << "\"\n";
  EXPECT_EQ(downloadsDir(), root / "abs");
}

TEST_F(Paths, ExportFolderFallsBackToHomeAndIsCreated) {
  EXPECT_EQ(exportDir(), root / "downloads");
  EXPECT_TRUE(fs::is_directory(root / "downloads"));
  // With no variable and no user-dirs.dirs, the home folder is the answer; with HOME gone as well,
  // nothing is left and exportDir throws.
  env.set("XDG_DOWNLOAD_DIR", std::nullopt);
  EXPECT_EQ(exportDir(), home);
  env.set("HOME", std::nullopt);
  EXPECT_THROW(exportDir(), std::exception);
}

TEST_F(Paths, ResolvedAnewOnEveryCall) {
  EXPECT_EQ(dataDir(), root / "data" / APP_ID);
  env.set("XDG_DATA_HOME", (root / "elsewhere").string());
  EXPECT_EQ(dataDir(), root / "elsewhere" / APP_ID);
  EXPECT_TRUE(fs::is_directory(root / "elsewhere" / APP_ID));
  env.set("XDG_DOWNLOAD_DIR", (root / "dl2").string());
  EXPECT_EQ(downloadsDir(), root / "dl2");
}

}  // namespace
}  // namespace tolvar::host
