#include "host/install_stamp.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "host/test_env.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
};

// Runs a copy of the program with --invoke, in throw-away folders.
Outcome invoke(const fs::path& program, const std::string& name, const std::string& args) {
  const std::string cmd = "'" + program.string() + "' --invoke " + name + " '" + args + "' 2>&1";
  FILE* pipe = popen(cmd.c_str(), "r");
  Outcome r{-1, ""};
  if (!pipe) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
  const int st = pclose(pipe);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class InstallStamp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Beside the build, not in /tmp: the build's file system keeps birth times.
    dir = fs::path(TOLVAR_BINARY).parent_path() / ("stamp-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(TOLVAR_BINARY, dir / "tolvar", fs::copy_options::overwrite_existing);
  }
  void TearDown() override { fs::remove_all(dir); }
  tolvar::host::testing::TempXdg env;
  fs::path dir;
};

TEST_F(InstallStamp, SameTextAcrossStartsAndNewAfterReplacement) {
  const Outcome first = invoke(dir / "tolvar", "install_stamp", "{}");
  ASSERT_EQ(first.status, 0) << first.out;
  if (first.out == "null\n") GTEST_SKIP() << "this file system records no birth times";
  // A decimal text without grouping or leading zeros, as JSON text.
  ASSERT_GE(first.out.size(), 4u);
  EXPECT_EQ(first.out.front(), '"');
  const std::string digits = first.out.substr(1, first.out.size() - 3);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << first.out;
  EXPECT_NE(digits.front(), '0');
  EXPECT_GT(digits.size(), 18u);  // nanoseconds since 1970: after 2001 this has 19 digits

  const Outcome again = invoke(dir / "tolvar", "install_stamp", "{}");
  EXPECT_EQ(again.out, first.out);

  // An update replaces the program file by rename: a new file, a new stamp.
  fs::copy_file(TOLVAR_BINARY, dir / "tolvar.new");
  fs::rename(dir / "tolvar.new", dir / "tolvar");
  const Outcome replaced = invoke(dir / "tolvar", "install_stamp", "{}");
  ASSERT_EQ(replaced.status, 0) << replaced.out;
  EXPECT_NE(replaced.out, first.out);
  EXPECT_EQ(invoke(dir / "tolvar", "install_stamp", "{}").out, replaced.out);
}

TEST_F(InstallStamp, InProcessMatchesTheProgramFileOfThisProcess) {
  const Json stamp = installStamp(Json::object());
  ASSERT_TRUE(stamp.isString() || stamp.isNull());
  EXPECT_EQ(installStamp(Json::object()).dump(), stamp.dump());
}

// The command line: exit 0 with the result, exit 1 with the error text.
struct CliCase {
  const char* name;
  const char* args;
  int status;
  const char* output;
};

class InvokeCli : public InstallStamp, public ::testing::WithParamInterface<CliCase> {};

TEST_P(InvokeCli, ExitStatusAndText) {
  const Outcome r = invoke(dir / "tolvar", GetParam().name, GetParam().args);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_EQ(r.out, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InvokeCli,
    ::testing::Values(
        CliCase{"no_such", "{}", 1, "unknown command: no_such\n"},
        CliCase{"log_error", R"({"entry":3})", 1, "invalid args for command log_error: key entry must be a string\n"},
        CliCase{"read_receipt", "{}", 1, "invalid args for command read_receipt: missing required key name\n"},
        CliCase{"db_read", "not json", 1, "tolvar: the arguments are not JSON: Invalid value. at offset 1\n"},
        CliCase{"share_file", R"({"path":"a","mime":"b","title":"c"})", 1,
                "sharing a file is only implemented on Android\n"}));

}  // namespace
}  // namespace tolvar::host
