// The state document rules as engine operations.
#include "core/state_document.hpp"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>
#include "core/json_writer.hpp"
#include "core/core_ops.hpp"
#include "core/js_text.hpp"
#include "core/ops.hpp"

namespace tolvar {
namespace {

// Reads xs[offset] to xs[offset + 15] without a bounds check, so both callers compare the list's
// length first. The name serves only the error text.
std::array<uint8_t, 16> bytesFrom(const JsonList& xs, size_t offset, std::string_view name) {
  std::array<uint8_t, 16> b{};
  for (size_t i = 0; i < 16; ++i) {
    const Json& x = xs[offset + i];
    // A value that is not a number becomes -1 and fails the range test below, so text, null and
    // negative numbers share one error.
    const double v = x.numberOr(-1);
    // Written as a negation so that NaN, for which every comparison is false, is refused too. 256
    // fails at the upper bound and 1.5 at the floor test.
    if (!(v >= 0 && v <= 255 && v == std::floor(v)))
      throw ArgError("argument " + std::string(name) + " must hold whole numbers from 0 to 255");
    b[i] = static_cast<uint8_t>(v);
  }
  return b;
}

const Json& stateArg(const Json& args) { return argObject(args, "state"); }

}  // namespace

// Each row reads what it needs from one JSON argument object, calls the engine function and
// returns the result as Json; bad arguments surface as ArgError.
void registerStateDocumentOps() {
  static const OpRow ops[] = {
      {"EPOCH_STAMP", [](const Json&) { return Json(EPOCH_STAMP); }},
      {"SCHEMA_VERSION", [](const Json&) { return Json(SCHEMA_VERSION); }},
      {"COLLECTIONS", [](const Json&) {
        JsonArray names;
        for (std::string_view c : COLLECTIONS) names.emplace_back(c);
        return Json::array(std::move(names));
      }},
      {"isCollectionKey", [](const Json& a) { return Json(isCollectionKey(argString(a, "key"))); }},
      {"isStoredSettingKey", [](const Json& a) { return Json(isStoredSettingKey(argString(a, "key"))); }},
      {"isComparedSettingKey", [](const Json& a) { return Json(isComparedSettingKey(argString(a, "key"))); }},
      {"emptyState", [](const Json&) { return emptyState(); }},
      {"nowIso", [](const Json& a) {
        // nowIso reports an instant out of range as JsonError; rethrowing it as ArgError tells the
        // caller which argument was at fault.
        try {
          return Json(nowIso(argNumber(a, "now")));
        } catch (const JsonError& e) {
          throw ArgError(std::string("argument now: ") + e.what());
        }
      }},
      {"isDeleted", [](const Json& a) { return Json(isDeleted(arg(a, "record"))); }},
      {"normaliseTombstone", [](const Json& a) { return normaliseTombstone(arg(a, "entry")); }},
      {"inlineTombstones", [](const Json& a) { return inlineTombstones(stateArg(a)); }},
      {"splitTombstones", [](const Json& a) { return splitTombstones(stateArg(a)); }},
      {"ensureStamps", [](const Json& a) {
        // `random` holds 16 bytes for each record that arrives without an id.
        const Json& random = optArg(a, "random");
        if (!random.isNull() && !random.isArray()) throw ArgError("argument random must be an array");
        // Gives the reference below something to bind to when random is left out, and has to
        // outlive the ensureStamps call.
        const JsonList empty;
        const JsonList& bytes = random.isArray() ? random.items() : empty;
        size_t used = 0;
        return ensureStamps(stateArg(a), argString(a, "at"), [&] {
          // The length is checked before bytesFrom reads, and used moves on only afterwards: 32
          // bytes serve two records, and a third request finds 32 + 16 > 32 and throws.
          if (used + 16 > bytes.size())
            throw ArgError("argument random must hold 16 bytes for each record without an id");
          const std::string id = newUuid(bytesFrom(bytes, used, "random"));
          used += 16;
          return id;
        });
      }},
      {"settingsOf", [](const Json& a) { return settingsOf(stateArg(a)); }},
      {"stableJson", [](const Json& a) { return Json(stableJson(optArg(a, "value"))); }},
      {"sameRecord", [](const Json& a) { return Json(sameRecord(arg(a, "a"), arg(a, "b"))); }},
      {"newRecordId", [](const Json& a) {
        const double now = argNumber(a, "now"), random = argNumber(a, "random");
        // Both range tests are negated so that NaN is refused here, as an ArgError naming the
        // argument, before newRecordId would throw its JsonError.
        if (!(now >= 0 && now <= kMaxInstantMs)) throw ArgError("argument now must be an instant from 1970 on");
        if (!(random >= 0 && random < 1)) throw ArgError("argument random must be in [0, 1)");
        return Json(newRecordId(now, random));
      }},
      {"newUuid", [](const Json& a) {
        const Json& bytes = argArray(a, "bytes");
        if (bytes.size() != 16) throw ArgError("argument bytes must hold 16 bytes");
        return Json(newUuid(bytesFrom(bytes.items(), 0, "bytes")));
      }},
  };
  registerOps(ops);
}

}  // namespace tolvar
