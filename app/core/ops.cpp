/*
 * Keeps the tables of operations and runs them by name. A query or change is stored twice: its own
 * function, which findQuery and findChange hand out, and a wrapper among the ops that first takes
 * the document out of the arguments. Registration writes to the bare tables, while lookups go
 * through registry(), which runs registerEngine once beforehand. call turns argument text into a
 * value, runs callOp and wraps the result or the failure as JSON text.
 */
#include "core/ops.hpp"

#include <algorithm>
#include <map>

#include "core/json_writer.hpp"
#include "core/state_store.hpp"

namespace tolvar {

namespace {

// The std::less<> comparator lets the maps be searched with a string_view without building a
// std::string.
struct Registry {
  std::map<std::string, OpFn, std::less<>> ops;
  std::map<std::string, TextOpFn, std::less<>> textOps;
  std::map<std::string, QueryFn, std::less<>> queries;
  std::map<std::string, ChangeFn, std::less<>> changes;
  std::vector<std::function<void()>> cacheDrops;
};

// The registering functions must use this one: they run inside the initialiser of the static in
// registry(), and calling registry() from there would enter that initialiser again.
Registry& rawRegistry() {
  static Registry r;
  return r;
}

// The registry with every operation in it.
Registry& registry() {
  static const bool filled = [] {
    registerEngine();
    return true;
  }();
  (void)filled;
  return rawRegistry();
}

void addOp(std::string name, OpFn fn) {
  auto& ops = rawRegistry().ops;
  // emplace leaves an existing entry alone and reports false, so a name shared by rows of any kind
  // throws here. The name is copied in, not moved, because the message still needs it.
  if (!ops.emplace(name, std::move(fn)).second) throw std::logic_error("operation registered twice: " + name);
}

// The document a pure form works on: `state`, or for a row over one member
// the document holding just that member.
Json pureDocument(const Json& args, const char* list) {
  // state wins when both it and the list member are given.
  if (const Json* state = args.find("state")) {
    if (!state->isObject()) throw ArgError("argument state must be an object");
    return *state;
  }
  if (list && args.find(list)) {
    // Called only for its check: it throws unless the member is an array.
    argArray(args, list);
    return Json::obj({{list, args.get(list)}});
  }
  if (list) throw ArgError("missing argument " + std::string(list));
  throw ArgError("missing argument state");
}

// Drops only what pureDocument used as the document. With state given, a member named like the
// list is an ordinary argument and stays.
Json withoutDocument(const Json& args, const char* list) {
  Json rest = args.without("state");
  return list && !args.has("state") ? rest.without(list) : rest;
}

}  // namespace

void registerOps(std::span<const OpRow> rows) {
  for (const OpRow& r : rows) addOp(r.name, r.fn);
}

void registerTextOps(std::span<const TextOpRow> rows) {
  for (const TextOpRow& r : rows) {
    rawRegistry().textOps[r.name] = r.fn;
    // Listed and callable with parsed arguments too.
    addOp(r.name, [](const Json&) -> Json {
      // Reached through callOp only, since call looks in textOps first.
      throw ArgError("this operation takes its arguments as text; call it through call()");
    });
  }
}

void registerQueries(std::span<const QueryRow> rows) {
  for (const QueryRow& r : rows) {
    rawRegistry().queries[r.name] = r.fn;
    addOp(r.name, [fn = r.fn, list = r.list](const Json& args) {
      const Json doc = pureDocument(args, list);
      return fn(doc, args.has("state") ? args.without("state") : args);
    });
  }
}

void registerChanges(std::span<const ChangeRow> rows) {
  for (const ChangeRow& r : rows) {
    rawRegistry().changes[r.name] = r.fn;
    addOp(r.name, [fn = r.fn, list = r.list](const Json& args) {
      const Json doc = pureDocument(args, list);
      const bool whole = args.has("state");
      Json next = fn(doc, withoutDocument(args, list), contextFromArgs(args, false));
      // The answer has the shape of the input: a whole document for state, otherwise just the list
      // taken out of the next document.
      return whole ? next : next.get(list);
    });
  }
}

bool hasOp(std::string_view name) { return registry().ops.find(name) != registry().ops.end(); }

std::vector<std::string> opNames() {
  std::vector<std::string> names;
  for (const auto& [name, fn] : registry().ops) names.push_back(name);
  return names;
}

const ChangeFn* findChange(std::string_view name) {
  auto it = registry().changes.find(name);
  return it == registry().changes.end() ? nullptr : &it->second;
}

const QueryFn* findQuery(std::string_view name) {
  auto it = registry().queries.find(name);
  return it == registry().queries.end() ? nullptr : &it->second;
}

std::vector<std::string> changeNames() {
  std::vector<std::string> names;
  for (const auto& [name, fn] : registry().changes) names.push_back(name);
  return names;
}

std::vector<std::string> queryNames() {
  std::vector<std::string> names;
  for (const auto& [name, fn] : registry().queries) names.push_back(name);
  return names;
}

void registerCacheDrop(std::function<void()> drop) { rawRegistry().cacheDrops.push_back(std::move(drop)); }

void dropCaches() {
  for (const auto& drop : registry().cacheDrops) drop();
}

Json callOp(std::string_view name, const Json& args) {
  auto it = registry().ops.find(name);
  if (it == registry().ops.end()) throw ArgError("unknown operation: " + std::string(name));
  return it->second(args);
}

std::string call(std::string_view name, std::string_view argsJson) {
  std::string out;
  try {
    const auto& textOps = registry().textOps;
    // Text operations get the raw text before any parsing; left to callOp, they would meet the
    // stub that throws.
    if (auto text = textOps.find(name); text != textOps.end()) {
      Json result = text->second(argsJson);
      out = "{\"ok\":";
      result.dumpTo(out);
      out.push_back('}');
      return out;
    }
    // Empty text and a JSON null both count as no arguments.
    Json args = argsJson.empty() ? Json::object() : Json::parse(argsJson);
    if (args.isNull()) args = Json::object();
    if (!args.isObject()) throw ArgError("arguments must be an object");
    Json result = callOp(name, args);
    out = "{\"ok\":";
    result.dumpTo(out);
    out.push_back('}');
  } catch (const std::exception& e) {
    // Assigning rather than appending discards an ok answer left half written when dumpTo throws.
    out = "{\"error\":";
    appendJsonString(out, e.what());
    out.push_back('}');
  } catch (...) {
    out = "{\"error\":\"unexpected failure\"}";
  }
  return out;
}

ChangeContext contextFromArgs(const Json& args, bool nowRequired) {
  ChangeContext ctx;
  const Json& now = optArg(args, "now");
  // Without nowRequired an absent now is accepted, but one that is given must still be a valid
  // stamp.
  if (nowRequired || !now.isNull()) {
    ctx.now = argString(args, "now");
    if (!stampMillis(ctx.now)) throw ArgError("argument now must be a stamp like 2026-01-31T09:30:00.000Z");
    ctx.nowValue = Json(ctx.now);
  }
  const Json& today = optArg(args, "today");
  // Without a today text, the date is the first ten characters of now: 2026-01-31T09:30:00.000Z
  // gives 2026-01-31. With now empty as well, today is empty.
  ctx.today = today.isString() ? today.asString() : ctx.now.substr(0, std::min<size_t>(10, ctx.now.size()));
  const Json& random = optArg(args, "random");
  if (random.isArray())
    for (const Json& b : random.items()) ctx.random.push_back(static_cast<uint8_t>(b.numberOr(0)));
  return ctx;
}

}  // namespace tolvar
