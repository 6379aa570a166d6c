// File drags over a web view: the window shell takes drags that carry file
// URIs away from the engine and reports them as drag events with the local
// paths; other drags (text, links inside the page) stay the engine's.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/backend.hpp"

namespace halvo::shell::gtk {
namespace {

struct DropState {
  std::function<void(const DragEvent&)> on_drag;
  bool inside = false;          // an Enter was reported and no Leave or Drop yet
  bool awaiting_data = false;   // the paths were asked for
  bool dropped = false;         // the drop came before the paths
  double x = 0, y = 0;
  std::vector<std::string> paths;
  guint pending_leave = 0;      // a leave not yet known to be a drop's
};

void report(DropState& state, DragEvent event) {
  if (state.on_drag) guarded("the web view's drag handler", [&] { state.on_drag(event); });
}

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool carries_files(GtkWidget* widget, GdkDragContext* context) {
  return gtk_drag_dest_find_target(widget, context, nullptr) == uri_list() ||
         g_list_find(gdk_drag_context_list_targets(context), uri_list()) != nullptr;
}

void set_position(DropState& state, GtkWidget* widget, int x, int y) {
  int scale = gtk_widget_get_scale_factor(widget);
  state.x = static_cast<double>(x) * scale;
  state.y = static_cast<double>(y) * scale;
}

void cancel_pending_leave(DropState& state) {
  if (state.pending_leave) g_source_remove(state.pending_leave);
  state.pending_leave = 0;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!carries_files(widget, context)) return FALSE;  // the engine's drag
  cancel_pending_leave(state);
  set_position(state, widget, x, y);
  if (!state.inside && !state.awaiting_data) {
    state.awaiting_data = true;
    state.dropped = false;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else if (state.inside) {
    report(state, {DragEvent::Kind::Over, {}, state.x, state.y});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  std::unique_ptr<char*, Releaser<g_strfreev>> uris(gtk_selection_data_get_uris(data));
  if (!uris) return paths;
  for (char** uri = uris.get(); *uri; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

void on_data_received(GtkWidget* widget, GdkDragContext* context, int, int, GtkSelectionData* data, guint,
                      guint time, gpointer user_data) {
  auto& state = *static_cast<DropState*>(user_data);
  if (!state.awaiting_data) return;  // data the engine asked for
  // The engine did not ask for these; it must not see them.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  state.awaiting_data = false;
  state.paths = local_paths(data);
  state.inside = true;
  report(state, {DragEvent::Kind::Enter, state.paths, state.x, state.y});
  if (state.dropped) {
    state.dropped = false;
    state.inside = false;
    report(state, {DragEvent::Kind::Drop, state.paths, state.x, state.y});
    gtk_drag_finish(context, TRUE, FALSE, time);
  }
}

gboolean report_leave(gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  state.pending_leave = 0;
  if (state.inside) {
    state.inside = false;
    report(state, {DragEvent::Kind::Leave, {}, 0, 0});
  }
  state.awaiting_data = false;
  return G_SOURCE_REMOVE;
}

// GTK sends a leave just before a drop; the leave is reported only when no
// drop follows it.
void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!state.inside && !state.awaiting_data) return;
  cancel_pending_leave(state);
  state.pending_leave = g_idle_add(report_leave, data);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, gpointer data) {
  auto& state = *static_cast<DropState*>(data);
  if (!carries_files(widget, context)) return FALSE;
  cancel_pending_leave(state);
  set_position(state, widget, x, y);
  if (state.awaiting_data || !state.inside) {
    // The paths are still on their way: the drop is reported with them.
    state.dropped = true;
    if (!state.awaiting_data) {
      state.awaiting_data = true;
      gtk_drag_get_data(widget, context, uri_list(), time);
    }
    return TRUE;
  }
  state.inside = false;
  report(state, {DragEvent::Kind::Drop, state.paths, state.x, state.y});
  gtk_drag_finish(context, TRUE, FALSE, time);
  return TRUE;
}

void delete_state(gpointer data, GObject*) {
  auto* state = static_cast<DropState*>(data);
  cancel_pending_leave(*state);
  delete state;
}

}  // namespace

void connect_file_drops(GtkWidget* view, std::function<void(const DragEvent&)> on_drag) {
  auto* state = new DropState;
  state->on_drag = std::move(on_drag);
  // Connected before the engine's own handlers run (they run last), so a
  // handled file drag never reaches the page as the engine's drop.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data_received), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_object_weak_ref(G_OBJECT(view), delete_state, state);
}

}  // namespace halvo::shell::gtk
