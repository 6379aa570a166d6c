#pragma once
// URLs read the way web engines read them: the URL standard's parser for
// absolute URLs and for references against a base, with its normalised
// serialisation. Two spellings of one address parse to equal values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvo {

struct Url {
  std::string scheme;        // lower case, without ":"
  bool has_authority = false;  // a host is present (it may be empty: "file:///x")
  std::string username;      // percent-encoded
  std::string password;      // percent-encoded; empty when there is none
  std::string host;          // serialised: ASCII domain, dotted IPv4, "[...]" IPv6, or opaque
  std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
  // Serialised path: "/seg/seg" ("" for none), or, when `opaque_path`, the
  // text after "scheme:" of a URL such as "mailto:" or "about:blank".
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // Parses an absolute URL ("scheme:..."); anything else is an error.
  static Result<Url> parse(std::string_view text);

  // Parses a URL reference (absolute, "//host/...", "/path", "path",
  // "?query" or "#fragment") against this URL.
  Result<Url> resolve(std::string_view reference) const;

  // The explicit port, else the scheme's default, else nothing.
  std::optional<std::uint16_t> port_or_default() const;

  std::string to_string() const;
  bool operator==(const Url&) const = default;
};

// Default port of a scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// http, https, ws, wss, ftp and file: the schemes with hosts that are
// domains or addresses, and with "\" read as "/".
bool is_special_scheme(std::string_view scheme);

}  // namespace halvo
