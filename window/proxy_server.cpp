#include "window/proxy_server.hpp"

#include "base/url.hpp"

namespace halvo::window {
namespace {

// A SOCKS proxy given without a port listens on the protocol's usual one.
constexpr std::uint16_t kSocksPort = 1080;

}  // namespace

std::optional<shell::ProxyServer> proxy_server(const std::string& url) {
  auto parsed = Url::parse(url);
  if (!parsed || parsed->host.empty()) return std::nullopt;
  std::optional<std::uint16_t> port;
  if (parsed->scheme == "http") {
    port = parsed->port_or_default();
  } else if (parsed->scheme == "socks5") {
    port = parsed->port.value_or(kSocksPort);
  } else {
    return std::nullopt;
  }
  if (!port) return std::nullopt;
  return shell::ProxyServer{parsed->scheme, parsed->host, *port};
}

}  // namespace halvo::window
