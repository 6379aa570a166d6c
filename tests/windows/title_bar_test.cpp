// The title bar's colour as a function of what the system says.
#include <gtest/gtest.h>

#include <optional>

#include "shell/win32/title_bar.hpp"

namespace halvo::shell::win32 {
namespace {

// Checks how the title bar's colour is picked, first from facts made up by the tests and then from
// the live system. The two tables and the minor version test fill a ThemeFacts by hand and pass it
// to decide_title_bar or prefers_dark, so their results don't depend on the machine. The last two
// tests call read_theme_facts and compare its answers with what the Windows API reports, or with a
// registry value written just before. The registry test works on the current user's real setting,
// so it reads the old value before its first write.
struct Case {
  const char* name;
  // Zero means dark and any other number light, as the row with 7 shows; nullopt stands for an
  // absent value and lets system_prefers_dark decide.
  std::optional<DWORD> apps_use_light_theme;
  bool system_prefers_dark;
  bool high_contrast;
  DWORD major, build;
  // A theme set here beats the desktop's preference, but neither high contrast nor the build
  // limits.
  std::optional<Theme> window_theme;
  // nullopt means no attribute is to be set at all, which differs from a choice with dark false:
  // high contrast still expects an attribute, set to light.
  std::optional<TitleBarChoice> expected;
};

// Builds 17763 to 18985 expect kOld and builds from 18986 on expect kNew; the rows on both sides
// of each limit pin it exactly.
constexpr DWORD kNew = 20, kOld = 19;

TEST(TitleBar, DecisionFollowsRegistryOrdinalContrastAndBuild) {
  const Case cases[] = {
      {"registry dark", 0, false, false, 10, 19045, std::nullopt, TitleBarChoice{kNew, true}},
      {"registry light", 1, true, false, 10, 19045, std::nullopt, TitleBarChoice{kNew, false}},
      {"registry light, other value", 7, false, false, 10, 22631, std::nullopt, TitleBarChoice{kNew, false}},
      {"registry wins over uxtheme dark", 1, true, false, 10, 22631, std::nullopt, TitleBarChoice{kNew, false}},
      {"registry dark over uxtheme light", 0, false, false, 10, 22631, std::nullopt, TitleBarChoice{kNew, true}},
      {"no registry value, uxtheme dark", std::nullopt, true, false, 10, 19045, std::nullopt,
       TitleBarChoice{kNew, true}},
      {"no registry value, uxtheme light", std::nullopt, false, false, 10, 19045, std::nullopt,
       TitleBarChoice{kNew, false}},
      {"high contrast keeps registry dark light", 0, false, true, 10, 19045, std::nullopt,
       TitleBarChoice{kNew, false}},
      {"high contrast keeps uxtheme dark light", std::nullopt, true, true, 10, 19045, std::nullopt,
       TitleBarChoice{kNew, false}},
      {"first build with the colour", 0, false, false, 10, 17763, std::nullopt, TitleBarChoice{kOld, true}},
      {"last build of the old attribute", 0, false, false, 10, 18985, std::nullopt, TitleBarChoice{kOld, true}},
      {"first build of the new attribute", 0, false, false, 10, 18986, std::nullopt, TitleBarChoice{kNew, true}},
      {"old attribute, light", 1, false, false, 10, 18362, std::nullopt, TitleBarChoice{kOld, false}},
      {"build before the colour", 0, true, false, 10, 17762, std::nullopt, std::nullopt},
      {"early Windows 10", 0, true, false, 10, 10240, std::nullopt, std::nullopt},
      {"Windows 8.1", 0, true, false, 6, 9600, std::nullopt, std::nullopt},
      {"unknown version", 0, true, false, 0, 0, std::nullopt, std::nullopt},
      {"window's own dark theme on a light desktop", 1, false, false, 10, 19045, Theme::Dark,
       TitleBarChoice{kNew, true}},
      {"window's own light theme on a dark desktop", 0, true, false, 10, 19045, Theme::Light,
       TitleBarChoice{kNew, false}},
      {"high contrast keeps a dark window light", 1, false, true, 10, 19045, Theme::Dark,
       TitleBarChoice{kNew, false}},
      {"window's own theme before the colour", 1, false, false, 10, 17134, Theme::Dark, std::nullopt},
  };
  for (const auto& c : cases) {
    ThemeFacts facts;
    facts.apps_use_light_theme = c.apps_use_light_theme;
    facts.system_prefers_dark = c.system_prefers_dark;
    facts.high_contrast = c.high_contrast;
    facts.major_version = c.major;
    // The table has no column for the minor version, so each row runs with 0; another value has
    // its own test below.
    facts.minor_version = 0;
    facts.build = c.build;
    auto choice = decide_title_bar(facts, c.window_theme);
    // This has to be a fatal check: if one side were empty and the other not, the comparisons
    // below would read an empty optional.
    ASSERT_EQ(choice.has_value(), c.expected.has_value()) << c.name;
    if (choice) {
      EXPECT_EQ(choice->attribute, c.expected->attribute) << c.name;
      EXPECT_EQ(choice->dark, c.expected->dark) << c.name;
    }
  }
}

// Build 19045 with a registry value of 0 gives a dark title bar in the table above, so the minor
// version alone must cause the refusal here.
TEST(TitleBar, MinorVersionOtherThanZeroIsNotWindows10) {
  ThemeFacts facts;
  facts.apps_use_light_theme = 0;
  facts.major_version = 10;
  facts.minor_version = 1;
  facts.build = 19045;
  EXPECT_FALSE(decide_title_bar(facts, std::nullopt).has_value());
}

// Tests the desktop's preference without a window theme or any version set. For example, value 1
// with uxtheme dark gives light, while no value with uxtheme dark gives dark, until high contrast
// turns that to light too.
TEST(TitleBar, DesktopPreference) {
  struct Row {
    std::optional<DWORD> value;
    bool uxtheme_dark, high_contrast, dark;
  };
  const Row rows[] = {
      {0, false, false, true},           {1, true, false, false},
      {std::nullopt, true, false, true}, {std::nullopt, false, false, false},
      {0, false, true, false},           {std::nullopt, true, true, false},
  };
  for (const auto& row : rows) {
    ThemeFacts facts;
    facts.apps_use_light_theme = row.value;
    facts.system_prefers_dark = row.uxtheme_dark;
    facts.high_contrast = row.high_contrast;
    EXPECT_EQ(prefers_dark(facts), row.dark)
        << (row.value ? std::to_string(*row.value) : "none") << " " << row.uxtheme_dark << " " << row.high_contrast;
  }
}

// The running system's answers: the version comes from the kernel's own
// record, which Wine and Windows both fill.
TEST(TitleBar, ReadsTheRunningSystem) {
  ThemeFacts facts = read_theme_facts();
  OSVERSIONINFOW info{};
  // The structure's size must be filled in before the call, as the system uses it to tell which
  // layout it was given.
  info.dwOSVersionInfoSize = sizeof info;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  // ntdll is loaded in every Windows process, so a module handle is enough and nothing needs
  // freeing. The step through void* avoids compiler warnings about casting between unlike function
  // types.
  auto get_version = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  ASSERT_NE(get_version, nullptr);
  ASSERT_EQ(get_version(&info), 0);
  EXPECT_EQ(facts.major_version, info.dwMajorVersion);
  EXPECT_EQ(facts.build, info.dwBuildNumber);
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0));
  EXPECT_EQ(facts.high_contrast, (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0);
}

// The registry value is what decides, when it is there.
TEST(TitleBar, ReadsTheRegistryValue) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                            nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &raw, nullptr),
            ERROR_SUCCESS);
  // The size goes in as the buffer's capacity in bytes and comes back as the size of the data.
  DWORD saved = 0, size = sizeof saved;
  bool had = RegQueryValueExW(raw, L"AppsUseLightTheme", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved), &size) ==
             ERROR_SUCCESS;
  // Writing both values means at least one differs from what was there before, so an answer that
  // ignores the write can't pass twice.
  for (DWORD value : {DWORD{0}, DWORD{1}}) {
    ASSERT_EQ(RegSetValueExW(raw, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value),
              ERROR_SUCCESS);
    ThemeFacts facts = read_theme_facts();
    ASSERT_TRUE(facts.apps_use_light_theme.has_value());
    EXPECT_EQ(*facts.apps_use_light_theme, value);
  }
  if (had) {
    RegSetValueExW(raw, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved), sizeof saved);
  } else {
    RegDeleteValueW(raw, L"AppsUseLightTheme");
    // Runs just where the value was absent to begin with. Absence must read as nullopt and not as
    // 0, since 0 would mean dark.
    EXPECT_FALSE(read_theme_facts().apps_use_light_theme.has_value());
  }
  RegCloseKey(raw);
}

}  // namespace
}  // namespace halvo::shell::win32
