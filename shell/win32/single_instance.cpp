// One instance per user and identifier: a named mutex in the user's
// session marks the running instance, which keeps a message window named
// after the identifier; a later start sends its arguments to that window
// (WM_COPYDATA, which crosses processes) and ends.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>

#include "shell/single_instance.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell {
namespace {

// What the instance window keeps: the hand-over, and the arguments of the
// starts that came and were not handed over yet, oldest first.
struct Instance {
  std::function<void(std::vector<std::string>)> handover;
  std::deque<std::vector<std::string>> waiting;
};

constexpr ULONG_PTR kArgumentsTag = 0x4856'4152;  // marks the program's own message
// Posted to the instance window when a start's arguments wait. It carries
// nothing: any program may post it, and then finds nothing to hand over.
constexpr UINT kHandoverMessage = WM_APP + 1;
// The most a start's arguments may take on the way (Windows allows a
// command line of 32,767 characters, so this is never reached by one).
constexpr std::size_t kMaxPacked = 4 * 1024 * 1024;

std::wstring window_class_name(const std::string& identifier) {
  return L"HalvoConnectInstance:" + win32::to_wide_lossy(identifier);
}

// Each argument as its length (four bytes, little-endian) and its UTF-8.
std::string pack(const std::vector<std::string>& arguments) {
  std::string packed;
  for (const auto& argument : arguments) {
    auto size = static_cast<std::uint32_t>(argument.size());
    for (int shift = 0; shift < 32; shift += 8) packed.push_back(static_cast<char>((size >> shift) & 0xff));
    packed += argument;
    if (packed.size() > kMaxPacked) break;
  }
  return packed;
}

// Whatever a sender put there: a length past the end ends the list.
std::vector<std::string> unpack(const char* data, std::size_t size) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (size - at >= 4) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    at += 4;
    if (length > size - at) break;
    arguments.emplace_back(data + at, length);
    at += length;
  }
  return arguments;
}

LRESULT CALLBACK instance_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* instance = reinterpret_cast<Instance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COPYDATA) {
    // Any program of the session may send this: only the program's own
    // message, of a size a command line can have, is taken.
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!instance || !data || data->dwData != kArgumentsTag || data->cbData > kMaxPacked ||
        (data->cbData && !data->lpData)) {
      return FALSE;
    }
    try {
      // The sender waits until this returns, and meanwhile this thread may
      // make no outgoing COM call (the web view's are): the hand-over runs
      // from the message loop, after the answer.
      instance->waiting.push_back(unpack(static_cast<const char*>(data->lpData), data->cbData));
    } catch (...) {
      return FALSE;
    }
    if (instance->waiting.size() == 1 && !PostMessageW(window, kHandoverMessage, 0, 0)) {
      // The queue is full: the sender tries again.
      instance->waiting.pop_back();
      return FALSE;
    }
    return TRUE;
  }
  if (message == kHandoverMessage) {
    while (instance && !instance->waiting.empty()) {
      auto arguments = std::move(instance->waiting.front());
      instance->waiting.pop_front();
      try {
        instance->handover(std::move(arguments));
      } catch (...) {
        // The later start has ended; there is no one to tell.
      }
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

Result<InstanceRole> claim_single_instance(const std::string& identifier, const std::vector<std::string>& arguments,
                                           std::function<void(std::vector<std::string>)> on_handover) {
  std::wstring mutex_name = L"Local\\" + win32::to_wide_lossy(identifier) + L".instance";
  win32::HandlePtr mutex(CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
  if (!mutex) return Error{"the program's instance lock could not be made (os error " + std::to_string(GetLastError()) + ")"};
  const bool running = GetLastError() == ERROR_ALREADY_EXISTS;
  std::wstring class_name = window_class_name(identifier);
  if (!running) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = instance_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name.c_str();
    if (!RegisterClassExW(&window_class)) return Error{"the instance window's class could not be registered"};
    HWND window = CreateWindowExW(0, class_name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) return Error{"the instance window could not be made"};
    // Both live as long as the process: the lock is the claim.
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(new Instance{std::move(on_handover), {}}));
    mutex.release();
    return InstanceRole::Primary;
  }
  // The running instance makes its window right after the lock; it may be
  // starting this very moment.
  std::string packed = pack(arguments);
  COPYDATASTRUCT data{};
  data.dwData = kArgumentsTag;
  data.cbData = static_cast<DWORD>(packed.size());
  data.lpData = packed.data();
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (HWND target = FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr)) {
      // The running instance may bring its window to the front: a start
      // from the user's click has the right to, and passes it on.
      DWORD running_process = 0;
      GetWindowThreadProcessId(target, &running_process);
      if (running_process) AllowSetForegroundWindow(running_process);
      DWORD_PTR answer = 0;
      if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000,
                              &answer) &&
          answer == TRUE) {
        return InstanceRole::HandedOver;
      }
    }
    Sleep(100);
  }
  return Error{"the running instance did not answer"};
}

}  // namespace halvo::shell
