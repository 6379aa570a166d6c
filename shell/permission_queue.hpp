#pragma once
// Permission requests of one window, asked one at a time: the request being
// asked, and a bounded line of requests waiting their turn. A page that
// asks again and again (a thousand getUserMedia calls) fills the line, and
// what comes beyond it is refused at once instead of piling up.
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace halvo::shell {

// How many requests may wait behind the one being asked.
inline constexpr std::size_t kMaxWaitingPermissionRequests = 32;

template <typename Request>
class PermissionQueue {
 public:
  enum class Admission {
    AskNow,  // nothing was being asked: this request is now the current one
    Wait,    // another is being asked; this one waits its turn
    Refuse,  // the line is full: the request was not taken
  };

  explicit PermissionQueue(std::size_t capacity = kMaxWaitingPermissionRequests) : capacity_(capacity) {}

  Admission add(Request request) {
    if (!current_) {
      current_.emplace(std::move(request));
      return Admission::AskNow;
    }
    if (waiting_.size() >= capacity_) return Admission::Refuse;
    waiting_.push_back(std::move(request));
    return Admission::Wait;
  }

  // The request being asked, if any.
  Request* current() { return current_ ? &*current_ : nullptr; }

  // Ends the current request (its answer given) and makes the next waiting
  // one current; returns it, or null when none waits.
  Request* next() {
    current_.reset();
    if (waiting_.empty()) return nullptr;
    current_.emplace(std::move(waiting_.front()));
    waiting_.pop_front();
    return &*current_;
  }

  // Every request held, the current one first, leaving the queue empty.
  std::vector<Request> take_all() {
    std::vector<Request> all;
    if (current_) all.push_back(std::move(*current_));
    current_.reset();
    for (auto& request : waiting_) all.push_back(std::move(request));
    waiting_.clear();
    return all;
  }

  std::size_t waiting() const { return waiting_.size(); }

 private:
  std::size_t capacity_;
  std::optional<Request> current_;
  std::deque<Request> waiting_;
};

}  // namespace halvo::shell
