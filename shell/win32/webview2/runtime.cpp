// The runtime search: overrides first (environment variables, then
// policies), then the installed runtime's registration, machine before user.
#include "shell/win32/webview2/runtime.hpp"

#include <algorithm>
#include <cwctype>

#include "shell/win32/text.hpp"

namespace halvo::shell::win32 {
namespace {

constexpr const wchar_t* kRuntimeGuid = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kPolicyKey = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";
constexpr const wchar_t* kClientDllName = L"EmbeddedBrowserWebView.dll";
// Older runtimes lack what the program's declared interfaces rely on.
constexpr unsigned long kMinimumBuild = 1150;

struct Setting {
  const wchar_t* variable;
  const wchar_t* policy;
  bool any_app_policy;  // whether the "*" policy entry applies
};

std::optional<std::wstring> non_empty(std::optional<std::wstring> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<std::wstring> read_setting(const RuntimeSources& sources, const Setting& setting) {
  if (auto value = non_empty(sources.environment(setting.variable))) return value;
  std::vector<std::wstring> ids = sources.policy_app_ids();
  if (setting.any_app_policy) ids.emplace_back(L"*");
  std::wstring key = std::wstring(kPolicyKey) + setting.policy;
  for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
    for (const auto& id : ids) {
      if (auto value = non_empty(sources.registry_string(root, key, id))) return value;
    }
  }
  return std::nullopt;
}

// The numeric parts of "a.b.c.d"; nothing unless every part is a number.
std::optional<std::vector<unsigned long>> version_parts(std::wstring_view version) {
  std::vector<unsigned long> parts;
  while (true) {
    std::size_t dot = version.find(L'.');
    std::wstring_view part = version.substr(0, dot);
    if (part.empty() || part.size() > 9) return std::nullopt;
    unsigned long number = 0;
    for (wchar_t c : part) {
      if (c < L'0' || c > L'9') return std::nullopt;
      number = number * 10 + static_cast<unsigned long>(c - L'0');
    }
    parts.push_back(number);
    if (dot == std::wstring_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  if (parts.size() > 4) return std::nullopt;
  return parts;
}

std::filesystem::path client_dll_in(const std::filesystem::path& folder) {
  return folder / L"EBWebView" / std::wstring(client_dll_architecture()) / kClientDllName;
}

bool names_browser_installation(const std::wstring& folder) {
  std::wstring lower = folder;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
  std::replace(lower.begin(), lower.end(), L'/', L'\\');
  return lower.find(L"\\edge\\application\\") != std::wstring::npos ||
         lower.ends_with(L"\\edge\\application");
}

// Release channels as a list of numbers: 0 is the runtime itself; an entry
// that is not a number counts as 0.
bool includes_runtime_channel(const std::wstring& channels) {
  std::wstring_view rest = channels;
  while (true) {
    std::size_t comma = rest.find(L',');
    std::wstring_view entry = rest.substr(0, comma);
    while (!entry.empty() && entry.front() == L' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == L' ') entry.remove_suffix(1);
    auto number = version_parts(entry);
    if (!number || number->size() != 1 || number->front() == 0 || number->front() > 3) return true;
    if (comma == std::wstring_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

std::optional<RuntimeChoice> fixed_folder_runtime(const RuntimeSources& sources, const std::wstring& folder) {
  // The loader refuses the browser's own installation.
  if (names_browser_installation(folder)) return std::nullopt;
  std::filesystem::path base(folder);
  if (base.is_relative()) base = sources.executable_folder() / base;
  std::filesystem::path dll = client_dll_in(base);
  if (!sources.file_exists(dll)) return std::nullopt;
  return RuntimeChoice{{sources.file_version(dll).value_or(L""), dll}, RuntimeKind::FixedFolder};
}

std::optional<RuntimeChoice> installed_runtime(const RuntimeSources& sources, RegistryRoot root) {
  std::wstring clients = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + kRuntimeGuid;
  auto version = sources.registry_string(root, clients, L"pv");
  if (!version || !is_installed_version(*version)) return std::nullopt;
  std::wstring state = std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + kRuntimeGuid;
  auto folder = non_empty(sources.registry_string(root, state, L"EBWebView"));
  if (!folder) return std::nullopt;
  while (folder->size() > 1 && (folder->back() == L'\\' || folder->back() == L'/')) folder->pop_back();
  // The folder is named after the version it holds.
  std::filesystem::path path(*folder);
  std::wstring folder_version = path.filename().wstring();
  auto parts = version_parts(folder_version);
  if (!is_installed_version(folder_version) || parts->size() < 3 || (*parts)[2] < kMinimumBuild) {
    return std::nullopt;
  }
  std::filesystem::path dll = client_dll_in(path);
  if (!sources.file_exists(dll)) return std::nullopt;
  return RuntimeChoice{{folder_version, dll}, RuntimeKind::Installed};
}

}  // namespace

std::wstring_view client_dll_architecture() {
#if defined(__aarch64__) || defined(_M_ARM64)
  return L"arm64";
#elif defined(__x86_64__) || defined(_M_X64)
  return L"x64";
#else
  return L"x86";
#endif
}

bool is_installed_version(std::wstring_view version) {
  auto parts = version_parts(version);
  return parts && std::any_of(parts->begin(), parts->end(), [](unsigned long part) { return part != 0; });
}

LoaderOverrides read_loader_overrides(const RuntimeSources& sources) {
  LoaderOverrides overrides;
  overrides.browser_folder =
      read_setting(sources, {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", true});
  // A data folder for every program at once would make them share one.
  overrides.user_data_folder = read_setting(sources, {L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", false});
  overrides.additional_arguments =
      read_setting(sources, {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"AdditionalBrowserArguments", true});
  overrides.release_channels = read_setting(sources, {L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels", true});
  overrides.channel_search_kind =
      read_setting(sources, {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind", true});
  return overrides;
}

// The search order among channels (search kind, channel preference) does
// not matter here: of the channels, only the runtime's own registration is
// known, so the choice is that one or nothing.
std::optional<RuntimeChoice> choose_webview2_runtime(const RuntimeSources& sources) {
  LoaderOverrides overrides = read_loader_overrides(sources);
  if (overrides.browser_folder) return fixed_folder_runtime(sources, *overrides.browser_folder);
  if (overrides.release_channels && !includes_runtime_channel(*overrides.release_channels)) {
    return std::nullopt;
  }
  for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
    if (auto choice = installed_runtime(sources, root)) return choice;
  }
  return std::nullopt;
}

std::optional<WebView2Runtime> find_webview2_runtime() {
  try {
    if (auto choice = choose_webview2_runtime(system_runtime_sources())) return std::move(choice->runtime);
  } catch (const std::exception&) {
    // A path the library cannot take (e.g. invalid characters) is no runtime.
  }
  return std::nullopt;
}

Error webview2_error(HRESULT result) { return Error{"WebView2 error: " + hresult_error(result).message}; }

}  // namespace halvo::shell::win32
