// The main window's geometry between runs, in ".window-state.json" in the
// configuration folder: size, maximised, full-screen, decorated, and the
// position where the windowing system lets a program know and set it (X11
// does; Wayland does not, and there no position is stored).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvar::host {

inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 820;
inline constexpr int WINDOW_MIN_WIDTH = 1120;
inline constexpr int WINDOW_MIN_HEIGHT = 660;
inline constexpr const char* WINDOW_STATE_FILE = ".window-state.json";

struct WindowState {
  int width = WINDOW_WIDTH;
  int height = WINDOW_HEIGHT;
  std::optional<int> x, y;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  bool visible = true;

  bool operator==(const WindowState&) const = default;
};

// Reads a saved state; anything missing, unreadable or out of range takes
// the default (sizes never below the minimum or absurdly large).
WindowState parseWindowState(const std::string& text);
std::string dumpWindowState(const WindowState& state);

// The file in the configuration folder; errors give the default.
WindowState loadWindowState();
// Writes through a temporary file and a rename, so a crash mid-write never
// leaves half a file. Answers the error text or "".
std::string saveWindowState(const WindowState& state);

std::filesystem::path windowStatePath();

}  // namespace tolvar::host
