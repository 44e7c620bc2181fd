/*
 * Looks a command up, checks its arguments, then runs the body at once or hands it to a GLib
 * thread pool. A Job takes the work to a worker and returns through an idle source on the main
 * context, where the reply is called and the Job freed. Background answers therefore arrive only
 * while that context is being iterated.
 */
#include "host/dispatch.hpp"

#include <memory>
#include <stdexcept>

namespace tolvar::host {

// One piece of work for the pool and what follows it on the main context.
struct Dispatcher::Job {
  std::function<void()> work;
  std::function<void()> done;
  // Borrowed: the destructor drains the pool before it drops the dispatcher's reference.
  GMainContext* context;
};

std::pair<bool, std::string> runBody(const Command& command, const Json& args) {
  try {
    const Json result = command.body(args.isNull() ? Json::object() : args);
    return {true, result.dump()};
  } catch (const std::exception& e) {
    return {false, e.what()};
  } catch (...) {
    return {false, std::string(command.name) + " failed unexpectedly"};
  }
}

Dispatcher::Dispatcher(const std::vector<Command>& table, GMainContext* context, int workers)
    : table_(table),
      context_(g_main_context_ref(context ? context : g_main_context_ref_thread_default())),
      pool_(nullptr) {
  if (!context) g_main_context_unref(context_);  // ref_thread_default took one already
  GError* error = nullptr;
  pool_ = g_thread_pool_new(&Dispatcher::runJob, this, workers, FALSE, &error);
  if (!pool_) {
    std::string message = error ? error->message : "could not start the worker pool";
    g_clear_error(&error);
    // The destructor does not run when a constructor throws, so the reference is dropped here.
    g_main_context_unref(context_);
    throw std::runtime_error(message);
  }
}

Dispatcher::~Dispatcher() {
  // Waits for running and queued jobs; their answers go to the main context.
  g_thread_pool_free(pool_, FALSE, TRUE);
  g_main_context_unref(context_);
}

const Command* Dispatcher::find(std::string_view name) const {
  for (const auto& c : table_)
    if (name == c.name) return &c;
  return nullptr;
}

void Dispatcher::dispatch(std::string_view name, const Json& args, Reply reply) {
  const Command* command = find(name);
  if (!command) {
    reply(false, "unknown command: " + std::string(name));
    return;
  }
  if (auto err = checkArguments(*command, args)) {
    reply(false, *err);
    return;
  }
  if (!command->background) {
    auto [ok, text] = runBody(*command, args);
    reply(ok, text);
    return;
  }
  // Shared by both closures without a lock: the worker fills it before the source that reads it is
  // attached.
  auto outcome = std::make_shared<std::pair<bool, std::string>>();
  background([command, args, outcome] { *outcome = runBody(*command, args); },
             [reply = std::move(reply), outcome] { reply(outcome->first, outcome->second); });
}

void Dispatcher::background(std::function<void()> work, std::function<void()> done) {
  g_thread_pool_push(pool_, new Job{std::move(work), std::move(done), context_}, nullptr);
}

void Dispatcher::runJob(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  job->work();
  // What follows runs on the UI thread, never on this worker.
  GSource* source = g_idle_source_new();
  // Idle sources default to a lower priority, which would let other events delay the answer.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer d) -> gboolean {
        static_cast<Job*>(d)->done();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer d) { delete static_cast<Job*>(d); });
  // The main thread may run and delete the job even before this call returns, so nothing may touch
  // it afterwards.
  g_source_attach(source, job->context);
  g_source_unref(source);
}

}  // namespace tolvar::host
