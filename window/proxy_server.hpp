#pragma once
// A window record's proxy address as the web view takes it.
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace halvo::window {

// "http://host[:port]" (port 80 when left out) or "socks5://host[:port]"
// (port 1080); anything else, or an address that does not parse, gives no
// proxy. Paths and the like are ignored.
std::optional<shell::ProxyServer> proxy_server(const std::string& url);

}  // namespace halvo::window
