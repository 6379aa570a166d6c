// Base directories against the known folders the system names, fetched
// here on their own.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "shell/base_directories.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell {
namespace {

// Asks base_directory for a folder by variable name and compares the answer with a path worked out
// here straight from the Windows API. The helpers build the expected side: known for folders with
// a fixed id, the other three for the per-user programs, executable and temp folders. The tests
// then cover exact paths, the identifier at the end of app folders, rejected names, and lookup by
// number through base_directory_name.
constexpr const char* kApp = "com.example.halvo-test";

// A failed lookup records a test failure and yields an empty string, so the caller carries on and
// its comparison fails too.
std::string known(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  // Takes the pointer before the result is looked at, because the shell expects the caller to free
  // this buffer whether or not the call succeeded.
  win32::CoTaskString path(raw);
  EXPECT_TRUE(SUCCEEDED(result));
  return SUCCEEDED(result) ? win32::to_utf8(path.get()) : std::string();
}

// The per-user programs folder, or where Windows puts it by default
// (%LOCALAPPDATA%\Programs) on a system that does not name it (Wine).
std::string user_programs_folder() {
  PWSTR raw = nullptr;
  // KF_FLAG_DONT_VERIFY returns the path even when the folder has not been created yet.
  HRESULT result = SHGetKnownFolderPath(FOLDERID_UserProgramFiles, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  win32::CoTaskString path(raw);
  if (SUCCEEDED(result) && path && *path) return win32::to_utf8(path.get());
  return known(FOLDERID_LocalAppData) + "\\Programs";
}

std::string executable_folder() {
  wchar_t buffer[MAX_PATH * 4] = {};
  DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  std::wstring path(buffer, length);
  // Cuts at the last backslash and drops it, so C:\app\test.exe becomes C:\app.
  return win32::to_utf8(path.substr(0, path.find_last_of(L'\\')));
}

std::string temp_folder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  std::wstring path(buffer, length);
  // GetTempPathW ends its path with a backslash, while the folders under test must not, so it is
  // removed before comparing.
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return win32::to_utf8(path);
}

bool is_absolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || path.starts_with("\\\\");
}

TEST(BaseDirectories, EachVariableIsItsKnownFolder) {
  const std::string roaming = known(FOLDERID_RoamingAppData);
  const std::string local = known(FOLDERID_LocalAppData);
  const std::string app = kApp;
  const struct {
    const char* variable;
    std::string expected;
  } cases[] = {
      {"$AUDIO", known(FOLDERID_Music)},
      {"$CACHE", local},
      {"$CONFIG", roaming},
      {"$DATA", roaming},
      {"$LOCALDATA", local},
      {"$DOCUMENT", known(FOLDERID_Documents)},
      {"$DOWNLOAD", known(FOLDERID_Downloads)},
      {"$PICTURE", known(FOLDERID_Pictures)},
      {"$PUBLIC", known(FOLDERID_Public)},
      {"$VIDEO", known(FOLDERID_Videos)},
      {"$DESKTOP", known(FOLDERID_Desktop)},
      {"$TEMPLATE", known(FOLDERID_Templates)},
      {"$FONT", known(FOLDERID_Fonts)},
      {"$HOME", known(FOLDERID_Profile)},
      {"$RESOURCE", executable_folder()},
      {"$TEMP", temp_folder()},
      // The user's own executables: the per-user programs folder, which a
      // fresh profile may not have yet.
      {"$EXE", user_programs_folder()},
      // The user's private folder for the session's files.
      {"$RUNTIME", temp_folder()},
      {"$APPCONFIG", roaming + "\\" + app},
      {"$APPDATA", roaming + "\\" + app},
      {"$APPLOCALDATA", local + "\\" + app},
      {"$APPCACHE", local + "\\" + app},
      {"$APPLOG", local + "\\" + app + "\\logs"},
  };
  for (const auto& c : cases) {
    auto folder = base_directory(c.variable, kApp);
    ASSERT_TRUE(folder.ok()) << c.variable << ": " << folder.error();
    EXPECT_EQ(*folder, c.expected) << c.variable;
    EXPECT_TRUE(is_absolute(*folder)) << c.variable << ": " << *folder;
    // Callers can append a backslash and a name without doubling the separator.
    EXPECT_NE(folder->back(), '\\') << c.variable;
  }
}

TEST(BaseDirectories, AppSpecificFoldersEndWithTheIdentifier) {
  for (const char* variable : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE"}) {
    auto folder = base_directory(variable, "org.example.other");
    ASSERT_TRUE(folder.ok()) << variable;
    EXPECT_TRUE(folder->ends_with("\\org.example.other")) << variable << ": " << *folder;
    // Without an identifier there is no such folder.
    auto without = base_directory(variable, "");
    ASSERT_FALSE(without.ok()) << variable;
    EXPECT_EQ(without.error(), "unknown path");
  }
}

TEST(BaseDirectories, UnknownVariablesAreErrors) {
  // Names must match whole and in the same case: a missing dollar sign, lower case or a trailing
  // slash each make a name unknown.
  for (const char* variable : {"$NOPE", "", "APPDATA", "$appdata", "$exe", "EXE", "$RUNTIME/"}) {
    auto folder = base_directory(variable, kApp);
    ASSERT_FALSE(folder.ok()) << variable << " gave " << *folder;
    EXPECT_EQ(folder.error(), "unknown path") << variable;
  }
}

TEST(BaseDirectories, EveryNamedVariableIsAnAbsoluteFolder) {
  // All 23 numbered variables have a folder on Windows, as on Linux.
  for (std::uint32_t number = 1; number <= 23; ++number) {
    // Numbers start at 1, and each entry carries the variable text that base_directory takes.
    const auto* entry = base_directory_name(number);
    ASSERT_NE(entry, nullptr);
    auto folder = base_directory(entry->variable, kApp);
    ASSERT_TRUE(folder.ok()) << entry->variable << ": " << folder.error();
    EXPECT_TRUE(is_absolute(*folder)) << entry->variable << ": " << *folder;
  }
}

}  // namespace
}  // namespace halvo::shell
