// A folder chooser for <input type="file" webkitdirectory>: the engine asks
// for files without saying that the input wants a folder, so a script of
// the program's private world reports the click that opens such a chooser
// and the next chooser request, shortly after, asks the desktop for a
// folder. The engine hands a chosen folder to the page as one empty file,
// so the program gives it the folder's files instead (without their
// relative paths, which the engine has no way to take). Every other
// request gets the engine's own file chooser.
#include <string>
#include <vector>

#include "shell/embedded_file.hpp"
#include "shell/folder_files.hpp"
#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/view_features.hpp"
#include "shell/gtk/webview.hpp"

namespace halvo::embedded {
extern const std::span<const halvo::EmbeddedFile> gtk_shell_scripts;
}

namespace halvo::shell::gtk {
namespace {

constexpr int kFolderInputScript = 2;
constexpr const char* kHandlerName = "halvoFolderInput";
// How long after the click its chooser request may come.
constexpr gint64 kClickValidity = 2 * G_USEC_PER_SEC;

// When a folder input was last clicked (monotonic microseconds), or 0.
// One for the program: the engine shows a pop-up's pages with its opener's
// content manager, so the message cannot name its view.
gint64 folder_input_clicked_at = 0;

void on_folder_input(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) noexcept {
  folder_input_clicked_at = g_get_monotonic_time();
}

bool folder_input_just_clicked() {
  gint64 at = folder_input_clicked_at;
  folder_input_clicked_at = 0;
  return at != 0 && g_get_monotonic_time() - at <= kClickValidity;
}

using RequestPtr = GObjectPtr<WebKitFileChooserRequest>;

void on_folder_chosen(GtkNativeDialog* dialog, gint response, gpointer data) noexcept {
  RequestPtr request(static_cast<WebKitFileChooserRequest*>(data));
  GObjectPtr<GtkNativeDialog> owned(dialog);
  guarded("choosing a folder", [&] {
    GCharPtr path;
    if (response == GTK_RESPONSE_ACCEPT) path.reset(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (path) {
      std::vector<std::string> files = files_in_folder(path.get());
      std::vector<const char*> list;
      for (const auto& file : files) list.push_back(file.c_str());
      list.push_back(nullptr);
      webkit_file_chooser_request_select_files(request.get(), list.data());
    } else {
      webkit_file_chooser_request_cancel(request.get());
    }
  });
}

gboolean on_run_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) noexcept {
  if (!folder_input_just_clicked()) return FALSE;
  gboolean handled = FALSE;
  guarded("opening a folder chooser", [&] {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        "Select Folder", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The dialog and the request are released when it answers.
    g_signal_connect(dialog, "response", G_CALLBACK(on_folder_chosen), g_object_ref(request));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    handled = TRUE;
  });
  return handled;
}

}  // namespace

void answer_folder_inputs(WebKitWebView* view) {
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), nullptr);
}

void watch_folder_inputs(WebKitUserContentManager* content) {
  std::string source(embedded::gtk_shell_scripts[kFolderInputScript].text());
  auto script = std::unique_ptr<WebKitUserScript, Releaser<webkit_user_script_unref>>(
      webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kShellWorld, nullptr,
                                       nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  g_signal_connect(content, "script-message-received::halvoFolderInput", G_CALLBACK(on_folder_input), nullptr);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kHandlerName, kShellWorld);
}

}  // namespace halvo::shell::gtk
