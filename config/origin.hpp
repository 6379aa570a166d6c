#pragma once
// Whether a calling page belongs to the application (local) or not.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/url.hpp"

namespace halvo::config {

struct Origin {
  bool local = false;
  std::optional<Url> remote_url;  // a copy of the URL of a remote page

  static Origin make_local() { return {true, std::nullopt}; }
  static Origin make_remote(Url url) { return {false, std::move(url)}; }
};

// The names of the custom URI schemes the program serves, guarded by a lock
// of its own.
class SchemeRegistry {
 public:
  void add(const std::string& name);
  bool contains(const std::string& name) const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> names_;
};

// How pages reach the program's own schemes on this platform; the one
// place that knows the Linux and Windows forms differ.
struct CustomSchemeForm {
  // Linux: "<name>://localhost/"; Windows: "http(s)://<name>.localhost/".
  bool scheme_is_name = true;
};

// Local: the shell protocol's own origin; a page under the front-end base
// (same scheme, host and port); a registered custom scheme's own origin.
// Everything else is remote.
Origin classify_origin(const Url& url, const std::optional<Url>& frontend,
                       const SchemeRegistry& schemes, CustomSchemeForm form);

}  // namespace halvo::config
