/*
 * Turns a window's configured address into the text its web view loads, or an Error when it cannot
 * be used.
 */
#include "window/initial_address.hpp"

namespace halvo::window {

Result<std::string> resolve_initial_address(const shell::WebviewUrl& url,
                                            const Url& base) {
  if (const auto* app = std::get_if<shell::AppPath>(&url)) {
    if (app->path == "index.html") return base.to_string();
    auto resolved = base.resolve(app->path);
    if (!resolved) return Error{"invalid application path `" + app->path + "`: " + resolved.error()};
    return resolved->to_string();
  }
  // Throws std::bad_variant_access for any other alternative, so a third kind of address needs its
  // own branch above.
  const auto& external = std::get<shell::ExternalUrl>(url).url;
  auto parsed = Url::parse(external);
  if (!parsed) return Error{"invalid window URL `" + external + "`: " + parsed.error()};
  if (parsed->scheme == "data") {
    return Error{"data URLs are not supported without the `webview-data-url` feature."};
  }
  // Parsing serves only the checks; the configured text itself is returned.
  return external;
}

}  // namespace halvo::window
