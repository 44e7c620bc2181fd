// The document's JSON text written in pieces of about a given size, cut
// between values so each piece is whole characters, which joined are the text
// Json::dump writes. The shell reads the daily backup and the browser copy
// this way, one piece at a time straight out of engine memory
// (storeDocumentTextNext), so writing a large document never needs room for
// its whole text, or more than one piece of it, in engine memory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

class JsonWriter;

// Writes a document piece by piece. The document is held by the cursor, so
// the pieces are of the version it was given even if the store moves on.
class DocumentTextCursor {
 public:
  DocumentTextCursor() = default;
  explicit DocumentTextCursor(Json document) : doc_(std::move(document)) {}
  // The next piece, empty once the text is all written.
  std::string next(size_t pieceSize);
  // The same, appended to `out`.
  void next(JsonWriter& out, size_t pieceSize);
  bool done() const { return done_; }

 private:
  Json doc_;
  bool opened_ = false, done_ = false, inArray_ = false;
  size_t member_ = 0, item_ = 0;
};

// Every piece at once (tests).
std::vector<std::string> documentTextPieces(const Json& document, size_t pieceSize);

// The piece storeDocumentTextNext kept; dropping it frees its memory.
std::string_view keptDocumentText();
void dropKeptDocumentText();

}  // namespace tolvar
