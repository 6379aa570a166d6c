#pragma once
// The program's own WebView2 loader: finds the installed runtime (or a
// fixed-version folder named by an override) and starts an environment from
// its client DLL.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/result.hpp"
#include "shell/win32/webview2/abi.hpp"

namespace halvo::shell::win32 {

struct WebView2Runtime {
  std::wstring version;
  std::filesystem::path client_dll;
};

// The runtime this process would use, after the environment-variable and
// policy overrides; nothing when none is usable.
std::optional<WebView2Runtime> find_webview2_runtime();

enum class RegistryRoot { LocalMachine, CurrentUser };

// What the runtime search reads from the system, so that the decision can
// be tested with a table.
class RuntimeSources {
 public:
  virtual ~RuntimeSources() = default;
  // An environment variable; nothing when unset.
  virtual std::optional<std::wstring> environment(const std::wstring& name) const = 0;
  // A REG_SZ value (in the 32-bit registry view under HKLM); nothing when
  // the key or value is missing.
  virtual std::optional<std::wstring> registry_string(RegistryRoot root, const std::wstring& key,
                                                      const std::wstring& value) const = 0;
  virtual bool file_exists(const std::filesystem::path& path) const = 0;
  // A DLL's file version as "a.b.c.d".
  virtual std::optional<std::wstring> file_version(const std::filesystem::path& path) const = 0;
  // The names under which policies address this program, most specific
  // first (its application id if it has one, its executable's name).
  virtual std::vector<std::wstring> policy_app_ids() const = 0;
  // The folder of the running executable (relative folders are taken from it).
  virtual std::filesystem::path executable_folder() const = 0;
};

// The system itself.
const RuntimeSources& system_runtime_sources();

// Overrides of the loader's parameters, from environment variables or, for
// a setting without its variable, from policies (machine before user).
struct LoaderOverrides {
  std::optional<std::wstring> browser_folder;
  std::optional<std::wstring> user_data_folder;
  std::optional<std::wstring> additional_arguments;  // appended to the program's
  std::optional<std::wstring> release_channels;
  std::optional<std::wstring> channel_search_kind;
};
LoaderOverrides read_loader_overrides(const RuntimeSources& sources);

// Where the runtime comes from: 0 installed (found in the registry), 1 a
// fixed-version folder; the value the client DLL's creation function takes.
enum class RuntimeKind : int { Installed = 0, FixedFolder = 1 };

struct RuntimeChoice {
  WebView2Runtime runtime;
  RuntimeKind kind;
};
std::optional<RuntimeChoice> choose_webview2_runtime(const RuntimeSources& sources);

// The processor directory of the client DLL this build loads.
std::wstring_view client_dll_architecture();

// Whether a version text names an installed runtime ("0.0.0.0", empty and
// unparsable texts do not).
bool is_installed_version(std::wstring_view version);

struct EnvironmentRequest {
  std::optional<std::filesystem::path> user_data_folder;
  std::wstring browser_arguments;
  std::wstring language;
};

using EnvironmentCallback = std::function<void(Result<ComPtr<wv2::ICoreWebView2Environment>>)>;

// The options object handed to the runtime: fixed values, getters answer
// CoTaskMemAlloc copies.
ComPtr<wv2::ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring browser_arguments,
                                                                      std::wstring language);

// Starts an environment: loads the client DLL (kept loaded in `library`),
// applies the overrides and calls its creation function. `done` runs on
// the main thread once the runtime answers; a failure to start is returned
// at once instead and `done` never runs. Errors read "WebView2 error: ...".
Result<void> create_environment(const RuntimeChoice& runtime, const EnvironmentRequest& request,
                                LibraryPtr& library, EnvironmentCallback done);

// "WebView2 error: " and the system's description of the failure.
Error webview2_error(HRESULT result);

}  // namespace halvo::shell::win32
