// The program's WebView2 event handlers as the runtime sees them: each one
// answers QueryInterface for its own interface and for IUnknown only, and
// nothing its function throws leaves Invoke.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shell/win32/webview2/handler.hpp"

namespace halvo::shell::win32 {
namespace {

using namespace wv2;

// An IID as the registry writes it, "{xxxxxxxx-...}" in lower case.
std::string iid_text(const IID& iid) {
  // The braced form takes 38 characters and a terminating null, so 40 is enough.
  wchar_t buffer[40] = {};
  int length = StringFromGUID2(iid, buffer, 40);
  std::string text;
  // The returned length includes the null, so the loop stops one short: 39 gives 38 characters. A
  // length of 0, which signals failure, gives an empty text.
  for (int i = 0; i + 1 < length; ++i) text.push_back(static_cast<char>(towlower(buffer[i])));
  return text;
}

// Comparing whole texts catches a single wrong digit in a declared IID, which would otherwise
// compile and show up only when the runtime asks for the interface.
TEST(WebView2Handlers, IidsReadAsTheRuntimeWritesThem) {
  const struct {
    const char* name;
    const IID& iid;
    const char* text;
  } cases[] = {
      {"ContentLoading", IID_ICoreWebView2ContentLoadingEventHandler, "{364471e7-f2be-4910-bdba-d72077d51c4b}"},
      {"NavigationStarting", IID_ICoreWebView2NavigationStartingEventHandler,
       "{9adbe429-f36d-432b-9ddc-f8881fbd76e3}"},
      {"NavigationCompleted", IID_ICoreWebView2NavigationCompletedEventHandler,
       "{d33a35bf-1c49-4f98-93ab-006e0533fe1c}"},
      {"WebMessageReceived", IID_ICoreWebView2WebMessageReceivedEventHandler,
       "{57213f19-00e6-49fa-8e07-898ea01ecbd2}"},
      {"ProcessFailed", IID_ICoreWebView2ProcessFailedEventHandler, "{79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1}"},
  };
  for (const auto& c : cases) EXPECT_EQ(iid_text(c.iid), c.text) << c.name;
}

// Asks a handler made for `Interface` for its own IID, IUnknown and the
// other handler IIDs.
template <class Interface>
void expect_answers_for_its_own_iid(const char* name, const IID& own, typename Handler<Interface>::Function function) {
  // Failures in this shared helper carry the handler's name, since their line numbers are the same
  // for each interface.
  SCOPED_TRACE(name);
  auto handler = make_handler<Interface>(own, name, std::move(function));
  const IID* others[] = {&IID_ICoreWebView2ContentLoadingEventHandler,
                         &IID_ICoreWebView2NavigationStartingEventHandler,
                         &IID_ICoreWebView2NavigationCompletedEventHandler,
                         &IID_ICoreWebView2WebMessageReceivedEventHandler,
                         &IID_ICoreWebView2ProcessFailedEventHandler, &IID_IDispatch};
  // Both questions must yield the same pointer, as the handler's interface itself derives from
  // IUnknown.
  for (const IID* asked : {&own, &IID_IUnknown}) {
    void* out = nullptr;
    // Fatal, because the pointer is used for a Release just below.
    ASSERT_EQ(handler->QueryInterface(*asked, &out), S_OK) << iid_text(*asked);
    EXPECT_EQ(out, static_cast<void*>(handler.get()));
    // A successful QueryInterface adds a reference for the caller; giving it back leaves the
    // handler's own reference to end its life.
    static_cast<IUnknown*>(out)->Release();
  }
  for (const IID* asked : others) {
    // The list holds all five handler IIDs, so the handler's own one has to be skipped.
    if (IsEqualIID(*asked, own)) continue;
    // Starts as a non-null value so that the null check afterwards proves QueryInterface cleared
    // it on refusal.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(*asked, &out), E_NOINTERFACE) << iid_text(*asked);
    EXPECT_EQ(out, nullptr);
  }
}

// Each function's second parameter has to match the event arguments of its interface; for
// ContentLoading that is a plain IUnknown.
TEST(WebView2Handlers, EachAnswersForItsOwnInterfaceAndIUnknownOnly) {
  expect_answers_for_its_own_iid<ICoreWebView2ContentLoadingEventHandler>(
      "ContentLoading", IID_ICoreWebView2ContentLoadingEventHandler,
      [](ICoreWebView2*, IUnknown*) -> HRESULT { return S_OK; });
  expect_answers_for_its_own_iid<ICoreWebView2NavigationStartingEventHandler>(
      "NavigationStarting", IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) -> HRESULT { return S_OK; });
  expect_answers_for_its_own_iid<ICoreWebView2NavigationCompletedEventHandler>(
      "NavigationCompleted", IID_ICoreWebView2NavigationCompletedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT { return S_OK; });
  expect_answers_for_its_own_iid<ICoreWebView2WebMessageReceivedEventHandler>(
      "WebMessageReceived", IID_ICoreWebView2WebMessageReceivedEventHandler,
      [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) -> HRESULT { return S_OK; });
  expect_answers_for_its_own_iid<ICoreWebView2ProcessFailedEventHandler>(
      "ProcessFailed", IID_ICoreWebView2ProcessFailedEventHandler,
      [](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) -> HRESULT { return S_OK; });
}

TEST(WebView2Handlers, InvokeRunsTheFunctionAndKeepsItsExceptionsIn) {
  int calls = 0;
  auto counting = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      IID_ICoreWebView2ContentLoadingEventHandler, "a document's start",
      [&calls](ICoreWebView2*, IUnknown*) -> HRESULT {
        ++calls;
        // S_FALSE is neither the usual success nor the E_FAIL given for exceptions, so seeing it
        // come out of Invoke shows that the function's own result is passed through.
        return S_FALSE;
      });
  // Null arguments will do, since the function under test doesn't touch them.
  EXPECT_EQ(counting->Invoke(nullptr, nullptr), S_FALSE);
  EXPECT_EQ(calls, 1);

  auto throwing = make_handler<ICoreWebView2ContentLoadingEventHandler>(
      IID_ICoreWebView2ContentLoadingEventHandler, "a document's start",
      [](ICoreWebView2*, IUnknown*) -> HRESULT { throw std::runtime_error("no document"); });
  // Capturing has to start before Invoke, because the report is written to stderr during that
  // call.
  testing::internal::CaptureStderr();
  // An exception must not cross the COM boundary into the runtime, so Invoke turns it into a
  // failure code.
  EXPECT_EQ(throwing->Invoke(nullptr, nullptr), E_FAIL);
  std::string reported = testing::internal::GetCapturedStderr();
  // The report joins the name given to make_handler with the exception's text, which lets a reader
  // of the log tell which handler failed and why.
  EXPECT_NE(reported.find("a document's start failed: no document"), std::string::npos) << reported;
}

}  // namespace
}  // namespace halvo::shell::win32
