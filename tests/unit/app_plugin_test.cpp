// The app command set: the program's identity, the listener store and the
// application-wide operations, with the operations replaced by recorders.
#include <gtest/gtest.h>

#include <optional>

#include "config/semver.hpp"
#include "shell/shell_version.hpp"
#include "tests/unit/bridge_test_support.hpp"
#include "commands/app_plugin.hpp"
#include "commands/image/image_plugin.hpp"

namespace halvo::window {
namespace {

using nlohmann::json;

// One script passed to the sink, with the web view and document it is meant for. The document is
// optional because the sink may be called without one.
struct Evaluated {
  std::string label;
  std::optional<shell::DocumentId> document;
  std::string script;
};

// A channel hub whose scripts are recorded.
struct Pages {
  std::shared_ptr<bridge::ChannelHub> hub =
      std::make_shared<bridge::ChannelHub>(std::make_shared<bridge::ChannelDataQueue>());
  // The sink holds its own pointer to this list, so it can still record if the hub outlives the
  // struct, and copies of the struct share one record.
  std::shared_ptr<std::vector<Evaluated>> scripts = std::make_shared<std::vector<Evaluated>>();
  Pages() {
    hub->set_sink([scripts = scripts](const std::string& label, std::optional<shell::DocumentId> document,
                                      std::string script) { scripts->push_back({label, document, std::move(script)}); });
  }
};

// Builds the exact script expected for one message. The index counts what a single channel has
// sent, from 0. json_text goes in unchanged, so a string has to arrive with its JSON quotes.
std::string message_script(std::uint32_t channel, const std::string& json_text, int index) {
  return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(channel) + ", { message: " + json_text +
         ", index: " + std::to_string(index) + " })";
}
// An end takes the channel's next index as a message would: after one message with index 0 it
// carries 1.
std::string end_script(std::uint32_t channel, int index) {
  return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(channel) + ", { end: true, index: " +
         std::to_string(index) + " })";
}

// Runs one command as a page would send it and returns the reply. The handler must answer before
// it returns, because the responder writes to a local variable by reference. Its true result says
// only that the command is known: a refusal for bad arguments is true as well, with the error in
// the reply.
InvokeResponse call(const CommandHandler& handler, const std::string& command, const json& body,
                    const std::string& webview = "main", shell::DocumentId document = 1) {
  auto request = std::make_shared<InvokeRequest>();
  request->cmd = "plugin:app|" + command;
  request->body = body;
  request->webview_label = webview;
  request->document = document;
  // Stays in place if the handler claims a command but never answers, so the caller's comparison
  // fails with a readable text.
  InvokeResponse out = InvokeResponse::error("no answer");
  Invoke invoke{request, command, Responder([&](InvokeResponse r) { out = std::move(r); }), {}};
  EXPECT_TRUE(handler(invoke)) << command;
  return out;
}

TEST(AppCommands, AnswerTheProgramsIdentity) {
  struct Case {
    config::Identity identity;
    std::string shell_version;
    std::optional<std::string> bundle;
  };
  // In the second row the program's version differs from the shell's, so an answer taken from the
  // wrong field shows. The first row, with 0.1.0 for both, could not tell them apart. A missing
  // bundle type must come out as JSON null, not as an error.
  const std::vector<Case> cases = {
      {{"Halvo Connect", "0.1.0", "com.tarn.halvo-connect"}, "0.1.0", std::nullopt},
      {{"Other Name", "2.3.4-beta.1", "org.example.other"}, "9.8.7", "deb"},
  };
  for (const auto& c : cases) {
    AppServices services;
    services.identity = c.identity;
    services.shell_version = c.shell_version;
    services.bundle_type = c.bundle;
    auto handler = app_command_handler(std::move(services));
    EXPECT_EQ(call(handler, "name", json::object()), InvokeResponse::ok(c.identity.product_name));
    EXPECT_EQ(call(handler, "version", json::object()), InvokeResponse::ok(c.identity.version));
    EXPECT_EQ(call(handler, "identifier", json::object()), InvokeResponse::ok(c.identity.identifier));
    EXPECT_EQ(call(handler, "shell_version", json::object()), InvokeResponse::ok(c.shell_version));
    EXPECT_EQ(call(handler, "bundle_type", json::object()),
              InvokeResponse::ok(c.bundle ? json(*c.bundle) : json(nullptr)));
    EXPECT_EQ(call(handler, "supports_multiple_windows", json::object()), InvokeResponse::ok(true));
  }
}

TEST(AppCommands, ShellVersionIsTheBuildsSemanticVersion) {
  // Parsing instead of comparing with a fixed text lets the version change from build to build
  // while a malformed one still fails.
  auto version = config::SemVer::parse(shell::shell_version());
  EXPECT_TRUE(version) << "`" << shell::shell_version() << "`";
}

TEST(AppListeners, SendReachesEveryChannelOfTheEventUntilItIsRemoved) {
  Pages pages;
  AppListeners listeners;
  ASSERT_TRUE(listeners.add("resumed", pages.hub->open("main", 1, 10)));
  ASSERT_TRUE(listeners.add("resumed", pages.hub->open("second", 4, 11)));
  ASSERT_TRUE(listeners.add("other", pages.hub->open("main", 1, 12)));

  // The result is the number of channels reached, and delivery follows the order of registration.
  // An event nobody listens to gives 0 and adds no script, which the size check confirms.
  EXPECT_EQ(listeners.send("resumed", json{{"at", 1}}), 2u);
  EXPECT_EQ(listeners.send("nobody-listens", json(1)), 0u);
  ASSERT_EQ(pages.scripts->size(), 2u);
  EXPECT_EQ((*pages.scripts)[0].label, "main");
  EXPECT_EQ((*pages.scripts)[0].document, shell::DocumentId{1});
  EXPECT_EQ((*pages.scripts)[0].script, message_script(10, "{\"at\":1}", 0));
  EXPECT_EQ((*pages.scripts)[1].label, "second");
  EXPECT_EQ((*pages.scripts)[1].document, shell::DocumentId{4});
  EXPECT_EQ((*pages.scripts)[1].script, message_script(11, "{\"at\":1}", 0));

  // Removing a listener ends its channel for the page.
  EXPECT_FALSE(listeners.remove("other", 10)) << "channel 10 listens to another event";
  EXPECT_TRUE(listeners.remove("resumed", 10));
  ASSERT_EQ(pages.scripts->size(), 3u);
  // Channel 10 has sent one message, with index 0, so its end carries 1. The removal under the
  // wrong event must not have sent an end, or there would be four scripts by now.
  EXPECT_EQ((*pages.scripts)[2].script, end_script(10, 1));
  EXPECT_FALSE(listeners.remove("resumed", 10)) << "removed twice";

  EXPECT_EQ(listeners.send("resumed", json("again")), 1u);
  EXPECT_EQ(listeners.send("other", json("x")), 1u);
  ASSERT_EQ(pages.scripts->size(), 5u);
  // Indices run per channel: this is the second message on channel 11, so it gets 1, while channel
  // 12 sends its first and gets 0.
  EXPECT_EQ((*pages.scripts)[3].script, message_script(11, "\"again\"", 1));
  EXPECT_EQ((*pages.scripts)[4].script, message_script(12, "\"x\"", 0));
}

TEST(AppListeners, GoWithTheirDocumentOrWebViewAndHaveACap) {
  Pages pages;
  AppListeners listeners;
  ASSERT_TRUE(listeners.add("resumed", pages.hub->open("main", 1, 10)));
  ASSERT_TRUE(listeners.add("resumed", pages.hub->open("main", 2, 11)));
  ASSERT_TRUE(listeners.add("resumed", pages.hub->open("side", 1, 12)));
  // Document 2 of "main" replaced document 1: only its listener is heard.
  EXPECT_EQ(listeners.release_webview("main", 2), 1u);
  // Left are document 2 of main and the listener of side, which survives although its document is
  // number 1 too: a document number counts only within its own web view.
  EXPECT_EQ(listeners.send("resumed", json(1)), 2u);
  // Without a document the release covers the whole web view, here the last listener of main.
  EXPECT_EQ(listeners.release_webview("main", std::nullopt), 1u);
  EXPECT_EQ(listeners.send("resumed", json(2)), 1u);

  // Starts at 1 because side already holds channel 12 under another event, and the cap counts a
  // web view's listeners across events. The loop adds kMaxPerWebview - 1 and so fills the cap
  // exactly. Its channel ids begin at 101, clear of 12 and 99.
  for (std::size_t i = 1; i < AppListeners::kMaxPerWebview; ++i) {
    ASSERT_TRUE(listeners.add("many", pages.hub->open("side", 1, static_cast<std::uint32_t>(100 + i))));
  }
  auto refused = listeners.add("many", pages.hub->open("side", 1, 99));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too many app listeners: a page may register at most 10000 at a time");
  EXPECT_TRUE(listeners.add("many", pages.hub->open("main", 3, 99))) << "another web view has its own cap";
}

TEST(AppCommands, RegisterAndRemoveListenersThroughTheStore) {
  Pages pages;
  AppServices services;
  services.channels = pages.hub;
  services.listeners = std::make_shared<AppListeners>();
  // The services are moved into the handler below, so this second pointer is what lets the test
  // send events through the same store.
  auto listeners = services.listeners;
  auto handler = app_command_handler(std::move(services));

  EXPECT_EQ(call(handler, "register_listener", {{"event", "ready"}, {"handler", "__CHANNEL__:42"}}, "main", 3),
            InvokeResponse::ok(nullptr));
  EXPECT_EQ(listeners->send("ready", json(5)), 1u);
  ASSERT_EQ(pages.scripts->size(), 1u);
  EXPECT_EQ((*pages.scripts)[0].label, "main");
  EXPECT_EQ((*pages.scripts)[0].document, shell::DocumentId{3}) << "bound to the calling document";
  EXPECT_EQ((*pages.scripts)[0].script, message_script(42, "5", 0));

  const std::vector<std::pair<json, std::string>> refused = {
      {{{"event", "ready"}, {"handler", "42"}},
       "invalid args `handler` for command `register_listener`: invalid channel string"},
      {{{"event", "ready"}, {"handler", "__CHANNEL__:x"}},
       "invalid args `handler` for command `register_listener`: invalid channel ID"},
      {{{"handler", "__CHANNEL__:1"}},
       "invalid args `event` for command `register_listener`: command register_listener missing required key event"},
      {{{"event", 3}, {"handler", "__CHANNEL__:1"}},
       "invalid args `event` for command `register_listener`: invalid type: integer `3`, expected a borrowed string"},
  };
  for (const auto& [body, error] : refused) {
    EXPECT_EQ(call(handler, "register_listener", body), InvokeResponse::error(error)) << body.dump();
  }

  // The rows share one store and depend on their order: the wrong event must leave channel 42 for
  // the second row to remove, and the third finds it gone. The calls come from document 1 although
  // document 3 registered the listener, so removal goes by event and channel, not by document.
  const std::vector<std::pair<json, InvokeResponse>> removals = {
      {{{"event", "other"}, {"channelId", 42}},
       InvokeResponse::error("no listener on channel 42 is registered for the app event `other`")},
      {{{"event", "ready"}, {"channelId", 42}}, InvokeResponse::ok(nullptr)},
      {{{"event", "ready"}, {"channelId", 42}},
       InvokeResponse::error("no listener on channel 42 is registered for the app event `ready`")},
      {{{"event", "ready"}, {"channelId", "42"}},
       InvokeResponse::error(
           "invalid args `channelId` for command `remove_listener`: invalid type: string \"42\", expected u32")},
  };
  for (const auto& [body, expected] : removals) EXPECT_EQ(call(handler, "remove_listener", body), expected) << body.dump();
  EXPECT_EQ(listeners->send("ready", json(6)), 0u);
}

TEST(AppCommands, ApplicationWideOperationsReachTheirServices) {
  std::vector<std::string> calls;
  AppServices services;
  services.resources = std::make_shared<ResourceTable>();
  auto resources = services.resources;
  // The provider below captures this by reference, so clearing it later changes what the next call
  // gets. An image of 1 by 2 pixels at four bytes each needs exactly these 8 bytes.
  std::optional<shell::RgbaImage> icon = shell::RgbaImage{1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  services.default_icon = [&] { return icon; };
  services.show_all = [&] { calls.push_back("show"); };
  services.hide_all = [&] { calls.push_back("hide"); };
  services.exit = [&](int code) { calls.push_back("exit " + std::to_string(code)); };
  // An empty theme is recorded as a call of its own, so a row can tell a return to the system
  // theme from no call at all.
  services.set_theme = [&](std::optional<AppTheme> theme) {
    calls.push_back(!theme ? "theme system" : *theme == AppTheme::Dark ? "theme dark" : "theme light");
  };
  auto handler = app_command_handler(std::move(services));

  struct Case {
    std::string command;
    json body;
    InvokeResponse reply;
    std::string recorded;  // empty: no service call
  };
  // The exit code must fit a signed 32-bit integer: 2147483648 is one above the largest and is
  // refused, while -1 passes. A missing code is an error, but a missing theme counts as null and
  // selects the system theme. Refused rows record nothing, since arguments have to be checked
  // before the service is called.
  const std::vector<Case> cases = {
      {"app_show", json::object(), InvokeResponse::ok(nullptr), "show"},
      {"app_hide", json::object(), InvokeResponse::ok(nullptr), "hide"},
      {"exit", {{"code", 3}}, InvokeResponse::ok(nullptr), "exit 3"},
      {"exit", {{"code", -1}}, InvokeResponse::ok(nullptr), "exit -1"},
      {"exit", {{"code", 2147483648u}},
       InvokeResponse::error("invalid args `code` for command `exit`: invalid value: integer `2147483648`, expected i32"), ""},
      {"exit", {{"code", 1.5}},
       InvokeResponse::error("invalid args `code` for command `exit`: invalid type: floating point `1.5`, expected i32"), ""},
      {"exit", json::object(),
       InvokeResponse::error("invalid args `code` for command `exit`: command exit missing required key code"), ""},
      {"set_app_theme", {{"theme", "dark"}}, InvokeResponse::ok(nullptr), "theme dark"},
      {"set_app_theme", {{"theme", "light"}}, InvokeResponse::ok(nullptr), "theme light"},
      {"set_app_theme", {{"theme", nullptr}}, InvokeResponse::ok(nullptr), "theme system"},
      {"set_app_theme", json::object(), InvokeResponse::ok(nullptr), "theme system"},
      {"set_app_theme", {{"theme", "blue"}},
       InvokeResponse::error("invalid args `theme` for command `set_app_theme`: unknown variant `blue`, expected `light` or `dark`"),
       ""},
      {"set_app_theme", {{"theme", 1}},
       InvokeResponse::error(
           "invalid args `theme` for command `set_app_theme`: invalid type: integer `1`, expected `light`, `dark` or null"),
       ""},
  };
  for (const auto& c : cases) {
    // All recorders append to this one list, so without clearing it the exact comparison below
    // would also see the calls of earlier rows.
    calls.clear();
    EXPECT_EQ(call(handler, c.command, c.body), c.reply) << c.command << " " << c.body.dump();
    EXPECT_EQ(calls, c.recorded.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.recorded})
        << c.command << " " << c.body.dump();
  }

  // Each call hands out a new image resource of the icon; none is null.
  EXPECT_EQ(call(handler, "default_window_icon", json::object()), InvokeResponse::ok(1));
  EXPECT_EQ(call(handler, "default_window_icon", json::object()), InvokeResponse::ok(2));
  auto image = resources->lookup<ImageResource>(2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image.value()->image().rgba, icon->rgba);
  EXPECT_EQ(image.value()->image().height, 2u);
  // The handler asks for the icon at each call, so it now answers null, and the table's size of 2
  // shows that no resource was made for it.
  icon.reset();
  EXPECT_EQ(call(handler, "default_window_icon", json::object()), InvokeResponse::ok(nullptr));
  EXPECT_EQ(resources->size(), 2u);
}

// A false result means the command is not claimed. Default services are enough, as an unknown name
// must not reach any of them. The call() helper does not fit here because it expects true.
TEST(AppCommands, UnknownCommandsAreLeftToTheCaller) {
  auto handler = app_command_handler({});
  auto request = std::make_shared<InvokeRequest>();
  Invoke invoke{request, "set_dock_visibility", Responder(), {}};
  EXPECT_FALSE(handler(invoke));
}

}  // namespace
}  // namespace halvo::window
