// Permission prompts' portable parts: the sentence a prompt shows, the
// answers kept per origin and kind (and what a damaged file leaves of
// them), and the line of requests waiting for a prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "shell/permission_kind.hpp"
#include "shell/permission_queue.hpp"
#include "shell/permission_store.hpp"

namespace halvo::shell {
namespace {

namespace fs = std::filesystem;
using K = PermissionKind;

// Covers three parts a permission prompt needs: its sentence, the store of past answers and the
// queue of requests. Store tests write real files in a temporary folder and often open a second
// store on the same file, to tell what was saved from what one object remembers. A lookup gives
// allow, deny, or no value, which means the user has to be asked. Queue tests need no files and
// use plain numbers and texts as requests.
constexpr const char* kApp = "https://app.example";

PermissionSet set_of(std::initializer_list<PermissionKind> kinds) {
  PermissionSet set;
  for (auto kind : kinds) set.add(kind);
  return set;
}

// Camera and microphone share one verb; the other kinds bring a phrase of their own, with "and"
// before the last and a comma between earlier ones. An empty set gives a general sentence.
TEST(PermissionKinds, PromptNamesTheOriginAndWhatItAsks) {
  struct Case {
    PermissionSet kinds;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {set_of({K::Camera, K::Microphone}), "https://localhost:17643 wants to use your camera and microphone"},
      {set_of({K::Camera}), "https://localhost:17643 wants to use your camera"},
      {set_of({K::Microphone}), "https://localhost:17643 wants to use your microphone"},
      {set_of({K::Screen}), "https://localhost:17643 wants to share your screen"},
      {set_of({K::Geolocation}), "https://localhost:17643 wants to know your location"},
      {set_of({K::ClipboardRead}), "https://localhost:17643 wants to read your clipboard"},
      {set_of({K::Notifications}), "https://localhost:17643 wants to show notifications"},
      {set_of({K::Screen, K::Camera, K::Geolocation}),
       "https://localhost:17643 wants to share your screen, use your camera and know your location"},
      {PermissionSet{}, "https://localhost:17643 wants to use a feature of your computer"},
  };
  for (const auto& c : cases) EXPECT_EQ(permission_prompt_text("https://localhost:17643", c.kinds), c.expected);
}

// Walks kAllPermissionKinds, so a kind added to that list is tested for a name, the way back from
// it, and words of its own in the prompt. Names are matched by exact letter case: "Camera" finds
// nothing.
TEST(PermissionKinds, EveryKindHasItsOwnNameBothWays) {
  std::vector<std::string_view> seen;
  for (auto kind : kAllPermissionKinds) {
    auto name = permission_kind_name(kind);
    EXPECT_NE(name, "unknown");
    EXPECT_EQ(permission_kind_from_name(name), kind) << name;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name;
    seen.push_back(name);
    // Each kind's own words appear in the sentence.
    EXPECT_NE(permission_prompt_text(kApp, kind), permission_prompt_text(kApp, PermissionSet{})) << name;
  }
  EXPECT_EQ(permission_kind_from_name("Camera"), std::nullopt);
  EXPECT_EQ(permission_kind_from_name(""), std::nullopt);
}

class PermissionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("halvo-permission-test-" + std::to_string(random()));
    fs::create_directories(folder_);
    file_ = folder_ / kPermissionFileName;
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write_file(const std::string& text) {
    std::ofstream out(file_, std::ios::binary);
    out << text;
  }

  fs::path folder_, file_;
};

TEST_F(PermissionStoreTest, AnswersAreKeptPerOriginAndKindAcrossStores) {
  {
    // The block ends this store's life, so what the next one answers must have come from the file.
    PermissionStore store(file_);
    EXPECT_EQ(store.lookup(kApp, K::Camera), std::nullopt);
    ASSERT_TRUE(store.remember(kApp, set_of({K::Camera, K::Microphone}), PermissionAnswer::Allow).ok());
    ASSERT_TRUE(store.remember(kApp, K::Geolocation, PermissionAnswer::Deny).ok());
  }
  PermissionStore again(file_);  // as after a restart
  EXPECT_EQ(again.lookup(kApp, K::Camera), PermissionAnswer::Allow);
  EXPECT_EQ(again.lookup(kApp, set_of({K::Camera, K::Microphone})), PermissionAnswer::Allow);
  EXPECT_EQ(again.lookup(kApp, K::Geolocation), PermissionAnswer::Deny);
  // A denied kind denies any request it is part of; a kind never answered
  // leaves the request to be asked.
  EXPECT_EQ(again.lookup(kApp, set_of({K::Camera, K::Geolocation})), PermissionAnswer::Deny);
  EXPECT_EQ(again.lookup(kApp, set_of({K::Camera, K::ClipboardRead})), std::nullopt);
  EXPECT_EQ(again.lookup(kApp, K::Notifications), std::nullopt);
  EXPECT_EQ(again.lookup("https://other.example", K::Camera), std::nullopt);
  EXPECT_EQ(again.lookup("https://app.example:444", K::Camera), std::nullopt);
  // An empty set has no denied and no unanswered kind, yet it gives no value rather than an allow.
  EXPECT_EQ(again.lookup(kApp, PermissionSet{}), std::nullopt);
  // A later answer replaces the earlier one.
  ASSERT_TRUE(again.remember(kApp, K::Camera, PermissionAnswer::Deny).ok());
  EXPECT_EQ(PermissionStore(file_).lookup(kApp, K::Camera), PermissionAnswer::Deny);
  EXPECT_EQ(PermissionStore(file_).lookup(kApp, K::Microphone), PermissionAnswer::Allow);
}

// remember reports success for a screen answer but lookup gives none, and a screen kind makes the
// whole request be asked even though the microphone is allowed.
TEST_F(PermissionStoreTest, ScreenSharingIsAskedEachTime) {
  PermissionStore store(file_);
  ASSERT_TRUE(store.remember(kApp, K::Screen, PermissionAnswer::Allow).ok());
  EXPECT_EQ(store.lookup(kApp, K::Screen), std::nullopt);
  ASSERT_TRUE(store.remember(kApp, K::Microphone, PermissionAnswer::Allow).ok());
  EXPECT_EQ(store.lookup(kApp, set_of({K::Screen, K::Microphone})), std::nullopt);
}

TEST_F(PermissionStoreTest, DeletingTheFileOrAnEntryForgets) {
  PermissionStore store(file_);
  ASSERT_TRUE(store.remember(kApp, K::Camera, PermissionAnswer::Allow).ok());
  ASSERT_TRUE(store.remember(kApp, K::Geolocation, PermissionAnswer::Deny).ok());
  // The file changes behind a store that is still open, and the next lookup follows the file: the
  // camera answer is gone and geolocation stays denied. A store that trusted its own memory after
  // the first read would fail here.
  write_file(R"({"version": 1, "origins": {"https://app.example": {"geolocation": "deny"}}})");
  EXPECT_EQ(store.lookup(kApp, K::Camera), std::nullopt);
  EXPECT_EQ(store.lookup(kApp, K::Geolocation), PermissionAnswer::Deny);
  fs::remove(file_);
  EXPECT_EQ(store.lookup(kApp, K::Geolocation), std::nullopt);
}

TEST_F(PermissionStoreTest, DamagedFilesMeanNothingRemembered) {
  const std::string good = R"({"version": 1, "origins": {"https://app.example": {"camera": "allow"}}})";
  // The cases go from no JSON at all to good JSON of the wrong shape. Words must match exactly, so
  // "ALLOW" is no answer, and the byte \xff makes its text invalid UTF-8. The 100000 nested
  // brackets test depth. The last case is well formed and says allow, but its padding takes it
  // past kMaxPermissionFileBytes, so its size alone rules it out.
  const std::vector<std::string> damaged = {
      "",
      good.substr(0, good.size() / 2),  // cut short
      good.substr(0, good.size() - 1),
      "\xff\xfe\x00garbage",
      "null",
      "[1, 2, 3]",
      R"({"origins": []})",
      R"({"origins": {"https://app.example": ["camera"]}})",
      R"({"origins": {"https://app.example": {"camera": true}}})",
      R"({"origins": {"https://app.example": {"camera": "ALLOW"}}})",
      R"({"origins": {"https://app.example": {"camera": {"allow": "allow"}}}})",
      std::string(R"({"origins": {"https://app.example": {"camera": "allow)") + "\xff" + R"("}}})",
      std::string(100000, '[') + std::string(100000, ']'),
      R"({"origins": {"https://app.example": {"camera": "allow"}}, "pad": ")" +
          std::string(kMaxPermissionFileBytes, 'x') + "\"}",
  };
  for (const auto& text : damaged) {
    write_file(text);
    PermissionStore store(file_);
    EXPECT_EQ(store.lookup(kApp, K::Camera), std::nullopt) << text.substr(0, 80);
    // Answering again writes a sound file in its place.
    ASSERT_TRUE(store.remember(kApp, K::Microphone, PermissionAnswer::Deny).ok());
    EXPECT_EQ(PermissionStore(file_).lookup(kApp, K::Microphone), PermissionAnswer::Deny);
  }
  // Entries it cannot read are skipped; the others count.
  write_file(R"({"origins": {"https://app.example": {"camera": "allow", "telepathy": "allow", "geolocation": 7},
                             "https://x.example": 5}})");
  // A missing version does not spoil the file: camera is still read. The unknown kind, the number
  // 7 and the origin holding 5 do not affect it.
  PermissionStore store(file_);
  EXPECT_EQ(store.lookup(kApp, K::Camera), PermissionAnswer::Allow);
  EXPECT_EQ(store.lookup(kApp, K::Geolocation), std::nullopt);
}

TEST_F(PermissionStoreTest, WritingLeavesOnlyTheFile) {
  PermissionStore store(file_);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(store.remember(kApp, K::Camera, i % 2 ? PermissionAnswer::Allow : PermissionAnswer::Deny).ok());
  }
  // A helper file left behind by one of the five writes would appear in this list.
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder_)) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<fs::path>{kPermissionFileName});
  // A folder that cannot hold the file is an error, not a crash.
  fs::create_directories(folder_ / "blocked" / kPermissionFileName / "x");
  // A folder with something in it sits where the file should be, so the answer cannot be written
  // there. After the failed remember, lookup still gives nothing: an answer that was not saved is
  // not kept.
  PermissionStore blocked(folder_ / "blocked" / kPermissionFileName);
  EXPECT_FALSE(blocked.remember(kApp, K::Camera, PermissionAnswer::Allow).ok());
  EXPECT_EQ(blocked.lookup(kApp, K::Camera), std::nullopt);
}

// With no file the answers live in the store object, so a second store starts empty.
TEST(PermissionStoreMemory, WithoutAFileAnswersLastForTheRun) {
  PermissionStore store(std::nullopt);
  EXPECT_EQ(store.lookup(kApp, K::Camera), std::nullopt);
  ASSERT_TRUE(store.remember(kApp, K::Camera, PermissionAnswer::Allow).ok());
  EXPECT_EQ(store.lookup(kApp, K::Camera), PermissionAnswer::Allow);
  EXPECT_EQ(PermissionStore(std::nullopt).lookup(kApp, K::Camera), std::nullopt);
}

// The bound of 3 counts the waiting requests and not the one being asked: 1 is asked, 2, 3 and 4
// wait, and 5 is refused.
TEST(PermissionQueue, OneAskedAtATimeTheRestWaitInOrderUpToTheBound) {
  using Queue = PermissionQueue<int>;
  Queue queue(3);
  EXPECT_EQ(queue.current(), nullptr);
  EXPECT_EQ(queue.add(1), Queue::Admission::AskNow);
  EXPECT_EQ(queue.add(2), Queue::Admission::Wait);
  EXPECT_EQ(queue.add(3), Queue::Admission::Wait);
  EXPECT_EQ(queue.add(4), Queue::Admission::Wait);
  EXPECT_EQ(queue.add(5), Queue::Admission::Refuse);
  EXPECT_EQ(queue.waiting(), 3u);
  ASSERT_NE(queue.current(), nullptr);
  EXPECT_EQ(*queue.current(), 1);
  std::vector<int> order;
  // next drops the current request and makes the oldest waiting one current, or returns null when
  // none waits.
  for (int* next = queue.next(); next; next = queue.next()) {
    order.push_back(*next);
    // With 2 now current, just 3 and 4 wait, so 6 finds a place behind them.
    if (*next == 2) {
      EXPECT_EQ(queue.add(6), Queue::Admission::Wait);  // room again
    }
  }
  EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 6}));
  EXPECT_EQ(queue.current(), nullptr);
  EXPECT_EQ(queue.add(7), Queue::Admission::AskNow);
}

// Item 0 is asked at once and items 1 up to the bound wait, so take_all returns one more than the
// bound and its last item carries the bound's own number. This holds while the bound is below
// 1000.
TEST(PermissionQueue, TakeAllEmptiesIt) {
  PermissionQueue<std::string> queue;
  for (int i = 0; i < 1000; ++i) queue.add(std::to_string(i));
  EXPECT_EQ(queue.waiting(), kMaxWaitingPermissionRequests);
  auto all = queue.take_all();
  ASSERT_EQ(all.size(), kMaxWaitingPermissionRequests + 1);
  EXPECT_EQ(all.front(), "0");
  EXPECT_EQ(all.back(), std::to_string(kMaxWaitingPermissionRequests));
  EXPECT_EQ(queue.current(), nullptr);
  EXPECT_EQ(queue.waiting(), 0u);
}

}  // namespace
}  // namespace halvo::shell
