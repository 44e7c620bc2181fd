// The main window: a GTK window holding the web view that runs the
// application layer from the compiled-in resources, wired to the command
// bridge and the platform services.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "host/dispatch.hpp"
#include "host/platform/services.hpp"

namespace tolvar::host {

struct WindowMode {
  enum class Kind { Normal, SelfTest, Screenshot } kind = Kind::Normal;
  std::string screenshotPath;  // Screenshot: where the PNG goes
  std::string evalScript;      // Screenshot: run once the page has loaded, as an async function body
                               // (the picture waits until it has finished)
};

// What the window needs from start-up, made before it (in start-up order).
struct HostServices {
  Dispatcher* dispatcher = nullptr;
  PlatformServices* platform = nullptr;
  // Links the page asked to open, in self-test mode (nothing is launched).
  std::vector<std::string>* openedLinks = nullptr;
};

// Opens the main window. In the self-test and screenshot modes the window
// ends the application when its work is done; `exitCode` receives the
// process's exit status.
void showMainWindow(GtkApplication* app, const WindowMode& mode, HostServices services, int* exitCode);

// Registers the app scheme on the default web context (secure, CORS-enabled)
// and serves resources from the compiled-in bundle.
void registerAppScheme();

}  // namespace tolvar::host
