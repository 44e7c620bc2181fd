#include "host/content_policy.hpp"

#include "host/build_settings.hpp"

namespace tolvar::host {

std::string contentPolicy(std::string_view origin) {
  // 'wasm-unsafe-eval' lets the engine's WebAssembly compile; it does not
  // allow eval or new Function. connect-src names the app's own origin
  // because the page fetches its own .wasm through it.
  std::string o(origin);
  return std::string("default-src 'self'; ") +
         "script-src 'self' 'wasm-unsafe-eval'; " +
         "style-src 'self' 'unsafe-inline'; " +
         "img-src 'self' data: blob:; " +
         "font-src 'self'; " +
         "base-uri 'self'; " +
         "form-action 'self'; " +
         // No page of the app may be framed by another (clickjacking).
         "frame-ancestors 'none'; " +
         "frame-src " TOLVAR_SITE_ORIGIN "; " +
         "connect-src 'self' " + o + " " TOLVAR_UP_API_ORIGIN " " TOLVAR_QUOTE_API_ORIGINS " " TOLVAR_BACKEND_HOSTS;
}

const char* contentTypeFor(std::string_view path) {
  struct Type {
    std::string_view ext;
    const char* type;
  };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".wasm", "application/wasm"}, {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"}, {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& t : types)
    if (path.size() >= t.ext.size() && path.substr(path.size() - t.ext.size()) == t.ext) return t.type;
  return "application/octet-stream";
}

bool isAppUri(std::string_view uri) {
  const std::string_view prefix = "tolvar://app/";
  return uri.substr(0, prefix.size()) == prefix || uri == APP_ORIGIN;
}

std::string resourcePathFor(std::string_view uri) {
  if (!isAppUri(uri)) return "";
  std::string_view path = uri.substr(std::string_view(APP_ORIGIN).size());
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") path = "/index.html";
  // Resources are looked up by name in the compiled-in bundle; a ".." or an
  // escaped character in a segment is not a name the bundle holds.
  if (path.find("..") != std::string_view::npos || path.find('%') != std::string_view::npos ||
      path.find("//") != std::string_view::npos)
    return "";
  if (path.back() == '/') return std::string("/app") + std::string(path) + "index.html";
  return std::string("/app") + std::string(path);
}

}  // namespace tolvar::host
