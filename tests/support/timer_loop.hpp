#pragma once
// An event loop without a display: posted tasks run at once, and delayed
// ones wait until the test fires them, oldest first.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "shell/shell.hpp"

namespace halvo::testing_support {

class TimerLoop final : public shell::EventLoop {
 public:
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  std::vector<Timer> timers;

  bool runtime_present() const override { return true; }
  void show_missing_runtime_dialog() override {}
  Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig&, const shell::RgbaIcon*) override {
    return Error{"not here"};
  }
  Result<std::shared_ptr<shell::WebView>> create_webview(shell::Window&, shell::WebViewOptions) override {
    return Error{"not here"};
  }
  int run(shell::RunEventHandler) override { return 0; }
  void request_exit(int) override {}
  void post(std::function<void()> task) override { task(); }
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    timers.push_back({delay, std::move(task)});
  }
  // Runs the oldest timer.
  void fire() {
    ASSERT_FALSE(timers.empty());
    auto timer = std::move(timers.front());
    timers.erase(timers.begin());
    timer.task();
  }
};

}  // namespace halvo::testing_support
