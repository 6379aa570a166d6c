/*
 * Checks proxy_server against a table of addresses: the http and socks5 ones yield a scheme, host
 * and port, and the others yield no proxy.
 */
#include <gtest/gtest.h>

#include "window/proxy_server.hpp"

namespace halvo::window {
namespace {

TEST(ProxyServer, HttpAndSocksAddressesWithTheirPorts) {
  struct Case {
    const char* url;
    const char* scheme;  // nullptr: no proxy
    const char* host;
    std::uint16_t port;
  };
  // A missing port becomes 80 for http and 1080 for socks5. Scheme and host come back in lower
  // case, path and query are dropped, and an IPv6 host keeps its brackets.
  const Case cases[] = {
      {"http://proxy.local:3128", "http", "proxy.local", 3128},
      {"http://proxy.local", "http", "proxy.local", 80},
      {"HTTP://Proxy.Local:3128/ignored/path?q", "http", "proxy.local", 3128},
      {"socks5://127.0.0.1:9050", "socks5", "127.0.0.1", 9050},
      {"socks5://tor", "socks5", "tor", 1080},
      {"http://[::1]:3128", "http", "[::1]", 3128},
      {"https://proxy.local:443", nullptr, nullptr, 0},
      {"ftp://proxy.local:21", nullptr, nullptr, 0},
      {"not a url", nullptr, nullptr, 0},
      {"", nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    auto proxy = proxy_server(c.url);
    if (!c.scheme) {
      EXPECT_FALSE(proxy) << c.url;
      continue;
    }
    ASSERT_TRUE(proxy) << c.url;
    EXPECT_EQ(proxy->scheme, c.scheme) << c.url;
    EXPECT_EQ(proxy->host, c.host) << c.url;
    EXPECT_EQ(proxy->port, c.port) << c.url;
  }
}

}  // namespace
}  // namespace halvo::window
