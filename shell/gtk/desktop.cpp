// Linux desktop operations through GIO: the user's default applications
// (mimeapps.list and the installed .desktop files), programs started
// without a shell, and the file manager's org.freedesktop.FileManager1
// interface on the session bus.
#include <gio/gio.h>

#include <cerrno>
#include <string_view>

#include "shell/desktop.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/system.hpp"

namespace halvo::shell {
namespace {

using gtk::adopt;
using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GVariantPtr;

constexpr std::string_view kNulInText = "strings passed to the system cannot contain NULs";

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";
// Long enough for a file manager that the bus has to start first.
constexpr int kShowItemsTimeoutMs = 5000;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A URL starts with a scheme: an ASCII letter, then letters, digits, '+',
// '-' or '.', then ':'. A one-letter scheme is taken for a drive letter, so
// "C:\x" or "c:/x" stay paths as they would be on Windows.
bool has_url_scheme(std::string_view target) {
  if (target.empty() || !is_ascii_alpha(target.front())) return false;
  for (std::size_t i = 1; i < target.size(); ++i) {
    char c = target[i];
    if (c == ':') return i >= 2;
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// GLib's text of an error, which can carry file names in any encoding.
std::string message_of(const GError* error) {
  if (!error) return "unknown error";
  GCharPtr valid(g_utf8_make_valid(error->message, -1));
  return valid.get();
}

// The system error number behind a failed spawn, where there is one.
int spawn_errno(const GError* error) {
  if (!error || error->domain != G_SPAWN_ERROR) return 0;
  switch (error->code) {
    case G_SPAWN_ERROR_ACCES:
      return EACCES;
    case G_SPAWN_ERROR_PERM:
      return EPERM;
    case G_SPAWN_ERROR_TOO_BIG:
      return E2BIG;
    case G_SPAWN_ERROR_NOEXEC:
      return ENOEXEC;
    case G_SPAWN_ERROR_NAMETOOLONG:
      return ENAMETOOLONG;
    case G_SPAWN_ERROR_NOENT:
      return ENOENT;
    case G_SPAWN_ERROR_NOMEM:
      return ENOMEM;
    case G_SPAWN_ERROR_NOTDIR:
      return ENOTDIR;
    case G_SPAWN_ERROR_LOOP:
      return ELOOP;
    case G_SPAWN_ERROR_TXTBUSY:
      return ETXTBSY;
    case G_SPAWN_ERROR_IO:
      return EIO;
    case G_SPAWN_ERROR_NFILE:
      return ENFILE;
    case G_SPAWN_ERROR_MFILE:
      return EMFILE;
    case G_SPAWN_ERROR_INVAL:
      return EINVAL;
    case G_SPAWN_ERROR_ISDIR:
      return EISDIR;
    case G_SPAWN_ERROR_LIBBAD:
      return ELIBBAD;
    default:
      return 0;  // fork, pipe reads, chdir: GLib's own words say more
  }
}

std::string file_uri_of(const std::string& absolute_path) {
  auto file = adopt(g_file_new_for_path(absolute_path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  return uri.get();
}

// The default handler of the URI: its scheme's for most schemes; for a
// file URI, the default application of the file's content type, which for a
// directory (inode/directory) is the file manager.
Result<void> launch_default(const std::string& uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return Error{message_of(error.get())};
  }
  return {};
}

Result<void> open_path(const std::string& path) {
  auto absolute = make_path_absolute(path);
  if (!absolute) return Error{absolute.error()};
  return launch_default(file_uri_of(absolute.value()));
}

Result<void> spawn_with_argument(const std::string& program, const std::string& target) {
  // argv is not changed by the spawn; GLib's signature just predates const.
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(target.c_str()), nullptr};
  GError* raw = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
  // intermediate child that it waits for itself, so no zombie is left
  // behind. Standard output and error are this process's own.
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &raw)) {
    GErrorPtr error(raw);
    if (int code = spawn_errno(error.get())) return Error{system_error_text(code)};
    return Error{message_of(error.get())};
  }
  return {};
}

// Asks the file manager to show the group's files selected. False when none
// answered: no owner of the name (and none the bus could start), an error
// reply, or no reply in time.
bool show_items(GDBusConnection* bus, const RevealGroup& group) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& path : group.paths) {
    std::string uri = file_uri_of(path);
    g_variant_builder_add(&uris, "s", uri.c_str());
  }
  // The builder's contents go into the floating argument tuple, which the
  // call consumes.
  GVariant* arguments = g_variant_new("(ass)", &uris, "");
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(bus, kFileManagerName, kFileManagerPath,
                                                kFileManagerInterface, "ShowItems", arguments, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &raw));
  GErrorPtr error(raw);
  return reply != nullptr;
}

}  // namespace

Result<void> open_target(const std::string& target, const std::optional<std::string>& program) {
  if (target.find('\0') != std::string::npos) return Error{std::string(kNulInText)};
  if (program) {
    if (program->find('\0') != std::string::npos) return Error{std::string(kNulInText)};
    return spawn_with_argument(*program, target);
  }
  if (has_url_scheme(target)) return launch_default(target);
  return open_path(target);
}

Result<void> reveal_items(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  auto groups = group_reveal_paths(paths);
  if (!groups) return Error{groups.error()};
  // GIO keeps one session connection for the process and hands it out under
  // its own lock, so every thread may ask for it. Without a bus, every
  // folder opens in the directory handler.
  GError* raw = nullptr;
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr bus_error(raw);
  for (const auto& group : groups.value()) {
    if (bus && show_items(bus.get(), group)) continue;
    // A folder the directory handler cannot open either is not the caller's
    // failure: the files exist, and there is nothing else to try.
    (void)open_path(group.folder);
  }
  return {};
}

}  // namespace halvo::shell
