#pragma once
// A fixed set of worker threads for blocking work (the desktop's handlers,
// the file manager over D-Bus), so that such work never runs on the main
// thread. The threads are detached and share the queue with the pool: work
// still queued when the process exits is dropped with it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace halvo {

class WorkerPool {
 public:
  using Task = std::function<void()>;
  // Threads start on first use, up to `threads`.
  explicit WorkerPool(std::string name, std::size_t threads = 4);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread. A task must not throw; one that does is stopped there.
  void post(Task task);

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Task> tasks;
    std::size_t idle = 0;
  };
  std::string name_;
  std::size_t max_threads_;
  std::size_t started_ = 0;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace halvo
