#pragma once
// The program's custom schemes on WebView2. Pages reach a scheme "ipc" as
// http://ipc.localhost/; the web view hands every request under such an
// address to the program (a web-resource filter per scheme), which turns it
// into a SchemeRequest, passes it to the scheme's handler and turns the
// handler's SchemeResponse, given later and from any thread, back into the
// web view's response.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/result.hpp"
#include "shell/shell.hpp"
#include "shell/win32/webview2/abi.hpp"

namespace halvo::shell::win32 {

// The web-resource filter that catches every request of a scheme.
std::wstring scheme_request_filter(const std::string& scheme);

// The scheme an address belongs to: "ipc" for "http://ipc.localhost/..."
// when "ipc" is one of `schemes`; nothing for any other address.
const std::pair<std::string, SchemeHandler>* scheme_of_address(
    std::string_view uri, const std::vector<std::pair<std::string, SchemeHandler>>& schemes);

// A request read from the web view, without its web view's label and
// document (the caller stamps those).
struct ReadRequest {
  enum class Outcome { Read, NotOurs, Failed };
  Outcome outcome = Outcome::NotOurs;
  const std::pair<std::string, SchemeHandler>* scheme = nullptr;
  SchemeRequest request;
  std::string error;  // Failed
};

// Reads method, address, headers (in the web view's order, duplicates kept)
// and the body. A body longer than `max_body` is not read: the request
// comes with body_too_large set and an empty body.
ReadRequest read_scheme_request(wv2::ICoreWebView2WebResourceRequest* request,
                                const std::vector<std::pair<std::string, SchemeHandler>>& schemes,
                                std::size_t max_body);

// The standard reason phrase of a status ("" for one without).
const char* reason_phrase(int status);
// The headers as the web view takes them: "Name: value" lines joined by
// CR LF. A header whose name or value holds a line break or NUL is left out.
std::wstring response_header_text(const Headers& headers);

Result<ComPtr<wv2::ICoreWebView2WebResourceResponse>> make_web_resource_response(
    wv2::ICoreWebView2Environment* environment, const SchemeResponse& response);

// Runs a task on the main thread (the event loop's post).
using MainThreadPost = std::function<void(std::function<void()>)>;

// One deferred web-resource request, answered at most once from any thread.
// The web view's objects are touched on the main thread only; when the last
// responder goes unanswered, they are released there and the page gets no
// answer.
class PendingWebResource {
 public:
  PendingWebResource(ComPtr<wv2::ICoreWebView2WebResourceRequestedEventArgs> args,
                     ComPtr<wv2::ICoreWebView2Deferral> deferral,
                     ComPtr<wv2::ICoreWebView2Environment> environment, MainThreadPost post,
                     DWORD main_thread);
  ~PendingWebResource();
  PendingWebResource(const PendingWebResource&) = delete;
  PendingWebResource& operator=(const PendingWebResource&) = delete;

  // The first answer wins; later ones are dropped.
  static void answer(const std::shared_ptr<PendingWebResource>& self, SchemeResponse response);

 private:
  void finish(SchemeResponse response) noexcept;

  struct Objects {
    ComPtr<wv2::ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<wv2::ICoreWebView2Deferral> deferral;
    ComPtr<wv2::ICoreWebView2Environment> environment;
  };
  Objects objects_;
  MainThreadPost post_;
  DWORD main_thread_;
  std::atomic<bool> answered_{false};
};

SchemeResponder make_web_resource_responder(std::shared_ptr<PendingWebResource> pending);

// What serving a request needs of its web view.
struct SchemeRouting {
  std::string webview_label;
  DocumentId document = 0;
  const std::vector<std::pair<std::string, SchemeHandler>>* schemes = nullptr;
  std::size_t max_body = kDefaultMaxRequestBody;
  ComPtr<wv2::ICoreWebView2Environment> environment;
  MainThreadPost post;
  DWORD main_thread = 0;
};

// Serves one WebResourceRequested event on the main thread: a request to
// one of the schemes is deferred and handed to its handler; any other is
// left to the web view. Returns whether the request was the program's.
bool serve_scheme_request(wv2::ICoreWebView2WebResourceRequestedEventArgs* args, const SchemeRouting& routing);

}  // namespace halvo::shell::win32
