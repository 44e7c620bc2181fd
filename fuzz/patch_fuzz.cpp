// The record store's patch reader on arbitrary bytes: it must never crash or
// read out of bounds, its direct reading must agree with the reading through
// the Json value whenever it accepts a text, and every failure must be the
// store's own error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/commands.hpp"
#include "host/patch.hpp"

using namespace tolvar::host;

namespace {

std::string describe(const Patch& p) {
  auto opt = [](const std::optional<std::string_view>& v) { return v ? "s" + std::string(*v) : std::string("n"); };
  std::string out;
  for (const auto& r : p.upserts) {
    out += "U" + std::to_string(r.collection.size()) + ":" + std::string(r.collection) + std::to_string(r.id.size()) +
           ":" + std::string(r.id) + std::to_string(r.data.size()) + ":" + std::string(r.data) + opt(r.updatedAt) +
           "|" + opt(r.deletedAt) + "\n";
  }
  for (const auto& k : p.deletes)
    out += "D" + std::to_string(k.collection.size()) + ":" + std::string(k.collection) + std::string(k.id) + "\n";
  // Setting writes go to distinct names, so their order does not matter.
  std::vector<std::string> settings;
  for (const auto& [k, v] : p.settings) settings.push_back("S" + std::to_string(k.size()) + ":" + std::string(k) + std::string(v) + "\n");
  std::sort(settings.begin(), settings.end());
  for (const auto& line : settings) out += line;
  for (const auto& k : p.settingsRemoved) out += "R" + std::string(k) + "\n";
  return out;
}

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n--- direct\n%s\n--- via Json\n%s\n", what, a.c_str(), b.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string viaJson;
  bool jsonOk = true;
  try {
    viaJson = describe(parsePatchViaJson(text));
  } catch (const CommandError& e) {
    jsonOk = false;
    viaJson = e.what();
    if (viaJson.rfind("invalid patch: ", 0) != 0) fail("unexpected message", "", viaJson);
  }
  if (auto direct = parsePatchDirect(text)) {
    if (!jsonOk) fail("direct reading accepted a text the Json reading refuses", describe(*direct), viaJson);
    const std::string d = describe(*direct);
    if (d != viaJson) fail("the readings differ", d, viaJson);
  }
  // The public entry point answers one of the two.
  try {
    const std::string got = describe(parsePatch(text));
    if (!jsonOk || got != viaJson) fail("parsePatch differs from the Json reading", got, viaJson);
  } catch (const CommandError& e) {
    if (jsonOk || viaJson != e.what()) fail("parsePatch failed differently", e.what(), viaJson);
  }
  return 0;
}
