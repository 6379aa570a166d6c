// Base directories from GLib, which follows the XDG base-directory and
// user-directory settings (user-dirs.dirs).
#include <glib.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "shell/base_directories.hpp"

namespace halvo::shell {
namespace {

// GLib owns the returned string, so it is copied. Null means the user has no such directory
// configured.
std::optional<std::string> special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

std::optional<std::string> nonempty(const char* dir) {
  if (!dir || !*dir) return std::nullopt;
  return std::string(dir);
}

// Follows the kernel's link to the running binary, so neither the working directory nor argv[0]
// matters: /opt/demo/bin/demo gives /opt/demo/bin.
std::optional<std::string> executable_folder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return exe.parent_path().string();
}

// Names match exactly, with the dollar sign and in capitals; anything else gives nothing.
std::optional<std::string> lookup(const std::string& variable, const std::string& app) {
  // An empty app identifier gives nothing, so a caller never receives the shared base directory as
  // if it were the app's own.
  auto in = [&](const char* base) -> std::optional<std::string> {
    if (!base || !*base || app.empty()) return std::nullopt;
    return std::string(base) + "/" + app;
  };
  if (variable == "$AUDIO") return special(G_USER_DIRECTORY_MUSIC);
  if (variable == "$CACHE") return nonempty(g_get_user_cache_dir());
  if (variable == "$CONFIG") return nonempty(g_get_user_config_dir());
  // XDG has no split between roaming and local data, so both names give one directory.
  if (variable == "$DATA" || variable == "$LOCALDATA") return nonempty(g_get_user_data_dir());
  if (variable == "$DOCUMENT") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (variable == "$DOWNLOAD") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (variable == "$PICTURE") return special(G_USER_DIRECTORY_PICTURES);
  if (variable == "$PUBLIC") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (variable == "$VIDEO") return special(G_USER_DIRECTORY_VIDEOS);
  if (variable == "$DESKTOP") return special(G_USER_DIRECTORY_DESKTOP);
  if (variable == "$TEMPLATE") return special(G_USER_DIRECTORY_TEMPLATES);
  if (variable == "$RESOURCE") return executable_folder();
  if (variable == "$TEMP") return nonempty(g_get_tmp_dir());
  if (variable == "$HOME") return nonempty(g_get_home_dir());
  if (variable == "$APPCONFIG") return in(g_get_user_config_dir());
  if (variable == "$APPDATA" || variable == "$APPLOCALDATA") return in(g_get_user_data_dir());
  if (variable == "$APPCACHE") return in(g_get_user_cache_dir());
  // With the data directory /home/u/.local/share and the app org.demo, this gives
  // /home/u/.local/share/org.demo/logs.
  if (variable == "$APPLOG") {
    auto data = in(g_get_user_data_dir());
    return data ? std::optional<std::string>(*data + "/logs") : std::nullopt;
  }
  if (variable == "$FONT") {
    auto data = nonempty(g_get_user_data_dir());
    return data ? std::optional<std::string>(*data + "/fonts") : std::nullopt;
  }
  // This is the user's folder for executables, not the program's own, which $RESOURCE gives. An
  // unset or empty variable falls back to .local/bin under the home directory.
  if (variable == "$EXE") {
    if (const char* bin = g_getenv("XDG_BIN_HOME"); bin && *bin) return std::string(bin);
    auto home = nonempty(g_get_home_dir());
    return home ? std::optional<std::string>(*home + "/.local/bin") : std::nullopt;
  }
  // Read from the environment because GLib's own getter falls back to the cache directory when the
  // variable is unset; here that case gives nothing.
  if (variable == "$RUNTIME") return nonempty(g_getenv("XDG_RUNTIME_DIR"));
  return std::nullopt;
}

}  // namespace

// An unknown name, an unconfigured directory and a missing app identifier all end in the same
// error. The folder is neither created nor checked for existence.
Result<std::string> base_directory(const std::string& variable, const std::string& app_identifier) {
  auto folder = lookup(variable, app_identifier);
  if (!folder) return Error{"unknown path"};
  return *folder;
}

}  // namespace halvo::shell
