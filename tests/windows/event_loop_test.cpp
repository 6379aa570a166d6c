// The Windows event loop: tasks from any thread, delays, exit requests and
// the run events.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.hpp"

namespace halvo::shell {
namespace {

using namespace std::chrono_literals;

// Runs real event loops and checks what they do from the Ready event to the exit code. Most tests
// start their work inside the Ready callback, record what happens in local variables, and compare
// them once run has returned. Each loop comes from make_loop, which also posts a delayed exit with
// this code. No test expects it, so a loop that hangs shows up as a wrong exit code.
constexpr int kWatchdogCode = -77;

// Returns null after recording a failure when no loop could be created, so callers assert the
// pointer before using it. The delayed exit captures the raw pointer, which stays valid when the
// unique_ptr is moved out to the caller.
std::unique_ptr<EventLoop> make_loop() {
  auto loop = create_event_loop();
  EXPECT_TRUE(loop.ok()) << (loop.ok() ? "" : loop.error());
  if (!loop.ok()) return nullptr;
  auto made = std::move(loop).value();
  // A loop that never stops ends the test instead of hanging it.
  made->post_after(20s, [raw = made.get()] { raw->request_exit(kWatchdogCode); });
  return made;
}

// Turns an event into text so that a whole run can be compared as one list. A missing exit code is
// written as none, which keeps it apart from a code of 0.
std::string describe(const RunEvent& event) {
  switch (event.kind) {
    case RunEventKind::Ready:
      return "ready";
    case RunEventKind::ExitRequested:
      return "exit-requested(" + (event.exit_code ? std::to_string(*event.exit_code) : std::string("none")) + ")";
    case RunEventKind::Exit:
      return "exit(" + (event.exit_code ? std::to_string(*event.exit_code) : std::string("none")) + ")";
  }
  return "?";
}

TEST(EventLoop, TasksPostedFromAnotherThreadRunOnTheLoopThreadInOrder) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  const auto main_thread = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread poster;
  int code = loop->run([&](RunEvent& event) {
    if (event.kind != RunEventKind::Ready) return;
    // Started from Ready, so the posts come from another thread while the loop is already running.
    poster = std::thread([&] {
      for (int i = 0; i < 500; ++i) {
        loop->post([&, i] {
          order.push_back(i);
          threads.push_back(std::this_thread::get_id());
        });
      }
      // Posted last from the same thread, so with order kept it runs after the 500 numbered tasks
      // and none is cut off.
      loop->post([&] { loop->request_exit(0); });
    });
  });
  // A std::thread that is still joinable when destroyed terminates the program, so it is joined
  // before the checks.
  poster.join();
  EXPECT_EQ(code, 0);
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
  for (auto id : threads) EXPECT_EQ(id, main_thread);
}

TEST(EventLoop, DelayedTasksRunAfterTheirDelayInDueOrder) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> order;
  std::chrono::steady_clock::time_point start;
  std::chrono::milliseconds slow_after{}, fast_after{};
  std::thread::id slow_thread;
  std::thread poster;
  int code = loop->run([&](RunEvent& event) {
    if (event.kind != RunEventKind::Ready) return;
    start = std::chrono::steady_clock::now();
    // The longest delay is posted first and the shortest last, so running in posting order would
    // give a different list. This task also ends the run, which is why it has to be the last one
    // due.
    loop->post_after(300ms, [&] {
      slow_after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      order.push_back("slow");
      loop->request_exit(7);
    });
    // From another thread too.
    poster = std::thread([&] {
      loop->post_after(60ms, [&] {
        fast_after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        slow_thread = std::this_thread::get_id();
        order.push_back("fast");
      });
    });
    loop->post_after(0ms, [&] { order.push_back("now"); });
  });
  poster.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(order, (std::vector<std::string>{"now", "fast", "slow"}));
  // Only lower bounds are checked: a busy machine may run a task late, but it must not run early.
  EXPECT_GE(slow_after, 300ms);
  EXPECT_GE(fast_after, 60ms);
  EXPECT_EQ(slow_thread, main_thread);
}

TEST(EventLoop, RequestExitEndsTheRunWithItsCodeAfterTheRunEvents) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  std::vector<std::string> events;
  std::thread requester;
  int code = loop->run([&](RunEvent& event) {
    events.push_back(describe(event));
    // Requests the exit from another thread. The loop must first report the request, then the
    // exit, both with code 42.
    if (event.kind == RunEventKind::Ready) requester = std::thread([&] { loop->request_exit(42); });
  });
  requester.join();
  EXPECT_EQ(code, 42);
  EXPECT_EQ(events, (std::vector<std::string>{"ready", "exit-requested(42)", "exit(42)"}));
}

TEST(EventLoop, PreventedExitKeepsTheLoopRunning) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  std::vector<std::string> events;
  bool ran_after_prevention = false;
  int code = loop->run([&](RunEvent& event) {
    events.push_back(describe(event));
    if (event.kind == RunEventKind::Ready) loop->request_exit(3);
    // Only code 3 is refused. The refusal posts a task that asks again with 5, and that request
    // passes, so the list shows two requests but a single exit.
    if (event.kind == RunEventKind::ExitRequested && event.exit_code == 3) {
      event.prevent_exit = true;
      loop->post_after(50ms, [&] {
        ran_after_prevention = true;
        loop->request_exit(5);
      });
    }
  });
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(ran_after_prevention);
  EXPECT_EQ(events, (std::vector<std::string>{"ready", "exit-requested(3)", "exit-requested(5)", "exit(5)"}));
}

TEST(EventLoop, TheLastWindowGoneAsksToExitWithoutACode) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  std::vector<std::string> events;
  std::shared_ptr<Window> first, second;
  int code = loop->run([&](RunEvent& event) {
    events.push_back(describe(event));
    if (event.kind != RunEventKind::Ready) return;
    WindowConfig config;
    config.width = 200;
    config.height = 150;
    auto a = loop->create_window(config, nullptr);
    auto b = loop->create_window(config, nullptr);
    ASSERT_TRUE(a.ok() && b.ok());
    first = a.value();
    second = b.value();
    // With the first window destroyed, the second still keeps the loop alive. The task 100 ms
    // later records that state before it destroys the second, so an exit request made too early
    // would appear ahead of "first gone" in the list.
    first->destroy();
    // One window is left: no exit request yet.
    loop->post_after(100ms, [&] {
      events.push_back(first->is_open() ? "first open" : "first gone");
      second->destroy();
    });
  });
  // The request carries no code, and the run then ends with 0.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"ready", "first gone", "exit-requested(none)", "exit(0)"}));
  EXPECT_FALSE(second->is_open());
}

TEST(EventLoop, AQuitMessageOfTheSystemEndsWithZero) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  std::vector<std::string> events;
  int code = loop->run([&](RunEvent& event) {
    events.push_back(describe(event));
    // The code 9 in the quit message is ignored. No exit request is reported either, so a handler
    // gets no chance to prevent this exit.
    if (event.kind == RunEventKind::Ready) PostQuitMessage(9);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"ready", "exit(0)"}));
}

TEST(EventLoop, AThrowingTaskDoesNotStopTheLoop) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  bool later_ran = false;
  int code = loop->run([&](RunEvent& event) {
    if (event.kind != RunEventKind::Ready) return;
    loop->post([] { throw std::runtime_error("task failure"); });
    // Throws an int, which a handler for std::exception alone would not catch, and does so from a
    // delayed task where the one before was posted directly.
    loop->post_after(10ms, [] { throw 5; });
    // Due after both failures, so reaching it proves the loop outlived them.
    loop->post_after(40ms, [&] {
      later_ran = true;
      loop->request_exit(11);
    });
  });
  EXPECT_EQ(code, 11);
  EXPECT_TRUE(later_ran);
}

// An exit request handler that throws cannot keep the program running.
TEST(EventLoop, AThrowingExitHandlerStillExits) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  int code = loop->run([&](RunEvent& event) {
    if (event.kind == RunEventKind::Ready) loop->request_exit(12);
    // Throws on the request itself, without having set prevent_exit; the requested code 12 must
    // still come back from run.
    if (event.kind == RunEventKind::ExitRequested) throw std::runtime_error("handler failure");
  });
  EXPECT_EQ(code, 12);
}

}  // namespace
}  // namespace halvo::shell
