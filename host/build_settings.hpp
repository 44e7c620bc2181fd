// Build settings of the desktop host: the addresses the content policy
// allows and the texts that mark this build. Each can be set at configure
// time (-DTOLVAR_SITE_ORIGIN=... and so on); the defaults are this release's.
#pragma once

#ifndef TOLVAR_VERSION
#define TOLVAR_VERSION "0.9.0"
#endif

// The product's web site: the only origin frames may come from (it serves the
// sign-in captcha page).
#ifndef TOLVAR_SITE_ORIGIN
#define TOLVAR_SITE_ORIGIN "https://tolvar.app"
#endif
// The hosted backend: REST and auth over https, realtime over wss.
#ifndef TOLVAR_BACKEND_HOSTS
#define TOLVAR_BACKEND_HOSTS "https://*.supabase.co wss://*.supabase.co"
#endif
#ifndef TOLVAR_UP_API_ORIGIN
#define TOLVAR_UP_API_ORIGIN "https://api.up.com.au"
#endif
#ifndef TOLVAR_QUOTE_API_ORIGINS
#define TOLVAR_QUOTE_API_ORIGINS "https://query1.finance.yahoo.com https://query2.finance.yahoo.com"
#endif

namespace tolvar::host {

// The scheme the application layer is served from, and its one origin.
inline constexpr const char* APP_SCHEME = "tolvar";
inline constexpr const char* APP_ORIGIN = "tolvar://app";

// The source tag of lines the crash hook writes to the error log; the
// application layer's own tags ("window.onerror", "unhandledrejection",
// "export:save", ...) never take this form.
inline constexpr const char* CRASH_SOURCE_TAG = "host:crash";

}  // namespace tolvar::host
