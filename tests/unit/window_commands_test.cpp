// The window and web view command sets without a display: tagged sizes and
// positions read and brought to physical pixels, and the handlers' labels,
// arguments and answers against a recording window.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/fake_webview.hpp"
#include "commands/window/geometry_args.hpp"
#include "commands/image/image_resource.hpp"
#include "commands/webview_plugin.hpp"
#include "window/window_events.hpp"
#include "commands/window/window_plugin.hpp"

namespace halvo::window {
namespace {

using nlohmann::json;
using shell::WindowFlag;

// A window that records what it is asked and answers fixed geometry.
class FakeWindow final : public shell::Window {
 public:
  // At the default scale of 1 logical and physical pixels are equal, so tests about scaling need a
  // window with another factor.
  explicit FakeWindow(std::string label, double scale = 1) : label_(std::move(label)), scale_(scale) {}

  const std::string& label() const override { return label_; }
  std::string title() const override { return title_; }
  void set_title(const std::string& title) override { title_ = title; }
  // Only records the call and leaves open alone, so later commands still find the window; a test
  // clears open itself to model one that is gone.
  void close() override { calls.push_back("close"); }
  void set_event_handler(shell::WindowEventHandler) override {}
  bool is_open() const override { return open; }
  shell::PhysicalPosition inner_position() const override { return {10, 20}; }
  shell::PhysicalPosition outer_position() const override { return {6, -4}; }
  shell::PhysicalSize inner_size() const override { return {800, 600}; }
  // Inner and outer values differ, so that one cannot pass for the other.
  shell::PhysicalSize outer_size() const override { return {808, 628}; }
  double scale_factor() const override { return scale_; }
  shell::Theme theme() const override { return shell::Theme::Dark; }
  std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
  // A flag that was not set reads as false. The lookup uses at because operator[] would add an
  // entry and cannot be called on a const map.
  bool flag(WindowFlag flag) const override { return flags.contains(flag) && flags.at(flag); }
  void set_flag(WindowFlag flag, bool on) override { flags[flag] = on; }
  void set_inner_size(shell::PhysicalSize size) override { inner = size; }
  void set_min_inner_size(std::optional<shell::PhysicalSize> size) override { min = size; }
  void set_max_inner_size(std::optional<shell::PhysicalSize> size) override { max = size; }
  void set_outer_position(shell::PhysicalPosition position) override { moved_to = position; }
  void center() override { calls.push_back("center"); }
  void focus() override { calls.push_back("focus"); }
  void destroy() override { calls.push_back("destroy"); }
  void start_dragging() override { calls.push_back("start_dragging"); }
  // Requests are kept in a list of optionals, so a call that passes nothing is still told apart
  // from no call at all.
  void request_user_attention(std::optional<shell::UserAttention> a) override { attention.push_back(a); }
  void set_icon(const shell::RgbaIcon& icon) override { icon_width = icon.width; }

  bool open = true;
  // An absent key means that the flag was not touched, which the refusal test relies on.
  std::map<WindowFlag, bool> flags;
  std::vector<std::string> calls;
  // Empty until the matching setter is called; for min and max, empty also stands for a limit that
  // was taken away.
  std::optional<shell::PhysicalSize> inner, min, max;
  std::optional<shell::PhysicalPosition> moved_to;
  std::vector<std::optional<shell::UserAttention>> attention;
  std::uint32_t icon_width = 0;

 private:
  std::string label_;
  std::string title_ = "first title";
  double scale_;
};

// Runs one command as a page would send it and returns the answer. The request carries the full
// name, such as plugin:window|title, while the Invoke carries the bare command. The caller's label
// serves as both window and web view label, which decides what a command without a label acts on.
InvokeResponse call(const CommandHandler& handler, const std::string& plugin, const std::string& command,
                    const json& body, const std::string& caller = "main", bool* handled = nullptr) {
  auto request = std::make_shared<InvokeRequest>();
  request->cmd = "plugin:" + plugin + "|" + command;
  request->body = body;
  request->window_label = caller;
  request->webview_label = caller;
  // Stays in place if the handler does not answer, so a silent handler fails the comparison with a
  // readable text.
  InvokeResponse out = InvokeResponse::error("no answer");
  // Writes to a local by reference, so the handler must answer before it returns.
  Invoke invoke{request, command, Responder([&](InvokeResponse r) { out = std::move(r); }), {}};
  bool known = handler(invoke);
  // The return value says whether the handler knows the command, which is separate from whether
  // the command succeeded.
  if (handled) *handled = known;
  return out;
}

// Two windows with different scale factors, so a factor of 2 in an answer proves which one was
// picked. Only main has a web view.
struct Windows {
  std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>("main");
  std::shared_ptr<FakeWindow> second = std::make_shared<FakeWindow>("second", 2);
  std::shared_ptr<testing_support::FakeWebView> view = std::make_shared<testing_support::FakeWebView>("main");
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();

  OpenWindows open() const {
    // The list is built on each call, so closing a window between two commands takes effect at
    // once. The lambda holds this: the Windows object must outlive the handlers made from it and
    // stay in place.
    return [this] {
      std::vector<WindowHandle> out;
      for (const auto& w : {main, second}) {
        if (w->is_open()) out.push_back({w, w == main ? std::vector<std::shared_ptr<shell::WebView>>{view}
                                                      : std::vector<std::shared_ptr<shell::WebView>>{}});
      }
      return out;
    };
  }
  CommandHandler handler() const {
    // Services not set here keep their defaults; the tests that use this handler need only windows
    // and resources.
    WindowServices services;
    services.windows = open();
    services.resources = resources;
    return window_command_handler(std::move(services));
  }
};

TEST(TaggedGeometry, ReadsBothKindsAndRefusesAnythingElse) {
  auto size = read_tagged_size(json::parse(R"({"Logical": {"width": 640.5, "height": 480}})"));
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->kind, PixelKind::Logical);
  // Fractions survive reading; rounding waits for physical_size, where the scale is known.
  EXPECT_EQ(size->width, 640.5);
  EXPECT_EQ(size->height, 480);
  auto position = read_tagged_position(json::parse(R"({"Physical": {"x": -5, "y": 6}})"));
  ASSERT_TRUE(position) << position.error();
  EXPECT_EQ(position->kind, PixelKind::Physical);
  EXPECT_EQ(position->x, -5);
  EXPECT_EQ(position->y, 6);

  // The rows go from the outside in: the value's type, the number of keys, the tag's spelling, the
  // tagged value and then its fields. Lower-case "logical" fails on the tag even though its fields
  // are right.
  const std::vector<std::pair<const char*, std::string>> refused_sizes = {
      {R"(5)", "invalid type: integer `5`, expected a size tagged `Logical` or `Physical`"},
      {R"(null)", "invalid type: null, expected a size tagged `Logical` or `Physical`"},
      {R"({"width": 1, "height": 2})", "invalid value: a map of 2 keys, expected a size tagged `Logical` or `Physical`"},
      {R"({})", "invalid value: a map of 0 keys, expected a size tagged `Logical` or `Physical`"},
      {R"({"logical": {"width": 1, "height": 2}})", "unknown variant `logical`, expected `Logical` or `Physical`"},
      {R"({"Logical": [1, 2]})", "invalid type: sequence, expected a map with `width` and `height`"},
      {R"({"Logical": {"width": 1}})", "missing field `height`"},
      {R"({"Physical": {"width": "1", "height": 2}})",
       "invalid type: string \"1\", expected a number for `width`"},
      {R"({"Physical": {"width": 1, "height": true}})",
       "invalid type: boolean `true`, expected a number for `height`"},
      // A position's fields in a size.
      {R"({"Physical": {"x": 1, "y": 2}})", "missing field `width`"},
  };
  for (const auto& [text, error] : refused_sizes) {
    auto read = read_tagged_size(json::parse(text));
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), error) << text;
  }
  auto wrong_position = read_tagged_position(json::parse(R"({"Logical": {"width": 1, "height": 2}})"));
  ASSERT_FALSE(wrong_position);
  EXPECT_EQ(wrong_position.error(), "missing field `x`");
}

TEST(TaggedGeometry, LogicalPixelsAreScaledPhysicalOnesKeptAndBothRounded) {
  struct Case {
    TaggedSize size;
    double scale;
    shell::PhysicalSize expected;
  };
  // Range and rounding work together: 16383.5 at scale 2 is 32767, the largest side allowed, and
  // -0.4 is accepted because it rounds to 0. Physical values ignore the scale, so 99.5 at a scale
  // of 3 gives 100 and not 299.
  const std::vector<Case> cases = {
      {{PixelKind::Logical, 640, 480}, 1, {640, 480}},
      {{PixelKind::Logical, 640, 480}, 2, {1280, 960}},
      {{PixelKind::Logical, 100.25, 10.5}, 1.5, {150, 16}},  // 150.375 and 15.75
      {{PixelKind::Physical, 640, 480}, 2, {640, 480}},
      {{PixelKind::Physical, 99.5, 0.4}, 3, {100, 0}},
      {{PixelKind::Logical, 16383.5, 0}, 2, {32767, 0}},
      {{PixelKind::Physical, 32767, 32767}, 1, {32767, 32767}},
      {{PixelKind::Physical, -0.0, -0.4}, 1, {0, 0}},
  };
  for (const auto& c : cases) {
    auto physical = physical_size(c.size, c.scale);
    ASSERT_TRUE(physical) << physical.error();
    EXPECT_EQ(*physical, c.expected) << c.size.width << "x" << c.size.height << " at " << c.scale;
  }
  struct PositionCase {
    TaggedPosition position;
    double scale;
    shell::PhysicalPosition expected;
  };
  // Positions may be negative, so they use the signed 16-bit range, and its two ends pass
  // unchanged as physical values.
  const std::vector<PositionCase> positions = {
      {{PixelKind::Logical, -10, 20}, 2, {-20, 40}},
      {{PixelKind::Logical, 0.75, -0.75}, 2, {2, -2}},  // 1.5 and -1.5 round away from zero
      {{PixelKind::Physical, -32768, 32767}, 2, {-32768, 32767}},
  };
  for (const auto& c : positions) {
    auto physical = physical_position(c.position, c.scale);
    ASSERT_TRUE(physical) << physical.error();
    EXPECT_EQ(*physical, c.expected) << c.position.x << "," << c.position.y;
  }
}

TEST(TaggedGeometry, SidesAndCoordinatesOutOfRangeAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  // Errors quote the value as given, not the scaled one, and name the scale factor only for
  // logical pixels, where it affects the result. Infinity and 1e308 have to be caught before the
  // conversion to an integer, which is undefined for values that do not fit.
  const std::vector<std::pair<TaggedSize, std::string>> sizes = {
      {{PixelKind::Logical, 1e308, 1}, "`width` of 1e+308 logical pixels is out of range: a side is 0 to 32767 "
                                       "physical pixels at a scale factor of 1"},
      {{PixelKind::Physical, 1, -5}, "`height` of -5 physical pixels is out of range: a side is 0 to 32767 "
                                     "physical pixels"},
      {{PixelKind::Logical, 16384, 1}, "`width` of 16384 logical pixels is out of range: a side is 0 to 32767 "
                                       "physical pixels at a scale factor of 2"},
      {{PixelKind::Physical, 32768, 1}, "`width` of 32768 physical pixels is out of range: a side is 0 to 32767 "
                                        "physical pixels"},
      {{PixelKind::Physical, inf, 1}, "`width` of infinity physical pixels is out of range: a side is 0 to 32767 "
                                      "physical pixels"},
  };
  for (const auto& [size, error] : sizes) {
    // Only the row with 16384 needs a factor of 2: doubled it is 32768, one past the limit.
    auto physical = physical_size(size, size.width == 16384 ? 2 : 1);
    ASSERT_FALSE(physical) << size.width;
    EXPECT_EQ(physical.error(), error);
  }
  // The three are one past the lower end, 20000 doubled to 40000, and -1e308, which overflows to
  // minus infinity when doubled.
  for (const auto& position : {TaggedPosition{PixelKind::Physical, -32769, 0},
                               TaggedPosition{PixelKind::Logical, 0, 20000}, TaggedPosition{PixelKind::Logical, -1e308, 0}}) {
    auto physical = physical_position(position, 2);
    ASSERT_FALSE(physical) << position.x << "," << position.y;
    EXPECT_NE(physical.error().find("is out of range: a coordinate is -32768 to 32767 physical pixels"),
              std::string::npos)
        << physical.error();
  }
}

// Pages see the text of a payload (JSON.stringify, Object.keys): members
// come in their documented order, not sorted.
TEST(ReservedEvents, PayloadMembersComeInTheirDocumentedOrder) {
  using Window = shell::WindowEvent;
  using Drag = shell::DragEvent;
  struct Case {
    // ordered_json keeps the order of insertion; plain json would sort the keys and hide a wrong
    // order.
    std::pair<const char*, nlohmann::ordered_json> event;
    const char* name;
    const char* text;
  };
  // The kind decides which fields reach the payload: a resize leaves out the two zeros before its
  // size, and a drag over leaves out the paths. Drag coordinates are floating point and print as
  // 3.0, while window pixels are integers and print as 900.
  const Case cases[] = {
      {reserved_window_event({Window::Kind::Resized, 0, 0, 900, 700}), "shell://resize",
       R"({"width":900,"height":700})"},
      {reserved_window_event({Window::Kind::Moved, -5, 7}), "shell://move", R"({"x":-5,"y":7})"},
      {reserved_window_event({Window::Kind::ScaleChanged, 0, 0, 800, 600, 1.5}), "shell://scale-change",
       R"({"scaleFactor":1.5,"size":{"width":800,"height":600}})"},
      {reserved_drag_event({Drag::Kind::Enter, {"/a", "/b"}, 3, 4}), "shell://drag-enter",
       R"({"paths":["/a","/b"],"position":{"x":3.0,"y":4.0}})"},
      {reserved_drag_event({Drag::Kind::Over, {}, 3, 4}), "shell://drag-over", R"({"position":{"x":3.0,"y":4.0}})"},
      {reserved_drag_event({Drag::Kind::Drop, {"/a"}, 1, 2}), "shell://drag-drop",
       R"({"paths":["/a"],"position":{"x":1.0,"y":2.0}})"},
  };
  for (const auto& c : cases) {
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    EXPECT_STREQ(c.event.first, c.name);
    EXPECT_EQ(write_json(c.event.second), c.text) << c.name;
  }
  // The work area begins 32 pixels lower and is 32 shorter (1440 - 32 = 1408), so it cannot be
  // confused with the full bounds. The negative x puts this screen left of the origin.
  shell::Monitor monitor{"DP-1", 2, {{-1280, 0}, {2560, 1440}}, {{-1280, 32}, {2560, 1408}}};
  EXPECT_EQ(write_json(monitor_json(monitor)),
            R"({"name":"DP-1","scaleFactor":2.0,"position":{"x":-1280,"y":0},"size":{"width":2560,"height":1440},)"
            R"("workArea":{"position":{"x":-1280,"y":32},"size":{"width":2560,"height":1408}}})");
}

TEST(TaggedGeometry, MonitorsAreWrittenAsThePageApiReadsThem) {
  shell::Monitor monitor{"DP-1", 2, {{-1280, 0}, {2560, 1440}}, {{-1280, 32}, {2560, 1408}}};
  // Converting to plain json drops the member order, so this checks names and values alone.
  EXPECT_EQ(json(monitor_json(monitor)), json::parse(R"({"name": "DP-1", "scaleFactor": 2.0,
      "position": {"x": -1280, "y": 0}, "size": {"width": 2560, "height": 1440},
      "workArea": {"position": {"x": -1280, "y": 32}, "size": {"width": 2560, "height": 1408}}})"));
  monitor.name.reset();
  // A monitor without a name reads as null, not as an empty string.
  EXPECT_TRUE(monitor_json(monitor)["name"].is_null());
}

TEST(WindowCommands, NameTheirWindowByLabelOrMeanTheCallersOwn) {
  Windows windows;
  auto handler = windows.handler();
  // The body has no label, so the caller's own window answers.
  EXPECT_EQ(call(handler, "window", "inner_size", json::object()), InvokeResponse::ok(nlohmann::ordered_json{{"width", 800}, {"height", 600}}));
  // The same window is reached in two ways, by label here and as the caller below; 2.0 is its
  // factor, while main has 1.
  EXPECT_EQ(call(handler, "window", "scale_factor", {{"label", "second"}}), InvokeResponse::ok(2.0));
  EXPECT_EQ(call(handler, "window", "scale_factor", json::object(), "second"), InvokeResponse::ok(2.0));
  EXPECT_EQ(call(handler, "window", "get_all_windows", json::object()), InvokeResponse::ok({"main", "second"}));

  // A label of the wrong type is refused and does not fall back to the caller's window.
  const std::vector<std::pair<json, std::string>> refused = {
      {{{"label", "third"}}, "window not found: third"},
      {{{"label", 7}}, "invalid args `label` for command `title`: invalid type: integer `7`, expected a string"},
      {{{"label", json::array()}}, "invalid args `label` for command `title`: invalid type: sequence, expected a string"},
  };
  for (const auto& [body, error] : refused) {
    EXPECT_EQ(call(handler, "window", "title", body), InvokeResponse::error(error)) << body;
  }
  // A window that is gone is not found, and not listed.
  windows.second->open = false;
  EXPECT_EQ(call(handler, "window", "title", {{"label", "second"}}), InvokeResponse::error("window not found: second"));
  EXPECT_EQ(call(handler, "window", "get_all_windows", json::object()), InvokeResponse::ok({"main"}));
  // Starts true, so that the false below can only come from the handler.
  bool handled = true;
  call(handler, "window", "no_such_command", json::object(), "main", &handled);
  EXPECT_FALSE(handled);
}

TEST(WindowCommands, SettersTakeTheirValueAndRefuseOtherKinds) {
  Windows windows;
  auto handler = windows.handler();
  auto& second = *windows.second;  // scale factor 2
  // Setters answer with JSON null on success.
  auto ok = InvokeResponse::ok(nullptr);
  // 300 x 200 logical pixels at this window's factor of 2 are 600 x 400.
  EXPECT_EQ(call(handler, "window", "set_size", {{"label", "second"}, {"value", {{"Logical", {{"width", 300}, {"height", 200}}}}}}), ok);
  EXPECT_EQ(second.inner, (shell::PhysicalSize{600, 400}));
  EXPECT_EQ(call(handler, "window", "set_min_size", {{"label", "second"}, {"value", {{"Physical", {{"width", 30}, {"height", 20}}}}}}), ok);
  EXPECT_EQ(second.min, (shell::PhysicalSize{30, 20}));
  // Null takes the limit away, whereas set_size refuses null in the table below.
  EXPECT_EQ(call(handler, "window", "set_min_size", {{"label", "second"}, {"value", nullptr}}), ok);
  EXPECT_EQ(second.min, std::nullopt);
  EXPECT_EQ(call(handler, "window", "set_position", {{"label", "second"}, {"value", {{"Logical", {{"x", -3}, {"y", 4}}}}}}), ok);
  EXPECT_EQ(second.moved_to, (shell::PhysicalPosition{-6, 8}));
  // From here on the bodies carry no label, so the commands act on main, the default caller.
  EXPECT_EQ(call(handler, "window", "set_title", {{"value", "renamed"}}), ok);
  EXPECT_EQ(windows.main->title(), "renamed");
  EXPECT_EQ(call(handler, "window", "set_always_on_top", {{"value", true}}), ok);
  EXPECT_TRUE(windows.main->flag(WindowFlag::AlwaysOnTop));
  EXPECT_EQ(call(handler, "window", "is_always_on_top", json::object()), InvokeResponse::ok(true));
  // The page sends a number: 1 and 2 pick a kind, and null reaches the window as an empty
  // optional.
  for (const auto& [value, expected] : std::vector<std::pair<json, std::optional<shell::UserAttention>>>{
           {1, shell::UserAttention::Critical}, {2, shell::UserAttention::Informational}, {nullptr, std::nullopt}}) {
    // Cleared each time because the fake appends, and the comparison expects exactly one entry.
    windows.main->attention.clear();
    EXPECT_EQ(call(handler, "window", "request_user_attention", {{"value", value}}), ok);
    EXPECT_EQ(windows.main->attention, std::vector<std::optional<shell::UserAttention>>{expected});
  }

  struct Refusal {
    std::string command;
    json value;
    std::string error;
  };
  // The rows fail at different stages: a wrong JSON type, a right type with a value out of range,
  // and an icon id that reads well but is not in the resource table. -1 is stopped because it is
  // no u32; 99 gets as far as the lookup, so its error lacks the "invalid args" part.
  const std::vector<Refusal> refused = {
      {"set_size", nullptr, "invalid args `value` for command `set_size`: invalid type: null, expected a size tagged "
                            "`Logical` or `Physical`"},
      {"set_size", {{"Logical", {{"width", 1e308}, {"height", 1}}}},
       "invalid args `value` for command `set_size`: `width` of 1e+308 logical pixels is out of range: a side is 0 "
       "to 32767 physical pixels at a scale factor of 1"},
      {"set_max_size", {{"Physical", {{"width", -1}, {"height", 1}}}},
       "invalid args `value` for command `set_max_size`: `width` of -1 physical pixels is out of range: a side is 0 "
       "to 32767 physical pixels"},
      {"set_position", "here", "invalid args `value` for command `set_position`: invalid type: string \"here\", "
                               "expected a position tagged `Logical` or `Physical`"},
      {"set_title", 5, "invalid args `value` for command `set_title`: invalid type: integer `5`, expected a borrowed string"},
      {"set_resizable", "yes", "invalid args `value` for command `set_resizable`: invalid type: string \"yes\", "
                               "expected a boolean"},
      {"request_user_attention", 3, "invalid args `value` for command `request_user_attention`: invalid value: "
                                    "integer `3`, expected 1 (critical), 2 (informational) or null"},
      {"set_icon", "icon.png", "invalid args `value` for command `set_icon`: invalid type: string \"icon.png\", "
                               "expected the resource id of an image"},
      {"set_icon", -1, "invalid args `value` for command `set_icon`: invalid value: integer `-1`, expected u32"},
      {"set_icon", 99, "resource id 99 is unknown or already closed"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(call(handler, "window", r.command, {{"value", r.value}}), InvokeResponse::error(r.error)) << r.command;
  }
  // A missing key and an explicit null are told apart: null gives a type error in the table above,
  // absence an error that names the key.
  EXPECT_EQ(call(handler, "window", "set_size", json::object()),
            InvokeResponse::error("invalid args `value` for command `set_size`: command set_size missing required key value"));
  // The accepted set_size earlier went to second, so main's inner size is still empty unless a
  // refused call changed it.
  EXPECT_EQ(windows.main->inner, std::nullopt) << "a refused size was applied";
  // Counts the key, since flag() gives false both for an untouched flag and for one switched off.
  EXPECT_EQ(windows.main->flags.count(WindowFlag::Resizable), 0u) << "a refused flag was applied";

  // Two pixels by one, at four bytes each, make the 8 bytes of data.
  auto rid = windows.resources->add(std::make_shared<ImageResource>(shell::RgbaImage{2, 1, std::vector<std::uint8_t>(8, 255)}));
  ASSERT_TRUE(rid);
  EXPECT_EQ(call(handler, "window", "set_icon", {{"value", *rid}}), ok);
  EXPECT_EQ(windows.main->icon_width, 2u);
}

TEST(WindowCommands, ActionsReachTheWindowAndTheToggleFollowsItsState) {
  Windows windows;
  auto handler = windows.handler();
  auto& main = *windows.main;
  // The commands can run in this order on one window because the fake's close and destroy leave it
  // open. The recorded names are those of the window's methods, so set_focus shows up as focus.
  for (const char* command : {"center", "set_focus", "close", "destroy", "start_dragging"}) {
    EXPECT_EQ(call(handler, "window", command, json::object()), InvokeResponse::ok(nullptr)) << command;
  }
  EXPECT_EQ(main.calls, (std::vector<std::string>{"center", "focus", "close", "destroy", "start_dragging"}));

  // The drag region's double click maximises only a window the user could.
  call(handler, "window", "internal_toggle_maximize", json::object());
  // Neither Resizable nor Maximizable is set yet, so the toggle leaves the window as it was.
  EXPECT_FALSE(main.flag(WindowFlag::Maximized));
  main.flags[WindowFlag::Resizable] = true;
  main.flags[WindowFlag::Maximizable] = true;
  call(handler, "window", "internal_toggle_maximize", json::object());
  EXPECT_TRUE(main.flag(WindowFlag::Maximized));
  EXPECT_EQ(call(handler, "window", "is_maximized", json::object()), InvokeResponse::ok(true));
  // Maximized is set now, so the same command clears it.
  call(handler, "window", "internal_toggle_maximize", json::object());
  EXPECT_FALSE(main.flag(WindowFlag::Maximized));

  EXPECT_EQ(call(handler, "window", "activity_name", json::object()), InvokeResponse::error(kNoActivityOrScene));
  EXPECT_EQ(call(handler, "window", "scene_identifier", json::object()), InvokeResponse::error(kNoActivityOrScene));
  EXPECT_EQ(call(handler, "window", "theme", json::object()), InvokeResponse::ok("dark"));
}

TEST(WindowCommands, MonitorFromPointWantsNumbers) {
  WindowServices services;
  std::vector<std::pair<double, double>> asked;
  // No window list is supplied, which shows that this command works without one. Each point is
  // recorded before the answer is chosen.
  services.monitor_at = [&](double x, double y) -> std::optional<shell::Monitor> {
    asked.emplace_back(x, y);
    if (x < 0) return std::nullopt;
    return shell::Monitor{"screen", 1, {{0, 0}, {1280, 1024}}, {{0, 0}, {1280, 1024}}};
  };
  auto handler = window_command_handler(std::move(services));
  // data holds the answer as text, so the search includes the quotes around the name.
  EXPECT_EQ(call(handler, "window", "monitor_from_point", {{"x", 10.5}, {"y", 3}}).data.find("\"screen\"") != std::string::npos, true);
  // No monitor at the point is a normal answer, null, and not an error.
  EXPECT_EQ(call(handler, "window", "monitor_from_point", {{"x", -1}, {"y", 3}}), InvokeResponse::ok(nullptr));
  // An integer is accepted where a double is wanted: y was sent as 3. The string "1" below is not
  // converted.
  EXPECT_EQ((asked), (std::vector<std::pair<double, double>>{{10.5, 3}, {-1, 3}}));
  EXPECT_EQ(call(handler, "window", "monitor_from_point", {{"x", "1"}, {"y", 3}}),
            InvokeResponse::error("invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected a number"));
  EXPECT_EQ(call(handler, "window", "monitor_from_point", {{"x", 1}}),
            InvokeResponse::error("invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y"));
  EXPECT_EQ(call(handler, "window", "cursor_position", json::object()), InvokeResponse::error(kNoPointer));
}

TEST(WebviewCommands, ListFindAndRefuseTheInspectorWhereItIsOff) {
  Windows windows;
  // Only the window list is given, and the inspector is off unless asked for, which the last check
  // relies on.
  auto handler = webview_command_handler({windows.open()});
  // The second window is open but has no web view, so it adds no entry.
  EXPECT_EQ(call(handler, "webview", "get_all_webviews", json::object()),
            InvokeResponse::ok(json::array({{{"windowLabel", "main"}, {"label", "main"}}})));
  EXPECT_EQ(call(handler, "webview", "webview_size", json::object()), InvokeResponse::ok(nlohmann::ordered_json{{"width", 0}, {"height", 0}}));
  // Here the label names a web view and not a window, hence the different error text.
  EXPECT_EQ(call(handler, "webview", "webview_position", {{"label", "other"}}),
            InvokeResponse::error("webview not found: other"));
  EXPECT_EQ(call(handler, "webview", "webview_position", {{"label", false}}),
            InvokeResponse::error("invalid args `label` for command `webview_position`: invalid type: boolean `false`, "
                                  "expected a string"));
  EXPECT_EQ(call(handler, "webview", "internal_toggle_devtools", json::object()), InvokeResponse::error(kDevtoolsDisabled));
}

}  // namespace
}  // namespace halvo::window
