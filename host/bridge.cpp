/*
 * Makes the bridge token, writes it into the script that carries the page's calls, and reads and
 * answers those calls. A call arrives as JSON text, has its token compared, and leaves
 * parseBridgeMessage as a BridgeCall or a refusal text; the reply functions then wrap a result or
 * an error in the form the script unpacks. No state is kept here: the caller holds the token and
 * must pass the same one to bridgeUserScript and parseBridgeMessage.
 */
#include "host/bridge.hpp"

#include "host/store_transport.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <stdexcept>

namespace tolvar::host {

// Fills the buffer completely or throws, so a token never holds bytes that were not drawn. Both
// sources may return fewer bytes than asked for, which is why each is read in a loop that advances
// got.
std::string newBridgeToken() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    // Kernels without getrandom: the device gives the same bytes.
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    // Bytes that getrandom already gave are kept; the device fills only the rest, which also ends
    // the outer loop.
    if (fd < 0) throw std::runtime_error("no random source for the command bridge");
    while (got < sizeof bytes) {
      const ssize_t m = read(fd, bytes + got, sizeof bytes - got);
      if (m <= 0) {
        close(fd);
        throw std::runtime_error("no random source for the command bridge");
      }
      got += static_cast<size_t>(m);
    }
    close(fd);
  }
  std::string hex;
  for (unsigned char b : bytes) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

// Builds the script by putting host values between raw string pieces. Each value goes in as a JSON
// string with its own quotes, so the pieces must not add any: the handler lookup comes out as
// messageHandlers["tolvar"]. The script writes the keys t, k, n and a that parseBridgeMessage
// reads, and unpacks the ok or error of the reply functions, so both sides must change together.
std::string bridgeUserScript(std::string_view token) {
  std::string tokenLiteral;
  appendJsonString(tokenLiteral, token);
  std::string handler;
  appendJsonString(handler, BRIDGE_HANDLER);
  std::string tokenHeader;
  appendJsonString(tokenHeader, STORE_TOKEN_HEADER);
  std::string storeUrl;
  // The script appends "read", "write" or "backup" directly to this text, with no separator of its
  // own.
  appendJsonString(storeUrl, STORE_TRANSPORT_PATH);
  std::string moreHeader;
  appendJsonString(moreHeader, STORE_MORE_HEADER);
  // The handler is taken before any page script runs, and the token lives
  // only in this closure; window.__TOLVAR__ cannot be replaced.
  return R"JS((() => {
  const handler = window.webkit.messageHandlers[)JS" + handler + R"JS(];
  const post = handler.postMessage.bind(handler);
  const token = )JS" + tokenLiteral + R"JS(;
  const send = (kind, name, args) => {
    let text;
    try {
      text = JSON.stringify({ t: token, k: kind, n: String(name), a: args === undefined ? null : args });
    } catch (e) {
      return Promise.reject("the arguments could not be sent: " + String(e && e.message || e));
    }
    return post(text).then(
      (answer) => {
        const reply = JSON.parse(answer);
        if (Object.prototype.hasOwnProperty.call(reply, "error")) throw String(reply.error);
        return reply.ok;
      },
      (e) => { throw String(e && e.message || e); });
  };
  // The store's byte transport: requests on the app's own scheme that carry
  // the token in a header. Everything a call touches is taken here, before
  // page code runs, and the request's options are objects without a
  // prototype, so no getter the page puts on Object.prototype ever sees them.
  const fetchNative = window.fetch.bind(window);
  const create = Object.create;
  const encode = encodeURIComponent;
  const parse = JSON.parse;
  const storeCall = (path, method, body) => {
    const headers = create(null);
    headers[)JS" + tokenHeader + R"JS(] = token;
    const init = create(null);
    init.method = method;
    init.headers = headers;
    init.cache = "no-store";
    if (body !== undefined) init.body = body;
    return fetchNative()JS" + storeUrl + R"JS( + path, init).then(
      (response) => {
        if (response.ok) return response;
        return response.text().then((text) => { throw text || "the store transport refused the call"; });
      },
      (e) => { throw String(e && e.message || e); });
  };
  const result = (response) => response.text().then(parse);
  // The read answer as one response whose body is the pieces the host hands
  // out one after another: the next is asked for as the page takes one, so
  // one piece waits ready and one travels, and no more.
  const Stream = ReadableStream;
  const Answer = Response;
  const Bytes = Uint8Array;
  const readPieces = () =>
    storeCall("read", "GET").then((first) => {
      let piece = 0;
      let next = Promise.resolve(first);
      const body = new Stream({
        pull: (controller) =>
          next.then((response) => {
            const more = response.headers.get()JS" + moreHeader + R"JS() === "1";
            if (more) {
              piece += 1;
              next = storeCall("read?piece=" + piece, "GET");
              next.catch(() => undefined);
            }
            return response.arrayBuffer().then((bytes) => {
              if (bytes.byteLength) controller.enqueue(new Bytes(bytes));
              if (!more) controller.close();
            });
          }),
      });
      const headers = create(null);
      headers["Content-Type"] = first.headers.get("Content-Type") || "";
      return new Answer(body, { status: 200, headers });
    });
  // Bytes only: WebKit reads some other kinds of body (a Blob) after their
  // page may have gone, and fails hard when it has.
  const isView = ArrayBuffer.isView;
  const bytesOnly = (bytes, send) =>
    isView(bytes) ? send() : Promise.reject("the store transport takes bytes (a Uint8Array) only");
  const bridge = Object.freeze({
    invoke: (name, args) => send("invoke", name, args),
    platform: (name, args) => send("platform", name, args),
    // db_read's answer as the response itself, to be read as bytes.
    storeRead: () => readPieces(),
    // db_write and save_backup with the patch or the document as bytes.
    storeWrite: (bytes) => bytesOnly(bytes, () => storeCall("write", "POST", bytes).then(result)),
    storeBackup: (bytes, date) =>
      bytesOnly(bytes, () => storeCall("backup?date=" + encode(String(date)), "POST", bytes).then(result)),
    // One piece of a backup sent in pieces (numbered from 0, in order); the
    // last answers with the backup's path.
    storeBackupPiece: (bytes, date, piece, last) =>
      bytesOnly(bytes, () =>
        storeCall("backup?date=" + encode(String(date)) + (last ? "&last=" : "&piece=") + encode(String(piece)),
          "POST", bytes).then(result)),
  });
  Object.defineProperty(window, "__TOLVAR__", { value: bridge, writable: false, configurable: false });
})();
)JS";
}

bool bridgeTokenMatches(std::string_view a, std::string_view b) {
  // Two empty strings have equal lengths and would match below with no byte compared, so they are
  // refused here.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  // Differences are gathered rather than returned at once, so the time does not tell where the
  // first one is: 'b' against 'a' leaves 3 in diff, and later equal bytes cannot clear it.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::variant<BridgeCall, std::string> parseBridgeMessage(std::string_view text, std::string_view token) {
  Json msg;
  try {
    // The catch recognises the reader's nesting limit by how the error text starts; with other
    // wording a deep call would be answered as one without its token.
    msg = Json::parse(text);
  } catch (const JsonError& e) {
    // The page's own script sends only what JSON.stringify wrote, so a text
    // that does not read is a call too deep for the reader, not one without
    // the token; nothing is run either way.
    if (std::string_view(e.what()).rfind("nesting deeper than", 0) == 0) return std::string(BRIDGE_TOO_DEEP);
    return std::string(BRIDGE_REFUSED);
  }
  const Json& t = msg.get("t");
  // The token is checked before the kind or name, so a message that parses but lacks it gets the
  // same refusal whatever else it holds.
  if (!t.isString() || !bridgeTokenMatches(t.asString(), token)) return std::string(BRIDGE_REFUSED);
  const Json& k = msg.get("k");
  const Json& n = msg.get("n");
  if (!k.isString() || !n.isString()) return std::string("the command bridge received a malformed call");
  BridgeCall call;
  if (k.asString() == "invoke") call.kind = BridgeCall::Kind::Invoke;
  else if (k.asString() == "platform") call.kind = BridgeCall::Kind::Platform;
  else return std::string("the command bridge received a malformed call");
  call.name = n.asString();
  // Passed on unchecked, since the shape of the arguments is not tested here; a missing "a"
  // becomes null.
  call.args = msg.get("a");
  return call;
}

std::string bridgeReplyOk(const Json& result) {
  std::string out = "{\"ok\":";
  // The result sits under its own key, so one that has an "error" member still resolves: the
  // script looks for that key on the outer object only.
  result.dumpTo(out);
  out += '}';
  return out;
}

std::string bridgeReplyError(std::string_view message) {
  std::string out = "{\"error\":";
  // Escaping keeps quotes and line breaks in the message from breaking the reply, which the script
  // hands to JSON.parse.
  appendJsonString(out, message);
  out += '}';
  return out;
}

}  // namespace tolvar::host
