/*
 * Passes posted tasks through one mutex-guarded queue to detached threads, adding a thread only
 * when none is idle and the limit allows.
 */
#include "base/worker_pool.hpp"

#include <thread>

namespace halvo {

WorkerPool::WorkerPool(std::string name, std::size_t threads) : name_(std::move(name)), max_threads_(threads) {}

void WorkerPool::post(Task task) {
  std::unique_lock lock(shared_->mutex);
  shared_->tasks.push_back(std::move(task));
  if (shared_->idle == 0 && started_ < max_threads_) {
    ++started_;
    // The lambda holds its own reference to the shared state, so the queue and mutex outlive the
    // pool.
    std::thread([shared = shared_] {
      std::unique_lock guard(shared->mutex);
      for (;;) {
        ++shared->idle;
        shared->ready.wait(guard, [&] { return !shared->tasks.empty(); });
        --shared->idle;
        Task next = std::move(shared->tasks.front());
        shared->tasks.pop_front();
        // Released while the task runs, so other threads can post and take tasks.
        guard.unlock();
        try {
          next();
        } catch (...) {
          // A task's failure ends that task only.
        }
        guard.lock();
      }
    }).detach();
    return;
  }
  lock.unlock();
  shared_->ready.notify_one();
}

}  // namespace halvo
