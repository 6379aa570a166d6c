#pragma once
// Absolute URLs: parsing, normalised serialisation and resolution of
// relative references.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvo {

struct Url {
  std::string scheme;    // lower case
  bool has_authority = false;
  std::string username;  // as written (percent-encoded)
  std::optional<std::string> password;
  std::string host;      // lower case; an IPv6 address keeps its brackets
  std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
  std::string path;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // Parses an absolute URL ("scheme:..."); anything else is an error.
  static Result<Url> parse(std::string_view text);

  // Resolves a URL reference (absolute, network-path, absolute-path,
  // relative-path, query or fragment) against this URL.
  Result<Url> resolve(std::string_view reference) const;

  // The explicit port, else the scheme's default, else nothing.
  std::optional<std::uint16_t> port_or_default() const;

  std::string to_string() const;
  bool operator==(const Url&) const = default;
};

// Replaces each "%XY" by the byte it encodes; other text stays as it is.
std::string percent_decode(std::string_view text);


// Default port of a scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace halvo
