// Argument readers shared by the planning operations.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ops.hpp"
#include "planning/dates.hpp"

namespace tolvar::planning_args {

// A whole number (JavaScript's safe integers).
inline int64_t integer(const Json& args, std::string_view name) {
  const double n = argNumber(args, name);
  if (!(std::trunc(n) == n && std::fabs(n) <= 9007199254740991.0))
    throw ArgError("argument " + std::string(name) + " must be a whole number");
  return static_cast<int64_t>(n);
}

inline int64_t optInteger(const Json& args, std::string_view name, int64_t fallback) {
  return optArg(args, name).isNull() ? fallback : integer(args, name);
}

// A real calendar date, exactly YYYY-MM-DD (today, as the shell passes it).
inline const std::string& date(const Json& args, std::string_view name) {
  const Json& v = optArg(args, name);
  const auto d = v.isString() && v.asString().size() == 10 ? parseIsoDate(v.asString()) : std::nullopt;
  if (!d || d->day > daysInMonth(d->year, d->month))
    throw ArgError("argument " + std::string(name) + " must be a date (YYYY-MM-DD)");
  return v.asString();
}

// A text, or nothing: null, a missing member and any other type give "".
inline std::string textOr(const Json& args, std::string_view name, std::string_view fallback = "") {
  const Json& v = optArg(args, name);
  return v.isString() ? v.asString() : std::string(fallback);
}

inline Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

}  // namespace tolvar::planning_args
