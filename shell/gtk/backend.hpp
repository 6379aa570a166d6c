#pragma once
// Internal to the GTK backend: the concrete window and web view types.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace halvo::shell::gtk {

class GtkShellWindow final : public Window {
 public:
  // Holds a reference on the widget for as long as this object lives.
  GtkShellWindow(std::string label, GtkWidget* widget);
  ~GtkShellWindow() override;

  const std::string& label() const override { return label_; }
  std::string title() const override;
  void set_title(const std::string& title) override;
  void close() override;
  void set_event_handler(WindowEventHandler handler) override { handler_ = std::move(handler); }

  // Queries (window_query.cpp) and changes (window_control.cpp).
  bool is_open() const override { return !destroyed_; }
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

  // What GTK keeps no record of, or what the window manager may not have
  // confirmed: as the configuration or the last call asked, or as the
  // window manager last changed it.
  struct Requested {
    bool maximizable = true, minimizable = true;
    bool always_on_top = false, always_on_bottom = false, on_all_workspaces = false;
    // Inner size limits in GDK's logical units.
    std::optional<std::pair<int, int>> min_size, max_size;
  };
  Requested& requested() { return requested_; }

  GtkWidget* widget() const { return widget_.get(); }
  bool destroyed() const { return destroyed_; }
  void mark_destroyed() { destroyed_ = true; }

  // Hands an event to the handler; true when it asks to keep the window
  // open (close requests only). A failing handler keeps nothing open.
  bool report(const WindowEvent& event);

  // The geometry last reported, to report changes only.
  struct Geometry {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    bool known = false;
  };
  Geometry& geometry() { return geometry_; }
  std::optional<bool> last_dark;

 private:
  std::string label_;
  GObjectPtr<GtkWidget> widget_;
  bool destroyed_ = false;
  WindowEventHandler handler_;
  Geometry geometry_;
  Requested requested_;
};

// Takes the settings GTK does not keep from the window record, and applies
// the window manager hints that GTK would overwrite once the window is
// realised (window_control.cpp).
void init_window_controls(const std::shared_ptr<GtkShellWindow>& window, const WindowConfig& config);

// The icon as a pixbuf; null when its size and bytes do not agree.
GObjectPtr<GdkPixbuf> pixbuf_from_icon(const RgbaIcon& icon);

// Reports the window's resizes, moves, focus changes, close requests, scale
// and theme changes to its event handler.
void connect_window_events(const std::shared_ptr<GtkShellWindow>& window);

// Takes file drags over the web view's widget from the engine and reports
// them to `on_drag`.
void connect_file_drops(GtkWidget* view, std::function<void(const DragEvent&)> on_drag);

// Makes the top-level window of a window record.
std::shared_ptr<GtkShellWindow> make_window(const WindowConfig& config, const RgbaIcon* icon,
                                            std::function<void()> on_destroyed);

// Makes a web view inside the window and starts loading its first address.
Result<std::shared_ptr<WebView>> make_webview(GtkShellWindow& window, WebViewOptions options);

// Shows a modal error dialog with no parent and waits until it is dismissed.
void show_error_dialog(const std::string& title, const std::string& text);

// For tests: ends the process that renders the web view's page, as a crash
// would.
void terminate_content_process(WebView& view);

// For tests: `watch` sees every custom-scheme request object as it arrives
// (an empty function stops watching).
void watch_scheme_requests(std::function<void(GObject*)> watch);

}  // namespace halvo::shell::gtk
