/*
 * Tests the crash line at three depths: the formatted text alone, the log file written by a living
 * process, and a child process that really dies. The hook keeps its paths in process-wide state,
 * so CrashLog calls installCrashHook again for each test to aim it at that test's folder; the
 * handlers themselves are set only by the first call. Death tests install the hook inside the
 * child and read the log from the parent afterwards.
 */
#include "host/crash_hook.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "core/json.hpp"
#include "host/build_settings.hpp"
#include "host/test_env.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;
using tolvar::host::testing::readFile;
using tolvar::host::testing::TempXdg;
using tolvar::host::testing::writeFile;

struct LineCase {
  const char* message;
  const char* expectedMsg;  // the msg member as read back from the line
};

class CrashLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CrashLine, IsOneLineOfJson) {
  const std::string line = crashLine(1767225600, "host:crash", GetParam().message);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const Json parsed = Json::parse(line);
  EXPECT_EQ(parsed.dump(), Json::obj({{"ts", 1767225600}, {"source", "host:crash"}, {"msg", GetParam().expectedMsg}}).dump());
  // Parsing would forgive other spacing or escapes, so the bytes are compared as well.
  EXPECT_EQ(line, "{\"ts\":1767225600,\"source\":\"host:crash\",\"msg\":" +
                      [&] {
                        std::string s;
                        appendJsonString(s, GetParam().expectedMsg);
                        return s;
                      }() +
                      "}\n");
}

// Each control character becomes a space of its own, so a carriage return and line feed give two;
// quote, backslash, quote reads back as apostrophe, backslash, apostrophe.
INSTANTIATE_TEST_SUITE_P(
    Table, CrashLine,
    ::testing::Values(LineCase{"plain message", "plain message"},
                      LineCase{"", ""},
                      LineCase{"said \"no\"", "said 'no'"},
                      LineCase{"first\nsecond\n", "first second "},
                      LineCase{"C:\\path\\file", "C:\\path\\file"},
                      LineCase{"trailing backslash\\", "trailing backslash\\"},
                      LineCase{"cr\r\nand\ttab", "cr  and tab"},
                      LineCase{"bell\x07 esc\x1b del\x7f", "bell  esc  del "},
                      LineCase{"\"\\\"", "'\\'"},
                      LineCase{"caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"}));

TEST(CrashLineFormat, NegativeTimeIsZero) {
  EXPECT_EQ(crashLine(-5, "t", "m"), "{\"ts\":0,\"source\":\"t\",\"msg\":\"m\"}\n");
}

TEST(CrashLineFormat, LongMessageIsCutAndTheLineStaysWhole) {
  std::string message(10000, 'x');
  // The quote at 5000 lies beyond every cut, since it would become an apostrophe and no longer
  // match the prefix; the backslash at 100 is reached only with cap 4096.
  message[5000] = '"';
  message[100] = '\\';
  for (size_t cap : {64u, 65u, 66u, 67u, 100u, 4096u}) {
    SCOPED_TRACE(cap);
    std::vector<char> buf(cap);
    // With cap 64 the fixed opening takes 37 bytes, 23 of the message follow and 3 close the line,
    // 63 in all.
    const size_t n = formatCrashLine(buf.data(), cap, 1, "host:crash", message.c_str());
    ASSERT_LE(n, cap);
    const std::string line(buf.data(), n);
    EXPECT_EQ(line.back(), '\n');
    const Json parsed = Json::parse(line);
    EXPECT_EQ(parsed.get("ts").asNumber(), 1);
    const std::string msg = parsed.get("msg").asString();
    EXPECT_EQ(msg, message.substr(0, msg.size()));  // a prefix: nothing but the end cut
  }
  // A multi-byte character is never split.
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\xc3\xa9";
  // Neighbouring caps leave odd and even room in turn, so a cut made by bytes alone would split a
  // pair at some of them; caps 64 and 65 both hold 32 bytes of text.
  for (size_t cap = 64; cap < 90; ++cap) {
    std::vector<char> buf(cap);
    const size_t n = formatCrashLine(buf.data(), cap, 1, "t", accents.c_str());
    const std::string msg = Json::parse(std::string(buf.data(), n)).get("msg").asString();
    EXPECT_EQ(msg.size() % 2, 0u) << cap;
  }
}

class CrashLog : public ::testing::Test {
 protected:
  void SetUp() override { installCrashHook(logs); }
  TempXdg env;
  // Built from env, which therefore has to be declared first.
  fs::path logs = env.root() / "data" / "logs";
};

TEST_F(CrashLog, AppendsOneLinePerCrashAndCreatesTheFolder) {
  recordCrash("first \"one\"");
  recordCrash("second\none");
  const std::string text = readFile(logs / "errors.log");
  const size_t cut = text.find('\n');
  ASSERT_NE(cut, std::string::npos);
  const Json first = Json::parse(text.substr(0, cut + 1));
  const Json second = Json::parse(text.substr(cut + 1));
  EXPECT_EQ(first.get("source").asString(), CRASH_SOURCE_TAG);
  EXPECT_EQ(first.get("msg").asString(), "first 'one'");
  EXPECT_EQ(second.get("msg").asString(), "second one");
  EXPECT_GT(first.get("ts").asNumber(), 0);
}

struct RotationCase {
  size_t existingBytes;
  bool rotates;
};

// Adds only the parameter interface, because TestWithParam would bring in a second Test base.
class CrashLogRotation : public CrashLog, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(CrashLogRotation, AsTheErrorLogDoes) {
  const std::string existing(GetParam().existingBytes, 'a');
  writeFile(logs / "errors.log", existing);
  writeFile(logs / "errors.old.log", "older");
  recordCrash("boom");
  const std::string now = readFile(logs / "errors.log");
  if (GetParam().rotates) {
    // The rename replaces the older file, so its earlier text is gone.
    EXPECT_EQ(readFile(logs / "errors.old.log"), existing);
    EXPECT_EQ(Json::parse(now).get("msg").asString(), "boom");
  } else {
    EXPECT_EQ(readFile(logs / "errors.old.log"), "older");
    EXPECT_EQ(now.substr(0, existing.size()), existing);
    // Old text that is not empty lacks a closing line feed here, so the appender writes one first;
    // the parser meets it as leading white space.
    EXPECT_EQ(Json::parse(now.substr(existing.size())).get("msg").asString(), "boom");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CrashLogRotation,
                         ::testing::Values(RotationCase{500000, false}, RotationCase{500001, true},
                                           RotationCase{0, false}, RotationCase{10, false}));

// The hook in a process that really dies: the line is written and the
// crash goes on (the process still ends by the signal).
//
// The death test's child is this program started again for this one test, so
// it would make folders of its own: it is told the parent's folder instead.
class CrashDeath : public CrashLog {
 protected:
  // Replaces CrashLog's SetUp without calling it, so the hook is installed by the child's
  // statement and not here. The threadsafe style starts the program again, and the child finds the
  // variable the parent set.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* inherited = getenv("TOLVAR_CRASH_TEST_LOGS")) logs = inherited;
    else setenv("TOLVAR_CRASH_TEST_LOGS", logs.c_str(), 1), owner = true;
  }
  // A variable left behind would make the next death test's parent take itself for a child and
  // reuse this folder.
  void TearDown() override {
    if (owner) unsetenv("TOLVAR_CRASH_TEST_LOGS");
  }
  bool owner = false;
};

// The exception leaves the thread's function, which ends the process through std::terminate, so
// join never returns.
void throwOnAThread() {
  std::thread([] {
    pthread_setname_np(pthread_self(), "db-worker");
    throw std::runtime_error("disk \"full\"\nat C:\\x");
  }).join();
}

TEST_F(CrashDeath, UncaughtExceptionOnAnyThread) {
  // A child killed by a signal runs no destructors, so it removes its own folders before it dies.
  EXPECT_EXIT(
      {
        std::filesystem::remove_all(env.root());  // the child's own folders; it writes to the parent's
        installCrashHook(logs);
        throwOnAThread();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const std::string text = readFile(logs / "errors.log");
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;  // abort() adds no second line
  const Json line = Json::parse(text);
  EXPECT_EQ(line.get("source").asString(), CRASH_SOURCE_TAG);
  EXPECT_EQ(line.get("msg").asString(),
            "uncaught exception std::runtime_error: disk 'full' at C:\\x on thread db-worker");
}

TEST_F(CrashDeath, FatalSignal) {
  EXPECT_EXIT(
      {
        std::filesystem::remove_all(env.root());  // the child's own folders; it writes to the parent's
        installCrashHook(logs);
        volatile int* nowhere = nullptr;
        *nowhere = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const Json line = Json::parse(readFile(logs / "errors.log"));
  // A fault raised by the kernel carries a positive si_code, so the address is added; here it is
  // the null pointer's.
  EXPECT_EQ(line.get("msg").asString(), "fatal signal SIGSEGV (11) at address 0x0");
}

// No exception is involved, so the line comes from the signal handler, which adds no address for
// SIGABRT.
TEST_F(CrashDeath, AbortIsLoggedOnce) {
  EXPECT_EXIT(
      {
        std::filesystem::remove_all(env.root());  // the child's own folders; it writes to the parent's
        installCrashHook(logs);
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  const std::string text = readFile(logs / "errors.log");
  EXPECT_EQ(text.find('\n'), text.size() - 1);
  EXPECT_EQ(Json::parse(text).get("msg").asString(), "fatal signal SIGABRT (6)");
}

}  // namespace
}  // namespace tolvar::host
