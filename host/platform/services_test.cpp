/*
 * Tests the link check, the platform services, desktop notifications and the saved window state.
 * The services run against hooks that record what reached them, so a test can check both the reply
 * and the effect. Notifications are also sent over a private D-Bus daemon to a small service
 * inside the test itself, where the main context has to be run by hand for calls and replies to
 * move. The window state tests cover a round trip through a temporary config folder and the
 * fallback for bad fields.
 */
#include "host/platform/services.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>

#include "host/platform/links.hpp"
#include "host/platform/notifications.hpp"
#include "host/platform/window_state.hpp"
#include "host/test_env.hpp"

namespace tolvar::host {
namespace {

using tolvar::host::testing::readFile;
using tolvar::host::testing::TempXdg;
using tolvar::host::testing::writeFile;

struct LinkCase {
  const char* url;
  bool openable;
};

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, OnlyHttpsAndMailto) { EXPECT_EQ(isOpenableLink(GetParam().url), GetParam().openable) << GetParam().url; }

INSTANTIATE_TEST_SUITE_P(Table, Links,
                         ::testing::Values(LinkCase{"https://tolvar.app/help", true},
                                           LinkCase{"HTTPS://example.com", true},
                                           LinkCase{"mailto:help@tolvar.app", true},
                                           LinkCase{"mailto:help@tolvar.app?subject=Hi%20there", true},
                                           LinkCase{"http://example.com/", false},
                                           LinkCase{"https://", false},
                                           LinkCase{"https:///path", false},
                                           LinkCase{"file:///etc/passwd", false},
                                           LinkCase{"javascript:alert(1)", false},
                                           LinkCase{"tolvar://app/index.html", false},
                                           LinkCase{"example.com", false},
                                           LinkCase{"", false},
                                           LinkCase{"https://example.com/a b", false},
                                           LinkCase{"https://example.com/\n--option", false},
                                           LinkCase{" https://example.com", false}));

struct Call {
  // Empty until a reply arrives, so a service that does not answer fails a comparison with either
  // true or false.
  std::optional<bool> ok;
  std::string text;
};

class Platform : public ::testing::Test {
 protected:
  // The hooks read reachable and notifyError when they run, so a test can change them between
  // calls on the same services.
  Platform() {
    PlatformHooks hooks;
    hooks.launch = [this](const std::string& uri) { launched.push_back(uri); };
    hooks.restart = [this] { restarts++; };
    hooks.exit = [this] { exits++; };
    hooks.notificationsReachable = [this] { return reachable; };
    hooks.notify = [this](const std::string& title, const std::string& body,
                          std::function<void(const std::string&)> done) {
      notified.push_back(title + "|" + body);
      done(notifyError);
    };
    services.emplace(std::move(hooks));
  }
  Call call(const char* name, const char* args = "{}") {
    Call c;
    // The callback writes to a local, which works only because the hooks here reply before call
    // returns; one that answered later would write to a dead variable.
    services->call(name, Json::parse(args), [&](bool ok, const std::string& text) {
      c.ok = ok;
      c.text = text;
    });
    return c;
  }
  std::vector<std::string> launched, notified;
  int restarts = 0, exits = 0;
  bool reachable = true;
  std::string notifyError;
  // Built once the hooks are ready, and declared last so that it is destroyed before the members
  // its hooks refer to.
  std::optional<PlatformServices> services;
};

TEST_F(Platform, AppVersion) {
  const Call c = call("app_version");
  EXPECT_EQ(c.ok, true);
  EXPECT_EQ(c.text, "\"0.9.0\"");
}

TEST_F(Platform, OpenLinkChecksAgainInTheHost) {
  EXPECT_EQ(call("open_link", R"({"url":"https://tolvar.app/help"})").ok, true);
  EXPECT_EQ(call("open_link", R"({"url":"mailto:help@tolvar.app"})").ok, true);
  for (const char* bad : {R"({"url":"http://tolvar.app/"})", R"({"url":"file:///etc/passwd"})", R"({"url":"nonsense"})"}) {
    const Call c = call("open_link", bad);
    EXPECT_EQ(c.ok, false);
    EXPECT_EQ(c.text, "That link is not a secure web page, so it was not opened.");
  }
  EXPECT_EQ(call("open_link", "{}").text, "invalid args for open_link: missing required key url");
  EXPECT_EQ(call("open_link", R"({"url":5})").text, "invalid args for open_link: key url must be a string");
  // Only the two accepted links got through; the refused and malformed requests stopped before the
  // launch hook.
  EXPECT_EQ(launched, (std::vector<std::string>{"https://tolvar.app/help", "mailto:help@tolvar.app"}));
}

TEST_F(Platform, NotificationPermissionFollowsTheService) {
  EXPECT_EQ(call("notification_permission").text, "\"granted\"");
  EXPECT_EQ(call("request_notification_permission").text, "\"granted\"");
  reachable = false;
  EXPECT_EQ(call("notification_permission").text, "\"denied\"");
  EXPECT_EQ(call("request_notification_permission").text, "\"denied\"");
}

TEST_F(Platform, Notify) {
  EXPECT_EQ(call("notify", R"({"title":"Rent due","body":"$1,200.00 today"})").ok, true);
  notifyError = "no notification service is running";
  const Call failed = call("notify", R"({"title":"a","body":"b"})");
  EXPECT_EQ(failed.ok, false);
  EXPECT_EQ(failed.text, "no notification service is running");
  EXPECT_EQ(call("notify", R"({"title":"a"})").text, "invalid args for notify: missing required key body");
  // The failed notification is listed because the hook records before it answers; the request
  // without a body was refused before the hook ran.
  EXPECT_EQ(notified, (std::vector<std::string>{"Rent due|$1,200.00 today", "a|b"}));
}

TEST_F(Platform, RestartExitAndUnknown) {
  EXPECT_EQ(call("restart").ok, true);
  EXPECT_EQ(call("exit").ok, true);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(exits, 1);
  const Call c = call("check_update");
  EXPECT_EQ(c.ok, false);
  EXPECT_EQ(c.text, "unknown platform service: check_update");
  // The argument check comes before the name, so even a service that takes no arguments refuses an
  // array.
  EXPECT_EQ(call("app_version", "[1]").text, "invalid args for app_version: expected an object");
}

// A stand-in notification service on a private session bus: the real D-Bus
// path, end to end.
class NotificationBus : public ::testing::Test {
 protected:
  void SetUp() override {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    // Starting the bus puts its address in DBUS_SESSION_BUS_ADDRESS, so this must precede the
    // connection, and the code under test finds the same bus.
    g_test_dbus_up(bus);
    GError* error = nullptr;
    conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(conn, nullptr) << (error ? error->message : "");
  }
  // Undoes serve and SetUp in reverse. The connection is released before the bus goes down,
  // because g_test_dbus_down waits for the shared session connection to be gone.
  void TearDown() override {
    if (owner) g_bus_unown_name(owner);
    if (registration) g_dbus_connection_unregister_object(conn, registration);
    g_object_unref(conn);
    g_test_dbus_down(bus);
    g_object_unref(bus);
  }
  void serve() {
    // The argument types must add up to the (susssasa{sv}i) that sendNotification builds and the
    // single u it expects back; GDBus turns away a call that does not match.
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
        "</method></interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<NotificationBus*>(data);
          const char *app, *icon, *summary, *body;
          guint32 replaces;
          // The strings are borrowed from params and copied into received; the nulls skip the
          // actions, hints and display time.
          g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                        nullptr);
          self->received.push_back(std::string(app) + "|" + summary + "|" + body);
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
        },
        nullptr, nullptr, {}};
    // The object is registered before the name is claimed, so a caller that sees the name owned
    // also finds the object.
    registration = g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", info->interfaces[0],
                                                     &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    // Only begins the claim; the loop below runs the main context between checks and gives up
    // after 200 rounds.
    owner = g_bus_own_name_on_connection(conn, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                         nullptr, nullptr, nullptr);
    // Wait until the bus has handed the name over.
    for (int i = 0; i < 200 && !notificationServiceReachable(); ++i) g_main_context_iteration(nullptr, FALSE);
  }
  GTestDBus* bus = nullptr;
  GDBusConnection* conn = nullptr;
  // Zero until serve runs, which lets TearDown skip what was not set up.
  guint owner = 0, registration = 0;
  std::vector<std::string> received;
};

TEST_F(NotificationBus, ReachableOnlyWithAServiceAndDelivers) {
  // The bus is up but nothing owns or can start the name, so this tells a missing service from a
  // missing bus.
  EXPECT_FALSE(notificationServiceReachable());
  serve();
  ASSERT_TRUE(notificationServiceReachable());
  std::optional<std::string> error;
  sendNotification("Tolvar", "Rent due", "Rent of $1,200.00 is due today", [&](const std::string& e) { error = e; });
  // Blocks for events both to serve the Notify call and to receive its reply. The lambda refers to
  // error, so the loop has to see the answer before the test ends.
  for (int i = 0; i < 2000 && !error; ++i) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "");
  EXPECT_EQ(received, (std::vector<std::string>{"Tolvar|Rent due|Rent of $1,200.00 is due today"}));
}

// Window geometry between runs.
TEST(WindowStateFile, RoundTripAndDefaults) {
  TempXdg env;
  EXPECT_EQ(loadWindowState(), WindowState{});  // nothing saved yet
  WindowState s;
  s.width = 1500;
  s.height = 900;
  s.maximized = true;
  s.decorated = false;
  EXPECT_EQ(saveWindowState(s), "");
  EXPECT_EQ(loadWindowState(), s);
  EXPECT_TRUE(std::filesystem::exists(env.configHome() / "au.tolvar.desktop" / ".window-state.json"));
  EXPECT_FALSE(std::filesystem::exists(env.configHome() / "au.tolvar.desktop" / ".window-state.json.tmp"));
  // Fields the test left alone are written out as well, with their defaults: fullscreen false and
  // visible true.
  EXPECT_EQ(Json::parse(readFile(env.configHome() / "au.tolvar.desktop" / ".window-state.json")).dump(),
            R"({"width":1500,"height":900,"maximized":true,"fullscreen":false,"decorated":false,"visible":true})");
}

struct StateCase {
  const char* text;
  int width, height;
  bool maximized;
};

class WindowStateParse : public ::testing::TestWithParam<StateCase> {};

TEST_P(WindowStateParse, FallsBackPerField) {
  const WindowState s = parseWindowState(GetParam().text);
  EXPECT_EQ(s.width, GetParam().width);
  EXPECT_EQ(s.height, GetParam().height);
  EXPECT_EQ(s.maximized, GetParam().maximized);
}

// Fields fall back on their own: with width 1300.5 the width becomes 1280 while height 900 is
// kept. In the 800 by 600 case both sizes fall back, and a maximized that is not a boolean reads
// as false.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowStateParse,
    ::testing::Values(StateCase{"", 1280, 820, false}, StateCase{"garbage", 1280, 820, false},
                      StateCase{"[1,2]", 1280, 820, false},
                      StateCase{R"({"width":1400,"height":700,"maximized":true})", 1400, 700, true},
                      StateCase{R"({"width":800,"height":600})", 1280, 820, false},  // below the minimum
                      StateCase{R"({"width":1e9,"height":"900"})", 1280, 820, false},
                      StateCase{R"({"width":1300.5,"height":900,"maximized":"yes"})", 1280, 900, false}));

}  // namespace
}  // namespace tolvar::host
