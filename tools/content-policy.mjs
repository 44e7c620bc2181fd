// The content policy of the browser mode; the host sends the same policy
// (host/content_policy.cpp) with its own origin in place of `self`.
export function contentPolicy(origin) {
  return [
    "default-src 'self'",
    "script-src 'self' 'wasm-unsafe-eval'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self'",
    "base-uri 'self'",
    "form-action 'self'",
    "frame-ancestors 'none'",
    "frame-src https://tolvar.app",
    `connect-src 'self' ${origin} https://api.up.com.au https://query1.finance.yahoo.com https://query2.finance.yahoo.com https://*.supabase.co wss://*.supabase.co`,
  ].join("; ");
}
