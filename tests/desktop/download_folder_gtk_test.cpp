// The download folder and the claim on a free name in it, on the real file
// system: the user's folders file read as the desktop writes it, names
// claimed exclusively (never an existing file, link or partial file
// overwritten), and threads claiming the same name at once each getting a
// different one.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/download_folder.hpp"

namespace halvo::shell::gtk {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh folder of its own under /tmp, made before it and removed after it, so
// a name taken in one test is still free in the next.
class DownloadFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/halvo-download-test-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so the pattern has to be a writable
    // array; afterwards it holds the path of the folder made.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The owner's rights come back before the removal, since a folder without them could not be
    // emptied. Both calls take an error code so that a failed cleanup does not throw.
    fs::permissions(folder_, fs::perms::owner_all, ignored);
    fs::remove_all(folder_, ignored);
  }
  fs::path folder_;
};

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The stream is a temporary: it flushes and closes at the end of this statement, so the text can
  // be read back as soon as write() returns.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

TEST_F(DownloadFolderTest, TheUsersDownloadFolderIsMadeAndTheHomeFolderItselfIsNotUsed) {
  fs::path home = g_get_home_dir();
  fs::path dirs = fs::path(g_get_user_config_dir()) / "user-dirs.dirs";
  struct Case {
    std::string line;  // the line of the user's folders file; empty: no file
    fs::path expected;
  };
  // A setting that names the home folder itself and a missing folders file both lead to Downloads
  // under the home folder.
  const std::vector<Case> cases = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Fetched files\"\n", home / "Fetched files"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home / "Downloads"},
      {"", home / "Downloads"},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // The expected folder is removed first, so finding it afterwards shows that download_folder()
    // made it.
    fs::remove_all(c.expected, ignored);
    if (c.line.empty()) {
      fs::remove(dirs, ignored);
    } else {
      write(dirs, c.line);
    }
    // GLib keeps the special folders it has read; without this reload, a later case would be
    // answered from an earlier case's file.
    g_reload_user_special_dirs_cache();
    auto folder = download_folder();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder.value(), c.expected) << c.line;
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.line;
  }
  std::error_code ignored;
  fs::remove(dirs, ignored);
  g_reload_user_special_dirs_cache();
}

TEST_F(DownloadFolderTest, ANameIsClaimedEmptyAndATakenOneGetsANumber) {
  write(folder_ / "report.csv", "kept");
  write(folder_ / "notes.txt.wkdownload", "another download's partial file");
  // The link's target does not exist, so a check that follows links would call the name free
  // although the entry is there.
  fs::create_symlink("/nonexistent/target", folder_ / "link.txt");

  struct Case {
    std::string suggested;
    std::string url;
    std::string expected;
  };
  // The claims add up from case to case: the first report.csv takes (1), so the same suggestion
  // next gets (2). Folders and leading dots are stripped from "../../.bashrc", and an empty
  // suggestion falls back to the URL's last path segment, decoded and without its query.
  const std::vector<Case> cases = {
      {"report.csv", "", "report (1).csv"},
      {"report.csv", "", "report (2).csv"},
      {"notes.txt", "", "notes (1).txt"},
      {"link.txt", "", "link (1).txt"},
      {"../../.bashrc", "", "bashrc"},
      {"", "https://app.example/files/data%20set.json?x=1", "data set.json"},
  };
  for (const auto& c : cases) {
    auto claimed = claim_download_file(folder_, c.suggested, c.url);
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_EQ(claimed.value(), folder_ / c.expected) << c.suggested;
    struct stat info {};
    // lstat looks at the entry itself, so a link to an empty regular file would not pass for a
    // claimed file.
    ASSERT_EQ(lstat(claimed.value().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
  }
  // Nothing that was there changed.
  std::ifstream kept(folder_ / "report.csv");
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.txt"));
  EXPECT_FALSE(fs::exists("/nonexistent/target"));

  // A name at the limit leaves room for the partial file's suffix.
  auto longest = claim_download_file(folder_, std::string(10'000, 'x') + ".txt", "");
  ASSERT_TRUE(longest) << longest.error();
  // 255 bytes is the usual Linux limit for one file name; the name and the suffix together must
  // fill it exactly.
  EXPECT_EQ(longest.value().filename().string().size() + kPartialSuffix.size(), 255u);
}

TEST_F(DownloadFolderTest, ThreadsClaimingTheSameNameEachGetTheirOwn) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::mutex lock;
  std::multiset<std::string> names;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto claimed = claim_download_file(folder_, "same.bin", "");
        // The lock guards the set and is taken after the claim, so the claims themselves still
        // race.
        std::lock_guard guard(lock);
        names.insert(claimed ? claimed.value().filename().string() : "failed: " + claimed.error());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> distinct(names.begin(), names.end());
  // 8 threads with 25 claims make 200 names: same.bin and same (1).bin to same (199).bin. Equal
  // names or equal failure texts would merge here and lower the count.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(distinct.count("same.bin"), 1u);
  EXPECT_EQ(distinct.count("same (199).bin"), 1u);
}

TEST_F(DownloadFolderTest, AFolderThatCannotBeOpenedIsAnError) {
  auto missing = claim_download_file(folder_ / "gone", "report.csv", "");
  ASSERT_FALSE(missing);
  // Error 2 is ENOENT, no such entry; error 20, expected below, is ENOTDIR, a path that exists but
  // is no folder.
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();

  write(folder_ / "plain", "a file, not a folder");
  auto not_folder = claim_download_file(folder_ / "plain", "report.csv", "");
  ASSERT_FALSE(not_folder);
  EXPECT_NE(not_folder.error().find("(os error 20)"), std::string::npos) << not_folder.error();
}

}  // namespace
}  // namespace halvo::shell::gtk
