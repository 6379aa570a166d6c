// Reads URL cases from standard input, one JSON array a line: [input] or
// [input, base]. Writes one JSON object a line: the parts of the parsed URL
// under the names browsers' URL objects give them, or {"ok": false, ...}.
// The differential test feeds the same cases to a browser-grade URL parser.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "base/url.hpp"

namespace {

using nlohmann::json;

// The scheme, host and port tuple of the schemes that have one; "null" for
// the rest, as browsers serialise an opaque origin.
std::string origin_of(const halvo::Url& url) {
  if (url.scheme == "blob" && url.opaque_path) {
    // A blob URL has the origin of the http(s) URL it was made under.
    auto inner = halvo::Url::parse(url.path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return origin_of(*inner);
    return "null";
  }
  bool tuple = url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" || url.scheme == "wss" ||
               url.scheme == "ftp";
  if (!tuple) return "null";
  std::string out = url.scheme + "://" + url.host;
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

json describe(const halvo::Url& url) {
  std::string port = url.port ? std::to_string(*url.port) : "";
  auto prefixed = [](const std::optional<std::string>& part, const char* mark) {
    return part && !part->empty() ? mark + *part : std::string{};
  };
  return {
      {"ok", true},
      {"href", url.to_string()},
      {"protocol", url.scheme + ":"},
      {"username", url.username},
      {"password", url.password},
      {"hostname", url.host},
      {"port", port},
      {"host", url.host + (port.empty() ? "" : ":" + port)},
      {"pathname", url.path},
      {"search", prefixed(url.query, "?")},
      {"hash", prefixed(url.fragment, "#")},
      {"origin", origin_of(url)},
  };
}

json probe(const json& item) {
  if (!item.is_array() || item.empty() || !item[0].is_string()) return {{"ok", false}, {"error", "bad case"}};
  const auto& input = item[0].get_ref<const std::string&>();
  if (item.size() > 1 && item[1].is_string()) {
    auto base = halvo::Url::parse(item[1].get_ref<const std::string&>());
    if (!base) return {{"ok", false}, {"error", "base: " + base.error()}};
    auto url = base->resolve(input);
    return url ? describe(*url) : json{{"ok", false}, {"error", url.error()}};
  }
  auto url = halvo::Url::parse(input);
  return url ? describe(*url) : json{{"ok", false}, {"error", url.error()}};
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto item = halvo::read_json(line);
    json result = item ? probe(*item) : json{{"ok", false}, {"error", "unreadable case"}};
    std::cout << halvo::write_json(result) << '\n';
  }
  return 0;
}
