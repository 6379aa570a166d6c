#include "config/frontend_address.hpp"

namespace halvo::config {
namespace {

// Hosts here are serialised, so an IPv4 address is in dotted form.
bool loopback_host(const std::string& host) {
  // Requiring digits and dots throughout keeps a domain name such as "127.example.com" from
  // counting as loopback.
  bool ipv4 = host.find_first_not_of("0123456789.") == std::string::npos;
  return host == "localhost" || host == "[::1]" || (ipv4 && host.starts_with("127."));
}

}  // namespace

Result<Url> check_frontend_address(std::string_view text) {
  auto parsed = Url::parse(text);
  if (!parsed) return Error{"'" + std::string(text) + "' is not an absolute URL: " + parsed.error()};
  Url url = std::move(parsed).value();
  std::string shown = "'" + std::string(text) + "'";
  if (url.scheme != "https" && url.scheme != "http") return Error{shown + ": the scheme must be https"};
  if (url.scheme == "http" && !loopback_host(url.host)) {
    return Error{shown + ": plain http is accepted only for a loopback host; use https"};
  }
  if (!url.username.empty() || !url.password.empty()) return Error{shown + ": no user name or password"};
  if (url.path != "/" || url.query || url.fragment) {
    return Error{shown + ": the address must be of the form scheme://host[:port]/ (path \"/\", no query or fragment)"};
  }
  return url;
}

}  // namespace halvo::config
