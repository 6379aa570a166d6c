#pragma once
// Links of the program's own URL scheme ("<scheme>://..."), as they reach
// the program: arguments of its start, or handed over by a second start.
// Each is checked here; those no front-end document took as an event wait
// until the page takes them.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace halvo::window {

class LinkInbox {
 public:
  // The longest link taken, in bytes.
  static constexpr std::size_t kMaxLinkBytes = 32 * 1024;
  // How many links wait at most; the oldest are dropped for newer ones.
  static constexpr std::size_t kMaxPending = 100;

  // `scheme`: the program's scheme, lower case; empty when it has none,
  // and then no link is taken.
  explicit LinkInbox(std::string scheme) : scheme_(std::move(scheme)) {}

  const std::string& scheme() const { return scheme_; }

  // The link as the program hands it to the page, or why it is refused:
  // not valid UTF-8, longer than kMaxLinkBytes, not an absolute URL, or of
  // another scheme than the program's (the scheme's case does not matter).
  Result<std::string> check(std::string_view text) const;

  // Any thread.
  void keep(std::string link);
  std::vector<std::string> take_pending();
  std::size_t pending_count() const;

 private:
  std::string scheme_;
  mutable std::mutex mutex_;
  std::deque<std::string> pending_;
};

}  // namespace halvo::window
