#pragma once
// The program's own page for a front-end it cannot show: what failed, the
// address, a Retry button, and when it will try again by itself.
#include <optional>
#include <string>
#include <string_view>

namespace halvo::window {

struct ErrorPageText {
  std::string heading;   // "Can't reach the page", ...
  std::string message;   // what the engine said
  std::string address;   // the address that failed; Retry loads it
  // Seconds until the next try by itself; none when it waits for Retry.
  std::optional<int> retry_in_seconds;
};

std::string render_error_page(const ErrorPageText& text);

// The text with &, <, >, " and ' written as character references.
std::string html_escape(std::string_view text);

}  // namespace halvo::window
