/*
 * Sorts a calling page into local or remote. The page's URL is compared with the shell protocol's
 * own origin, then with the front-end base, then with the registered custom schemes, and the first
 * match makes it local. Registry access is locked call by call.
 */
#include "config/origin.hpp"

namespace halvo::config {

void SchemeRegistry::add(const std::string& name) {
  std::lock_guard lock(mutex_);
  names_.insert(name);
}

bool SchemeRegistry::contains(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return names_.contains(name);
}

bool SchemeRegistry::empty() const {
  std::lock_guard lock(mutex_);
  return names_.empty();
}

namespace {

constexpr std::string_view kLocalhostSuffix = ".localhost";

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port_or_default() == b.port_or_default();
}

}  // namespace

Origin classify_origin(const Url& url, const std::optional<Url>& frontend,
                       const SchemeRegistry& schemes, CustomSchemeForm form) {
  // The shell protocol's own origin.
  static const Url shell_scheme = Url::parse("shell://localhost/").value();
  static const Url shell_http = Url::parse("http://shell.localhost/").value();
  static const Url shell_https = Url::parse("https://shell.localhost/").value();
  // Where the scheme name sits in the host, the page's own scheme selects the https or http form
  // to compare with.
  const Url& own = form.scheme_is_name ? shell_scheme : url.scheme == "https" ? shell_https : shell_http;
  if (url.scheme == own.scheme && url.has_authority && url.host == own.host) {
    return Origin::make_local();
  }

  // Without a front-end address the shell's own origin is the base. A base whose path does not
  // start with a slash never matches.
  const Url& base = frontend ? *frontend : own;
  if (base.path.starts_with('/') && same_origin(url, base)) return Origin::make_local();

  // Another custom scheme of the program, in its own origin.
  if (form.scheme_is_name) {
    if (url.has_authority && url.host == "localhost" && !schemes.empty() &&
        schemes.contains(url.scheme)) {
      return Origin::make_local();
    }
  } else if (url.scheme == own.scheme && url.host.size() >= 10 && url.host.ends_with(kLocalhostSuffix)) {
    // Cuts the suffix off to get the scheme name: "assets.localhost" has 16 characters, less 10
    // leaves "assets".
    std::string name = url.host.substr(0, url.host.size() - kLocalhostSuffix.size());
    if (!schemes.empty() && schemes.contains(name)) return Origin::make_local();
  }
  return Origin::make_remote(url);
}

}  // namespace halvo::config
