// Web views on WebView2: the environment of the profile folder, a
// controller in the window's web view host, document-start scripts of the
// top frame, the custom schemes, page messages from the top frame's
// window.ipc, ordered script evaluation from any thread, document counting,
// load failures and the end of the page's process.
#include "shell/win32/webview.hpp"

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "shell/win32/browser_arguments.hpp"
#include "shell/win32/editing_keys.hpp"
#include "shell/win32/file_drop.hpp"
#include "shell/win32/menu.hpp"
#include "shell/win32/native_window.hpp"
#include "shell/win32/new_window_requests.hpp"
#include "shell/win32/text.hpp"
#include "shell/win32/top_frame_scripts.hpp"
#include "shell/win32/webview2/handler.hpp"
#include "shell/win32/webview2/profiles.hpp"
#include "shell/win32/webview2/scheme.hpp"
#include "shell/win32/webview_events.hpp"

namespace halvo::shell::win32 {
namespace {

using namespace wv2;

constexpr UINT_PTR kHostSubclass = 0x48574856;    // the host's size follows into the controller
constexpr UINT_PTR kWindowSubclass = 0x48574857;  // the window's moves, minimising and focus

std::string take_string(LPWSTR raw) {
  CoTaskString owned(raw);
  return raw ? to_utf8(raw) : std::string();
}

std::string console_error_script(const std::string& text) {
  return "console.error(" + nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ");";
}

#ifdef NDEBUG
constexpr bool kDevtoolsByDefault = false;
#else
constexpr bool kDevtoolsByDefault = true;
#endif

class Win32WebView final : public WebView, public std::enable_shared_from_this<Win32WebView> {
 public:
  Win32WebView(WebViewOptions options, EventLoop& loop, HWND host)
      : options_(std::move(options)), loop_(loop), host_(host), window_(GetAncestor(host, GA_ROOT)),
        main_thread_(GetCurrentThreadId()) {}

  ~Win32WebView() override { teardown(); }

  const std::string& label() const override { return options_.label; }

  std::string url() const override {
    if (error_page_url_) return *error_page_url_;
    if (!webview_) return options_.url;
    LPWSTR source = nullptr;
    if (FAILED(webview_->get_Source(&source))) {
      CoTaskString owned(source);
      return {};
    }
    return take_string(source);
  }

  void navigate(const std::string& url) override {
    when_ready([url](Win32WebView& view) {
      view.error_page_url_.reset();
      view.webview_->Navigate(to_wide_lossy(url).c_str());
    });
  }

  void show_error_page(const std::string& html, const std::string& failed_url) override {
    when_ready([html, failed_url](Win32WebView& view) {
      view.error_page_url_ = failed_url;
      view.error_page_starting_ = true;
      view.webview_->NavigateToString(to_wide_lossy(html).c_str());
    });
  }

  DocumentId document() const override { return tracker_.document(); }

  void evaluate_script(std::string script) override { enqueue(std::nullopt, std::move(script)); }
  void evaluate_script_in_document(DocumentId document, std::string script) override {
    enqueue(document, std::move(script));
  }

  PhysicalPosition position() const override {
    if (!IsWindow(host_)) return {};
    POINT origin{0, 0};
    MapWindowPoints(host_, window_, &origin, 1);
    return {origin.x, origin.y};
  }
  PhysicalSize size() const override {
    RECT rect{};
    if (!IsWindow(host_) || !GetClientRect(host_, &rect)) return {};
    return {static_cast<std::uint32_t>(rect.right - rect.left), static_cast<std::uint32_t>(rect.bottom - rect.top)};
  }

  bool devtools_enabled() const override { return options_.devtools.value_or(kDevtoolsByDefault); }
  // WebView2 opens its inspector in a window of its own and has no call to
  // close it; the user closes that window.
  void toggle_devtools() override {
    if (devtools_enabled() && webview_) webview_->OpenDevToolsWindow();
  }

  // The keyboard focus to the page, for keys typed into it; false before
  // the engine is there or after it is gone.
  bool focus_page() {
    if (!controller_ || destroyed_) return false;
    return SUCCEEDED(controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC));
  }
  HWND top_window() const { return window_; }

  // Creation, main thread.
  void start(EventLoop& loop);
  bool settled() const { return settled_; }
  // From now on its end is reported through on_destroyed.
  void mark_created() { created_ = true; }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  using Task = std::function<void(Win32WebView&)>;

  struct QueuedScript {
    std::optional<DocumentId> document;
    std::string text;
  };

  void on_environment(Result<ComPtr<ICoreWebView2Environment>> environment);
  void on_controller(HRESULT result, ICoreWebView2Controller* controller);
  Result<void> configure();
  void add_scripts();
  void became_ready();
  void when_ready(Task task);
  void enqueue(std::optional<DocumentId> document, std::string script);
  void drain_scripts();
  void fit_to_host();
  void take_file_drops();
  // The host's own visibility; a hidden window hides it along with itself.
  bool host_shown() const { return (GetWindowLongPtrW(host_, GWL_STYLE) & WS_VISIBLE) != 0; }
  void teardown() noexcept;
  void report_failure(const char* where) noexcept;

  // Engine events.
  HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  void committed();

  static LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                    DWORD_PTR data);

  WebViewOptions options_;
  EventLoop& loop_;
  HWND host_;
  HWND window_;
  DWORD main_thread_;
  std::shared_ptr<EnvironmentRegistry::Lease> lease_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> script_done_;
  std::unique_ptr<FileDropRegistration> file_drops_;
  bool settled_ = false;  // the controller is there, or creation failed
  std::optional<std::string> failure_;
  bool ready_ = false;  // scripts registered: navigations and scripts may go
  std::size_t scripts_pending_ = 0;
  std::vector<Task> waiting_;
  bool subclassed_ = false;
  bool destroyed_ = false;
  bool created_ = false;

  DocumentTracker tracker_;
  std::optional<std::string> error_page_url_;
  bool error_page_starting_ = false;
  // What the top frame's window.ipc puts before each text it posts.
  std::wstring message_mark_;

  std::mutex scripts_mutex_;
  std::deque<QueuedScript> scripts_;
  bool drain_posted_ = false;
};

HRESULT Win32WebView::on_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  UINT key = 0;
  if (!args || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  // Alt combinations arrive as system keys.
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return S_OK;
  if (dispatch_menu_shortcut(window_, key, held_modifiers())) args->put_Handled(TRUE);
  return S_OK;
}

void Win32WebView::report_failure(const char* where) noexcept {
  report_callback_failure(where);
}

void Win32WebView::start(EventLoop&) {
  EnvironmentRequest request{options_.profile_folder, browser_arguments(options_.additional_browser_args, options_.proxy),
                             user_interface_language()};
  std::weak_ptr<Win32WebView> weak = weak_from_this();
  lease_ = environment_registry().acquire(request, automation_requested(),
                                          [weak](Result<ComPtr<ICoreWebView2Environment>> environment) {
                                            if (auto view = weak.lock()) view->on_environment(std::move(environment));
                                          });
}

void Win32WebView::on_environment(Result<ComPtr<ICoreWebView2Environment>> environment) {
  if (!environment) {
    failure_ = environment.error();
    settled_ = true;
    return;
  }
  environment_ = environment.value();
  std::weak_ptr<Win32WebView> weak = weak_from_this();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "the web view's creation",
      [weak](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (auto view = weak.lock()) view->on_controller(result, controller);
        return S_OK;
      });
  HRESULT result = environment_->CreateCoreWebView2Controller(host_, handler.get());
  if (FAILED(result)) {
    failure_ = webview2_error(result).message;
    settled_ = true;
  }
}

void Win32WebView::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  settled_ = true;
  if (FAILED(result) || !controller) {
    failure_ = webview2_error(FAILED(result) ? result : E_POINTER).message;
    return;
  }
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
    failure_ = webview2_error(E_NOINTERFACE).message;
    return;
  }
  if (auto configured = configure(); !configured) failure_ = configured.error();
}

Result<void> Win32WebView::configure() {
  std::weak_ptr<Win32WebView> weak = weak_from_this();
  auto with_view = [weak](auto method) {
    return [weak, method](ICoreWebView2*, auto* args) -> HRESULT {
      auto view = weak.lock();
      return view && !view->destroyed_ ? ((*view).*method)(args) : S_OK;
    };
  };

  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
    settings->put_IsWebMessageEnabled(options_.on_message ? TRUE : FALSE);
    settings->put_AreDevToolsEnabled(devtools_enabled() ? TRUE : FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    // With a handler of its own the program shows the error pages.
    settings->put_IsBuiltInErrorPageEnabled(options_.on_load_failed ? FALSE : TRUE);
    if (options_.user_agent) {
      if (auto settings2 = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2)) {
        settings2->put_UserAgent(to_wide_lossy(*options_.user_agent).c_str());
      }
    }
  }

  EventRegistrationToken token{};
  if (options_.on_message) {
    auto mark = make_message_mark();
    if (!mark) return Error{"the page messages' mark: " + mark.error()};
    message_mark_ = std::move(mark.value());
    auto handler = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        IID_ICoreWebView2WebMessageReceivedEventHandler, "the web view's message handler",
        with_view(&Win32WebView::on_message));
    if (HRESULT r = webview_->add_WebMessageReceived(handler.get(), &token); FAILED(r)) return webview2_error(r);
  }
  if (!options_.schemes.empty()) {
    auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        IID_ICoreWebView2WebResourceRequestedEventHandler, "a custom scheme request",
        with_view(&Win32WebView::on_resource));
    if (HRESULT r = webview_->add_WebResourceRequested(handler.get(), &token); FAILED(r)) return webview2_error(r);
    for (const auto& [name, unused] : options_.schemes) {
      std::wstring filter = scheme_request_filter(name);
      HRESULT r = webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      if (FAILED(r)) return webview2_error(r);
    }
  }
  webview_->add_NavigationStarting(make_handler<ICoreWebView2NavigationStartingEventHandler>(
                                       IID_ICoreWebView2NavigationStartingEventHandler, "a navigation's start",
                                       with_view(&Win32WebView::on_navigation_starting))
                                       .get(),
                                   &token);
  webview_->add_NavigationCompleted(make_handler<ICoreWebView2NavigationCompletedEventHandler>(
                                        IID_ICoreWebView2NavigationCompletedEventHandler, "a navigation's end",
                                        with_view(&Win32WebView::on_navigation_completed))
                                        .get(),
                                    &token);
  // Documents are counted when their content starts loading; where the
  // runtime refuses the handler, when their navigation completes instead.
  auto loading = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      IID_ICoreWebView2ContentLoadingEventHandler, "a document's start",
      [weak](ICoreWebView2*, IUnknown*) -> HRESULT {
        if (auto view = weak.lock(); view && !view->destroyed_) view->committed();
        return S_OK;
      });
  tracker_.set_commit_on_load_start(SUCCEEDED(webview_->add_ContentLoading(loading.get(), &token)));
  webview_->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                      IID_ICoreWebView2NewWindowRequestedEventHandler, "a page's new window",
                                      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                        return route_new_window_request(args);
                                      })
                                      .get(),
                                  &token);
  webview_->add_ProcessFailed(make_handler<ICoreWebView2ProcessFailedEventHandler>(
                                  IID_ICoreWebView2ProcessFailedEventHandler, "the page process's failure",
                                  with_view(&Win32WebView::on_process_failed))
                                  .get(),
                              &token);

  // The engine keeps the keyboard focus in a window of its own, so key
  // presses in the page never pass the event loop: the window's menu
  // shortcuts are looked up here.
  controller_->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler, "a shortcut key",
          [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
            auto view = weak.lock();
            return view && !view->destroyed_ ? view->on_key(args) : S_OK;
          })
          .get(),
      &token);

  script_done_ = make_handler<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, "a script's completion",
      [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });

  if (SetWindowSubclass(host_, host_proc, kHostSubclass, reinterpret_cast<DWORD_PTR>(this)) &&
      SetWindowSubclass(window_, host_proc, kWindowSubclass, reinterpret_cast<DWORD_PTR>(this))) {
    subclassed_ = true;
  }
  controller_->put_IsVisible(host_shown() ? TRUE : FALSE);
  fit_to_host();
  take_file_drops();
  add_scripts();
  return {};
}

// The scripts are registered before anything loads: navigations and
// scripts wait until every registration has been confirmed. The engine
// runs them in child frames too: each is guarded to run in the top frame
// only, so that a frame gets no part of the bridge.
void Win32WebView::add_scripts() {
  std::vector<std::wstring> scripts;
  if (options_.on_message) scripts.push_back(window_ipc_script(message_mark_));
  for (const auto& source : options_.document_start_scripts) scripts.push_back(top_frame_only(source));
  if (scripts.empty()) return became_ready();
  std::weak_ptr<Win32WebView> weak = weak_from_this();
  auto done = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, "a document script's registration",
      [weak](HRESULT result, LPCWSTR) -> HRESULT {
        auto view = weak.lock();
        if (!view) return S_OK;
        if (FAILED(result)) {
          std::fprintf(stderr, "halvo-connect: a document script was refused: %s\n",
                       webview2_error(result).message.c_str());
        }
        if (view->scripts_pending_ > 0 && --view->scripts_pending_ == 0) view->became_ready();
        return S_OK;
      });
  scripts_pending_ = scripts.size();
  for (const auto& script : scripts) {
    if (FAILED(webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), done.get()))) {
      std::fprintf(stderr, "halvo-connect: a document script could not be registered\n");
      if (--scripts_pending_ == 0) return became_ready();
    }
  }
}

void Win32WebView::became_ready() {
  if (ready_ || destroyed_) return;
  ready_ = true;
  std::vector<Task> waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& task : waiting) {
    try {
      task(*this);
    } catch (...) {
      report_failure("a web view call");
    }
  }
  drain_scripts();
}

void Win32WebView::when_ready(Task task) {
  if (destroyed_) return;
  if (!ready_) return waiting_.push_back(std::move(task));
  task(*this);
}

// Scripts from every thread go through one queue, so they run in the order
// they were given; the main thread runs them.
void Win32WebView::enqueue(std::optional<DocumentId> document, std::string script) {
  bool post = false;
  {
    std::lock_guard lock(scripts_mutex_);
    scripts_.push_back({document, std::move(script)});
    if (GetCurrentThreadId() != main_thread_ && !drain_posted_) post = drain_posted_ = true;
  }
  if (GetCurrentThreadId() == main_thread_) return drain_scripts();
  if (post) {
    loop_.post([weak = weak_from_this()] {
      if (auto view = weak.lock()) view->drain_scripts();
    });
  }
}

void Win32WebView::drain_scripts() {
  if (!ready_ || destroyed_) return;  // became_ready drains them later
  std::deque<QueuedScript> scripts;
  {
    std::lock_guard lock(scripts_mutex_);
    scripts.swap(scripts_);
    drain_posted_ = false;
  }
  for (auto& script : scripts) {
    if (script.document && *script.document != tracker_.document()) continue;
    webview_->ExecuteScript(to_wide_lossy(script.text).c_str(), script_done_.get());
  }
}

// Files dragged onto the web view go to the page as drag events rather
// than to the engine: the engine refuses drops from outside, and a drop
// target of the program's own covers the host and the engine's windows in
// it (covered again after each navigation, as the engine may make new
// ones).
void Win32WebView::take_file_drops() {
  if (!options_.drag_drop_enabled || !options_.on_drag) return;
  if (!file_drops_) {
    auto controller4 = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4);
    if (controller4) controller4->put_AllowExternalDrop(FALSE);
    file_drops_ = std::make_unique<FileDropRegistration>(host_, make_file_drop_target(host_, options_.on_drag));
  }
  file_drops_->cover();
}

void Win32WebView::fit_to_host() {
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(host_, &bounds);
  controller_->put_Bounds(bounds);
}

void Win32WebView::committed() {
  DocumentId document = tracker_.commit();
  if (!options_.on_document_committed) return;
  try {
    options_.on_document_committed(document);
  } catch (...) {
    report_failure("the web view's document handler");
  }
}

HRESULT Win32WebView::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw_source = nullptr;
  HRESULT source_result = args->get_Source(&raw_source);
  std::string source = take_string(raw_source);
  if (FAILED(source_result)) return S_OK;
  // Only the top frame's own page speaks for it. The event does not name
  // the frame that posted, and a child frame may post through a
  // chrome.webview of its own: what does not carry the mark of the top
  // frame's window.ipc is dropped unread, whatever its origin. So is what
  // comes from another origin, or while the program's own error page shows.
  if (error_page_url_ || !same_origin(source, url())) return S_OK;
  LPWSTR raw = nullptr;
  HRESULT text_result = args->TryGetWebMessageAsString(&raw);
  CoTaskString owned(raw);
  if (FAILED(text_result) || !raw) return S_OK;
  auto marked = text_after_mark(raw, message_mark_);
  if (!marked) return S_OK;
  // Every UTF-16 unit is at least one byte of UTF-8: a text longer than the
  // limit in units is refused before it is converted.
  std::size_t units = marked->size();
  std::string body = units > options_.max_request_body ? std::string() : to_utf8(*marked);
  if (units > options_.max_request_body || body.size() > options_.max_request_body) {
    evaluate_script(console_error_script("window.ipc.postMessage: a message of " + std::to_string(units) +
                                         " characters is over the limit of " +
                                         std::to_string(options_.max_request_body)));
    return S_OK;
  }
  owned.reset();
  try {
    options_.on_message(PageMessage{options_.label, tracker_.document(), std::move(source), std::move(body)});
  } catch (...) {
    report_failure("the web view's message handler");
  }
  return S_OK;
}

HRESULT Win32WebView::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  SchemeRouting routing;
  routing.webview_label = options_.label;
  routing.document = tracker_.document();
  routing.schemes = &options_.schemes;
  routing.max_body = options_.max_request_body;
  routing.environment = environment_;
  routing.post = [&loop = loop_](std::function<void()> task) { loop.post(std::move(task)); };
  routing.main_thread = main_thread_;
  serve_scheme_request(args, routing);
  return S_OK;
}

HRESULT Win32WebView::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR raw = nullptr;
  HRESULT uri_result = args->get_Uri(&raw);
  std::string uri = take_string(raw);
  UINT64 id = 0;
  if (FAILED(uri_result) || FAILED(args->get_NavigationId(&id))) return S_OK;
  // The error page's own load keeps the failed address; any other load
  // replaces it.
  if (error_page_starting_) {
    error_page_starting_ = false;
  } else {
    error_page_url_.reset();
  }
  tracker_.started(id, std::move(uri));
  return S_OK;
}

HRESULT Win32WebView::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  UINT64 id = 0;
  args->get_IsSuccess(&success);
  args->get_WebErrorStatus(&status);
  args->get_NavigationId(&id);
  NavigationOutcome outcome = tracker_.completed(id, success != FALSE, static_cast<int>(status));
  if (file_drops_) file_drops_->cover();
  if (outcome.commit) committed();
  if (outcome.failure && options_.on_load_failed) {
    try {
      options_.on_load_failed(*outcome.failure);
    } catch (...) {
      report_failure("the web view's load failure handler");
    }
  }
  return S_OK;
}

HRESULT Win32WebView::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  if (!page_process_gone(static_cast<int>(kind)) || !options_.on_content_process_gone) return S_OK;
  try {
    options_.on_content_process_gone();
  } catch (...) {
    report_failure("the web view's process-gone handler");
  }
  return S_OK;
}

LRESULT CALLBACK Win32WebView::host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                         DWORD_PTR data) {
  auto* view = reinterpret_cast<Win32WebView*>(data);
  try {
    if (id == kHostSubclass) {
      if (message == WM_SIZE) view->fit_to_host();
      if (message == WM_SHOWWINDOW && view->controller_) view->controller_->put_IsVisible(wparam ? TRUE : FALSE);
      // WM_DESTROY reaches the host before its children go: the controller
      // closes and the drop registrations are revoked while the engine's
      // windows still exist (after them, each registration's reference
      // would be left on a destroyed window).
      if (message == WM_DESTROY) {
        std::shared_ptr<Win32WebView> keep = view->shared_from_this();
        view->teardown();
        return DefSubclassProc(hwnd, message, wparam, lparam);
      }
    } else if (view->controller_) {
      if (message == WM_MOVE || message == WM_MOVING) view->controller_->NotifyParentWindowPositionChanged();
      if (message == WM_SIZE && wparam == SIZE_MINIMIZED) view->controller_->put_IsVisible(FALSE);
      if (message == WM_SIZE && (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED)) {
        view->controller_->put_IsVisible(view->host_shown() ? TRUE : FALSE);
      }
      if (message == WM_SETFOCUS) view->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  } catch (...) {
    report_callback_failure("the web view's window handler");
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

// The web view is gone with its host, or let go: the controller closes and
// the environment may go. On another thread the objects are handed to the
// main thread, where they live.
void Win32WebView::teardown() noexcept {
  if (destroyed_) return;
  destroyed_ = true;
  if (GetCurrentThreadId() != main_thread_) {
    struct Objects {
      ComPtr<ICoreWebView2Controller> controller;
      ComPtr<ICoreWebView2> webview;
      ComPtr<ICoreWebView2Environment> environment;
      ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> script_done;
      std::shared_ptr<EnvironmentRegistry::Lease> lease;
      std::unique_ptr<FileDropRegistration> file_drops;
    };
    auto objects = std::make_shared<Objects>(
        Objects{std::move(controller_), std::move(webview_), std::move(environment_), std::move(script_done_),
                std::move(lease_), std::move(file_drops_)});
    HWND host = subclassed_ ? host_ : nullptr;
    HWND window = window_;
    try {
      loop_.post([objects, host, window] {
        if (host) {
          RemoveWindowSubclass(host, host_proc, kHostSubclass);
          RemoveWindowSubclass(window, host_proc, kWindowSubclass);
        }
        objects->file_drops.reset();
        if (objects->controller) objects->controller->Close();
      });
    } catch (...) {
      report_callback_failure("closing a web view");
    }
    return;
  }
  if (subclassed_) {
    RemoveWindowSubclass(host_, host_proc, kHostSubclass);
    RemoveWindowSubclass(window_, host_proc, kWindowSubclass);
    subclassed_ = false;
  }
  file_drops_.reset();
  if (controller_) controller_->Close();
  webview_.reset();
  controller_.reset();
  environment_.reset();
  script_done_.reset();
  lease_.reset();
  waiting_.clear();
  if (created_ && options_.on_destroyed) {
    try {
      options_.on_destroyed();
    } catch (...) {
      report_failure("the web view's destroy handler");
    }
  }
}

// The web view in each top-level window, for the menus' editing items.
std::map<HWND, std::weak_ptr<Win32WebView>>& views_by_window() {
  static auto* views = new std::map<HWND, std::weak_ptr<Win32WebView>>;
  return *views;
}

// An editing item chosen in a window with a web view runs in the page: the
// page gets the focus and the item's shortcut.
bool run_editing_in_page(HWND window, PredefinedMenuItem item) {
  auto chord = editing_chord(item);
  if (!chord || !window) return false;
  auto found = views_by_window().find(GetAncestor(window, GA_ROOT));
  if (found == views_by_window().end()) return false;
  auto view = found->second.lock();
  if (!view) {
    views_by_window().erase(found);
    return false;
  }
  return view->focus_page() && type_key_chord(*chord);
}

void register_for_editing(const std::shared_ptr<Win32WebView>& view) {
  static const bool installed = [] {
    set_edit_command_handler(run_editing_in_page);
    return true;
  }();
  (void)installed;
  views_by_window()[view->top_window()] = view;
}

// Keeps the messages flowing until the runtime has answered: the
// environment and the controller are made while the main thread keeps
// dispatching. A quit message ends the wait and is put back for the loop.
Result<void> wait_until_settled(const Win32WebView& view) {
  MSG message{};
  while (!view.settled()) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return Error{"the program is ending"};
    }
    if (got == -1) return last_error();
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<WebView>> create_webview2(Window& window, WebViewOptions options, EventLoop& loop) {
  HWND host = web_view_host(window);
  if (!host) return Error{"the window is closed"};
  std::string url = options.url;
  auto view = std::make_shared<Win32WebView>(std::move(options), loop, host);
  view->start(loop);
  if (auto waited = wait_until_settled(*view); !waited) return Error{waited.error()};
  if (view->failure()) return Error{*view->failure()};
  view->mark_created();
  register_for_editing(view);
  view->navigate(url);
  return std::shared_ptr<WebView>(view);
}

}  // namespace halvo::shell::win32
