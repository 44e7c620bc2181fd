/*
 * Converts the window's saved geometry to JSON text and back, and moves that text to and from one
 * file in the configuration folder. Loading hands the whole file to the parser, which replaces a
 * bad field with its default and keeps the good ones. Both file operations catch standard
 * exceptions: loading then answers the defaults, saving the error text.
 */
#include "host/platform/window_state.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/json.hpp"
#include "host/paths.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_SIDE = 100000;

std::optional<int> whole(const Json& v) {
  if (!v.isNumber()) return std::nullopt;
  const double d = v.asNumber();
  // The finite and range tests must precede the cast, since converting a double that int cannot
  // hold is undefined. 1280.5 fails the floor test and 100001 the limit, while -50 passes, because
  // positions may be negative.
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > MAX_SIDE) return std::nullopt;
  return static_cast<int>(d);
}

}  // namespace

WindowState parseWindowState(const std::string& text) {
  WindowState s;
  Json j;
  try {
    j = Json::parse(text);
  } catch (const JsonError&) {
    return s;
  }
  if (!j.isObject()) return s;
  if (auto w = whole(j.get("width")); w && *w >= WINDOW_MIN_WIDTH) s.width = *w;
  if (auto h = whole(j.get("height")); h && *h >= WINDOW_MIN_HEIGHT) s.height = *h;
  auto x = whole(j.get("x"));
  auto y = whole(j.get("y"));
  // Half a position is dropped, so x and y are set together or not at all.
  if (x && y) {
    s.x = x;
    s.y = y;
  }
  s.maximized = j.get("maximized").boolOr(false);
  s.fullscreen = j.get("fullscreen").boolOr(false);
  s.decorated = j.get("decorated").boolOr(true);
  s.visible = j.get("visible").boolOr(true);
  return s;
}

std::string dumpWindowState(const WindowState& s) {
  JsonMembers m = {{"width", s.width}, {"height", s.height}};
  if (s.x && s.y) {
    m.emplace_back("x", *s.x);
    m.emplace_back("y", *s.y);
  }
  m.emplace_back("maximized", s.maximized);
  m.emplace_back("fullscreen", s.fullscreen);
  m.emplace_back("decorated", s.decorated);
  m.emplace_back("visible", s.visible);
  return Json::object(std::move(m)).dump();
}

fs::path windowStatePath() { return configDir() / WINDOW_STATE_FILE; }

WindowState loadWindowState() {
  try {
    std::ifstream in(windowStatePath(), std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parseWindowState(text.str());
  } catch (const std::exception&) {
    return {};
  }
}

std::string saveWindowState(const WindowState& state) {
  try {
    const fs::path path = windowStatePath();
    const fs::path tmp = path.string() + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << dumpWindowState(state);
      // Flushing here makes a failed write show in the stream before the rename can replace the
      // old file.
      out.flush();
      if (!out) return "could not write " + tmp.string();
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) return ec.message();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

}  // namespace tolvar::host
