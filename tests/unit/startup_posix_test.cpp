// Start-up on POSIX systems: the fatal path ends the process by SIGABRT,
// and the context thread's stack as pthreads reports it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

#include "shell/system.hpp"
#include "src/lib/fatal.hpp"
#include "src/lib/run_application.hpp"

namespace halvo {
namespace {

TEST(FatalDeathTest, NamesTheThreadAndSourcePositionThenAborts) {
  // The threadsafe style starts the test binary afresh for the child instead of only forking, so
  // threads already running in the parent cannot leave locks held in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        shell::set_current_thread_name("main");
        fatal("error while running window-shell application: boom");
      },
      ::testing::KilledBySignal(SIGABRT),
      "fatal error in thread 'main' at tests/unit/startup_posix_test.cpp:[0-9]+: "
      "error while running window-shell application: boom");
}

TEST(FatalDeathTest, SkipsExitHandlersAndUnflushedOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Anchoring the pattern at both ends makes the exit handler's line on stderr a mismatch; the
  // signal alone would not show whether the handler ran.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("exit handler ran\n", stderr); });
        std::printf("buffered output");  // stdout is a pipe here: fully buffered
        fatal("stop");
      },
      ::testing::KilledBySignal(SIGABRT), "^fatal error in thread '[^']+' at [^:]+:[0-9]+: stop\n$");
}

TEST(ContextThread, RunsOnANamedThreadWithAnEightMebibyteStack) {
  std::string name;
  std::size_t stack = 0;
  bool other_thread = false;
  auto caller = pthread_self();
  // The lambda writes to this test's locals by reference, which holds only because the call
  // returns after the thread has finished with them.
  auto run = shell::run_on_thread_and_wait(kContextThreadName, kContextThreadStack, [&] {
    name = shell::current_thread_name();
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  EXPECT_EQ(run.failure, shell::ThreadFailure::None);
  EXPECT_EQ(name, "generated shell context creation");
  EXPECT_TRUE(other_thread);
  // A lower bound, as the system may give a thread more stack than was asked for.
  EXPECT_GE(stack, std::size_t{8 * 1024 * 1024});
}

}  // namespace
}  // namespace halvo
