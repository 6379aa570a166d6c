// Custom-scheme requests on WebView2: read on the main thread, deferred,
// handed to the scheme's handler and answered from any thread.
#include "shell/win32/webview2/scheme.hpp"

#include <shlwapi.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "shell/win32/text.hpp"
#include "shell/win32/webview2/handler.hpp"

namespace halvo::shell {

// Answers false because pages here reach a scheme through an ordinary http address, the one
// custom_scheme_base builds, and not through an address that starts with the scheme's own name.
bool custom_schemes_use_own_name() { return false; }

std::string custom_scheme_base(const std::string& scheme) { return "http://" + scheme + ".localhost/"; }

}  // namespace halvo::shell

namespace halvo::shell::win32 {
namespace {

constexpr const char* kHandlerFailed = "The program failed to handle this request.";
constexpr std::string_view kSuffix = ".localhost";

// Folds only A to Z, so the result does not depend on the locale, and bytes outside ASCII have to
// match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Takes over a string the web view allocated: the guard frees it on return, also when the
// conversion throws. A null pointer gives an empty string.
std::string take_string(LPWSTR raw) {
  CoTaskString owned(raw);
  return raw ? to_utf8(raw) : std::string();
}

// The first Content-Length decides, and later ones are not looked at. No value means that there is
// no usable length, which is not the same as zero: read_scheme_request then goes by the stream
// alone.
std::optional<std::uint64_t> content_length(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (!ascii_iequal(name, "Content-Length")) continue;
    // Nineteen digits always fit: 9999999999999999999 is below the 64-bit maximum of
    // 18446744073709551615. A twentieth digit could wrap the sum around and make a huge length
    // look small.
    if (value.empty() || value.size() > 19) return std::nullopt;
    std::uint64_t length = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return length;
  }
  return std::nullopt;
}

// TooLarge does not fail the request, which still goes to its handler with body_too_large set.
// Failed ends it with a 500 answer.
enum class BodyRead { Complete, TooLarge, Failed };

// Reads the whole stream, or stops as soon as it proves longer than the
// limit. The stream's own size, where it tells it, refuses a large body
// before any of it is read.
BodyRead read_body(IStream* stream, std::size_t limit, std::string& body) {
  STATSTG stat{};
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart > limit) return BodyRead::TooLarge;
  // The check above has already refused a told size over the limit, so the limit also bounds this
  // reservation. The size is only a hint; the loop counts the bytes that really arrive.
  if (stat.cbSize.QuadPart > 0) body.reserve(static_cast<std::size_t>(stat.cbSize.QuadPart));
  char buffer[64 * 1024];
  while (true) {
    ULONG got = 0;
    HRESULT result = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(result)) return BodyRead::Failed;
    // append trusts this count, so one larger than the buffer would make it read past the buffer's
    // end.
    if (got > sizeof buffer) return BodyRead::Failed;
    // Tested before the append, so the body never grows past the limit. With a limit of 100000, a
    // first chunk of 65536 is kept and a second one, making 131072, drops everything. A body of
    // exactly the limit passes.
    if (body.size() + got > limit) {
      body.clear();
      body.shrink_to_fit();
      return BodyRead::TooLarge;
    }
    body.append(buffer, got);
    // S_FALSE or a short read of zero bytes ends the stream.
    if (got == 0 || result == S_FALSE) return BodyRead::Complete;
  }
}

// A failure on the way ends the list early and does not fail the request: the caller gets the
// headers gathered so far.
Headers read_headers(wv2::ICoreWebView2WebResourceRequest* request) {
  Headers headers;
  ComPtr<wv2::ICoreWebView2HttpRequestHeaders> collection;
  if (FAILED(request->get_Headers(collection.put())) || !collection) return headers;
  ComPtr<wv2::ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (FAILED(collection->GetIterator(iterator.put())) || !iterator) return headers;
  BOOL has_current = FALSE;
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&has_current)) && has_current) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    HRESULT result = iterator->GetCurrentHeader(&name, &value);
    // Both strings are taken over before the result is checked, so whatever the call handed out is
    // freed even when it failed.
    std::string name_text = take_string(name);
    std::string value_text = take_string(value);
    if (FAILED(result)) break;
    headers.emplace_back(std::move(name_text), std::move(value_text));
    BOOL has_next = FALSE;
    if (FAILED(iterator->MoveNext(&has_next)) || !has_next) break;
  }
  return headers;
}

// The length of 3 is spelled out because the literal would otherwise end at its NUL. A line break
// let through here would start a new line in the text response_header_text joins, and so a header
// of its own.
bool safe_header_text(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void answer_failure(const std::shared_ptr<PendingWebResource>& pending, std::string message) {
  PendingWebResource::answer(pending, {500, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(message)});
}

}  // namespace

std::wstring scheme_request_filter(const std::string& scheme) {
  return to_wide_lossy(custom_scheme_base(scheme)) + L"*";
}

const std::pair<std::string, SchemeHandler>* scheme_of_address(
    std::string_view uri, const std::vector<std::pair<std::string, SchemeHandler>>& schemes) {
  constexpr std::string_view kScheme = "http://";
  if (uri.size() < kScheme.size() || !ascii_iequal(uri.substr(0, kScheme.size()), kScheme)) return nullptr;
  uri.remove_prefix(kScheme.size());
  std::string_view host = uri.substr(0, uri.find_first_of("/?#"));
  // The size is tested first: it keeps the subtraction from wrapping below zero and refuses a bare
  // ".localhost", which names no scheme.
  if (host.size() <= kSuffix.size() || !ascii_iequal(host.substr(host.size() - kSuffix.size()), kSuffix)) {
    return nullptr;
  }
  host.remove_suffix(kSuffix.size());
  for (const auto& entry : schemes) {
    if (ascii_iequal(entry.first, host)) return &entry;
  }
  return nullptr;
}

// The outcome starts as NotOurs, turns to Failed once the scheme is known and becomes Read only at
// the end, so an early return already carries the right one. A request whose address cannot be
// read counts as NotOurs.
ReadRequest read_scheme_request(wv2::ICoreWebView2WebResourceRequest* request,
                                const std::vector<std::pair<std::string, SchemeHandler>>& schemes,
                                std::size_t max_body) {
  ReadRequest read;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) {
    CoTaskString owned(uri);
    return read;
  }
  read.request.uri = take_string(uri);
  read.scheme = scheme_of_address(read.request.uri, schemes);
  if (!read.scheme) return read;

  read.outcome = ReadRequest::Outcome::Failed;
  LPWSTR method = nullptr;
  HRESULT method_result = request->get_Method(&method);
  read.request.method = take_string(method);
  if (FAILED(method_result) || read.request.method.empty()) read.request.method = "GET";
  read.request.headers = read_headers(request);

  // A declared length over the limit settles the matter without touching the stream. A missing,
  // malformed or smaller one proves nothing, so read_body still counts for itself.
  if (auto length = content_length(read.request.headers); length && *length > max_body) {
    read.request.body_too_large = true;
  } else {
    ComPtr<IStream> content;
    if (FAILED(request->get_Content(content.put()))) {
      read.error = "the request body could not be read";
      return read;
    }
    // No stream at all means a request without a body, not a failure.
    if (content) {
      switch (read_body(content.get(), max_body, read.request.body)) {
        case BodyRead::Complete:
          break;
        case BodyRead::TooLarge:
          read.request.body_too_large = true;
          break;
        case BodyRead::Failed:
          // The part read before the failure is dropped, so a cut-off body is not taken for a
          // whole one.
          read.request.body.clear();
          read.error = "the request body could not be read";
          return read;
      }
    }
  }
  read.outcome = ReadRequest::Outcome::Read;
  return read;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::wstring response_header_text(const Headers& headers) {
  std::wstring text;
  for (const auto& [name, value] : headers) {
    if (name.empty() || !safe_header_text(name) || !safe_header_text(value)) continue;
    // The break goes in front of each kept header but the first, so a skipped header leaves no
    // blank line: A=1, a nameless one and B=2 give "A: 1", CR LF, "B: 2".
    if (!text.empty()) text += L"\r\n";
    text += to_wide_lossy(name);
    text += L": ";
    text += to_wide_lossy(value);
  }
  return text;
}

Result<ComPtr<wv2::ICoreWebView2WebResourceResponse>> make_web_resource_response(
    wv2::ICoreWebView2Environment* environment, const SchemeResponse& response) {
  // The stream takes its size as a UINT, and the cast below would silently cut a longer body.
  // SHCreateMemStream copies the bytes, so the response need not outlive this call.
  if (response.body.size() > UINT_MAX) return Error{"the response body is too large"};
  ComPtr<IStream> stream = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(response.body.data()), static_cast<UINT>(response.body.size())));
  if (!stream) return hresult_error(E_OUTOFMEMORY);
  std::wstring reason = to_wide_lossy(reason_phrase(response.status));
  std::wstring headers = response_header_text(response.headers);
  ComPtr<wv2::ICoreWebView2WebResourceResponse> made;
  HRESULT result =
      environment->CreateWebResourceResponse(stream.get(), response.status, reason.c_str(), headers.c_str(), made.put());
  // Success without an object is turned into an error too, so a good result always holds a
  // response.
  if (FAILED(result) || !made) return hresult_error(FAILED(result) ? result : E_POINTER);
  return made;
}

PendingWebResource::PendingWebResource(ComPtr<wv2::ICoreWebView2WebResourceRequestedEventArgs> args,
                                       ComPtr<wv2::ICoreWebView2Deferral> deferral,
                                       ComPtr<wv2::ICoreWebView2Environment> environment, MainThreadPost post,
                                       DWORD main_thread)
    : objects_{std::move(args), std::move(deferral), std::move(environment)},
      post_(std::move(post)),
      main_thread_(main_thread) {}

PendingWebResource::~PendingWebResource() {
  if (!objects_.args && !objects_.deferral && !objects_.environment) return;  // answered
  if (GetCurrentThreadId() == main_thread_ || !post_) return;  // objects_ are released here
  // Unanswered, and the last responder went on another thread: the web
  // view's objects are released where they live.
  auto objects = std::make_shared<Objects>(std::move(objects_));
  try {
    post_([objects]() mutable { objects.reset(); });
  } catch (...) {
    report_callback_failure("releasing an unanswered request");
  }
}

void PendingWebResource::answer(const std::shared_ptr<PendingWebResource>& self, SchemeResponse response) {
  // The exchange is atomic: of two threads answering at once, exactly one sees false and goes on.
  if (self->answered_.exchange(true)) return;
  if (GetCurrentThreadId() == self->main_thread_) return self->finish(std::move(response));
  // The task holds `self`, so the request stays alive until finish has run, even if the responder
  // is dropped meanwhile.
  self->post_([self, response = std::move(response)]() mutable { self->finish(std::move(response)); });
}

// Runs on the main thread, once per request, since answer lets one call through. The response has
// to be set before the deferral completes, because completing it hands the event back to the web
// view.
void PendingWebResource::finish(SchemeResponse response) noexcept {
  try {
    auto made = make_web_resource_response(objects_.environment.get(), response);
    if (!made) {
      std::fprintf(stderr, "halvo-connect: answering a custom scheme request failed: %s\n", made.error().c_str());
      // A second try with a small plain answer, for a response that could not be built, such as
      // one with a body over UINT_MAX. If this fails as well, the deferral completes without a
      // response.
      made = make_web_resource_response(objects_.environment.get(),
                                        {500, {{"Content-Type", "text/plain; charset=utf-8"}}, kHandlerFailed});
    }
    if (made) objects_.args->put_Response(made.value().get());
  } catch (...) {
    report_callback_failure("answering a custom scheme request");
  }
  // Outside the try block on purpose: a failed answer must still end the deferral, or the page's
  // request would stay pending.
  if (objects_.deferral) objects_.deferral->Complete();
  // Releases the web view's objects on this thread and leaves the members empty, which the
  // destructor reads as answered. The last responder may then go away on any thread.
  objects_ = {};
}

// Copies of the responder share one pending request, so they have one answer between them.
SchemeResponder make_web_resource_responder(std::shared_ptr<PendingWebResource> pending) {
  return [pending = std::move(pending)](SchemeResponse response) {
    PendingWebResource::answer(pending, std::move(response));
  };
}

bool serve_scheme_request(wv2::ICoreWebView2WebResourceRequestedEventArgs* args, const SchemeRouting& routing) {
  ComPtr<wv2::ICoreWebView2WebResourceRequest> request;
  if (!routing.schemes || FAILED(args->get_Request(request.put())) || !request) return false;
  ReadRequest read = read_scheme_request(request.get(), *routing.schemes, routing.max_body);
  if (read.outcome == ReadRequest::Outcome::NotOurs) return false;

  // Deferred only now that the request is known to be the program's; any other has already gone
  // back to the web view untouched.
  ComPtr<wv2::ICoreWebView2Deferral> deferral;
  args->GetDeferral(deferral.put());
  // The event's arguments are kept along with the deferral because the answer may come long after
  // this function has returned.
  auto pending = std::make_shared<PendingWebResource>(ComPtr<wv2::ICoreWebView2WebResourceRequestedEventArgs>::share(args),
                                                      std::move(deferral), routing.environment, routing.post,
                                                      routing.main_thread);
  if (read.outcome == ReadRequest::Outcome::Failed) {
    answer_failure(pending, read.error);
    return true;
  }
  read.request.webview_label = routing.webview_label;
  read.request.document = routing.document;
  try {
    // read.scheme points into routing.schemes, so that vector has to stay unchanged until the
    // handler is called. The handler may use the responder before it returns; on this thread the
    // answer is then finished inside the call.
    read.scheme->second(std::move(read.request), make_web_resource_responder(pending));
  } catch (...) {
    report_callback_failure("a custom scheme's handler");
    // If the handler had already answered before it threw, that answer stands and this one is
    // dropped.
    answer_failure(pending, kHandlerFailed);
  }
  return true;
}

}  // namespace halvo::shell::win32
