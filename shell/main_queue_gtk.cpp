#include "shell/main_queue_gtk.hpp"

#include <glib.h>

namespace halvo::shell::gtk {

MainQueue& MainQueue::instance() {
  static MainQueue* queue = new MainQueue();  // lives until the process ends
  return *queue;
}

void MainQueue::post(std::function<void()> task) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!scheduled_) schedule = scheduled_ = true;
  }
  // One idle source drains everything queued, so tasks keep their order even
  // when many threads post at once.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

int MainQueue::drain(void* self) {
  auto* queue = static_cast<MainQueue*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue->mutex_);
    batch.swap(queue->tasks_);
    queue->scheduled_ = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace halvo::shell::gtk
