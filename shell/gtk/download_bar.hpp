#pragma once
// The download bar of a window, between its menu bar and its web view: one
// row per download with the file's name, bytes received of the total, a
// progress bar and a Cancel button; a row that ends says how (saved, with
// a button that shows the file in its folder, or why it stopped) and stays
// until the user closes it. The bar shows only while it has rows.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace halvo::shell::gtk {

class DownloadRow {
 public:
  // A new row for the file `name` in the window's bar, made when first
  // needed; null when the window holds no content box. The row belongs to
  // its widget: the pointer returned is only for watching it (a weak_ptr
  // of it expires when the window goes). `cancel` runs on the Cancel
  // button while the download runs.
  static std::weak_ptr<DownloadRow> add(GtkWindow* window, const std::string& name, std::function<void()> cancel);

  DownloadRow(const DownloadRow&) = delete;
  DownloadRow& operator=(const DownloadRow&) = delete;
  ~DownloadRow();

  // `total` is 0 when the server did not say.
  void show_progress(std::uint64_t received, std::uint64_t total);
  void show_saved(const std::string& path, std::uint64_t size);
  void show_stopped(const std::string& why);

  // Called by the row's widgets.
  void on_action() noexcept;
  void on_widget_destroyed() noexcept;

 private:
  DownloadRow() = default;

  GtkWidget* row_ = nullptr;  // null once the widget is destroyed
  GtkLabel* status_ = nullptr;
  GtkProgressBar* progress_ = nullptr;
  GtkButton* action_ = nullptr;
  GtkWidget* close_ = nullptr;
  std::function<void()> cancel_;
  std::string saved_path_;
};

// The text a row shows for bytes received: "1.5 MB of 100.0 MB", or
// "1.5 MB" when the total is not known.
std::string progress_text(std::uint64_t received, std::uint64_t total);

}  // namespace halvo::shell::gtk
