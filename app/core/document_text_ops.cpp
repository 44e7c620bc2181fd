// The current document's JSON text kept apart in engine memory, for the
// daily backup and the browser copy: storeDocumentTextApart writes it into
// pieces the engine keeps, and the shell reads them out by address and
// length and drops them. The text is then written once, and never in one
// block: as an operation's answer it would be copied into a string, escaped
// into the answer and copied again (three whole copies at once in memory
// that never shrinks), and in one growing buffer it would need room for the
// whole text in one place, which the memory freed after loading (the read
// text) does not always offer.
#include "core/document_text.hpp"

#include "core/core_ops.hpp"
#include "core/json_writer.hpp"
#include "core/ops.hpp"
#include "core/store_ops.hpp"

namespace tolvar {

namespace {

class PieceWriter {
 public:
  PieceWriter(size_t pieceSize, std::vector<std::string>& out) : pieceSize_(pieceSize), out_(out) {}
  JsonWriter& w() { return w_; }
  // Cuts a piece when the buffer holds enough; called between values.
  void cut(bool force = false) {
    if (w_.size() == 0 || (!force && w_.size() < pieceSize_)) return;
    out_.emplace_back(w_.data(), w_.size());
    w_.clear();
  }

 private:
  size_t pieceSize_;
  std::vector<std::string>& out_;
  JsonWriter w_;
};

void writeValue(PieceWriter& p, const Json& v, int depth) {
  JsonWriter& w = p.w();
  // Large arrays and objects (the collections, the document itself) are
  // written item by item, with a cut after each; the rest in one go.
  if (depth < 2 && v.isArray() && v.size() > 64) {
    w.raw('[');
    bool first = true;
    for (const Json& item : v.items()) {
      if (!first) w.raw(',');
      first = false;
      writeValue(p, item, depth + 1);
      p.cut();
    }
    w.raw(']');
    return;
  }
  if (depth < 1 && v.isObject()) {
    w.raw('{');
    bool first = true;
    for (const auto& [key, value] : v.members()) {
      if (!first) w.raw(',');
      first = false;
      w.writeString(key);
      w.raw(':');
      writeValue(p, value, depth + 1);
      p.cut();
    }
    w.raw('}');
    return;
  }
  w.write(v);
}

std::vector<std::string>& kept() {
  static std::vector<std::string> pieces;
  return pieces;
}

// storeDocumentTextApart: {length, pieces} of the text kept.
Json storeDocumentTextApart(const Json&) {
  dropKeptDocumentText();
  kept() = documentTextPieces(sessionStore().state(), size_t{1} << 20);
  size_t length = 0;
  for (const std::string& piece : kept()) length += piece.size();
  return Json::obj({{"length", Json(static_cast<double>(length))},
                    {"pieces", Json(static_cast<double>(kept().size()))}});
}

}  // namespace

std::vector<std::string> documentTextPieces(const Json& document, size_t pieceSize) {
  std::vector<std::string> out;
  PieceWriter p(pieceSize, out);
  writeValue(p, document, 0);
  p.cut(true);
  return out;
}

void registerDocumentTextOps() {
  static const OpRow ops[] = {{"storeDocumentTextApart", storeDocumentTextApart}};
  registerOps(ops);
}

const std::vector<std::string>& keptDocumentText() { return kept(); }
void dropKeptDocumentText() { std::vector<std::string>().swap(kept()); }

}  // namespace tolvar
