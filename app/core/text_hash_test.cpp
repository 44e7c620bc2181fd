#include "core/text_hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvar {
namespace {

// The one-pass look for a byte agrees with the plain hash and finds the byte
// wherever it sits: in a full eight-byte step, across steps, or in the tail.
TEST(TextHash, SeeingAByteKeepsTheHashAndFindsTheByteAnywhere) {
  for (size_t n = 0; n <= 27; ++n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
    bool holds = true;
    EXPECT_EQ(textHash64Seeing(text, 0xED, holds), textHash64(text)) << n;
    EXPECT_FALSE(holds) << n;
    for (size_t at = 0; at < n; ++at) {
      std::string marked = text;
      marked[at] = static_cast<char>(0xED);
      holds = false;
      EXPECT_EQ(textHash64Seeing(marked, 0xED, holds), textHash64(marked)) << n << " " << at;
      EXPECT_TRUE(holds) << n << " " << at;
      // Bytes next to the one looked for are not taken for it.
      std::string near = text;
      near[at] = static_cast<char>(0xEC);
      if (at + 1 < n) near[at + 1] = static_cast<char>(0xEE);
      textHash64Seeing(near, 0xED, holds);
      EXPECT_FALSE(holds) << n << " " << at;
    }
  }
}

}  // namespace
}  // namespace tolvar
