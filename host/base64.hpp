// Standard base64 (RFC 4648 alphabet, "=" padding), strict both ways: the
// decoder refuses any character outside the alphabet, a length that is not a
// multiple of four, misplaced padding and stray bits in the last group, so a
// damaged text is reported instead of becoming a shorter file.
#pragma once

#include <string>
#include <string_view>

namespace tolvar::host {

std::string base64Encode(std::string_view bytes);

// The bytes of `text`; throws CommandError with the decoder's message.
std::string base64Decode(std::string_view text);

}  // namespace tolvar::host
