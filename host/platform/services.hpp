// The platform services the page reaches through the bridge's platform
// channel, kept apart from the sixteen commands:
//
//   app_version                      -> "0.9.0"
//   open_link {url}                  -> null; https and mailto only
//   notification_permission          -> "granted" or "denied"
//   request_notification_permission  -> "granted" or "denied" (nothing to ask
//                                       on this desktop: granted whenever a
//                                       notification service is reachable)
//   notify {title, body}             -> null, or the service's error
//   restart                          -> null; a new process starts, this one ends
//   exit                             -> null; the process ends
//
// Window state is kept by the window itself; nothing in the page calls it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "host/dispatch.hpp"

namespace tolvar::host {

struct PlatformHooks {
  // Hands a checked link to the system (browser, mail program).
  std::function<void(const std::string& uri)> launch;
  std::function<void()> restart;
  std::function<void()> exit;
  // Notification service access; the defaults use the session bus.
  std::function<bool()> notificationsReachable;
  std::function<void(const std::string& title, const std::string& body, std::function<void(const std::string&)>)>
      notify;
};

class PlatformServices {
 public:
  explicit PlatformServices(PlatformHooks hooks);
  // Called on the UI thread; answers through `reply` (at once, or later on
  // the main loop for notifications).
  void call(std::string_view name, const Json& args, Reply reply);

 private:
  PlatformHooks hooks_;
};

}  // namespace tolvar::host
