/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into messages. Each
 * conversion calls the system twice, first to measure and then to fill a string of exactly that
 * size. The error helpers all end in error_text, which itself uses to_utf8 for the system's
 * description.
 */
#include "shell/win32/text.hpp"

#include <cstdio>
#include <memory>


namespace halvo::shell::win32 {

std::string to_utf8(std::wstring_view text) {
  if (text.empty()) return {};
  // The length is passed explicitly, so the view needs no terminator and none is counted in the
  // result.
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                 nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

Result<std::wstring> to_wide(std::string_view text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                 nullptr, 0);
  // Taken straight after the failed call, before another system call can replace the thread's last
  // error.
  if (size <= 0) return last_error();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(),
                      size);
  return out;
}

std::wstring to_wide_lossy(std::string_view text) {
  if (text.empty()) return {};
  // Without MB_ERR_INVALID_CHARS the system puts U+FFFD for what is not UTF-8.
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW allocates this buffer itself and it must be released with LocalFree; if the
  // call fails, the pointer stays null and nothing is freed.
  std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(buffer, &LocalFree);
  std::wstring_view text = length ? std::wstring_view(buffer, length) : std::wstring_view();
  // System messages usually end in a line break, which would separate the description from the
  // code appended below.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string description = text.empty() ? "unknown error" : to_utf8(text);
  return description + " (os error " + std::to_string(code) + ")";
}

Error last_error() { return Error{error_text(GetLastError())}; }

Error hresult_error(HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  // Errors that wrap a Win32 code are described by that code.
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) {
    // For example, 0x80070005 has the Win32 facility and code 5, so the text ends in "(os error 5)
    // [0x80070005]".
    return Error{error_text(static_cast<DWORD>(HRESULT_CODE(result))) + " [" + code + "]"};
  }
  return Error{error_text(static_cast<DWORD>(result)) + " [" + code + "]"};
}

}  // namespace halvo::shell::win32
