#pragma once
// One WebView2 environment per profile folder, shared by the web views that
// use that folder: a second environment on the same folder with other
// options would be refused by the runtime. An environment is started when
// the first web view asks for it and let go when the last one that counts
// as its user closes. A web view made while SHELL_WEBVIEW_AUTOMATION is
// "true" does not count: it marks the environment to be kept for the run.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/result.hpp"
#include "shell/win32/webview2/abi.hpp"
#include "shell/win32/webview2/runtime.hpp"

namespace halvo::shell::win32 {

// Whether SHELL_WEBVIEW_AUTOMATION is set to exactly "true" now.
bool automation_requested();

class EnvironmentRegistry {
 public:
  // Starts an environment (for the request's profile folder); `done` runs
  // once, on the main thread, unless an error is returned at once.
  using Starter = std::function<Result<void>(const EnvironmentRequest& request, EnvironmentCallback done)>;

  explicit EnvironmentRegistry(Starter starter);
  ~EnvironmentRegistry();
  EnvironmentRegistry(const EnvironmentRegistry&) = delete;
  EnvironmentRegistry& operator=(const EnvironmentRegistry&) = delete;

  // A web view's use of an environment; letting it go may let the
  // environment go.
  class Lease;

  // Asks for the environment of the request's profile folder, started
  // with the request's arguments unless it runs already. `ready` runs with
  // it (at once when it is there already) or with the error that kept it
  // from starting; a failed environment is forgotten, so the next request
  // starts a new one.
  std::shared_ptr<Lease> acquire(const EnvironmentRequest& request, bool automation, EnvironmentCallback ready);

  // For tests and diagnostics: whether an environment is kept for the
  // folder, how many users it has, and whether automation marked it.
  bool holds(const std::optional<std::filesystem::path>& profile) const;
  std::size_t users(const std::optional<std::filesystem::path>& profile) const;
  bool automation(const std::optional<std::filesystem::path>& profile) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The process's registry, starting environments with the runtime the
// search finds.
EnvironmentRegistry& environment_registry();

}  // namespace halvo::shell::win32
