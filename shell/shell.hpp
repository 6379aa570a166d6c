#pragma once
// The window shell: the portable interface the core uses for the event
// loop, windows, web views and custom URI schemes. Each platform has one
// backend (gtk/event_loop.cpp, ...). Calls are main-thread only unless a
// comment says "any thread".
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/geometry.hpp"
#include "shell/result.hpp"
#include "shell/window_config.hpp"

namespace halvo::shell {

// An RGBA image, 8 bits a channel, rows top to bottom, each row width * 4 bytes.
struct RgbaIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Which document of a web view something belongs to. Each document that
// commits in the main frame (navigation, reload, error page) gets the next
// number; 0 means no document has committed yet.
using DocumentId = std::uint64_t;

// A request a page made to one of the program's custom URI schemes.
struct SchemeRequest {
  std::string webview_label;
  DocumentId document = 0;  // the main frame's document when it arrived
  std::string method;
  std::string uri;
  Headers headers;
  std::string body;  // raw bytes
  // The body was longer than WebViewOptions::max_request_body; it was not
  // read and `body` is empty. The handler answers it.
  bool body_too_large = false;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::string body;  // raw bytes
};

// Answers a scheme request; call at most once, from any thread. A request
// whose every copy of its responder is gone unanswered is released and left
// unanswered.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A text the page posted through window.ipc.postMessage. Only the main
// frame's own page can post one: frames have no window.ipc, and the backend
// accepts messages from the main frame alone.
struct PageMessage {
  std::string webview_label;
  DocumentId document = 0;  // the main frame's document when it arrived
  std::string origin_url;   // URL of the page that sent it
  std::string body;
};
using MessageHandler = std::function<void(PageMessage)>;

// A main-frame navigation that failed (not one that was cancelled or
// replaced by another).
struct LoadFailure {
  std::string url;      // the address that failed
  std::string message;  // the engine's description of the failure
};

// Request bodies and page messages longer than this are refused unread.
inline constexpr std::size_t kDefaultMaxRequestBody = std::size_t{256} << 20;

// What happened to a window, as its backend reports it. Sizes and
// positions are in physical pixels.
struct WindowEvent {
  enum class Kind { Resized, Moved, CloseRequested, Destroyed, Focused, Blurred, ScaleChanged, ThemeChanged };
  Kind kind;
  std::int32_t x = 0, y = 0;            // Moved
  std::uint32_t width = 0, height = 0;  // Resized, ScaleChanged: the inner size
  double scale_factor = 1;              // ScaleChanged
  bool dark = false;                    // ThemeChanged: the desktop prefers dark
};
// Main thread. For CloseRequested, returning true keeps the window open.
using WindowEventHandler = std::function<bool(const WindowEvent&)>;

// Files dragged over a web view (when its drag and drop is enabled, the
// window shell takes file drags instead of the page). Positions are in
// physical pixels from the web view's top left corner.
struct DragEvent {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind;
  std::vector<std::string> paths;  // Enter, Drop: local paths
  double x = 0, y = 0;             // Enter, Over, Drop
};

// A proxy for a web view's traffic: scheme "http" or "socks5", the host as
// URLs write it (IPv6 in brackets) and the port.
struct ProxyServer {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
};

struct WebViewOptions {
  std::string label;
  std::string url;  // first address to load
  // The front-end's origin ("scheme://host[:port]", as the engine writes
  // origins). Its pages are the app itself for the web platform's
  // permissions (notifications, camera, ...); every other origin is a
  // stranger and is refused them. Empty: no origin is trusted.
  std::string app_origin;
  // Where cookies, storage and caches live; empty lets the engine choose.
  std::optional<std::filesystem::path> profile_folder;
  // Run in this order at the start of every document of the main frame.
  std::vector<std::string> document_start_scripts;
  // Custom schemes this web view serves. A name registered already is kept.
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  MessageHandler on_message;
  // Runs on the main thread once the web view is gone.
  std::function<void()> on_destroyed;
  // Main thread: a new document committed in the main frame.
  std::function<void(DocumentId)> on_document_committed;
  // Main thread: a main-frame navigation failed (certificate errors
  // included). With a handler set the engine shows no error page of its own;
  // the handler may call show_error_page.
  std::function<void(const LoadFailure&)> on_load_failed;
  // Main thread: the process that renders the page crashed or was killed;
  // the web view shows nothing until it loads something again.
  std::function<void()> on_content_process_gone;
  // Main thread: files dragged over the web view (drag_drop_enabled).
  std::function<void(const DragEvent&)> on_drag;
  std::size_t max_request_body = kDefaultMaxRequestBody;
  std::optional<std::string> user_agent;
  // The window record's browser arguments (replacing the program's own) and
  // proxy, for engines started with a command line (WebView2); the GTK
  // backend takes neither (this program's window records set neither).
  std::optional<std::string> additional_browser_args;
  std::optional<ProxyServer> proxy;
  std::optional<bool> devtools;
  bool autoplay_without_gesture = true;
  bool drag_drop_enabled = true;
};

// A script that begins with this calls one of the page's own entries for
// the program's answers and events, which never throw: any number of such
// scripts can run joined in one evaluation, where other scripts each need a
// block of their own.
inline constexpr std::string_view kGuardedCallPrefix = "window.__SHELL_INTERNALS__.native.";

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual std::string url() const = 0;
  virtual void navigate(const std::string& url) = 0;
  // Shows a page of the program's own, made from `html`, in place of
  // `failed_url` (which stays the web view's address, so a reload tries it
  // again).
  virtual void show_error_page(const std::string& html, const std::string& failed_url) = 0;
  // The main frame's current document.
  virtual DocumentId document() const = 0;
  // Any thread. Scripts for one web view run in the order they were given,
  // in whatever document is showing when they run.
  virtual void evaluate_script(std::string script) = 0;
  // Any thread. The same, but the script is dropped unless `document` is
  // still the one showing when it runs.
  virtual void evaluate_script_in_document(DocumentId document, std::string script) = 0;

  // Where the web view sits in its window's client area, and its size.
  virtual PhysicalPosition position() const = 0;
  virtual PhysicalSize size() const = 0;
  // Whether the engine's inspector may be opened here (the devtools option,
  // or the build's default where it is left out).
  virtual bool devtools_enabled() const = 0;
  // Opens the inspector, or closes it when it is open; does nothing where
  // devtools are not enabled.
  virtual void toggle_devtools() = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::string title() const = 0;
  virtual void set_title(const std::string& title) = 0;
  // Asks the window to close, as its close button does (a close request).
  virtual void close() = 0;
  // Receives the window's events from now on (main thread).
  virtual void set_event_handler(WindowEventHandler handler) = 0;

  // False once the window is destroyed; the calls below then do nothing
  // and the queries answer zeros.
  virtual bool is_open() const = 0;
  // The client area, and the frame around it as the window manager reports
  // it (the client area where there is no frame), in physical pixels.
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual double scale_factor() const = 0;
  // The desktop's light or dark preference, which the window follows.
  virtual Theme theme() const = 0;
  // The monitor showing (most of) the window; nothing before it is shown.
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual bool flag(WindowFlag flag) const = 0;
  // Setting WindowFlag::Focused does nothing.
  virtual void set_flag(WindowFlag flag, bool on) = 0;
  virtual void set_inner_size(PhysicalSize size) = 0;
  // Limits of the inner size; nothing removes the limit.
  virtual void set_min_inner_size(std::optional<PhysicalSize> size) = 0;
  virtual void set_max_inner_size(std::optional<PhysicalSize> size) = 0;
  // Moves the frame's top left corner there.
  virtual void set_outer_position(PhysicalPosition position) = 0;
  // Centres the window on its monitor's work area.
  virtual void center() = 0;
  // Shows the window in front and gives it the keyboard focus.
  virtual void focus() = 0;
  // Closes the window without a close request.
  virtual void destroy() = 0;
  // Moves the window with the pointer from where the pointer is now, as
  // dragging its title bar does (from a press of the first button).
  virtual void start_dragging() = 0;
  // Nothing ends a request.
  virtual void request_user_attention(std::optional<UserAttention> attention) = 0;
  virtual void set_icon(const RgbaIcon& icon) = 0;
};

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind;
  std::optional<int> exit_code;  // ExitRequested: the requested code, if any
  bool prevent_exit = false;     // ExitRequested: a handler may set it
};
using RunEventHandler = std::function<void(RunEvent&)>;

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Whether a usable web engine was found when the loop was created.
  virtual bool runtime_present() const = 0;
  // Tells the user that the web engine is missing; returns once dismissed.
  virtual void show_missing_runtime_dialog() = 0;

  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config,
                                                        const RgbaIcon* icon) = 0;
  virtual Result<std::shared_ptr<WebView>> create_webview(Window& window,
                                                          WebViewOptions options) = 0;

  // Runs until the loop is told to stop; returns the exit code.
  virtual int run(RunEventHandler on_event) = 0;
  // Any thread: asks the loop to exit with a code (an exit request).
  virtual void request_exit(int code) = 0;
  // Any thread: runs the task on the main thread, in the order posted.
  virtual void post(std::function<void()> task) = 0;
  // Any thread: runs the task on the main thread once the delay has passed.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// Creates the platform's event loop on the calling (main) thread.
Result<std::unique_ptr<EventLoop>> create_event_loop();

// Whether pages reach a custom scheme under its own name ("ipc://localhost/")
// rather than as a subdomain of localhost ("http://ipc.localhost/").
bool custom_schemes_use_own_name();

// The base address under which a page reaches a custom scheme of the program
// ("ipc" -> "ipc://localhost/" here, "http://ipc.localhost/" on Windows).
std::string custom_scheme_base(const std::string& scheme);

}  // namespace halvo::shell
