// Readers of an operation's named JSON arguments. Each required reader throws
// ArgError naming the argument; the entry point answers it as {"error": text}.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const Json& arg(const Json& args, std::string_view name);  // required, any type
double argNumber(const Json& args, std::string_view name);
const std::string& argString(const Json& args, std::string_view name);
bool argBool(const Json& args, std::string_view name);
const Json& argArray(const Json& args, std::string_view name);
const Json& argObject(const Json& args, std::string_view name);
// A whole number (JavaScript's safe integers).
int64_t argInteger(const Json& args, std::string_view name);
// A real calendar date, exactly YYYY-MM-DD (today, as the shell passes it).
const std::string& argDate(const Json& args, std::string_view name);

// Optional: the member, or a null value when it is absent.
const Json& optArg(const Json& args, std::string_view name);
int64_t optInteger(const Json& args, std::string_view name, int64_t fallback);
// A text, or the fallback: null, a missing member and any other type give it.
std::string optText(const Json& args, std::string_view name, std::string_view fallback = "");
// A text or nothing (""), refusing any other type.
std::string optString(const Json& args, std::string_view name);
bool optBool(const Json& args, std::string_view name, bool fallback);

inline Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace tolvar
