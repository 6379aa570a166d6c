// The URL scheme's registration for the current user, which needs no
// administrator: HKEY_CURRENT_USER\Software\Classes\<scheme> with
// "URL Protocol", the program's icon and shell\open\command. It is written
// when it is missing or names another program (a copy of the program that
// was moved, or another program that took the scheme), so that the last
// copy the user started answers the links.
#include <windows.h>

#include <optional>
#include <string>

#include "shell/url_scheme_registration.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/text.hpp"
#include "shell/win32/url_scheme_command.hpp"

namespace halvo::shell {
namespace {

using win32::RegistryKeyPtr;

// The running executable's full path; paths longer than MAX_PATH are
// possible, so the buffer grows until the name fits.
std::wstring executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

// A string value of a key below HKEY_CURRENT_USER; nothing when it is
// missing or no string. `name` null: the key's default value.
std::optional<std::wstring> read_string(const std::wstring& key, const wchar_t* name) {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Room for the terminator the call adds; the value may grow meanwhile.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// Whether the registration is there and opens links with `program`.
bool registered_to(const std::wstring& key, const std::wstring& program) {
  if (!read_string(key, L"URL Protocol")) return false;
  auto command = read_string(key + L"\\shell\\open\\command", nullptr);
  return command && win32::scheme_command_opens(*command, program);
}

// Opens a key below HKEY_CURRENT_USER for writing, made if missing.
Result<RegistryKeyPtr> create_key(const std::wstring& path) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return Error{win32::error_text(static_cast<DWORD>(status))};
  return RegistryKeyPtr(key);
}

Result<void> set_string(HKEY key, const wchar_t* name, const std::wstring& value) {
  LSTATUS status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return Error{win32::error_text(static_cast<DWORD>(status))};
  return {};
}

}  // namespace

Result<bool> register_url_scheme(const std::string& scheme, const std::string& product_name) {
  auto wide_scheme = win32::to_wide(scheme);
  // The scheme names one key below Classes.
  if (!wide_scheme || wide_scheme->empty() ||
      wide_scheme->find_first_of(std::wstring(L"\\/\0", 3)) != std::wstring::npos) {
    return Error{"not a URL scheme: " + scheme};
  }
  std::wstring program = executable_path();
  if (program.empty()) return win32::last_error();
  const std::wstring key_path = L"Software\\Classes\\" + *wide_scheme;
  if (registered_to(key_path, program)) return false;

  // The command last: a registration cut short is written again at the
  // next start.
  struct Value {
    std::wstring key;
    const wchar_t* name;  // null: the key's default value
    std::wstring text;
  };
  const Value values[] = {
      {key_path, nullptr, L"URL:" + win32::to_wide_lossy(product_name)},
      {key_path, L"URL Protocol", L""},
      {key_path + L"\\DefaultIcon", nullptr, win32::scheme_icon(program)},
      {key_path + L"\\shell\\open\\command", nullptr, win32::scheme_open_command(program)},
  };
  for (const auto& value : values) {
    auto key = create_key(value.key);
    if (!key) return Error{key.error()};
    if (auto done = set_string(key->get(), value.name, value.text); !done) return Error{done.error()};
  }
  return true;
}

}  // namespace halvo::shell
