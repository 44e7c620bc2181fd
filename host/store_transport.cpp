#include "host/store_transport.hpp"

#include <exception>

#include "core/json.hpp"
#include "host/bridge.hpp"
#include "host/commands.hpp"
#include "host/files.hpp"
#include "host/record_store.hpp"

namespace tolvar::host {

bool isStoreTransportUri(std::string_view uri) { return uri.rfind(STORE_TRANSPORT_PATH, 0) == 0; }

std::variant<StoreRequest, int> checkStoreRequest(std::string_view uri, std::string_view method,
                                                  const char* tokenHeader, std::string_view token) {
  if (!isStoreTransportUri(uri)) return 404;
  // The token first: without it nothing about the transport is told, not
  // even which addresses it has.
  if (!tokenHeader || !bridgeTokenMatches(tokenHeader, token)) return 403;
  std::string_view rest = uri.substr(std::string_view(STORE_TRANSPORT_PATH).size());
  std::string_view query;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest.find('#') != std::string_view::npos) return 404;
  if (rest == "read") {
    if (method != "GET" || !query.empty()) return method != "GET" ? 405 : 404;
    return StoreRequest{StoreRequest::Kind::Read, {}};
  }
  if (rest == "write") {
    if (method != "POST") return 405;
    if (!query.empty()) return 404;
    return StoreRequest{StoreRequest::Kind::Write, {}};
  }
  if (rest == "backup") {
    if (method != "POST") return 405;
    // One parameter, the date, as the page writes it (digits and dashes need
    // no escaping); save_backup checks its form.
    if (query.rfind("date=", 0) != 0 || query.find('&') != std::string_view::npos) return 404;
    return StoreRequest{StoreRequest::Kind::Backup, std::string(query.substr(5))};
  }
  return 404;
}

StoreAnswer runStoreRequest(const StoreRequest& request, const BodySource& body) {
  try {
    switch (request.kind) {
      case StoreRequest::Kind::Read:
        return {true, dbReadText()};
      case StoreRequest::Kind::Write: {
        std::string patch;
        for (std::string_view piece = body(); !piece.empty(); piece = body()) patch.append(piece);
        dbWriteText(patch);
        return {true, "null"};
      }
      case StoreRequest::Kind::Backup: {
        // A document is never empty: a body that arrives without a byte
        // (a sender that lost its bytes) must not replace the day's backup.
        bool first = true;
        const BodySource checked = [&]() -> std::string_view {
          std::string_view piece = body();
          if (first && piece.empty()) throw CommandError("the backup arrived without content");
          first = false;
          return piece;
        };
        return {true, saveBackupFrom(request.date, checked).dump()};
      }
    }
    return {false, "the store transport received an unknown call"};
  } catch (const std::exception& e) {
    return {false, e.what()};
  } catch (...) {
    return {false, "the store transport failed unexpectedly"};
  }
}

}  // namespace tolvar::host
