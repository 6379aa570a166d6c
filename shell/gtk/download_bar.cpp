/*
 * Builds and updates the rows of a window's download bar. DownloadRow::add finds or makes the bar,
 * fills a row with widgets and hands back a weak pointer, while the row widget holds the strong
 * one. The caller then reports through show_progress and ends with show_saved or show_stopped,
 * which settle what the action button does and reveal the close button. Once the widget is
 * destroyed row_ is null, and the show methods leave the widgets alone.
 */
#include "shell/gtk/download_bar.hpp"

#include "shell/gtk/download_notice.hpp"

#include <thread>
#include <vector>

#include "shell/desktop.hpp"
#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/content_box.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace halvo::shell::gtk {
namespace {

constexpr const char* kBarKey = "halvo-download-bar";
constexpr int kProgressWidth = 200;

// g_format_size counts in powers of 1000, so 1,500,000 bytes read as "1.5 MB", and its result must
// be freed by the caller.
std::string size_text(std::uint64_t bytes) {
  GCharPtr text(g_format_size(bytes));
  return text.get();
}

// The window's bar, made the first time: packed at the end of the content
// box after the web view, so it sits between the menu bar and the web view.
GtkBox* bar_of(GtkWindow* window) {
  if (auto* bar = g_object_get_data(G_OBJECT(window), kBarKey)) return GTK_BOX(bar);
  GtkBox* content = window_content_box(window);
  if (!content) return nullptr;
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(content, bar, FALSE, FALSE, 0);
  // The bar lives as long as the window's content box; the window forgets it then.
  g_object_set_data(G_OBJECT(window), kBarKey, bar);
  // The comparison lets a bar clear only its own entry; after that the next bar_of call builds a
  // new bar instead of returning a destroyed one.
  g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer window) {
                     if (g_object_get_data(G_OBJECT(window), kBarKey) == widget) {
                       g_object_set_data(G_OBJECT(window), kBarKey, nullptr);
                     }
                   }),
                   window);
  return GTK_BOX(bar);
}

void hide_bar_if_empty(GtkWidget* bar) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
  if (!children) gtk_widget_hide(bar);
  g_list_free(children);
}

DownloadRow* row_of(gpointer data) { return static_cast<DownloadRow*>(data); }

void on_action_clicked(GtkButton*, gpointer data) { row_of(data)->on_action(); }

void on_close_clicked(GtkButton* button, gpointer) {
  guarded("closing a download's row", [&] {
    GtkWidget* row = gtk_widget_get_parent(GTK_WIDGET(button));
    // Read before the destroy, which takes the row out of its parent.
    GtkWidget* bar = gtk_widget_get_parent(row);
    gtk_widget_destroy(row);
    if (bar) hide_bar_if_empty(bar);
  });
}

void on_row_destroyed(GtkWidget*, gpointer data) { row_of(data)->on_widget_destroyed(); }

void delete_row(gpointer data) { delete static_cast<std::shared_ptr<DownloadRow>*>(data); }

}  // namespace

std::string progress_text(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return size_text(received);
  return size_text(received) + " of " + size_text(total);
}

std::weak_ptr<DownloadRow> DownloadRow::add(GtkWindow* window, const std::string& name,
                                            std::function<void()> cancel) {
  GtkBox* bar = window ? bar_of(window) : nullptr;
  if (!bar) return {};
  std::shared_ptr<DownloadRow> self(new DownloadRow());
  self->cancel_ = std::move(cancel);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(row), 4);
  GtkWidget* label = gtk_label_new(name.c_str());
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_widget_set_tooltip_text(label, name.c_str());
  GtkWidget* status = gtk_label_new("Starting");
  GtkWidget* progress = gtk_progress_bar_new();
  gtk_widget_set_size_request(progress, kProgressWidth, -1);
  gtk_widget_set_valign(progress, GTK_ALIGN_CENTER);
  GtkWidget* action = gtk_button_new_with_label("Cancel");
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(close, "Close");
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), status, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), progress, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), action, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), close, FALSE, FALSE, 0);

  self->row_ = row;
  self->status_ = GTK_LABEL(status);
  self->progress_ = GTK_PROGRESS_BAR(progress);
  self->action_ = GTK_BUTTON(action);
  self->close_ = close;
  // The widget owns the row; the signal handlers reach it by plain pointer,
  // valid for as long as the widget.
  DownloadRow* raw = self.get();
  // Object data is released when the widget is finalized, after "destroy" has been emitted, so
  // on_row_destroyed still finds its DownloadRow. Once add returns, this copy is the only strong
  // one left.
  g_object_set_data_full(G_OBJECT(row), "halvo-download-row", new std::shared_ptr<DownloadRow>(self), delete_row);
  g_signal_connect(row, "destroy", G_CALLBACK(on_row_destroyed), raw);
  g_signal_connect(action, "clicked", G_CALLBACK(on_action_clicked), raw);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), nullptr);

  gtk_box_pack_start(bar, row, FALSE, FALSE, 0);
  gtk_widget_show_all(row);
  // Has to follow show_all, which would reveal it: the user can close a row only after show_saved
  // or show_stopped.
  gtk_widget_hide(close);
  gtk_widget_show(GTK_WIDGET(bar));
  return self;
}

DownloadRow::~DownloadRow() = default;

void DownloadRow::show_progress(std::uint64_t received, std::uint64_t total) {
  if (!row_) return;
  gtk_label_set_text(status_, progress_text(received, total).c_str());
  if (total > 0) {
    // The fraction must stay within 0 and 1, so 120 bytes received of an announced 100 count as
    // 100 and give 1.0; 25 of 100 give 0.25.
    gtk_progress_bar_set_fraction(progress_, static_cast<double>(std::min(received, total)) / static_cast<double>(total));
  } else {
    gtk_progress_bar_pulse(progress_);
  }
}

void DownloadRow::show_saved(const std::string& path, std::uint64_t size) {
  // With cancel_ empty and saved_path_ set, on_action takes its second branch. Clearing it also
  // releases what the callback captured, even if the widget is already gone.
  cancel_ = nullptr;
  saved_path_ = path;
  if (!row_) return;
  gtk_label_set_text(status_, ("Saved, " + size_text(size)).c_str());
  gtk_progress_bar_set_fraction(progress_, 1.0);
  gtk_button_set_label(action_, "Show in folder");
  gtk_widget_show(close_);
}

void DownloadRow::show_stopped(const std::string& why) {
  cancel_ = nullptr;
  if (!row_) return;
  gtk_label_set_text(status_, why.c_str());
  gtk_widget_hide(GTK_WIDGET(progress_));
  gtk_widget_hide(GTK_WIDGET(action_));
  gtk_widget_show(close_);
}

void DownloadRow::on_action() noexcept {
  guarded("a download's button", [&] {
    if (cancel_) {
      // Moved out before the call because cancelling may lead back into show_stopped, which resets
      // cancel_ and would destroy the function while it runs. The reset below is needed since a
      // moved-from std::function need not be empty.
      auto cancel = std::move(cancel_);
      cancel_ = nullptr;
      gtk_widget_set_sensitive(GTK_WIDGET(action_), FALSE);
      cancel();
    } else if (!saved_path_.empty()) {
      show_download_in_folder(saved_path_);
    }
  });
}

void DownloadRow::on_widget_destroyed() noexcept {
  row_ = nullptr;
  // Dropped without being called: losing the row does not cancel the download.
  cancel_ = nullptr;
}

}  // namespace halvo::shell::gtk
