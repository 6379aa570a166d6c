/*
 * Checks that a thread which cannot be started is reported with the system's own error, that the
 * context built on a thread carries its identifier and icon, and that a setup failure keeps the
 * original text.
 */
#include <gtest/gtest.h>

#include "shell/system.hpp"
#include "src/lib/fatal.hpp"
#include "src/lib/run_application.hpp"

namespace halvo {
namespace {

TEST(ContextThread, ImpossibleStackReportsTheSystemsError) {
  // A stack of 2^62 bytes is more than a process can map, so creation fails and the empty callback
  // does not matter.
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
