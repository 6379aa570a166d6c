// The Windows web view's own bookkeeping: document numbers, load failures,
// the page process's end, message origins and the environments shared per
// profile folder.
#include <gtest/gtest.h>

#include <windows.h>

#include "shell/win32/webview2/profiles.hpp"
#include "shell/win32/webview_events.hpp"

namespace halvo::shell::win32 {
namespace {

// Two trackers show the two ways a document gets its number. The first is told by commit() as
// content loads, the second by a successful completion; each document must be counted once,
// whichever way is used.
TEST(WebViewDocuments, CountedWhenContentLoadsOrWhenNavigationsComplete) {
  DocumentTracker loading;  // the web view reports content loading
  loading.started(1, "https://app.example.com/");
  EXPECT_EQ(loading.commit(), 1u);
  // commit() has already counted navigation 1, so its completion must not ask for a second count;
  // document() therefore stays at 1.
  EXPECT_FALSE(loading.completed(1, true, 0).commit);
  EXPECT_EQ(loading.document(), 1u);

  DocumentTracker completing;
  // With this off, nothing calls commit() when loading starts, so the successful completion of
  // navigation 7 has to carry the commit itself.
  completing.set_commit_on_load_start(false);
  completing.started(7, "https://app.example.com/");
  EXPECT_TRUE(completing.completed(7, true, 0).commit);
  completing.started(8, "https://app.example.com/other");
  EXPECT_FALSE(completing.completed(8, false, 14).commit);  // cancelled
}

TEST(WebViewDocuments, FailuresNameTheirAddressAndCancellationsAreNone) {
  struct Case {
    bool success;
    int status;
    bool failure;
    const char* message;
  };
  // Status matters when success is false. Of the unsuccessful rows, 14 alone is no failure; 0, 99
  // and -1 share the general message, so a code without its own text, even a negative one, still
  // yields something to show.
  const std::vector<Case> cases = {
      {true, 0, false, ""},
      {false, 14, false, ""},  // OPERATION_CANCELED
      {false, 13, true, "The host name could not be resolved"},
      {false, 2, true, "The certificate has expired"},
      {false, 0, true, "The page could not be loaded"},
      {false, 18, true, "The proxy asked for valid credentials"},
      {false, 99, true, "The page could not be loaded"},
      {false, -1, true, "The page could not be loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    DocumentTracker tracker;
    // Navigation 3 is left unfinished, so the address has to be found by the id given to
    // completed() and not taken from the first navigation started.
    tracker.started(3, "https://first.example/");
    tracker.started(4, "https://app.example.com/a");
    tracker.started(4, "https://app.example.com/redirected");  // a redirect keeps the navigation
    NavigationOutcome outcome = tracker.completed(4, c.success, c.status);
    // This must be an ASSERT: the lines below dereference the failure, which would be undefined
    // behaviour if it were empty.
    ASSERT_EQ(outcome.failure.has_value(), c.failure);
    if (c.failure) {
      EXPECT_EQ(outcome.failure->url, "https://app.example.com/redirected");
      EXPECT_EQ(outcome.failure->message, c.message);
    }
  }
  // A navigation it never saw start fails without an address.
  DocumentTracker tracker;
  // Nothing was started on this tracker. The failure is still reported, with its message chosen
  // from status 12 alone.
  auto unknown = tracker.completed(42, false, 12);
  ASSERT_TRUE(unknown.failure);
  EXPECT_EQ(unknown.failure->url, "");
  EXPECT_EQ(unknown.failure->message, "Could not connect to the server");
}

TEST(WebViewDocuments, RemembersABoundedNumberOfNavigations) {
  DocumentTracker tracker;
  // No navigation here completes, so the bound alone can make the tracker drop addresses. The test
  // fixes no exact limit: id 1 must be gone and id 1000 still there.
  for (std::uint64_t id = 1; id <= 1000; ++id) tracker.started(id, "https://app.example.com/" + std::to_string(id));
  // The oldest are forgotten; the latest are still known.
  EXPECT_EQ(tracker.completed(1, false, 6).failure->url, "");
  // Completing a navigation also removes its address. The same id completed again still fails, but
  // with an empty address.
  EXPECT_EQ(tracker.completed(1000, false, 6).failure->url, "https://app.example.com/1000");
  EXPECT_EQ(tracker.completed(1000, false, 6).failure->url, "");  // told once
}

TEST(WebViewDocuments, PageProcessEnds) {
  // Each pair is a process failure kind and whether the page is lost with it. Kinds 0 and 1 count
  // as gone; an unresponsive page or a lost frame does not, nor does a number without a name here,
  // such as 9.
  const std::vector<std::pair<int, bool>> kinds = {
      {0, true},  // browser process exited
      {1, true},  // render process exited
      {2, false}, // render process unresponsive
      {3, false}, // a frame's render process exited
      {4, false}, {5, false}, {6, false}, {9, false},
  };
  for (const auto& [kind, gone] : kinds) EXPECT_EQ(page_process_gone(kind), gone) << kind;
}

TEST(WebViewMessages, OriginsOfSenders) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Scheme, host and port decide; path, query and fragment do not. A host that merely begins with
  // the other's name is a different origin. about:blank matches itself, while two data: addresses
  // do not match.
  const std::vector<Case> cases = {
      {"https://app.example.com/", "https://app.example.com/other?x#y", true},
      {"https://app.example.com", "https://app.example.com/", true},
      {"https://app.example.com:8443/", "https://app.example.com/", false},
      {"https://app.example.com/", "http://app.example.com/", false},
      {"https://evil.example/", "https://app.example.com/", false},
      {"https://app.example.com.evil.example/", "https://app.example.com/", false},
      {"about:blank", "about:blank", true},
      {"about:blank", "https://app.example.com/", false},
      {"data:text/html,<p>", "data:text/html,<b>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// A registry whose environments are started by the test.
struct Starts {
  // Starts in the order the registry asked for them, each with the callback that answers it. A
  // start stays open until the test calls that callback, which lets a test act in between.
  std::vector<std::pair<EnvironmentRequest, EnvironmentCallback>> pending;
  std::optional<std::string> refuse;  // fail at once with this
  // The function captures this, so a Starts object has to stay where it was built. The registry is
  // declared last and so destroyed first, while the members its function uses still exist.
  EnvironmentRegistry registry{[this](const EnvironmentRequest& request, EnvironmentCallback done) -> Result<void> {
    if (refuse) return Error{*refuse};
    pending.emplace_back(request, std::move(done));
    return {};
  }};
};

// Any COM object stands in for an environment: the registry only holds it.
ComPtr<wv2::ICoreWebView2Environment> fake_environment() {
  // The cast works because each COM interface begins with the IUnknown methods, so counting
  // references is valid on the stream. Calling a real environment method on it would not be. TRUE
  // makes the stream free its memory with its last reference.
  IStream* stream = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  return ComPtr<wv2::ICoreWebView2Environment>::adopt(reinterpret_cast<wv2::ICoreWebView2Environment*>(stream));
}

// A null folder leaves user_data_folder unset; the tests then look that entry up with
// std::nullopt.
EnvironmentRequest request_for(const char* folder) {
  EnvironmentRequest request;
  if (folder) request.user_data_folder = std::filesystem::path(folder);
  request.browser_arguments = L"--args";
  return request;
}

TEST(WebView2Environments, OnePerProfileFolderSharedByItsWebViews) {
  Starts starts;
  std::vector<std::string> events;
  // The callbacks hold a reference to events, so events has to outlive each registration that may
  // still be answered.
  auto record = [&](const char* who) {
    return [&events, who](Result<ComPtr<wv2::ICoreWebView2Environment>> result) {
      events.push_back(std::string(who) + (result ? " ready" : " failed: " + result.error()));
    };
  };
  auto first = starts.registry.acquire(request_for("C:\\p"), false, record("first"));
  // This spelling names the same folder as C:\p, so it must join the first start instead of
  // opening another.
  auto second = starts.registry.acquire(request_for("C:\\p\\.\\"), false, record("second"));
  auto other = starts.registry.acquire(request_for("C:\\q"), false, record("other"));
  ASSERT_EQ(starts.pending.size(), 2u);  // one start per folder
  EXPECT_EQ(starts.pending[0].first.browser_arguments, L"--args");
  // Users are counted from acquire() on, while the environment is still starting.
  EXPECT_EQ(starts.registry.users(std::filesystem::path("C:\\p")), 2u);
  EXPECT_TRUE(events.empty());

  // One answer reaches both waiting web views, in the order they asked.
  starts.pending[0].second(fake_environment());
  EXPECT_EQ(events, (std::vector<std::string>{"first ready", "second ready"}));
  auto third = starts.registry.acquire(request_for("C:\\p"), false, record("third"));
  EXPECT_EQ(events.back(), "third ready");  // at once
  EXPECT_EQ(starts.pending.size(), 2u);

  // Resetting what acquire() returned gives up that use. Three users share C:\p here, so after two
  // resets the third still holds the environment.
  first.reset();
  second.reset();
  EXPECT_TRUE(starts.registry.holds(std::filesystem::path("C:\\p")));
  third.reset();  // the last user lets it go
  EXPECT_FALSE(starts.registry.holds(std::filesystem::path("C:\\p")));
  auto again = starts.registry.acquire(request_for("C:\\p"), false, record("again"));
  EXPECT_EQ(starts.pending.size(), 3u);  // started anew
}

TEST(WebView2Environments, AutomationKeepsTheEnvironment) {
  Starts starts;
  int ready = 0;
  auto count = [&](Result<ComPtr<wv2::ICoreWebView2Environment>> result) { ready += result ? 1 : 0; };
  // The second argument marks an automated web view. Both requests name no folder, so they share
  // one start, and its single answer brings ready to 2.
  auto automated = starts.registry.acquire(request_for(nullptr), true, count);
  auto user = starts.registry.acquire(request_for(nullptr), false, count);
  starts.pending.at(0).second(fake_environment());
  EXPECT_EQ(ready, 2);
  EXPECT_TRUE(starts.registry.automation(std::nullopt));
  EXPECT_EQ(starts.registry.users(std::nullopt), 1u);  // the automated one does not count
  user.reset();
  // No user is left now, yet the environment stays, unlike in the test above, because an automated
  // web view asked for it.
  automated.reset();
  EXPECT_TRUE(starts.registry.holds(std::nullopt));
}

TEST(WebView2Environments, FailuresAreForgottenSoTheNextTryStartsAnew) {
  Starts starts;
  std::vector<std::string> errors;
  auto record = [&](Result<ComPtr<wv2::ICoreWebView2Environment>> result) {
    if (!result) errors.push_back(result.error());
  };
  auto a = starts.registry.acquire(request_for("C:\\p"), false, record);
  auto b = starts.registry.acquire(request_for("C:\\p"), false, record);
  // Both web views waited on this one start, so the same error is told twice and the entry is
  // dropped.
  starts.pending.at(0).second(Error{"WebView2 error: broken"});
  EXPECT_EQ(errors, (std::vector<std::string>{"WebView2 error: broken", "WebView2 error: broken"}));
  EXPECT_FALSE(starts.registry.holds(std::filesystem::path("C:\\p")));

  starts.refuse = "WebView2 error: refused";
  // The refusal comes back from the start function itself, so the error is recorded before
  // acquire() returns and no entry remains.
  auto c = starts.registry.acquire(request_for("C:\\p"), false, record);
  EXPECT_EQ(errors.back(), "WebView2 error: refused");
  EXPECT_FALSE(starts.registry.holds(std::filesystem::path("C:\\p")));

  // A start that answers after its web views went answers no one.
  starts.refuse.reset();
  auto d = starts.registry.acquire(request_for("C:\\r"), false, record);
  // The refused start stored no callback, so the last one pending belongs to C:\r. Moving it out
  // lets it be called after its web view has gone.
  auto late = std::move(starts.pending.back().second);
  d.reset();
  std::size_t before = errors.size();
  late(Error{"too late"});
  EXPECT_EQ(errors.size(), before);
}

TEST(WebView2Environments, AutomationFlagIsExactlyTrue) {
  // Exact comparison: case, a trailing space and "1" all fail. Passing nullptr removes the
  // variable, which differs from setting it to an empty string; both must read as not requested.
  const std::vector<std::pair<const wchar_t*, bool>> values = {
      {L"true", true}, {L"TRUE", false}, {L"1", false}, {L"true ", false}, {L"", false}, {nullptr, false},
  };
  for (const auto& [value, set] : values) {
    SetEnvironmentVariableW(L"SHELL_WEBVIEW_AUTOMATION", value);
    EXPECT_EQ(automation_requested(), set) << (value ? std::string(value, value + wcslen(value)) : "<unset>");
  }
  // Removes the variable so that later tests in this process do not run as automated.
  SetEnvironmentVariableW(L"SHELL_WEBVIEW_AUTOMATION", nullptr);
}

}  // namespace
}  // namespace halvo::shell::win32
