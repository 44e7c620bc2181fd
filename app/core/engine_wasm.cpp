// The engine's entry for the web view. `call` takes the operation name and
// its arguments as JSON text; `callBuffer` takes the arguments from memory the
// caller wrote with TextEncoder.encodeInto, which is much faster for large
// texts than passing a string through embind. A patch kept apart by
// storePreparePatch is read the same way in the other direction: its address
// and length, decoded by the caller straight from engine memory (an embind
// string result would be scanned for its end byte by byte first). The whole
// document's text for the daily backup is kept the same way, so the shell
// sends it to the host as bytes straight from this memory.
#include <emscripten/bind.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/json_writer.hpp"
#include "core/ops.hpp"
#include "core/store_ops.hpp"

namespace {

std::string callText(std::string op, std::string args) { return tolvar::call(op, args); }

// The length of the last read answer loaded: the whole document's text is
// shorter (no row wrappers, no escapes of escapes), so a buffer this long
// holds it without growing. A text grown by doubling would leave the engine's
// memory up to twice its size larger for good; a buffer of the read answer's
// size fits where that answer was held.
size_t lastReadBytes = 0;

std::string callBuffer(std::string op, uintptr_t ptr, size_t len) {
  if (op == "storeLoadRead") lastReadBytes = len;
  std::string result = tolvar::call(op, std::string_view(reinterpret_cast<const char*>(ptr), len));
  std::free(reinterpret_cast<void*>(ptr));
  return result;
}

uintptr_t patchTextData() { return reinterpret_cast<uintptr_t>(tolvar::keptPatchText().data()); }
size_t patchTextSize() { return tolvar::keptPatchText().size(); }
void dropPatchText() { tolvar::dropKeptPatchText(); }

tolvar::JsonWriter keptDocument;
size_t previousDocumentBytes = 0;
// Keeps the current document's text; answers its length.
size_t keepDocumentText() {
  keptDocument.release();
  keptDocument.reserve(std::max(lastReadBytes, previousDocumentBytes));
  keptDocument.write(tolvar::sessionStore().state());
  previousDocumentBytes = keptDocument.size() + keptDocument.size() / 8;
  return keptDocument.size();
}
uintptr_t documentTextData() { return reinterpret_cast<uintptr_t>(keptDocument.data()); }
void dropDocumentText() { keptDocument.release(); }

}  // namespace

EMSCRIPTEN_BINDINGS(tolvar_engine) {
  emscripten::function("call", &callText);
  emscripten::function("callBuffer", &callBuffer);
  emscripten::function("patchTextData", &patchTextData);
  emscripten::function("patchTextSize", &patchTextSize);
  emscripten::function("dropPatchText", &dropPatchText);
  emscripten::function("keepDocumentText", &keepDocumentText);
  emscripten::function("documentTextData", &documentTextData);
  emscripten::function("dropDocumentText", &dropDocumentText);
}
