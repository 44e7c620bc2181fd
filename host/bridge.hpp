// The command bridge's message format. The page's side is a user script
// injected into the top frame only; it alone knows this start's random token
// and sends every call as JSON text {"t": token, "k": kind, "n": name,
// "a": args}. The host answers with JSON text {"ok": result} or
// {"error": text}, which the script turns into a resolved or rejected
// promise. A frame that posts to the handler without the token is refused.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"

namespace tolvar::host {

// The documents the bridge's user script is injected into (a WebKit URL
// pattern): the app's own, never a blank page or another origin's.
inline constexpr const char* BRIDGE_DOCUMENTS = "tolvar://app/*";

// The name of the script message handler the bridge registers.
inline constexpr const char* BRIDGE_HANDLER = "tolvar";

// 32 random bytes from the system's random source, as 64 hex digits.
// Throws std::runtime_error when no random bytes can be had.
std::string newBridgeToken();

// The user script that defines window.__TOLVAR__ with invoke and platform.
std::string bridgeUserScript(std::string_view token);

struct BridgeCall {
  enum class Kind { Invoke, Platform } kind;
  std::string name;
  Json args;  // null when the page sent none
};

// The refusal for a message without this start's token.
inline constexpr const char* BRIDGE_REFUSED = "the command bridge refused a call without its token";

// The refusal for a call whose arguments nest deeper than a value may.
inline constexpr const char* BRIDGE_TOO_DEEP =
    "the command bridge refused a call nested too deeply (more than 1000 levels)";

// Reads one message; answers the call or the text to reject it with.
std::variant<BridgeCall, std::string> parseBridgeMessage(std::string_view text, std::string_view token);

// Compares a token in constant time; an empty one never matches.
bool bridgeTokenMatches(std::string_view given, std::string_view token);

std::string bridgeReplyOk(const Json& result);
std::string bridgeReplyError(std::string_view message);

}  // namespace tolvar::host
