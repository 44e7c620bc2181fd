// stableJson of a 50,000-transaction document against writing the same
// document in member order (Json::dump). The canonical text sorts every
// object's keys; the limit says how much that may cost over plain writing.
//
// Prints "bench: stable_json ratio=R limit=1.3" and exits 1 when R is over.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/state_document.hpp"
#include "ledger_gen.hpp"

namespace {

template <class F>
double bestOf(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

}  // namespace

int main() {
  constexpr double kLimit = 1.3;
  tolvar::bench::LedgerOptions options;
  options.transactions = 50000;
  const tolvar::Json state = tolvar::bench::generateLedger(options);

  size_t plainSize = 0, stableSize = 0;
  // Interleave the two so that both see the same machine state.
  double plainMs = 1e300, stableMs = 1e300;
  for (int round = 0; round < 5; ++round) {
    plainMs = std::min(plainMs, bestOf(3, [&] {
                         std::string out;
                         state.dumpTo(out);
                         plainSize = out.size();
                       }));
    stableMs = std::min(stableMs, bestOf(3, [&] {
                          std::string out;
                          tolvar::stableJsonTo(state, out);
                          stableSize = out.size();
                        }));
  }
  if (plainSize != stableSize) {
    std::fprintf(stderr, "stable_json: canonical text is %zu bytes, plain text %zu\n", stableSize, plainSize);
    return 1;
  }
  const double ratio = stableMs / plainMs;
  std::printf("stable_json: %zu transactions, %zu bytes; dump %.2f ms, stableJson %.2f ms\n", options.transactions,
              plainSize, plainMs, stableMs);
  std::printf("bench: stable_json ratio=%.2f limit=%.1f\n", ratio, kLimit);
  return ratio <= kLimit ? 0 : 1;
}
