// The name a download is saved under: what a server or page suggests made
// into one safe file name (hostile names included), and numbered names for
// a name already taken.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell/download_name.hpp"

namespace halvo::shell {
namespace {

struct NameCase {
  std::string suggested, url, expected;
};

TEST(DownloadName, SuggestedNamesAreMadeSafe) {
  const std::vector<NameCase> cases = {
      {"report.csv", "https://app.example/x", "report.csv"},
      // Only the last component of a path, with either separator.
      {"../../.bashrc", "", "bashrc"},
      {"..\\..\\Windows\\evil.exe", "", "evil.exe"},
      {"/etc/passwd", "", "passwd"},
      {"a/", "https://app.example/files/b.txt", "b.txt"},
      // Leading dots and spaces, trailing dots and spaces.
      {"...hidden", "", "hidden"},
      {"  name.txt. . ", "", "name.txt"},
      {"..", "https://app.example/", "download"},
      {".", "", "download"},
      // Controls, invalid UTF-8 and direction marks become '_'.
      {"a\nb\rc\x01.txt", "", "a_b_c_.txt"},
      {"bad\xff\xfe.txt", "", "bad__.txt"},
      {"overlong\xc0\xaf.txt", "", "overlong__.txt"},
      {"surrogate\xed\xa0\x80.txt", "", "surrogate___.txt"},
      {"invoice\u202Etxt.exe", "", "invoice_txt.exe"},
      {"caf\u00e9 \U0001F600.pdf", "", "caf\u00e9 \U0001F600.pdf"},
      // Nothing suggested: the URL's last segment, percent-decoded.
      {"", "https://app.example/files/q%20report.pdf?token=1#top", "q report.pdf"},
      {"", "https://app.example/a/..%2F..%2F.profile", "profile"},
      {"", "https://app.example/", "download"},
      {"", "https://app.example", "download"},
      {"", "blob:https://app.example/5f0c-11aa", "5f0c-11aa"},
      {"", "data:text/plain,hello", "download"},
      {"", "", "download"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_download_name(c.suggested, c.url), c.expected) << c.suggested << " / " << c.url;
  }
}

TEST(DownloadName, LongNamesAreCutAtACharacterKeepingTheExtension) {
  std::string name = safe_download_name(std::string(300, 'a') + ".csv", "");
  EXPECT_EQ(name.size(), kMaxFileNameBytes);
  EXPECT_TRUE(name.ends_with("a.csv"));

  // Two-byte characters: the cut never splits one.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\u00e9";
  name = safe_download_name(wide + ".tar.gz", "");
  EXPECT_LE(name.size(), kMaxFileNameBytes);
  EXPECT_TRUE(name.ends_with("\u00e9.tar.gz"));
  EXPECT_EQ((name.size() - 7) % 2, 0u);

  // An "extension" that is one long word is cut like the rest.
  name = safe_download_name("x." + std::string(10'000, 'b'), "");
  EXPECT_EQ(name, "x." + std::string(kMaxFileNameBytes - 2, 'b'));
}

TEST(DownloadName, Extensions) {
  EXPECT_EQ(download_extension("report.csv"), ".csv");
  EXPECT_EQ(download_extension("backup.tar.gz"), ".tar.gz");
  EXPECT_EQ(download_extension("logs.tar.zst"), ".tar.zst");
  EXPECT_EQ(download_extension("notes"), "");
  EXPECT_EQ(download_extension("v1.2.3-release"), ".3-release");
  EXPECT_EQ(download_extension("a." + std::string(40, 'x')), "");
}

TEST(DownloadName, ANameCanLeaveRoomForASuffixTheCallerAdds) {
  // A partial file's suffix of 11 bytes: name and suffix fit together.
  constexpr std::size_t kRoom = kMaxFileNameBytes - 11;
  std::string name = safe_download_name(std::string(10'000, 'x') + ".txt", "", kRoom);
  EXPECT_EQ(name.size(), kRoom);
  EXPECT_TRUE(name.ends_with("x.txt"));
  EXPECT_EQ(safe_download_name("short.txt", "", kRoom), "short.txt");

  std::set<std::string> taken = {name};
  auto numbered = free_download_name(name, [&](const std::string& n) { return taken.count(n) > 0; }, kRoom);
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->size(), kRoom);
  EXPECT_TRUE(numbered->ends_with("x (1).txt"));

  // Out-of-range limits are brought within reach: never past the file
  // system's limit, never too small for an extension and a number.
  EXPECT_EQ(safe_download_name(std::string(300, 'y'), "", 100'000).size(), kMaxFileNameBytes);
  for (std::size_t tiny : {std::size_t{0}, std::size_t{5}}) {
    std::string cut = safe_download_name(std::string(300, 'z') + ".longextension", "", tiny);
    EXPECT_EQ(cut, std::string(32 - 14, 'z') + ".longextension") << tiny;
  }
}

TEST(DownloadName, ATakenNameGetsTheFirstFreeNumber) {
  std::set<std::string> taken = {"report.csv", "report (1).csv", "backup.tar.gz", "notes"};
  auto is_taken = [&](const std::string& name) { return taken.count(name) > 0; };
  EXPECT_EQ(free_download_name("fresh.txt", is_taken), "fresh.txt");
  EXPECT_EQ(free_download_name("report.csv", is_taken), "report (2).csv");
  EXPECT_EQ(free_download_name("backup.tar.gz", is_taken), "backup (1).tar.gz");
  EXPECT_EQ(free_download_name("notes", is_taken), "notes (1)");

  // A name at the length limit stays within it with its number.
  std::string longest = std::string(kMaxFileNameBytes - 4, 'n') + ".txt";
  taken.insert(longest);
  auto numbered = free_download_name(longest, is_taken);
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->size(), kMaxFileNameBytes);
  EXPECT_TRUE(numbered->ends_with("n (1).txt"));

  // Every number taken: no name, rather than an endless search.
  EXPECT_EQ(free_download_name("all.txt", [](const std::string&) { return true; }), std::nullopt);
}

}  // namespace
}  // namespace halvo::shell
