// Changing a GTK window: its states and settings, size, limits, position,
// focus, icon and attention, from physical pixels (GDK takes logical units:
// each is divided by the window's scale factor).
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "shell/gtk/backend.hpp"

namespace halvo::shell::gtk {
namespace {

// Changes a window after it has been made, turning physical pixels into GTK's logical units on the
// way in. Settings that GTK can report back go straight to it; the others are also kept in the
// window's requested record. init_window_controls fills that record once at creation, the setters
// update it, and window-state events correct it when the window manager decides otherwise. Size
// limits and window manager functions are each sent as a whole, rebuilt from the record, so
// changing one keeps the rest. Calls on a destroyed window do nothing.
int logical(double physical, int scale) {
  // A scale below 1 counts as 1, which also rules out a division by zero. Halves round away from
  // zero: 1001 pixels at scale 2 are 500.5, so 501. The clamp comes before the cast because
  // converting a double outside int's range is undefined.
  double value = std::round(physical / std::max(scale, 1));
  return static_cast<int>(std::clamp(value, double(G_MININT32), double(G_MAXINT32)));
}

// GTK refuses a size of 0.
std::pair<int, int> logical_size(PhysicalSize size, int scale) {
  // One physical pixel at scale 3 rounds to 0 and is raised to 1.
  return {std::max(logical(size.width, scale), 1), std::max(logical(size.height, scale), 1)};
}

// The window manager's functions for the window: GDK_FUNC_ALL with the ones
// taken away. GTK sets this hint itself for closable only, and overwrites it
// when it does, so all three are set together, after GTK.
void apply_functions(GtkShellWindow& window) {
  GdkWindow* gdk = gtk_widget_get_window(window.widget());
  // Before the window is realised there is nothing to set the hint on. The record keeps the
  // request, and on_realize applies it.
  if (!gdk) return;
  const auto& requested = window.requested();
  bool closable = gtk_window_get_deletable(GTK_WINDOW(window.widget()));
  // With GDK_FUNC_ALL set, each further bit takes a function away. A window that may only not be
  // maximised gets GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE, which leaves it every function but that one.
  int removed = (requested.maximizable ? 0 : GDK_FUNC_MAXIMIZE) | (requested.minimizable ? 0 : GDK_FUNC_MINIMIZE) |
                (closable ? 0 : GDK_FUNC_CLOSE);
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
}

void apply_size_limits(GtkShellWindow& window) {
  const auto& requested = window.requested();
  GdkGeometry hints{};
  int mask = 0;
  if (requested.min_size) {
    std::tie(hints.min_width, hints.min_height) = *requested.min_size;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (requested.max_size) {
    std::tie(hints.max_width, hints.max_height) = *requested.max_size;
    mask |= GDK_HINT_MAX_SIZE;
  }
  // Called even with an empty mask: the new hints replace the old ones, and that is how the last
  // limit is lifted.
  gtk_window_set_geometry_hints(GTK_WINDOW(window.widget()), nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

using WeakWindow = std::weak_ptr<GtkShellWindow>;

// Connected to run after GTK's own realize handler, so the GdkWindow exists and GTK's version of
// the hint is already in place to be replaced.
void on_realize(GtkWidget*, gpointer data) {
  if (auto window = static_cast<WeakWindow*>(data)->lock()) {
    const auto& requested = window->requested();
    // With both functions allowed, the hint GTK sets for closable is enough.
    if (!requested.maximizable || !requested.minimizable) apply_functions(*window);
  }
}

// The window manager changed a state that the window keeps as requested
// (from its own menu, or in answer to a request): the change is the record.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto window = static_cast<WeakWindow*>(data)->lock();
  if (!window) return FALSE;
  auto& requested = window->requested();
  // Only states named in changed_mask touch the record. An event about another state, such as
  // maximising, leaves a request the window manager has not answered yet as it was.
  auto follow = [event](GdkWindowState bit, bool& record) {
    if (event->changed_mask & bit) record = event->new_window_state & bit;
  };
  follow(GDK_WINDOW_STATE_ABOVE, requested.always_on_top);
  follow(GDK_WINDOW_STATE_BELOW, requested.always_on_bottom);
  follow(GDK_WINDOW_STATE_STICKY, requested.on_all_workspaces);
  // FALSE lets the event go on to GTK's other handlers.
  return FALSE;
}

void delete_weak_window(gpointer data, GClosure*) { delete static_cast<WeakWindow*>(data); }

// The idle task's hold on the window until it has run.
using HeldWidget = GObjectPtr<GtkWidget>;

// The held reference keeps the widget's address from being reused, so finding the pointer in the
// list means this very window is still open. The list itself is ours to free, but its elements
// carry no reference.
gboolean destroy_if_alive(gpointer data) {
  GtkWidget* widget = static_cast<HeldWidget*>(data)->get();
  // A window destroyed meanwhile has left the list of toplevels.
  GList* toplevels = gtk_window_list_toplevels();
  bool alive = g_list_find(toplevels, widget) != nullptr;
  g_list_free(toplevels);
  if (alive) gtk_widget_destroy(widget);
  return G_SOURCE_REMOVE;
}

// Runs when the idle source is removed, whether or not the task ever ran.
void release_held_widget(gpointer data) { delete static_cast<HeldWidget*>(data); }

// Gives no limit when both sides are missing, otherwise a full pair with `unset` for the missing
// side. A width of 640 alone becomes (640, 0) as a minimum and (640, 32767) as a maximum.
std::optional<std::pair<int, int>> logical_limit(std::optional<double> width, std::optional<double> height,
                                                 int unset) {
  if (!width && !height) return std::nullopt;
  auto side = [unset](std::optional<double> value) {
    return value ? static_cast<int>(std::lround(std::clamp(*value, 0.0, double(G_MAXINT16)))) : unset;
  };
  return std::pair{side(width), side(height)};
}

}  // namespace

// Records what make_window has already handed to GTK, without applying it again. Maximizable and
// minimizable are the exception: they reach the window manager only through the realize handler
// connected here, so this must run before the window is realised.
void init_window_controls(const std::shared_ptr<GtkShellWindow>& window, const WindowConfig& config) {
  auto& requested = window->requested();
  requested.maximizable = config.maximizable;
  requested.minimizable = config.minimizable;
  requested.always_on_top = config.always_on_top;
  requested.always_on_bottom = config.always_on_bottom;
  requested.on_all_workspaces = config.visible_on_all_workspaces;
  // As window.cpp applied them: a side left out has no limit.
  requested.min_size = logical_limit(config.min_width, config.min_height, 0);
  requested.max_size = logical_limit(config.max_width, config.max_height, G_MAXINT16);
  // Each connection gets its own heap copy of the weak pointer, freed together with its closure.
  g_signal_connect_data(window->widget(), "realize", G_CALLBACK(on_realize), new WeakWindow(window),
                        delete_weak_window, G_CONNECT_AFTER);
  g_signal_connect_data(window->widget(), "window-state-event", G_CALLBACK(on_window_state), new WeakWindow(window),
                        delete_weak_window, GConnectFlags{});
}

void GtkShellWindow::set_flag(WindowFlag flag, bool on) {
  if (destroyed_) return;
  GtkWindow* window = GTK_WINDOW(widget());
  switch (flag) {
    case WindowFlag::Maximized:
      return on ? gtk_window_maximize(window) : gtk_window_unmaximize(window);
    case WindowFlag::Minimized:
      return on ? gtk_window_iconify(window) : gtk_window_deiconify(window);
    case WindowFlag::Fullscreen:
      return on ? gtk_window_fullscreen(window) : gtk_window_unfullscreen(window);
    case WindowFlag::Focused:
      // Leaves the window as it is; focus() is the call that presents it.
      return;
    case WindowFlag::Visible:
      return on ? gtk_widget_show(widget()) : gtk_widget_hide(widget());
    case WindowFlag::Decorated:
      return gtk_window_set_decorated(window, on);
    case WindowFlag::Resizable:
      return gtk_window_set_resizable(window, on);
    case WindowFlag::Maximizable:
      requested_.maximizable = on;
      return apply_functions(*this);
    case WindowFlag::Minimizable:
      requested_.minimizable = on;
      return apply_functions(*this);
    case WindowFlag::Closable:
      // GTK rewrites the functions hint here, so apply_functions has to follow; it also reads the
      // new closable value back from GTK.
      gtk_window_set_deletable(window, on);
      return apply_functions(*this);
    case WindowFlag::Enabled:
      return gtk_widget_set_sensitive(widget(), on);
    case WindowFlag::AlwaysOnTop:
      requested_.always_on_top = on;
      // Above and below exclude each other, so turning one on clears the other in the record at
      // once, without waiting for the window manager's event.
      if (on) requested_.always_on_bottom = false;
      return gtk_window_set_keep_above(window, on);
    case WindowFlag::AlwaysOnBottom:
      requested_.always_on_bottom = on;
      if (on) requested_.always_on_top = false;
      return gtk_window_set_keep_below(window, on);
    case WindowFlag::SkipTaskbar:
      return gtk_window_set_skip_taskbar_hint(window, on);
    case WindowFlag::Focusable:
      return gtk_window_set_accept_focus(window, on);
    case WindowFlag::VisibleOnAllWorkspaces:
      requested_.on_all_workspaces = on;
      return on ? gtk_window_stick(window) : gtk_window_unstick(window);
  }
}

void GtkShellWindow::set_inner_size(PhysicalSize size) {
  if (destroyed_) return;
  auto [width, height] = logical_size(size, gtk_widget_get_scale_factor(widget()));
  gtk_window_resize(GTK_WINDOW(widget()), width, height);
}

// No size lifts the minimum and leaves the maximum alone. The limit is stored in logical units at
// the scale of this moment: 800 by 600 pixels at scale 2 are kept as 400 by 300.
void GtkShellWindow::set_min_inner_size(std::optional<PhysicalSize> size) {
  if (destroyed_) return;
  requested_.min_size.reset();
  if (size) requested_.min_size = logical_size(*size, gtk_widget_get_scale_factor(widget()));
  apply_size_limits(*this);
}

void GtkShellWindow::set_max_inner_size(std::optional<PhysicalSize> size) {
  if (destroyed_) return;
  requested_.max_size.reset();
  if (size) requested_.max_size = logical_size(*size, gtk_widget_get_scale_factor(widget()));
  apply_size_limits(*this);
}

void GtkShellWindow::set_outer_position(PhysicalPosition position) {
  if (destroyed_) return;
  int scale = gtk_widget_get_scale_factor(widget());
  gtk_window_move(GTK_WINDOW(widget()), logical(position.x, scale), logical(position.y, scale));
}

void GtkShellWindow::center() {
  if (destroyed_) return;
  GdkDisplay* display = gtk_widget_get_display(widget());
  GdkWindow* gdk = gtk_widget_get_window(widget());
  // An unrealised window is on no monitor yet, so the primary one stands in. A display need not
  // have a primary monitor, hence the fall back to the first.
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  // A realised window is centred with its frame; before that only the size without decorations is
  // known.
  if (gdk) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    width = frame.width;
    height = frame.height;
  } else {
    gtk_window_get_size(GTK_WINDOW(widget()), &width, &height);
  }
  // All values are logical already, so nothing is scaled. On a work area starting at x 1920 and
  // 1920 wide, a window 800 wide goes to 1920 + 560 = 2480. One larger than the area overlaps both
  // sides equally.
  gtk_window_move(GTK_WINDOW(widget()), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void GtkShellWindow::focus() {
  if (!destroyed_) gtk_window_present_with_time(GTK_WINDOW(widget()), GDK_CURRENT_TIME);
}

// Later, not inside the engine's callback that asked for it: the web view
// goes with its window.
void GtkShellWindow::destroy() {
  if (destroyed_) return;
  // Calling this twice is harmless: the second task no longer finds the window among the
  // toplevels. The default priority keeps the task from waiting behind ordinary idle work.
  g_idle_add_full(G_PRIORITY_DEFAULT, destroy_if_alive, new HeldWidget(retain(widget())), release_held_widget);
}

void GtkShellWindow::start_dragging() {
  GdkWindow* gdk = destroyed_ ? nullptr : gtk_widget_get_window(widget());
  if (!gdk) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  // These are root coordinates in logical units, just what the drag call takes, so they are not
  // scaled. The drag is begun as if by mouse button 1.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gdk_window_begin_move_drag_for_device(gdk, pointer, 1, x, y, GDK_CURRENT_TIME);
}

// X11 knows one kind of request: the urgency hint.
void GtkShellWindow::request_user_attention(std::optional<UserAttention> attention) {
  // The kind of attention makes no difference; no value clears the hint.
  if (!destroyed_) gtk_window_set_urgency_hint(GTK_WINDOW(widget()), attention.has_value());
}

void GtkShellWindow::set_icon(const RgbaIcon& icon) {
  if (destroyed_) return;
  // An icon whose data does not match its size leaves the current one in place.
  if (auto pixbuf = pixbuf_from_icon(icon)) gtk_window_set_icon(GTK_WINDOW(widget()), pixbuf.get());
}

}  // namespace halvo::shell::gtk
