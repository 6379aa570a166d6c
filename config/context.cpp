/*
 * Assembles the program's built-in context from constants and the values set by the build. The
 * front-end address and the version are parsed on the way, and a bad one throws std::runtime_error
 * instead of giving a half-filled context.
 */
#include "config/context.hpp"

#include <stdexcept>

#include "config/frontend_address.hpp"
#include "config/frontend_url.hpp"
#include "config/remember_window.hpp"
#include "config/url_scheme.hpp"

namespace halvo::config {
namespace {

// Values here are constants known to be valid; a failure to parse one is a
// defect of the build, reported through the start-up failure path.
Url built_in_frontend_address() {
  // The address passes the same rules as any other front-end address, since pages from it count as
  // local.
  auto url = check_frontend_address(configured_frontend_url());
  if (!url) throw std::runtime_error("invalid built-in front-end address: " + url.error());
  return std::move(url).value();
}

SemVer parse_constant_version(std::string_view text) {
  auto version = SemVer::parse(text);
  if (!version) throw std::runtime_error("invalid built-in version '" + std::string(text) + "': " + version.error());
  return std::move(version).value();
}

}  // namespace

shell::WindowConfig main_window_config() {
  shell::WindowConfig window;  // the shell's defaults for every other key
  // program_access_table grants its permissions to the window pattern "main"; with another label
  // here, this window's plugin calls would match no grant.
  window.label = "main";
  window.url = shell::AppPath{"index.html"};
  window.title = "Halvo Connect";
  window.width = 1024;
  window.height = 768;
  return window;
}

Context create_context(std::optional<shell::RgbaIcon> default_icon) {
  Context context;
  context.identity = {"Halvo Connect", "0.1.0", "com.tarn.halvo-connect"};
  context.windows = {main_window_config()};
  context.url_scheme = std::string(configured_url_scheme());
  context.remember_window = window_remembered_by_build();
  context.frontend.dev_url = built_in_frontend_address();
  // check_access compares calling pages with this one of the two addresses.
  context.frontend.frontend_dist = built_in_frontend_address();
  context.packaging.icon_files = {"icons/32x32.png", "icons/128x128.png",
                                  "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  context.packaging.minimum_system_versions = {"10.13", "15.0"};
  context.default_icon = std::move(default_icon);
  // Reads identity.version, so the identity has to be filled in before this.
  context.package = {
      .name = "Halvo Connect",
      .version = parse_constant_version(context.identity.version),
      .authors = "you",
      .description = "A desktop client built on a native window shell and web view",
      .short_name = "halvo-connect",
  };
  // app_manifest keeps its default of false, so the program's own commands stay open to local
  // pages without a grant.
  context.access_table = program_access_table();
  return context;
}

}  // namespace halvo::config
