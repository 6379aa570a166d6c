#include "window/window_memory.hpp"

#include <cmath>
#include <cstdio>

#include "shell/small_file.hpp"

namespace halvo::window {
namespace {

// A state file is a few dozen bytes; anything much larger is not one.
constexpr std::uintmax_t kMaxStateFileBytes = 4096;

// The scale of the monitor whose work area holds the point, 1 where none does.
double scale_at(const std::vector<shell::Monitor>& monitors, shell::PhysicalPosition point) {
  for (const auto& monitor : monitors) {
    if (monitor.work_area.contains(point.x, point.y) && std::isfinite(monitor.scale_factor) &&
        monitor.scale_factor > 0) {
      return monitor.scale_factor;
    }
  }
  return 1;
}

}  // namespace

WindowMemory::WindowMemory(std::filesystem::path file, shell::EventLoop& loop) : file_(std::move(file)), loop_(loop) {}

shell::WindowConfig WindowMemory::restore(shell::WindowConfig config, const std::vector<shell::Monitor>& monitors) {
  auto text = shell::read_small_file(file_, kMaxStateFileBytes);
  if (!text) return config;
  auto remembered = read_window_state(*text);
  if (!remembered) return config;
  written_ = *text;
  std::vector<shell::PhysicalRect> work_areas;
  for (const auto& monitor : monitors) {
    if (monitor.work_area.size.width > 0 && monitor.work_area.size.height > 0) work_areas.push_back(monitor.work_area);
  }
  WindowState fitted = fit_to_work_areas(*remembered, work_areas);
  state_ = fitted;
  // The configuration is in logical pixels, at the scale of the monitor the
  // window will open on.
  double scale = scale_at(monitors, fitted.position);
  config.center = false;
  config.x = fitted.position.x / scale;
  config.y = fitted.position.y / scale;
  config.width = fitted.size.width / scale;
  config.height = fitted.size.height / scale;
  config.maximized = fitted.maximized;
  config.fullscreen = fitted.fullscreen;
  return config;
}

shell::WindowEventHandler WindowMemory::watch(std::weak_ptr<shell::Window> window, shell::WindowEventHandler next) {
  window_ = std::move(window);
  // The handler keeps the memory: the window owns it from now on.
  return [memory = shared_from_this(), next = std::move(next)](const shell::WindowEvent& event) {
    switch (event.kind) {
      case shell::WindowEvent::Kind::Moved:
      case shell::WindowEvent::Kind::Resized:
      case shell::WindowEvent::Kind::ScaleChanged:
        memory->note_change();
        break;
      case shell::WindowEvent::Kind::CloseRequested:
      case shell::WindowEvent::Kind::Destroyed:
        memory->save_now();
        break;
      default:
        break;
    }
    return next ? next(event) : false;
  };
}

void WindowMemory::note_change() {
  if (save_pending_) return;
  save_pending_ = true;
  std::weak_ptr<WindowMemory> weak = weak_from_this();
  loop_.post_after(kWindowStateSaveDelay, [weak] {
    if (auto memory = weak.lock()) memory->save_now();
  });
}

void WindowMemory::sample(const shell::Window& window) {
  // A minimized window keeps the place it will come back to.
  if (window.flag(shell::WindowFlag::Minimized)) return;
  WindowState now = state_.value_or(WindowState{});
  now.maximized = window.flag(shell::WindowFlag::Maximized);
  now.fullscreen = window.flag(shell::WindowFlag::Fullscreen);
  // While maximized or full screen the window's own place is not the one
  // it returns to; it is taken only when nothing else is known.
  if ((!now.maximized && !now.fullscreen) || !state_) {
    now.position = window.outer_position();
    now.size = window.inner_size();
  }
  if (now.size.width == 0 || now.size.height == 0) return;
  state_ = now;
}

void WindowMemory::save_now() {
  save_pending_ = false;
  if (auto window = window_.lock(); window && window->is_open()) sample(*window);
  if (!state_) return;
  std::string text = write_window_state(*state_);
  if (text == written_) return;
  if (auto written = shell::write_replacing(file_, text); !written) {
    if (!reported_failure_) std::fprintf(stderr, "cannot keep the window's place: %s\n", written.error().c_str());
    reported_failure_ = true;
    return;
  }
  written_ = std::move(text);
}

}  // namespace halvo::window
