#pragma once
// Hosts of URLs as browsers read them: domain names (percent-decoded and
// brought to their ASCII form), IPv4 addresses in every notation browsers
// accept, IPv6 addresses, and the opaque hosts of other schemes. The result
// is the host's one serialised form, so two spellings of a host compare equal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvo {

// Parses the host part of a URL (without brackets handling by the caller:
// "[...]" is an IPv6 address). `special` is true for http, https, ws, wss,
// ftp and file, whose hosts are domains or addresses; other schemes' hosts
// are opaque. Returns the serialised host.
Result<std::string> parse_url_host(std::string_view input, bool special);

// The address of a dotted, hex, octal or single-number IPv4 text, or nothing
// (a text that is not one, or an out-of-range one).
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

}  // namespace halvo
