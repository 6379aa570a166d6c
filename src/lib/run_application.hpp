#pragma once
// Start-up and run: assembles the application in a fixed order, runs the
// event loop and ends the process with the loop's exit code.
#include <string>
#include <vector>

#include "config/context.hpp"
#include "shell/result.hpp"
#include "src/lib/app_state.hpp"

namespace halvo {

[[noreturn]] void run_application();

// The pieces of start-up, in the order run_application uses them.

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "generated shell context creation";

// Builds the built-in context on its own thread with an 8 MiB stack while
// the calling thread waits. Failures are fatal.
config::Context create_context_on_thread();

// Builds each plugin, initialises it under the list's lock and appends it;
// stops at the first failure.
Result<void> register_plugins(PluginList& plugins, const AppHandle& app,
                              const std::vector<PluginDefinition>& definitions,
                              const nlohmann::json& plugin_settings);

// The fatal message of a failed start-up step.
std::string startup_failure_message(const std::string& error);
std::string setup_failure_message(const std::string& error);

}  // namespace halvo
