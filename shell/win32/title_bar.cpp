// Dark or light title bars through the desktop window manager.
#include "shell/win32/title_bar.hpp"

#include <dwmapi.h>

#include "shell/win32/com_ptr.hpp"

namespace halvo::shell::win32 {
namespace {

constexpr DWORD kFirstBuild = 17763;
constexpr DWORD kBuildWithNewAttribute = 18986;
constexpr DWORD kOldDarkAttribute = 19;
constexpr DWORD kDarkAttribute = 20;

// RRF_RT_REG_DWORD makes a value of any other type an error, so such an entry counts as no answer,
// just like a missing one.
std::optional<DWORD> read_apps_use_light_theme() {
  DWORD value = 0;
  DWORD size = sizeof value;
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// uxtheme exports its dark-mode preference by ordinal only.
bool read_system_prefers_dark() {
  using PrefersDark = BOOLEAN(WINAPI*)();
  // Loaded on the first call and kept in a static, because the function pointer below, also looked
  // up once, points into it.
  static const LibraryPtr uxtheme(LoadLibraryW(L"uxtheme.dll"));
  if (!uxtheme) return false;
  static const auto function = reinterpret_cast<PrefersDark>(
      reinterpret_cast<void*>(GetProcAddress(uxtheme.get(), MAKEINTRESOURCEA(132))));
  return function && function();
}

bool read_high_contrast() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0)) return false;
  return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// RtlGetVersion tells the true version, which GetVersionEx hides from
// programs that do not declare the newest systems.
void read_version(ThemeFacts& facts) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // ntdll is mapped in every process, so its handle is taken without loading it and needs no
  // release.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get_version = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                 reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
  if (!get_version) return;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  // Zero is success; on any other status the version facts keep their zeros, which
  // decide_title_bar turns down.
  if (get_version(&info) != 0) return;
  facts.major_version = info.dwMajorVersion;
  facts.minor_version = info.dwMinorVersion;
  facts.build = info.dwBuildNumber;
}

}  // namespace

bool prefers_dark(const ThemeFacts& facts) {
  if (facts.high_contrast) return false;
  // A registry value decides alone: 0 means dark and anything else light, whatever
  // system_prefers_dark holds.
  if (facts.apps_use_light_theme) return *facts.apps_use_light_theme == 0;
  return facts.system_prefers_dark;
}

std::optional<TitleBarChoice> decide_title_bar(const ThemeFacts& facts, std::optional<Theme> window_theme) {
  // A version that could not be read is still 0.0 and ends here too. Windows 11 reports itself as
  // 10.0, so it passes and, with its higher build number, takes attribute 20.
  if (facts.major_version != 10 || facts.minor_version != 0 || facts.build < kFirstBuild) return std::nullopt;
  TitleBarChoice choice;
  choice.attribute = facts.build < kBuildWithNewAttribute ? kOldDarkAttribute : kDarkAttribute;
  choice.dark = window_theme ? (*window_theme == Theme::Dark && !facts.high_contrast) : prefers_dark(facts);
  return choice;
}

ThemeFacts read_theme_facts() {
  ThemeFacts facts;
  facts.apps_use_light_theme = read_apps_use_light_theme();
  // Only asked when the registry has no answer.
  if (!facts.apps_use_light_theme) facts.system_prefers_dark = read_system_prefers_dark();
  facts.high_contrast = read_high_contrast();
  read_version(facts);
  return facts;
}

// Reads the facts anew on each call, so a changed registry preference takes effect at the next
// one. False stands both for a light title bar and for a system where no attribute was set.
bool apply_title_bar(HWND window, std::optional<Theme> window_theme, bool redraw) {
  auto choice = decide_title_bar(read_theme_facts(), window_theme);
  if (!choice) return false;
  BOOL dark = choice->dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, choice->attribute, &dark, sizeof dark);
  if (redraw) {
    // The frame is drawn again only when its active state changes.
    bool active = GetActiveWindow() == window;
    // Giving the default procedure the opposite state first and the real one second makes both
    // calls a change; the real state must come last, or the frame would stay drawn wrongly.
    DefWindowProcW(window, WM_NCACTIVATE, !active, 0);
    DefWindowProcW(window, WM_NCACTIVATE, active, 0);
  }
  return choice->dark;
}

}  // namespace halvo::shell::win32
