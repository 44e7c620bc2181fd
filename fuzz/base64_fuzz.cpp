// The strict base64 decoder on arbitrary text: it never crashes, it accepts
// exactly the canonical encodings (decode then encode gives the text back),
// and encoding any bytes decodes back to them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/base64.hpp"
#include "host/commands.hpp"

using namespace tolvar::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    const std::string bytes = base64Decode(input);
    if (base64Encode(bytes) != input) {
      std::fprintf(stderr, "accepted a text that is not the canonical encoding\n");
      std::abort();
    }
  } catch (const CommandError&) {
  }
  if (base64Decode(base64Encode(input)) != input) {
    std::fprintf(stderr, "round trip lost bytes\n");
    std::abort();
  }
  return 0;
}
