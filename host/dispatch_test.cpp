/*
 * Drives a Dispatcher over a table of fake commands, with a private main context that the test
 * thread iterates by hand. The bodies report to one Probe through a global pointer, and replies
 * are collected in vectors that only the test thread touches. Tests thus see which thread a body
 * ran on, when its answer came and what text a failure gave. The last two check the real command
 * table and share_file, and need no fake.
 */
#include "host/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "host/test_env.hpp"

namespace tolvar::host {
namespace {

// What the fake bodies saw, shared with the test.
struct Probe {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> ran;             // body names in the order they started
  std::vector<std::thread::id> threads;     // the thread each ran on
  int inFlight = 0;
  // Only ever rises, so a waiting body cannot miss a partner that has already left, as it could
  // with inFlight.
  int started = 0;
  int maxInFlight = 0;
  bool rendezvous = false;  // background bodies wait until two are running
};
// Command bodies receive nothing but their arguments, so the probe has to reach them through a
// global.
Probe* probe = nullptr;

// Records the start under the lock. The wait releases the lock, which lets a second body in; it
// ends after five seconds at the latest, so a pool running one job at a time fails the test
// instead of hanging it.
Json note(const char* name) {
  std::unique_lock lock(probe->m);
  probe->ran.push_back(name);
  probe->threads.push_back(std::this_thread::get_id());
  probe->inFlight++;
  probe->started++;
  probe->maxInFlight = std::max(probe->maxInFlight, probe->inFlight);
  probe->cv.notify_all();
  if (probe->rendezvous)
    probe->cv.wait_for(lock, std::chrono::seconds(5), [] { return probe->started >= 2; });
  probe->inFlight--;
  return Json(name);
}

Json bgA(const Json&) { return note("bg_a"); }
Json bgB(const Json&) { return note("bg_b"); }
Json uiA(const Json&) { return note("ui_a"); }
Json uiB(const Json& args) {
  note("ui_b");
  return args.get("text");
}
Json failsWithText(const Json&) { throw CommandError("no such receipt"); }
Json failsWithStd(const Json&) { throw std::runtime_error("disk I/O error"); }
// Not a std::exception, to reach the catch-all in runBody.
Json failsOddly(const Json&) { throw 42; }

// Each row holds the name, the required text keys, whether it runs in the background, and the
// body.
const std::vector<Command> fakeTable = {
    {"bg_a", {}, true, bgA},
    {"bg_b", {}, true, bgB},
    {"ui_a", {}, false, uiA},
    {"ui_b", {"text"}, false, uiB},
    {"fails_text", {}, true, failsWithText},
    {"fails_std", {}, false, failsWithStd},
    {"fails_odd", {}, true, failsOddly},
};

struct Answer {
  bool ok;
  std::string text;
  std::thread::id thread;
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = &p;
    g_main_context_push_thread_default(context);
  }
  void TearDown() override {
    // The dispatcher goes first: its destructor waits for running bodies, which still use the
    // probe and the context.
    dispatcher.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    probe = nullptr;
  }
  // Dispatches and records the answer, with the thread it arrived on.
  void call(const std::string& name, Json args, std::vector<Answer>* into) {
    // The vector is held by pointer and must outlive the answer.
    dispatcher->dispatch(name, args, [into](bool ok, const std::string& text) {
      into->push_back({ok, text, std::this_thread::get_id()});
    });
  }
  // Runs the main loop until `n` answers are in (or five seconds pass).
  void waitFor(const std::vector<Answer>& answers, size_t n) {
    // Iterates without blocking, so the deadline is checked even when no source is ready.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (answers.size() < n && std::chrono::steady_clock::now() < end) g_main_context_iteration(context, FALSE);
  }

  Probe p;
  GMainContext* context = g_main_context_new();
  // Declared after context, which its initializer uses.
  std::unique_ptr<Dispatcher> dispatcher = std::make_unique<Dispatcher>(fakeTable, context, 4);
  const std::thread::id ui = std::this_thread::get_id();
};

TEST_F(DispatchTest, UiCommandsRunOnTheCallingThreadInArrivalOrder) {
  std::vector<Answer> answers;
  call("ui_a", Json::object(), &answers);
  call("ui_b", Json::obj({{"text", "second"}}), &answers);
  // Answered before dispatch returned: nothing waited for the loop.
  ASSERT_EQ(answers.size(), 2u);
  // Read without the lock, since these bodies ran on this very thread.
  EXPECT_EQ(p.ran, (std::vector<std::string>{"ui_a", "ui_b"}));
  EXPECT_EQ(p.threads[0], ui);
  EXPECT_EQ(p.threads[1], ui);
  EXPECT_TRUE(answers[0].ok);
  // The answer is JSON text, hence the quotes inside the string.
  EXPECT_EQ(answers[0].text, "\"ui_a\"");
  EXPECT_EQ(answers[1].text, "\"second\"");
}

TEST_F(DispatchTest, BackgroundCommandsRunOnWorkersAndAnswerOnTheUiThread) {
  std::vector<Answer> answers;
  call("bg_a", Json::object(), &answers);
  // The answer waits for the UI thread's loop, even when the body is done.
  {
    std::unique_lock lock(p.m);
    p.cv.wait_for(lock, std::chrono::seconds(5), [&] { return !p.ran.empty(); });
  }
  // Gives the worker time to attach its answer, so that the empty vector shows the loop's part and
  // not a slow worker.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(answers.empty());
  waitFor(answers, 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].text, "\"bg_a\"");
  EXPECT_NE(p.threads[0], ui);
  EXPECT_EQ(answers[0].thread, ui);
}

TEST_F(DispatchTest, TwoBackgroundCallsAreInFlightAtOnce) {
  p.rendezvous = true;  // each body waits until the other has started
  std::vector<Answer> answers;
  call("bg_a", Json::object(), &answers);
  call("bg_b", Json::object(), &answers);
  waitFor(answers, 2);
  ASSERT_EQ(answers.size(), 2u);
  // The first body waits with inFlight at 1; the second raises it to 2 before it wakes the first,
  // so 2 is reached only if both were inside together.
  EXPECT_EQ(p.maxInFlight, 2);
  // Either answer may come first, so the texts are compared as a set.
  std::set<std::string> texts{answers[0].text, answers[1].text};
  EXPECT_EQ(texts, (std::set<std::string>{"\"bg_a\"", "\"bg_b\""}));
  EXPECT_NE(p.threads[0], p.threads[1]);
}

struct Rejection {
  const char* name;
  const char* argsJson;
  const char* message;
};

class DispatchRejects : public DispatchTest, public ::testing::WithParamInterface<Rejection> {};

TEST_P(DispatchRejects, BeforeAnyBodyRuns) {
  std::vector<Answer> answers;
  call(GetParam().name, Json::parse(GetParam().argsJson), &answers);
  ASSERT_EQ(answers.size(), 1u);  // at once, on the UI thread
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].text, GetParam().message);
  EXPECT_TRUE(p.ran.empty());
}

// Null arguments count as an empty object and so lack the key, while an array or a string is
// refused as a whole. Names are matched exactly, case included.
INSTANTIATE_TEST_SUITE_P(
    Table, DispatchRejects,
    ::testing::Values(Rejection{"no_such", "{}", "unknown command: no_such"},
                      Rejection{"", "{}", "unknown command: "},
                      Rejection{"UI_A", "{}", "unknown command: UI_A"},
                      Rejection{"ui_b", "{}", "invalid args for command ui_b: missing required key text"},
                      Rejection{"ui_b", "null", "invalid args for command ui_b: missing required key text"},
                      Rejection{"ui_b", "{\"text\":1}", "invalid args for command ui_b: key text must be a string"},
                      Rejection{"ui_b", "{\"text\":null}", "invalid args for command ui_b: key text must be a string"},
                      Rejection{"ui_b", "[\"x\"]", "invalid args for command ui_b: expected an object"},
                      Rejection{"ui_a", "\"x\"", "invalid args for command ui_a: expected an object"}));

struct Failure {
  const char* name;
  const char* message;
};

class DispatchFailures : public DispatchTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(DispatchFailures, AnswerOneText) {
  std::vector<Answer> answers;
  call(GetParam().name, Json::object(), &answers);
  // fails_std has already answered inline, so this returns at once for it; the other two need the
  // loop.
  waitFor(answers, 1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].text, GetParam().message);
  EXPECT_EQ(answers[0].thread, ui);
}

INSTANTIATE_TEST_SUITE_P(Table, DispatchFailures,
                         ::testing::Values(Failure{"fails_text", "no such receipt"},
                                           Failure{"fails_std", "disk I/O error"},
                                           Failure{"fails_odd", "fails_odd failed unexpectedly"}));

// The real table: exactly the sixteen names, each where the command table
// says it runs, each with its named text arguments.
TEST(CommandTable, HoldsExactlyTheSixteenCommands) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool background;
  };
  const std::vector<Row> expected = {
      {"db_read", {}, true},
      {"db_write", {"patch"}, true},
      {"db_stats", {}, true},
      {"db_is_empty", {}, true},
      {"flush_db", {}, true},
      {"save_receipt", {"id", "data"}, true},
      {"read_receipt", {"name"}, true},
      {"delete_receipt", {"name"}, false},
      {"purge_receipts", {}, true},
      {"save_backup", {"content", "date"}, true},
      {"save_file", {"content", "filename"}, true},
      {"save_file_base64", {"contentB64", "filename"}, true},
      {"log_error", {"entry"}, false},
      {"export_error_log", {}, false},
      {"share_file", {"path", "mime", "title"}, false},
      {"install_stamp", {}, false},
  };
  // Equal sizes, with every expected name found below, leave no room for an extra command.
  ASSERT_EQ(commandTable().size(), expected.size());
  for (const Row& row : expected) {
    SCOPED_TRACE(row.name);
    const Command* c = findCommand(row.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->background, row.background);
    // Compares order as well as names: the first missing key is the one reported.
    EXPECT_EQ(std::vector<std::string>(c->args.begin(), c->args.end()), row.args);
  }
}

// share_file answers the same text whatever its arguments, through the
// dispatcher as through runCommand; its arguments are still checked first.
TEST(ShareFile, NeverSucceedsOnTheDesktop) {
  tolvar::host::testing::TempXdg env;
  for (const char* args : {R"({"path":"/tmp/x.csv","mime":"text/csv","title":"Report"})",
                           R"({"path":"","mime":"","title":""})",
                           R"({"path":"/etc/passwd","mime":"application/octet-stream","title":"x","extra":1})"}) {
    SCOPED_TRACE(args);
    try {
      runCommand("share_file", Json::parse(args));
      // Reached only when no error was thrown; without it a success would pass unnoticed.
      ADD_FAILURE() << "share_file succeeded";
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), "sharing a file is only implemented on Android");
    }
  }
  try {
    // Both mime and title are missing; the message names the first in table order.
    runCommand("share_file", Json::parse(R"({"path":"/tmp/x"})"));
    ADD_FAILURE() << "share_file succeeded";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "invalid args for command share_file: missing required key mime");
  }

  GMainContext* context = g_main_context_new();
  std::optional<std::pair<bool, std::string>> answer;
  {
    // share_file is not a background command, so the answer is set before dispatch returns and the
    // loop never has to run.
    Dispatcher d(commandTable(), context);
    d.dispatch("share_file", Json::parse(R"({"path":"/x","mime":"text/plain","title":"t"})"),
               [&](bool ok, const std::string& text) { answer.emplace(ok, text); });
  }
  // The dispatcher has dropped its own reference by now.
  g_main_context_unref(context);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->first);
  EXPECT_EQ(answer->second, "sharing a file is only implemented on Android");
}

}  // namespace
}  // namespace tolvar::host
