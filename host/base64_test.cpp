/*
 * Pins the base64 functions from both sides: known pairs are checked in each direction, a string
 * of all byte values goes through and back, and malformed texts must fail with an exact message. A
 * new case for either parameterized suite needs only a new row.
 */
#include "host/base64.hpp"

#include <gtest/gtest.h>

#include <string>

#include "host/commands.hpp"

namespace tolvar::host {
namespace {

struct Pair {
  std::string bytes;
  std::string text;
};

class Base64RoundTrip : public ::testing::TestWithParam<Pair> {};

TEST_P(Base64RoundTrip, EncodesAndDecodes) {
  EXPECT_EQ(base64Encode(GetParam().bytes), GetParam().text);
  EXPECT_EQ(base64Decode(GetParam().text), GetParam().bytes);
}

// The last row gives its length because the bytes hold a zero, at which a plain literal conversion
// would stop.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64RoundTrip,
                         ::testing::Values(Pair{"", ""}, Pair{"f", "Zg=="}, Pair{"fo", "Zm8="}, Pair{"foo", "Zm9v"},
                                           Pair{"foob", "Zm9vYg=="}, Pair{"fooba", "Zm9vYmE="},
                                           Pair{"foobar", "Zm9vYmFy"},
                                           Pair{std::string("\xff\xd8\xff\x00\xfb\xef", 6), "/9j/APvv"}));

// 256 bytes are 85 groups of three and one byte over, so the padded tail is covered as well.
TEST(Base64, EveryByteValueSurvives) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(base64Decode(base64Encode(all)), all);
}

struct Bad {
  std::string text;
  std::string error;
};

class Base64Refuses : public ::testing::TestWithParam<Bad> {};

TEST_P(Base64Refuses, WithTheDecodersMessage) {
  try {
    base64Decode(GetParam().text);
    // Reached only when nothing was thrown; an exception of another type passes the catch and
    // fails the test too.
    FAIL() << "decoded " << GetParam().text;
  } catch (const CommandError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().error);
  }
}

// Rows meant for the byte check have a length that divides by four, or the length error would come
// first. In "Zh==" the 'h' is 33, and its low four bits, 0001, belong to no byte.
INSTANTIATE_TEST_SUITE_P(
    Malformed, Base64Refuses,
    ::testing::Values(
        // A lenient decoder would skip these or stop early and hand back a
        // shorter image.
        Bad{"Zm9v!mFy", "invalid base64: byte '!' at offset 4"},
        Bad{"Zm9v YmFy", "invalid base64: length 9 is not a multiple of 4"},
        Bad{"Zm9v\nYmF", "invalid base64: byte 0x0a at offset 4"},
        Bad{"Zm9vYmE", "invalid base64: length 7 is not a multiple of 4"},
        Bad{"Zg", "invalid base64: length 2 is not a multiple of 4"},
        Bad{"Zg==Zm9v", "invalid base64: byte '=' at offset 2"},
        Bad{"Z===", "invalid base64: byte '=' at offset 1"},
        Bad{"====", "invalid base64: byte '=' at offset 0"},
        Bad{"Zm=v", "invalid base64: byte '=' at offset 2"},
        Bad{"Zm9v-_8=", "invalid base64: byte '-' at offset 4"},
        Bad{"Zh==", "invalid base64: last symbol at offset 1 has bits that fall outside the data"},
        Bad{"Zm9=", "invalid base64: last symbol at offset 2 has bits that fall outside the data"},
        Bad{"Zm9v\xc3\xa9Ym", "invalid base64: byte 0xc3 at offset 4"}));

}  // namespace
}  // namespace tolvar::host
