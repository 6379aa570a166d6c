// Custom-scheme requests between WebView2's objects and the shell's
// requests and responses, with the web view's objects played by small COM
// objects of the test.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shell/win32/webview2/scheme.hpp"

namespace halvo::shell::win32 {
namespace {

// Reference counting and QueryInterface for one interface.
template <class Interface>
class Fake : public Interface {
 public:
  // The id is passed in because the template has no way to derive it from the interface type.
  // QueryInterface answers to this id and to IUnknown.
  explicit Fake(const IID& iid) : iid_(iid) {}
  // Release deletes through this base, so the destructor must be virtual for the strings, streams
  // and pointers of the derived fakes to be freed.
  virtual ~Fake() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      // The pointer handed out counts as a reference of its own, which the caller has to release.
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // The new count is kept in a local, because the object may be gone by the time it is returned
  // and another thread could change the counter in between.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references;
    if (left == 0) delete this;
    return left;
  }
  // Starts at one for whoever calls new. That is why new objects are wrapped with ComPtr's adopt,
  // or handed straight to an out parameter, without a further AddRef.
  std::atomic<ULONG> references{1};

 private:
  IID iid_;
};

// Strings returned through COM are freed by the receiver with CoTaskMemFree, so they must come
// from the matching allocator. The extra character is the terminator: GET needs four wide
// characters.
LPWSTR co_string(const std::wstring& text) {
  auto* memory = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::memcpy(memory, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return memory;
}

using WideHeaders = std::vector<std::pair<std::wstring, std::wstring>>;

// Walks its own copy of the headers, so it stays valid after the collection that made it has been
// released.
class FakeIterator final : public Fake<wv2::ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit FakeIterator(WideHeaders headers)
      : Fake(wv2::IID_ICoreWebView2HttpHeadersCollectionIterator), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    // Past the end the out pointers are left untouched, so a caller that ignores the result would
    // read whatever they held before.
    if (at_ >= headers_.size()) return E_FAIL;
    *name = co_string(headers_[at_].first);
    *value = co_string(headers_[at_].second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) override {
    // The position stops at the end, so further calls keep reporting FALSE. With two headers, the
    // first call moves to index 1 and reports TRUE, the second reaches 2 and reports FALSE.
    if (at_ < headers_.size()) ++at_;
    *has_next = at_ < headers_.size();
    return S_OK;
  }

 private:
  WideHeaders headers_;
  std::size_t at_ = 0;
};

// Lookup by name is refused and enumeration is the one way to the headers. Code that asked by name
// would fail here, and enumeration is what preserves duplicates and their order.
class FakeHeaders final : public Fake<wv2::ICoreWebView2HttpRequestHeaders> {
 public:
  explicit FakeHeaders(WideHeaders headers) : Fake(wv2::IID_ICoreWebView2HttpRequestHeaders), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR, LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, wv2::ICoreWebView2HttpHeadersCollectionIterator**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) override { return E_NOTIMPL; }
  // The new iterator's initial reference passes to the caller. Each call starts again at the first
  // header.
  HRESULT STDMETHODCALLTYPE GetIterator(wv2::ICoreWebView2HttpHeadersCollectionIterator** out) override {
    *out = new FakeIterator(headers_);
    return S_OK;
  }

 private:
  WideHeaders headers_;
};

// A memory stream that counts the bytes read from it, and can hide its size
// or fail its reads.
class CountingStream final : public Fake<IStream> {
 public:
  // SHCreateMemStream copies the bytes, so the string passed in may be a temporary. The returned
  // stream already carries one reference, which adopt takes over.
  CountingStream(const std::string& bytes, bool tells_size, bool fails)
      : Fake(IID_IStream),
        inner_(ComPtr<IStream>::adopt(
            SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())))),
        tells_size_(tells_size),
        fails_(fails) {}
  // Lets a test prove that a refused body was left alone, or that reading stopped early. It counts
  // the bytes delivered, not the bytes asked for.
  std::atomic<std::size_t> bytes_read{0};

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* got) override {
    if (fails_) return E_FAIL;
    // Reads into a local count because callers may pass null for got, and the total must be kept
    // in that case too.
    ULONG read = 0;
    HRESULT result = inner_->Read(buffer, size, &read);
    bytes_read += read;
    if (got) *got = read;
    return result;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_->Seek(move, origin, position);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    // Without Stat the reader cannot refuse a body by its announced size and has to count while
    // reading, which is the path the unknown size test needs.
    if (!tells_size_) return E_NOTIMPL;
    return inner_->Stat(stat, flags);
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ComPtr<IStream> inner_;
  bool tells_size_;
  bool fails_;
};

// Plays the web view's side of a request: the getters return fresh copies or new references, and
// the setters are refused because the code under test has no need to alter a request.
class FakeRequest final : public Fake<wv2::ICoreWebView2WebResourceRequest> {
 public:
  FakeRequest(std::wstring uri, std::wstring method, WideHeaders headers, ComPtr<IStream> content)
      : Fake(wv2::IID_ICoreWebView2WebResourceRequest),
        uri_(std::move(uri)),
        method_(std::move(method)),
        headers_(std::move(headers)),
        content_(std::move(content)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = co_string(method_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  // Copying the smart pointer adds a reference and detach passes it to the caller. A request
  // without a body yields a null stream together with S_OK, so success alone does not mean there
  // is content.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = ComPtr<IStream>(content_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  // Each call creates a new collection, whose first reference belongs to the caller.
  HRESULT STDMETHODCALLTYPE get_Headers(wv2::ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new FakeHeaders(headers_);
    return S_OK;
  }

 private:
  std::wstring uri_;
  std::wstring method_;
  WideHeaders headers_;
  ComPtr<IStream> content_;
};

// The tests read the plain fields directly. Every interface method is refused, so status, reason
// and headers have to be given when the response is created, not set on it afterwards.
class FakeResponse final : public Fake<wv2::ICoreWebView2WebResourceResponse> {
 public:
  FakeResponse() : Fake(wv2::IID_ICoreWebView2WebResourceResponse) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(wv2::ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

// Makes responses and keeps what it was given.
class FakeEnvironment final : public Fake<wv2::ICoreWebView2Environment> {
 public:
  FakeEnvironment() : Fake(wv2::IID_ICoreWebView2Environment) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, wv2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      wv2::ICoreWebView2WebResourceResponse** out) override {
    auto* response = new FakeResponse();
    response->status = status;
    // Null texts are stored as empty ones, so the tests cannot tell the two apart and do not
    // depend on which is passed.
    response->reason = reason ? reason : L"";
    response->headers = headers ? headers : L"";
    // The content is read here, when the response is created, in pieces of up to 4096 bytes until
    // a read delivers nothing. The stream must not be null, even for an empty body, and must stand
    // at its start or the beginning would be missing.
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) response->body.append(buffer, got);
    *out = response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(wv2::ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }
};

// Counts completions instead of noting just that one happened, so that completing twice is caught
// as well.
class FakeDeferral final : public Fake<wv2::ICoreWebView2Deferral> {
 public:
  FakeDeferral() : Fake(wv2::IID_ICoreWebView2Deferral) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++completed;
    return S_OK;
  }
  std::atomic<int> completed{0};
};

class FakeArgs final : public Fake<wv2::ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeArgs(ComPtr<wv2::ICoreWebView2WebResourceRequest> request)
      : Fake(wv2::IID_ICoreWebView2WebResourceRequestedEventArgs), request_(std::move(request)) {
    // The arguments keep one reference of their own. A count of 1 therefore means that the code
    // under test has let go of the deferral.
    deferral_ = ComPtr<FakeDeferral>::adopt(new FakeDeferral());
  }
  HRESULT STDMETHODCALLTYPE get_Request(wv2::ICoreWebView2WebResourceRequest** request) override {
    *request = ComPtr<wv2::ICoreWebView2WebResourceRequest>(request_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(wv2::ICoreWebView2WebResourceResponse**) override { return E_NOTIMPL; }
  // The cast is valid because the responses in these tests come from FakeEnvironment. The caller
  // keeps its reference, so a new one is taken here. A second answer would replace the first,
  // which is why the calls are counted too.
  HRESULT STDMETHODCALLTYPE put_Response(wv2::ICoreWebView2WebResourceResponse* response) override {
    ++responses;
    response_ = ComPtr<FakeResponse>::share(static_cast<FakeResponse*>(response));
    return S_OK;
  }
  // Hands out the same deferral on each call with a reference added, so its counters cover all
  // uses.
  HRESULT STDMETHODCALLTYPE GetDeferral(wv2::ICoreWebView2Deferral** deferral) override {
    ++deferrals_taken;
    *deferral = ComPtr<wv2::ICoreWebView2Deferral>::share(deferral_.get()).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = wv2::COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
    return S_OK;
  }
  FakeDeferral& deferral() { return *deferral_.get(); }
  // Null until put_Response has been called, so the tests check the number of responses before
  // they look inside.
  FakeResponse* response() { return response_.get(); }
  // Plain integers are sufficient because the web view's objects are meant to be used on the main
  // thread, which is the test's own thread here.
  int responses = 0;
  int deferrals_taken = 0;

 private:
  ComPtr<wv2::ICoreWebView2WebResourceRequest> request_;
  ComPtr<FakeDeferral> deferral_;
  ComPtr<FakeResponse> response_;
};

// A null body stands for a request without a content stream, which is not the same as a stream of
// zero bytes.
ComPtr<wv2::ICoreWebView2WebResourceRequest> make_request(const std::wstring& uri, const std::wstring& method,
                                                          WideHeaders headers, ComPtr<IStream> body = nullptr) {
  return ComPtr<wv2::ICoreWebView2WebResourceRequest>::adopt(
      new FakeRequest(uri, method, std::move(headers), std::move(body)));
}

ComPtr<CountingStream> make_stream(const std::string& bytes, bool tells_size = true, bool fails = false) {
  return ComPtr<CountingStream>::adopt(new CountingStream(bytes, tells_size, fails));
}

// Adds a reference for the request while the caller keeps its CountingStream, whose byte count is
// still needed after the request is gone.
ComPtr<IStream> as_stream(const ComPtr<CountingStream>& stream) { return ComPtr<IStream>::share(stream.get()); }

// The handlers do nothing because the tests using this list look at names and parsing and never
// call them.
std::vector<std::pair<std::string, SchemeHandler>> two_schemes() {
  return {{"ipc", [](SchemeRequest, SchemeResponder) {}}, {"shell", [](SchemeRequest, SchemeResponder) {}}};
}

// Covers how a scheme is turned into an address and recognized again. A custom scheme is carried
// by plain http on a host made of its name and .localhost, so matching has to look at the host
// alone.
TEST(WebView2Schemes, AddressesAndFilters) {
  EXPECT_FALSE(custom_schemes_use_own_name());
  EXPECT_EQ(custom_scheme_base("ipc"), "http://ipc.localhost/");
  EXPECT_EQ(scheme_request_filter("shell"), L"http://shell.localhost/*");

  auto schemes = two_schemes();
  // The host must match as a whole, ignoring case, and may be followed by a path, a query or
  // nothing. A longer host that merely starts or ends with the right text, a port, a user name,
  // https or the name inside the path must all fail, or foreign addresses would reach the shell's
  // handlers.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"http://ipc.localhost/greet", "ipc"},
      {"http://shell.localhost/index.html", "shell"},
      {"http://ipc.localhost", "ipc"},
      {"http://ipc.localhost?x=1", "ipc"},
      {"HTTP://IPC.LOCALHOST/plugin%3Aopener%7Copen_url", "ipc"},
      {"http://asset.localhost/x", nullptr},
      {"http://localhost/", nullptr},
      {"http://.localhost/", nullptr},
      {"https://ipc.localhost/greet", nullptr},
      {"http://ipc.localhost.example.com/", nullptr},
      {"http://ipc.localhost:8080/", nullptr},
      {"http://user@ipc.localhost/", nullptr},
      {"http://xipc.localhost/", nullptr},
      {"http://example.com/ipc.localhost/", nullptr},
      {"ipc://localhost/greet", nullptr},
      {"", nullptr},
  };
  for (const auto& [uri, scheme] : cases) {
    SCOPED_TRACE(uri);
    const auto* found = scheme_of_address(uri, schemes);
    if (!scheme) {
      EXPECT_EQ(found, nullptr);
    } else {
      // Stops the test on a null result, which the next line would otherwise dereference.
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->first, scheme);
    }
  }
}

TEST(WebView2Schemes, ReadsRequests) {
  auto schemes = two_schemes();
  // 3 << 20 is 3,145,728 bytes, too much for a single small read. Its row uses exactly this size
  // as the limit, so a body equal to the limit has to be accepted.
  const std::string large(3 << 20, 'x');
  struct Case {
    const char* name;
    std::wstring uri;
    std::wstring method;
    WideHeaders headers;
    std::optional<std::string> body;  // no content stream when absent
    std::size_t limit;
    // For NotOurs the expected fields below are placeholders and are not compared.
    ReadRequest::Outcome outcome;
    std::string expected_method;
    Headers expected_headers;
    std::string expected_body;
    // Goes with an empty expected body: the request is still read and delivered, with a mark in
    // place of its content.
    bool too_large;
  };
  // The size rows reach the same refusal in two ways: 101 bytes against a limit of 100, and a
  // header announcing 5000 for a stream of 10 bytes, where the announcement alone is enough. In
  // the text rows UTF-16 becomes UTF-8, and the lone surrogate D800 turns into the replacement
  // character, bytes EF BF BD.
  const std::vector<Case> cases = {
      {"GET without body", L"http://ipc.localhost/greet", L"GET", {{L"Origin", L"https://app.example.com"}},
       std::nullopt, 100, ReadRequest::Outcome::Read, "GET", {{"Origin", "https://app.example.com"}}, "", false},
      {"POST with JSON", L"http://ipc.localhost/greet", L"POST",
       {{L"Content-Type", L"application/json"}, {L"Shell-Callback", L"+7"}}, std::string("{\"name\":\"x\"}"), 100,
       ReadRequest::Outcome::Read, "POST", {{"Content-Type", "application/json"}, {"Shell-Callback", "+7"}},
       "{\"name\":\"x\"}", false},
      {"duplicate headers keep their order", L"http://ipc.localhost/a", L"POST",
       {{L"X-Dup", L"1"}, {L"Accept", L"*/*"}, {L"X-Dup", L"2"}}, std::string(), 100, ReadRequest::Outcome::Read,
       "POST", {{"X-Dup", "1"}, {"Accept", "*/*"}, {"X-Dup", "2"}}, "", false},
      {"non-ASCII and unpaired surrogates", L"http://ipc.localhost/caf\u00e9", L"POST",
       {{L"X-Name", L"caf\u00e9 \u65e5"}, {L"X-Bad", std::wstring(L"a") + wchar_t(0xD800) + L"b"}}, std::string(), 100,
       ReadRequest::Outcome::Read, "POST",
       {{"X-Name", "caf\xc3\xa9 \xe6\x97\xa5"}, {"X-Bad", "a\xef\xbf\xbd" "b"}}, "", false},
      {"binary body", L"http://ipc.localhost/bytes", L"POST", {}, std::string("\0\x01\xff\x80", 4), 100,
       ReadRequest::Outcome::Read, "POST", {}, std::string("\0\x01\xff\x80", 4), false},
      {"large body under the limit", L"http://shell.localhost/upload", L"PUT", {}, large, large.size(),
       ReadRequest::Outcome::Read, "PUT", {}, large, false},
      {"body one byte over the limit", L"http://ipc.localhost/x", L"POST", {}, std::string(101, 'b'), 100,
       ReadRequest::Outcome::Read, "POST", {}, "", true},
      {"Content-Length over the limit", L"http://ipc.localhost/x", L"POST", {{L"Content-Length", L"5000"}},
       std::string(10, 'b'), 100, ReadRequest::Outcome::Read, "POST", {{"Content-Length", "5000"}}, "", true},
      {"empty method reads as GET", L"http://shell.localhost/", L"", {}, std::nullopt, 100, ReadRequest::Outcome::Read,
       "GET", {}, "", false},
      {"another host", L"https://app.example.com/index.html", L"GET", {}, std::nullopt, 100,
       ReadRequest::Outcome::NotOurs, "", {}, "", false},
      {"an unknown scheme's host", L"http://asset.localhost/a.png", L"GET", {}, std::nullopt, 100,
       ReadRequest::Outcome::NotOurs, "", {}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Held here as well as by the request, so the byte count can be read after the call. A row
    // without a body gives the request no stream at all.
    ComPtr<CountingStream> stream = c.body ? make_stream(*c.body) : nullptr;
    auto request = make_request(c.uri, c.method, c.headers, stream ? as_stream(stream) : nullptr);
    ReadRequest read = read_scheme_request(request.get(), schemes, c.limit);
    ASSERT_EQ(read.outcome, c.outcome);
    if (c.outcome == ReadRequest::Outcome::NotOurs) {
      // Requests for other hosts still belong to the web view, so their content must not have been
      // consumed.
      if (stream) {
        EXPECT_EQ(stream->bytes_read, 0u);
      }
      continue;
    }
    EXPECT_EQ(read.request.method, c.expected_method);
    EXPECT_EQ(read.request.headers, c.expected_headers);
    EXPECT_EQ(read.request.body, c.expected_body);
    EXPECT_EQ(read.request.body_too_large, c.too_large);
    // A body refused for its size is not read at all.
    if (c.too_large && stream) {
      EXPECT_EQ(stream->bytes_read, 0u);
    }
  }
}

// With no size to go by, the reader finds out about an oversized body while reading it. It must
// then drop what it has gathered, so that no handler mistakes a truncated body for a whole one.
TEST(WebView2Schemes, BodyOfUnknownSizeStopsAtTheLimit) {
  auto schemes = two_schemes();
  const std::size_t limit = 100000;
  // Offers 400,000 bytes against a limit of 100,000. The check below allows up to twice the limit,
  // since the reader may pass it by part of a block before it notices.
  auto over = make_stream(std::string(limit * 4, 'z'), /*tells_size=*/false);
  ReadRequest read = read_scheme_request(
      make_request(L"http://ipc.localhost/x", L"POST", {}, as_stream(over)).get(), schemes, limit);
  ASSERT_EQ(read.outcome, ReadRequest::Outcome::Read);
  EXPECT_TRUE(read.request.body_too_large);
  EXPECT_TRUE(read.request.body.empty());
  EXPECT_LT(over->bytes_read, limit * 2);  // stopped early, not read to the end

  // A body of exactly the limit is the boundary. Reaching 100,000 bytes is not yet too much, and
  // at least one further byte is needed to refuse it.
  auto exact = make_stream(std::string(limit, 'z'), /*tells_size=*/false);
  read = read_scheme_request(make_request(L"http://ipc.localhost/x", L"POST", {}, as_stream(exact)).get(), schemes,
                             limit);
  EXPECT_FALSE(read.request.body_too_large);
  EXPECT_EQ(read.request.body.size(), limit);

  // The size is known and well within the limit, so the outcome comes from the failed read. It
  // must not pass for an empty body.
  auto failing = make_stream("abc", true, /*fails=*/true);
  read = read_scheme_request(make_request(L"http://ipc.localhost/x", L"POST", {}, as_stream(failing)).get(), schemes,
                             limit);
  EXPECT_EQ(read.outcome, ReadRequest::Outcome::Failed);
  EXPECT_FALSE(read.error.empty());
}

// Checks the translation of a shell response into the arguments the environment receives: a reason
// phrase derived from the status, the headers as one wide text and the body as a stream.
TEST(WebView2Schemes, MakesResponses) {
  auto environment = ComPtr<wv2::ICoreWebView2Environment>::adopt(new FakeEnvironment());
  struct Case {
    SchemeResponse response;
    std::wstring reason;
    std::wstring headers;
  };
  // Headers are joined by CR LF with none after the last. A name or value containing CR, LF or NUL
  // drops that header entirely, so of the four in the 500 row just X-Ok is left and no extra
  // header line can be smuggled in. A status without a known phrase, such as 299, gets an empty
  // reason, and bytes 0 and FF in a body pass unchanged.
  const std::vector<Case> cases = {
      {{200,
        {{"Content-Type", "application/json"}, {"Shell-Response", "ok"}, {"Access-Control-Allow-Origin", "*"}},
        "{\"a\":1}"},
       L"OK",
       L"Content-Type: application/json\r\nShell-Response: ok\r\nAccess-Control-Allow-Origin: *"},
      {{405, {{"Content-Type", "text/plain"}}, "only POST and OPTIONS are allowed"}, L"Method Not Allowed",
       L"Content-Type: text/plain"},
      {{500, {{"X-Split", "a\r\nInjected: yes"}, {"Bad\nName", "v"}, {"X-Nul", std::string("a\0b", 3)}, {"X-Ok", "1"}},
        std::string("\0\xff", 2)},
       L"Internal Server Error", L"X-Ok: 1"},
      {{299, {{"X-Name", "caf\xc3\xa9"}, {"X-Dup", "1"}, {"X-Dup", "2"}}, ""}, L"",
       L"X-Name: caf\u00e9\r\nX-Dup: 1\r\nX-Dup: 2"},
      {{204, {}, ""}, L"No Content", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response.status);
    auto made = make_web_resource_response(environment.get(), c.response);
    ASSERT_TRUE(made.ok()) << made.error();
    // The environment above is the fake one, so the object behind the interface is a FakeResponse
    // and its recorded fields can be read.
    auto* response = static_cast<FakeResponse*>(made.value().get());
    EXPECT_EQ(response->status, c.response.status);
    EXPECT_EQ(response->reason, c.reason);
    EXPECT_EQ(response->headers, c.headers);
    EXPECT_EQ(response->body, c.response.body);
  }
}

// Runs posted tasks when the test says so, as the main thread's loop would.
struct TaskQueue {
  // Guards tasks, which worker threads append to while the test's thread takes them out.
  std::mutex mutex;
  std::vector<std::function<void()>> tasks;
  MainThreadPost poster() {
    // Captures the queue by address, so the queue must outlive every responder made with it.
    // Dropping an unanswered responder can post a task too, not just answering.
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    };
  }
  // Takes the waiting tasks out under the lock and runs them after releasing it. A task may
  // therefore post again without a deadlock, and what it posts waits for the next run. The result
  // is the number of tasks run, which the tests use to count posts.
  std::size_t run() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      now.swap(tasks);
    }
    for (auto& task : now) task();
    return now.size();
  }
};

struct Served {
  ComPtr<FakeArgs> args;
  // What serve_scheme_request returned: true when it took the request over, false when the web
  // view is to handle it.
  bool ours = false;
};

// Sends one POST through the routing with a single scheme, ipc, and returns the arguments so that
// the test can look at the answer. The arguments stay alive in the result, which lets a late
// answer still reach them.
Served serve(const std::wstring& uri, SchemeHandler handler, TaskQueue& queue, std::size_t limit = 1000,
             ComPtr<IStream> body = nullptr) {
  // Static because the routing keeps a pointer to this list, which must not dangle after the
  // function returns. Each call replaces the previous handler, so requests of different calls do
  // not share one.
  static std::vector<std::pair<std::string, SchemeHandler>> schemes;
  schemes = {{"ipc", std::move(handler)}};
  SchemeRouting routing;
  // Arbitrary label and document number that must arrive unchanged in the handler's request.
  routing.webview_label = "main";
  routing.document = 3;
  routing.schemes = &schemes;
  routing.max_body = limit;
  routing.environment = ComPtr<wv2::ICoreWebView2Environment>::adopt(new FakeEnvironment());
  routing.post = queue.poster();
  // Declares the calling thread to be the main one. An answer given on it is delivered directly,
  // and one from another thread has to go through post.
  routing.main_thread = GetCurrentThreadId();
  Served served;
  served.args = ComPtr<FakeArgs>::adopt(new FakeArgs(make_request(uri, L"POST", {{L"Origin", L"https://a.example"}},
                                                                  std::move(body))));
  served.ours = serve_scheme_request(served.args.get(), routing);
  return served;
}

// A handler that answers before it returns, on the main thread, needs no detour: the response is
// set and the deferral completed by the time serve returns.
TEST(WebView2Schemes, AnswersOnTheMainThreadAtOnce) {
  TaskQueue queue;
  SchemeRequest seen;
  auto served = serve(L"http://ipc.localhost/greet", [&](SchemeRequest request, SchemeResponder respond) {
    seen = std::move(request);
    respond({200, {{"Shell-Response", "ok"}}, "\"hi\""});
    // A responder counts once. This call must be ignored, or the web view would get a second
    // response and a second completion.
    respond({500, {}, "second answer"});
  }, queue, 1000, as_stream(make_stream("{}")));
  ASSERT_TRUE(served.ours);
  EXPECT_EQ(seen.webview_label, "main");
  EXPECT_EQ(seen.document, 3u);
  EXPECT_EQ(seen.uri, "http://ipc.localhost/greet");
  EXPECT_EQ(seen.body, "{}");
  // Zero tasks shows that the answer was given directly and that the ignored one left nothing
  // behind either.
  EXPECT_EQ(queue.run(), 0u);
  ASSERT_EQ(served.args->responses, 1);
  EXPECT_EQ(served.args->response()->status, 200);
  EXPECT_EQ(served.args->response()->body, "\"hi\"");
  EXPECT_EQ(served.args->response()->headers, L"Shell-Response: ok");
  EXPECT_EQ(served.args->deferral().completed, 1);
}

TEST(WebView2Schemes, AnswersFromAnotherThreadThroughTheMainThread) {
  TaskQueue queue;
  SchemeResponder kept;
  auto served = serve(L"http://ipc.localhost/slow", [&](SchemeRequest, SchemeResponder respond) {
    // Keeps the responder beyond the handler's return, which leaves the request pending. The
    // deferral taken for it is what allows the answer to come later.
    kept = std::move(respond);
  }, queue);
  ASSERT_TRUE(served.ours);
  EXPECT_EQ(served.args->deferrals_taken, 1);
  // Both answers come from the worker, so they must be posted. The web view's objects belong to
  // the main thread and may not be touched from here.
  std::thread worker([&] {
    kept({201, {{"Content-Type", "text/plain"}}, "done"});
    kept({500, {}, "again"});
  });
  worker.join();
  // Drops the responder after it has been used. Since it has answered, this must not post a
  // release of its own, and the single task counted below confirms that.
  kept = nullptr;
  // Nothing reaches the web view until the main thread runs its tasks.
  EXPECT_EQ(served.args->responses, 0);
  EXPECT_EQ(served.args->deferral().completed, 0);
  EXPECT_EQ(queue.run(), 1u);
  ASSERT_EQ(served.args->responses, 1);
  EXPECT_EQ(served.args->response()->status, 201);
  EXPECT_EQ(served.args->response()->reason, L"Created");
  EXPECT_EQ(served.args->response()->body, "done");
  EXPECT_EQ(served.args->deferral().completed, 1);
}

// Covers a handler that lets go of its responder without calling it. The request's COM references
// must still be released, and on the main thread, although the last copy disappears on another
// one.
TEST(WebView2Schemes, UnansweredRequestsAreReleasedWithoutAnAnswer) {
  TaskQueue queue;
  SchemeResponder kept;
  auto served = serve(L"http://ipc.localhost/dropped", [&](SchemeRequest, SchemeResponder respond) {
    kept = std::move(respond);
  }, queue);
  ASSERT_TRUE(served.ours);
  // Taken while the request is pending, and so made up of the arguments' own reference and those
  // of the pending request. Comparing with it later shows whether the worker released anything.
  ULONG held = served.args->deferral().references;
  EXPECT_GT(held, 1u);  // the pending request holds the deferral
  // This is the last copy of the responder, so clearing it ends the pending request on the
  // worker's thread.
  std::thread worker([&] { kept = nullptr; });
  worker.join();
  // Released on the main thread, not on the worker.
  EXPECT_EQ(served.args->deferral().references, held);
  EXPECT_EQ(queue.run(), 1u);
  // The arguments' own reference is the one left, so the posted task has given back everything the
  // pending request held.
  EXPECT_EQ(served.args->deferral().references, 1u);
  // Releasing is not completing: no answer is invented for a handler that gave none.
  EXPECT_EQ(served.args->deferral().completed, 0);
  EXPECT_EQ(served.args->responses, 0);
}

// Three kinds of trouble with different outcomes: an exception and an unreadable body are answered
// with 500 by the routing itself, while an oversized body is passed to the handler to answer.
TEST(WebView2Schemes, FailuresAnswerWithAServerError) {
  TaskQueue queue;
  auto thrown = serve(L"http://ipc.localhost/x", [](SchemeRequest, SchemeResponder) -> void {
    throw std::runtime_error("handler broke");
  }, queue);
  ASSERT_EQ(thrown.args->responses, 1);
  EXPECT_EQ(thrown.args->response()->status, 500);
  // A fixed text rather than the exception's message, so the program's internal details do not
  // reach the page.
  EXPECT_EQ(thrown.args->response()->body, "The program failed to handle this request.");
  EXPECT_EQ(thrown.args->deferral().completed, 1);

  bool called = false;
  // The stream announces its size but fails on reading. The handler must not run, because it would
  // see a request with part of its content missing.
  auto unreadable = serve(L"http://ipc.localhost/x", [&](SchemeRequest, SchemeResponder) { called = true; }, queue,
                          1000, as_stream(make_stream("abc", true, true)));
  EXPECT_FALSE(called);
  ASSERT_EQ(unreadable.args->responses, 1);
  EXPECT_EQ(unreadable.args->response()->status, 500);
  EXPECT_EQ(unreadable.args->response()->headers, L"Content-Type: text/plain; charset=utf-8");

  // Three bytes against a limit of 2. The handler is called all the same, with body_too_large set,
  // and chooses the answer itself, here 413.
  SchemeRequest large;
  auto too_large = serve(L"http://ipc.localhost/x", [&](SchemeRequest request, SchemeResponder respond) {
    large = std::move(request);
    respond({413, {}, ""});
  }, queue, 2, as_stream(make_stream("abc")));
  EXPECT_TRUE(large.body_too_large);
  EXPECT_EQ(too_large.args->response()->status, 413);
}

// A request for another host must pass through without a trace. Taking its deferral or setting a
// response would interfere with a load that the web view has to carry out itself.
TEST(WebView2Schemes, OtherRequestsAreLeftToTheWebView) {
  TaskQueue queue;
  bool called = false;
  auto served = serve(L"https://app.example.com/api", [&](SchemeRequest, SchemeResponder) { called = true; }, queue);
  EXPECT_FALSE(served.ours);
  EXPECT_FALSE(called);
  EXPECT_EQ(served.args->deferrals_taken, 0);
  EXPECT_EQ(served.args->responses, 0);
}

}  // namespace
}  // namespace halvo::shell::win32
