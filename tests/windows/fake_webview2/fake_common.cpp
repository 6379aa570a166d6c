// The fake runtime's log, text conversions and its message-loop calls.
#include "tests/windows/fake_webview2/fake_common.hpp"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

// Gives the fake runtime its text conversions, a JSON line log, and calls that run later on the
// thread that posted them. A posted call is stored in the thread's queue and a message or timer is
// set on that thread's hidden window; queue_proc then takes the call out and runs it. This works
// only while the thread pumps messages. The log path and the scenario come from environment
// variables.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace halvo::fake_webview2 {

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  }
  return out;
}

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Hands a string out the COM way: the caller owns the memory and frees it with CoTaskMemFree. Two
// characters take (2 + 1) * 2 = 6 bytes. The terminator is written separately because a view need
// not have one.
HRESULT copy_out(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* memory = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  *out = memory;
  if (!memory) return E_OUTOFMEMORY;
  std::memcpy(memory, text.data(), text.size() * sizeof(wchar_t));
  memory[text.size()] = L'\0';
  return S_OK;
}

// The linker puts __ImageBase at the start of the module it links, and that address is the
// module's handle. GetModuleHandleW(nullptr) would give the program's handle instead.
HINSTANCE this_module() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

namespace {

std::wstring log_path() {
  wchar_t buffer[2048];
  DWORD length = GetEnvironmentVariableW(L"HALVO_FAKE_WEBVIEW2_LOG", buffer, 2048);
  // Zero means unset or empty. When the buffer is too small the call returns the size it needs, so
  // 2048 or more means nothing usable was copied. Either way the empty path turns logging off.
  if (length == 0 || length >= 2048) return {};
  return std::wstring(buffer, length);
}

struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

Scenario scenario() {
  wchar_t buffer[32];
  DWORD length = GetEnvironmentVariableW(L"HALVO_FAKE_WEBVIEW2_SCENARIO", buffer, 32);
  // An unset or overlong value becomes an empty name, which falls through to Calls.
  std::wstring_view name(buffer, length > 0 && length < 32 ? length : 0);
  if (name == L"recovery") return Scenario::Recovery;
  if (name == L"links") return Scenario::Links;
  return Scenario::Calls;
}

void log_event(const char* name, nlohmann::json fields) {
  // Read once, at the first logged event; changing the variable later has no effect.
  static const std::wstring path = log_path();
  static unsigned long long sequence = 0;
  if (path.empty()) return;
  try {
    fields["event"] = name;
    fields["seq"] = ++sequence;
    fields["ms"] = GetTickCount64();
    // Invalid UTF-8 is replaced instead of making dump throw, so a bad string does not cost the
    // whole line. The indent of -1 keeps each event on one line.
    std::string line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Opened for each line, so that the log is complete whenever the
    // process ends.
    std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path.c_str(), L"ab"));
    if (file) std::fwrite(line.data(), 1, line.size(), file.get());
  } catch (...) {
    // The log is the test's; the program must not notice its failures.
  }
}

namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr const wchar_t* kQueueClass = L"HalvoFakeWebView2Queue";

// One thread's queue of calls, run by a message-only window of that thread.
// It lives as long as the process: handlers may be posted until the end.
struct ThreadQueue {
  HWND window = nullptr;
  std::deque<std::function<void()>> tasks;
  std::map<UINT_PTR, std::function<void()>> timers;
  UINT_PTR next_timer = 1;
};

std::map<DWORD, ThreadQueue*>& queues() {
  // Never deleted, so no destructor takes the map away while the process is shutting down.
  static auto* all = new std::map<DWORD, ThreadQueue*>();
  return *all;
}

// An exception must not travel through the window procedure into the system's message dispatch, so
// it ends here as a log entry.
void run_guarded(std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& error) {
    log_event("fake_error", {{"where", "a posted call"}, {"what", error.what()}});
  } catch (...) {
    log_event("fake_error", {{"where", "a posted call"}});
  }
}

LRESULT CALLBACK queue_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* queue = reinterpret_cast<ThreadQueue*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (queue && message == kRunTasks) {
    // One call per message, so that the program's own messages interleave
    // with the runtime's as they would.
    if (queue->tasks.empty()) return 0;
    // Moved out and removed before it runs, because the call may post more work or pump messages
    // and so re-enter this procedure.
    std::function<void()> task = std::move(queue->tasks.front());
    queue->tasks.pop_front();
    run_guarded(task);
    return 0;
  }
  if (queue && message == WM_TIMER) {
    // SetTimer repeats until it is killed, so this makes each timer fire once. It is killed before
    // the call runs, as the call may pump messages itself.
    KillTimer(hwnd, wparam);
    auto found = queue->timers.find(wparam);
    // A timer message already queued can still arrive after its timer was killed; it finds no
    // entry and is dropped.
    if (found == queue->timers.end()) return 0;
    std::function<void()> task = std::move(found->second);
    queue->timers.erase(found);
    run_guarded(task);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

ThreadQueue* thread_queue() {
  DWORD thread = GetCurrentThreadId();
  auto& all = queues();
  if (auto found = all.find(thread); found != all.end()) return found->second;
  // The class is registered once for the process, while each thread gets a window of its own.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = queue_proc;
    window_class.hInstance = this_module();
    window_class.lpszClassName = kQueueClass;
    return RegisterClassExW(&window_class) != 0;
  }();
  if (!registered) return nullptr;
  HWND window = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), nullptr);
  if (!window) return nullptr;
  auto* queue = new ThreadQueue{};
  queue->window = window;
  // Messages sent during window creation arrive before this pointer is set, which is why
  // queue_proc checks it for null.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue));
  all[thread] = queue;
  return queue;
}

}  // namespace

bool post_task(std::function<void()> task) {
  ThreadQueue* queue = thread_queue();
  if (!queue) return false;
  queue->tasks.push_back(std::move(task));
  if (PostMessageW(queue->window, kRunTasks, 0, 0)) return true;
  // Takes back the call just added, so that the queue holds no call without a message to run it.
  queue->tasks.pop_back();
  return false;
}

bool post_task_after(unsigned delay_ms, std::function<void()> task) {
  ThreadQueue* queue = thread_queue();
  if (!queue) return false;
  // Ids count upwards and are not handed out again, so a late message for an old timer cannot
  // start a newer call.
  UINT_PTR id = queue->next_timer++;
  queue->timers[id] = std::move(task);
  if (SetTimer(queue->window, id, delay_ms, nullptr)) return true;
  queue->timers.erase(id);
  return false;
}

}  // namespace halvo::fake_webview2
