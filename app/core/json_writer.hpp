// Writes JSON values into one growable buffer, as JavaScript's
// JSON.stringify writes them, byte for byte: the same escapes, the same
// number texts, a lone surrogate kept in its three-byte form written as its
// \uXXXX escape.
//
// A second mode writes the same text already escaped as the contents of a
// JSON string literal (without its quotes), so a record's text can go
// straight into a field like the patch's "data":"..." in one pass:
// writeLiteral(v) gives exactly what appendJsonString(v.dump()) gives
// between its quotes.
//
// The buffer is plain memory written through a pointer; each value reserves
// what it may need once, so the bytes of a long text are copied eight at a
// time rather than appended piece by piece.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

class JsonWriter {
 public:
  JsonWriter() = default;
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // The JSON text of v.
  void write(const Json& v);
  // The JSON text of v escaped as the contents of a string literal.
  void writeLiteral(const Json& v);
  // A string literal holding s, quotes included.
  void writeString(std::string_view s);
  // A member's name as a string literal, with `before` ahead of it (0 for
  // nothing) and the colon behind.
  void writeKey(std::string_view key, char before);
  // s escaped as the contents of a string literal, without quotes.
  void writeStringContents(std::string_view s);
  // Bytes as they are.
  void raw(std::string_view s) {
    reserve(s.size());
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  void raw(char c) {
    reserve(1);
    *at_++ = c;
  }

  const char* data() const { return begin_; }
  size_t size() const { return static_cast<size_t>(at_ - begin_); }
  std::string_view view() const { return std::string_view(begin_, size()); }
  std::string str() const { return std::string(begin_, size()); }
  // Empties the buffer, keeping its memory.
  void clear() { at_ = begin_; }
  // Empties the buffer and gives its memory back.
  void release();
  // For a writer kept between uses: gives its memory back when it held a
  // large text (over 1 MB), so that one large text is not kept for good.
  void releaseIfLarge() {
    if (size() > kKeptBytes) release();
  }
  static constexpr size_t kKeptBytes = size_t{1} << 20;
  // Room for n more bytes.
  void reserve(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) grow(n);
  }

 private:
  void grow(size_t n);
  template <bool Literal>
  void value(const Json& v);
  template <bool Literal, bool Quotes>
  void string(std::string_view s, char before, char after);
  void number(double d);
  void digits(const char* d, size_t n);

  char* begin_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace tolvar
