#pragma once
// A stand-in for the WebView2 runtime's client DLL, for the end-to-end test
// of the Windows program: it answers the program's calls through the
// program's own interface declarations, plays a page that calls the bridge
// on both wires, and writes what the program did to a log (one JSON object
// per line, at the path in HALVO_FAKE_WEBVIEW2_LOG).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/webview2/abi.hpp"

namespace halvo::fake_webview2 {

using shell::win32::ComObject;
using shell::win32::ComPtr;
namespace wv2 = shell::win32::wv2;

// ---- Text ----

std::string to_utf8(std::wstring_view text);
std::wstring to_wide(std::string_view text);
// A CoTaskMemAlloc copy for an out-string (the caller frees it).
HRESULT copy_out(std::wstring_view text, LPWSTR* out);

// ---- The log ----

// Appends one event (its "event" field is `name`) as a line of JSON.
void log_event(const char* name, nlohmann::json fields = nlohmann::json::object());

// ---- Asynchronous calls ----

// Runs `task` later on the calling thread, from its message loop, as the
// runtime runs its handlers. False when the thread has no message window.
bool post_task(std::function<void()> task);
// The same after `delay_ms` milliseconds.
bool post_task_after(unsigned delay_ms, std::function<void()> task);

// The module this code is in.
HINSTANCE this_module();

// ---- Events ----

// The handlers added to one event, invoked in the order they were added.
// A handler is taken as the runtime takes it, through QueryInterface for
// the handler interface's IID: one that does not answer for it is refused.
template <class Handler>
class EventList {
 public:
  EventList(const IID& iid, const char* event) : iid_(iid), event_(event) {}

  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    ComPtr<Handler> taken;
    HRESULT answer = handler->QueryInterface(iid_, taken.put_void());
    bool accepted = SUCCEEDED(answer) && taken;
    log_event("add_handler", {{"handler_event", event_}, {"accepted", accepted}});
    if (!accepted) return E_NOINTERFACE;
    token->value = next_++;
    entries_.emplace_back(token->value, std::move(taken));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(entries_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  // A handler may add or remove handlers while it runs: the list is copied.
  template <class... Args>
  void invoke(Args... args) {
    auto entries = entries_;
    for (auto& entry : entries) entry.second->Invoke(args...);
  }

 private:
  IID iid_;
  const char* event_;
  std::int64_t next_ = 1;
  std::vector<std::pair<std::int64_t, ComPtr<Handler>>> entries_;
};

// ---- The objects events hand over (fake_web_objects.cpp) ----

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// Headers as "Name: value" lines, separated by CR LF or LF.
HeaderList parse_header_text(std::wstring_view text);

ComPtr<wv2::ICoreWebView2WebResourceRequest> make_request(std::wstring uri, std::wstring method, HeaderList headers,
                                                          std::string body);
ComPtr<wv2::ICoreWebView2WebResourceResponse> make_response(ComPtr<IStream> content, int status,
                                                            std::wstring reason, HeaderList headers);
// What a response holds, for the log: status, reason, headers and body.
nlohmann::json describe_response(wv2::ICoreWebView2WebResourceResponse* response);

// The arguments of one WebResourceRequested event. `finished` runs once, on
// this thread, when the request is settled: at the handlers' return, or
// when a deferral they took completes.
class ResourceRequest {
 public:
  virtual ~ResourceRequest() = default;
  virtual wv2::ICoreWebView2WebResourceRequestedEventArgs* args() = 0;
  // After the handlers ran: settles now, or waits for the deferral.
  virtual void handlers_done() = 0;
};
std::shared_ptr<ResourceRequest> make_resource_request(
    ComPtr<wv2::ICoreWebView2WebResourceRequest> request, wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    std::function<void(wv2::ICoreWebView2WebResourceResponse*, bool deferred)> finished);

ComPtr<wv2::ICoreWebView2WebMessageReceivedEventArgs> make_message_args(std::wstring source, std::wstring message);
ComPtr<wv2::ICoreWebView2NavigationStartingEventArgs> make_navigation_starting_args(std::wstring uri,
                                                                                  UINT64 navigation);
// Whether the handlers cancelled the navigation.
bool navigation_cancelled(wv2::ICoreWebView2NavigationStartingEventArgs* args);
ComPtr<wv2::ICoreWebView2NavigationCompletedEventArgs> make_navigation_completed_args(
    bool success, wv2::COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigation);
ComPtr<IUnknown> make_content_loading_args();
ComPtr<wv2::ICoreWebView2ProcessFailedEventArgs> make_process_failed_args(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind);
ComPtr<wv2::ICoreWebView2NewWindowRequestedEventArgs> make_new_window_args(std::wstring uri);
// Whether the handlers took the request, and whether they gave a web view
// of their own for it.
std::pair<bool, bool> new_window_outcome(wv2::ICoreWebView2NewWindowRequestedEventArgs* args);

// The page the fake plays, from HALVO_FAKE_WEBVIEW2_SCENARIO: "calls" (the
// default: the bridge's calls), "recovery" (the front-end unreachable at
// first, then the page's process dying once) or "links" (the page listens
// for links and takes those that came before; then the user maximises and
// minimises the window).
enum class Scenario { Calls, Recovery, Links };
Scenario scenario();

}  // namespace halvo::fake_webview2
