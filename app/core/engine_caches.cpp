#include "core/engine_caches.hpp"

#include <vector>

#include "core/ops.hpp"

namespace tolvar {

namespace {

std::vector<std::function<void()>>& drops() {
  static std::vector<std::function<void()>> fns;
  return fns;
}

// engineDropCaches: empties the engine's caches (benchmarks, before each cold
// run). The document and the store are untouched.
const OpRegistrar regDrop("engineDropCaches", [](const Json&) {
  dropEngineCaches();
  return Json();
});

}  // namespace

void registerEngineCache(std::function<void()> drop) { drops().push_back(std::move(drop)); }

void dropEngineCaches() {
  for (const auto& drop : drops()) drop();
}

}  // namespace tolvar
