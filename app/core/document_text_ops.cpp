// The current document's JSON text handed to the shell a piece at a time,
// for the daily backup and the browser copy: each storeDocumentTextNext
// writes the next piece (about 256 KB, cut between values) into a buffer the
// engine keeps, which the shell reads out by address and length and drops.
// As one operation's answer the text would be copied into a string, escaped
// into the answer and copied again (three whole copies at once in memory that
// never shrinks); written whole it would still need room for all of it.
#include "core/document_text.hpp"

#include "core/core_ops.hpp"
#include "core/json_writer.hpp"
#include "core/ops.hpp"
#include "core/store_ops.hpp"

namespace tolvar {

// Collections (arrays of more than 64 items directly in the document) are
// written item by item, with a cut wherever the piece is full; every other
// member is written whole.
std::string DocumentTextCursor::next(size_t pieceSize) {
  JsonWriter w;
  next(w, pieceSize);
  return w.str();
}

void DocumentTextCursor::next(JsonWriter& w, size_t pieceSize) {
  if (done_) return;
  if (!doc_.isObject()) {
    w.write(doc_);
    done_ = true;
    return;
  }
  const JsonObjectView ms = doc_.members();
  if (!opened_) {
    w.raw('{');
    opened_ = true;
  }
  while (member_ < ms.size() && w.size() < pieceSize) {
    const auto& [key, value] = ms[member_];
    if (!inArray_) {
      if (member_) w.raw(',');
      w.writeString(key);
      w.raw(':');
      if (value.isArray() && value.size() > 64) {
        w.raw('[');
        inArray_ = true;
        item_ = 0;
      } else {
        w.write(value);
        ++member_;
      }
      continue;
    }
    const JsonList& items = value.items();
    while (item_ < items.size() && w.size() < pieceSize) {
      if (item_) w.raw(',');
      w.write(items[item_++]);
    }
    if (item_ == items.size()) {
      w.raw(']');
      inArray_ = false;
      ++member_;
    }
  }
  if (member_ == ms.size()) {
    w.raw('}');
    done_ = true;
  }
}

std::vector<std::string> documentTextPieces(const Json& document, size_t pieceSize) {
  DocumentTextCursor cursor(document);
  std::vector<std::string> out;
  while (!cursor.done()) {
    std::string piece = cursor.next(pieceSize);
    if (!piece.empty()) out.push_back(std::move(piece));
  }
  return out;
}

namespace {

// Pieces are small and written into one buffer whose room is taken once,
// at the first piece, a little over a piece: engine memory never shrinks, so
// a buffer that grew by doubling (or a piece copied out of it) would stay as
// room for good, and a small one fits into room the load left free.
constexpr size_t kPieceBytes = size_t{256} << 10;

struct KeptText {
  DocumentTextCursor cursor;
  bool active = false;
  JsonWriter piece;
};

KeptText& kept() {
  static KeptText k;
  return k;
}

// storeDocumentTextNext {restart?}: keeps the next piece of the current
// document's text (the first piece when no text is under way, or with
// restart: true) and answers {size, done}; done: true with the last piece.
Json storeDocumentTextNext(const Json& a) {
  KeptText& k = kept();
  const Json& restart = optArg(a, "restart");
  if (!restart.isNull() && !restart.isBool()) throw ArgError("argument restart must be true or false");
  if (!k.active || restart.boolOr(false)) {
    k.cursor = DocumentTextCursor(sessionStore().state());
    k.active = true;
  }
  k.piece.clear();
  k.piece.reserve(kPieceBytes + (kPieceBytes >> 3));
  k.cursor.next(k.piece, kPieceBytes);
  const bool done = k.cursor.done();
  if (done) {
    k.cursor = DocumentTextCursor();
    k.active = false;
  }
  return Json::obj({{"size", Json(static_cast<double>(k.piece.size()))}, {"done", Json(done)}});
}

}  // namespace

void registerDocumentTextOps() {
  static const OpRow ops[] = {{"storeDocumentTextNext", storeDocumentTextNext}};
  registerOps(ops);
}

std::string_view keptDocumentText() { return kept().piece.view(); }
void dropKeptDocumentText() { kept().piece.release(); }

}  // namespace tolvar
