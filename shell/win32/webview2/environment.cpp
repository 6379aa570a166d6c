// What the runtime search reads from the running system, and the start of
// an environment from the runtime's client DLL.
#include <windows.h>

#include <shobjidl.h>

#include <atomic>
#include <cstring>

#include "shell/win32/text.hpp"
#include "shell/win32/webview2/handler.hpp"
#include "shell/win32/webview2/runtime.hpp"

namespace halvo::shell::win32 {
namespace {

// GetModuleFileNameW cuts a path that does not fit and then returns the whole buffer size, so only
// a length below that size proves the path complete. The buffer doubles from 260 characters (520,
// 1040 and so on) up to a last try at 33280; a failed call or a still longer path gives an empty
// path.
std::filesystem::path module_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// Holds no state and caches nothing: each call asks the system again, so a variable, policy or
// installation that changes during the run is seen by the next search.
class SystemSources final : public RuntimeSources {
 public:
  std::optional<std::wstring> environment(const std::wstring& name) const override {
    DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
    // The first call counts the terminator and the second does not: "abc" gives 4, then 3. A
    // variable set to an empty text gives 1, then 0, and is answered as an empty string, while an
    // unset one already left above. A length not below the size means the value grew between the
    // two calls; it then counts as unset.
    if (length == 0 || length >= size) return length == 0 ? std::optional<std::wstring>(L"") : std::nullopt;
    value.resize(length);
    return value;
  }

  std::optional<std::wstring> registry_string(RegistryRoot root, const std::wstring& key,
                                              const std::wstring& value) const override {
    HKEY raw = nullptr;
    // The installer writes the machine's entries in the 32-bit view.
    REGSAM access = KEY_READ | (root == RegistryRoot::LocalMachine ? KEY_WOW64_32KEY : 0);
    HKEY base = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (RegOpenKeyExW(base, key.c_str(), 0, access, &raw) != ERROR_SUCCESS) return std::nullopt;
    RegistryKeyPtr owned(raw);
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(raw, value.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
    // A value of another type, or one above 1 MiB, counts as missing. An expandable string is
    // returned as stored, with its %NAME% parts left in place.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes > (1u << 20)) return std::nullopt;
    // Registry strings may be stored with or without a terminator, so the buffer has one character
    // to spare and the end is trimmed afterwards. "1.0" with its terminator is 8 bytes: 5
    // characters are allocated, the query reports 8 bytes, the text is cut to 4 characters and the
    // loop drops the zero, leaving 3.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // A value that has outgrown the buffer since the first query fails here and counts as missing.
    if (RegQueryValueExW(raw, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    text.resize(size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  }

  bool file_exists(const std::filesystem::path& path) const override {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder that bears the file's name does not count as the file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  // Read from the DLL's version resource without running any of its code.
  std::optional<std::wstring> file_version(const std::filesystem::path& path) const override {
    LibraryPtr module(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) return std::nullopt;
    HRSRC info = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    HGLOBAL loaded = info ? LoadResource(module.get(), info) : nullptr;
    const auto* data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    DWORD size = info ? SizeofResource(module.get(), info) : 0;
    constexpr DWORD kSignature = 0xFEEF04BD;
    // The fixed version block sits behind a header and padding, so it is searched for in DWORD
    // steps. The bound keeps all four words inside the resource: with 60 bytes the last offset
    // tried is 44. Without a resource, data is null and the loop does not run.
    for (DWORD offset = 0; data && offset + 4 * sizeof(DWORD) <= size; offset += sizeof(DWORD)) {
      DWORD words[4];
      std::memcpy(words, data + offset, sizeof words);
      // Once the signature matches, words[2] = 0x00780000 and words[3] = 0x08AF0033 give
      // "120.0.2223.51".
      if (words[0] != kSignature) continue;
      // Signature, structure version, then the file version's two halves.
      return std::to_wstring(HIWORD(words[2])) + L"." + std::to_wstring(LOWORD(words[2])) + L"." +
             std::to_wstring(HIWORD(words[3])) + L"." + std::to_wstring(LOWORD(words[3]));
    }
    return std::nullopt;
  }

  std::vector<std::wstring> policy_app_ids() const override {
    std::vector<std::wstring> ids;
    PWSTR id = nullptr;
    // This fails when the process has set no explicit id, and the executable's name is then the
    // only entry. The order counts, because read_setting takes the first id that has a value under
    // a registry root.
    if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&id)) && id) {
      CoTaskString owned(id);
      if (*id) ids.emplace_back(id);
    }
    std::filesystem::path exe = module_path();
    if (!exe.empty()) ids.push_back(exe.filename().wstring());
    return ids;
  }

  std::filesystem::path executable_folder() const override { return module_path().parent_path(); }
};

// The options the runtime reads while it starts.
class EnvironmentOptions final : public ComObject<wv2::ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring language)
      : ComObject(&wv2::IID_ICoreWebView2EnvironmentOptions),
        arguments_(std::move(arguments)),
        language_(std::move(language)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return store(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return store(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return store(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  // The caller frees what a getter returns with CoTaskMemFree.
  static HRESULT copy(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    // The terminator is counted and copied too: "en" takes 3 characters, so 6 bytes.
    std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* memory = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!memory) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(memory, text.c_str(), bytes);
    *out = memory;
    return S_OK;
  }
  static HRESULT store(std::wstring& field, LPCWSTR value) {
    // The assignment may throw when memory runs out, and a C++ exception must not cross a COM
    // call, so it becomes an HRESULT. A null value is stored as an empty text.
    try {
      field = value ? value : L"";
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }

  std::wstring arguments_;
  std::wstring language_;
  // A floor below every runtime the search accepts (build 1150 or later):
  // the program needs nothing newer than what it declares.
  std::wstring target_version_ = L"0.0.1150.0";
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

const RuntimeSources& system_runtime_sources() {
  // Built on the first call and shared from then on; the language makes that first construction
  // thread-safe.
  static const SystemSources sources;
  return sources;
}

ComPtr<wv2::ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring browser_arguments,
                                                                      std::wstring language) {
  return ComPtr<wv2::ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(std::move(browser_arguments), std::move(language)));
}

// Merges the overrides into the request, makes sure the client DLL is loaded, then passes options
// and a completion handler to its exported function. The return value covers only the start; the
// environment itself, or a later failure, arrives through the handler.
Result<void> create_environment(const RuntimeChoice& runtime, const EnvironmentRequest& request,
                                LibraryPtr& library, EnvironmentCallback done) {
  LoaderOverrides overrides = read_loader_overrides(system_runtime_sources());
  std::wstring arguments = request.browser_arguments;
  if (overrides.additional_arguments) {
    // The separator is added only between two texts: "--a" and an override "--b" give "--a --b",
    // while an empty request gives just "--b".
    if (!arguments.empty()) arguments += L' ';
    arguments += *overrides.additional_arguments;
  }
  std::optional<std::wstring> data_folder = overrides.user_data_folder;
  // The override wins over the request's folder. With neither, the creation function gets a null
  // pointer below instead of an empty path.
  if (!data_folder && request.user_data_folder) data_folder = request.user_data_folder->wstring();

  // A library filled by an earlier call is reused as it is, so the caller has to pass the one that
  // belongs to this runtime's DLL.
  if (!library) {
    // Its own folder first, for the libraries it needs in turn.
    library.reset(LoadLibraryExW(runtime.runtime.client_dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    // The error code is read straight away, since a later system call could overwrite it.
    if (!library) return webview2_error(HRESULT_FROM_WIN32(GetLastError()));
  }
  auto create = reinterpret_cast<wv2::CreateWebViewEnvironmentWithOptionsInternalFn>(
      reinterpret_cast<void*>(GetProcAddress(library.get(), wv2::kCreateEnvironmentExport)));
  if (!create) return webview2_error(HRESULT_FROM_WIN32(GetLastError()));

  auto options = make_environment_options(std::move(arguments), request.language);
  auto handler = make_handler<wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      wv2::IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "the WebView2 environment's start",
      [done = std::move(done)](HRESULT result, wv2::ICoreWebView2Environment* environment) -> HRESULT {
        // A success without an environment is turned into an E_POINTER error, so done never
        // receives a null environment as a success.
        if (FAILED(result) || !environment) {
          done(webview2_error(FAILED(result) ? result : E_POINTER));
        } else {
          // By COM's rules the pointer is only lent for the length of this call, so whoever keeps
          // the environment needs a reference of its own.
          done(ComPtr<wv2::ICoreWebView2Environment>::share(environment));
        }
        // A failed start also answers S_OK, because done has already been told; E_FAIL is left for
        // an exception caught in Handler::Invoke.
        return S_OK;
      });
  HRESULT result = create(true, static_cast<int>(runtime.kind), data_folder ? data_folder->c_str() : nullptr,
                          options.get(), handler.get());
  if (FAILED(result)) return webview2_error(result);
  return {};
}

}  // namespace halvo::shell::win32
