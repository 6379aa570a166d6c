/*
 * Builds throwaway directory trees under /tmp and compares what files_in_folder returns for them:
 * the order of the paths, links to files and folders, the limits on depth and entry count, and the
 * empty answer for a file or a missing path. The fixture makes a new root before each test and
 * removes it afterwards. Results are turned into paths relative to that root, because its name
 * differs from run to run.
 */
#include "shell/folder_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace halvo::shell {
namespace {

namespace fs = std::filesystem;

class FolderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the name must be a writable array and root_ can be set
    // only after the call.
    char name[] = "/tmp/halvo-folder-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }
  void file(const fs::path& relative) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "x";
  }
  std::vector<std::string> relative(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(fs::path(p).lexically_relative(root_).string());
    return out;
  }
  fs::path root_;
};

TEST_F(FolderFiles, ListsFilesOfEveryLevelInPathOrderWithoutFollowingFolderLinks) {
  file("b.txt");
  file("a/one.txt");
  file("a/deeper/two.txt");
  fs::create_directories(root_ / "empty");
  fs::create_directory_symlink(root_, root_ / "a/loop");  // would lead in circles
  fs::create_symlink(root_ / "b.txt", root_ / "link.txt");
  EXPECT_EQ(relative(files_in_folder(root_)),
            (std::vector<std::string>{"a/deeper/two.txt", "a/one.txt", "b.txt", "link.txt"}));
}

TEST_F(FolderFiles, StopsAtItsBoundsAndGivesNothingForWhatIsNoFolder) {
  fs::path deep;
  for (int level = 0; level < kMaxFolderDepth + 5; ++level) deep /= "d";
  file(deep / "lost.txt");
  file("top.txt");
  EXPECT_EQ(relative(files_in_folder(root_)), std::vector<std::string>{"top.txt"});

  for (std::size_t n = 0; n < kMaxFolderEntries + 50; ++n) std::ofstream(root_ / ("f" + std::to_string(n)));
  // The deep chain and top.txt are still in the tree, so the size is checked against an upper
  // bound, not an exact count.
  EXPECT_LE(files_in_folder(root_).size(), kMaxFolderEntries);

  EXPECT_TRUE(files_in_folder(root_ / "top.txt").empty());
  EXPECT_TRUE(files_in_folder(root_ / "missing").empty());
}

}  // namespace
}  // namespace halvo::shell
