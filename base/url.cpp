#include "base/url.hpp"

#include <algorithm>
#include <vector>

#include "base/ascii.hpp"

namespace halvo {
namespace {

bool is_scheme_char(char c, bool first) {
  if (ascii_alpha(c)) return true;
  return !first && (ascii_digit(c) || c == '+' || c == '-' || c == '.');
}

// Controls and spaces never stand in a URL unencoded.
bool has_forbidden_char(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

// Characters a host name may not hold.
bool has_forbidden_host_char(std::string_view host) {
  return host.find_first_of("#%/:<>?@[\\]^|\"`{}") != std::string_view::npos;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Splits "scheme:" off; returns the position after ':' or npos.
std::size_t scheme_end(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i == 0 ? std::string_view::npos : i;
    if (!is_scheme_char(c, i == 0)) return std::string_view::npos;
  }
  return std::string_view::npos;
}

Result<void> parse_authority(std::string_view authority, Url& url) {
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (auto colon = userinfo.find(':'); colon != std::string_view::npos) {
      url.username = std::string(userinfo.substr(0, colon));
      url.password = std::string(userinfo.substr(colon + 1));
    } else {
      url.username = std::string(userinfo);
    }
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return Error{"unclosed IPv6 address"};
    host = authority.substr(0, close + 1);
    std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) {
          return ascii_hex_digit(c) || c == ':' || c == '.';
        })) {
      return Error{"invalid IPv6 address"};
    }
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return Error{"invalid character after IPv6 address"};
      port = rest.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  bool bracketed = !host.empty() && host.front() == '[';
  if (!bracketed && has_forbidden_host_char(host)) return Error{"invalid host"};
  url.host = ascii_lowered(host);
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(),
                                        ascii_digit)) {
      return Error{"invalid port number"};
    }
    unsigned long value = std::stoul(std::string(port));
    if (value > 65535) return Error{"invalid port number"};
    url.port = static_cast<std::uint16_t>(value);
    if (url.port == default_port(url.scheme)) url.port.reset();
  }
  if (is_special(url.scheme) && url.scheme != "file" && url.host.empty()) {
    return Error{"empty host"};
  }
  return {};
}

// Removes "." and ".." segments from a path.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  bool absolute = !path.empty() && path.front() == '/';
  std::string_view rest = absolute ? path.substr(1) : path;
  bool trailing_slash = false;
  while (true) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    bool last = slash == std::string_view::npos;
    if (segment == ".") {
      trailing_slash = last;
    } else if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailing_slash = last;
    } else {
      out.push_back(segment);
      trailing_slash = false;
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result.append(out[i]);
  }
  if (trailing_slash && !result.empty() && result.back() != '/') result += '/';
  return result;
}

// Splits "path?query#fragment" into the url's fields.
void split_path_query_fragment(std::string_view rest, Url& url) {
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  url.path = std::string(rest);
}

}  // namespace

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}


std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<Url> Url::parse(std::string_view text) {
  if (text.empty()) return Error{"empty URL"};
  if (has_forbidden_char(text)) return Error{"invalid character in URL"};
  auto colon = scheme_end(text);
  if (colon == std::string_view::npos) return Error{"relative URL without a base"};
  Url url;
  url.scheme = ascii_lowered(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // In http(s), ws(s), ftp and file URLs a backslash before the query is a
  // slash, as browsers read it: "https://a.test\@b.test/" is host a.test.
  std::string slashed;
  if (is_special(url.scheme) && rest.substr(0, rest.find_first_of("?#")).find('\\') != std::string_view::npos) {
    slashed = rest;
    auto end = std::min(slashed.find_first_of("?#"), slashed.size());
    std::replace(slashed.begin(), slashed.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');
    rest = slashed;
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    url.has_authority = true;
    if (auto parsed = parse_authority(authority, url); !parsed) return Error{parsed.error()};
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  } else if (is_special(url.scheme)) {
    return Error{"a " + url.scheme + " URL needs a host"};
  }
  split_path_query_fragment(rest, url);
  if (url.has_authority) {
    url.path = remove_dot_segments(url.path);
    if (url.path.empty() && is_special(url.scheme)) url.path = "/";
  }
  return url;
}

Result<Url> Url::resolve(std::string_view reference) const {
  if (has_forbidden_char(reference)) return Error{"invalid character in URL"};
  if (scheme_end(reference) != std::string_view::npos) return parse(reference);
  if (reference.starts_with("//")) return parse(scheme + ":" + std::string(reference));

  Url target = *this;
  target.fragment.reset();
  Url ref;
  split_path_query_fragment(reference, ref);
  if (ref.path.empty()) {
    if (ref.query) target.query = ref.query;
  } else {
    target.query = ref.query;
    if (ref.path.front() == '/') {
      target.path = remove_dot_segments(ref.path);
    } else {
      // Merge: replace everything after the base path's last "/".
      std::string merged;
      if (has_authority && path.empty()) {
        merged = "/" + ref.path;
      } else {
        auto slash = path.rfind('/');
        merged = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + ref.path;
      }
      target.path = remove_dot_segments(merged);
    }
  }
  target.fragment = ref.fragment;
  return target;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  return port ? port : default_port(scheme);
}

std::string Url::to_string() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    if (!username.empty() || password) {
      out += username;
      if (password) out += ":" + *password;
      out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace halvo
