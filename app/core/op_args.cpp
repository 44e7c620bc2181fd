/*
 * Reads named members of an operation's JSON arguments and checks their types before handing the
 * values on. Failures become an ArgError whose text names the argument. Required readers go
 * through arg, which tells an absent member apart from one of the wrong type. Optional readers go
 * through optArg, where an absent member and an explicit null look the same, and then pick the
 * fallback or refuse.
 */
#include "core/op_args.hpp"

#include <cmath>


namespace tolvar {

namespace {

[[noreturn]] void badArg(std::string_view name, const char* want) {
  throw ArgError("argument " + std::string(name) + " must be " + want);
}

}  // namespace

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

int64_t argInteger(const Json& args, std::string_view name) {
  const double n = argNumber(args, name);
  // NaN fails the first test because it equals nothing, and infinity passes it but fails the
  // bound, so the cast below only sees values an int64_t holds exactly. 45.5 truncates to 45 and
  // is refused.
  if (!(std::trunc(n) == n && std::fabs(n) <= 9007199254740991.0))
    throw ArgError("argument " + std::string(name) + " must be a whole number");
  return static_cast<int64_t>(n);
}

namespace {

bool isCalendarDate(std::string_view t) {
  // The length is tested first so that the fixed positions exist, and the digit loop below keeps
  // std::stoi from throwing.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  const int y = std::stoi(std::string(t.substr(0, 4))), m = std::stoi(std::string(t.substr(5, 2))),
            d = std::stoi(std::string(t.substr(8, 2)));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // 2024-02-29 passes with a limit of 28 + 1, while 1900-02-29 fails because 1900 divides by 100
  // but not by 400.
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

const std::string& argDate(const Json& args, std::string_view name) {
  // Read through optArg so that an absent date gets the same message as a malformed one.
  const Json& v = optArg(args, name);
  if (!v.isString() || !isCalendarDate(v.asString()))
    throw ArgError("argument " + std::string(name) + " must be a date (YYYY-MM-DD)");
  return v.asString();
}

const Json& optArg(const Json& args, std::string_view name) { return args.get(name); }

int64_t optInteger(const Json& args, std::string_view name, int64_t fallback) {
  // Only null or absence gives the fallback; a value of another type still throws in argInteger.
  return optArg(args, name).isNull() ? fallback : argInteger(args, name);
}

std::string optText(const Json& args, std::string_view name, std::string_view fallback) {
  const Json& v = optArg(args, name);
  return v.isString() ? v.asString() : std::string(fallback);
}

std::string optString(const Json& args, std::string_view name) {
  const Json& v = optArg(args, name);
  if (v.isNull()) return "";
  if (!v.isString()) badArg(name, "a string");
  return v.asString();
}

bool optBool(const Json& args, std::string_view name, bool fallback) {
  const Json& v = optArg(args, name);
  if (v.isNull()) return fallback;
  return argBool(args, name);
}

}  // namespace tolvar
