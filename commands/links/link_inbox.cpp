#include "commands/links/link_inbox.hpp"

#include <algorithm>

#include "base/url.hpp"
#include "base/utf8.hpp"

namespace halvo::window {

Result<std::string> LinkInbox::check(std::string_view text) const {
  if (scheme_.empty()) return Error{"this build takes no links"};
  if (text.size() > kMaxLinkBytes) return Error{"a link of " + std::to_string(text.size()) + " bytes is over " +
                                                std::to_string(kMaxLinkBytes)};
  if (utf8_lossy(text) != text) return Error{"a link that is not valid UTF-8"};
  // The URL parser would drop tabs and line breaks silently: a link that
  // holds any control character is refused instead.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return Error{"a link with control characters"};
  }
  auto url = Url::parse(text);
  if (!url) return Error{"not a URL: " + url.error()};
  if (url->scheme != scheme_) return Error{"not a link of the scheme " + scheme_ + ":"};
  // The page gets the link as the parser writes it, which may be longer.
  std::string link = url->to_string();
  if (link.size() > kMaxLinkBytes) return Error{"a link over " + std::to_string(kMaxLinkBytes) + " bytes"};
  return link;
}

void LinkInbox::keep(std::string link) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(link));
  while (pending_.size() > kMaxPending) pending_.pop_front();
}

std::vector<std::string> LinkInbox::take_pending() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> links(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
  pending_.clear();
  return links;
}

std::size_t LinkInbox::pending_count() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

}  // namespace halvo::window
