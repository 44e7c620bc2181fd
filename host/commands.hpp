// The command table: the sixteen names the page may call, their arguments,
// and where each runs. Every body is a plain function from JSON arguments to
// a JSON result that throws CommandError with one text on failure, so it can
// be called with or without a window.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tolvar::host {

struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using CommandBody = Json (*)(const Json& args);

struct Command {
  const char* name;
  std::vector<const char*> args;  // required arguments, each a JSON string
  bool background;                // worker pool; otherwise the UI thread
  CommandBody body;
};

const std::vector<Command>& commandTable();
const Command* findCommand(std::string_view name);

// The bridge's deserialisation check: the message for a missing argument or
// one that is not a string, or nothing when the arguments fit.
std::optional<std::string> checkArguments(const Command& command, const Json& args);

// Looks the command up, checks its arguments and runs its body on the
// calling thread. Throws CommandError for every failure.
Json runCommand(std::string_view name, const Json& args);

}  // namespace tolvar::host
