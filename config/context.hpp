#pragma once
// The built-in context: everything the program knows about itself, fixed
// when it is built. Made once at start-up and only read afterwards.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/access_table.hpp"
#include "config/semver.hpp"
#include "base/url.hpp"
#include "shell/shell.hpp"
#include "shell/window_config.hpp"

namespace halvo::config {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the per-user data folders
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string short_name;
};

// The remote front-end, kept both as the development-server address and as
// the built front-end location; both are the configured address.
struct FrontendLocation {
  Url dev_url;
  Url frontend_dist;
};

enum class PagePattern { Brownfield };

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_prototype = false;
  PagePattern pattern = PagePattern::Brownfield;
  bool asset_protocol = false;
};

struct PackagingData {
  std::vector<std::string> icon_files;
  std::vector<std::string> minimum_system_versions;  // macOS, iOS
};

struct Context {
  Identity identity;
  PackageInfo package;
  std::vector<shell::WindowConfig> windows;
  FrontendLocation frontend;
  SecuritySettings security;
  bool with_global_page_api = true;
  // The scheme whose links open the program, lower case; empty: none.
  std::string url_scheme;
  // Whether the main window opens where it was at the last run.
  bool remember_window = true;
  nlohmann::json plugin_settings = nlohmann::json::object();
  PackagingData packaging;
  std::optional<shell::RgbaIcon> default_icon;
  // Read-only but for its scope cache, which has its own lock.
  std::shared_ptr<const AccessTable> access_table;
};

// Builds the context. Constant data only, apart from the icon, which the
// caller supplies (it may be absent).
Context create_context(std::optional<shell::RgbaIcon> default_icon);

// This program's main window record.
shell::WindowConfig main_window_config();

}  // namespace halvo::config
