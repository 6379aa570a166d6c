#include "shell/gtk/content_box.hpp"

namespace halvo::shell::gtk {
namespace {

// Marks the boxes made here, so another child is never taken for one.
constexpr const char* kContentBoxKey = "halvo-content-box";

}  // namespace

GtkBox* window_content_box(GtkWindow* window) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (child) {
    return GTK_IS_BOX(child) && g_object_get_data(G_OBJECT(child), kContentBoxKey) ? GTK_BOX(child) : nullptr;
  }
  // A new widget is floating: the window takes it over when it is added.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set_data(G_OBJECT(box), kContentBoxKey, GINT_TO_POINTER(1));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show(box);
  return GTK_BOX(box);
}

}  // namespace halvo::shell::gtk
