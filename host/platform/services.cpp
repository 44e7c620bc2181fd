/*
 * Answers the page's platform requests by name: checks the arguments, calls a hook for the effect
 * and replies. A successful reply carries JSON text, such as a quoted string or null, and a failed
 * one a plain message. The effects sit behind hooks, so the dispatch can run without a desktop;
 * the two notification hooks get defaults, while the others may stay empty and are then reported
 * when called.
 */
#include "host/platform/services.hpp"

#include <gio/gio.h>

#include "host/build_settings.hpp"
#include "host/platform/links.hpp"
#include "host/platform/notifications.hpp"

namespace tolvar::host {

namespace {

// The same deserialisation rule as the commands: named string arguments.
std::optional<std::string> stringArg(const Json& args, const char* service, const char* key, std::string* out) {
  // Returns the error text, or nothing on success; out is written only on success. A key present
  // with null is a wrong type, not a missing key.
  const Json* v = args.find(key);
  if (!v) return std::string("invalid args for ") + service + ": missing required key " + key;
  if (!v->isString()) return std::string("invalid args for ") + service + ": key " + key + " must be a string";
  *out = v->asString();
  return std::nullopt;
}

}  // namespace

PlatformServices::PlatformServices(PlatformHooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.notificationsReachable) hooks_.notificationsReachable = notificationServiceReachable;
  if (!hooks_.notify)
    hooks_.notify = [](const std::string& title, const std::string& body, std::function<void(const std::string&)> done) {
      sendNotification("Tolvar", title, body, std::move(done));
    };
}

void PlatformServices::call(std::string_view name, const Json& argsIn, Reply reply) {
  // Null arguments count as an empty object. The object check precedes the name, so [1] is refused
  // for an unknown service too.
  const Json args = argsIn.isNull() ? Json::object() : argsIn;
  if (!args.isObject()) {
    reply(false, "invalid args for " + std::string(name) + ": expected an object");
    return;
  }
  if (name == "app_version") {
    reply(true, Json(TOLVAR_VERSION).dump());
  } else if (name == "open_link") {
    std::string url;
    if (auto err = stringArg(args, "open_link", "url", &url)) return reply(false, *err);
    // Checked again here: the page's own check is not the last word.
    if (!isOpenableLink(url)) return reply(false, LINK_REFUSED);
    if (!hooks_.launch) return reply(false, "no program is set to open links");
    hooks_.launch(url);
    reply(true, "null");
  } else if (name == "notification_permission" || name == "request_notification_permission") {
    reply(true, Json(hooks_.notificationsReachable() ? "granted" : "denied").dump());
  } else if (name == "notify") {
    std::string title, body;
    if (auto err = stringArg(args, "notify", "title", &title)) return reply(false, *err);
    if (auto err = stringArg(args, "notify", "body", &body)) return reply(false, *err);
    // The lambda holds its own copy of reply because the answer may come after call has returned.
    hooks_.notify(title, body, [reply](const std::string& error) {
      if (error.empty()) reply(true, "null");
      else reply(false, error);
    });
  } else if (name == "restart") {
    if (!hooks_.restart) return reply(false, "restart is not available");
    // The reply goes first, since the process may be gone once the hook runs; exit keeps the same
    // order.
    reply(true, "null");
    hooks_.restart();
  } else if (name == "exit") {
    if (!hooks_.exit) return reply(false, "exit is not available");
    reply(true, "null");
    hooks_.exit();
  } else {
    reply(false, "unknown platform service: " + std::string(name));
  }
}

}  // namespace tolvar::host
