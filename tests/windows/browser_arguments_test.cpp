// The browser's command line (from the window record's arguments and proxy
// address, as the core reads them) and the language handed to the web view.
#include <gtest/gtest.h>

#include <windows.h>

#include "shell/win32/browser_arguments.hpp"
#include "window/proxy_server.hpp"

namespace halvo::shell::win32 {
namespace {

// Checks the switches passed to the browser and the language name given to the web view. Each case
// sends its proxy address through window::proxy_server and hands the outcome, with the window's
// own arguments if it has them, to browser_arguments. This constant is the text expected when a
// window brings no arguments, and the start of the text when a proxy is added.
const std::wstring kProgramArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

TEST(BrowserArguments, ProgramArgumentsProxyOrTheWindowsOwn) {
  struct Case {
    std::optional<std::string> window_arguments;
    std::optional<std::string> proxy;
    std::wstring expected;
  };
  // A window's own arguments replace the whole line, proxy switch included, and an empty string
  // counts as given. Otherwise the proxy switch is built from scheme, host and port: the path is
  // dropped, the host is lower-cased, and a missing port becomes 80 for http or 1080 for socks5.
  // An ftp address or unparsable text adds no switch.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, kProgramArguments},
      {std::nullopt, "http://proxy.local:3128", kProgramArguments + L" --proxy-server=http://proxy.local:3128"},
      {std::nullopt, "http://proxy.local", kProgramArguments + L" --proxy-server=http://proxy.local:80"},
      {std::nullopt, "http://10.0.0.1:8080/ignored/path", kProgramArguments + L" --proxy-server=http://10.0.0.1:8080"},
      {std::nullopt, "HTTP://Proxy.Local:3128", kProgramArguments + L" --proxy-server=http://proxy.local:3128"},
      {std::nullopt, "socks5://127.0.0.1:9050", kProgramArguments + L" --proxy-server=socks5://127.0.0.1:9050"},
      {std::nullopt, "socks5://tor", kProgramArguments + L" --proxy-server=socks5://tor:1080"},
      {std::nullopt, "http://[::1]:3128", kProgramArguments + L" --proxy-server=http://[::1]:3128"},
      {std::nullopt, "ftp://proxy.local:21", kProgramArguments},
      {std::nullopt, "not a url", kProgramArguments},
      {"--lang=fr --enable-logging", std::nullopt, L"--lang=fr --enable-logging"},
      {"--enable-logging", "http://proxy.local:3128", L"--enable-logging"},
      {"", "http://proxy.local:3128", L""},
      {"--user-agent=\xc3\xa9t\xc3\xa9", std::nullopt, L"--user-agent=\u00e9t\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window_arguments.value_or("<none>") + " / " + c.proxy.value_or("<none>"));
    auto proxy = c.proxy ? window::proxy_server(*c.proxy) : std::nullopt;
    EXPECT_EQ(browser_arguments(c.window_arguments, proxy), c.expected);
  }
}

TEST(BrowserArguments, LanguageIsTheUsersInterfaceLanguage) {
  wchar_t expected[LOCALE_NAME_MAX_LENGTH] = {};
  // The returned length counts the terminating null, so more than 1 means the name has at least
  // one character.
  ASSERT_GT(LCIDToLocaleName(GetUserDefaultUILanguage(), expected, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES),
            1);
  std::wstring language = user_interface_language();
  EXPECT_EQ(language, expected);
  // A locale name: a language subtag of letters, then optional subtags.
  ASSERT_GE(language.size(), 2u);
  EXPECT_TRUE(iswalpha(language[0]) && iswalpha(language[1]));
  // Catches a string sized from the buffer or with the terminator counted in.
  EXPECT_EQ(language.find(L'\0'), std::wstring::npos);
  EXPECT_NE(LocaleNameToLCID(language.c_str(), LOCALE_ALLOW_NEUTRAL_NAMES), 0u);
}

}  // namespace
}  // namespace halvo::shell::win32
