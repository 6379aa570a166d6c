#pragma once
// How native code that runs on any thread reaches a page: a script for the
// web view with a label, optionally for one document only (the script is
// dropped when that document is gone).
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace halvo::bridge {

using ScriptSink = std::function<void(const std::string& webview_label, std::optional<shell::DocumentId> document,
                                      std::string script)>;

// Where a sink is kept until the web views exist: set once, read from any
// thread. The copy read is called without the slot's lock.
class SinkSlot {
 public:
  void set(ScriptSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
  }
  ScriptSink get() const {
    std::lock_guard lock(mutex_);
    return sink_;
  }

 private:
  mutable std::mutex mutex_;
  ScriptSink sink_;
};

}  // namespace halvo::bridge
