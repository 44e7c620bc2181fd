// The desktop program. Start-up runs in a fixed order: the platform
// services, the command table, the setup step (adopting an earlier
// installation's data, then the crash hook), and only then the window, so
// adoption has finished before the first command is served.
//
//   tolvar                          the desktop application
//   tolvar --invoke NAME 'JSON'     runs one command without a window
//   tolvar --self-test              runs the bridge and policy checks in the real window
//   tolvar --screenshot PATH [--eval JS]
//                                   saves a PNG of the application frame
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/adoption.hpp"
#include "host/commands.hpp"
#include "host/crash_hook.hpp"
#include "host/dispatch.hpp"
#include "host/paths.hpp"
#include "host/platform/services.hpp"
#include "host/window.hpp"

namespace {

using namespace tolvar::host;

struct Program {
  char** argv = nullptr;
  WindowMode mode;
  std::string invokeName;
  std::vector<std::string> rest;
  bool invoke = false;
  bool restart = false;
  int exitCode = 0;
  std::unique_ptr<PlatformServices> platform;
  std::unique_ptr<Dispatcher> dispatcher;
  std::vector<std::string> openedLinks;
  GtkApplication* app = nullptr;
};

// Step 3 of start-up: adoption, then the crash hook on <data directory>/logs.
void setupStep() {
  adoptAndReport();
  std::filesystem::path logs;
  try {
    logs = dataDir() / "logs";
  } catch (const std::exception&) {
    // No data directory: the hook has no folder and writes nothing.
  }
  installCrashHook(logs);
}

int runInvoke(Program& p) {
  if (p.rest.size() > 1) {
    std::fprintf(stderr, "tolvar: --invoke takes the command's arguments as one JSON object\n");
    return 1;
  }
  tolvar::Json args = tolvar::Json::object();
  if (!p.rest.empty()) {
    try {
      args = tolvar::Json::parse(p.rest[0]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tolvar: the arguments are not JSON: %s\n", e.what());
      return 1;
    }
  }
  setupStep();
  try {
    const tolvar::Json result = runCommand(p.invokeName, args);
    std::printf("%s\n", result.dump().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

gint onLocalOptions(GApplication* app, GVariantDict* options, gpointer data) {
  auto* p = static_cast<Program*>(data);
  const char* invoke = nullptr;
  const char* screenshot = nullptr;
  const char* eval = nullptr;
  const char** rest = nullptr;
  gboolean selfTest = FALSE;
  g_variant_dict_lookup(options, "invoke", "&s", &invoke);
  g_variant_dict_lookup(options, "screenshot", "^&ay", &screenshot);
  g_variant_dict_lookup(options, "eval", "&s", &eval);
  g_variant_dict_lookup(options, "self-test", "b", &selfTest);
  if (g_variant_dict_lookup(options, G_OPTION_REMAINING, "^a&s", &rest)) {
    for (const char** r = rest; *r; ++r) p->rest.emplace_back(*r);
    g_free(rest);
  }
  if (invoke) {
    p->invokeName = invoke;
    return runInvoke(*p);
  }
  if (!p->rest.empty()) {
    std::fprintf(stderr, "tolvar: unexpected argument %s\n", p->rest[0].c_str());
    return 2;
  }
  if (selfTest) {
    p->mode.kind = WindowMode::Kind::SelfTest;
  } else if (screenshot) {
    p->mode.kind = WindowMode::Kind::Screenshot;
    p->mode.screenshotPath = screenshot;
    if (eval) p->mode.evalScript = eval;
  } else if (eval) {
    std::fprintf(stderr, "tolvar: --eval goes with --screenshot\n");
    return 2;
  }
  // The test modes run beside a running Tolvar and need no session bus.
  if (p->mode.kind != WindowMode::Kind::Normal)
    g_application_set_flags(app, GApplicationFlags(g_application_get_flags(app) | G_APPLICATION_NON_UNIQUE));
  return -1;
}

void onStartup(GApplication*, gpointer data) {
  auto* p = static_cast<Program*>(data);
  // 1. Platform services.
  PlatformHooks hooks;
  hooks.launch = [](const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
  };
  hooks.restart = [p] {
    p->restart = true;
    g_application_quit(G_APPLICATION(p->app));
  };
  hooks.exit = [p] { g_application_quit(G_APPLICATION(p->app)); };
  if (p->mode.kind == WindowMode::Kind::SelfTest) {
    // The self-test opens nothing: links are recorded for its own checks.
    hooks.launch = [p](const std::string& uri) { p->openedLinks.push_back(uri); };
    hooks.restart = hooks.exit = [] {};
  }
  p->platform = std::make_unique<PlatformServices>(std::move(hooks));
  // 2. The command table.
  p->dispatcher = std::make_unique<Dispatcher>();
  // 3. The setup step.
  setupStep();
}

void onActivate(GApplication* app, gpointer data) {
  auto* p = static_cast<Program*>(data);
  if (GtkWindow* existing = gtk_application_get_active_window(GTK_APPLICATION(app))) {
    gtk_window_present(existing);
    return;
  }
  HostServices services;
  services.dispatcher = p->dispatcher.get();
  services.platform = p->platform.get();
  if (p->mode.kind == WindowMode::Kind::SelfTest) services.openedLinks = &p->openedLinks;
  showMainWindow(GTK_APPLICATION(app), p->mode, services, &p->exitCode);
}

}  // namespace

int main(int argc, char** argv) {
  // The web view's JavaScript engine compiles the WebAssembly engine's
  // hottest functions again, optimised, while a large ledger loads, several
  // at once; with the functions they call inlined into them those
  // compilations took about 150 MB of the web process at once at 100,000
  // transactions, more than the loaded document. The build has inlined what
  // matters already. Set before the web process starts, which inherits it; a
  // value already in the environment is kept.
  g_setenv("JSC_useOMGInlining", "false", FALSE);
  Program p;
  p.argv = argv;
  g_set_prgname("tolvar");
  // The window needs the display only when it opens: --invoke never does.
  p.app = gtk_application_new(APP_ID, G_APPLICATION_DEFAULT_FLAGS);
  GApplication* app = G_APPLICATION(p.app);
  g_application_add_main_option(app, "invoke", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_STRING,
                                "Run one command without a window and print its result", "NAME");
  g_application_add_main_option(app, "self-test", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Run the bridge and content-policy checks in the window", nullptr);
  g_application_add_main_option(app, "screenshot", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_FILENAME,
                                "Save a PNG of the application once it is drawn", "PATH");
  g_application_add_main_option(app, "eval", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_STRING,
                                "With --screenshot: run this script once the page has loaded", "JS");
  g_application_add_main_option(app, G_OPTION_REMAINING, 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_STRING_ARRAY,
                                "The command's arguments as one JSON object (with --invoke)", "JSON");
  g_signal_connect(app, "handle-local-options", G_CALLBACK(onLocalOptions), &p);
  g_signal_connect(app, "startup", G_CALLBACK(onStartup), &p);
  g_signal_connect(app, "activate", G_CALLBACK(onActivate), &p);
  const int status = g_application_run(app, argc, argv);
  g_object_unref(p.app);
  if (p.restart) {
    // A new process in place of this one, started after this one let go of
    // its name on the session bus, so it does not hand itself back to us.
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      execv(self, argv);
    }
    std::perror("tolvar: could not restart");
    return 1;
  }
  if (status != 0) return status;
  return p.exitCode;
}
