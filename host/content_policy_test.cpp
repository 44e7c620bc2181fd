/*
 * Pins the text that the app scheme answers: the policy is compared byte for byte with what Node
 * prints for the same origin, while paths, media types and the origin check are compared with
 * literals. The tests share no state and can run in any order. The first one needs a shell, node
 * on its search path and the source tree at TOLVAR_SOURCE_DIR, which is fixed at compile time.
 */
#include "host/content_policy.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace tolvar::host {
namespace {

TEST(ContentPolicy, IsTheBrowserModesPolicyForTheAppOrigin) {
  // tools/content-policy.mjs serves the browser mode; both must say the same.
  const std::string script = std::string("node --input-type=module -e \"import {contentPolicy} from '") +
                             TOLVAR_SOURCE_DIR "/tools/content-policy.mjs'; process.stdout.write(contentPolicy('tolvar://app'))\"";
  FILE* pipe = popen(script.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string fromNode;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) fromNode.append(buf, n);
  // Waits for node and takes its exit status, so a missing node or a failed import stops the test
  // here instead of showing up as a difference between two policies.
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(contentPolicy("tolvar://app"), fromNode);
}

TEST(ContentPolicy, Directives) {
  const std::string p = contentPolicy("tolvar://app");
  for (const char* part : {"default-src 'self'", "script-src 'self' 'wasm-unsafe-eval';", "style-src 'self' 'unsafe-inline'",
                           "img-src 'self' data: blob:", "frame-src https://tolvar.app;", "frame-ancestors 'none';",
                           "connect-src 'self' tolvar://app https://api.up.com.au", "wss://*.supabase.co"})
    EXPECT_NE(p.find(part), std::string::npos) << part;
  // "wasm-" is 5 characters long, so the first unsafe-eval' must be the tail of wasm-unsafe-eval';
  // a plain one standing earlier would be found first and break the sum.
  EXPECT_EQ(p.find("unsafe-eval'"), p.find("wasm-unsafe-eval'") + 5);  // no plain 'unsafe-eval'
}

// An empty path means that the URI is refused.
struct PathCase {
  const char* uri;
  const char* path;
};

class ResourcePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ResourcePath, FromUri) { EXPECT_EQ(resourcePathFor(GetParam().uri), GetParam().path); }

INSTANTIATE_TEST_SUITE_P(
    Table, ResourcePath,
    ::testing::Values(PathCase{"tolvar://app/index.html", "/app/index.html"},
                      PathCase{"tolvar://app/", "/app/index.html"},
                      PathCase{"tolvar://app", "/app/index.html"},
                      PathCase{"tolvar://app/engine/tolvar_engine.wasm", "/app/engine/tolvar_engine.wasm"},
                      PathCase{"tolvar://app/main.js?v=1#x", "/app/main.js"},
                      PathCase{"tolvar://app/chunks/", "/app/chunks/index.html"},
                      PathCase{"tolvar://app/../etc/passwd", ""},
                      PathCase{"tolvar://app/a/..%2f..%2fx", ""},
                      PathCase{"tolvar://app//x", ""},
                      PathCase{"tolvar://apps/index.html", ""},
                      PathCase{"tolvar://evil/index.html", ""},
                      PathCase{"https://tolvar.app/index.html", ""},
                      PathCase{"file:///etc/passwd", ""}));

TEST(ContentType, ByExtension) {
  EXPECT_STREQ(contentTypeFor("/app/index.html"), "text/html; charset=utf-8");
  EXPECT_STREQ(contentTypeFor("/app/main.js"), "text/javascript; charset=utf-8");
  EXPECT_STREQ(contentTypeFor("/app/engine/tolvar_engine.wasm"), "application/wasm");
  EXPECT_STREQ(contentTypeFor("/app/main.css"), "text/css; charset=utf-8");
  EXPECT_STREQ(contentTypeFor("/app/fonts/inter-400.woff2"), "font/woff2");
  EXPECT_STREQ(contentTypeFor("/app/x.svg"), "image/svg+xml");
  EXPECT_STREQ(contentTypeFor("/app/noext"), "application/octet-stream");
}

TEST(AppUri, OnlyTheAppOrigin) {
  EXPECT_TRUE(isAppUri("tolvar://app/index.html"));
  EXPECT_TRUE(isAppUri("tolvar://app"));
  EXPECT_FALSE(isAppUri("tolvar://application/"));
  EXPECT_FALSE(isAppUri("tolvar://app.evil/"));
  EXPECT_FALSE(isAppUri("https://example.com/tolvar://app/"));
}

}  // namespace
}  // namespace tolvar::host
