// The desktop program: start-up, then the window.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/commands.hpp"

int main(int argc, char** argv) {
  // tolvar --invoke NAME 'JSON': one command, no window.
  if (argc >= 3 && std::strcmp(argv[1], "--invoke") == 0) {
    try {
      const tolvar::Json args = argc >= 4 ? tolvar::Json::parse(argv[3]) : tolvar::Json::object();
      const tolvar::Json result = tolvar::host::runCommand(argv[2], args);
      std::printf("%s\n", result.dump().c_str());
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "tolvar: the window is not built yet\n");
  return 1;
}
