// The main window's place between runs, driven with a window and an event
// loop that only answer what the test sets: what is restored into the
// configuration (in logical pixels on a scaled monitor), and what is saved
// while the window is moved, maximized, minimized and closed.
#include "window/window_memory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "shell/small_file.hpp"
#include "tests/support/timer_loop.hpp"

namespace halvo::window {
namespace {

using namespace std::chrono_literals;
using testing_support::TimerLoop;

// Queries answer from the public fields and every command is an empty body, so nothing the code
// under test asks of the window can change what it later reads. Only a test moves it.
class PlacedWindow final : public shell::Window {
 public:
  // One position serves for both inner and outer, and one size likewise, so this window has no
  // frame. A saved place is therefore the same whichever of the two is read.
  shell::PhysicalPosition outer{0, 0};
  shell::PhysicalSize inner{800, 600};
  std::set<shell::WindowFlag> on;
  bool open = true;

  const std::string& label() const override { return label_; }
  std::string title() const override { return ""; }
  void set_title(const std::string&) override {}
  void close() override {}
  void set_event_handler(shell::WindowEventHandler handler) override { handler_ = std::move(handler); }
  bool is_open() const override { return open; }
  shell::PhysicalPosition inner_position() const override { return outer; }
  shell::PhysicalPosition outer_position() const override { return outer; }
  shell::PhysicalSize inner_size() const override { return inner; }
  shell::PhysicalSize outer_size() const override { return inner; }
  double scale_factor() const override { return 1; }
  shell::Theme theme() const override { return shell::Theme::Light; }
  std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
  bool flag(shell::WindowFlag flag) const override { return on.count(flag) > 0; }
  void set_flag(shell::WindowFlag, bool) override {}
  void set_inner_size(shell::PhysicalSize) override {}
  void set_min_inner_size(std::optional<shell::PhysicalSize>) override {}
  void set_max_inner_size(std::optional<shell::PhysicalSize>) override {}
  void set_outer_position(shell::PhysicalPosition) override {}
  void center() override {}
  void focus() override {}
  void destroy() override {}
  void start_dragging() override {}
  void request_user_attention(std::optional<shell::UserAttention>) override {}
  void set_icon(const shell::RgbaIcon&) override {}

  // Changing a field raises no event. A test sets the fields first and then reports, so the
  // handler sees the new values when it queries the window. The handler's answer comes back
  // unchanged, or false when none is set.
  bool report(shell::WindowEvent::Kind kind) { return handler_ ? handler_(shell::WindowEvent{kind}) : false; }

 private:
  std::string label_ = "main";
  shell::WindowEventHandler handler_;
};

class WindowMemoryTest : public testing::Test {
 protected:
  // The test's name in the folder keeps tests of this fixture apart when they run at the same
  // time. Clearing the folder first matters after an aborted run: a state file left behind would
  // be taken for a remembered place.
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("halvo-window-memory-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    file = folder / kWindowStateFileName;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Gives nullopt both when the file can't be read and when its text is no valid state, so a
  // failed comparison doesn't tell which of the two happened.
  std::optional<WindowState> saved() const {
    auto text = shell::read_small_file(file, 4096);
    return text ? read_window_state(*text) : std::nullopt;
  }

  std::filesystem::path folder, file;
  TimerLoop loop;
};

// Bounds and work area are the same, so no panel takes space and a window may reach every edge of
// the monitor.
shell::Monitor monitor(double scale, shell::PhysicalRect work_area) {
  shell::Monitor m;
  m.scale_factor = scale;
  m.bounds = work_area;
  m.work_area = work_area;
  return m;
}

TEST_F(WindowMemoryTest, NothingRememberedLeavesTheConfiguredWindow) {
  auto memory = std::make_shared<WindowMemory>(file, loop);
  shell::WindowConfig configured;
  configured.width = 1024;
  configured.height = 768;
  // The whole record is compared, so a change to any field that takes part in its equality fails
  // here, not just one to the size.
  EXPECT_EQ(memory->restore(configured, {monitor(1, {{0, 0}, {1920, 1080}})}), configured);
}

TEST_F(WindowMemoryTest, RestoresInLogicalPixelsOfTheMonitorItLandsOn) {
  // The file is written before the memory is built, so the test holds whether the state is read on
  // construction or on restore.
  ASSERT_TRUE(shell::write_replacing(file, write_window_state({{2200, 100}, {1600, 1000}, true, false})));
  auto memory = std::make_shared<WindowMemory>(file, loop);
  shell::WindowConfig configured;
  configured.center = true;
  // A plain monitor on the left, a doubled one on the right.
  auto placed = memory->restore(configured, {monitor(1, {{0, 0}, {1920, 1080}}), monitor(2, {{1920, 0}, {3840, 2160}})});
  // Centring was asked for in the configuration, but a remembered place overrides it; otherwise
  // the two would contradict each other.
  EXPECT_FALSE(placed.center);
  // The saved window spans x 2200 to 3800, inside the right monitor's 1920 to 5760, so it isn't
  // shifted and scale 2 applies: 2200 / 2 = 1100, 100 / 2 = 50, 1600 / 2 = 800, 1000 / 2 = 500.
  // The position is divided as measured from the desktop's origin, not from that monitor's corner,
  // which would give 140.
  EXPECT_EQ(placed.x, 1100);
  EXPECT_EQ(placed.y, 50);
  EXPECT_EQ(placed.width, 800);
  EXPECT_EQ(placed.height, 500);
  EXPECT_TRUE(placed.maximized);
  EXPECT_FALSE(placed.fullscreen);
}

TEST_F(WindowMemoryTest, SavesTheNormalPlaceASecondAfterAChangeAndAtOnceOnClose) {
  auto memory = std::make_shared<WindowMemory>(file, loop);
  auto window = std::make_shared<PlacedWindow>();
  window->set_event_handler(memory->watch(window, nullptr));

  window->outer = {40, 30};
  window->inner = {900, 700};
  window->report(shell::WindowEvent::Kind::Moved);
  window->report(shell::WindowEvent::Kind::Resized);
  ASSERT_EQ(loop.timers.size(), 1u) << "one save for a burst of changes";
  EXPECT_EQ(loop.timers[0].delay, kWindowStateSaveDelay);
  EXPECT_FALSE(saved()) << "nothing written before the delay";
  loop.fire();
  EXPECT_EQ(saved(), (WindowState{{40, 30}, {900, 700}, false, false}));

  // Maximized: the state is kept, the normal place with it.
  window->on = {shell::WindowFlag::Maximized};
  // This is the geometry of the maximized window. If it replaced the remembered one, leaving the
  // maximized state after a restart would have no smaller place to return to.
  window->outer = {0, 0};
  window->inner = {1920, 1050};
  window->report(shell::WindowEvent::Kind::Resized);
  loop.fire();
  EXPECT_EQ(saved(), (WindowState{{40, 30}, {900, 700}, true, false}));

  // Minimized from there: nothing changes.
  window->on.insert(shell::WindowFlag::Minimized);
  window->outer = {-32000, -32000};
  window->inner = {160, 28};
  window->report(shell::WindowEvent::Kind::Moved);
  loop.fire();
  EXPECT_EQ(saved(), (WindowState{{40, 30}, {900, 700}, true, false}));

  // Back to normal elsewhere, then closed before the delay: the close saves.
  window->on.clear();
  window->outer = {300, 200};
  window->inner = {640, 480};
  window->report(shell::WindowEvent::Kind::Moved);
  // The timer isn't fired after this move, so the new place can only have reached the file through
  // the close request. The answer is false because no next handler was given to watch.
  EXPECT_FALSE(window->report(shell::WindowEvent::Kind::CloseRequested));
  EXPECT_EQ(saved(), (WindowState{{300, 200}, {640, 480}, false, false}));
}

TEST_F(WindowMemoryTest, PassesEveryEventOnAndKeepsTheNextHandlersAnswer) {
  auto memory = std::make_shared<WindowMemory>(file, loop);
  auto window = std::make_shared<PlacedWindow>();
  std::vector<shell::WindowEvent::Kind> heard;
  // The handler keeps a reference to the list, which is destroyed before the window. That holds
  // because this window sends no events of its own. Answering true for the close request differs
  // from the false given without a next handler, so the answer must come from here.
  window->set_event_handler(memory->watch(window, [&](const shell::WindowEvent& event) {
    heard.push_back(event.kind);
    return event.kind == shell::WindowEvent::Kind::CloseRequested;
  }));
  window->report(shell::WindowEvent::Kind::Focused);
  window->report(shell::WindowEvent::Kind::Moved);
  EXPECT_TRUE(window->report(shell::WindowEvent::Kind::CloseRequested));
  EXPECT_EQ(heard, (std::vector{shell::WindowEvent::Kind::Focused, shell::WindowEvent::Kind::Moved,
                                shell::WindowEvent::Kind::CloseRequested}));
}

TEST_F(WindowMemoryTest, AWindowGoneBeforeItsSaveWritesWhatWasLastSeen) {
  auto memory = std::make_shared<WindowMemory>(file, loop);
  auto window = std::make_shared<PlacedWindow>();
  window->set_event_handler(memory->watch(window, nullptr));
  // No move is reported, so the close request itself has to read the window's place. The expected
  // 800 by 600 is the window's initial size.
  window->outer = {10, 20};
  window->report(shell::WindowEvent::Kind::CloseRequested);
  // From here the window is closed and answers zeros. The destroyed event must not store those
  // over the place seen at the close request.
  window->open = false;
  window->outer = {};
  window->inner = {};
  window->report(shell::WindowEvent::Kind::Destroyed);
  EXPECT_EQ(saved(), (WindowState{{10, 20}, {800, 600}, false, false}));
}

}  // namespace
}  // namespace halvo::window
