#pragma once
// One running instance of the program per user: a later start hands its
// arguments to the running one and ends. Main thread, after the event loop
// is made and before any window is.
#include <functional>
#include <string>
#include <vector>

#include "shell/result.hpp"

namespace halvo::shell {

enum class InstanceRole {
  // This process is the program's instance: later starts hand their
  // arguments to `on_handover`.
  Primary,
  // The instance already running took this start's arguments: end now,
  // with exit code 0, before making any window.
  HandedOver,
  // Nothing to be unique on (Linux: no session bus): this process runs on
  // its own, as any start would.
  Alone,
};

// `identifier`: the program's reverse-DNS identifier. `arguments`: this
// process's command line without the program's name. `on_handover` runs on
// the main thread with the arguments of each later start, in the order the
// starts came.
Result<InstanceRole> claim_single_instance(const std::string& identifier, const std::vector<std::string>& arguments,
                                           std::function<void(std::vector<std::string>)> on_handover);

}  // namespace halvo::shell
