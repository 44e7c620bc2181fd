// System notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
#pragma once

#include <functional>
#include <string>

namespace tolvar::host {

// True when a session bus is there and a notification service owns, or can
// be started for, the well-known name. Never starts a bus.
bool notificationServiceReachable();

// Sends one notification; answers "" or the error text through `done`, on
// the thread-default main context.
void sendNotification(const std::string& appName, const std::string& title, const std::string& body,
                      std::function<void(const std::string& error)> done);

}  // namespace tolvar::host
