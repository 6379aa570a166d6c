/*
 * Exercises plugin building, the ordered plugin list, startup registration and the per-type state
 * store. A definition goes through Plugin::build, which refuses reserved names, and then into a
 * PluginList. It enters either by add, which leaves setup to a later initialize_all, or by
 * initialize_and_add, which runs setup first and adds the plugin on success. Recorder supplies
 * definitions whose setup writes down its own call, so the tests can compare which setups ran, in
 * what order and with what configuration.
 */
#include <gtest/gtest.h>

#include "bridge/channel_plugin.hpp"
#include "src/lib/app_state.hpp"
#include "src/lib/plugin_list.hpp"
#include "src/lib/run_application.hpp"
#include "src/lib/shell_plugins.hpp"
#include "opener/opener_plugin.hpp"

namespace halvo {
namespace {

// A plugin that records its setup calls.
struct Recorder {
  // One entry per setup run, in the form name=config, so a single comparison covers order, number
  // of runs and configuration.
  std::vector<std::string> setups;
  PluginDefinition define(std::string name, std::string script = "") {
    PluginDefinition d;
    d.name = name;
    if (!script.empty()) d.page_script = script;
    // The lambda keeps a pointer to this Recorder, so the Recorder must outlive any setup run; the
    // name is copied into it.
    d.setup = [this, name](const AppHandle&, const nlohmann::json& config) -> Result<void> {
      setups.push_back(name + "=" + config.dump());
      return {};
    };
    return d;
  }
};

// For definitions that must be accepted. Tests of a refusal call Plugin::build themselves and
// inspect the error.
std::shared_ptr<Plugin> build(PluginDefinition d) {
  auto plugin = Plugin::build(std::move(d));
  EXPECT_TRUE(plugin) << plugin.error();
  return plugin.value();
}

TEST(Plugin, ReservedNamesAreRefused) {
  for (const char* name : {"core", "shell"}) {
    PluginDefinition d;
    d.name = name;
    auto plugin = Plugin::build(d);
    ASSERT_FALSE(plugin);
    EXPECT_EQ(plugin.error(), std::string("plugin name `") + name + "` is reserved");
  }
  // The whole name is compared, so one that merely begins with a reserved word is accepted.
  PluginDefinition similar;
  similar.name = "shell-extra";
  EXPECT_TRUE(Plugin::build(similar));
}

TEST(PluginList, SameNameIsRemovedThenAppended) {
  PluginList list;
  Recorder r;
  // Adding a, b, c and then a again gives b, c, a: the newcomer goes to the end instead of taking
  // over the old slot.
  list.add(build(r.define("a", "first a")));
  list.add(build(r.define("b")));
  list.add(build(r.define("c")));
  list.add(build(r.define("a", "second a")));
  EXPECT_EQ(list.names(), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(PluginList, SetupRunsOnceAndLaterPassesRenewTheHandle) {
  PluginList list;
  Recorder r;
  auto app = std::make_shared<AppState>();
  auto plugin = build(r.define("x"));
  ASSERT_TRUE(list.initialize_and_add(plugin, app, nlohmann::json{{"k", 1}}));
  auto second = std::make_shared<AppState>();
  // The plugin was already set up with k=1, so this pass must not run setup again, though it does
  // replace the handle. The recorded entry therefore still shows the first configuration, while
  // app() returns the second state.
  ASSERT_TRUE(list.initialize_all(second, nlohmann::json::object()));
  EXPECT_EQ(r.setups, (std::vector<std::string>{"x={\"k\":1}"}));
  EXPECT_EQ(plugin->app(), second);
}

TEST(PluginList, FailedInitialisationIsNotAddedAndNamesThePlugin) {
  PluginList list;
  PluginDefinition failing;
  failing.name = "broken";
  failing.setup = [](const AppHandle&, const nlohmann::json&) -> Result<void> {
    return Error{"disk on fire"};
  };
  auto app = std::make_shared<AppState>();
  auto added = list.initialize_and_add(build(failing), app, nullptr);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "failed to initialize plugin `broken`: disk on fire");
  EXPECT_TRUE(list.names().empty());
  // The message grows in layers: setup's own text, then the prefix naming the plugin, then the
  // startup prefix in front of both.
  EXPECT_EQ(startup_failure_message(added.error()),
            "error while running window-shell application: failed to initialize plugin `broken`: "
            "disk on fire");
}

TEST(PluginList, FinalPassStopsAtTheFirstFailureInListOrder) {
  PluginList list;
  Recorder r;
  list.add(build(r.define("one")));
  PluginDefinition failing;
  failing.name = "two";
  failing.setup = [](const AppHandle&, const nlohmann::json&) -> Result<void> {
    return Error{"no"};
  };
  list.add(build(failing));
  list.add(build(r.define("three")));
  auto done = list.initialize_all(std::make_shared<AppState>(), nlohmann::json::object());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "failed to initialize plugin `two`: no");
  // Setup of "one" ran before "two" failed, and "three" was not reached. The null shows what a
  // plugin receives when the settings object has no entry for it.
  EXPECT_EQ(r.setups, (std::vector<std::string>{"one=null"}));
}

TEST(PluginList, ConfigurationValueIsTheSettingsEntryOrNull) {
  nlohmann::json settings = {{"opener", {{"requireLiteralLeadingDot", true}}}};
  EXPECT_EQ(plugin_config(settings, "opener"), settings["opener"]);
  EXPECT_TRUE(plugin_config(settings, "path").is_null());
  EXPECT_TRUE(plugin_config(nlohmann::json::object(), "opener").is_null());
}

TEST(StartupPlugins, RegisterInTheProgramsOrder) {
  auto app = std::make_shared<AppState>();
  // Added ahead of both register_plugins calls, so it heads the expected names; the channel plugin
  // comes from the second call and ends them.
  app->plugins.add(build(opener::opener_plugin_definition({})));
  ASSERT_TRUE(register_plugins(app->plugins, app, shell_plugin_definitions(app->events), nullptr));
  ASSERT_TRUE(register_plugins(
      app->plugins, app,
      {bridge::channel_plugin_definition(std::make_shared<bridge::ChannelDataQueue>())}, nullptr));
  ASSERT_TRUE(app->plugins.initialize_all(app, nlohmann::json::object()));
  EXPECT_EQ(app->plugins.names(),
            (std::vector<std::string>{"opener", "path", "event", "window", "webview", "app",
                                      "resources", "image", "menu", "links", "__SHELL_CHANNEL__"}));
}

TEST(StartupPlugins, ReservedNameStopsRegistration) {
  auto app = std::make_shared<AppState>();
  PluginDefinition core;
  core.name = "core";
  // The valid definition stands before the refused one on purpose: "path" stays in the list after
  // the error, so registration is not rolled back.
  auto done = register_plugins(app->plugins, app, {shell_plugin_definitions(app->events)[0], core}, nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "plugin name `core` is reserved");
  EXPECT_EQ(app->plugins.names(), std::vector<std::string>{"path"});
}

// A second put of the same type returns false and keeps the first value. A type that was not put
// reads as a null pointer.
TEST(StateValues, OneValuePerType) {
  StateValues values;
  EXPECT_EQ(values.get<CommandLineArguments>(), nullptr);
  EXPECT_TRUE(values.put(CommandLineArguments{{"prog", "--x"}}));
  EXPECT_FALSE(values.put(CommandLineArguments{{"other"}}));
  ASSERT_NE(values.get<CommandLineArguments>(), nullptr);
  EXPECT_EQ(values.get<CommandLineArguments>()->values, (std::vector<std::string>{"prog", "--x"}));
}

}  // namespace
}  // namespace halvo
