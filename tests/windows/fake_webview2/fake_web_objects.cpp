// The objects the fake runtime hands to the program's event handlers:
// requests and their headers, responses, the events' arguments and the
// deferral of a web-resource request.
#include <shlwapi.h>

#include "tests/windows/fake_webview2/fake_common.hpp"

namespace halvo::fake_webview2 {
namespace {

// Header names match whatever their case, by ordinal comparison rather than by locale rules. Both
// lengths are passed because a wstring_view need not end in a null. The size test comes first, so
// "Accept" and "Accept-Encoding" differ without a call to the system.
bool iequal(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                      static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Shared by the BOOL getters, so that each gets the same null check. A C++ bool passed as value
// converts to 1 or 0.
HRESULT copy_flag(BOOL value, BOOL* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Walks a list of headers, all of them or those of one name.
class HeaderIterator final : public ComObject<wv2::ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(HeaderList headers)
      : ComObject(&wv2::IID_ICoreWebView2HttpHeadersCollectionIterator), headers_(std::move(headers)) {}

  // Both outputs are cleared before anything can fail, so a caller may free them whatever the
  // result. The strings are copies that the caller owns and releases with CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (!name || !value) return E_POINTER;
    *name = nullptr;
    *value = nullptr;
    if (at_ >= headers_.size()) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    if (HRESULT r = copy_out(headers_[at_].first, name); FAILED(r)) return r;
    if (HRESULT r = copy_out(headers_[at_].second, value); FAILED(r)) {
      // The name was already copied when the value failed. It is freed here so that a failed call
      // leaves the caller with nothing to release.
      CoTaskMemFree(*name);
      *name = nullptr;
      return r;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    return copy_flag(at_ < headers_.size(), has);
  }
  // Moving past the last header is a success with has_next set to FALSE, not an error. With two
  // headers, the first call moves at_ from 0 to 1 and reports TRUE, the second moves it to 2 and
  // reports FALSE, and later calls leave it at 2.
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    if (!has_next) return E_POINTER;
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size();
    return S_OK;
  }

 private:
  // The iterator's own copy: headers set, added or removed in the collection during a walk neither
  // show up in it nor invalidate it.
  HeaderList headers_;
  // Index of the current header, from 0 to headers_.size(). The value headers_.size() means the
  // walk is over, which is also the starting state of an empty list.
  std::size_t at_ = 0;
};

// The new object's first reference goes to the ComPtr through adopt, so no extra AddRef is made.
// Callers that fill an out parameter detach it and so pass that one reference on.
ComPtr<wv2::ICoreWebView2HttpHeadersCollectionIterator> iterate(HeaderList headers) {
  return ComPtr<wv2::ICoreWebView2HttpHeadersCollectionIterator>::adopt(new HeaderIterator(std::move(headers)));
}

// Keeps every match in its original order, so a header that occurs several times yields several
// entries. No match gives an empty list.
HeaderList named(const HeaderList& headers, LPCWSTR name) {
  HeaderList found;
  for (const auto& header : headers) {
    if (iequal(header.first, name)) found.push_back(header);
  }
  return found;
}

// The lookups request and response headers share; each interface adds its
// own ways of changing them.
template <class Interface>
class HeaderCollection : public ComObject<Interface> {
 public:
  // Returns the first match only; GetHeaders gives the others when a name is repeated. A missing
  // name is ERROR_NOT_FOUND with a null value, which a caller can tell from a header whose value
  // is empty.
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    if (!name || !value) return E_POINTER;
    *value = nullptr;
    for (const auto& header : headers_) {
      if (iequal(header.first, name)) return copy_out(header.second, value);
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  // Unlike GetHeader, a name without a match is a success here: the caller gets an iterator that
  // has no current header.
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name,
                                       wv2::ICoreWebView2HttpHeadersCollectionIterator** out) override {
    if (!name || !out) return E_POINTER;
    *out = iterate(named(headers_, name)).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override {
    if (!name) return E_POINTER;
    return copy_flag(!named(headers_, name).empty(), value);
  }
  HRESULT STDMETHODCALLTYPE GetIterator(wv2::ICoreWebView2HttpHeadersCollectionIterator** out) override {
    if (!out) return E_POINTER;
    *out = iterate(headers_).detach();
    return S_OK;
  }

  const HeaderList& headers() const { return headers_; }

 protected:
  HeaderCollection(const IID* iid, HeaderList headers) : ComObject<Interface>(iid), headers_(std::move(headers)) {}

  // An ordered list rather than a map, because names may repeat and their order is kept. Derived
  // classes change it directly.
  HeaderList headers_;
};

class RequestHeaders final : public HeaderCollection<wv2::ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(HeaderList headers)
      : HeaderCollection(&wv2::IID_ICoreWebView2HttpRequestHeaders, std::move(headers)) {}

  // Replaces every header of that name, in any case, with a single one at the end of the list.
  // With A, B, A stored, setting "a" leaves B, a: the new spelling is kept and the position
  // changes.
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) override {
    if (!name || !value) return E_POINTER;
    std::erase_if(headers_, [&](const auto& header) { return iequal(header.first, name); });
    headers_.emplace_back(name, value);
    return S_OK;
  }
  // Removes all headers of the name. It succeeds even if there were none, so callers need not
  // check first.
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) override {
    if (!name) return E_POINTER;
    std::erase_if(headers_, [&](const auto& header) { return iequal(header.first, name); });
    return S_OK;
  }
};

class ResponseHeaders final : public HeaderCollection<wv2::ICoreWebView2HttpResponseHeaders> {
 public:
  explicit ResponseHeaders(HeaderList headers)
      : HeaderCollection(&wv2::IID_ICoreWebView2HttpResponseHeaders, std::move(headers)) {}

  // Adds without looking for an existing header of the name, so repeated ones such as Set-Cookie
  // stay separate entries in the order they were appended.
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override {
    if (!name || !value) return E_POINTER;
    headers_.emplace_back(name, value);
    return S_OK;
  }
};

class Request final : public ComObject<wv2::ICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method, HeaderList headers, std::string body)
      : ComObject(&wv2::IID_ICoreWebView2WebResourceRequest),
        uri_(std::move(uri)),
        method_(std::move(method)),
        headers_(ComPtr<wv2::ICoreWebView2HttpRequestHeaders>::adopt(new RequestHeaders(std::move(headers)))) {
    // A request without a body has no content stream.
    if (!body.empty()) {
      // SHCreateMemStream copies the bytes, so the stream does not depend on body, which is gone
      // once the constructor returns.
      content_ = ComPtr<IStream>::adopt(
          SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    }
  }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) override {
    if (!uri) return E_POINTER;
    uri_ = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return copy_out(method_, method); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) override {
    if (!method) return E_POINTER;
    method_ = method;
    return S_OK;
  }
  // The temporary ComPtr takes a reference of its own and detach hands it to the caller, who must
  // release it, while content_ keeps the member's reference. A request without a body answers S_OK
  // with a null stream, so callers have to test the pointer as well as the result. The other
  // getters that return a stored object work the same way.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content) return E_POINTER;
    *content = ComPtr<IStream>(content_).detach();
    return S_OK;
  }
  // Uses share, not adopt, because the caller keeps the reference it passed in and this object
  // needs another.
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = ComPtr<IStream>::share(content);
    return S_OK;
  }
  // Hands out the live collection, not a snapshot: a handler's SetHeader or RemoveHeader changes
  // the headers of this request for everyone who holds it.
  HRESULT STDMETHODCALLTYPE get_Headers(wv2::ICoreWebView2HttpRequestHeaders** headers) override {
    if (!headers) return E_POINTER;
    *headers = ComPtr<wv2::ICoreWebView2HttpRequestHeaders>(headers_).detach();
    return S_OK;
  }

 private:
  std::wstring uri_;
  std::wstring method_;
  ComPtr<wv2::ICoreWebView2HttpRequestHeaders> headers_;
  ComPtr<IStream> content_;
};

class Response final : public ComObject<wv2::ICoreWebView2WebResourceResponse> {
 public:
  Response(ComPtr<IStream> content, int status, std::wstring reason, HeaderList headers)
      : ComObject(&wv2::IID_ICoreWebView2WebResourceResponse),
        content_(std::move(content)),
        status_(status),
        reason_(std::move(reason)),
        headers_(ComPtr<wv2::ICoreWebView2HttpResponseHeaders>::adopt(new ResponseHeaders(std::move(headers)))) {}

  // Every caller gets the same stream object and therefore shares its read position. A reader that
  // needs the whole body has to seek to the start first, as describe_response does.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    if (!content) return E_POINTER;
    *content = ComPtr<IStream>(content_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override {
    content_ = ComPtr<IStream>::share(content);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(wv2::ICoreWebView2HttpResponseHeaders** headers) override {
    if (!headers) return E_POINTER;
    *headers = ComPtr<wv2::ICoreWebView2HttpResponseHeaders>(headers_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  // Stored as given, with no range check, and independent of the reason phrase: changing one
  // leaves the other as it was.
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override {
    status_ = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return copy_out(reason_, reason); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override {
    if (!reason) return E_POINTER;
    reason_ = reason;
    return S_OK;
  }

 private:
  ComPtr<IStream> content_;
  int status_;
  std::wstring reason_;
  ComPtr<wv2::ICoreWebView2HttpResponseHeaders> headers_;
};

class Deferral;

// The arguments of a WebResourceRequested event.
class ResourceArgs final : public ComObject<wv2::ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceArgs(ComPtr<wv2::ICoreWebView2WebResourceRequest> request, wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : ComObject(&wv2::IID_ICoreWebView2WebResourceRequestedEventArgs),
        request_(std::move(request)),
        context_(context) {}

  HRESULT STDMETHODCALLTYPE get_Request(wv2::ICoreWebView2WebResourceRequest** request) override {
    if (!request) return E_POINTER;
    *request = ComPtr<wv2::ICoreWebView2WebResourceRequest>(request_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(wv2::ICoreWebView2WebResourceResponse** response) override {
    if (!response) return E_POINTER;
    *response = ComPtr<wv2::ICoreWebView2WebResourceResponse>(response_).detach();
    return S_OK;
  }
  // The last response set before the request settles is the one delivered. Once settle has run the
  // result has already been reported, so a late response is logged as misuse and refused instead
  // of being silently lost.
  HRESULT STDMETHODCALLTYPE put_Response(wv2::ICoreWebView2WebResourceResponse* response) override {
    if (settled_) {
      log_event("fake_misuse", {{"what", "put_Response after the request was settled"}});
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    response_ = ComPtr<wv2::ICoreWebView2WebResourceResponse>::share(response);
    ++responses_set_;
    return S_OK;
  }
  // Defined after Deferral, since creating one needs its complete type.
  HRESULT STDMETHODCALLTYPE GetDeferral(wv2::ICoreWebView2Deferral** deferral) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    if (!context) return E_POINTER;
    *context = context_;
    return S_OK;
  }

  // Receives the final response, null if no handler set one, and whether a deferral was taken. It
  // is set by make_resource_request before any handler can see these arguments, and settle empties
  // it.
  std::function<void(wv2::ICoreWebView2WebResourceResponse*, bool)> finished;
  bool handlers_done = false;
  // Set by GetDeferral and not reset when the deferral completes. It tells
  // PendingRequest::handlers_done to leave the settling to the deferral, and it is passed on to
  // finished.
  bool deferred = false;
  bool settled_ = false;
  int responses_set_ = 0;

  // Ends the request once, whichever of handlers_done or Deferral::Complete arrives first. The
  // flag is set before the callback runs, so a call that comes back in from the callback returns
  // at once and a put_Response from there is refused. Moving the callback into a local also lets
  // go of what it captured as soon as the call is over.
  void settle() {
    if (settled_) return;
    settled_ = true;
    if (auto done = std::move(finished)) done(response_.get(), deferred);
  }

 private:
  ComPtr<wv2::ICoreWebView2WebResourceRequest> request_;
  wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  ComPtr<wv2::ICoreWebView2WebResourceResponse> response_;
};

class Deferral final : public ComObject<wv2::ICoreWebView2Deferral> {
 public:
  explicit Deferral(ComPtr<ResourceArgs> args) : ComObject(&wv2::IID_ICoreWebView2Deferral), args_(std::move(args)) {}

  // Accepts one completion, on the thread that took the deferral. A call from another thread is
  // logged and fails but leaves args_ in place, so the right thread can still complete the request
  // afterwards.
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!args_) {
      log_event("fake_misuse", {{"what", "a deferral completed twice"}});
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    if (GetCurrentThreadId() != thread_) {
      log_event("fake_misuse", {{"what", "a deferral completed on another thread"}});
      return RPC_E_WRONG_THREAD;
    }
    // Emptying args_ first is what marks this deferral as completed, even for a call made from
    // inside settle. The local reference keeps the arguments alive until settle has returned.
    ComPtr<ResourceArgs> args = std::move(args_);
    args->settle();
    return S_OK;
  }

 private:
  // Keeps the event's arguments alive after the handlers and the PendingRequest are gone. Null
  // means completed.
  ComPtr<ResourceArgs> args_;
  // Recorded when the object is built, which is inside GetDeferral, so it is the thread of the
  // handler that asked for it.
  DWORD thread_ = GetCurrentThreadId();
};

// A handler has to call this before it returns: handlers_done looks at deferred once all handlers
// have run, and settles the request if it is not set.
HRESULT STDMETHODCALLTYPE ResourceArgs::GetDeferral(wv2::ICoreWebView2Deferral** deferral) {
  if (!deferral) return E_POINTER;
  deferred = true;
  // adopt takes over a reference without adding one, so one is added here for the deferral to own.
  // Without it, the deferral's release would drop a reference that belongs to someone else.
  AddRef();
  *deferral = new Deferral(ComPtr<ResourceArgs>::adopt(this));
  return S_OK;
}

// The runtime's side of one request. Its user passes args() to the handlers and calls
// handlers_done() after the last of them; the outcome then comes through the finished callback,
// either within that call or later from a deferral.
class PendingRequest final : public ResourceRequest {
 public:
  explicit PendingRequest(ComPtr<ResourceArgs> args) : args_(std::move(args)) {}
  // A borrowed pointer, with no reference added: it is good for as long as this object lives,
  // unless the receiver takes its own reference.
  wv2::ICoreWebView2WebResourceRequestedEventArgs* args() override { return args_.get(); }
  void handlers_done() override {
    args_->handlers_done = true;
    // Without a deferral the request ends here, with or without a response. With one, Complete
    // does it, possibly already during the handler, in which case there is nothing left to do.
    if (!args_->deferred) args_->settle();
  }

 private:
  ComPtr<ResourceArgs> args_;
};

class MessageArgs final : public ComObject<wv2::ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring message)
      : ComObject(&wv2::IID_ICoreWebView2WebMessageReceivedEventArgs),
        source_(std::move(source)),
        message_(std::move(message)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return copy_out(source_, value); }
  // The page posted a string: its JSON form is the quoted string.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    // dump adds the quotes and escapes what JSON requires: the message a"b becomes "a\"b". The
    // text goes through UTF-8 because nlohmann::json stores its strings in that form.
    return copy_out(to_wide(nlohmann::json(to_utf8(message_)).dump()), value);
  }
  // Succeeds for every message, since only strings are carried here; the same text is available
  // unquoted from this method and quoted from get_WebMessageAsJson.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override { return copy_out(message_, value); }

 private:
  std::wstring source_;
  std::wstring message_;
};

class NavigationStartingArgs final : public ComObject<wv2::ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, UINT64 navigation)
      : ComObject(&wv2::IID_ICoreWebView2NavigationStartingEventArgs), uri_(std::move(uri)), navigation_(navigation) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return copy_flag(FALSE, value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return copy_flag(FALSE, value); }
  // Not provided by the fake. The output is still cleared, so a caller that ignores the result
  // sees null rather than an uninitialised pointer.
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(wv2::ICoreWebView2HttpRequestHeaders** headers) override {
    if (!headers) return E_POINTER;
    *headers = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return copy_flag(cancel_, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation) override {
    if (!navigation) return E_POINTER;
    *navigation = navigation_;
    return S_OK;
  }

  // Starts as FALSE, so a navigation goes ahead unless a handler cancels it. With several handlers
  // the last put_Cancel counts, and navigation_cancelled reads the result.
  BOOL cancel_ = FALSE;

 private:
  std::wstring uri_;
  UINT64 navigation_;
};

// Success and status are stored independently and not checked against each other, so the caller
// has to pass a pair that agrees. The navigation number should be the one given to the starting
// event, as that is how a handler matches the two.
class NavigationCompletedArgs final : public ComObject<wv2::ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(bool success, wv2::COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigation)
      : ComObject(&wv2::IID_ICoreWebView2NavigationCompletedEventArgs),
        success_(success),
        status_(status),
        navigation_(navigation) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override { return copy_flag(success_, success); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(wv2::COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation) override {
    if (!navigation) return E_POINTER;
    *navigation = navigation_;
    return S_OK;
  }

 private:
  BOOL success_;
  wv2::COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 navigation_;
};

class NewWindowArgs final : public ComObject<wv2::ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri)
      : ComObject(&wv2::IID_ICoreWebView2NewWindowRequestedEventArgs), uri_(std::move(uri)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  // Only the fact that a window was supplied is recorded. No reference to it is kept, which is why
  // get_NewWindow gives null even after this call.
  HRESULT STDMETHODCALLTYPE put_NewWindow(wv2::ICoreWebView2* window) override {
    new_window_ = window != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(wv2::ICoreWebView2** window) override {
    if (!window) return E_POINTER;
    *window = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return copy_flag(handled_, handled); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return copy_flag(TRUE, value); }
  // Deferrals are not offered for this event, so a handler must make its decision before it
  // returns.
  HRESULT STDMETHODCALLTYPE GetDeferral(wv2::ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    *deferral = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(wv2::ICoreWebView2WindowFeatures** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return E_NOTIMPL;
  }

  BOOL handled_ = FALSE;
  bool new_window_ = false;

 private:
  std::wstring uri_;
};

class ProcessFailedArgs final : public ComObject<wv2::ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : ComObject(&wv2::IID_ICoreWebView2ProcessFailedEventArgs), kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// The content-loading event's arguments: nothing the program reads.
class ContentLoadingArgs final : public ComObject<IUnknown> {
 public:
  ContentLoadingArgs() : ComObject(nullptr) {}
};

}  // namespace

// Splits "Name: value" lines into pairs, keeping order and repeated names. Lines may end in CRLF
// or a bare LF, and the last needs no ending. For "X-A: 1\r\nB:2", the first line is cut at index
// 7, loses its \r and gives X-A and 1; nine less one characters are removed, and the rest, "B:2",
// gives B and 2.
HeaderList parse_header_text(std::wstring_view text) {
  HeaderList headers;
  while (!text.empty()) {
    std::size_t end = text.find(L'\n');
    std::wstring_view line = text.substr(0, end);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    std::size_t colon = line.find(L':');
    if (colon != std::wstring_view::npos && colon > 0) {
      std::wstring_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == L' ' || value.front() == L'\t')) value.remove_prefix(1);
      headers.emplace_back(std::wstring(line.substr(0, colon)), std::wstring(value));
    } else if (!line.empty()) {
      log_event("fake_misuse", {{"what", "a response header line without a colon"}, {"line", to_utf8(line)}});
    }
    // No line feed was found, so this was the last line. Leaving here also keeps npos + 1, which
    // wraps to 0, from removing nothing and repeating the same line forever.
    if (end == std::wstring_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return headers;
}

ComPtr<wv2::ICoreWebView2WebResourceRequest> make_request(std::wstring uri, std::wstring method, HeaderList headers,
                                                          std::string body) {
  return ComPtr<wv2::ICoreWebView2WebResourceRequest>::adopt(
      new Request(std::move(uri), std::move(method), std::move(headers), std::move(body)));
}

ComPtr<wv2::ICoreWebView2WebResourceResponse> make_response(ComPtr<IStream> content, int status,
                                                            std::wstring reason, HeaderList headers) {
  return ComPtr<wv2::ICoreWebView2WebResourceResponse>::adopt(
      new Response(std::move(content), status, std::move(reason), std::move(headers)));
}

// Turns a response into JSON with status, headers, has_content and body, plus reason when it can
// be read. It uses only the COM interface, as a real consumer would, and needs a non-null
// response. Reading the body moves the position of the stream, which the response still holds.
nlohmann::json describe_response(wv2::ICoreWebView2WebResourceResponse* response) {
  nlohmann::json out = nlohmann::json::object();
  int status = 0;
  response->get_StatusCode(&status);
  out["status"] = status;
  LPWSTR reason = nullptr;
  if (SUCCEEDED(response->get_ReasonPhrase(&reason)) && reason) out["reason"] = to_utf8(reason);
  // CoTaskMemFree accepts null, so this needs no test when the getter failed. The same holds for
  // the name and value below.
  CoTaskMemFree(reason);

  nlohmann::json headers = nlohmann::json::array();
  ComPtr<wv2::ICoreWebView2HttpResponseHeaders> collection;
  ComPtr<wv2::ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (SUCCEEDED(response->get_Headers(collection.put())) && collection &&
      SUCCEEDED(collection->GetIterator(iterator.put())) && iterator) {
    BOOL has = FALSE;
    while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
      LPWSTR name = nullptr;
      LPWSTR value = nullptr;
      if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
        // Each header becomes a two-element array, not an object member, so repeated names and
        // their order survive in the output.
        headers.push_back({to_utf8(name ? name : L""), to_utf8(value ? value : L"")});
      }
      CoTaskMemFree(name);
      CoTaskMemFree(value);
      BOOL next = FALSE;
      // Stops on a failed move too; otherwise the loop could read the same header again without
      // end.
      if (FAILED(iterator->MoveNext(&next)) || !next) break;
    }
  }
  out["headers"] = std::move(headers);

  // The page reads the body from the start of the stream.
  std::string body;
  ComPtr<IStream> content;
  if (SUCCEEDED(response->get_Content(content.put())) && content) {
    LARGE_INTEGER start{};
    // The producer may have left the position at the end after writing, and reading from there
    // would give an empty body.
    content->Seek(start, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    // Set for a stream of zero bytes as well, which separates an empty body from a response with
    // no stream; body is "" in both.
    out["has_content"] = true;
  } else {
    out["has_content"] = false;
  }
  out["body"] = body;
  return out;
}

std::shared_ptr<ResourceRequest> make_resource_request(
    ComPtr<wv2::ICoreWebView2WebResourceRequest> request, wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    std::function<void(wv2::ICoreWebView2WebResourceResponse*, bool deferred)> finished) {
  auto args = ComPtr<ResourceArgs>::adopt(new ResourceArgs(std::move(request), context));
  // Installed before the arguments can reach a handler, so that no way of settling the request can
  // miss it.
  args->finished = std::move(finished);
  return std::make_shared<PendingRequest>(std::move(args));
}

ComPtr<wv2::ICoreWebView2WebMessageReceivedEventArgs> make_message_args(std::wstring source, std::wstring message) {
  return ComPtr<wv2::ICoreWebView2WebMessageReceivedEventArgs>::adopt(
      new MessageArgs(std::move(source), std::move(message)));
}

ComPtr<wv2::ICoreWebView2NavigationStartingEventArgs> make_navigation_starting_args(std::wstring uri,
                                                                                  UINT64 navigation) {
  return ComPtr<wv2::ICoreWebView2NavigationStartingEventArgs>::adopt(
      new NavigationStartingArgs(std::move(uri), navigation));
}

// Meant to be asked after the handlers have run. A failed getter counts as not cancelled.
bool navigation_cancelled(wv2::ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL cancel = FALSE;
  return SUCCEEDED(args->get_Cancel(&cancel)) && cancel;
}

ComPtr<wv2::ICoreWebView2NavigationCompletedEventArgs> make_navigation_completed_args(
    bool success, wv2::COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 navigation) {
  return ComPtr<wv2::ICoreWebView2NavigationCompletedEventArgs>::adopt(
      new NavigationCompletedArgs(success, status, navigation));
}

ComPtr<IUnknown> make_content_loading_args() { return ComPtr<IUnknown>::adopt(new ContentLoadingArgs()); }

ComPtr<wv2::ICoreWebView2ProcessFailedEventArgs> make_process_failed_args(wv2::COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  return ComPtr<wv2::ICoreWebView2ProcessFailedEventArgs>::adopt(new ProcessFailedArgs(kind));
}

ComPtr<wv2::ICoreWebView2NewWindowRequestedEventArgs> make_new_window_args(std::wstring uri) {
  return ComPtr<wv2::ICoreWebView2NewWindowRequestedEventArgs>::adopt(new NewWindowArgs(std::move(uri)));
}

// Returns handled first, then whether a window was supplied. The cast is unchecked, so args must
// come from make_new_window_args; another implementation of the interface would be undefined
// behaviour.
std::pair<bool, bool> new_window_outcome(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) {
  auto* own = static_cast<NewWindowArgs*>(args);
  return {own->handled_ != FALSE, own->new_window_};
}

}  // namespace halvo::fake_webview2
