// The store's large texts as bytes on the app's own scheme, beside the
// command bridge: the record store's read answer as a response body, and the
// patch of a write and the daily backup as request bodies. A message through
// the bridge is one JavaScript string built, copied and parsed on both sides;
// tens of megabytes of ledger cost seconds and hundreds of megabytes that
// way. The page's side lives in the bridge's user script, which alone knows
// this start's token and sends it as a request header; a request without it
// (page code, a subframe, another origin, a navigation) gets nothing.
//
//   GET  tolvar://app/__store/read                 db_read's answer, byte for byte, in pieces:
//   GET  tolvar://app/__store/read?piece=N         the first piece, then pieces 1, 2, ... in order
//   POST tolvar://app/__store/write                body: a Patch (db_write's `patch`)
//   POST tolvar://app/__store/backup?date=DATE     body: the document (save_backup's `content`)
//   POST .../backup?date=DATE&piece=N              body: piece N (0, 1, ...) of the document, more to come
//   POST .../backup?date=DATE&last=N               body: its last piece; answers as the whole one does
//
// A done call answers 200 with the command's result as JSON text (a path, or
// null); a failed one 500 with the command's one error text.
//
// The read answer comes a piece at a time, each asked for by the page once it
// has taken the one before: WebKit reads a response body as fast as it is
// written and queues what the page has not yet taken, in the web process and
// in this one, so a whole answer sent at once sat there twice over (about
// 100 MB each side at 100,000 transactions) while the engine read it. Each
// piece says in STORE_MORE_HEADER whether another follows; the pieces joined
// are the answer.
//
// The backup may come in pieces the same way, so the page never holds the
// document's text whole: each piece goes to the file as it arrives and is
// answered once it is taken, and the last is answered with the backup's path.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvar::host {

inline constexpr const char* STORE_TRANSPORT_PATH = "tolvar://app/__store/";
inline constexpr const char* STORE_TOKEN_HEADER = "X-Tolvar-Token";
// About how long the read answer will be; it goes out before its length is known.
inline constexpr const char* STORE_SIZE_HINT_HEADER = "X-Tolvar-Size-Hint";
// "1" on a piece of the read answer that another piece follows, "0" on the last.
inline constexpr const char* STORE_MORE_HEADER = "X-Tolvar-More";
// The most a piece of the read answer holds.
inline constexpr size_t STORE_READ_PIECE_BYTES = size_t{4} << 20;

struct StoreRequest {
  enum class Kind { Read, ReadPiece, Write, Backup } kind;
  std::string date;  // Backup
  unsigned long long piece = 0;  // ReadPiece: 1 for the piece after the first; Backup: the piece's number
  enum class Part { Whole, Piece, Last } part = Part::Whole;  // Backup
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

// A backup that arrives in pieces, one request each, between the requests'
// workers (put) and the one worker that writes the file (take, finish). A
// piece is answered once the writer has taken it, so no more than one waits.
class PieceChannel {
 public:
  explicit PieceChannel(std::chrono::milliseconds patience = std::chrono::seconds(30)) : patience_(patience) {}
  // Hands over the next piece (`last`: the content ends with it) and waits
  // until the writer has taken it. False when the writer takes no more: it
  // finished (failed, most likely) or gave up waiting.
  bool put(std::string piece, bool last);
  // The writer's side, a BodySource: the next piece, empty at the end. Throws
  // CommandError when the backup was abandoned or no piece came in time.
  std::string_view take();
  // A newer backup replaced this one: the writer fails at its next take.
  void abandon();
  // The writer's outcome; waitFinished() answers it once it is there.
  void finish(StoreAnswer outcome);
  StoreAnswer waitFinished();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::milliseconds patience_;
  std::deque<std::string> queue_;
  std::string taken_;  // the piece the writer has, valid until its next take
  bool ended_ = false;
  bool abandoned_ = false;
  bool finished_ = false;
  StoreAnswer outcome_;
};

// Runs a call on the calling thread (a worker's). The read answer is the
// response body itself, handed over without a copy.
StoreAnswer runStoreRequest(const StoreRequest& request, const BodySource& body);

}  // namespace tolvar::host
