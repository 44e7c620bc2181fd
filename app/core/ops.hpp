// The engine's operation registry: every operation the shell, the command-line
// tool, tests and benchmarks may call is registered here once, by name, from
// one table of rows per rules file (`foo_ops.cpp`, `registerFooOps()`).
//
// Three kinds of row:
// - OpRow {name, fn(args)}: a rule of its arguments alone (formatMoney).
// - QueryRow {name, fn(document, args)}: a read of the state document (a view
//   model, a balance). Its pure form `name` takes the document as `state`
//   (or, for a row with `list`, that one member, e.g. `transactions`); its
//   session form `storeQuery {op: name, args}` reads the state store's
//   current document and is memoised on its identity and the arguments.
// - ChangeRow {name, fn(document, args, context) -> document}: a change. Its
//   pure form `name` takes `state` (or the `list` member) with the change's
//   arguments and answers the next document (or list); its session form
//   `storeChange {op: name, args, now, today, random}` goes through the state
//   store: fold, repair, stamp, patch, undo.
// A change that changes nothing returns the very document it was given.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/change_context.hpp"
#include "core/json.hpp"
#include "core/op_args.hpp"

namespace tolvar {

using OpFn = std::function<Json(const Json& args)>;
// An operation that reads its arguments' JSON text itself (a large text it
// parses in one pass, without building it as a value first).
using TextOpFn = std::function<Json(std::string_view argsJson)>;
using QueryFn = std::function<Json(const Json& document, const Json& args)>;
// The arguments come by value: a change given arguments staged ahead of it
// holds the only copy and may take its records out of them.
using ChangeFn = std::function<Json(const Json& document, Json args, const ChangeContext& ctx)>;

struct OpRow {
  const char* name;
  OpFn fn;
};
struct TextOpRow {
  const char* name;
  TextOpFn fn;
};
struct QueryRow {
  const char* name;
  QueryFn fn;
  const char* list = nullptr;  // the member the pure form may take alone
};
struct ChangeRow {
  const char* name;
  ChangeFn fn;
  const char* list = nullptr;
};

void registerOps(std::span<const OpRow> rows);
void registerTextOps(std::span<const TextOpRow> rows);
void registerQueries(std::span<const QueryRow> rows);
void registerChanges(std::span<const ChangeRow> rows);

// Every operation of every subsystem. Defined by the one file that composes
// the engine (app/engine_setup.cpp); the registry calls it before its first
// lookup, so no binary can miss an operation.
void registerEngine();

bool hasOp(std::string_view name);
std::vector<std::string> opNames();
// The named change or query, or nullptr.
const ChangeFn* findChange(std::string_view name);
const QueryFn* findQuery(std::string_view name);
std::vector<std::string> changeNames();
std::vector<std::string> queryNames();

// Derived values kept between calls (memo tables, column caches) register how
// to drop them; `engineDropCaches` drops them all, so a benchmark times a cold
// computation.
void registerCacheDrop(std::function<void()> drop);
void dropCaches();

// Runs one operation. Throws ArgError for an unknown name or bad arguments;
// whatever the operation throws passes through.
Json callOp(std::string_view name, const Json& args);

// The entry point: `{"ok": result}` or `{"error": "text"}` as JSON text.
// Never throws.
std::string call(std::string_view name, std::string_view argsJson);

// The pure form's context: `now`, `today` and `random` when given.
ChangeContext contextFromArgs(const Json& args, bool nowRequired);

}  // namespace tolvar
