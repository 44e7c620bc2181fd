// Caches the engine keeps between calls (memo tables, the typed ledger
// columns): each registers once how it is emptied, so that one call empties
// them all. The benchmarks empty them before every timed run, so that a
// figure measures the work and not a cache hit; nothing else needs to, since
// every cache is keyed by the identity of immutable values and cannot go
// stale.
#pragma once

#include <functional>

namespace tolvar {

void registerEngineCache(std::function<void()> drop);
// Empties every registered cache.
void dropEngineCaches();

// Registers at static-initialisation time, like OpRegistrar.
struct EngineCacheRegistrar {
  explicit EngineCacheRegistrar(std::function<void()> drop) { registerEngineCache(std::move(drop)); }
};

}  // namespace tolvar
