/*
 * Builds the browser's command-line arguments and reads the language of the user's interface. A
 * window's own arguments replace everything else; without them the defaults apply, followed by a
 * proxy switch when the proxy URL can be turned into one.
 */
#include "shell/browser_arguments_win32.hpp"

#include <windows.h>

#include "base/url.hpp"
#include "shell/text_win32.hpp"

namespace halvo::shell::win32 {
namespace {

constexpr const wchar_t* kDefaultArguments =
    L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
    L" --autoplay-policy=no-user-gesture-required";

// A SOCKS proxy given without a port listens on the protocol's usual one.
constexpr std::uint16_t kSocksPort = 1080;

std::optional<std::wstring> proxy_argument(const std::string& proxy_url) {
  auto url = Url::parse(proxy_url);
  if (!url || url->host.empty()) return std::nullopt;
  std::optional<std::uint16_t> port;
  if (url->scheme == "http") {
    port = url->port_or_default();
  } else if (url->scheme == "socks5") {
    port = url->port.value_or(kSocksPort);
  } else {
    return std::nullopt;
  }
  auto host = to_wide(url->host);
  if (!host || !port) return std::nullopt;
  // The leading space separates this switch from the defaults it is appended to.
  return L" --proxy-server=" + to_wide_lossy(url->scheme) + L"://" + host.value() + L":" + std::to_wstring(*port);
}

}  // namespace

std::wstring browser_arguments(const std::optional<std::string>& window_arguments,
                               const std::optional<std::string>& proxy_url) {
  if (window_arguments) return to_wide_lossy(*window_arguments);
  std::wstring arguments = kDefaultArguments;
  if (proxy_url) {
    // A proxy URL with another scheme or no host adds nothing and reports no error.
    if (auto proxy = proxy_argument(*proxy_url)) arguments += *proxy;
  }
  return arguments;
}

std::wstring user_interface_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  int length = LCIDToLocaleName(GetUserDefaultUILanguage(), name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES);
  // The returned length counts the terminating null: "en-US" gives 6, and 5 characters are kept. A
  // failure returns 0 and becomes an empty string.
  return length > 1 ? std::wstring(name, static_cast<std::size_t>(length - 1)) : std::wstring();
}

}  // namespace halvo::shell::win32
