// The engine's operation registry: every operation the shell, the command-line
// tool, tests and benchmarks may call is registered here once, by name, with an
// adapter from named JSON arguments to a JSON result.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

using OpFn = std::function<Json(const Json& args)>;

// Thrown by argument readers; the entry point answers it as {"error": text}.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void registerOp(std::string name, OpFn fn);
bool hasOp(std::string_view name);
std::vector<std::string> opNames();

// An operation that reads its arguments' JSON text itself (a large text it
// parses in one pass, without building it as a value first).
using TextOpFn = std::function<Json(std::string_view argsJson)>;
void registerTextOp(std::string name, TextOpFn fn);
struct TextOpRegistrar {
  TextOpRegistrar(const char* name, TextOpFn fn) { registerTextOp(name, std::move(fn)); }
};

// Runs one operation. Throws ArgError for an unknown name or bad arguments;
// whatever the operation throws passes through.
Json callOp(std::string_view name, const Json& args);

// The entry point: `{"ok": result}` or `{"error": "text"}` as JSON text.
// Never throws.
std::string call(std::string_view name, std::string_view argsJson);

// Registers at static-initialisation time:
//   static const OpRegistrar reg("formatMoney", [](const Json& a) {...});
struct OpRegistrar {
  OpRegistrar(const char* name, OpFn fn) { registerOp(name, std::move(fn)); }
};

// Argument readers; each throws ArgError naming the argument.
const Json& arg(const Json& args, std::string_view name);  // required, any type
double argNumber(const Json& args, std::string_view name);
const std::string& argString(const Json& args, std::string_view name);
bool argBool(const Json& args, std::string_view name);
const Json& argArray(const Json& args, std::string_view name);
const Json& argObject(const Json& args, std::string_view name);
// Optional: the member, or a null value when it is absent.
const Json& optArg(const Json& args, std::string_view name);

}  // namespace tolvar
