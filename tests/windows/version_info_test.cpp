// The executable's version information, read back by the system's own
// version API from this test program, which carries the program's resources.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads the version resource of the running executable and checks its strings, its numeric
// versions and its language entry. SetUp loads the whole resource into block_ before each test,
// and the tests then look up values in it through query, directly or by way of string_value. The
// pointers that query hands out lead into block_, so they hold only while the fixture lives and
// the vector isn't resized.
class VersionInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 0u);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    // A fatal failure in SetUp keeps the test body from running, so no test queries an empty
    // block.
    ASSERT_GT(size, 0u) << "no version information (error " << GetLastError() << ")";
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block_.data()));
  }

  // A value of the block by its query path; empty when absent.
  std::pair<void*, UINT> query(const std::wstring& sub_block) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block_.data(), sub_block.c_str(), &value, &length)) return {nullptr, 0};
    return {value, length};
  }

  std::wstring string_value(const std::wstring& name) {
    // The table's name is the language and the code page in hexadecimal: 0000 and 04b0, which is
    // 1200, the same pair the translation test expects.
    auto [value, length] = query(L"\\StringFileInfo\\000004b0\\" + name);
    // The marker makes an absent string look different from an empty one in the failure message.
    if (!value) return L"<missing>";
    // The length counts characters here and can include the terminating null, which is trimmed
    // below so that the text compares equal to a plain literal.
    std::wstring text(static_cast<const wchar_t*>(value), length);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  }

 private:
  std::vector<unsigned char> block_;
};

TEST_F(VersionInfo, StringsNameTheProductItsMakerAndVersion) {
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
  };
  for (const auto& c : std::vector<Case>{{L"CompanyName", L"tarn"},
                                         {L"FileDescription", L"Halvo Connect"},
                                         {L"ProductName", L"Halvo Connect"},
                                         {L"FileVersion", L"0.1.0"},
                                         {L"ProductVersion", L"0.1.0"}}) {
    EXPECT_EQ(string_value(c.name), c.value) << std::string(c.name, c.name + wcslen(c.name));
  }
}

TEST_F(VersionInfo, NumericVersionsAreZeroOneZeroZero) {
  auto [value, length] = query(L"\\");
  ASSERT_NE(value, nullptr);
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each half of the version packs two 16-bit numbers, the more significant one in the high word:
  // 0 and 1 give 0x00000001.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionInfo, TheOnlyTranslationIsLanguageNeutralUnicode) {
  auto [value, length] = query(L"\\VarFileInfo\\Translation");
  ASSERT_NE(value, nullptr);
  // One translation is two 16-bit words, so 4 bytes means exactly one entry; a second language
  // would make it 8.
  ASSERT_EQ(length, 4u);
  const auto* pair = static_cast<const WORD*>(value);
  EXPECT_EQ(pair[0], 0x0000);
  EXPECT_EQ(pair[1], 1200);
}

}  // namespace
