#pragma once
// Typed values kept in the application state, one per type, that handlers
// look up by type (the command-line arguments, scope settings, ...).
#include <any>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace halvo {

class StateValues {
 public:
  // Stores a value of type T; returns false (and keeps the old one) when a
  // value of that type exists already.
  template <typename T>
  bool put(T value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(typeid(T), std::move(value)).second;
  }

  // The stored value of type T, or nullptr. The pointer stays valid for
  // the life of this object.
  template <typename T>
  const T* get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(typeid(T));
    return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

}  // namespace halvo
