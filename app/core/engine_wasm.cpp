// The engine's entry for the web view. `call` takes the operation name and
// its arguments as JSON text; `callBuffer` takes the arguments from memory the
// caller wrote with TextEncoder.encodeInto, which is much faster for large
// texts than passing a string through embind. A patch kept apart by
// storePreparePatch is read the same way in the other direction: its address
// and length, decoded by the caller straight from engine memory (an embind
// string result would be scanned for its end byte by byte first).
#include <emscripten/bind.h>

#include <cstdlib>
#include <string>

#include "core/document_text.hpp"
#include "core/ops.hpp"
#include "core/store_ops.hpp"

namespace {

std::string callText(std::string op, std::string args) { return tolvar::call(op, args); }

std::string callBuffer(std::string op, uintptr_t ptr, size_t len) {
  std::string result = tolvar::call(op, std::string_view(reinterpret_cast<const char*>(ptr), len));
  std::free(reinterpret_cast<void*>(ptr));
  return result;
}

uintptr_t patchTextData() { return reinterpret_cast<uintptr_t>(tolvar::keptPatchText().data()); }
size_t patchTextSize() { return tolvar::keptPatchText().size(); }
void dropPatchText() { tolvar::dropKeptPatchText(); }
uintptr_t documentTextData() { return reinterpret_cast<uintptr_t>(tolvar::keptDocumentText().data()); }
size_t documentTextSize() { return tolvar::keptDocumentText().size(); }
void dropDocumentText() { tolvar::dropKeptDocumentText(); }

}  // namespace

EMSCRIPTEN_BINDINGS(tolvar_engine) {
  emscripten::function("call", &callText);
  emscripten::function("callBuffer", &callBuffer);
  emscripten::function("patchTextData", &patchTextData);
  emscripten::function("patchTextSize", &patchTextSize);
  emscripten::function("dropPatchText", &dropPatchText);
  emscripten::function("documentTextData", &documentTextData);
  emscripten::function("documentTextSize", &documentTextSize);
  emscripten::function("dropDocumentText", &dropDocumentText);
}
