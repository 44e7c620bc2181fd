#include "host/platform/links.hpp"

#include <glib.h>

namespace tolvar::host {

bool isOpenableLink(std::string_view text) {
  const std::string url(text);
  // Control characters and spaces have no place in a link handed to another
  // program.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  bool ok = false;
  if (g_ascii_strcasecmp(scheme, "https") == 0) ok = host && *host;
  else if (g_ascii_strcasecmp(scheme, "mailto") == 0) ok = true;
  g_uri_unref(uri);
  return ok;
}

}  // namespace tolvar::host
