// Web views on WebKitGTK: document counting, ordered script evaluation, page
// messages from the main frame, load failures and the web process's end.
#include "shell/gtk/webview.hpp"

#include <algorithm>
#include <map>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/heap_trim.hpp"
#include "shell/gtk/main_queue.hpp"

namespace halvo::shell::gtk {
namespace {

std::map<WebKitWebView*, GtkShellWebView*>& live_webviews() {
  static auto* map = new std::map<WebKitWebView*, GtkShellWebView*>();
  return *map;
}

// Failures that are not failures: a load stopped, replaced by another, or
// taken over by a media player.
bool is_cancellation(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace

GtkShellWebView::GtkShellWebView(WebViewOptions options, WebKitWebView* view)
    : options_(std::move(options)), view_(retain(view)) {
  live_webviews()[view] = this;
}

GtkShellWebView::~GtkShellWebView() { live_webviews().erase(view_.get()); }

GtkShellWebView* GtkShellWebView::find(WebKitWebView* view) {
  auto it = live_webviews().find(view);
  return it == live_webviews().end() ? nullptr : it->second;
}

std::string GtkShellWebView::url() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

void GtkShellWebView::navigate(const std::string& url) {
  webkit_web_view_load_uri(view_.get(), url.c_str());
}

// The page is committed as the failed address itself, so the web view's
// address stays and a reload loads that address again.
void GtkShellWebView::show_error_page(const std::string& html, const std::string& failed_url) {
  webkit_web_view_load_alternate_html(view_.get(), html.c_str(), failed_url.c_str(),
                                      failed_url.c_str());
}

void GtkShellWebView::evaluate_script(std::string script) {
  MainQueue::instance().run_or_post([self = weak_from_this(), script = std::move(script)]() mutable {
    auto view = self.lock();
    if (!view || view->destroyed_) return;
    view->run_script(std::move(script));
  });
}

void GtkShellWebView::evaluate_script_in_document(DocumentId document, std::string script) {
  MainQueue::instance().run_or_post(
      [self = weak_from_this(), document, script = std::move(script)]() mutable {
        auto view = self.lock();
        if (!view || view->destroyed_ || view->document_ != document) return;
        view->run_script(std::move(script));
      });
}

void GtkShellWebView::run_script(std::string&& script) {
  if (gathering_) {
    gathered_.push_back(std::move(script));
    return;
  }
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  if (script.size() >= kLargeBlock) trim_heap_soon();
}

// Each gathered script runs in a block of its own: one that throws stops
// only itself, as it would alone. Calls of the page's entries that never
// throw are only joined, which keeps the evaluation in the shape the engine
// runs without compiling it. A single script goes as it is.
void GtkShellWebView::flush_gathered_scripts() noexcept {
  gathering_ = false;
  std::vector<std::string> scripts = std::move(gathered_);
  gathered_.clear();
  guarded("evaluating the page's answers", [&] {
    if (destroyed_ || scripts.empty()) return;
    if (scripts.size() == 1) return run_script(std::move(scripts.front()));
    const bool all_guarded = std::all_of(scripts.begin(), scripts.end(), [](const std::string& script) {
      return script.starts_with(kGuardedCallPrefix);
    });
    std::string joined;
    for (const auto& script : scripts) {
      if (all_guarded) {
        joined.append(joined.empty() ? "" : ";").append(script);
      } else {
        joined.append("try {\n").append(script).append("\n} catch (e) {}\n");
      }
    }
    run_script(std::move(joined));
  });
}

const SchemeHandler* GtkShellWebView::scheme_handler(const std::string& scheme) const {
  for (const auto& [name, handler] : options_.schemes) {
    if (name == scheme) return &handler;
  }
  return nullptr;
}

void GtkShellWebView::report_failure(std::string_view where) noexcept {
  std::string what = current_exception_text();
  log_callback_failure(where, what);
  guarded("reporting a failure to the page", [&] {
    evaluate_script(console_error_script(std::string(where) + " failed: " + what));
  });
}

void GtkShellWebView::on_committed() noexcept {
  ++document_;
  arm_message_relay();
  if (!options_.on_document_committed) return;
  try {
    options_.on_document_committed(document_);
  } catch (...) {
    report_failure("the web view's document handler");
  }
}

void GtkShellWebView::arm_message_relay() noexcept {
  if (!options_.on_message || destroyed_) return;
  // Before the relay has run in the document, the mark it finds instead.
  static constexpr std::string_view kArm =
      "if (window.__halvoArmRelay) window.__halvoArmRelay(); else window.__halvoRelayArmed = true;";
  webkit_web_view_evaluate_javascript(view_.get(), kArm.data(), static_cast<gssize>(kArm.size()), kShellWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkShellWebView::on_message(JSCValue* value) noexcept {
  struct Gathering {
    GtkShellWebView& view;
    bool outermost = !view.gathering_;
    explicit Gathering(GtkShellWebView& v) : view(v) { view.gathering_ = true; }
    ~Gathering() {
      if (outermost) view.flush_gathered_scripts();
    }
  } gathering(*this);
  try {
    if (!options_.on_message || !jsc_value_is_string(value)) return;  // the relay sends text only
    GCharPtr text(jsc_value_to_string(value));
    std::string_view body = text ? std::string_view(text.get()) : std::string_view();
    if (body.size() >= kLargeBlock) trim_heap_soon();
    if (body.size() > options_.max_request_body) {
      evaluate_script(console_error_script(
          "window.ipc.postMessage: a message of " + std::to_string(body.size()) +
          " bytes is over the limit of " + std::to_string(options_.max_request_body)));
      return;
    }
    options_.on_message(PageMessage{options_.label, document_, url(), std::string(body)});
  } catch (...) {
    report_failure("the web view's message handler");
  }
}

bool GtkShellWebView::on_load_failed(const char* failing_uri, const GError* error) noexcept {
  if (is_cancellation(error) || !options_.on_load_failed) return false;
  try {
    options_.on_load_failed(LoadFailure{failing_uri ? failing_uri : "",
                                        error && error->message ? error->message : ""});
  } catch (...) {
    report_failure("the web view's load failure handler");
  }
  return true;
}

void GtkShellWebView::on_process_gone() noexcept {
  if (!options_.on_content_process_gone) return;
  try {
    options_.on_content_process_gone();
  } catch (...) {
    // The page is gone with its process; standard error is all there is.
    log_callback_failure("the web view's process-gone handler", current_exception_text());
  }
}

void GtkShellWebView::on_destroyed() noexcept {
  destroyed_ = true;
  if (options_.on_destroyed) guarded("the web view's destroy handler", options_.on_destroyed);
}

}  // namespace halvo::shell::gtk
