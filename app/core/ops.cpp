#include "core/ops.hpp"

#include <algorithm>
#include <map>

namespace tolvar {

namespace {

std::map<std::string, OpFn, std::less<>>& registry() {
  static std::map<std::string, OpFn, std::less<>> ops;
  return ops;
}

[[noreturn]] void badArg(std::string_view name, const char* want) {
  throw ArgError("argument " + std::string(name) + " must be " + want);
}

}  // namespace

void registerOp(std::string name, OpFn fn) { registry()[std::move(name)] = std::move(fn); }

namespace {
std::map<std::string, TextOpFn, std::less<>>& textRegistry() {
  static std::map<std::string, TextOpFn, std::less<>> ops;
  return ops;
}
}  // namespace

void registerTextOp(std::string name, TextOpFn fn) {
  textRegistry()[name] = std::move(fn);
  // Listed and callable with parsed arguments too.
  registerOp(std::move(name), [](const Json&) -> Json {
    throw ArgError("this operation takes its arguments as text; call it through call()");
  });
}

bool hasOp(std::string_view name) { return registry().find(name) != registry().end(); }

std::vector<std::string> opNames() {
  std::vector<std::string> names;
  for (const auto& [name, fn] : registry()) names.push_back(name);
  return names;
}

Json callOp(std::string_view name, const Json& args) {
  auto it = registry().find(name);
  if (it == registry().end()) throw ArgError("unknown operation: " + std::string(name));
  return it->second(args);
}

std::string call(std::string_view name, std::string_view argsJson) {
  std::string out;
  try {
    if (auto text = textRegistry().find(name); text != textRegistry().end()) {
      Json result = text->second(argsJson);
      out = "{\"ok\":";
      result.dumpTo(out);
      out.push_back('}');
      return out;
    }
    Json args = argsJson.empty() ? Json::object() : Json::parse(argsJson);
    if (args.isNull()) args = Json::object();
    if (!args.isObject()) throw ArgError("arguments must be an object");
    Json result = callOp(name, args);
    out = "{\"ok\":";
    result.dumpTo(out);
    out.push_back('}');
  } catch (const std::exception& e) {
    out = "{\"error\":";
    appendJsonString(out, e.what());
    out.push_back('}');
  } catch (...) {
    out = "{\"error\":\"unexpected failure\"}";
  }
  return out;
}

const Json& arg(const Json& args, std::string_view name) {
  const Json* v = args.find(name);
  if (!v) throw ArgError("missing argument " + std::string(name));
  return *v;
}

double argNumber(const Json& args, std::string_view name) {
  const Json& v = arg(args, name);
  if (!v.isNumber()) badArg(name, "a number");
  return v.asNumber();
}

const std::string& argString(const Json& args, std::string_view name) {
  const Json& v = arg(args, name);
  if (!v.isString()) badArg(name, "a string");
  return v.asString();
}

bool argBool(const Json& args, std::string_view name) {
  const Json& v = arg(args, name);
  if (!v.isBool()) badArg(name, "a boolean");
  return v.asBool();
}

const Json& argArray(const Json& args, std::string_view name) {
  const Json& v = arg(args, name);
  if (!v.isArray()) badArg(name, "an array");
  return v;
}

const Json& argObject(const Json& args, std::string_view name) {
  const Json& v = arg(args, name);
  if (!v.isObject()) badArg(name, "an object");
  return v;
}

const Json& optArg(const Json& args, std::string_view name) { return args.get(name); }

}  // namespace tolvar
