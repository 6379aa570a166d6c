#include "shell/gtk/downloads.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "shell/download_name.hpp"
#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/download_bar.hpp"
#include "shell/gtk/download_folder.hpp"
#include "shell/gtk/download_notice.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace halvo::shell::gtk {
namespace {

constexpr const char* kHandledKey = "halvo-downloads-handled";
constexpr const char* kWindowKey = "halvo-download-window";
constexpr const char* kStateKey = "halvo-download";
constexpr const char* kShowedPageKey = "halvo-showed-page";
// The row is updated at most this often (µs): the engine reports every
// block it receives, thousands a second on a fast link.
constexpr gint64 kProgressInterval = 100'000;

// A weak reference to a window, for the views and downloads that must not
// keep it alive.
struct WeakWindow {
  explicit WeakWindow(GtkWindow* window) { g_weak_ref_init(&ref, window); }
  WeakWindow(const WeakWindow&) = delete;
  WeakWindow& operator=(const WeakWindow&) = delete;
  ~WeakWindow() { g_weak_ref_clear(&ref); }
  GObjectPtr<GtkWindow> get() { return GObjectPtr<GtkWindow>(static_cast<GtkWindow*>(g_weak_ref_get(&ref))); }
  GWeakRef ref;
};

// The window whose bar shows the downloads of `view`: the one a pop-up was
// given by its opener, else the view's own top-level window.
GtkWindow* window_for(WebKitWebView* view) {
  if (!view) return nullptr;
  if (auto* given = static_cast<WeakWindow*>(g_object_get_data(G_OBJECT(view), kWindowKey))) {
    // Borrowed: the caller holds it for the moment only.
    auto window = given->get();
    return window.get();
  }
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// What the program knows of one download; belongs to the engine's download
// object and goes with it.
struct DownloadState {
  explicit DownloadState(GtkWindow* window) : window(window) {}
  WeakWindow window;
  std::filesystem::path path;  // the claimed file; empty until decided
  std::weak_ptr<DownloadRow> row;
  std::string stopped;  // why it stopped, once it has
  bool failed = false;
  gint64 last_update = 0;
};

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

std::string request_uri(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

std::uint64_t total_of(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  return response ? webkit_uri_response_get_content_length(response) : 0;
}

// A pop-up opened for what turned out to be a download has nothing to show:
// it closes, as if its page had closed it, and the download goes on.
void close_if_empty_popup(WebKitWebView* view) {
  if (!view || !g_object_get_data(G_OBJECT(view), kWindowKey)) return;
  if (g_object_get_data(G_OBJECT(view), kShowedPageKey)) return;
  webkit_web_view_try_close(view);
}

void add_row(WebKitDownload* download, DownloadState& state, const std::string& name) {
  auto window = state.window.get();
  // The Cancel button holds the download until the row no longer offers it.
  std::shared_ptr<WebKitDownload> held(retain(download).release(), Releaser<g_object_unref>{});
  state.row = DownloadRow::add(window.get(), name, [held] { webkit_download_cancel(held.get()); });
}

// Removes what a download that did not complete left: its partial file and
// the empty file claimed for it. Only a regular file is removed, and the
// claimed one only while it is still empty.
void remove_leftovers(const std::filesystem::path& path) {
  if (path.empty()) return;
  std::string partial = path.string() + std::string(kPartialSuffix);
  struct stat info{};
  if (lstat(partial.c_str(), &info) == 0 && S_ISREG(info.st_mode)) unlink(partial.c_str());
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) unlink(path.c_str());
}

std::string stop_text(const GError* error) {
  if (error && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    return "Cancelled";
  }
  std::string message = error && error->message ? error->message : "unknown error";
  GCharPtr valid(g_utf8_make_valid(message.c_str(), -1));
  if (error && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) {
    return std::string("Could not be saved: ") + valid.get();
  }
  return std::string("Failed: ") + valid.get();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) noexcept {
  guarded("choosing where a download goes", [&] {
    DownloadState* state = state_of(download);
    if (!state) return;
    std::string uri = request_uri(download);
    auto folder = download_folder();
    auto claimed = folder ? claim_download_file(*folder, suggested ? suggested : "", uri)
                          : Result<std::filesystem::path>(Error{folder.error()});
    if (!claimed) {
      state->stopped = "Could not be saved: " + claimed.error();
      add_row(download, *state, safe_download_name(suggested ? suggested : "", uri));
      webkit_download_cancel(download);
      return;
    }
    state->path = std::move(claimed).value();
    GCharPtr destination(g_filename_to_uri(state->path.c_str(), nullptr, nullptr));
    // The file is the program's own empty claim, which the engine replaces.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination.get());
    add_row(download, *state, state->path.filename().string());
    close_if_empty_popup(webkit_download_get_web_view(download));
  });
  return TRUE;
}

void on_received_data(WebKitDownload* download, guint64, gpointer) noexcept {
  guarded("showing a download's progress", [&] {
    DownloadState* state = state_of(download);
    if (!state) return;
    gint64 now = g_get_monotonic_time();
    if (now - state->last_update < kProgressInterval) return;
    state->last_update = now;
    if (auto row = state->row.lock()) {
      row->show_progress(webkit_download_get_received_data_length(download), total_of(download));
    }
  });
}

void on_failed(WebKitDownload* download, GError* error, gpointer) noexcept {
  guarded("a failed download", [&] {
    DownloadState* state = state_of(download);
    if (!state) return;
    state->failed = true;
    if (state->stopped.empty()) state->stopped = stop_text(error);
  });
}

void on_finished(WebKitDownload* download, gpointer) noexcept {
  guarded("a finished download", [&] {
    DownloadState* state = state_of(download);
    if (!state) return;
    auto row = state->row.lock();
    if (state->failed) {
      remove_leftovers(state->path);
      std::string name = state->path.empty() ? request_uri(download) : state->path.filename().string();
      std::fprintf(stderr, "halvo: download of %s stopped: %s\n", name.c_str(), state->stopped.c_str());
      if (row) row->show_stopped(state->stopped);
      return;
    }
    std::fprintf(stderr, "halvo: download saved: %s\n", state->path.c_str());
    if (row) row->show_saved(state->path.string(), webkit_download_get_received_data_length(download));
    announce_download_saved(state->path.string());
  });
}

void delete_state(gpointer data) { delete static_cast<DownloadState*>(data); }

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
  guarded("starting a download", [&] {
    auto* state = new DownloadState(window_for(webkit_download_get_web_view(download)));
    g_object_set_data_full(G_OBJECT(download), kStateKey, state, delete_state);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
  webkit_policy_decision_download(decision);
  return TRUE;
}

void delete_weak_window(gpointer data) { delete static_cast<WeakWindow*>(data); }

void on_popup_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  if (event == WEBKIT_LOAD_COMMITTED) g_object_set_data(G_OBJECT(view), kShowedPageKey, GINT_TO_POINTER(1));
}

}  // namespace

void save_downloads(WebKitWebContext* context) {
  if (g_object_get_data(G_OBJECT(context), kHandledKey)) return;
  g_object_set_data(G_OBJECT(context), kHandledKey, GINT_TO_POINTER(1));
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void download_what_cannot_be_shown(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void show_downloads_with_opener(WebKitWebView* popup, WebKitWebView* opener) {
  g_object_set_data_full(G_OBJECT(popup), kWindowKey, new WeakWindow(window_for(opener)), delete_weak_window);
  g_signal_connect(popup, "load-changed", G_CALLBACK(on_popup_load_changed), nullptr);
}

}  // namespace halvo::shell::gtk
