#pragma once
// The one line a dropped call writes to standard error, at most once a
// second however fast calls with a wrong key arrive; the next line written
// says how many were left out in between.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace halvo::bridge {

class KeyMismatchLog {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts one mismatch; returns the line to write now, if one is due.
  std::optional<std::string> record(Clock::time_point now);

 private:
  std::mutex mutex_;
  std::optional<Clock::time_point> last_written_;
  std::uint64_t suppressed_ = 0;
};

// Records a mismatch in the process's log and writes its line when due.
void report_key_mismatch();

}  // namespace halvo::bridge
