/*
 * Reads and changes the preferences object held by the session. A change builds a new object and
 * puts it in place of the old one, and a null value removes its key.
 */
#include "core/preferences.hpp"

#include "core/engine_session.hpp"
#include "core/core_ops.hpp"
#include "core/ops.hpp"

namespace tolvar {

namespace {

// A reference, so assigning to it replaces the session's own object.
Json& current() { return session().preferences; }

}  // namespace

Json preference(std::string_view key) { return current().get(key); }

void setPreference(std::string_view key, Json value) {
  Json& prefs = current();
  if (value.isNull()) {
    prefs = prefs.without(key);
    return;
  }
  const Json* old = prefs.find(key);
  if (old && *old == value) return;  // keep the identical object
  prefs = prefs.with(key, std::move(value));
}

void setPreferences(const Json& values, bool replace) {
  if (!values.isObject()) throw JsonError("preferences must be an object");
  if (replace) {
    JsonMembers kept;
    for (const auto& [key, value] : values.members())
      if (!value.isNull()) kept.emplace_back(key, value);
    const Json next = Json::object(std::move(kept));
    // An equal result leaves the current object in place, as setPreference does for a single key.
    if (!(next == current())) current() = next;
    return;
  }
  // Merging leaves unnamed keys alone: {"a":null,"b":2} removes a, sets b and keeps the rest.
  for (const auto& [key, value] : values.members()) setPreference(key, value);
}

Json preferences() { return current(); }

namespace {

}  // namespace

void registerPreferenceOps() {
  static const OpRow ops[] = {
      {"setPreferences", [](const Json& args) {
        const Json& replace = optArg(args, "replace");
        // An absent or null replace means merge; any other value that is not a boolean throws.
        setPreferences(argObject(args, "values"), replace.isNull() ? false : argBool(args, "replace"));
        return preferences();
      }},
      {"getPreferences", [](const Json&) { return preferences(); }},
  };
  registerOps(ops);
}

}  // namespace tolvar
