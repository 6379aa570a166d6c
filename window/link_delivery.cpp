/*
 * Sorts the arguments of a start into links and the rest. take has the inbox check each argument,
 * then asks front_end_listens afresh for each accepted link, which decides between an event and
 * the inbox.
 */
#include "window/link_delivery.hpp"

#include <cstdio>

namespace halvo::window {

bool LinkDelivery::front_end_listens() const {
  if (!events || !webviews) return false;
  auto address = webviews->url(main_label);
  if (!address) return false;
  auto url = Url::parse(*address);
  // port_or_default makes an address that spells out its default port equal to one that leaves it
  // out.
  if (!url || url->scheme != frontend.scheme || url->host != frontend.host ||
      url->port_or_default() != frontend.port_or_default()) {
    return false;
  }
  // The same rule that take passes to deliver; if they differed, a link could be sent where nobody
  // listens instead of being kept.
  bridge::DeliveryRule rule = bridge::WindowRule{main_label};
  for (const auto& subscription : events->subscriptions(main_label, kOpenUrlEvent)) {
    if (bridge::delivery_reaches(rule, subscription.target)) return true;
  }
  return false;
}

void LinkDelivery::take(const std::vector<std::string>& arguments) const {
  // A line for each argument ignored, up to a few; then one for the rest,
  // so that a start with thousands cannot flood the log.
  constexpr std::size_t kLinesPerStart = 10;
  std::size_t ignored = 0;
  for (const auto& argument : arguments) {
    // Without an inbox every argument becomes an error here, so keep below never meets a null
    // inbox.
    auto link = inbox ? inbox->check(argument) : Result<std::string>(Error{"no links are taken"});
    if (!link) {
      if (++ignored <= kLinesPerStart) {
        std::fprintf(stderr, "ignoring an argument that is no link of the program's: %s\n", link.error().c_str());
      }
      continue;
    }
    if (front_end_listens()) {
      events->deliver(kOpenUrlEvent, nlohmann::json{{"url", *link}}, bridge::WindowRule{main_label});
    } else {
      inbox->keep(std::move(link).value());
    }
  }
  if (ignored > kLinesPerStart) {
    std::fprintf(stderr, "ignoring %zu more arguments that are no links of the program's\n", ignored - kLinesPerStart);
  }
}

}  // namespace halvo::window
