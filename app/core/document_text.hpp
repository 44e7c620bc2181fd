// The document's text kept apart by storeDocumentTextApart, read by the
// shell straight out of engine memory, piece by piece: pieces of about 1 MB
// cut between values, each valid UTF-8 on its own, which joined are the
// document's JSON text. None are kept when none was asked for; dropping them
// frees their memory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

// Writes `document`'s JSON text (as Json::dump writes it) into pieces of
// about `pieceSize` bytes: no buffer ever holds the whole text, so writing a
// large document needs no room of its size in one place.
std::vector<std::string> documentTextPieces(const Json& document, size_t pieceSize);

const std::vector<std::string>& keptDocumentText();
void dropKeptDocumentText();

}  // namespace tolvar
