#pragma once
// The program's side of WebView2's callbacks: one small COM object per
// handler interface, whose Invoke calls a C++ function. Nothing thrown by
// that function leaves Invoke: it is written to standard error and the
// runtime gets E_FAIL.
#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/webview2/abi.hpp"

namespace halvo::shell::win32 {

inline void report_callback_failure(const char* where) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "halvo-connect: %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "halvo-connect: %s failed\n", where);
  }
}

template <class Interface, class Signature = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, class... Args>
class Handler<Interface, HRESULT (Interface::*)(Args...)> final : public ComObject<Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // The handler answers QueryInterface for `iid`, the interface's own IID,
  // and for IUnknown.
  static ComPtr<Interface> make(const IID& iid, const char* what, Function function) {
    return ComPtr<Interface>::adopt(new Handler(&iid, what, std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_(args...);
    } catch (...) {
      report_callback_failure(what_);
      return E_FAIL;
    }
  }

 private:
  Handler(const IID* iid, const char* what, Function function)
      : ComObject<Interface>(iid), what_(what), function_(std::move(function)) {}
  ~Handler() override = default;

  const char* what_;
  Function function_;
};

template <class Interface>
ComPtr<Interface> make_handler(const IID& iid, const char* what,
                               typename Handler<Interface>::Function function) {
  return Handler<Interface>::make(iid, what, std::move(function));
}

}  // namespace halvo::shell::win32
