// engineMemory: how much memory the engine holds, for the benchmarks: the
// heap's size (in WebAssembly the module's memory, which never shrinks) and
// the bytes of it in use by live allocations, and (in WebAssembly) the most
// the allocator ever took from it, and the part of the heap the allocator
// has taken (the rest holds the stack and static data).
#include <malloc.h>

#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#endif

#include "core/core_ops.hpp"
#include "core/ops.hpp"

namespace tolvar {
namespace {

Json engineMemory(const Json&) {
#ifdef __EMSCRIPTEN__
  const struct mallinfo info = mallinfo();
  const double heap = static_cast<double>(emscripten_get_heap_size());
  const double used = static_cast<double>(info.uordblks);
  const double peak = static_cast<double>(info.usmblks);
  const double arena = static_cast<double>(info.arena);
#else
  const struct mallinfo2 info = mallinfo2();
  const double heap = static_cast<double>(info.arena + info.hblkhd);
  const double used = static_cast<double>(info.uordblks + info.hblkhd);
  const double peak = 0;
  const double arena = static_cast<double>(info.arena);
#endif
  return Json::obj({{"heap", Json(heap)}, {"used", Json(used)}, {"peak", Json(peak)}, {"arena", Json(arena)}});
}

}  // namespace

void registerEngineMemoryOps() {
  static const OpRow ops[] = {{"engineMemory", engineMemory}};
  registerOps(ops);
}

}  // namespace tolvar
