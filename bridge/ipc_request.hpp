#pragma once
// The primary wire: requests a page sends to the `ipc` scheme, and the
// responses it understands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/invoke.hpp"
#include "base/last_url.hpp"
#include "shell/result.hpp"
#include "shell/shell.hpp"

namespace halvo::bridge {

// A callback identifier on the wire: decimal, one optional leading "+",
// 0 to 4294967295.
std::optional<std::uint32_t> parse_callback_id(std::string_view text);

// type "/" subtype, then parameters; the essence is lower case.
struct MediaType {
  std::string essence;
};
std::optional<MediaType> parse_media_type(std::string_view text);

// The value of the first header of that name (names compare without case).
const std::string* find_header(const shell::Headers& headers, std::string_view name);

// Parses a POST into an invoke request, checking in a fixed order; the
// error is the text of the 500 response. Labels and the key check are the
// caller's. The Origin is parsed through `origins` when given.
Result<InvokeRequest> parse_ipc_post(shell::SchemeRequest request,
                                     LastUrl* origins = nullptr);

// Responses; each carries the CORS headers every answer needs.
shell::SchemeResponse ipc_options_response();
shell::SchemeResponse ipc_method_not_allowed_response();
shell::SchemeResponse ipc_failure_response(const std::string& message);
// A body over the web view's limit, which was not read.
shell::SchemeResponse ipc_body_too_large_response();
shell::SchemeResponse ipc_reply_response(InvokeResponse response);

}  // namespace halvo::bridge
