#pragma once
// Internal to the Windows backend: the concrete window type, a top-level
// window with a child window that hosts its web view.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/win32/com_ptr.hpp"
#include "shell/shell.hpp"

namespace halvo::shell::win32 {

// Asks a window to destroy itself from the message loop.
inline constexpr UINT kDestroyWindowMessage = WM_APP + 1;

class Win32Window final : public Window {
 public:
  explicit Win32Window(std::string label);
  ~Win32Window() override;

  const std::string& label() const override { return label_; }
  std::string title() const override;
  void set_title(const std::string& title) override;
  void close() override;
  void set_event_handler(WindowEventHandler handler) override { handler_ = std::move(handler); }

  // Queries (window_query.cpp) and changes (window_control.cpp).
  bool is_open() const override { return hwnd_ != nullptr; }
  PhysicalPosition inner_position() const override;
  PhysicalPosition outer_position() const override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  double scale_factor() const override;
  Theme theme() const override;
  std::optional<Monitor> current_monitor() const override;
  bool flag(WindowFlag flag) const override;
  void set_flag(WindowFlag flag, bool on) override;
  void set_inner_size(PhysicalSize size) override;
  void set_min_inner_size(std::optional<PhysicalSize> size) override;
  void set_max_inner_size(std::optional<PhysicalSize> size) override;
  void set_outer_position(PhysicalPosition position) override;
  void center() override;
  void focus() override;
  void destroy() override;
  void start_dragging() override;
  void request_user_attention(std::optional<UserAttention> attention) override;
  void set_icon(const RgbaIcon& icon) override;

  HWND hwnd() const { return hwnd_; }
  HWND host() const { return host_; }

  // What the system keeps no record of: as the configuration or the last
  // call asked.
  struct Requested {
    std::optional<Theme> theme;
    std::optional<PhysicalSize> min_size, max_size;  // inner, physical
    bool always_on_bottom = false;
    bool on_all_workspaces = false;
    bool closable = true;
    // Fullscreen: the style and place to go back to.
    bool fullscreen = false;
    LONG_PTR saved_style = 0, saved_ex_style = 0;
    RECT saved_rect{};
  };
  Requested& requested() { return requested_; }
  const Requested& requested() const { return requested_; }

  // The window procedure's work (window_events.cpp). Never throws.
  LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  // Hands an event to the handler; true when it asks to keep the window
  // open (close requests only). A failing handler keeps nothing open.
  bool report(const WindowEvent& event);

  // Set while the window is made (window.cpp).
  void attach(HWND hwnd) { hwnd_ = hwnd; }
  void set_host(HWND host) { host_ = host; }
  void set_on_destroyed(std::function<void()> on_destroyed) { on_destroyed_ = std::move(on_destroyed); }
  void set_last_dark(bool dark) { last_dark_ = dark; }

  // The client-to-frame conversion at the window's DPI, for its style.
  RECT outer_rect_for_inner(PhysicalSize inner) const;

 private:
  void on_destroy();
  void on_size();

  std::string label_;
  HWND hwnd_ = nullptr;
  HWND host_ = nullptr;
  WindowEventHandler handler_;
  std::function<void()> on_destroyed_;
  Requested requested_;
  IconPtr big_icon_, small_icon_;
  std::optional<bool> last_dark_;
  PhysicalSize last_size_;
  PhysicalPosition last_position_;
};

// Makes the top-level window of a window record, shown unless the record
// hides it. `on_destroyed` runs once the system window is gone.
Result<std::shared_ptr<Win32Window>> make_window(const WindowConfig& config, const RgbaIcon* icon,
                                                 std::function<void()> on_destroyed);

// An icon from RGBA pixels; null when its size and bytes do not agree or
// the system refuses it.
IconPtr icon_from_rgba(const RgbaIcon& icon);

// Runs `body`, reporting on standard error what it throws, named by `what`.
void guarded(const char* what, const std::function<void()>& body) noexcept;

}  // namespace halvo::shell::win32
