#pragma once
// Internal to the GTK backend: the web view object behind shell::WebView and
// what the engine's callbacks need of it.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace halvo::shell::gtk {

// The script world the message handler and its relay live in. Page scripts
// run in the default world and cannot see into it.
inline constexpr const char* kShellWorld = "halvo-shell";

class GtkShellWebView final : public WebView,
                              public std::enable_shared_from_this<GtkShellWebView> {
 public:
  // Holds a reference on the engine's web view for as long as this lives.
  GtkShellWebView(WebViewOptions options, WebKitWebView* view);
  ~GtkShellWebView() override;
  GtkShellWebView(const GtkShellWebView&) = delete;
  GtkShellWebView& operator=(const GtkShellWebView&) = delete;

  // The live web view made for an engine web view, if any.
  static GtkShellWebView* find(WebKitWebView* view);

  const std::string& label() const override { return options_.label; }
  std::string url() const override;
  void navigate(const std::string& url) override;
  void show_error_page(const std::string& html, const std::string& failed_url) override;
  DocumentId document() const override { return document_; }
  void evaluate_script(std::string script) override;
  void evaluate_script_in_document(DocumentId document, std::string script) override;
  // webview_layout.cpp
  PhysicalPosition position() const override;
  PhysicalSize size() const override;
  // devtools.cpp
  bool devtools_enabled() const override;
  void toggle_devtools() override;
  bool devtools_open() const;

  const WebViewOptions& options() const { return options_; }
  const SchemeHandler* scheme_handler(const std::string& scheme) const;
  WebKitWebView* engine_view() const { return view_.get(); }
  bool destroyed() const { return destroyed_; }

  // The engine's events, main thread. Each catches what the program's
  // callbacks throw.
  void on_committed() noexcept;
  // Lets the message relay of the document showing forward what its page
  // posts; done at each commit, and again when the load finishes in case
  // the first arming reached the document before it was ready.
  void arm_message_relay() noexcept;
  void on_message(JSCValue* value) noexcept;
  // Whether the failure was reported (the engine then shows no page of its own).
  bool on_load_failed(const char* failing_uri, const GError* error) noexcept;
  void on_process_gone() noexcept;
  void on_destroyed() noexcept;

 private:
  // Call inside a catch block: the program's callback `where` failed; says so
  // on standard error and on the page's console.
  void report_failure(std::string_view where) noexcept;
  // Evaluates now, or gathers the script while a page message is handled.
  void run_script(std::string&& script);
  void flush_gathered_scripts() noexcept;

  WebViewOptions options_;
  GObjectPtr<WebKitWebView> view_;
  DocumentId document_ = 0;
  bool destroyed_ = false;
  // While a page message is handled, the scripts it causes (its answer, the
  // events it emits) are gathered and evaluated together at its end: one
  // trip to the web process instead of one each.
  bool gathering_ = false;
  std::vector<std::string> gathered_;
};

}  // namespace halvo::shell::gtk
