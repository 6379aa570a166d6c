#pragma once
// Brings the main window back where it was at the last run. Before the
// window is made, its configuration takes the remembered place, fitted to
// the monitors as they are now. While it is open, its place is written to
// the profile folder about a second after it moves, changes size or is
// maximized, and again when it is asked to close, so a crash loses at most
// that last second.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"
#include "window/window_state.hpp"

namespace halvo::window {

inline constexpr const char* kWindowStateFileName = "window-state.json";
inline constexpr std::chrono::milliseconds kWindowStateSaveDelay{1000};

class WindowMemory : public std::enable_shared_from_this<WindowMemory> {
 public:
  // `loop` outlives the memory (it lives as long as the program).
  WindowMemory(std::filesystem::path file, shell::EventLoop& loop);

  // `config` with the remembered place and state, moved onto the work area
  // of a present monitor and shrunk to fit it; unchanged when nothing
  // usable is remembered.
  shell::WindowConfig restore(shell::WindowConfig config, const std::vector<shell::Monitor>& monitors);

  // A handler that notes the window's changes, then passes each event on to
  // `next` (when there is one) and returns its answer.
  shell::WindowEventHandler watch(std::weak_ptr<shell::Window> window, shell::WindowEventHandler next);

 private:
  void note_change();
  void save_now();
  void sample(const shell::Window& window);

  std::filesystem::path file_;
  shell::EventLoop& loop_;
  std::weak_ptr<shell::Window> window_;
  // The place to restore: the last normal (neither maximized, full screen
  // nor minimized) position and size, and the last maximized and full
  // screen state.
  std::optional<WindowState> state_;
  std::string written_;
  bool save_pending_ = false;
  bool reported_failure_ = false;
};

}  // namespace halvo::window
