#include "host/window.hpp"

#include <libsoup/soup.h>
#include <webkit/webkit.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>
#endif

#include <gio/gunixinputstream.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "host/bridge.hpp"
#include "host/commands.hpp"
#include "host/file_io.hpp"
#include "host/record_store.hpp"
#include "host/sqlite_db.hpp"
#include "host/build_settings.hpp"
#include "host/content_policy.hpp"
#include "host/paths.hpp"
#include "host/platform/links.hpp"
#include "host/platform/window_state.hpp"
#include "host/store_transport.hpp"

namespace tolvar::host {

namespace {

std::string takeString(char* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// ---------------------------------------------------------------------------
// The app scheme: every resource of the bundle, with its type and the content
// policy as response headers (WebKit honours the policy only as a header, and
// instantiateStreaming wants the wasm's type as one too).

// `length` is -1 for a body whose length is not known; `sizeHint` (when not
// 0) says about how long it will be.
void answerStream(WebKitURISchemeRequest* request, guint status, const char* reason, GInputStream* stream,
                  gint64 length, const char* type, size_t sizeHint = 0, const char* more = nullptr) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Content-Security-Policy", contentPolicy(APP_ORIGIN).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (length >= 0) soup_message_headers_append(headers, "Content-Length", std::to_string(length).c_str());
  // The page sizes its buffer for a large answer (the store's read) from it.
  if (sizeHint) soup_message_headers_append(headers, STORE_SIZE_HINT_HEADER, std::to_string(sizeHint).c_str());
  if (more) soup_message_headers_append(headers, STORE_MORE_HEADER, more);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void answer(WebKitURISchemeRequest* request, guint status, const char* reason, GBytes* body, const char* type) {
  GInputStream* stream = body ? g_memory_input_stream_new_from_bytes(body) : g_memory_input_stream_new();
  answerStream(request, status, reason, stream, body ? static_cast<gint64>(g_bytes_get_size(body)) : 0, type);
  g_object_unref(stream);
}

// The store's byte transport (host/store_transport.hpp): this start's token
// and the worker pool, set when the window opens.
struct StoreTransport {
  Dispatcher* dispatcher = nullptr;
  std::string token;
};
StoreTransport storeTransport;

GBytes* bytesOf(std::string text) {
  auto* held = new std::string(std::move(text));
  return g_bytes_new_with_free_func(held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
                                    held);
}

// The read answer goes out as SQLite yields it: a worker writes it into one
// end of a socket pair, and each piece the page asks for is read from the
// other end, so the answer is never held whole here, its first piece travels
// while the last rows are still being read, and the worker waits (the
// socket's room full) while the page has not taken what was sent. A store
// that cannot be opened answers 500 with its error text; so does the piece
// where a read that failed part-way ends, and the page's load fails with it.
struct ReadSession {
  int readFd = -1;  // closed with the session
  unsigned long long next = 0;  // the piece asked for next
  bool busy = false;  // a piece is being read from readFd
  bool ended = false;  // the last piece went out, or a newer read replaced this one
  std::mutex mutex;
  std::string error;  // the worker's, once its end of the socket is closed
  size_t hint = 0;
  ~ReadSession() {
    if (readFd >= 0) ::close(readFd);
  }
};
// A backup arriving in pieces (UI thread only): its writer's channel, and the
// piece that comes next.
struct BackupSession {
  std::shared_ptr<PieceChannel> channel;
  std::string date;
  unsigned long long next = 0;
  bool busy = false;
};
std::shared_ptr<BackupSession> currentBackup;

// The read being served (UI thread only); a new read replaces it, and its
// worker stops at its next write.
std::shared_ptr<ReadSession> currentRead;

void answerText(WebKitURISchemeRequest* request, guint status, const std::string& text) {
  GBytes* bytes = bytesOf(text);
  answer(request, status, soup_status_get_phrase(status), bytes, "text/plain; charset=utf-8");
  g_bytes_unref(bytes);
}

// Answers the session's next piece: up to STORE_READ_PIECE_BYTES, read on a
// worker from the socket (waiting for the writer as needed).
void serveReadPiece(WebKitURISchemeRequest* request, const std::shared_ptr<ReadSession>& session) {
  session->busy = true;
  struct Piece {
    WebKitURISchemeRequest* request;
    std::shared_ptr<ReadSession> session;
    std::string bytes;
    bool end = false;
    std::string error;
  };
  auto piece = std::make_shared<Piece>();
  piece->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  piece->session = session;
  storeTransport.dispatcher->background(
      [piece] {
        const int fd = piece->session->readFd;
        piece->bytes.resize(STORE_READ_PIECE_BYTES);
        size_t got = 0;
        while (got < piece->bytes.size()) {
          const ssize_t n = ::recv(fd, piece->bytes.data() + got, piece->bytes.size() - got, 0);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) {
            piece->error = systemErrorText(errno);
            break;
          }
          if (n == 0) {
            piece->end = true;
            std::lock_guard<std::mutex> lock(piece->session->mutex);
            piece->error = piece->session->error;
            break;
          }
          got += static_cast<size_t>(n);
        }
        piece->bytes.resize(got);
      },
      [piece] {
        ReadSession& s = *piece->session;
        s.busy = false;
        if (!piece->error.empty()) {
          std::fprintf(stderr, "tolvar: the store's read broke off: %s\n", piece->error.c_str());
          s.ended = true;
          answerText(piece->request, 500, piece->error);
        } else {
          if (piece->end) s.ended = true;
          const bool first = s.next == 0;
          s.next += 1;
          const size_t size = piece->bytes.size();
          GBytes* bytes = bytesOf(std::move(piece->bytes));
          GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
          answerStream(piece->request, 200, "OK", stream, static_cast<gint64>(size), "application/json; charset=utf-8",
                       first ? s.hint : 0, piece->end ? "0" : "1");
          g_object_unref(stream);
          g_bytes_unref(bytes);
        }
        if (s.ended && currentRead.get() == &s) currentRead.reset();
        g_object_unref(piece->request);
      });
}

void serveStoreRead(WebKitURISchemeRequest* request) {
  currentRead.reset();  // a reload's read: the earlier one is of no more use
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    answerText(request, 500, systemErrorText(errno));
    return;
  }
  const int room = 1 << 20;
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  // A page that stops asking for pieces (gone, or stuck) does not hold a
  // worker and the store's read open for good.
  const struct timeval patience{30, 0};
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  auto session = std::make_shared<ReadSession>();
  session->readFd = fds[0];
  currentRead = session;
  struct Read {
    WebKitURISchemeRequest* request;
    std::shared_ptr<ReadSession> session;
    int writeFd;
    std::atomic<bool> started{false};
    std::string error;
  };
  auto read = std::make_shared<Read>();
  read->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  read->session = session;
  read->writeFd = fds[1];
  storeTransport.dispatcher->background(
      [read] {
        try {
          const auto path = dbPath();
          const size_t hint = expectedReadBytes(path);
          Connection db(path);
          // Opened: the first piece is asked for on the UI thread, read as
          // this worker writes.
          read->session->hint = hint;
          read->started = true;
          g_main_context_invoke_full(
              nullptr, G_PRIORITY_DEFAULT,
              [](gpointer d) -> gboolean {
                auto& r = *static_cast<std::shared_ptr<Read>*>(d);
                if (currentRead == r->session) {
                  serveReadPiece(r->request, r->session);
                } else {
                  answerText(r->request, 409, "a newer read replaced this one");
                }
                return G_SOURCE_REMOVE;
              },
              new std::shared_ptr<Read>(read), [](gpointer d) { delete static_cast<std::shared_ptr<Read>*>(d); });
          const ReadSink sink = [fd = read->writeFd](std::string_view piece) {
            while (!piece.empty()) {
              const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
              if (n < 0 && errno == EINTR) continue;
              if (n <= 0) throw CommandError(systemErrorText(errno));
              piece.remove_prefix(static_cast<size_t>(n));
            }
          };
          readAllTo(db, sink, hint);
        } catch (const std::exception& e) {
          read->error = e.what();
          std::lock_guard<std::mutex> lock(read->session->mutex);
          read->session->error = e.what();
        }
        ::close(read->writeFd);  // the body's end (early, after a failure)
      },
      [read] {
        if (!read->started) {
          if (currentRead == read->session) currentRead.reset();
          answerText(read->request, 500, read->error);
        }
        g_object_unref(read->request);
      });
}

void onStoreRequest(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* tokenHeader = headers ? soup_message_headers_get_one(headers, STORE_TOKEN_HEADER) : nullptr;
  auto checked = checkStoreRequest(webkit_uri_scheme_request_get_uri(request), method ? method : "GET", tokenHeader,
                                   storeTransport.token);
  if (const int* status = std::get_if<int>(&checked)) {
    // Nothing in the body: a refused caller learns only that it was refused.
    answer(request, static_cast<guint>(*status), soup_status_get_phrase(static_cast<guint>(*status)), nullptr,
           "text/plain; charset=utf-8");
    return;
  }
  if (!storeTransport.dispatcher) {
    answer(request, 503, "Service Unavailable", nullptr, "text/plain; charset=utf-8");
    return;
  }
  if (std::get<StoreRequest>(checked).kind == StoreRequest::Kind::Read) {
    serveStoreRead(request);
    return;
  }
  if (std::get<StoreRequest>(checked).kind == StoreRequest::Kind::ReadPiece) {
    // Only the piece that comes next, of the read being served, one at a time.
    const auto& session = currentRead;
    if (!session || session->busy || session->ended || std::get<StoreRequest>(checked).piece != session->next) {
      answer(request, 409, "Conflict", nullptr, "text/plain; charset=utf-8");
      return;
    }
    serveReadPiece(request, session);
    return;
  }
  // A backup in pieces: the first starts the writer (and ends any earlier
  // backup left unfinished); the others must come in order, one at a time.
  std::shared_ptr<PieceChannel> channel;
  const StoreRequest& asked = std::get<StoreRequest>(checked);
  if (asked.kind == StoreRequest::Kind::Backup && asked.part != StoreRequest::Part::Whole) {
    if (asked.piece == 0) {
      if (currentBackup) currentBackup->channel->abandon();
      currentBackup = std::make_shared<BackupSession>();
      currentBackup->date = asked.date;
      currentBackup->channel = std::make_shared<PieceChannel>();
      auto writer = currentBackup->channel;
      StoreRequest whole{StoreRequest::Kind::Backup, asked.date};
      storeTransport.dispatcher->background(
          [writer, whole] { writer->finish(runStoreRequest(whole, [writer] { return writer->take(); })); }, [] {});
    } else if (!currentBackup || currentBackup->busy || currentBackup->date != asked.date ||
               currentBackup->next != asked.piece) {
      answer(request, 409, "Conflict", nullptr, "text/plain; charset=utf-8");
      return;
    }
    currentBackup->busy = true;
    currentBackup->next = asked.piece + 1;
    channel = currentBackup->channel;
  }
  struct Call {
    WebKitURISchemeRequest* request;
    GInputStream* body;
    StoreRequest store;
    std::shared_ptr<PieceChannel> channel;  // a backup's piece
    StoreAnswer outcome;
    ~Call() {
      if (body) g_object_unref(body);
      g_object_unref(request);
    }
  };
  auto call = std::make_shared<Call>();
  call->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  call->body = webkit_uri_scheme_request_get_http_body(request);
  call->store = std::get<StoreRequest>(checked);
  call->channel = channel;
  storeTransport.dispatcher->background(
      [call] {
        // The body is read in pieces as it is used: a backup goes to its file
        // piece by piece and is never held whole here.
        std::vector<char> piece(1 << 16);
        BodySource body = [&]() -> std::string_view {
          if (!call->body) return {};
          GError* error = nullptr;
          const gssize n = g_input_stream_read(call->body, piece.data(), piece.size(), nullptr, &error);
          if (n < 0) {
            std::string message = error ? error->message : "the request body could not be read";
            g_clear_error(&error);
            throw CommandError(message);
          }
          return {piece.data(), static_cast<size_t>(n)};
        };
        if (!call->channel) {
          call->outcome = runStoreRequest(call->store, body);
          return;
        }
        const bool last = call->store.part == StoreRequest::Part::Last;
        std::string bytes;
        try {
          for (std::string_view p = body(); !p.empty(); p = body()) bytes.append(p);
        } catch (const std::exception& e) {
          // The writer is told to stop: a backup with a piece missing is no backup.
          call->channel->abandon();
          call->outcome = {false, e.what()};
          return;
        }
        if (call->channel->put(std::move(bytes), last) && !last)
          call->outcome = {true, "null"};
        else
          call->outcome = call->channel->waitFinished();
      },
      [call] {
        if (call->channel && currentBackup && currentBackup->channel == call->channel) {
          currentBackup->busy = false;
          if (call->store.part == StoreRequest::Part::Last || !call->outcome.ok) currentBackup.reset();
        }
        GBytes* bytes = bytesOf(std::move(call->outcome.text));
        if (call->outcome.ok)
          answer(call->request, 200, "OK", bytes, "application/json; charset=utf-8");
        else
          answer(call->request, 500, "Internal Server Error", bytes, "text/plain; charset=utf-8");
        g_bytes_unref(bytes);
      });
}

void onAppScheme(WebKitURISchemeRequest* request, gpointer) {
  if (isStoreTransportUri(webkit_uri_scheme_request_get_uri(request))) {
    onStoreRequest(request);
    return;
  }
  const std::string path = resourcePathFor(webkit_uri_scheme_request_get_uri(request));
  GBytes* bytes = path.empty() ? nullptr : g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) {
    answer(request, 404, "Not Found", nullptr, "text/plain; charset=utf-8");
    return;
  }
  answer(request, 200, "OK", bytes, contentTypeFor(path));
  g_bytes_unref(bytes);
}

// ---------------------------------------------------------------------------

struct Window {
  GtkApplication* app = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowMode mode;
  HostServices services;
  int* exitCode = nullptr;
  std::string token;
  WindowState state;
  guint saveTimer = 0;
  guint pollTimer = 0;
  guint deadline = 0;
  bool evalDone = false;
  bool finished = false;
  bool checkingState = false;
  bool windowStateSaved = false;
  bool restoredAsSaved = false;
  WindowState savedAtStart;
  std::string restoredDetail;
  int polls = 0;
};

void finish(Window* w, int code) {
  if (w->finished) return;
  w->finished = true;
  *w->exitCode = code;
  if (w->pollTimer) g_source_remove(w->pollTimer);
  if (w->deadline) g_source_remove(w->deadline);
  w->pollTimer = w->deadline = 0;
  g_application_quit(G_APPLICATION(w->app));
}

// ---------------------------------------------------------------------------
// The command bridge.

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void send(const std::string& json) {
    JSCValue* value = jsc_value_new_string(context, json.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const std::string text = jsc_value_is_string(value) ? takeString(jsc_value_to_string(value)) : "";
  auto parsed = parseBridgeMessage(text, w->token);
  if (const std::string* refusal = std::get_if<std::string>(&parsed)) {
    pending->send(bridgeReplyError(*refusal));
    return TRUE;
  }
  const BridgeCall& call = std::get<BridgeCall>(parsed);
  Reply respond = [pending](bool ok, const std::string& result) {
    if (ok) pending->send("{\"ok\":" + result + "}");
    else pending->send(bridgeReplyError(result));
  };
  if (call.kind == BridgeCall::Kind::Invoke) w->services.dispatcher->dispatch(call.name, call.args, respond);
  else w->services.platform->call(call.name, call.args, respond);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Navigation: the app's own origin only. Links the user follows to https or
// mailto go to the system; everything else is refused.

void openExternally(Window* w, const std::string& uri) {
  if (!isOpenableLink(uri)) return;
  if (w->services.openedLinks) {
    w->services.openedLinks->push_back(uri);
    return;
  }
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The navigation check below cannot tell the window's own navigation
    // from a frame's; here, before anything is shown, a response for the
    // window from anywhere but the app is refused.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) && !(uri && isAppUri(uri))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!newWindow && (isAppUri(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  const bool followed = newWindow || webkit_navigation_action_is_user_gesture(action) ||
                        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // The sign-in captcha frame loads from the product's site; the content
  // policy's frame-src keeps that origin to frames, and the response check
  // above keeps it out of the window.
  const std::string site = std::string(TOLVAR_SITE_ORIGIN) + "/";
  if (!newWindow && !followed && uri.compare(0, site.size(), site) == 0) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (followed) openExternally(w, uri);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Window state: restored at start, saved (after a short pause) as it changes.

gboolean saveStateNow(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->saveTimer = 0;
  if (std::string err = saveWindowState(w->state); !err.empty())
    std::fprintf(stderr, "tolvar: could not save the window state: %s\n", err.c_str());
  return G_SOURCE_REMOVE;
}

void notePosition(Window* w);

void onWindowChanged(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->state.maximized = gtk_window_is_maximized(w->window);
  w->state.fullscreen = gtk_window_is_fullscreen(w->window);
  w->state.decorated = gtk_window_get_decorated(w->window);
  w->state.visible = gtk_widget_get_visible(GTK_WIDGET(w->window));
  // The size worth keeping is the ordinary one, not the maximised one.
  if (!w->state.maximized && !w->state.fullscreen) {
    int width = 0, height = 0;
    gtk_window_get_default_size(w->window, &width, &height);
    if (width >= WINDOW_MIN_WIDTH) w->state.width = width;
    if (height >= WINDOW_MIN_HEIGHT) w->state.height = height;
  }
  notePosition(w);
  if (w->saveTimer) g_source_remove(w->saveTimer);
  w->saveTimer = g_timeout_add(400, saveStateNow, w);
}

// Where the window is on the screen. X11 lets a program know and set it;
// Wayland does not, and there the position is simply not kept. The position
// is the outer corner of the frame the window manager draws, which is what
// a move request places.
std::optional<std::pair<int, int>> windowPosition(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return std::nullopt;
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  const ::Window xid = gdk_x11_surface_get_xid(surface);
  int x = 0, y = 0;
  ::Window child = 0;
  if (!XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &x, &y, &child)) return std::nullopt;
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
  if (extents != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, xid, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count == 4) {
      const long* e = reinterpret_cast<const long*>(data);  // left, right, top, bottom
      x -= static_cast<int>(e[0]);
      y -= static_cast<int>(e[2]);
    }
    if (data) XFree(data);
  }
  return std::make_pair(x, y);
#else
  (void)window;
  return std::nullopt;
#endif
}

// Moves the window to a saved position, when that corner is still on one of
// the screens (a monitor may have gone since).
void moveWindow(GtkWindow* window, int x, int y) {
#ifdef GDK_WINDOWING_X11
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
  GdkDisplay* gdkDisplay = gdk_surface_get_display(surface);
  GListModel* monitors = gdk_display_get_monitors(gdkDisplay);
  bool onScreen = false;
  for (guint i = 0; i < g_list_model_get_n_items(monitors); ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    g_object_unref(monitor);
    if (x >= r.x && y >= r.y && x < r.x + r.width - 64 && y < r.y + r.height - 64) onScreen = true;
  }
  if (!onScreen) return;
  Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
  XMoveWindow(display, gdk_x11_surface_get_xid(surface), x, y);
  XFlush(display);
#else
  (void)window, (void)x, (void)y;
#endif
}

void notePosition(Window* w) {
  if (w->state.maximized || w->state.fullscreen) return;
  if (auto pos = windowPosition(w->window)) {
    w->state.x = pos->first;
    w->state.y = pos->second;
  }
}

void onMapped(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->state.x && w->state.y && !w->state.maximized && !w->state.fullscreen)
    moveWindow(w->window, *w->state.x, *w->state.y);
}

// Moves alone tell a GTK 4 program nothing; the position is read again
// whenever the window gains or loses focus and when it closes.
void onActiveChanged(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const auto before = std::make_pair(w->state.x, w->state.y);
  notePosition(w);
  if (std::make_pair(w->state.x, w->state.y) != before && !w->saveTimer)
    w->saveTimer = g_timeout_add(400, saveStateNow, w);
}

// A change made just before closing is written now, not lost with the timer.
gboolean onCloseRequest(GtkWindow*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const auto before = std::make_pair(w->state.x, w->state.y);
  notePosition(w);
  if (w->saveTimer || std::make_pair(w->state.x, w->state.y) != before) {
    if (w->saveTimer) g_source_remove(w->saveTimer);
    saveStateNow(w);
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// Keyboard focus. WebKit reads editing commands from every key press by
// handing it to a hidden text view of its own inside the web view, and that
// text view's Control+Tab and Control+Shift+Tab bindings ask the window to
// move the focus, whether the page handles the key or not. The focus then
// lands on the hidden text view, so the next press goes to it (which moves
// the focus back) and never reaches the page. Tabbing past the page's last
// control sends the focus there too, and every key after it is lost.
// The web view is the window's only content, so while the focus is in it a
// focus move stays there, and focus that lands inside it anywhere but on it
// goes back to it; the page itself moves the focus between its controls.
bool focusInView(Window* w, GtkWidget* focus) {
  return focus && (focus == GTK_WIDGET(w->view) || gtk_widget_is_ancestor(focus, GTK_WIDGET(w->view)));
}

void onMoveFocus(GtkWindow* window, GtkDirectionType, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focusInView(w, focus)) return;
  g_signal_stop_emission_by_name(window, "move-focus");
  if (focus != GTK_WIDGET(w->view)) gtk_widget_grab_focus(GTK_WIDGET(w->view));
}

void onFocusWidget(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GtkWidget* focus = gtk_window_get_focus(w->window);
  if (focusInView(w, focus) && focus != GTK_WIDGET(w->view)) gtk_widget_grab_focus(GTK_WIDGET(w->view));
}

// ---------------------------------------------------------------------------
// Self-test: the page runs its checks and leaves the outcome in
// window.__SELFTEST__ = {done, results: [{name, ok, detail}]}.

void evaluate(Window* w, const char* script, GAsyncReadyCallback done) {
  webkit_web_view_evaluate_javascript(w->view, script, -1, nullptr, nullptr, nullptr, done, w);
}

std::string evaluatedString(GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    g_clear_error(&error);
    return "";
  }
  std::string text = jsc_value_is_string(value) ? takeString(jsc_value_to_string(value)) : "";
  g_object_unref(value);
  return text;
}

void reportSelfTest(Window* w, const Json& outcome, const char* failure);

// The window-state check: a size change reaches ".window-state.json".
void checkWindowStateThenReport(Window* w, Json outcome) {
  const int width = gtk_widget_get_width(GTK_WIDGET(w->window));
  const int height = gtk_widget_get_height(GTK_WIDGET(w->window));
  w->restoredAsSaved = width == w->state.width && height == w->state.height;
  w->restoredDetail = "saved " + std::to_string(w->state.width) + "x" + std::to_string(w->state.height) + ", opened " +
                      std::to_string(width) + "x" + std::to_string(height);
  // Where the platform keeps positions, the window opened where it was.
  if (const auto pos = windowPosition(w->window); pos && w->savedAtStart.x) {
    const bool same = pos->first == *w->savedAtStart.x && pos->second == *w->savedAtStart.y;
    w->restoredAsSaved = w->restoredAsSaved && same;
    w->restoredDetail += ", saved at " + std::to_string(*w->savedAtStart.x) + "," + std::to_string(*w->savedAtStart.y) +
                         ", opened at " + std::to_string(pos->first) + "," + std::to_string(pos->second);
  }
  gtk_window_set_default_size(w->window, 1200, 700);
  struct Later {
    Window* w;
    Json outcome;
  };
  g_timeout_add_once(
      800,
      [](gpointer d) {
        std::unique_ptr<Later> later(static_cast<Later*>(d));
        const WindowState saved = loadWindowState();
        later->w->windowStateSaved = saved.width == 1200 && saved.height == 700;
        reportSelfTest(later->w, later->outcome, nullptr);
      },
      new Later{w, std::move(outcome)});
}

void reportSelfTest(Window* w, const Json& outcome, const char* failure) {
  int passed = 0, failed = 0;
  auto line = [&](bool ok, const std::string& name, const std::string& detail) {
    (ok ? passed : failed)++;
    std::printf("%s - %s%s%s\n", ok ? "ok" : "FAIL", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  };
  static const JsonList noResults;
  for (const Json& r : outcome.get("results").isArray() ? outcome.get("results").items() : noResults)
    line(r.get("ok").boolOr(false), r.get("name").stringOr("?"), r.get("detail").stringOr(""));
  if (failure) {
    line(false, "self-test page", failure);
  } else {
    // Checks only the host can see: the page followed links, which must have
    // been refused as navigations, and the https and mailto ones handed to
    // the system, in order; the http one never.
    const std::vector<std::string> expected = {"https://example.com/selftest-link", "mailto:selftest@example.com"};
    const bool handed = *w->services.openedLinks == expected;
    std::string seen;
    for (const auto& l : *w->services.openedLinks) seen += (seen.empty() ? "" : ", ") + l;
    line(handed, "followed https and mailto links handed to the system", handed ? "" : "handed over: " + seen);
    line(w->restoredAsSaved, "window opened at the saved size", w->restoredAsSaved ? "" : w->restoredDetail);
    const char* uri = webkit_web_view_get_uri(w->view);
    const bool stayed = uri && isAppUri(uri);
    line(stayed, "navigation away from the app refused", stayed ? "" : std::string("now at ") + (uri ? uri : "nothing"));
    line(w->windowStateSaved, "window size saved to .window-state.json", w->windowStateSaved ? "" : "not saved");
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  finish(w, failed == 0 && passed > 0 ? 0 : 1);
}

void onSelfTestPoll(GObject* source, GAsyncResult* result, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->finished) return;
  const std::string text = evaluatedString(source, result);
  Json outcome;
  try {
    outcome = text.empty() ? Json() : Json::parse(text);
  } catch (const JsonError&) {
  }
  if (outcome.get("done").boolOr(false) && !w->checkingState) {
    w->checkingState = true;
    checkWindowStateThenReport(w, outcome);
  }
}

// ---------------------------------------------------------------------------
// Screenshot: the real window on index.html, optionally after a script, once
// the application frame is drawn.

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GError* error = nullptr;
  GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!texture) {
    std::fprintf(stderr, "tolvar: snapshot failed: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
    finish(w, 1);
    return;
  }
  const bool saved = gdk_texture_save_to_png(texture, w->mode.screenshotPath.c_str());
  g_object_unref(texture);
  if (!saved) std::fprintf(stderr, "tolvar: could not write %s\n", w->mode.screenshotPath.c_str());
  finish(w, saved ? 0 : 1);
}

void onFramePoll(GObject* source, GAsyncResult* result, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->finished || w->pollTimer == 0) return;
  if (evaluatedString(source, result) != "yes") return;
  // Drawn: give fonts and layout a moment to settle, then take the picture.
  g_source_remove(w->pollTimer);
  w->pollTimer = 0;
  g_timeout_add_once(
      500,
      [](gpointer d) {
        auto* win = static_cast<Window*>(d);
        webkit_web_view_get_snapshot(win->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                     onSnapshot, win);
      },
      w);
}

gboolean onPoll(gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->finished || !w->evalDone || webkit_web_view_is_loading(w->view)) return G_SOURCE_CONTINUE;
  // The first polls wait: a script that reloads the page starts its load
  // only after it has run.
  if (++w->polls < 3) return G_SOURCE_CONTINUE;
  if (w->mode.kind == WindowMode::Kind::SelfTest)
    evaluate(w, "JSON.stringify(window.__SELFTEST__ || null)", onSelfTestPoll);
  else
    evaluate(w, "document.querySelector('#root .frame') ? 'yes' : 'no'", onFramePoll);
  return G_SOURCE_CONTINUE;
}

gboolean onDeadline(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->deadline = 0;
  if (w->mode.kind == WindowMode::Kind::SelfTest) {
    reportSelfTest(w, Json(), "timed out waiting for the checks");
  } else {
    std::fprintf(stderr, "tolvar: timed out waiting for the application frame\n");
    finish(w, 1);
  }
  return G_SOURCE_REMOVE;
}

void onEvalDone(GObject* source, GAsyncResult* result, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    std::fprintf(stderr, "tolvar: the --eval script failed: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
  } else {
    g_object_unref(value);
  }
  w->polls = 0;
  w->evalDone = true;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // Last line of defence: whatever got past the checks above (about:blank
    // in the window, say), the window goes back to the app.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && !isAppUri(uri)) webkit_web_view_load_uri(view, "tolvar://app/index.html");
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED || w->evalDone) return;
  if (w->mode.kind == WindowMode::Kind::Screenshot && !w->mode.evalScript.empty()) {
    // The script runs as the body of an async function: one that awaits
    // (a test driving the window from outside, say) holds the picture back
    // until it is done.
    webkit_web_view_call_async_javascript_function(w->view, w->mode.evalScript.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, onEvalDone, w);
    return;
  }
  w->evalDone = true;
}

// A window load that fails (or is refused) leaves the app where it was,
// with no error page in its place.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, gpointer) {
  return uri && !isAppUri(uri);
}

void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  std::fprintf(stderr, "tolvar: the web view's process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
  if (w->mode.kind == WindowMode::Kind::Normal) webkit_web_view_reload(view);
  else if (w->mode.kind == WindowMode::Kind::SelfTest) reportSelfTest(w, Json(), "the web view's process ended");
  else finish(w, 1);
}

WebKitNetworkSession* networkSession() {
  // The web view's own storage (local storage, caches) stays beside the
  // program's data, so a test's temporary folders hold all of it.
  static WebKitNetworkSession* session = nullptr;
  if (session) return session;
  try {
    const std::string data = (dataDir() / "webview").string();
    const char* cacheBase = g_get_user_cache_dir();
    const std::string cache = std::string(cacheBase) + "/" + APP_ID;
    session = webkit_network_session_new(data.c_str(), cache.c_str());
  } catch (const std::exception&) {
    session = webkit_network_session_new_ephemeral();
  }
  return session;
}

}  // namespace

void registerAppScheme() {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, APP_SCHEME, onAppScheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);
}

void showMainWindow(GtkApplication* app, const WindowMode& mode, HostServices services, int* exitCode) {
  auto* w = new Window();  // lives as long as the process
  w->app = app;
  w->mode = mode;
  w->services = services;
  w->exitCode = exitCode;
  w->token = newBridgeToken();
  storeTransport.dispatcher = services.dispatcher;
  storeTransport.token = w->token;

  registerAppScheme();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::tolvar", G_CALLBACK(onScriptMessage), w);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, BRIDGE_HANDLER, nullptr);
  const std::string script = bridgeUserScript(w->token);
  // Only the app's own documents get the bridge and its token: a blank page
  // or any other document in the main frame, however briefly, does not.
  static const char* const appDocuments[] = {BRIDGE_DOCUMENTS, nullptr};
  WebKitUserScript* userScript = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, appDocuments, nullptr);
  webkit_user_content_manager_add_script(content, userScript);
  webkit_user_script_unref(userScript);

  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "network-session",
                                         networkSession(), nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  if (mode.kind != WindowMode::Kind::Normal) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(onDecidePolicy), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(onLoadChanged), w);
  g_signal_connect(w->view, "load-failed", G_CALLBACK(onLoadFailed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), w);

  w->window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_widget_set_name(GTK_WIDGET(w->window), "main");
  gtk_window_set_title(w->window, "Tolvar");
  gtk_widget_set_size_request(GTK_WIDGET(w->window), WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
  // A screenshot is always taken at the first-start size.
  w->state = mode.kind == WindowMode::Kind::Screenshot ? WindowState{} : loadWindowState();
  w->savedAtStart = w->state;
  gtk_window_set_default_size(w->window, w->state.width, w->state.height);
  gtk_window_set_decorated(w->window, w->state.decorated);
  if (w->state.maximized) gtk_window_maximize(w->window);
  if (w->state.fullscreen) gtk_window_fullscreen(w->window);
  gtk_window_set_child(w->window, GTK_WIDGET(w->view));
  g_signal_connect(w->window, "move-focus", G_CALLBACK(onMoveFocus), w);
  g_signal_connect(w->window, "notify::focus-widget", G_CALLBACK(onFocusWidget), w);
  if (mode.kind != WindowMode::Kind::Screenshot) {
    for (const char* prop : {"notify::default-width", "notify::default-height", "notify::maximized",
                             "notify::fullscreened", "notify::decorated"})
      g_signal_connect(w->window, prop, G_CALLBACK(onWindowChanged), w);
    g_signal_connect(w->window, "close-request", G_CALLBACK(onCloseRequest), w);
    g_signal_connect(w->window, "notify::is-active", G_CALLBACK(onActiveChanged), w);
    g_signal_connect(w->window, "map", G_CALLBACK(onMapped), w);
  }

  const char* page = mode.kind == WindowMode::Kind::SelfTest ? "tolvar://app/selftest.html" : "tolvar://app/index.html";
  webkit_web_view_load_uri(w->view, page);
  gtk_window_present(w->window);

  if (mode.kind != WindowMode::Kind::Normal) {
    w->pollTimer = g_timeout_add(200, onPoll, w);
    w->deadline = g_timeout_add_seconds(mode.kind == WindowMode::Kind::SelfTest ? 90 : 60, onDeadline, w);
  }
}

}  // namespace tolvar::host
