/*
 * Finds the session bus, asks it whether a notification service is running or can be started, and
 * sends notifications to that service. The reachability check blocks its caller until the bus has
 * answered, while a send waits only for the connection and gets its result in a callback. Both go
 * through sessionBus, which hands out a reference its caller must release, or null when no bus is
 * configured or the connection fails.
 */
#include "host/platform/notifications.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tolvar::host {

namespace {

constexpr const char* NAME = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";

// The session bus, or null. GDBus would otherwise try to launch a bus of its
// own when none is configured, leaving a daemon behind.
GDBusConnection* sessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  bool configured = address && *address;
  if (!configured) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // With the error code, a folder that cannot be examined counts as no bus instead of throwing.
    std::error_code ec;
    configured = runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
  }
  if (!configured) return nullptr;
  return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

// A failed call, or one without a reply in 2000 ms, counts as false.
bool callBool(GDBusConnection* bus, const char* method, const char* arg) {
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", method, g_variant_new("(s)", arg),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!r) return false;
  gboolean b = FALSE;
  g_variant_get(r, "(b)", &b);
  g_variant_unref(r);
  return b;
}

bool activatable(GDBusConnection* bus) {
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                            G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (!r) return false;
  GVariantIter* it = nullptr;
  const char* name = nullptr;
  bool found = false;
  g_variant_get(r, "(as)", &it);
  // The names are borrowed from r, so they are not freed and r must outlive the loop.
  while (g_variant_iter_next(it, "&s", &name))
    if (g_strcmp0(name, NAME) == 0) found = true;
  g_variant_iter_free(it);
  g_variant_unref(r);
  return found;
}

}  // namespace

bool notificationServiceReachable() {
  GDBusConnection* bus = sessionBus();
  if (!bus) return false;
  // The second question is asked only when the first says no, so a service that starts on demand
  // still counts as reachable.
  const bool ok = callBool(bus, "NameHasOwner", NAME) || activatable(bus);
  g_object_unref(bus);
  return ok;
}

void sendNotification(const std::string& appName, const std::string& title, const std::string& body,
                      std::function<void(const std::string& error)> done) {
  GDBusConnection* bus = sessionBus();
  if (!bus) {
    // Answers before returning, unlike the path below, so the caller must be ready for both.
    done("no notification service is running");
    return;
  }
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("au.tolvar.desktop"));
  // An id of 0 replaces no earlier notification and -1 leaves the display time to the service.
  // Building the tuple consumes both builders.
  GVariant* params = g_variant_new("(susssasa{sv}i)", appName.c_str(), 0u, "", title.c_str(), body.c_str(),
                                   &actions, &hints, -1);
  // On the heap because the answer arrives after this function has returned; the callback deletes
  // it once it has run.
  auto* cb = new std::function<void(const std::string&)>(std::move(done));
  g_dbus_connection_call(
      bus, NAME, PATH, NAME, "Notify", params, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* done = static_cast<std::function<void(const std::string&)>*>(data);
        GError* error = nullptr;
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (r) {
          g_variant_unref(r);
          (*done)("");
        } else {
          // Copied before the error that owns the message is cleared.
          std::string text = error ? error->message : "the notification could not be shown";
          g_clear_error(&error);
          (*done)(text);
        }
        delete done;
      },
      cb);
  g_object_unref(bus);
}

}  // namespace tolvar::host
