// Runs commands where the command table says: background commands on a pool
// of worker threads, answering on the UI thread's main loop; the others on
// the UI thread, at once, so they run in the order they arrive. Needs no
// window: a GMainContext is all it serves.
#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "host/commands.hpp"

namespace tolvar::host {

// The answer to one call: ok with the result's JSON text, or not ok with the
// one error text. Always called on the dispatcher's main context.
using Reply = std::function<void(bool ok, const std::string& text)>;

class Dispatcher {
 public:
  // `table` must outlive the dispatcher; `context` is the UI thread's (the
  // thread-default context when null).
  explicit Dispatcher(const std::vector<Command>& table = commandTable(), GMainContext* context = nullptr,
                      int workers = 4);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Called on the UI thread. Unknown names and arguments that do not fit
  // are answered at once, before any body runs.
  void dispatch(std::string_view name, const Json& args, Reply reply);

  // Runs `work` on a worker, then `done` on the main context: the same pool
  // as the background commands, for work that is not one of them (the
  // store's byte transport).
  void background(std::function<void()> work, std::function<void()> done);

 private:
  struct Job;
  static void runJob(gpointer job, gpointer self);
  const Command* find(std::string_view name) const;

  const std::vector<Command>& table_;
  GMainContext* context_;
  GThreadPool* pool_;
};

// Runs a command body on the calling thread and turns every failure into
// its one text: answers {ok, text} as a Reply would.
std::pair<bool, std::string> runBody(const Command& command, const Json& args);

}  // namespace tolvar::host
