/*
 * Limits how often a key mismatch is reported: one mutex guards the time of the last line and the
 * count of calls since, which the next due line states and resets.
 */
#include "bridge/key_mismatch_log.hpp"

#include <cstdio>

namespace halvo::bridge {

std::optional<std::string> KeyMismatchLog::record(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  // The first mismatch has no earlier line and is due at once.
  if (last_written_ && now - *last_written_ < std::chrono::seconds(1)) {
    ++suppressed_;
    return std::nullopt;
  }
  std::string line =
      "halvo-connect: the __SHELL_INVOKE_KEY__ of a call did not match this process's key; "
      "the call was dropped";
  if (suppressed_) {
    line += " (" + std::to_string(suppressed_) + " more dropped since the last such line)";
  }
  line += "\n";
  last_written_ = now;
  suppressed_ = 0;
  return line;
}

void report_key_mismatch() {
  static KeyMismatchLog log;
  if (auto line = log.record(KeyMismatchLog::Clock::now())) std::fputs(line->c_str(), stderr);
}

}  // namespace halvo::bridge
