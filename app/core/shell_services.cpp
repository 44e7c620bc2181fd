/*
 * Composes the texts and decisions behind error logging, link opening, file saving and view
 * loading, without opening, writing or fetching anything itself. When a view module fails,
 * viewLoadRetry answers with a delay and, where the message names one, a fresh address, until its
 * delays run out and it reports a load failure. crashScreen takes that flag, or recognises the
 * message itself, and picks the reload screen. The caller keeps the failure count, since nothing
 * is remembered here.
 */
#include "core/shell_services.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/core_ops.hpp"
#include "core/ops.hpp"

namespace tolvar::shell {
namespace {

// Both limits count UTF-16 units of the raw text, before JSON escaping, so a written log line can
// be longer.
constexpr size_t kMessageUnits = 2000;
constexpr size_t kStackUnits = 4000;
// Waits before each retry of a view module that failed to load.
constexpr std::array<int, 3> kRetryDelaysMs{300, 1000, 2500};

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Text of a JSON value as JavaScript's String() would give for the simple
// cases the shell hands over.
std::string asText(const Json& v) {
  if (v.isString()) return v.asString();
  // An absent argument becomes an empty text here, not the word null that String() gives, so it
  // leaves no stray word in a message.
  if (v.isNull()) return "";
  if (v.isNumber()) return jsNumberToString(v.asNumber());
  if (v.isBool()) return v.asBool() ? "true" : "false";
  return v.dump();
}

// The URL parser's scheme and the rest, after the trimming and tab and
// newline removal browsers apply; scheme in lower case, "" when none.
std::pair<std::string, std::string> splitScheme(std::string_view raw) {
  size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  std::string text;
  // Removing these inside the text too means the check sees the address a browser would: a tab
  // within https still yields the scheme https.
  for (size_t i = b; i < e; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') text.push_back(raw[i]);
  if (text.empty() || !isAlpha(text[0])) return {"", text};
  size_t i = 1;
  while (i < text.size() && (isAlpha(text[i]) || isDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    ++i;
  // The scheme must run right up to a colon. The text "not a url" stops at its first space and so
  // has none.
  if (i >= text.size() || text[i] != ':') return {"", text};
  return {lower(text.substr(0, i)), text.substr(i + 1)};
}

// An https address needs a host: slashes, optional user info, a host without
// forbidden characters, an optional numeric port.
bool hasValidHost(std::string_view rest) {
  // Browsers take any number of slashes or backslashes after https, so all of them are skipped
  // before the host is sought.
  size_t i = 0;
  while (i < rest.size() && (rest[i] == '/' || rest[i] == '\\')) ++i;
  size_t end = rest.find_first_of("/\\?#", i);
  std::string_view authority = rest.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
  // User info ends at the last @, and only what follows is checked: user@host:8443 leaves
  // host:8443, while a lone @ leaves an empty host, which fails.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority, port;
  // An IPv6 address has colons of its own, so the port is sought only behind the closing bracket.
  // The text between the brackets must not be empty but is not examined further.
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    port = host.substr(close + 1);
    if (!port.empty() && port.front() != ':') return false;
    if (!port.empty()) port.remove_prefix(1);
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (host.empty()) return false;
  }
  if (host.empty()) return false;
  // A bracketed host still carries its brackets, which are among the forbidden characters, so it
  // skips this loop.
  if (host.front() != '[')
    for (char c : host)
      if (static_cast<unsigned char>(c) <= 0x20 || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
        return false;
  // Five digits at most keep p within 99999, which fits even a 32-bit long; 99999 then fails the
  // limit. An empty port counts as 0 and passes.
  if (port.size() > 5) return false;
  long p = 0;
  for (char c : port) {
    if (!isDigit(c)) return false;
    p = p * 10 + (c - '0');
  }
  return p <= 65535;
}

Json linkCheck(const Json& a) {
  const std::string url = optArg(a, "url").stringOr("");
  if (isOpenableLink(url)) return Json::obj({{"ok", true}});
  const std::string message = "That link is not a secure web page, so it was not opened.";
  return Json::obj({{"ok", false}, {"message", message}, {"toast", "Could not open the page: " + message}});
}

Json crashScreen(const Json& a) {
  const std::string message = asText(optArg(a, "message"));
  // Either sign is enough: the caller's flag, or a message in a browser's known wording.
  const bool load = optArg(a, "loadFailure").boolOr(false) || isModuleLoadFailure(message);
  std::string stack = asText(optArg(a, "stack"));
  const std::string trace = asText(optArg(a, "componentStack"));
  // The line break is added only between two non-empty parts, so a component trace on its own does
  // not start with a blank line.
  if (!trace.empty()) stack += (stack.empty() ? "" : "\n") + trace;
  Json screen = load ? Json::obj({
                           {"kind", "load"},
                           {"heading", "Couldn't load that screen"},
                           {"text", "Part of Tolvar is downloaded the first time you open it, and this time it didn't "
                                    "arrive, usually because Tolvar updated while this window was open. Your data is "
                                    "untouched. Reloading fetches it again."},
                           {"button", "Reload"},
                       })
                     : Json::obj({
                           {"kind", "crash"},
                           {"heading", "Something went wrong"},
                           {"text", "Your data is safe. It's saved on every change. A crash report was written to "
                                    "the local error log (Settings → Report a problem)."},
                           {"button", "Restart Tolvar"},
                       });
  return screen.with("logSource", "view-crash").with("logMessage", message).with("logStack", stack);
}

Json loadFailureScreen(const Json& a) {
  return Json::obj({
      {"heading", "Tolvar could not be opened"},
      {"text", "Your data has not been touched. Tolvar stops rather than risk writing over it. The most recent daily "
               "backup is a plain JSON file in the app data folder (backups/), and can be restored with Import."},
      {"error", asText(optArg(a, "error"))},
  });
}

// What to do after a view module failed to load `failures` times.
Json viewLoadRetry(const Json& a) {
  const double failures = argNumber(a, "failures");
  const std::string message = asText(optArg(a, "message"));
  // Failures count from 1: the first takes element 0, 300 ms, and the third 2500 ms. This range
  // test must come before the value is used as an index; 0 and 4 both end the retries.
  if (failures < 1 || failures > static_cast<double>(kRetryDelaysMs.size()))
    return Json::obj({{"retry", false}, {"loadFailure", true}});
  const std::string address = failedModuleAddress(message);
  Json plan = Json::obj({{"retry", true}, {"delayMs", kRetryDelaysMs[static_cast<size_t>(failures) - 1]}});
  // Some load errors name no address. The retry still goes ahead, with a null address in the plan.
  if (address.empty()) return plan.with("address", nullptr);
  // A browser can remember a failed module under its address, so the retry asks for one it has not
  // seen.
  return plan.with("address", reimportAddress(address, asText(optArg(a, "now")), asText(optArg(a, "counter"))));
}

Json saveAnswer(const Json& a) {
  const std::string label = asText(optArg(a, "label"));
  const std::string outcome = argString(a, "outcome");
  if (outcome == "downloaded") return Json(label + " downloaded");
  if (outcome == "saved") return Json(label + " saved to Downloads" + asText(optArg(a, "note")));
  // A shared file has no message, which the null tells the caller. An outcome that is not listed
  // throws instead of passing as silence.
  if (outcome == "shared") return Json(nullptr);
  if (outcome == "shareFailed")
    return Json(label + " was written, but nothing on this device offered to take it (" + asText(optArg(a, "error")) +
                ")");
  throw ArgError("argument outcome must be downloaded, saved, shared or shareFailed");
}

}  // namespace

std::string cutUtf16(std::string_view text, size_t units) {
  size_t used = 0, i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The length is read from the lead byte alone, so the text has to be valid UTF-8 for the cut
    // to fall between characters.
    const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const size_t need = len == 4 ? 2 : 1;  // four-byte characters are surrogate pairs
    // With 2 units, the letter a uses one and an emoji needs two more, so only the letter is kept.
    if (used + need > units) break;
    used += need;
    i += len;
  }
  // A character broken off at the end of the text can carry i past the last byte, hence the min.
  return std::string(text.substr(0, std::min(i, text.size())));
}

std::string errorLogLine(const Json& a) {
  std::string msg = cutUtf16(asText(a.get("msg")), kMessageUnits);
  if (msg.empty()) msg = "unknown";
  // The version has to be a non-empty string; a number is not converted as the other fields are,
  // but gives dev.
  const std::string v = a.get("v").isString() && !a.get("v").asString().empty() ? a.get("v").asString() : "dev";
  std::string source = asText(a.get("source"));
  if (source.empty()) source = "unknown";
  return Json::obj({
                       {"ts", asText(a.get("ts"))},
                       {"v", v},
                       {"source", source},
                       {"msg", msg},
                       {"stack", cutUtf16(asText(a.get("stack")), kStackUnits)},
                   })
      .dump();
}

bool isOpenableLink(std::string_view url) {
  auto [scheme, rest] = splitScheme(url);
  // A mailto link has no host to check, so whatever follows the colon is accepted.
  if (scheme == "mailto") return true;
  return scheme == "https" && hasValidHost(rest);
}

bool isModuleLoadFailure(std::string_view message) {
  // The message is lowered before the search, so the patterns have to be written in lower case.
  const std::string m = lower(message);
  for (auto pattern : {"failed to fetch dynamically imported module", "error loading dynamically imported module",
                       "importing a module script failed"})
    if (m.find(pattern) != std::string::npos) return true;
  return false;
}

std::string failedModuleAddress(std::string_view message) {
  // The order of this list decides, not the position in the message: an https address is taken
  // even when an http one stands before it.
  for (auto scheme : {"https://", "http://", "tolvar://"}) {
    auto at = message.find(scheme);
    if (at == std::string_view::npos) continue;
    auto end = at;
    while (end < message.size() && static_cast<unsigned char>(message[end]) > 0x20 && message[end] != '"' &&
           message[end] != '\'')
      ++end;
    return std::string(message.substr(at, end - at));
  }
  return "";
}

std::string reimportAddress(std::string_view address, std::string_view now, std::string_view counter) {
  std::string base(address);
  std::string fragment;
  // The fragment is set aside first and put back last, because a parameter added behind the #
  // would not belong to the query.
  if (auto hash = base.find('#'); hash != std::string::npos) {
    fragment = base.substr(hash);
    base.resize(hash);
  }
  // Drop the parameter an earlier retry added, so retries do not pile up.
  if (auto q = base.find('?'); q != std::string::npos) {
    std::string query = base.substr(q + 1), kept;
    base.resize(q);
    size_t start = 0;
    while (start <= query.size()) {
      size_t amp = query.find('&', start);
      std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      // For v=2&reimport=4-1 only v=2 is kept. Empty parts are dropped too, so doubled or trailing
      // & signs vanish.
      if (!part.empty() && part.rfind("reimport=", 0) != 0) kept += (kept.empty() ? "" : "&") + part;
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
    if (!kept.empty()) base += "?" + kept;
  }
  base += base.find('?') == std::string::npos ? "?" : "&";
  base += "reimport=" + std::string(now) + "-" + std::string(counter);
  return base + fragment;
}

std::string mimeType(std::string_view filename) {
  auto dot = filename.rfind('.');
  // Only the last dot counts: pack.tar.zip is a zip, while a.csv.gz falls through to the general
  // type.
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string ext = lower(filename.substr(dot));
  if (ext == ".csv") return "text/csv";
  if (ext == ".json") return "application/json";
  if (ext == ".html") return "text/html";
  if (ext == ".txt") return "text/plain";
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".zip") return "application/zip";
  return "application/octet-stream";
}

void registerShellServicesOps() {
  static const OpRow ops[] = {
      {"errorLogEntry", [](const Json& a) { return Json(errorLogLine(a)); }},
      {"linkCheck", linkCheck},
      {"linkFailureText", [](const Json& a) {
        return Json("Could not open the page: " + asText(optArg(a, "message")));
      }},
      {"crashScreen", crashScreen},
      {"loadFailureScreen", loadFailureScreen},
      {"viewLoadRetry", viewLoadRetry},
      {"mimeType", [](const Json& a) { return Json(mimeType(optArg(a, "filename").stringOr(""))); }},
      {"saveFileAnswer", saveAnswer},
  };
  registerOps(ops);
}

}  // namespace tolvar::shell
