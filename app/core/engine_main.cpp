// tolvar-engine: the engine's operations on the command line. Reads one
// request a line, {"op": NAME, "args": {...}}, and answers each with one line,
// {"ok": RESULT} or {"error": "TEXT"}, in order. One process is one session:
// preferences and the state store persist between requests.
#include <iostream>
#include <string>

#include "core/json.hpp"
#include "core/ops.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string answer;
    try {
      const tolvar::Json request = tolvar::Json::parse(line);
      const tolvar::Json& op = request.get("op");
      if (!op.isString()) throw tolvar::ArgError("request needs an \"op\" text");
      answer = tolvar::call(op.asString(), request.get("args").isNull() ? "{}" : request.get("args").dump());
    } catch (const std::exception& e) {
      answer = "{\"error\":";
      tolvar::appendJsonString(answer, e.what());
      answer.push_back('}');
    }
    std::cout << answer << '\n' << std::flush;
  }
  return 0;
}
