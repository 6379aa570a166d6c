/*
 * Builds the browser's command line and looks up the display language, in two independent
 * functions that keep no state.
 */
#include "shell/win32/browser_arguments.hpp"

#include <windows.h>

#include "shell/win32/text.hpp"

namespace halvo::shell::win32 {
namespace {

constexpr const wchar_t* kDefaultArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
    L" --autoplay-policy=no-user-gesture-required";

}  // namespace

std::wstring browser_arguments(const std::optional<std::string>& window_arguments,
                               const std::optional<ProxyServer>& proxy) {
  // An empty string still counts as given, and drops both the defaults and the proxy.
  if (window_arguments) return to_wide_lossy(*window_arguments);
  std::wstring arguments = kDefaultArguments;
  if (proxy) {
    arguments += L" --proxy-server=" + to_wide_lossy(proxy->scheme) + L"://" + to_wide_lossy(proxy->host) + L":" +
                 std::to_wstring(proxy->port);
  }
  return arguments;
}

std::wstring user_interface_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  int length = LCIDToLocaleName(GetUserDefaultUILanguage(), name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES);
  // The length counts the ending null: "de" gives 3 and keeps 2 characters, while 0 means failure.
  return length > 1 ? std::wstring(name, static_cast<std::size_t>(length - 1)) : std::wstring();
}

}  // namespace halvo::shell::win32
