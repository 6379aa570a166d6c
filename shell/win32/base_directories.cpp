// Base directories as Windows programs find them: the user's known folders
// (roaming application data for settings and data, local application data
// for what stays on this machine and for caches), the temporary folder, and
// the executable's own folder for resources. The folder of the user's own
// executables ($EXE, ~/.local/bin on Linux) is the user's programs folder,
// where per-user installs go; the runtime folder ($RUNTIME, the user's
// private folder for files that last no longer than the session) is the
// user's temporary folder, which is the user's alone and which the system
// may clean.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <optional>
#include <string>

#include "shell/base_directories.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell {
namespace {

using Folder = std::optional<std::string>;

// `flags` are the KF_FLAG_* of the look-up.
Folder known_folder(REFKNOWNFOLDERID id, DWORD flags = 0) {
  PWSTR raw = nullptr;
  HRESULT result = SHGetKnownFolderPath(id, flags, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  win32::CoTaskString path(raw);
  if (FAILED(result) || !path || !*path) return std::nullopt;
  return win32::to_utf8(path.get());
}

// The temporary folder, without the separator the system puts at its end.
Folder temp_folder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length > buffer.size()) {
    buffer.resize(length);
    length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  if (length == 0 || length > buffer.size()) return std::nullopt;
  buffer.resize(length);
  while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
  return win32::to_utf8(buffer);
}

// The folder of the running executable; paths longer than MAX_PATH are
// possible, so the buffer grows until the name fits.
Folder executable_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      auto slash = buffer.find_last_of(L"\\/");
      if (slash == std::wstring::npos) return std::nullopt;
      // A folder at a drive's root keeps its separator ("C:\").
      buffer.resize(slash == 2 && buffer[1] == L':' ? slash + 1 : slash);
      return win32::to_utf8(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

Folder joined(const Folder& base, const std::string& name) {
  if (!base || name.empty()) return std::nullopt;
  return *base + "\\" + name;
}

// The user's programs folder, named whether or not anything was installed
// there yet, as on Linux. Where the system does not know that folder
// (Wine), it is where Windows puts it by default.
Folder user_programs_folder() {
  if (auto folder = known_folder(FOLDERID_UserProgramFiles, KF_FLAG_DONT_VERIFY)) return folder;
  return joined(known_folder(FOLDERID_LocalAppData), "Programs");
}

Folder lookup(const std::string& variable, const std::string& app) {
  if (variable == "$AUDIO") return known_folder(FOLDERID_Music);
  if (variable == "$CACHE" || variable == "$LOCALDATA") return known_folder(FOLDERID_LocalAppData);
  if (variable == "$CONFIG" || variable == "$DATA") return known_folder(FOLDERID_RoamingAppData);
  if (variable == "$DOCUMENT") return known_folder(FOLDERID_Documents);
  if (variable == "$DOWNLOAD") return known_folder(FOLDERID_Downloads);
  if (variable == "$PICTURE") return known_folder(FOLDERID_Pictures);
  if (variable == "$PUBLIC") return known_folder(FOLDERID_Public);
  if (variable == "$VIDEO") return known_folder(FOLDERID_Videos);
  if (variable == "$DESKTOP") return known_folder(FOLDERID_Desktop);
  if (variable == "$TEMPLATE") return known_folder(FOLDERID_Templates);
  if (variable == "$FONT") return known_folder(FOLDERID_Fonts);
  if (variable == "$HOME") return known_folder(FOLDERID_Profile);
  if (variable == "$RESOURCE") return executable_folder();
  if (variable == "$TEMP" || variable == "$RUNTIME") return temp_folder();
  if (variable == "$EXE") return user_programs_folder();
  if (variable == "$APPCONFIG" || variable == "$APPDATA") return joined(known_folder(FOLDERID_RoamingAppData), app);
  if (variable == "$APPLOCALDATA" || variable == "$APPCACHE") return joined(known_folder(FOLDERID_LocalAppData), app);
  // Logs stay on the machine that wrote them.
  if (variable == "$APPLOG") return joined(joined(known_folder(FOLDERID_LocalAppData), app), "logs");
  return std::nullopt;
}

}  // namespace

Result<std::string> base_directory(const std::string& variable, const std::string& app_identifier) {
  auto folder = lookup(variable, app_identifier);
  if (!folder) return Error{"unknown path"};
  return *folder;
}

}  // namespace halvo::shell
