// The bare engine's floor for the download benchmark: a WebKitGTK web
// context with nothing of the program's, downloading one URL into one file.
// Prints the time its download ended on the system's monotonic clock
// (CLOCK_MONOTONIC, in microseconds: the clock the benchmark reads too, so
// it can time the download from the server's side of its start, as it
// does the program's) and the bytes received ("microseconds bytes"); exits
// 1 if the download fails.
//
//   bench-download-floor URL FILE
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

struct Run {
  std::string destination_uri;
  GMainLoop* loop = nullptr;
  bool failed = false;
};

gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, run->destination_uri.c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  std::fprintf(stderr, "download failed: %s\n", error ? error->message : "unknown error");
  static_cast<Run*>(data)->failed = true;
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* run = static_cast<Run*>(data);
  std::printf("%lld %llu\n", static_cast<long long>(g_get_monotonic_time()),
              static_cast<unsigned long long>(webkit_download_get_received_data_length(download)));
  g_main_loop_quit(run->loop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL FILE\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  gchar* uri = g_filename_to_uri(argv[2], nullptr, nullptr);
  if (!uri) return 2;
  Run run{uri, g_main_loop_new(nullptr, FALSE), false};
  g_free(uri);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitDownload* download = webkit_web_context_download_uri(context, argv[1]);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), &run);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), &run);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), &run);
  g_main_loop_run(run.loop);
  g_object_unref(download);
  g_object_unref(context);
  g_main_loop_unref(run.loop);
  return run.failed ? 1 : 0;
}
