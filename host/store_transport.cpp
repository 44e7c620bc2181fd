#include "host/store_transport.hpp"

#include <exception>

#include "core/json.hpp"
#include "host/bridge.hpp"
#include "host/commands.hpp"
#include "host/files.hpp"
#include "host/record_store.hpp"

namespace tolvar::host {

namespace {

// A piece's number: digits only, no leading zero (0 itself aside), at most 15.
std::optional<unsigned long long> pieceNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 15 || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
  unsigned long long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned long long>(c - '0');
  }
  return n;
}

}  // namespace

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
    if (method != "GET") return 405;
    if (query.empty()) return StoreRequest{StoreRequest::Kind::Read, {}};
    const auto n = query.rfind("piece=", 0) == 0 ? pieceNumber(query.substr(6)) : std::nullopt;
    if (!n || *n == 0) return 404;
    StoreRequest r{StoreRequest::Kind::ReadPiece, {}};
    r.piece = *n;
    return r;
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
    if (query.rfind("date=", 0) != 0) return 404;
    StoreRequest r{StoreRequest::Kind::Backup, {}};
    std::string_view date = query.substr(5);
    if (const auto amp = date.find('&'); amp != std::string_view::npos) {
      // One more parameter at most: the piece's number, and whether it is the last.
      std::string_view part = date.substr(amp + 1);
      date = date.substr(0, amp);
      std::optional<unsigned long long> n;
      if (part.rfind("piece=", 0) == 0) {
        r.part = StoreRequest::Part::Piece;
        n = pieceNumber(part.substr(6));
      } else if (part.rfind("last=", 0) == 0) {
        r.part = StoreRequest::Part::Last;
        n = pieceNumber(part.substr(5));
      }
      if (!n) return 404;
      r.piece = *n;
    }
    r.date = std::string(date);
    return r;
  }
  return 404;
}

bool PieceChannel::put(std::string piece, bool last) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (finished_ || ended_ || abandoned_) return false;
  // An empty piece would read as the end; only the last may be empty.
  if (!piece.empty()) queue_.push_back(std::move(piece));
  if (last) ended_ = true;
  changed_.notify_all();
  changed_.wait_for(lock, patience_, [&] { return queue_.empty() || finished_; });
  return queue_.empty() && (!finished_ || last);
}

std::string_view PieceChannel::take() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, patience_, [&] { return !queue_.empty() || ended_ || abandoned_; }))
    throw CommandError("the backup's content stopped arriving");
  if (abandoned_) throw CommandError("a newer backup replaced this one");
  if (queue_.empty()) return {};
  taken_ = std::move(queue_.front());
  queue_.pop_front();
  changed_.notify_all();
  return taken_;
}

void PieceChannel::abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  abandoned_ = true;
  changed_.notify_all();
}

void PieceChannel::finish(StoreAnswer outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  outcome_ = std::move(outcome);
  queue_.clear();
  changed_.notify_all();
}

StoreAnswer PieceChannel::waitFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The writer always finishes: its takes give up after the patience.
  changed_.wait(lock, [&] { return finished_; });
  return outcome_;
}

StoreAnswer runStoreRequest(const StoreRequest& request, const BodySource& body) {
  try {
    switch (request.kind) {
      case StoreRequest::Kind::Read:
        return {true, dbReadText()};
      case StoreRequest::Kind::ReadPiece:
        // The pieces come from the read the window is serving, not from a call.
        return {false, "a piece of the read is asked for without a read"};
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
