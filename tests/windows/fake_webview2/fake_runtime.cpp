// The fake runtime itself: the environment, the controller with its child
// window, the web view and its settings, the client DLL's creation
// function, and the page it plays once the program navigates.
#include <objbase.h>
#include <shlwapi.h>

#include <cstdio>
#include <optional>
#include <type_traits>

#include "tests/windows/fake_webview2/fake_common.hpp"

namespace halvo::fake_webview2 {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The later controller versions the fake answers for (their IIDs are not
// among the program's declarations).
constexpr IID kControllerIid2 = wv2::make_iid(0xc979903e, 0xd4ca, 0x4228, 0x92eb47ee3fa96eabULL);
constexpr IID kControllerIid3 = wv2::make_iid(0xf9614724, 0x5d2b, 0x41dc, 0xaef773d62b51543bULL);

// child_proc serves the windows of this class. register_child_class registers the name and
// CreateCoreWebView2Controller creates the child by it, so both go through this constant.
constexpr const wchar_t* kChildClass = L"HalvoFakeWebView2Child";

// What the played page sends, and from where a foreign frame would.
constexpr const char* kMessageName = "Message Wire";
// Differs from kMessageName so that the name in a greet tells which wire carried it: send_message
// puts kMessageName in its payload, and play_page gives kSchemeName to fetch_ipc.
constexpr const char* kSchemeName = "Scheme Wire";
// A refused connection, as the engine reports it.
constexpr auto kCannotConnect = static_cast<wv2::COREWEBVIEW2_WEB_ERROR_STATUS>(12);
constexpr const wchar_t* kForeignSource = L"https://intruder.example.net/frame.html";
// A child frame of the page's own origin, at a path of its own.
constexpr const wchar_t* kSameOriginFramePath = L"/embedded/frame.html";

// ---- Small helpers ----

HRESULT put_flag(BOOL value, BOOL* out) {
  // The flag getters share this check: a null out-pointer answers E_POINTER and nothing is
  // written.
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// The handle goes through UINT_PTR to unsigned long long, so that %llx fits it in a 32-bit and a
// 64-bit build alike. The longest text is "0x", 16 digits and the terminator, 19 characters, well
// within the buffer.
std::string hwnd_text(HWND window) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
  return buffer;
}

// A glob over the address: `*` any run, `?` one character, `\` escapes.
bool glob_match(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    // The bound is inclusive so that the star can swallow all the text that is left. With no text
    // left, skip 0 is still tried once, which is how a trailing star matches nothing at all.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_match(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  // Must stay after the star, which may match empty text. The cases below read text.front(), which
  // needs at least one character.
  if (text.empty()) return false;
  // An escape takes two pattern characters for one of text: \? matches a question mark and nothing
  // else. A lone backslash at the pattern's end does not come in here and is compared as an
  // ordinary character below.
  if (pattern.front() == L'\\' && pattern.size() > 1) {
    return pattern[1] == text.front() && glob_match(pattern.substr(2), text.substr(1));
  }
  if (pattern.front() == L'?' || pattern.front() == text.front()) return glob_match(pattern.substr(1), text.substr(1));
  return false;
}

// "scheme://host[:port]" of an address, as a page's Origin header has it.
std::wstring origin_of(std::wstring_view uri) {
  std::size_t scheme = uri.find(L"://");
  // An address without "://", such as about:blank, has no host to name; "null" is how browsers
  // write such an origin.
  if (scheme == std::wstring_view::npos) return L"null";
  std::size_t end = uri.find_first_of(L"/?#", scheme + 3);
  return std::wstring(uri.substr(0, end));
}

// A string constant of the document scripts, `const <name> = "<text>";`, as
// the page holds it: the bridge's invoke key (invokeKey), and the mark
// window.ipc puts before what it posts (mark).
std::optional<std::string> find_script_constant(const std::vector<std::pair<std::wstring, std::wstring>>& scripts,
                                                std::string_view name) {
  // The scripts are tried in the order they were added, and the first one with a readable constant
  // wins. The marker holds the exact spacing, so a script that writes the declaration differently
  // is passed over.
  const std::string marker = "const " + std::string(name) + " = ";
  for (const auto& script : scripts) {
    std::string text = to_utf8(script.second);
    std::size_t at = text.find(marker);
    if (at == std::string::npos) continue;
    std::size_t start = at + marker.size();
    // The value must be a double-quoted literal right behind the marker. Anything else, a number
    // or a call, sends the search on to the next script; a second declaration in the same script
    // is not looked for.
    if (start >= text.size() || text[start] != '"') continue;
    std::size_t end = start + 1;
    while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
    // The scan steps over a backslash and the character behind it together, so an escaped quote
    // does not end the text. That double step can carry end past the size, hence >= and not ==; it
    // means the literal was never closed.
    if (end >= text.size()) continue;
    try {
      // The slice keeps both quotes, so the JSON parser decodes the escapes. For const mark =
      // "a\"b"; start is 13 and end is 18, the slice is the 6 characters "a\"b" and the result is
      // a"b. An escape that JSON does not know throws, and the next script is tried.
      return json::parse(text.substr(start, end - start + 1)).get<std::string>();
    } catch (const json::exception&) {
      continue;
    }
  }
  return std::nullopt;
}

// A zero length means that GetClassNameW failed, for instance because the window is gone; the log
// then gets an empty class name.
std::string class_of(HWND window) {
  wchar_t name[256] = {};
  int length = GetClassNameW(window, name, 256);
  return length > 0 ? to_utf8(std::wstring_view(name, static_cast<std::size_t>(length))) : std::string();
}

// The thread the environment was made on: every object of the runtime is
// used there alone.
DWORD ui_thread = 0;

// Logs a call from another thread, which the runtime refuses.
bool wrong_thread(const char* call) {
  // True means that the caller must refuse the call, which it does with RPC_E_WRONG_THREAD. The
  // comparison is with the thread of the latest create_environment call, which sets ui_thread.
  if (GetCurrentThreadId() == ui_thread) return false;
  log_event("fake_misuse", {{"what", "called from another thread"}, {"call", call}});
  return true;
}

struct WindowDestroyer {
  void operator()(HWND window) const noexcept {
    // The system destroys a child window along with its parent, so the handle may be dead by the
    // time its owner lets go; the test keeps DestroyWindow from being called on it then.
    if (IsWindow(window)) DestroyWindow(window);
  }
};
using WindowPtr = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

// Whether OLE holds a drop target for the window (RegisterDragDrop keeps it
// as a window property until RevokeDragDrop).
bool has_drop_target(HWND window) { return GetPropW(window, L"OleDropTargetInterface") != nullptr; }

// The child window's user data says whether its controller was closed.
constexpr LONG_PTR kControllerClosed = 1;

LRESULT CALLBACK child_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // During WM_DESTROY the handle, its user data and its properties can still be read, so this is
  // the moment to record them. User data starts at zero: controller_closed is true when
  // Controller::Close destroyed the window, and false when the parent's destruction took the child
  // first.
  if (message == WM_DESTROY) {
    log_event("child_window_destroyed",
              {{"hwnd", hwnd_text(hwnd)},
               {"controller_closed", GetWindowLongPtrW(hwnd, GWLP_USERDATA) == kControllerClosed},
               {"drop_target_registered", has_drop_target(hwnd)}});
  }
  // The class is registered without a background brush, so DefWindowProcW would leave the area
  // unpainted. It is filled white here, and the nonzero result tells the system that the
  // background is done.
  if (message == WM_ERASEBKGND) {
    RECT rect{};
    GetClientRect(hwnd, &rect);
    FillRect(reinterpret_cast<HDC>(wparam), &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return 1;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_child_class() {
  // The static runs the lambda once and keeps its result, a failure included. Registering the same
  // class name twice in one module would fail, so the second controller has to reuse the first
  // answer.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = child_proc;
    window_class.hInstance = this_module();
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    window_class.lpszClassName = kChildClass;
    return RegisterClassExW(&window_class) != 0;
  }();
  return registered;
}

// ---- Settings ----

class Settings final : public ComObject<wv2::ICoreWebView2Settings2> {
 public:
  // ComObject is told of the Settings2 interface alone; QueryInterface below adds the older
  // interface it derives from.
  Settings() : ComObject(&wv2::IID_ICoreWebView2Settings2) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Settings2 extends Settings, so one pointer serves both. The reference added here belongs to
    // the caller, and every other IID goes on to ComObject.
    if (out && IsEqualIID(riid, wv2::IID_ICoreWebView2Settings)) {
      *out = static_cast<wv2::ICoreWebView2Settings*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(riid, out);
  }

// Makes the getter and setter of one flag. The setter stores the BOOL as given and logs it as a
// plain true or false, under the property's own name through #Name; setting the same value again
// is logged again.
#define FAKE_FLAG(Name, field)                                                                \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { return put_flag(field, value); } \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                 \
    field = value;                                                                            \
    log_event("setting", {{"name", #Name}, {"value", value != FALSE}});                        \
    return S_OK;                                                                              \
  }
  FAKE_FLAG(IsScriptEnabled, script_)
  FAKE_FLAG(IsWebMessageEnabled, web_messages_)
  FAKE_FLAG(AreDefaultScriptDialogsEnabled, dialogs_)
  FAKE_FLAG(IsStatusBarEnabled, status_bar_)
  FAKE_FLAG(AreDevToolsEnabled, devtools_)
  FAKE_FLAG(AreDefaultContextMenusEnabled, context_menus_)
  FAKE_FLAG(AreHostObjectsAllowed, host_objects_)
  FAKE_FLAG(IsZoomControlEnabled, zoom_control_)
  FAKE_FLAG(IsBuiltInErrorPageEnabled, error_page_)
#undef FAKE_FLAG

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override { return copy_out(user_agent_, value); }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    if (!value) return E_POINTER;
    user_agent_ = value;
    log_event("setting", {{"name", "UserAgent"}, {"value", to_utf8(value)}});
    return S_OK;
  }

  // WebView::send_call asks this for each message, so turning the setting off stops deliveries
  // from the next message on.
  bool web_messages() const { return web_messages_ != FALSE; }

 private:
  // Everything starts switched on. Of these flags web_messages_ alone changes what the fake does;
  // the others are kept for their getters, and their setters log them.
  BOOL script_ = TRUE, web_messages_ = TRUE, dialogs_ = TRUE, status_bar_ = TRUE, devtools_ = TRUE,
       context_menus_ = TRUE, host_objects_ = TRUE, zoom_control_ = TRUE, error_page_ = TRUE;
  std::wstring user_agent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) HalvoFakeWebView2/1.0";
};

// ---- The web view ----

class WebView final : public ComObject<wv2::ICoreWebView2> {
 public:
  // A new object comes with one reference, and adopt takes that one over without adding another.
  WebView() : ComObject(&wv2::IID_ICoreWebView2), settings_(ComPtr<Settings>::adopt(new Settings())) {}

  // The handle is borrowed: the controller owns the window and calls close(), which forgets the
  // handle, before it destroys it.
  void set_window(HWND window) { window_ = window; }

  void close() {
    // Tasks posted earlier hold a reference to this view and still run after the close. Those that
    // raise events look at closed_ first, so the flag is what keeps them from reaching the
    // program.
    closed_ = true;
    window_ = nullptr;
    // Close releases every handler the program added.
    navigation_starting_.clear();
    content_loading_.clear();
    navigation_completed_.clear();
    web_message_.clear();
    web_resource_.clear();
    process_failed_.clear();
  }

  HRESULT STDMETHODCALLTYPE get_Settings(wv2::ICoreWebView2Settings** settings) override {
    // The caller gets a reference of its own: the temporary copy of settings_ adds one, and detach
    // hands it over without releasing it.
    if (!settings) return E_POINTER;
    *settings = ComPtr<Settings>(settings_).detach();
    return S_OK;
  }
  // The address changes when content loads, not when Navigate is called. While a navigation is
  // under way, and after one that failed or was cancelled, this still answers the earlier
  // document's address.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (wrong_thread("get_Source")) return RPC_E_WRONG_THREAD;
    return copy_out(source_, uri);
  }

  // Success means only that the navigation was queued. The program hears of its course through
  // events from the message loop, so handlers added right after this call are still in time.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (!uri) return E_POINTER;
    if (wrong_thread("Navigate")) return RPC_E_WRONG_THREAD;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    std::wstring address = uri;
    // An address without "://" is refused before anything is logged or queued. That includes
    // about:blank, which NavigateToString reaches through start_navigation directly.
    if (address.find(L"://") == std::wstring::npos) return E_INVALIDARG;
    log_event("navigate", {{"uri", to_utf8(address)}});
    start_navigation(std::move(address), true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (!html) return E_POINTER;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The log holds at most the first 20000 UTF-16 units of the text, while length gives the full
    // count.
    log_event("navigate_to_string", {{"length", wcslen(html)}, {"html", to_utf8(std::wstring_view(html).substr(0, 20000))}});
    // The document goes through the same events as any other, but with plays_page false it makes
    // no bridge calls, and the recovery scenario does not fail it. It still takes a navigation
    // number, so it ends a page that was playing.
    start_navigation(L"about:blank", false);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE add_NavigationStarting(wv2::ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return navigation_starting_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    return navigation_starting_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(wv2::ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override {
    return content_loading_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
    return content_loading_.remove(token);
  }
  // The fake raises no event of this kind, so it refuses the handler. A program that starts to
  // depend on such an event sees the failure when it registers, not as an event that does not
  // come. The same holds for the other E_NOTIMPL registrations.
  HRESULT STDMETHODCALLTYPE add_SourceChanged(wv2::ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(wv2::ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(wv2::ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    return navigation_completed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    return navigation_completed_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(wv2::ICoreWebView2NavigationStartingEventHandler*,
                                                        EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(wv2::ICoreWebView2NavigationCompletedEventHandler*,
                                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(wv2::ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(wv2::ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(wv2::ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    return process_failed_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    return process_failed_.remove(token);
  }

  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (!script) return E_POINTER;
    if (wrong_thread("AddScriptToExecuteOnDocumentCreated")) return RPC_E_WRONG_THREAD;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Ids count up from "1" and are not used again after a removal, so an id in the log names one
    // script for the life of the view.
    std::wstring id = std::to_wstring(next_script_id_++);
    // The script takes effect with the next document: start_navigation copies this list when
    // content loads, and the page reads that copy.
    scripts_.emplace_back(id, script);
    log_event("add_script", {{"id", to_utf8(id)}, {"text", to_utf8(script)}});
    if (handler) {
      // The completion runs after this call has returned, so the task needs a reference of its own
      // to the handler. The id is captured by value for the same reason, as Invoke gets a pointer
      // into it.
      auto keep = ComPtr<wv2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
      post_task([keep, id] { keep->Invoke(S_OK, id.c_str()); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    if (!id) return E_POINTER;
    // An id that is not in the list is no error: nothing is removed and the call still succeeds. A
    // document already loaded keeps its own copy of the script.
    std::erase_if(scripts_, [&](const auto& script) { return script.first == id; });
    log_event("remove_script", {{"id", to_utf8(id)}});
    return S_OK;
  }
  // No script engine runs here. The text is logged when the call is made, not when the completion
  // runs, so the log keeps its order against the program's other calls.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, wv2::ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (!script) return E_POINTER;
    if (wrong_thread("ExecuteScript")) return RPC_E_WRONG_THREAD;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // With the window's state, as the page's script would find it, and
    // whether a thread or process that sent the program a message waits
    // for it meanwhile.
    log_event("execute_script", {{"text", to_utf8(script)},
                                 {"source", to_utf8(source_)},
                                 {"window", window_state()},
                                 {"in_sent_message", InSendMessage() != FALSE}});
    if (handler) {
      auto keep = ComPtr<wv2::ICoreWebView2ExecuteScriptCompletedHandler>::share(handler);
      // Every script is reported as having succeeded with the JSON text null, the answer the real
      // runtime gives for a script without a value.
      post_task([keep] { keep->Invoke(S_OK, L"null"); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(wv2::COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           wv2::ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(wv2::ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return web_message_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return web_message_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, wv2::ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // There is no separate browser process; the fake lives in the program, so it answers with the
  // program's own process id.
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = GetCurrentProcessId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override { return put_flag(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override { return put_flag(FALSE, value); }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                             wv2::ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(wv2::ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    return new_window_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    return new_window_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(wv2::ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override { return copy_out(L"", title); }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    log_event("open_devtools");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      wv2::ICoreWebView2ContainsFullScreenElementChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override { return put_flag(FALSE, value); }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(wv2::ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
    return web_resource_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
    return web_resource_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (!uri) return E_INVALIDARG;
    // A filter added twice is held twice. RemoveWebResourceRequestedFilter drops all the entries
    // with the same address and context, so one removal undoes both.
    filters_.emplace_back(uri, context);
    log_event("add_filter", {{"uri", to_utf8(uri)}, {"context", static_cast<int>(context)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (!uri) return E_INVALIDARG;
    std::erase_if(filters_, [&](const auto& filter) { return filter.first == uri && filter.second == context; });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(wv2::ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }

 private:
  ComPtr<WebView> self() {
    // adopt does not add a reference, so one is added first. Each posted task holds such a
    // pointer, which keeps the view alive until the task has run, even if the controller has gone
    // meanwhile.
    AddRef();
    return ComPtr<WebView>::adopt(this);
  }

  // Starting, content loading and completion, each from the message loop
  // as the engine reports them; then the page runs.
  void start_navigation(std::wstring uri, bool plays_page) {
    // The number is taken at the call, not when the task runs, and that is what ends an older
    // page. Navigation 3 leaves next_navigation_ at 4, and its page steps run while that equals 3
    // + 1; the next Navigate makes it 5, and the steps still queued do nothing.
    UINT64 navigation = next_navigation_++;
    auto view = self();
    post_task([view, uri, navigation, plays_page] {
      if (view->closed_) return;
      auto args = make_navigation_starting_args(uri, navigation);
      view->navigation_starting_.invoke(static_cast<wv2::ICoreWebView2*>(view.get()), args.get());
      if (navigation_cancelled(args.get())) {
        log_event("navigation_cancelled", {{"uri", to_utf8(uri)}, {"navigation", navigation}});
        // A cancelled navigation still completes, without success and with the default status,
        // operation cancelled. source_ and the document's scripts stay those of the earlier
        // document.
        post_task([view, navigation] { view->complete_navigation(navigation, false, false); });
        return;
      }
      log_event("navigation_starting", {{"uri", to_utf8(uri)}, {"navigation", navigation}});
      // The front-end unreachable at first: the first load fails as a
      // refused connection does, before any content.
      if (plays_page && scenario() == Scenario::Recovery && !view->failed_once_) {
        // Set before the failure is reported, so that the program's retry, the next navigation
        // that plays a page, goes through to loading.
        view->failed_once_ = true;
        post_task([view, uri, navigation] {
          log_event("navigation_failed", {{"uri", to_utf8(uri)}, {"navigation", navigation}});
          view->complete_navigation(navigation, false, false, kCannotConnect);
        });
        return;
      }
      post_task([view, uri, navigation, plays_page] {
        if (view->closed_) return;
        // Set before the ContentLoading handlers run, so that get_Source gives them the new
        // address.
        view->source_ = uri;
        // The document keeps the scripts known at this moment. One that a ContentLoading handler
        // adds or removes counts from the next document on.
        view->document_scripts_ = view->scripts_;
        auto loading = make_content_loading_args();
        view->content_loading_.invoke(static_cast<wv2::ICoreWebView2*>(view.get()), loading.get());
        log_event("content_loading", {{"uri", to_utf8(uri)}, {"navigation", navigation}});
        // Completion is a task of its own, so the program's message loop runs between
        // ContentLoading and NavigationCompleted.
        post_task([view, navigation, plays_page] { view->complete_navigation(navigation, true, plays_page); });
      });
    });
  }

  // Success reports the status UNKNOWN; the failure argument counts only when success is false. It
  // defaults to cancelled, and the recovery scenario passes a refused connection in its place.
  void complete_navigation(UINT64 navigation, bool success, bool plays_page,
                           wv2::COREWEBVIEW2_WEB_ERROR_STATUS failure = wv2::COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
    if (closed_) return;
    auto args = make_navigation_completed_args(success, success ? wv2::COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : failure,
                                               navigation);
    // The handlers run before the page starts. One of them may navigate again or close the
    // controller; the page's steps check for both before they act.
    navigation_completed_.invoke(static_cast<wv2::ICoreWebView2*>(this), args.get());
    log_event("navigation_completed", {{"navigation", navigation}, {"success", success}});
    if (success && plays_page) play_page(navigation);
  }

  // The page: with the invoke key from its document scripts it calls greet
  // over the message wire and the ipc scheme, and a foreign frame and a
  // caller with a wrong key try the same.
  void play_page(UINT64 navigation) {
    // The key comes from the scripts the program injected, as it would for a real page, and not
    // from a channel of the test's own. A program that injects no such constant gets a page that
    // cannot call it.
    auto key = find_script_constant(document_scripts_, "invokeKey");
    // The top frame's window.ipc, which only the program's script makes.
    message_mark_ = find_script_constant(document_scripts_, "mark");
    // Logged before the test for the key, so a page without one leaves a record too, with
    // invoke_key null. window_ is tested first because a NavigationCompleted handler may just have
    // closed the view.
    log_event("page_loaded", {{"uri", to_utf8(source_)},
                              {"drop_target_registered", window_ && has_drop_target(window_)},
                              {"navigation", navigation},
                              {"scripts", document_scripts_.size()},
                              {"invoke_key", key ? json(*key) : json(nullptr)},
                              {"window_ipc", message_mark_.has_value()}});
    // Without a key nothing is played in any scenario, and no page_done follows.
    if (!key) return;
    if (scenario() == Scenario::Recovery) return play_recovery();
    if (scenario() == Scenario::Links) return play_links(navigation, *key);
    // A copy, since source_ changes with the next navigation while the steps below may still be
    // queued.
    std::wstring page = source_;
    std::wstring frame = origin_of(page) + kSameOriginFramePath;
    std::string wrong_key = *key;
    // Changing just the last character keeps the length, so the wrong key differs from the right
    // one in its content alone: abc becomes abx, and abx becomes aby. back() needs a key of at
    // least one character.
    wrong_key.back() = wrong_key.back() == 'x' ? 'y' : 'x';
    auto view = self();
    // Frames post through a chrome.webview of their own; the engine hands
    // what they post to the web view's message event with the frame's
    // address as its source. A frame of the page's origin can read the
    // invoke key from its parent; one of the page's own address (an iframe
    // of the page itself) sends exactly what the page's call would be.
    std::vector<std::function<void()>> steps = {
        [view, page, key = *key] { view->send_message("greet", page, Poster::WindowIpc, 1001, 1002, key); },
        [view, key = *key] {
          // The foreign frame sends the right key, so the source address and the missing mark are
          // all that tell its message from the page's.
          view->send_message("foreign", kForeignSource, Poster::Frame, 2001, 2002, key);
        },
        [view, page, wrong_key] { view->send_message("wrong_key", page, Poster::WindowIpc, 3001, 3002, wrong_key); },
        [view, page, key = *key] { view->fetch_ipc("greet", page, 4001, 4002, kSchemeName, key); },
        [view, page, wrong_key] { view->fetch_ipc("wrong_key", page, 5001, 5002, kSchemeName, wrong_key); },
        // A listener for files dropped on the web view (handler 6003).
        [view, page, key = *key] {
          view->send_call("listen_drop", page, Poster::WindowIpc, 6001, 6002, "plugin:event|listen",
                          {{"event", "shell://drag-drop"}, {"target", {{"kind", "Any"}}}, {"handler", 6003}}, key);
        },
        [view, frame, key = *key] {
          // Right key and right origin: what differs from the page's own call is the path in the
          // source and the missing mark. The step after this one sends the page's full address
          // too, which leaves the mark as the only difference besides the callback numbers.
          view->send_message("frame_same_origin", frame, Poster::Frame, 7001, 7002, key);
        },
        [view, page, key = *key] { view->send_message("frame_same_address", page, Poster::Frame, 8001, 8002, key); },
        // The page opens windows: a sign-in page of another origin and a
        // mail address.
        [view] { view->request_new_window(L"https://stranger.example/signin"); },
        [view] { view->request_new_window(L"MAILTO:someone@example.com?subject=hi"); },
    };
    // Each step is a task of its own, so the program can handle its messages between two of them,
    // and a step that makes it navigate or close stops the ones behind it.
    for (auto& step : steps) {
      post_task([view, navigation, step = std::move(step)] {
        // A later navigation ends this page.
        if (!view->closed_ && view->next_navigation_ == navigation + 1) step();
      });
    }
    // Marks the end of the steps, not of their results. fetch_ipc posts its POST while its step
    // runs, behind this task, so that request can still follow page_done in the log. The task does
    // not ask whether the page was ended early.
    post_task([view] { log_event("page_done"); });
  }

  // What the runtime does for window.open: asks the handlers, then opens
  // its own pop-up unless one of them took the request.
  void request_new_window(const std::wstring& uri) {
    // What counts is what the handlers have set on the arguments by the time invoke returns. The
    // fake opens no window in either case: it logs whether the request was taken and whether a web
    // view was given for it.
    auto args = make_new_window_args(uri);
    new_window_.invoke(static_cast<wv2::ICoreWebView2*>(this), args.get());
    auto [handled, new_window] = new_window_outcome(args.get());
    log_event("new_window", {{"uri", to_utf8(uri)}, {"handled", handled}, {"new_window", new_window}});
  }

  // The page listens for links, then takes those that came before it did;
  // then the user maximises the window and minimises it.
  void play_links(UINT64 navigation, const std::string& key) {
    auto view = self();
    std::wstring page = source_;
    std::vector<std::function<void()>> steps = {
        [view, page, key] {
          view->send_call("listen_links", page, Poster::WindowIpc, 9001, 9002, "plugin:event|listen",
                          {{"event", "shell://open-url"}, {"target", {{"kind", "Any"}}}, {"handler", 9003}}, key);
        },
        [view, page, key] {
          view->send_call("take_pending", page, Poster::WindowIpc, 9101, 9102, "plugin:links|take_pending",
                          ordered_json::object(), key);
        },
        [view] {
          // The web view's window is a child, perhaps several levels down; GA_ROOT climbs to the
          // top-level window, the one a user maximises. After a close window_ is null and the step
          // does nothing.
          HWND root = view->window_ ? GetAncestor(view->window_, GA_ROOT) : nullptr;
          if (!root) return;
          // The order matters: Windows remembers that a window was maximised when it is minimised,
          // so restoring it later should bring it back maximised. window_state shows this in its
          // zoomed field.
          ShowWindow(root, SW_MAXIMIZE);
          ShowWindow(root, SW_MINIMIZE);
          log_event("window_minimized", {{"window", view->window_state()}});
        },
    };
    for (auto& step : steps) {
      post_task([view, navigation, step = std::move(step)] {
        if (!view->closed_ && view->next_navigation_ == navigation + 1) step();
      });
    }
    post_task([view] {
      log_event("page_done");
      view->watch_foreground();
    });
  }

  // Logs each change of the foreground window from now on: whether it is
  // the program's window or one of another process, and its class.
  void watch_foreground() {
    // The watch is a chain of single delayed tasks, each starting the next, and it ends at the
    // first look after the view was closed. Until then the chain's reference keeps the view alive.
    // A change that comes and goes within 100 milliseconds can be missed.
    auto view = self();
    post_task_after(100, [view] {
      if (view->closed_) return;
      HWND now = GetForegroundWindow();
      // foreground_ starts out null, so the first look logs whichever window is in front, and
      // after that only differences are logged. Having no foreground window counts as a state of
      // its own, with an empty class.
      if (now != view->foreground_) {
        view->foreground_ = now;
        // Stays 0 when there is no foreground window, and other_process then comes out false and
        // not as a foreign process.
        DWORD process = 0;
        if (now) GetWindowThreadProcessId(now, &process);
        log_event("foreground", {{"program", now && view->window_ && now == GetAncestor(view->window_, GA_ROOT)},
                                 {"other_process", process != 0 && process != GetCurrentProcessId()},
                                 {"class", now ? class_of(now) : std::string()}});
      }
      view->watch_foreground();
    });
  }

  // The program's window around the web view, as the system sees it.
  json window_state() const {
    // A closed view has no window, and the state is then JSON null in place of an object with four
    // false fields.
    HWND root = window_ ? GetAncestor(window_, GA_ROOT) : nullptr;
    if (!root) return nullptr;
    return {{"iconic", IsIconic(root) != FALSE},
            {"zoomed", IsZoomed(root) != FALSE},
            {"visible", IsWindowVisible(root) != FALSE},
            {"foreground", GetForegroundWindow() == root}};
  }

  // The page's process dies once, on the first page that loads.
  void play_recovery() {
    auto view = self();
    // With a program that navigates again after each failure, the first navigation is refused, the
    // second loads and its process dies here with the count going from 0 to 1, and the third finds
    // 1 and logs page_done. The count belongs to the view, so a new controller starts the sequence
    // again.
    if (process_failures_ > 0) {
      post_task([] { log_event("page_done"); });
      return;
    }
    ++process_failures_;
    post_task([view] {
      if (view->closed_) return;
      // Logged before the handlers run, so whatever the program does in answer stands after it in
      // the log.
      log_event("process_failed", {{"kind", "render process exited"}});
      auto args = make_process_failed_args(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
      view->process_failed_.invoke(static_cast<wv2::ICoreWebView2*>(view.get()), args.get());
    });
  }

  // Who posts: the top frame's page through window.ipc, or a child frame
  // through its own window.chrome.webview.postMessage.
  enum class Poster { WindowIpc, Frame };

  // A greet call, as the bridge's message wire writes it.
  void send_message(const char* label, const std::wstring& source, Poster poster, std::uint32_t callback,
                    std::uint32_t error, const std::string& key) {
    send_call(label, source, poster, callback, error, "greet", {{"name", kMessageName}}, key);
  }

  void send_call(const char* label, const std::wstring& source, Poster poster, std::uint32_t callback,
                 std::uint32_t error, const char* command, ordered_json payload, const std::string& key) {
    // ordered_json writes its keys in the order they are set, where plain json would sort them by
    // name. The message then has the order of the assignments below, with cmd first and the key
    // last.
    ordered_json message;
    message["cmd"] = command;
    message["callback"] = callback;
    message["error"] = error;
    message["options"] = {{"customProtocolIpcBlocked", true}};
    message["payload"] = std::move(payload);
    message["__SHELL_INVOKE_KEY__"] = key;
    // For the first greet this gives
    // {"cmd":"greet","callback":1001,"error":1002,"options":{"customProtocolIpcBlocked":true},"payload":{"name":"Message
    // Wire"},"__SHELL_INVOKE_KEY__":"..."}, with no spaces between the parts.
    std::string text = message.dump();
    // Without web messages the page has no chrome.webview to post with, and
    // without the program's script the top frame has no window.ipc.
    bool delivered = settings_->web_messages() && !web_message_.empty() &&
                     (poster == Poster::Frame || message_mark_.has_value());
    // Messages that go nowhere are logged as well, with delivered false. The text is logged
    // without the mark, so it reads the same for both posters.
    log_event("page_message", {{"label", label},
                               {"source", to_utf8(source)},
                               {"poster", poster == Poster::WindowIpc ? "window.ipc" : "frame"},
                               {"callback", callback},
                               {"error", error},
                               {"text", text},
                               {"delivered", delivered}});
    // Past this point a WindowIpc poster is known to have its mark, since delivered required it;
    // the next statement reads the optional without asking again.
    if (!delivered) return;
    // window.ipc.postMessage(text) posts its mark, then the text.
    std::string posted = poster == Poster::WindowIpc ? *message_mark_ + text : text;
    auto args = make_message_args(source, to_wide(posted));
    // The handlers run inside this call, so what they log stands between this page_message and the
    // next step's entries.
    web_message_.invoke(static_cast<wv2::ICoreWebView2*>(this), args.get());
  }

  bool filtered(const std::wstring& uri) const {
    // The address alone decides here, and one matching filter is enough. The context stored beside
    // it serves to find the filter again when it is removed.
    for (const auto& filter : filters_) {
      if (glob_match(filter.first, uri)) return true;
    }
    return false;
  }

  // One request through WebResourceRequested; `settled` gets the response
  // (null when the handlers left the request to the network).
  void request(const std::wstring& uri, const std::wstring& method, HeaderList headers, std::string body,
               wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, json what,
               std::function<void(wv2::ICoreWebView2WebResourceResponse*)> settled) {
    // what arrives with the caller's label and numbers and grows into the log record. The same
    // record is reused for the response, so the two lines can be matched.
    what["uri"] = to_utf8(uri);
    what["method"] = to_utf8(method);
    json sent = json::array();
    for (const auto& [name, value] : headers) sent.push_back({to_utf8(name), to_utf8(value)});
    what["headers"] = std::move(sent);
    // Copied here because make_request below takes the body away by move.
    what["body"] = body;
    // Interception needs a matching filter and at least one handler. Without both, settled gets
    // null before this function returns, which fetch_ipc takes as a preflight that did not allow
    // the call.
    if (!filtered(uri) || web_resource_.empty()) {
      what["intercepted"] = false;
      log_event("page_request", what);
      if (settled) settled(nullptr);
      return;
    }
    what["intercepted"] = true;
    log_event("page_request", what);
    auto pending = make_resource_request(
        make_request(uri, method, std::move(headers), std::move(body)), context,
        [what, settled](wv2::ICoreWebView2WebResourceResponse* response, bool deferred) {
          // The page_request line already holds the headers and the body, so the copy for the
          // response line leaves them out.
          json logged = what;
          logged.erase("headers");
          logged.erase("body");
          logged["deferred"] = deferred;
          logged["response"] = response ? describe_response(response) : json(nullptr);
          log_event("resource_response", logged);
          if (settled) settled(response);
        });
    web_resource_.invoke(static_cast<wv2::ICoreWebView2*>(this), pending->args());
    // Must come after the invoke, since only then is it known whether a handler took a deferral.
    // Without one the request settles inside this call; with one it settles when the deferral
    // completes.
    pending->handlers_done();
  }

  // fetch(convertFileSrc(cmd, "ipc"), {method: "POST", ...}) from the page:
  // the engine's CORS preflight first (the request carries headers of its
  // own to another origin), then the call itself if the preflight allows.
  void fetch_ipc(const char* label, const std::wstring& page, std::uint32_t callback, std::uint32_t error,
                 const char* name, const std::string& key) {
    std::wstring uri = L"http://ipc.localhost/greet";
    std::wstring origin = origin_of(page);
    // The preflight carries neither the key nor the body, only the names of the headers the POST
    // needs leave for. A header of the program's own added to the POST below has to be named in
    // this list too, as a browser would.
    HeaderList preflight = {{L"Accept", L"*/*"},
                            {L"Access-Control-Request-Method", L"POST"},
                            {L"Access-Control-Request-Headers", L"content-type,shell-callback,shell-error,shell-invoke-key"},
                            {L"Origin", origin},
                            {L"Referer", page},
                            {L"User-Agent", L"Mozilla/5.0 HalvoFakeWebView2/1.0"}};
    // For the greet calls this is {"name":"Scheme Wire"}. The callback numbers and the key travel
    // in headers here, where the message wire has them inside its JSON.
    std::string body = json{{"name", name}}.dump();
    HeaderList headers = {{L"Accept", L"*/*"},
                          {L"Content-Type", L"application/json"},
                          {L"Origin", origin},
                          {L"Referer", page},
                          {L"Shell-Callback", std::to_wstring(callback)},
                          {L"Shell-Error", std::to_wstring(error)},
                          {L"Shell-Invoke-Key", to_wide(key)},
                          {L"User-Agent", L"Mozilla/5.0 HalvoFakeWebView2/1.0"}};
    json what = {{"label", label}, {"callback", callback}, {"error", error}};
    auto view = self();
    // The copy keeps the preflight mark out of the POST's own record.
    json preflight_what = what;
    preflight_what["preflight"] = true;
    request(uri, L"OPTIONS", std::move(preflight), "", wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT(8), preflight_what,
            [view, uri, origin, headers = std::move(headers), body = std::move(body),
             what](wv2::ICoreWebView2WebResourceResponse* response) mutable {
              // Stays false for a missing response, unreadable headers, an absent allow-origin
              // header, a status outside 200 to 299 or an origin that does not match. So 204 with
              // * allows the call, 404 with * does not, and neither does 200 with another origin.
              bool allowed = false;
              if (response) {
                int status = 0;
                response->get_StatusCode(&status);
                LPWSTR allow_origin = nullptr;
                ComPtr<wv2::ICoreWebView2HttpResponseHeaders> found;
                if (SUCCEEDED(response->get_Headers(found.put())) && found &&
                    SUCCEEDED(found->GetHeader(L"Access-Control-Allow-Origin", &allow_origin)) && allow_origin) {
                  allowed = status >= 200 && status < 300 &&
                            (std::wstring_view(allow_origin) == L"*" || allow_origin == origin);
                }
                // GetHeader hands over a text that the caller frees. Freeing null is allowed, so
                // the paths where it was not set need no test.
                CoTaskMemFree(allow_origin);
              }
              // Written whether or not the call follows. A refused preflight ends the exchange
              // here and the program sees no POST, as with a browser.
              log_event("page_preflight", {{"label", what["label"]}, {"allowed", allowed}});
              if (!allowed || view->closed_) return;
              // The call follows once the preflight's answer is in.
              post_task([view, uri, headers = std::move(headers), body = std::move(body), what]() mutable {
                // Looked at again because the controller may have been closed between the
                // preflight's answer and this task.
                if (view->closed_) return;
                // Nothing waits for the POST's answer, so no settled function is given; request
                // still logs the response.
                view->request(uri, L"POST", std::move(headers), std::move(body),
                              wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT(8), what, nullptr);
              });
            });
  }

  ComPtr<Settings> settings_;
  HWND window_ = nullptr;  // the controller's child window
  bool closed_ = false;
  std::wstring source_ = L"about:blank";
  UINT64 next_navigation_ = 1;
  unsigned next_script_id_ = 1;
  // Each pair is the id handed to the program and the script's text, in the order they were added.
  std::vector<std::pair<std::wstring, std::wstring>> scripts_;
  // The scripts the current document started with.
  std::vector<std::pair<std::wstring, std::wstring>> document_scripts_;
  std::vector<std::pair<std::wstring, wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters_;
  EventList<wv2::ICoreWebView2NavigationStartingEventHandler> navigation_starting_{
      wv2::IID_ICoreWebView2NavigationStartingEventHandler, "NavigationStarting"};
  EventList<wv2::ICoreWebView2ContentLoadingEventHandler> content_loading_{
      wv2::IID_ICoreWebView2ContentLoadingEventHandler, "ContentLoading"};
  EventList<wv2::ICoreWebView2NavigationCompletedEventHandler> navigation_completed_{
      wv2::IID_ICoreWebView2NavigationCompletedEventHandler, "NavigationCompleted"};
  EventList<wv2::ICoreWebView2WebMessageReceivedEventHandler> web_message_{
      wv2::IID_ICoreWebView2WebMessageReceivedEventHandler, "WebMessageReceived"};
  EventList<wv2::ICoreWebView2WebResourceRequestedEventHandler> web_resource_{
      wv2::IID_ICoreWebView2WebResourceRequestedEventHandler, "WebResourceRequested"};
  EventList<wv2::ICoreWebView2ProcessFailedEventHandler> process_failed_{
      wv2::IID_ICoreWebView2ProcessFailedEventHandler, "ProcessFailed"};
  EventList<wv2::ICoreWebView2NewWindowRequestedEventHandler> new_window_{
      wv2::IID_ICoreWebView2NewWindowRequestedEventHandler, "NewWindowRequested"};
  // Both counters of the recovery scenario belong to the view: this one for the refused first
  // load, the next for the process that died.
  bool failed_once_ = false;
  int process_failures_ = 0;
  // The foreground window when it was last looked at (links scenario).
  HWND foreground_ = nullptr;
  // What the current document's window.ipc puts before each text.
  std::optional<std::string> message_mark_;
};

// ---- The controller ----

class Controller final : public ComObject<wv2::ICoreWebView2Controller4> {
 public:
  // Takes over the child window, which must already exist, so its life ends with the controller's
  // Close at the latest.
  Controller(HWND parent, WindowPtr child)
      : ComObject(&wv2::IID_ICoreWebView2Controller4),
        parent_(parent),
        child_(std::move(child)),
        webview_(ComPtr<WebView>::adopt(new WebView())) {
    // Read from the member child_, because the initialiser has already moved the window out of the
    // parameter.
    webview_->set_window(child_.get());
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Each controller interface extends the one before it, so the version 4 pointer answers for
    // the three older IIDs as well. ComObject answers for version 4 itself.
    if (out && (IsEqualIID(riid, wv2::IID_ICoreWebView2Controller) || IsEqualIID(riid, kControllerIid2) ||
                IsEqualIID(riid, kControllerIid3))) {
      *out = static_cast<wv2::ICoreWebView2Controller4*>(this);
      AddRef();
      return S_OK;
    }
    return ComObject::QueryInterface(riid, out);
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override { return put_flag(visible_, visible); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    visible_ = visible;
    // SW_SHOWNA shows the window without activating it, so making the web view visible does not
    // take the focus from another window.
    if (child_) ShowWindow(child_.get(), visible ? SW_SHOWNA : SW_HIDE);
    log_event("controller_visible", {{"value", visible != FALSE}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = bounds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    bounds_ = bounds;
    if (child_) {
      // Bounds are edges in the parent's client area, while MoveWindow wants a size: {10, 20, 810,
      // 620} puts the child at 10, 20 with 800 by 600 pixels.
      MoveWindow(child_.get(), bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    }
    log_event("controller_bounds",
              {{"left", bounds.left}, {"top", bounds.top}, {"right", bounds.right}, {"bottom", bounds.bottom}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    if (!zoom) return E_POINTER;
    *zoom = zoom_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
    zoom_ = zoom;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(wv2::ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override {
    zoom_ = zoom;
    // Going through put_Bounds gives the same move, the same log line and the same refusal after a
    // close.
    return put_Bounds(bounds);
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(wv2::COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (child_) SetFocus(child_.get());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(wv2::ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(wv2::ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(wv2::ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(wv2::ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                      EventRegistrationToken* token) override {
    // Handlers are checked and logged like the others, but no key press is ever played, so they
    // are not called.
    return accelerator_keys_.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    return accelerator_keys_.remove(token);
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (!parent) return E_POINTER;
    *parent = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Close later reports whether this window is still alive, so the new parent replaces the one
    // given at creation.
    parent_ = parent;
    if (child_) SetParent(child_.get(), parent);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (wrong_thread("Close")) return RPC_E_WRONG_THREAD;
    // Closing twice is fine and logs once. The destructor relies on this, since the program will
    // often have closed the controller before it releases it.
    if (closed_) return S_OK;
    closed_ = true;
    // Logged before anything is torn down: parent_alive tells whether the program closed the
    // controller while its window still existed or destroyed the window first.
    log_event("controller_close", {{"parent_alive", IsWindow(parent_) != FALSE}});
    accelerator_keys_.clear();
    webview_->close();
    // Must come before the reset: destroying the window sends WM_DESTROY to child_proc at once,
    // and that is where this mark is read. If the parent's destruction already took the child, the
    // call has no effect and WindowDestroyer leaves the dead handle alone.
    if (child_) SetWindowLongPtrW(child_.get(), GWLP_USERDATA, kControllerClosed);
    child_.reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv2::ICoreWebView2** webview) override {
    if (!webview) return E_POINTER;
    *webview = nullptr;
    // The out-pointer is already null here, so a caller that ignores the error holds no stale
    // view. A view fetched earlier stays a live object, but its calls to navigate or run scripts
    // are refused.
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    *webview = ComPtr<WebView>(webview_).detach();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(wv2::COREWEBVIEW2_COLOR* color) override {
    if (!color) return E_POINTER;
    *color = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv2::COREWEBVIEW2_COLOR color) override {
    background_ = color;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) override {
    if (!scale) return E_POINTER;
    *scale = 1.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) override { return put_flag(TRUE, value); }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(wv2::ICoreWebView2RasterizationScaleChangedEventHandler*,
                                                          EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BoundsMode(wv2::COREWEBVIEW2_BOUNDS_MODE* mode) override {
    if (!mode) return E_POINTER;
    *mode = wv2::COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_BoundsMode(wv2::COREWEBVIEW2_BOUNDS_MODE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) override { return put_flag(allow_external_drop_, value); }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    allow_external_drop_ = value;
    log_event("allow_external_drop", {{"value", value != FALSE}});
    return S_OK;
  }

 private:
  // A program that only releases the controller still gets the full close: its handlers dropped,
  // the child window destroyed and the log line written.
  ~Controller() override { Close(); }

  bool closed_ = false;
  HWND parent_;
  WindowPtr child_;
  ComPtr<WebView> webview_;
  EventList<wv2::ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_keys_{
      wv2::IID_ICoreWebView2AcceleratorKeyPressedEventHandler, "AcceleratorKeyPressed"};
  BOOL visible_ = TRUE;
  // Empty until put_Bounds is called, although the child starts out filling the parent's client
  // area.
  RECT bounds_{};
  double zoom_ = 1.0;
  wv2::COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
  BOOL allow_external_drop_ = TRUE;
};

// ---- The environment ----

class Environment final : public ComObject<wv2::ICoreWebView2Environment> {
 public:
  Environment() : ComObject(&wv2::IID_ICoreWebView2Environment) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    // The class has to be registered before CreateWindowExW can use it; a parent that is no window
    // and a failed registration give the same error.
    if (!IsWindow(parent) || !register_child_class()) return E_INVALIDARG;
    // The web view's window is in the parent before this call returns.
    RECT client{};
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    GetClientRect(parent, &client);
    WindowPtr child(CreateWindowExW(0, kChildClass, L"Fake WebView2", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                    client.right, client.bottom, parent, nullptr, this_module(), nullptr));
    if (!child) return HRESULT_FROM_WIN32(GetLastError());
    // Both classes are logged because the parent may itself be a child window: they are the same
    // when the program passed its top-level window and differ otherwise.
    log_event("create_controller", {{"parent", hwnd_text(parent)},
                                    {"parent_class", class_of(parent)},
                                    {"root_class", class_of(GetAncestor(parent, GA_ROOT))},
                                    {"child", hwnd_text(child.get())}});
    auto controller = ComPtr<Controller>::adopt(new Controller(parent, std::move(child)));
    auto keep = ComPtr<wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler);
    // The handler runs from the message loop and not inside this call, so the task holds
    // references to both the handler and the controller. Its own reference to the controller goes
    // when it ends; a program that wants to keep the controller must add one.
    bool posted = post_task([keep, controller, parent] {
      // A parent destroyed meanwhile ends the creation.
      if (!IsWindow(parent)) {
        // The child went with its parent, so the controller is closed first and the handler then
        // gets E_ABORT and no controller.
        controller->Close();
        keep->Invoke(E_ABORT, nullptr);
        return;
      }
      keep->Invoke(S_OK, controller.get());
    });
    // A failed post means that the handler is not called. Nobody owns the controller then, so it
    // closes itself on release and takes the child window with it.
    return posted ? S_OK : E_FAIL;
  }

  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      wv2::ICoreWebView2WebResourceResponse** response) override {
    // A null reason becomes an empty text and null headers an empty list, so both may be left out.
    // The finished response is detached: its one reference goes to the caller.
    if (!response) return E_POINTER;
    *response = make_response(ComPtr<IStream>::share(content), status, reason ? reason : L"",
                              headers ? parse_header_text(headers) : HeaderList{})
                    .detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return copy_out(L"1.0.0.0 fake", version);
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(wv2::ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }
};

// The getter comes as a member pointer, so one routine reads all three options. A failed call or a
// null text is logged as <failed>, which keeps it apart from an option that is present but empty.
std::string read_option(wv2::ICoreWebView2EnvironmentOptions* options,
                        HRESULT (STDMETHODCALLTYPE wv2::ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
  LPWSTR value = nullptr;
  HRESULT result = (options->*getter)(&value);
  std::string text = SUCCEEDED(result) && value ? to_utf8(value) : std::string("<failed>");
  CoTaskMemFree(value);
  return text;
}

HRESULT create_environment(bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
                           IUnknown* options,
                           wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The arguments are gathered and logged before any check, so a call that is refused below still
  // leaves its record.
  json fields = {{"check_running_instance", check_running_instance},
                 {"runtime_type", runtime_type},
                 {"user_data_folder", user_data_folder ? json(to_utf8(user_data_folder)) : json(nullptr)}};
  if (options) {
    ComPtr<wv2::ICoreWebView2EnvironmentOptions> read;
    // The options arrive as a plain IUnknown, so they are asked for their interface as the runtime
    // would ask. If they do not answer for it, the log says so and the creation goes on without
    // them.
    if (SUCCEEDED(options->QueryInterface(wv2::IID_ICoreWebView2EnvironmentOptions, read.put_void())) && read) {
      fields["additional_browser_arguments"] =
          read_option(read.get(), &wv2::ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
      fields["language"] = read_option(read.get(), &wv2::ICoreWebView2EnvironmentOptions::get_Language);
      fields["target_compatible_browser_version"] =
          read_option(read.get(), &wv2::ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
    } else {
      fields["options_error"] = "no ICoreWebView2EnvironmentOptions";
    }
  }
  // The environment lives in a single-threaded apartment.
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  HRESULT apartment = CoGetApartmentType(&type, &qualifier);
  // CoGetApartmentType fails on a thread where COM was not initialised, and the log then has -1.
  fields["apartment"] = SUCCEEDED(apartment) ? static_cast<int>(type) : -1;
  log_event("create_environment", fields);
  if (!handler) return E_POINTER;
  // Set before the apartment checks. From here on this is the thread wrong_thread compares with,
  // so another environment made on a second thread would shift the rule to that thread.
  ui_thread = GetCurrentThreadId();
  if (FAILED(apartment)) return CO_E_NOTINITIALIZED;
  // The completions run from this thread's message loop, which goes with a single-threaded
  // apartment. The process's first such apartment reports itself as MAINSTA, so both kinds are
  // accepted; a multithreaded one is refused.
  if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
  auto keep = ComPtr<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
  auto environment = ComPtr<wv2::ICoreWebView2Environment>::adopt(new Environment());
  // Success means that the completion is queued: the handler gets its environment on a later turn
  // of the message loop. If it cannot be queued, the caller gets E_FAIL and the handler is not
  // called.
  return post_task([keep, environment] { keep->Invoke(S_OK, environment.get()); }) ? S_OK : E_FAIL;
}

}  // namespace
}  // namespace halvo::fake_webview2

// The program finds this function by its exported name, so extern "C" keeps C++ name mangling off
// it.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    halvo::shell::win32::wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // No C++ exception may cross this boundary, because the caller expects an HRESULT. One thrown on
  // the way, such as std::bad_alloc, becomes E_FAIL.
  try {
    return halvo::fake_webview2::create_environment(check_running_instance, runtime_type, user_data_folder, options,
                                                    handler);
  } catch (...) {
    return E_FAIL;
  }
}

// A function looked up by name gets no check from the linker. This compares its type with the
// pointer type the program calls it through, so a changed parameter on either side stops the build
// and does not corrupt a call.
static_assert(std::is_same_v<decltype(&CreateWebViewEnvironmentWithOptionsInternal),
                             halvo::shell::win32::wv2::CreateWebViewEnvironmentWithOptionsInternalFn>);
