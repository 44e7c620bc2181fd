/*
 * Turns bytes into padded base64 text and back, working on groups of three bytes and four symbols
 * through a 24-bit integer. The decoder's table is built from the encoder's alphabet at compile
 * time, so the two directions cannot disagree about a symbol. Decoding checks the length first,
 * then each group's symbols and leftover bits, and refuses with a CommandError.
 */
#include "host/base64.hpp"

#include <array>
#include <cstdint>

#include "host/commands.hpp"

namespace tolvar::host {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its 6-bit symbol value, 'Z' to 25 for instance, and anything outside the alphabet
// to -1, '=' included; the decoder relies on that to catch misplaced padding.
constexpr std::array<int8_t, 256> decodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto DECODE = decodeTable();

[[noreturn]] void invalidByte(size_t offset, unsigned char c) {
  static const char* hex = "0123456789abcdef";
  std::string shown;
  if (c >= 0x20 && c < 0x7f) {
    shown = std::string("'") + static_cast<char>(c) + "'";
  } else {
    shown = std::string("0x") + hex[c >> 4] + hex[c & 15];
  }
  throw CommandError("invalid base64: byte " + shown + " at offset " + std::to_string(offset));
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "foo" is 0x666f6f, which splits into 25, 38, 61 and 47 and so gives "Zm9v".
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out.push_back(ALPHABET[v >> 18]);
    out.push_back(ALPHABET[(v >> 12) & 63]);
    out.push_back(ALPHABET[(v >> 6) & 63]);
    out.push_back(ALPHABET[v & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t v = uint32_t{p[i]} << 16;
    out.push_back(ALPHABET[v >> 18]);
    out.push_back(ALPHABET[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
    out.push_back(ALPHABET[v >> 18]);
    out.push_back(ALPHABET[(v >> 12) & 63]);
    out.push_back(ALPHABET[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string base64Decode(std::string_view text) {
  if (text.size() % 4 != 0)
    throw CommandError("invalid base64: length " + std::to_string(text.size()) + " is not a multiple of 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding may only close the final group: "xx==" or "xxx=".
    int pad = 0;
    // A '=' not counted here reaches the table and is refused: in "Zg==Zm9v" the first group is
    // not the last, so offset 2 is reported.
    if (last && p[i + 3] == '=') pad = p[i + 2] == '=' ? 2 : 1;
    // Padded places stay zero, so the shifts below need no case for them.
    int v[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 - pad; ++k) {
      v[k] = DECODE[p[i + k]];
      if (v[k] < 0) invalidByte(i + k, p[i + k]);
    }
    const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
    // Bits below the last whole byte must be zero, or two texts would decode
    // to the same bytes and a damaged one would pass.
    if ((pad == 2 && (v[1] & 15)) || (pad == 1 && (v[2] & 3)))
      throw CommandError("invalid base64: last symbol at offset " + std::to_string(i + 3 - pad) +
                         " has bits that fall outside the data");
  }
  return out;
}

}  // namespace tolvar::host
