#pragma once
// Work posted to the GTK main thread from any thread, run strictly in the
// order it was posted.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace halvo::shell::gtk {

class MainQueue {
 public:
  static MainQueue& instance();

  // Any thread.
  void post(std::function<void()> task);

  // Any thread. On the main thread, with nothing queued or running from the
  // queue, runs the task at once (saving a turn of the loop, and the
  // task's copy into the queue); otherwise posts it, so the order of tasks
  // is the same either way.
  template <typename Task>
  void run_or_post(Task&& task) {
    if (may_run_now()) {
      task();
    } else {
      post(std::function<void()>(std::forward<Task>(task)));
    }
  }

  // Called once, on the thread that runs the GTK main loop.
  void set_main_thread();
  // Any thread.
  bool on_main_thread();

 private:
  bool may_run_now();
  static int drain(void* self);  // GSourceFunc
  void enqueue_locked(std::function<void()> task);

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool draining_ = false;
  std::thread::id main_thread_;
};

}  // namespace halvo::shell::gtk
