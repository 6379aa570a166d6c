// What keeps the bridge to the top frame on WebView2: the message mark, the
// window.ipc script that alone holds it, the top-frame guard of document
// scripts, and the check of what arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "shell/win32/top_frame_scripts.hpp"

namespace halvo::shell::win32 {
namespace {

std::size_t count_of(std::wstring_view text, std::wstring_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::wstring_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(TopFrameScripts, MarksAreFreshHexadecimalSecrets) {
  std::set<std::wstring> seen;
  for (int i = 0; i < 64; ++i) {
    auto mark = make_message_mark();
    ASSERT_TRUE(mark.ok()) << mark.error();
    EXPECT_EQ(mark->size(), 32u);
    EXPECT_TRUE(std::all_of(mark->begin(), mark->end(),
                            [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }))
        << *mark;
    seen.insert(*mark);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(TopFrameScripts, WindowIpcHoldsTheMarkOnlyPastTheTopFrameCheck) {
  const std::wstring mark = L"0123456789abcdef0123456789abcdef";
  std::wstring script = window_ipc_script(mark);
  EXPECT_EQ(count_of(script, mark), 1u);
  // A child frame's copy returns before the mark is read, and the mark goes
  // before every text posted.
  std::size_t check = script.find(L"if (window !== window.top");
  std::size_t held = script.find(L"const mark = \"" + mark + L"\";");
  ASSERT_NE(check, std::wstring::npos) << script;
  ASSERT_NE(held, std::wstring::npos);
  EXPECT_LT(check, held);
  EXPECT_NE(script.find(L"post(mark + text)"), std::wstring::npos);
  // Another mark, another script: nothing of the first is left in it.
  EXPECT_EQ(count_of(window_ipc_script(L"fedcba9876543210fedcba9876543210"), mark), 0u);
}

TEST(TopFrameScripts, DocumentScriptsAreGuardedToTheTopFrame) {
  const struct {
    const char* script;
    std::wstring body;
  } cases[] = {
      {"window.started = 1;", L"window.started = 1;"},
      // A last line that is a comment leaves the closing brace on a line of its own.
      {"var a = 1; // the end", L"var a = 1; // the end"},
      {"", L""},
      // UTF-8 text arrives as the same characters.
      {"window.t = \"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\";", L"window.t = \"\u00e9t\u00e9 \U0001F600\";"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(top_frame_only(c.script), L"if (window === window.top) {\n" + c.body + L"\n}\n") << c.script;
  }
}

TEST(TopFrameScripts, OnlyTextsThatStartWithTheMarkAreTaken) {
  const std::wstring mark = L"0123456789abcdef0123456789abcdef";
  const struct {
    const char* what;
    std::wstring message;
    std::optional<std::wstring> taken;
  } cases[] = {
      {"the mark, then a call", mark + L"{\"cmd\":\"greet\"}", L"{\"cmd\":\"greet\"}"},
      {"the mark and an empty text", mark, L""},
      {"the mark, then text holding the mark again", mark + mark, mark},
      {"no mark", L"{\"cmd\":\"greet\"}", std::nullopt},
      {"empty", L"", std::nullopt},
      {"the mark cut short", mark.substr(0, 31), std::nullopt},
      {"the first digit wrong", L"1" + mark.substr(1) + L"x", std::nullopt},
      {"a middle digit wrong", mark.substr(0, 16) + L"f" + mark.substr(17) + L"x", std::nullopt},
      {"the last digit wrong", mark.substr(0, 31) + L"e" + L"x", std::nullopt},
      {"the mark in capitals", L"0123456789ABCDEF0123456789ABCDEF{}", std::nullopt},
      {"the mark later in the text", L"{}" + mark, std::nullopt},
  };
  for (const auto& c : cases) {
    auto taken = text_after_mark(c.message, mark);
    ASSERT_EQ(taken.has_value(), c.taken.has_value()) << c.what;
    if (taken) {
      EXPECT_EQ(std::wstring(*taken), *c.taken) << c.what;
    }
  }
  // Without a mark of its own the web view takes nothing.
  EXPECT_FALSE(text_after_mark(L"anything", L"").has_value());
}

}  // namespace
}  // namespace halvo::shell::win32
