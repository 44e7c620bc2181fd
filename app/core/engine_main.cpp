// tolvar-engine: the engine's operations on the command line. Reads one
// request a line, {"op": NAME, "args": {...}}, and answers each with one line,
// {"ok": RESULT} or {"error": "TEXT"}, in order. One process is one session:
// preferences and the state store persist between requests.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/ops.hpp"

namespace {

// The offset of the first byte that starts no well-formed UTF-8 sequence
// (overlong forms, surrogates and values above U+10FFFF included), or npos.
// The JSON reader passes such bytes through into texts, and an answer that
// echoed them would not be well-formed either.
size_t firstIllFormedByte(std::string_view s) {
  const auto in = [&](size_t k, unsigned lo, unsigned hi) {
    return k < s.size() && static_cast<unsigned char>(s[k]) >= lo && static_cast<unsigned char>(s[k]) <= hi;
  };
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    if (c < 0x80) n = 1;
    else if (c >= 0xC2 && c <= 0xDF) n = in(i + 1, 0x80, 0xBF) ? 2 : 0;
    else if (c == 0xE0) n = in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    else if (c == 0xED) n = in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    else if (c >= 0xE1 && c <= 0xEF) n = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    else if (c == 0xF0) n = in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    else if (c >= 0xF1 && c <= 0xF3) n = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    else if (c == 0xF4) n = in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::string answer;
    try {
      if (const size_t at = firstIllFormedByte(line); at != std::string_view::npos) {
        char what[96];
        std::snprintf(what, sizeof what, "the request is not well-formed UTF-8 (byte 0x%02X at offset %zu)",
                      static_cast<unsigned>(static_cast<unsigned char>(line[at])), at);
        throw tolvar::ArgError(what);
      }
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
