// Windows implementation of the operating-system services.
#include <windows.h>

#include <bcrypt.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <type_traits>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/random_source.hpp"
#include "shell/system.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell {
namespace win32 {

ProcessPrngLookup find_process_prng(const wchar_t* library_name) {
  ProcessPrngLookup found;
  // From the system folder only: a library of that name beside the program
  // must not stand in for the system's random source.
  found.library.reset(LoadLibraryExW(library_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!found.library) return found;
  // A function pointer of another signature is what GetProcAddress returns.
  found.entry = reinterpret_cast<ProcessPrngFunction>(
      reinterpret_cast<void*>(GetProcAddress(found.library.get(), "ProcessPrng")));
  if (!found.entry) found.library.reset();
  return found;
}

Result<void> RandomGenerator::fill(std::span<unsigned char> out) const {
  if (out.empty()) return {};
  if (process_prng_) {
    // ProcessPrng takes any size and always succeeds.
    process_prng_(out.data(), out.size());
    return {};
  }
  // Systems before Windows 10 (and Wine) have no ProcessPrng. The
  // system-preferred generator of BCryptGenRandom is the same kernel
  // source behind a per-call API; it takes at most ULONG bytes per call.
  std::size_t filled = 0;
  while (filled < out.size()) {
    auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, ULONG_MAX));
    NTSTATUS status = BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
      return Error{std::string("the system random source failed: status ") + code};
    }
    filled += chunk;
  }
  return {};
}

const RandomGenerator& process_random() {
  // The library stays loaded for the rest of the process: the generator
  // keeps a pointer into it.
  static const ProcessPrngLookup lookup = find_process_prng();
  static const RandomGenerator generator(lookup.entry);
  return generator;
}

}  // namespace win32

namespace {

thread_local std::string thread_name;  // empty until named

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);

// Present from Windows 10 1607; older systems keep no thread names.
SetThreadDescriptionFunction set_thread_description() {
  static const auto function = []() -> SetThreadDescriptionFunction {
    // kernel32 is loaded in every process: its handle is not counted.
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (!kernel32) return nullptr;
    return reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "SetThreadDescription")));
  }();
  return function;
}

struct ThreadStart {
  const std::string* name;
  const std::function<void()>* body;
};

// The thread's body may not let an exception reach the system: one that
// escapes ends the process the way any fatal error does.
[[noreturn]] void fail_from_thread(const char* what) {
  std::string text = "fatal error in thread '" + current_thread_name() + "': " + what + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  fail_fast();
}

DWORD WINAPI run_thread_start(void* argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  try {
    set_current_thread_name(*start->name);
    (*start->body)();
  } catch (const std::exception& e) {
    fail_from_thread(e.what());
  } catch (...) {
    fail_from_thread("an unknown exception escaped the thread");
  }
  return 0;
}

struct LocalFreer {
  void operator()(void* memory) const noexcept { LocalFree(memory); }
};
// The argument array CommandLineToArgvW allocates as one block.
using ArgumentArrayPtr = std::unique_ptr<LPWSTR, LocalFreer>;

}  // namespace

Result<void> secure_random(std::span<unsigned char> out) { return win32::process_random().fill(out); }

void set_current_thread_name(const std::string& name) {
  thread_name = name;
  if (auto set = set_thread_description()) {
    // The name is only shown by debuggers and tools; a failure is not ours.
    (void)set(GetCurrentThread(), win32::to_wide_lossy(name).c_str());
  }
}

const std::string& current_thread_name() {
  static const std::string unnamed = "<unnamed>";
  return thread_name.empty() ? unnamed : thread_name;
}

ThreadRunResult run_on_thread_and_wait(const std::string& name, std::size_t stack_bytes,
                                       const std::function<void()>& body) {
  ThreadStart start{&name, &body};
  // The size is reserved address space: pages are committed as the stack
  // grows into them.
  win32::HandlePtr thread(
      CreateThread(nullptr, stack_bytes, &run_thread_start, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return {ThreadFailure::Create, win32::error_text(GetLastError())};
  if (WaitForSingleObject(thread.get(), INFINITE) != WAIT_OBJECT_0) {
    return {ThreadFailure::Join, win32::error_text(GetLastError())};
  }
  return {};
}

void fail_fast() {
  // The fail-fast service (what __fastfail compiles to on x64): interrupt
  // 0x29 with the reason in ECX ends the process at once, past every
  // exception handler, with STATUS_STACK_BUFFER_OVERRUN.
  __asm__ __volatile__("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  // Not reached on a system that knows the service.
  constexpr UINT kStackBufferOverrun = 0xC0000409;
  TerminateProcess(GetCurrentProcess(), kStackBufferOverrun);
  __builtin_unreachable();
}

void exit_process(int code) {
  std::cout.flush();
  std::wcout.flush();
  std::fflush(stdout);
  ExitProcess(static_cast<UINT>(code));
}

std::optional<std::filesystem::path> user_data_folder() {
  PWSTR raw = nullptr;
  HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  win32::CoTaskString path(raw);
  if (FAILED(result) || !path || !path.get()[0]) return std::nullopt;
  return std::filesystem::path(path.get());
}

int large_icon_size() { return GetSystemMetrics(SM_CXICON); }

std::vector<std::string> process_arguments() {
  int count = 0;
  ArgumentArrayPtr arguments(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> out;
  if (!arguments) return out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(win32::to_utf8(arguments.get()[i]));
  return out;
}

std::string os_name() { return "windows"; }
std::string path_separator() { return "\\"; }
std::string path_list_delimiter() { return ";"; }

void set_program_identity(const std::string& identifier) {
  // The taskbar groups the program's windows under this identifier. A
  // failure only leaves the system's own grouping by executable.
  auto wide = win32::to_wide(identifier);
  if (!wide || wide->find(L'\0') != std::wstring::npos) return;
  (void)SetCurrentProcessExplicitAppUserModelID(wide->c_str());
}

std::string system_error_text(int code) { return win32::error_text(static_cast<DWORD>(code)); }

}  // namespace halvo::shell
