#include <gtest/gtest.h>

#include <csignal>

#include "shell/system.hpp"
#include "src/lib/fatal.hpp"
#include "src/lib/run_application.hpp"

#include <pthread.h>

namespace halvo {
namespace {

TEST(FatalDeathTest, NamesTheThreadAndSourcePositionThenAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        shell::set_current_thread_name("main");
        fatal("error while running window-shell application: boom");
      },
      ::testing::KilledBySignal(SIGABRT),
      "fatal error in thread 'main' at tests/unit/startup_test.cpp:[0-9]+: "
      "error while running window-shell application: boom");
}

TEST(FatalDeathTest, SkipsExitHandlersAndUnflushedOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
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
  EXPECT_GE(stack, std::size_t{8 * 1024 * 1024});
}

TEST(ContextThread, ImpossibleStackReportsTheSystemsError) {
  auto run = shell::run_on_thread_and_wait("huge", std::size_t{1} << 62, [] {});
  EXPECT_EQ(run.failure, shell::ThreadFailure::Create);
  EXPECT_NE(run.system_error.find("(os error "), std::string::npos) << run.system_error;
}

TEST(ContextThread, BuildsTheContextWithItsIcon) {
  auto context = create_context_on_thread();
  EXPECT_EQ(context.identity.identifier, "com.tarn.halvo-connect");
  ASSERT_TRUE(context.default_icon);
  EXPECT_EQ(context.default_icon->width, 32u);
}

TEST(StartupMessages, CarryTheErrorText) {
  EXPECT_EQ(setup_failure_message("Could not find the webview runtime, make sure it is installed"),
            "Failed to setup app: Could not find the webview runtime, make sure it is installed");
}

}  // namespace
}  // namespace halvo
