#pragma once
// Work posted to the GTK main thread from any thread, run strictly in the
// order it was posted.
#include <deque>
#include <functional>
#include <mutex>

namespace halvo::shell::gtk {

class MainQueue {
 public:
  static MainQueue& instance();

  // Any thread.
  void post(std::function<void()> task);

 private:
  static int drain(void* self);  // GSourceFunc

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

}  // namespace halvo::shell::gtk
