#include "shell/win32/new_window_requests.hpp"

#include <string>

#include "shell/desktop.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell::win32 {

HRESULT route_new_window_request(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) noexcept {
  try {
    if (!args) return E_POINTER;
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return S_OK;
    CoTaskString owned(raw);
    std::string uri = raw ? to_utf8(raw) : std::string();
    if (!is_desktop_address(uri)) return S_OK;  // the runtime's own pop-up
    args->put_Handled(TRUE);
    open_on_desktop_soon(std::move(uri));
  } catch (...) {
    // Nothing to undo: at worst the runtime opens the address itself.
  }
  return S_OK;
}

}  // namespace halvo::shell::win32
