// The Windows event loop: the thread's message loop, with tasks from any
// thread brought to it through a hidden message-only window. Ready when it
// first runs, an exit request when the last window is gone, Exit when it
// ends.
#include <objbase.h>
#include <ole2.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "shell/win32/dpi_awareness.hpp"
#include "shell/win32/menu.hpp"
#include "shell/win32/missing_runtime_dialog.hpp"
#include "shell/win32/text.hpp"
#include "shell/win32/webview2/runtime.hpp"
#include "shell/win32/webview.hpp"
#include "shell/win32/window.hpp"

namespace halvo::shell {
namespace win32 {
namespace {

constexpr wchar_t kTaskWindowClass[] = L"HalvoConnectTasks";
// Posted to the task window when the queue gets its first task.
constexpr UINT kRunTasksMessage = WM_APP + 1;
// Posted to start a delayed task's timer on the loop's thread (SetTimer
// only serves the window's own thread); the timer's id travels in wparam.
constexpr UINT kStartTimerMessage = WM_APP + 2;

using Clock = std::chrono::steady_clock;

// The tasks for the main thread, and the delayed ones waiting for their
// timer. Shared by the loop and its task window.
struct TaskQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool wake_posted = false;
  struct Delayed {
    Clock::time_point due;
    std::function<void()> task;
    bool timer_started = false;
  };
  UINT_PTR next_timer = 1;
  std::map<UINT_PTR, Delayed> delayed;
  HWND window = nullptr;
};

void run_tasks(TaskQueue& queue) {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(queue.mutex);
    tasks.swap(queue.tasks);
    queue.wake_posted = false;
  }
  for (auto& task : tasks) guarded("a posted task", task);
}

void start_timer(TaskQueue& queue, HWND window, UINT_PTR id) {
  std::function<void()> due_now;
  {
    std::lock_guard lock(queue.mutex);
    auto found = queue.delayed.find(id);
    if (found == queue.delayed.end()) return;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(found->second.due - Clock::now());
    if (left.count() > 0 && SetTimer(window, id, static_cast<UINT>(std::min<long long>(left.count(), USER_TIMER_MAXIMUM)),
                                     nullptr)) {
      found->second.timer_started = true;
      return;
    }
    due_now = std::move(found->second.task);
    queue.delayed.erase(found);
  }
  guarded("a delayed task", due_now);
}

void run_timer(TaskQueue& queue, HWND window, UINT_PTR id) {
  KillTimer(window, id);
  std::function<void()> task;
  {
    std::lock_guard lock(queue.mutex);
    auto found = queue.delayed.find(id);
    if (found == queue.delayed.end()) return;
    task = std::move(found->second.task);
    queue.delayed.erase(found);
  }
  guarded("a delayed task", task);
}

LRESULT CALLBACK task_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* queue = reinterpret_cast<TaskQueue*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (queue) {
    switch (message) {
      case kRunTasksMessage:
        run_tasks(*queue);
        return 0;
      case kStartTimerMessage:
        start_timer(*queue, hwnd, static_cast<UINT_PTR>(wparam));
        return 0;
      case WM_TIMER:
        run_timer(*queue, hwnd, static_cast<UINT_PTR>(wparam));
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_task_window_class() {
  static const bool registered = [] {
    WNDCLASSEXW window{};
    window.cbSize = sizeof window;
    window.lpfnWndProc = task_window_procedure;
    window.hInstance = GetModuleHandleW(nullptr);
    window.lpszClassName = kTaskWindowClass;
    return RegisterClassExW(&window) != 0;
  }();
  return registered;
}

struct WindowDestroyer {
  void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
using WindowPtr = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

// The main thread's COM apartment, for as long as the loop lives; OLE's,
// so windows can take file drops.
class ComApartment {
 public:
  ComApartment() : result_(OleInitialize(nullptr)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) OleUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

// Looked for once per process: a runtime installed later is noticed at the
// next start.
bool probe_runtime() {
  static const bool present = find_webview2_runtime().has_value();
  return present;
}

// What windows report back to their loop; windows may outlive the loop.
struct LoopState {
  RunEventHandler on_event;
  int open_windows = 0;
  int exit_code = 0;
  bool stopping = false;
};

class Win32EventLoop final : public EventLoop {
 public:
  Win32EventLoop(std::shared_ptr<TaskQueue> queue, WindowPtr task_window, bool runtime_present)
      : queue_(std::move(queue)), task_window_(std::move(task_window)), runtime_present_(runtime_present) {}

  ~Win32EventLoop() override {
    // Delayed tasks whose timers never fired go with the loop.
    for (const auto& [id, delayed] : queue_->delayed) {
      if (delayed.timer_started) KillTimer(task_window_.get(), id);
    }
    SetWindowLongPtrW(task_window_.get(), GWLP_USERDATA, 0);
  }

  bool runtime_present() const override { return runtime_present_; }

  void show_missing_runtime_dialog() override { win32::show_missing_runtime_dialog(); }

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config, const RgbaIcon* icon) override {
    std::weak_ptr<LoopState> weak = state_;
    auto window = make_window(config, icon, [weak] {
      if (auto state = weak.lock(); state && --state->open_windows == 0) exit_requested(*state, std::nullopt);
    });
    if (!window) return Error{window.error()};
    ++state_->open_windows;
    return std::shared_ptr<Window>(std::move(window).value());
  }

  Result<std::shared_ptr<WebView>> create_webview(Window& window, WebViewOptions options) override {
    if (!runtime_present_) {
      show_missing_runtime_dialog();
      return Error{"Could not find the webview runtime, make sure it is installed"};
    }
    return create_webview2(window, std::move(options), *this);
  }

  int run(RunEventHandler on_event) override {
    state_->on_event = std::move(on_event);
    std::weak_ptr<LoopState> weak = state_;
    post([weak] {
      auto state = weak.lock();
      if (!state || !state->on_event) return;
      RunEvent ready{RunEventKind::Ready, std::nullopt};
      state->on_event(ready);
    });
    MSG message{};
    bool quit_by_system = false;
    while (true) {
      BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        quit_by_system = !state_->stopping;
        break;
      }
      if (got == -1) break;
      if (translate_menu_accelerator(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // A quit message the loop did not post ends it with 0.
    int code = quit_by_system ? 0 : state_->exit_code;
    state_->stopping = true;
    RunEvent exit{RunEventKind::Exit, code};
    if (state_->on_event) guarded("the exit handler", [&] { state_->on_event(exit); });
    return code;
  }

  void request_exit(int code) override {
    std::weak_ptr<LoopState> weak = state_;
    post([weak, code] {
      if (auto state = weak.lock()) exit_requested(*state, code);
    });
  }

  void post(std::function<void()> task) override {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
    if (!queue_->wake_posted && PostMessageW(queue_->window, kRunTasksMessage, 0, 0)) queue_->wake_posted = true;
  }

  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    if (delay.count() <= 0) return post(std::move(task));
    std::lock_guard lock(queue_->mutex);
    UINT_PTR id = queue_->next_timer++;
    queue_->delayed.emplace(id, TaskQueue::Delayed{Clock::now() + delay, std::move(task)});
    PostMessageW(queue_->window, kStartTimerMessage, id, 0);
  }

 private:
  static void exit_requested(LoopState& state, std::optional<int> code) {
    RunEvent event{RunEventKind::ExitRequested, code};
    // A handler that throws cannot keep the program from ending.
    if (state.on_event) guarded("the exit request handler", [&] { state.on_event(event); });
    if (event.prevent_exit || state.stopping) return;
    state.stopping = true;
    state.exit_code = code.value_or(0);
    PostQuitMessage(state.exit_code);
  }

  ComApartment apartment_;
  std::shared_ptr<TaskQueue> queue_;
  WindowPtr task_window_;
  bool runtime_present_;
  std::shared_ptr<LoopState> state_ = std::make_shared<LoopState>();
};

}  // namespace
}  // namespace win32

Result<std::unique_ptr<EventLoop>> create_event_loop() {
  win32::make_process_dpi_aware();
  if (!win32::register_task_window_class()) return win32::last_error();
  auto queue = std::make_shared<win32::TaskQueue>();
  win32::WindowPtr window(CreateWindowExW(0, win32::kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          GetModuleHandleW(nullptr), nullptr));
  if (!window) return win32::last_error();
  queue->window = window.get();
  SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
  bool present = win32::probe_runtime();
  return std::unique_ptr<EventLoop>(new win32::Win32EventLoop(std::move(queue), std::move(window), present));
}

}  // namespace halvo::shell
