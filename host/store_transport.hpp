// The store's large texts as bytes on the app's own scheme, beside the
// command bridge: the record store's read answer as a response body, and the
// patch of a write and the daily backup as request bodies. A message through
// the bridge is one JavaScript string built, copied and parsed on both sides;
// tens of megabytes of ledger cost seconds and hundreds of megabytes that
// way. The page's side lives in the bridge's user script, which alone knows
// this start's token and sends it as a request header; a request without it
// (page code, a subframe, another origin, a navigation) gets nothing.
//
//   GET  tolvar://app/__store/read                 db_read's answer, byte for byte
//   POST tolvar://app/__store/write                body: a Patch (db_write's `patch`)
//   POST tolvar://app/__store/backup?date=DATE     body: the document (save_backup's `content`)
//
// A done call answers 200 with the command's result as JSON text (a path, or
// null); a failed one 500 with the command's one error text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvar::host {

inline constexpr const char* STORE_TRANSPORT_PATH = "tolvar://app/__store/";
inline constexpr const char* STORE_TOKEN_HEADER = "X-Tolvar-Token";
// About how long the read answer will be; it goes out before its length is known.
inline constexpr const char* STORE_SIZE_HINT_HEADER = "X-Tolvar-Size-Hint";

struct StoreRequest {
  enum class Kind { Read, Write, Backup } kind;
  std::string date;  // Backup
};

// Whether the address is on the transport at all (served by nothing else).
bool isStoreTransportUri(std::string_view uri);

// Reads one request: the call, or the HTTP status it is refused with (403
// without this start's token, 404 for an unknown address, 405 for the wrong
// method). `tokenHeader` is null when the header is absent.
std::variant<StoreRequest, int> checkStoreRequest(std::string_view uri, std::string_view method,
                                                  const char* tokenHeader, std::string_view token);

// The next piece of a request body; empty at its end. Throws CommandError
// when the body cannot be read.
using BodySource = std::function<std::string_view()>;

struct StoreAnswer {
  bool ok = false;
  std::string text;  // the result's JSON text, or the error text
};

// Runs a call on the calling thread (a worker's). The read answer is the
// response body itself, handed over without a copy.
StoreAnswer runStoreRequest(const StoreRequest& request, const BodySource& body);

}  // namespace tolvar::host
