// The WebView2 runtime search over a table of registry and environment
// states, the options object the runtime reads, and the declared vtables.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "shell/win32/webview2/abi.hpp"
#include "shell/win32/webview2/runtime.hpp"

namespace halvo::shell::win32 {
namespace {

// FakeSources matches keys as exact text, case included, so an entry is found when the search asks
// for this spelling. install() puts the version value pv under this key and the folder value
// EBWebView under kState, and the search needs both.
const std::wstring kClients = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// Ends in a separator so that a policy's name can be appended directly. Inside the resulting key
// the value name is a program's id or the wildcard *, and the value's data is the setting.
const std::wstring kPolicies = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

// Holds the machine's state in plain maps. A new object describes a system with nothing installed
// and nothing overridden, so each test adds just the entries it is about.
class FakeSources final : public RuntimeSources {
 public:
  std::map<std::wstring, std::wstring> variables;
  // The root is part of the lookup key, so the same key and value name can hold different data for
  // the machine and for the user.
  std::map<std::tuple<RegistryRoot, std::wstring, std::wstring>, std::wstring> registry;
  // Paths are compared as exact text. A doubled separator or another letter case counts as a
  // different file, which is what gives the trailing separator case its force.
  std::set<std::wstring> files;
  // Kept apart from files, so a DLL can exist without a known version. A fixed folder in that
  // state is still chosen and reports an empty version.
  std::map<std::wstring, std::wstring> versions;

  std::optional<std::wstring> environment(const std::wstring& name) const override {
    auto it = variables.find(name);
    // A variable set to an empty text comes back as a present, empty value and not as nullopt.
    // Treating empty as unset is therefore left to the caller, and the overrides test depends on
    // that.
    return it == variables.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::wstring> registry_string(RegistryRoot root, const std::wstring& key,
                                              const std::wstring& value) const override {
    auto it = registry.find({root, key, value});
    return it == registry.end() ? std::nullopt : std::optional(it->second);
  }
  bool file_exists(const std::filesystem::path& path) const override { return files.count(path.wstring()) > 0; }
  std::optional<std::wstring> file_version(const std::filesystem::path& path) const override {
    auto it = versions.find(path.wstring());
    return it == versions.end() ? std::nullopt : std::optional(it->second);
  }
  // The id that program-specific policies in these tests use as their value name.
  std::vector<std::wstring> policy_app_ids() const override { return {L"halvo-connect.exe"}; }
  // The base for a relative browser folder: the value runtime resolves to C:\Apps\Halvo\runtime.
  std::filesystem::path executable_folder() const override { return L"C:\\Apps\\Halvo"; }

  // Registers a complete installation under one root: version, folder and, unless with_dll is
  // false, the client DLL below the folder. A second call for the same root replaces both registry
  // values but leaves the earlier DLL in files.
  void install(RegistryRoot root, const std::wstring& pv, const std::wstring& folder, bool with_dll = true) {
    registry[{root, kClients, L"pv"}] = pv;
    registry[{root, kState, L"EBWebView"}] = folder;
    if (with_dll) files.insert(folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  }
};

// The machine's build, 120, is deliberately lower than the user's 121 below. With both installed,
// a search that took the newest version would give a different answer from one that takes the
// machine first.
const std::wstring kMachineFolder = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91";
const std::wstring kUserFolder = L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.2277.83";

// One row of the table: setup fills an empty FakeSources, and the remaining fields describe the
// expected choice. The kind defaults to Installed, so rows for a fixed folder have to name theirs.
struct SearchCase {
  const char* name;
  std::function<void(FakeSources&)> setup;
  // Expected: no runtime when `version` is null.
  const wchar_t* version;
  // Compared as exact text, separators included. It is not looked at when no runtime is expected.
  std::wstring dll;
  RuntimeKind kind = RuntimeKind::Installed;
};

TEST(WebView2RuntimeSearch, ChoosesByRegistrationAndOverrides) {
  const std::wstring machine_dll = kMachineFolder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  const std::wstring user_dll = kUserFolder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  // The same path below the folder as in an installation, so the override names the directory that
  // contains EBWebView and not the one holding the DLL.
  const std::wstring fixed_dll = L"D:\\Fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  const std::vector<SearchCase> cases = {
      {"nothing installed", [](FakeSources&) {}, nullptr, L""},
      {"machine install", [](FakeSources& s) { s.install(RegistryRoot::LocalMachine, L"120.0.2210.91", kMachineFolder); },
       L"120.0.2210.91", machine_dll},
      {"user install", [](FakeSources& s) { s.install(RegistryRoot::CurrentUser, L"121.0.2277.83", kUserFolder); },
       L"121.0.2277.83", user_dll},
      {"machine before user",
       [](FakeSources& s) {
         // Both installations are complete and the user's is newer. Expecting 120 shows that the
         // root decides, not the version.
         s.install(RegistryRoot::LocalMachine, L"120.0.2210.91", kMachineFolder);
         s.install(RegistryRoot::CurrentUser, L"121.0.2277.83", kUserFolder);
       },
       L"120.0.2210.91", machine_dll},
      {"machine version 0.0.0.0 falls to the user's",
       [](FakeSources& s) {
         // The machine's folder and DLL are in place, so the version text alone disqualifies this
         // entry. The search must go on to the user's root instead of stopping here.
         s.install(RegistryRoot::LocalMachine, L"0.0.0.0", kMachineFolder);
         s.install(RegistryRoot::CurrentUser, L"121.0.2277.83", kUserFolder);
       },
       L"121.0.2277.83", user_dll},
      {"empty version", [](FakeSources& s) { s.install(RegistryRoot::LocalMachine, L"", kMachineFolder); }, nullptr, L""},
      {"0.0.0.0 only", [](FakeSources& s) { s.install(RegistryRoot::CurrentUser, L"0.0.0.0", kUserFolder); }, nullptr,
       L""},
      {"version without its folder",
       [](FakeSources& s) { s.registry[{RegistryRoot::LocalMachine, kClients, L"pv"}] = L"120.0.2210.91"; }, nullptr,
       L""},
      {"client DLL missing",
       [](FakeSources& s) { s.install(RegistryRoot::LocalMachine, L"120.0.2210.91", kMachineFolder, false); },
       nullptr, L""},
      {"build below the minimum",
       [](FakeSources& s) {
         // Registration, folder and DLL are all present, which leaves the build number as the
         // reason for finding nothing.
         s.install(RegistryRoot::LocalMachine, L"86.0.616.0", L"C:\\W\\86.0.616.0");
       },
       nullptr, L""},
      {"trailing separator on the folder",
       [](FakeSources& s) {
         s.install(RegistryRoot::LocalMachine, L"120.0.2210.91", kMachineFolder);
         // Overwrites the folder install() has just stored, while the DLL stays filed under the
         // path with a single separator. Joining the parts without care would give a double
         // separator and miss it.
         s.registry[{RegistryRoot::LocalMachine, kState, L"EBWebView"}] = kMachineFolder + L"\\";
       },
       L"120.0.2210.91", machine_dll},
      {"browser folder variable",
       [&](FakeSources& s) {
         // A usable installation is present as well, so the expected result proves that the
         // variable takes precedence. The version then comes from the DLL's file version,
         // 122.0.2365.52, and not from the registry's 120.0.2210.91.
         s.install(RegistryRoot::LocalMachine, L"120.0.2210.91", kMachineFolder);
         s.variables[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"D:\\Fixed";
         s.files.insert(fixed_dll);
         s.versions[fixed_dll] = L"122.0.2365.52";
       },
       L"122.0.2365.52", fixed_dll, RuntimeKind::FixedFolder},
      {"relative browser folder is taken from the executable's",
       [](FakeSources& s) {
         s.variables[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"runtime";
         // No file version is supplied for this DLL, hence the empty version in the expected
         // result. That differs from the null version, which means no runtime at all.
         s.files.insert(L"C:\\Apps\\Halvo\\runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
       },
       L"", L"C:\\Apps\\Halvo\\runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", RuntimeKind::FixedFolder},
      {"browser folder without the DLL finds nothing",
       [](FakeSources& s) {
         // The installation would be accepted on its own. An override that leads nowhere must not
         // fall back to it, since that would silently run a different runtime from the one asked
         // for.
         s.install(RegistryRoot::LocalMachine, L"120.0.2210.91", kMachineFolder);
         s.variables[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"D:\\Empty";
       },
       nullptr, L""},
      {"the browser's own installation is refused",
       [](FakeSources& s) {
         s.variables[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"C:\\Program Files\\Microsoft\\Edge\\Application\\120.0";
         // The DLL exists at the expected place, so the refusal has to come from the folder's
         // path.
         s.files.insert(L"C:\\Program Files\\Microsoft\\Edge\\Application\\120.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
       },
       nullptr, L""},
      {"browser folder policy for this program",
       [&](FakeSources& s) {
         // Filed under the user's root with the program's id as value name, so a search that
         // looked at the machine's policies alone would miss it.
         s.registry[{RegistryRoot::CurrentUser, kPolicies + L"BrowserExecutableFolder", L"halvo-connect.exe"}] =
             L"D:\\Fixed";
         s.files.insert(fixed_dll);
       },
       L"", fixed_dll, RuntimeKind::FixedFolder},
      {"browser folder policy for every program",
       [&](FakeSources& s) {
         s.registry[{RegistryRoot::LocalMachine, kPolicies + L"BrowserExecutableFolder", L"*"}] = L"D:\\Fixed";
         s.files.insert(fixed_dll);
       },
       L"", fixed_dll, RuntimeKind::FixedFolder},
      {"the variable wins over the policy",
       [&](FakeSources& s) {
         // D:\Other has no DLL in files. If the policy were followed, the search would find
         // nothing, so finding the fixed DLL shows that the variable was used.
         s.registry[{RegistryRoot::LocalMachine, kPolicies + L"BrowserExecutableFolder", L"*"}] = L"D:\\Other";
         s.variables[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"D:\\Fixed";
         s.files.insert(fixed_dll);
       },
       L"", fixed_dll, RuntimeKind::FixedFolder},
      {"release channels without the runtime's",
       [](FakeSources& s) {
         s.install(RegistryRoot::LocalMachine, L"120.0.2210.91", kMachineFolder);
         // The list lacks 0, the entry that stands for the runtime searched for here, so even a
         // complete installation is passed over.
         s.variables[L"WEBVIEW2_RELEASE_CHANNELS"] = L"1,2";
       },
       nullptr, L""},
      {"release channels with the runtime's",
       [](FakeSources& s) {
         s.install(RegistryRoot::LocalMachine, L"120.0.2210.91", kMachineFolder);
         // The blank before 0 must be tolerated. Read strictly, the entry would not be recognized
         // as a channel number.
         s.variables[L"WEBVIEW2_RELEASE_CHANNELS"] = L"3, 0";
       },
       L"120.0.2210.91", machine_dll},
      {"an invalid channel entry counts as the runtime's",
       [](FakeSources& s) {
         s.install(RegistryRoot::LocalMachine, L"120.0.2210.91", kMachineFolder);
         // Entry 2 alone would exclude the runtime, as the list 1,2 shows. It is beta, which is
         // not a number, that lets the installation through.
         s.variables[L"WEBVIEW2_RELEASE_CHANNELS"] = L"2,beta";
       },
       L"120.0.2210.91", machine_dll},
      {"release channels policy",
       [](FakeSources& s) {
         s.install(RegistryRoot::LocalMachine, L"120.0.2210.91", kMachineFolder);
         s.registry[{RegistryRoot::LocalMachine, kPolicies + L"ReleaseChannels", L"*"}] = L"1";
       },
       nullptr, L""},
      {"least stable first still finds the runtime",
       [](FakeSources& s) {
         s.install(RegistryRoot::CurrentUser, L"121.0.2277.83", kUserFolder);
         // Changing the search order must not hide the one installation there is.
         s.variables[L"WEBVIEW2_CHANNEL_SEARCH_KIND"] = L"1";
       },
       L"121.0.2277.83", user_dll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSources sources;
    c.setup(sources);
    auto choice = choose_webview2_runtime(sources);
    // Ends the row before the dll and kind fields are compared, as they carry no expectation when
    // nothing is to be found.
    if (!c.version) {
      EXPECT_FALSE(choice.has_value());
      continue;
    }
    // Must be an ASSERT: the lines below dereference the optional, which is undefined when it is
    // empty. A failure leaves the whole test, so later rows are not run.
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->runtime.version, c.version);
    EXPECT_EQ(choice->runtime.client_dll.wstring(), c.dll);
    EXPECT_EQ(choice->kind, c.kind);
  }
}

// Checks the order in which a setting's sources are consulted: the environment variable, then the
// machine's policy, then the user's. Each setting is resolved separately, so one may come from a
// variable while another comes from a policy.
TEST(WebView2RuntimeSearch, OverridesComeFromVariablesThenPolicies) {
  FakeSources sources;
  sources.variables[L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = L"--enable-logging";
  sources.registry[{RegistryRoot::CurrentUser, kPolicies + L"UserDataFolder", L"halvo-connect.exe"}] = L"E:\\Data";
  // The variable above already supplies the arguments, so this policy must neither replace them
  // nor be added to them.
  sources.registry[{RegistryRoot::LocalMachine, kPolicies + L"AdditionalBrowserArguments", L"*"}] = L"--ignored";
  auto overrides = read_loader_overrides(sources);
  EXPECT_EQ(overrides.additional_arguments, L"--enable-logging");
  EXPECT_EQ(overrides.user_data_folder, L"E:\\Data");
  EXPECT_FALSE(overrides.browser_folder.has_value());

  // A data folder policy for every program does not apply; machine wins over user.
  FakeSources shared;
  shared.registry[{RegistryRoot::LocalMachine, kPolicies + L"UserDataFolder", L"*"}] = L"E:\\Everyone";
  // Both roots name this very program, so the value name cannot settle the choice and the root has
  // to.
  shared.registry[{RegistryRoot::LocalMachine, kPolicies + L"AdditionalBrowserArguments", L"halvo-connect.exe"}] =
      L"--machine";
  shared.registry[{RegistryRoot::CurrentUser, kPolicies + L"AdditionalBrowserArguments", L"halvo-connect.exe"}] =
      L"--user";
  shared.variables[L"WEBVIEW2_USER_DATA_FOLDER"] = L"";  // empty counts as unset
  auto shared_overrides = read_loader_overrides(shared);
  EXPECT_FALSE(shared_overrides.user_data_folder.has_value());
  EXPECT_EQ(shared_overrides.additional_arguments, L"--machine");
}

TEST(WebView2RuntimeSearch, InstalledVersionTexts) {
  const std::vector<std::pair<const wchar_t*, bool>> cases = {
      {L"120.0.2210.91", true}, {L"0.0.0.1", true},  {L"0.0.0.0", false}, {L"", false},
      {L"0", false},            {L"1.2.x.4", false}, {L"1..2", false},    {L"1.2.3.4.5", false},
      {L" 1.2.3.4", false},
  };
  for (const auto& [text, installed] : cases) {
    // Narrows the text character by character for the failure message, which is enough because the
    // rows are plain ASCII.
    EXPECT_EQ(is_installed_version(text), installed) << std::string(text, text + std::wcslen(text));
  }
}

// Runs the real implementation against this process and this user's registry. The variable and the
// keys it creates are removed again within the test, and the removals double as checks of the
// absent state.
TEST(WebView2RuntimeSearch, SystemSourcesReadTheRunningSystem) {
  const RuntimeSources& sources = system_runtime_sources();
  // The accented letter would be damaged by a conversion through a narrow code page, so it checks
  // that the value stays wide all the way.
  ASSERT_TRUE(SetEnvironmentVariableW(L"HALVO_RUNTIME_TEST", L"value \u00e9"));
  EXPECT_EQ(sources.environment(L"HALVO_RUNTIME_TEST"), L"value \u00e9");
  // A null value deletes the variable, whereas an empty string would be a different request.
  SetEnvironmentVariableW(L"HALVO_RUNTIME_TEST", nullptr);
  EXPECT_FALSE(sources.environment(L"HALVO_RUNTIME_TEST").has_value());

  const wchar_t* key = L"Software\\HalvoConnectTest\\Runtime";
  HKEY raw = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &raw, nullptr), ERROR_SUCCESS);
  // Takes ownership at once, so the key is closed even if one of the assertions below leaves the
  // test early.
  RegistryKeyPtr created(raw);
  const wchar_t text[] = L"121.0.2277.83";
  // The size is in bytes and includes the terminator: 13 characters plus the null make 14, or 28
  // bytes with two-byte wide characters.
  ASSERT_EQ(RegSetValueExW(raw, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  // A value that exists but is not a string. It must read as absent, so that its bytes are never
  // taken for text.
  const DWORD number = 7;
  ASSERT_EQ(RegSetValueExW(raw, L"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_SUCCESS);
  created.reset();
  EXPECT_EQ(sources.registry_string(RegistryRoot::CurrentUser, key, L"pv"), L"121.0.2277.83");
  EXPECT_FALSE(sources.registry_string(RegistryRoot::CurrentUser, key, L"n").has_value());
  EXPECT_FALSE(sources.registry_string(RegistryRoot::CurrentUser, key, L"missing").has_value());
  // RegDeleteKeyW refuses a key that still has subkeys, so the inner key goes first and its parent
  // second.
  RegDeleteKeyW(HKEY_CURRENT_USER, key);
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\HalvoConnectTest");
  EXPECT_FALSE(sources.registry_string(RegistryRoot::CurrentUser, key, L"pv").has_value());

  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  std::filesystem::path kernel = std::filesystem::path(system) / L"kernel32.dll";
  EXPECT_TRUE(sources.file_exists(kernel));
  EXPECT_FALSE(sources.file_exists(system));  // a folder is not a file
  EXPECT_FALSE(sources.file_exists(std::filesystem::path(system) / L"no-such-file.dll"));
  auto version = sources.file_version(kernel);
  ASSERT_TRUE(version.has_value());
  // The exact version depends on the system running the test, so just its form is checked: it must
  // be usable wherever an installed version is expected.
  EXPECT_TRUE(is_installed_version(*version)) << std::string(version->begin(), version->end());
  EXPECT_FALSE(sources.file_version(std::filesystem::path(system) / L"no-such-file.dll").has_value());

  auto ids = sources.policy_app_ids();
  ASSERT_FALSE(ids.empty());
  // Looks at the last id alone, which leaves room for other ids ahead of the executable's name.
  EXPECT_TRUE(ids.back().ends_with(L".exe"));
  EXPECT_FALSE(sources.executable_folder().empty());
}

TEST(WebView2EnvironmentOptions, GettersHandOutCopiesTheCallerFrees) {
  auto options = make_environment_options(L"--flag --other", L"de-DE");
  ASSERT_TRUE(options);
  LPWSTR arguments = nullptr;
  LPWSTR language = nullptr;
  LPWSTR target = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&arguments), S_OK);
  ASSERT_EQ(options->get_Language(&language), S_OK);
  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&target), S_OK);
  // Each getter allocates a string that the caller has to free. The owners take over here, and the
  // raw pointers stay valid for the comparisons below until the test ends.
  CoTaskString owned_arguments(arguments), owned_language(language), owned_target(target);
  EXPECT_STREQ(arguments, L"--flag --other");
  EXPECT_STREQ(language, L"de-DE");
  EXPECT_TRUE(is_installed_version(target));
  // Starts as TRUE so that the check below fails if the getter returns S_OK without writing its
  // result.
  BOOL sso = TRUE;
  ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
  EXPECT_FALSE(sso);
  // put replaces the value.
  ASSERT_EQ(options->put_AdditionalBrowserArguments(L"--new"), S_OK);
  // A separate variable and owner, because the getter allocates anew and the first string is still
  // owned and must be freed on its own.
  LPWSTR replaced = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(&replaced), S_OK);
  CoTaskString owned_replaced(replaced);
  EXPECT_STREQ(replaced, L"--new");
  EXPECT_EQ(options->get_Language(nullptr), E_POINTER);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(options->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // A successful QueryInterface adds a reference, which has to be given back or the options object
  // would never be destroyed.
  unknown->Release();
  // Starts as a non-null marker. COM requires a failed QueryInterface to clear the pointer, and a
  // null start could not show that it did.
  void* later = reinterpret_cast<void*>(1);
  // A later options interface (Options2) is not offered.
  EXPECT_EQ(options->QueryInterface(wv2::make_iid(0xff85c98a, 0x1ba7, 0x4a6b, 0x90c82b752c89e9e2), &later),
            E_NOINTERFACE);
  EXPECT_EQ(later, nullptr);
}

TEST(WebView2EnvironmentOptions, ErrorsNameTheSystemDescription) {
  // The HRESULT wraps Win32 code 2, and the message must show that 2 rather than the wrapped
  // number. The text between prefix and code comes from the system and may be localized, so it is
  // not compared.
  auto error = webview2_error(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(error.message.rfind("WebView2 error: ", 0), 0u);
  EXPECT_NE(error.message.find("(os error 2)"), std::string::npos);
}

// The slot a virtual method occupies, from its member pointer (the
// Itanium layout GCC uses: vtable byte offset plus one).
template <class Member>
std::ptrdiff_t slot(Member member) {
  std::ptrdiff_t raw = 0;
  // A member pointer is larger than one word here, and its first word holds the encoded offset.
  // Copying the bytes avoids a cast the language does not allow.
  std::memcpy(&raw, &member, sizeof raw);
  // With eight-byte pointers, a method in slot 3 lies at byte 24 and is encoded as 25, and (25 -
  // 1) / 8 gives 3. This works for virtual methods alone, since for others the word is an address.
  return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// COM callers reach a method by its position, so one missing or misplaced declaration makes every
// later call in that interface land on the wrong function. Slots 0 to 2 belong to IUnknown, which
// is why an interface's own methods start at 3. Checking late methods catches a wrong number of
// declarations before them.
TEST(WebView2Abi, MethodsSitInTheirSlots) {
  using namespace wv2;
  EXPECT_EQ(slot(&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments), 3);
  EXPECT_EQ(slot(&ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10);
  EXPECT_EQ(slot(&ICoreWebView2Environment::CreateCoreWebView2Controller), 3);
  EXPECT_EQ(slot(&ICoreWebView2Environment::CreateWebResourceResponse), 4);
  EXPECT_EQ(slot(&ICoreWebView2Controller::put_Bounds), 6);
  EXPECT_EQ(slot(&ICoreWebView2Controller::Close), 24);
  EXPECT_EQ(slot(&ICoreWebView2Controller::get_CoreWebView2), 25);
  EXPECT_EQ(slot(&ICoreWebView2::Navigate), 5);
  EXPECT_EQ(slot(&ICoreWebView2::NavigateToString), 6);
  EXPECT_EQ(slot(&ICoreWebView2::add_ContentLoading), 9);
  EXPECT_EQ(slot(&ICoreWebView2::add_NavigationCompleted), 15);
  EXPECT_EQ(slot(&ICoreWebView2::add_ProcessFailed), 25);
  EXPECT_EQ(slot(&ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27);
  EXPECT_EQ(slot(&ICoreWebView2::ExecuteScript), 29);
  EXPECT_EQ(slot(&ICoreWebView2::add_WebMessageReceived), 34);
  EXPECT_EQ(slot(&ICoreWebView2::OpenDevToolsWindow), 51);
  EXPECT_EQ(slot(&ICoreWebView2::add_WebResourceRequested), 55);
  EXPECT_EQ(slot(&ICoreWebView2::AddWebResourceRequestedFilter), 57);
  // The 58th method after the three of IUnknown. A declaration lost or added anywhere before it in
  // the interface shifts this number.
  EXPECT_EQ(slot(&ICoreWebView2::remove_WindowCloseRequested), 60);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_AreDevToolsEnabled), 12);
  EXPECT_EQ(slot(&ICoreWebView2Settings::put_IsBuiltInErrorPageEnabled), 20);
  // A derived interface continues the numbering of its base. The getter for the user agent takes
  // slot 21, after the 20 checked above, and the setter takes 22.
  EXPECT_EQ(slot(&ICoreWebView2Settings2::put_UserAgent), 22);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequestedEventArgs::get_ResourceContext), 7);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceRequest::get_Headers), 9);
  EXPECT_EQ(slot(&ICoreWebView2WebResourceResponse::put_ReasonPhrase), 9);
  EXPECT_EQ(slot(&ICoreWebView2HttpRequestHeaders::GetIterator), 8);
  EXPECT_EQ(slot(&ICoreWebView2HttpHeadersCollectionIterator::MoveNext), 5);
  EXPECT_EQ(slot(&ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5);
  EXPECT_EQ(slot(&ICoreWebView2NavigationStartingEventArgs::get_NavigationId), 9);
  EXPECT_EQ(slot(&ICoreWebView2NavigationCompletedEventArgs::get_NavigationId), 5);
  EXPECT_EQ(slot(&ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3);
  EXPECT_EQ(slot(&ICoreWebView2Controller::add_AcceleratorKeyPressed), 19);
  EXPECT_EQ(slot(&ICoreWebView2AcceleratorKeyPressedEventArgs::get_VirtualKey), 4);
  EXPECT_EQ(slot(&ICoreWebView2AcceleratorKeyPressedEventArgs::put_Handled), 8);
  EXPECT_EQ(slot(&ICoreWebView2AcceleratorKeyPressedEventHandler::Invoke), 3);
  // The controller versions form one chain of inheritance, so a mistake in the base shifts these
  // slots as well.
  EXPECT_EQ(slot(&ICoreWebView2Controller2::put_DefaultBackgroundColor), 27);
  EXPECT_EQ(slot(&ICoreWebView2Controller3::put_BoundsMode), 35);
  EXPECT_EQ(slot(&ICoreWebView2Controller4::put_AllowExternalDrop), 37);
}

TEST(WebView2Abi, IidsReadAsWritten) {
  const IID& iid = wv2::IID_ICoreWebView2;  // 76eceacb-0462-4d94-ac83-423a6793775e
  EXPECT_EQ(iid.Data1, 0x76eceacbu);
  EXPECT_EQ(iid.Data2, 0x0462);
  EXPECT_EQ(iid.Data3, 0x4d94);
  // The last eight bytes are stored in reading order, while Data1 to Data3 are integers in the
  // machine's order. A tail kept as one 64-bit number and copied as it lies in little-endian
  // memory would start with 0x5e instead of 0xac.
  const unsigned char tail[8] = {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e};
  EXPECT_EQ(std::memcmp(iid.Data4, tail, 8), 0);
}

}  // namespace
}  // namespace halvo::shell::win32
