#include "shell/gtk/main_queue.hpp"

#include <glib.h>

#include "shell/gtk/callback_guard.hpp"

namespace halvo::shell::gtk {

MainQueue& MainQueue::instance() {
  static MainQueue* queue = new MainQueue();  // lives until the process ends
  return *queue;
}

// One idle source drains everything queued, so tasks keep their order even
// when many threads post at once.
void MainQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  enqueue_locked(std::move(task));
}

void MainQueue::enqueue_locked(std::function<void()> task) {
  tasks_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }
}

void MainQueue::set_main_thread() {
  std::lock_guard lock(mutex_);
  main_thread_ = std::this_thread::get_id();
}

bool MainQueue::on_main_thread() {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

bool MainQueue::may_run_now() {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_ && tasks_.empty() && !draining_;
}

int MainQueue::drain(void* self) {
  auto* queue = static_cast<MainQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue->mutex_);
    batch.swap(queue->tasks_);
    queue->scheduled_ = false;
    queue->draining_ = true;
  }
  // A task that throws is logged; the ones after it still run.
  for (auto& task : batch) guarded("a task posted to the main thread", task);
  std::lock_guard lock(queue->mutex_);
  queue->draining_ = false;
  return G_SOURCE_REMOVE;
}

}  // namespace halvo::shell::gtk
