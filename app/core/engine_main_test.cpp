// tolvar-engine as a process: one request a line in, one answer a line out.
// Every line it is given must get an answer; none may end the process.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
  std::string out;
  int status;
};

// Runs the tool on `input` (whole lines) and collects its standard output.
ToolRun runEngine(const std::string& input) {
  char tmpl[] = "/tmp/tolvar-engine-input-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fd);
  const std::string cmd = std::string("'") + TOLVAR_ENGINE_BINARY + "' < " + tmpl;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ToolRun r{"", -1};
  if (pipe) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    r.status = ::pclose(pipe);
  }
  ::unlink(tmpl);
  return r;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at; (at = s.find('\n', from)) != std::string::npos; from = at + 1) out.push_back(s.substr(from, at - from));
  return out;
}

TEST(EngineTool, RefusesARequestThatIsNotWellFormedUtf8AndAnswersTheNext) {
  const ToolRun r = runEngine(
      "{\"op\":\"echo\",\"args\":{\"value\":\"\xff\xfe\"}}\n"
      "{\"op\":\"echo\",\"args\":{\"value\":\"a\xed\xa0\x80z\"}}\n"     // a surrogate written out
      "{\"op\":\"echo\",\"args\":{\"value\":\"\xc0\xaf\"}}\n"           // an overlong '/'
      "{\"op\":\"echo\",\"args\":{\"value\":\"\xc3\xa9\\ud800\"}}\n");  // é and an escaped lone surrogate
  ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  const std::vector<std::string> got = lines(r.out);
  ASSERT_EQ(got.size(), 4u) << r.out;
  EXPECT_EQ(got[0], R"x({"error":"the request is not well-formed UTF-8 (byte 0xFF at offset 30)"})x");
  EXPECT_EQ(got[1], R"x({"error":"the request is not well-formed UTF-8 (byte 0xED at offset 31)"})x");
  EXPECT_EQ(got[2], R"x({"error":"the request is not well-formed UTF-8 (byte 0xC0 at offset 30)"})x");
  EXPECT_EQ(got[3], "{\"ok\":\"\xc3\xa9\\ud800\"}");
}

// The fuzzer's find: this one number crashed the process in the
// full-precision number reader.
TEST(EngineTool, ReadsALongNumberWithALargeNegativeExponent) {
  const std::string number = "1" + std::string(20, '0') + "." + std::string(100, '7') + "e-444";
  const ToolRun r = runEngine("{\"op\":\"echo\",\"args\":{\"value\":" + number + "}}\n");
  ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
  EXPECT_EQ(r.out, "{\"ok\":0}\n");
}

}  // namespace
