/*
 * Drives `dispatch` with hand-built requests and checks the replies and which handler was reached.
 * A call first passes the access check, which looks at the page's origin, the window and the
 * access table; then its name is split and it goes to the program's handler or to a plugin. Error
 * texts differ by stage, so they show how far a call got. The fixture's state has to be set up
 * before a request is dispatched, and tests swap its access table or add plugins to change the
 * outcome.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/channel_plugin.hpp"
#include "config/context.hpp"
#include "src/lib/app_state.hpp"
#include "base/command_args.hpp"
#include "src/lib/dispatch.hpp"
#include "src/lib/greet.hpp"
#include "tests/unit/bridge_test_support.hpp"

namespace halvo {
namespace {

using nlohmann::json;

// The unit-test build serves its front-end from https://app.halvo.test/.
constexpr const char* kLocalPage = "https://app.halvo.test/index.html";
constexpr const char* kRemotePage = "https://evil.test/";

// Reports a bad address as a test failure but still returns a Url, because the fatal assertion
// macros cannot be used in a function that returns a value.
Url url(const std::string& text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error();
  return parsed ? std::move(parsed).value() : Url{};
}

InvokeRequest request(const std::string& cmd, InvokeBody body = json::object(),
                              const std::string& origin = kLocalPage) {
  // The document number is left at its default, which matters to tests that queue bodies for this
  // request.
  InvokeRequest r;
  r.cmd = cmd;
  r.callback = 1;
  r.error = 2;
  r.origin = url(origin);
  r.body = std::move(body);
  r.webview_label = "main";
  r.window_label = "main";
  return r;
}

// A plugin that records the command names it is handed and the grants
// that came with them; it knows "known" (and replies to it) and nothing else.
struct FakePlugin {
  std::vector<std::string> seen;
  std::vector<Grant> last_grants;

  PluginDefinition define(const std::string& name) {
    PluginDefinition d;
    d.name = name;
    // The handler keeps a pointer to this object, so the FakePlugin must stay where it is for as
    // long as the plugin can be called.
    d.handler = [this](Invoke& invoke) {
      // Recorded before the name is checked, so `seen` also lists commands the plugin goes on to
      // decline.
      seen.push_back(invoke.command);
      last_grants = invoke.grants;
      // Declining sends no reply; the dispatcher then answers with "Command ... not found".
      if (invoke.command != "known") return false;
      invoke.responder.ok("done");
      return true;
    };
    return d;
  }
};

// A local grant to the window "main".
const Grant kMainWindowGrant{true, "", {"main"}, {}, std::nullopt};

// An access table that lets local pages of the main window call these commands.
std::shared_ptr<const config::AccessTable> table_allowing(const std::vector<std::string>& commands) {
  auto table = std::make_shared<config::AccessTable>();
  // Keys are full command strings such as "plugin:fake|known". A plugin command without an entry
  // has no grant and is refused, apart from the channel fetch.
  for (const auto& command : commands) table->allowed[command].push_back(kMainWindowGrant);
  return table;
}

// An application state as run_application would leave it, without windows:
// the program's own context, access table included.
class DispatchTest : public ::testing::Test {
 protected:
  // Runs before each test, so changes a test makes to the table or the plugins do not carry over
  // to the next one.
  void SetUp() override {
    app->context = config::create_context(std::nullopt);
    ASSERT_TRUE(app->context.access_table);
    app->program_commands = handle_program_command;
    add_plugin(fake.define("fake"));
    // Registers a fake under the real channel plugin's name, so tests can see that a fetch arrived
    // without needing a queue.
    add_plugin(channel.define("__SHELL_CHANNEL__"));
  }

  void add_plugin(PluginDefinition definition) {
    auto plugin = Plugin::build(std::move(definition));
    // A fatal failure here leaves this helper but not the calling test, which continues without
    // the plugin.
    ASSERT_TRUE(plugin) << plugin.error();
    app->plugins.add(plugin.value());
  }

  // Dispatches and returns every reply that reached the page.
  std::vector<InvokeResponse> run(const InvokeRequest& r) {
    std::vector<InvokeResponse> replies;
    // The request is copied into shared ownership, so the caller's object is untouched. Replies
    // are gathered through a reference to a local vector, so this suits calls that are answered
    // before `dispatch` returns.
    dispatch(*app, std::make_shared<InvokeRequest>(r),
             Responder([&](InvokeResponse reply) { replies.push_back(reply); }));
    return replies;
  }

  // The single reply of a call (a test failure when there are none or several).
  InvokeResponse only_reply(const InvokeRequest& r) {
    auto replies = run(r);
    EXPECT_EQ(replies.size(), 1u) << "command " << r.cmd;
    // With no reply an empty response is returned, so the caller's comparison can still run after
    // the failure has been recorded.
    return replies.empty() ? InvokeResponse{} : replies.front();
  }

  std::shared_ptr<AppState> app = std::make_shared<AppState>();
  FakePlugin fake;
  FakePlugin channel;
};

InvokeResponse error_reply(const std::string& text) { return InvokeResponse::error(text); }

// --- greet -----------------------------------------------------------------

TEST_F(DispatchTest, GreetRepliesWithTheNameInsertedAsGiven) {
  struct Case {
    json body;
    std::string greeting;
  };
  // The name is neither trimmed nor escaped, an empty name is accepted, and members other than
  // `name` are ignored.
  const Case cases[] = {
      {{{"name", "Ada"}}, "Hello, Ada! You've been greeted from C++!"},
      {{{"name", ""}}, "Hello, ! You've been greeted from C++!"},
      {{{"name", "Ada"}, {"age", 36}, {"extra", {1, 2}}}, "Hello, Ada! You've been greeted from C++!"},
      {{{"name", "  <b>\"x\"</b>  "}}, "Hello,   <b>\"x\"</b>  ! You've been greeted from C++!"},
      {{{"name", "Zo\u00eb \u674e \U0001F600"}},
       "Hello, Zo\u00eb \u674e \U0001F600! You've been greeted from C++!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto reply = only_reply(request("greet", c.body));
    ASSERT_EQ(reply.kind, InvokeResponse::Kind::OkJson);
    // The reply data is JSON text, with quotes around the greeting and escapes inside it. Parsing
    // it first compares the actual characters and not one particular way of escaping them.
    EXPECT_EQ(json::parse(reply.data), json(c.greeting));
  }
}

TEST_F(DispatchTest, GreetRefusesBodiesWithoutAUsableName) {
  const std::string missing =
      "invalid args `name` for command `greet`: command greet missing required key name";
  const std::string wrong_type = "invalid args `name` for command `greet`: invalid type: ";
  struct Case {
    InvokeBody body;
    std::string error;
  };
  // A body that is not an object is reported as lacking the key, even an array whose element has a
  // `name`. Keys are case-sensitive. Raw bytes have an error of their own, even when empty. A
  // present value of the wrong type, null included, is described by type; 18446744073709551615 is
  // the largest unsigned 64-bit number and must not be shown as negative.
  const Case cases[] = {
      {json::object(), missing},
      {json::array(), missing},
      {json("text"), missing},
      {json(5), missing},
      {json(nullptr), missing},
      {json{{"Name", "Ada"}}, missing},
      {json::array({json{{"name", "Ada"}}}), missing},
      {RawBytes{"name=Ada"},
       "invalid args `name` for command `greet`: command greet expected a value for key name but "
       "the IPC call used a bytes payload"},
      {RawBytes{""},
       "invalid args `name` for command `greet`: command greet expected a value for key name but "
       "the IPC call used a bytes payload"},
      {json{{"name", nullptr}}, wrong_type + "null, expected a borrowed string"},
      {json{{"name", true}}, wrong_type + "boolean `true`, expected a borrowed string"},
      {json{{"name", false}}, wrong_type + "boolean `false`, expected a borrowed string"},
      {json{{"name", 5}}, wrong_type + "integer `5`, expected a borrowed string"},
      {json{{"name", -5}}, wrong_type + "integer `-5`, expected a borrowed string"},
      {json::parse(R"({"name":18446744073709551615})"),
       wrong_type + "integer `18446744073709551615`, expected a borrowed string"},
      {json{{"name", 1.5}}, wrong_type + "floating point `1.5`, expected a borrowed string"},
      {json{{"name", json::array()}}, wrong_type + "sequence, expected a borrowed string"},
      {json{{"name", json::array({"Ada"})}}, wrong_type + "sequence, expected a borrowed string"},
      {json{{"name", json::object()}}, wrong_type + "map, expected a borrowed string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::holds_alternative<json>(c.body) ? std::get<json>(c.body).dump()
                                                      : "raw bytes body");
    EXPECT_EQ(only_reply(request("greet", c.body)), error_reply(c.error));
  }
}

TEST(CommandArgs, ArgumentValueReturnsTheMemberOfAnyType) {
  // A null member counts as present, so it is returned and not reported as a missing key.
  for (const json& value : {json(nullptr), json(7), json::array({1, "x"}), json{{"k", "v"}}}) {
    const InvokeBody body = json{{"other", 1}, {"arg", value}};
    auto got = argument_value("cmd", "arg", body);
    ASSERT_TRUE(got) << got.error();
    // The first dereference opens the result, the second reaches the JSON value.
    EXPECT_EQ(**got, value);
  }
}

TEST(CommandArgs, AnEmptyKeyIsRefusedWhateverTheBody) {
  const std::string expected =
      "invalid args `` for command `X`: command X has an argument with no name with a "
      "non-optional value";
  // The key is checked before the body: an object that really has an empty key, raw bytes and null
  // all give the same error, from both functions.
  for (const InvokeBody& body :
       {InvokeBody{json{{"", "present"}}}, InvokeBody{RawBytes{"abc"}},
        InvokeBody{json(nullptr)}}) {
    auto got = argument_value("X", "", body);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), expected);
    auto text = text_argument("X", "", body);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), expected);
  }
}

// --- routing ---------------------------------------------------------------

TEST(SplitCommandName, Table) {
  struct Case {
    std::string full;
    CommandName expected;
  };
  // The prefix must be exactly "plugin:" in lower case; otherwise the whole text is a program
  // command. After it, the plugin name runs to the first bar and the command to the second, and
  // the rest is dropped: "plugin:a|b|c" gives "a" and "b". Missing parts come back as empty
  // strings.
  const Case cases[] = {
      {"greet", {false, "", "greet"}},
      {"", {false, "", ""}},
      {"plugin:opener|open_url", {true, "opener", "open_url"}},
      {"plugin:opener", {true, "opener", ""}},
      {"plugin:a|b|c", {true, "a", "b"}},
      {"plugin:a||c", {true, "a", ""}},
      {"plugin:a|", {true, "a", ""}},
      {"plugin:|x", {true, "", "x"}},
      {"plugin:", {true, "", ""}},
      {"Plugin:a|b", {false, "", "Plugin:a|b"}},
      {"plugins:a|b", {false, "", "plugins:a|b"}},
      {"xplugin:a|b", {false, "", "xplugin:a|b"}},
      {"plugin:__SHELL_CHANNEL__|fetch", {true, "__SHELL_CHANNEL__", "fetch"}},
  };
  for (const auto& c : cases) {
    auto got = split_command_name(c.full);
    EXPECT_EQ(got, c.expected) << c.full << " -> is_plugin=" << got.is_plugin << " plugin='"
                               << got.plugin << "' command='" << got.command << "'";
  }
}

TEST_F(DispatchTest, AllowedCallsAreRoutedToTheirHandler) {
  struct Case {
    std::string cmd;
    InvokeResponse reply;
    std::vector<std::string> fake_saw;  // command names the fake plugin received
  };
  // "plugin:fake" reaches the plugin with an empty command, which is why its error has two spaces
  // in a row. Plugin names are case-sensitive, so "Fake" is not found.
  const Case cases[] = {
      {"Greet", error_reply("Command Greet not found"), {}},
      {"greet2", error_reply("Command greet2 not found"), {}},
      {"plugin:nosuch|greet", error_reply("plugin nosuch not found"), {}},
      {"plugin:Fake|known", error_reply("plugin Fake not found"), {}},
      {"plugin:fake|known", InvokeResponse::ok("done"), {"known"}},
      {"plugin:fake|other", error_reply("Command other not found"), {"other"}},
      {"plugin:fake", error_reply("Command  not found"), {""}},
      {"plugin:fake|known|ignored", InvokeResponse::ok("done"), {"known"}},
      {"plugin:fake|a|b", error_reply("Command a not found"), {"a"}},
  };
  std::vector<std::string> granted;
  for (const auto& c : cases) {
    // Program commands get no grant here, yet they are answered with "not found" and not with a
    // refusal: a local page may call them without an entry in the table.
    if (c.cmd.starts_with("plugin:")) granted.push_back(c.cmd);
  }
  // The table is consulted with the full text of the call. "plugin:fake|a|b" passes because that
  // whole string is granted, although the plugin is handed just "a".
  app->context.access_table = table_allowing(granted);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    // The fake is shared by the cases, so its record is emptied before each call.
    fake.seen.clear();
    EXPECT_EQ(only_reply(request(c.cmd)), c.reply);
    EXPECT_EQ(fake.seen, c.fake_saw);
    // `last_grants` is not cleared between cases and says something about the current call just
    // when the handler ran.
    if (!c.fake_saw.empty()) {
      EXPECT_EQ(fake.last_grants, std::vector<Grant>{kMainWindowGrant});
    }
  }
}

TEST_F(DispatchTest, WithoutAProgramHandlerEveryProgramCommandIsUnknown) {
  // An unset handler must produce the ordinary "not found" reply; calling an empty std::function
  // would throw.
  app->program_commands = nullptr;
  EXPECT_EQ(only_reply(request("greet", json{{"name", "Ada"}})),
            error_reply("Command greet not found"));
}

TEST_F(DispatchTest, RefusedCallsNeverReachAHandler) {
  // "plugin:x|y" is granted although no such plugin is registered. From a remote page it must
  // still be refused by the access check, not reported as a missing plugin.
  app->context.access_table = table_allowing({"plugin:fake|known", "plugin:x|y"});
  struct Case {
    std::string cmd;
    std::string origin;
    std::string window;
    InvokeResponse reply;
  };
  // An origin counts as local when scheme, host and port all match the front-end. Path and query
  // do not matter, host case is ignored, and port 443 equals no port for https. The grants are
  // local and name the window "main", so they help neither a remote page nor the window "second".
  // An unknown command from a remote page is refused like a known one.
  const Case cases[] = {
      {"greet", kRemotePage, "main", error_reply("Command greet not allowed by ACL")},
      {"nosuch", kRemotePage, "main", error_reply("Command nosuch not allowed by ACL")},
      {"plugin:x|y", kRemotePage, "main", error_reply("Command plugin:x|y not allowed by ACL")},
      {"plugin:fake|known", kRemotePage, "main", error_reply("Command plugin:fake|known not allowed by ACL")},
      {"plugin:__SHELL_CHANNEL__|other", kRemotePage, "main",
       error_reply("Command plugin:__SHELL_CHANNEL__|other not allowed by ACL")},
      // Same host, but another scheme or port: not the application's page.
      {"greet", "http://app.halvo.test/", "main", error_reply("Command greet not allowed by ACL")},
      {"greet", "https://app.halvo.test:8443/", "main", error_reply("Command greet not allowed by ACL")},
      {"greet", "https://halvo.test/", "main", error_reply("Command greet not allowed by ACL")},
      // Local pages: plugin commands need a grant for their window.
      {"plugin:fake|other", kLocalPage, "main", error_reply("Command plugin:fake|other not allowed by ACL")},
      {"plugin:fake|known", kLocalPage, "second", error_reply("Command plugin:fake|known not allowed by ACL")},
      // The default port written out is still the front-end's address.
      {"greet", "https://app.halvo.test:443/other/page?q=1", "main",
       InvokeResponse::ok("Hello, Ada! You've been greeted from C++!")},
      {"plugin:fake|known", "https://APP.halvo.test/", "main", InvokeResponse::ok("done")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " from " + c.origin + " in " + c.window);
    fake.seen.clear();
    // The body carries a name in all cases, so where `greet` is let through it succeeds.
    auto r = request(c.cmd, json{{"name", "Ada"}}, c.origin);
    r.window_label = r.webview_label = c.window;
    EXPECT_EQ(only_reply(r), c.reply);
    // The calls that are let through may fill `seen`, so emptiness is required just for the
    // refused ones.
    if (c.reply.kind == InvokeResponse::Kind::Error) {
      EXPECT_TRUE(fake.seen.empty());
    }
  }
}

TEST_F(DispatchTest, TheProgramsOwnTableGovernsPluginCalls) {
  struct Case {
    std::string cmd;
    InvokeResponse reply;
  };
  // Uses the table that SetUp took from the program's configuration. The opener call passes that
  // table and fails at the plugin lookup, whereas the next two are stopped before it, which their
  // "not allowed" texts show.
  const Case cases[] = {
      // Granted by opener:default, but no opener is registered here.
      {"plugin:opener|open_url", error_reply("plugin opener not found")},
      {"plugin:fake|known", error_reply("Command plugin:fake|known not allowed by ACL")},
      {"plugin:nosuch|x", error_reply("Command plugin:nosuch|x not allowed by ACL")},
      {"greet", InvokeResponse::ok("Hello, Ada! You've been greeted from C++!")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(only_reply(request(c.cmd, json{{"name", "Ada"}})), c.reply) << c.cmd;
  }
  // The record is not cleared inside the loop, so this one check covers all the calls.
  EXPECT_TRUE(fake.seen.empty());
}

TEST_F(DispatchTest, TheChannelFetchIsNeverRefused) {
  // Not in any table, from a remote page and a window without grants.
  for (const auto& table : {app->context.access_table, table_allowing({})}) {
    // The loop's list holds its own pointers to both tables, so replacing the one in the context
    // does not disturb the iteration.
    app->context.access_table = table;
    channel.seen.clear();
    auto r = request("plugin:__SHELL_CHANNEL__|fetch", json(nullptr), kRemotePage);
    r.window_label = r.webview_label = "elsewhere";
    // The error comes from the stage after the access check: the fake received "fetch" and
    // declined it, as the next line confirms.
    EXPECT_EQ(run(r), std::vector<InvokeResponse>{error_reply("Command fetch not found")});
    EXPECT_EQ(channel.seen, std::vector<std::string>{"fetch"});
  }
}

TEST_F(DispatchTest, ChannelFetchFromARemotePageReachesTheRealChannelPlugin) {
  auto queue = std::make_shared<bridge::ChannelDataQueue>();
  add_plugin(bridge::channel_plugin_definition(queue));  // replaces the fake of that name
  // Queued for document 0 because the request built below does not set a document number; with
  // another number the fetch would find nothing.
  auto id = queue->push("main", 0, {false, R"({"big":true})"});
  ASSERT_TRUE(id);

  auto r = request("plugin:__SHELL_CHANNEL__|fetch", json(nullptr), kRemotePage);
  r.headers = {{"Shell-Channel-Id", std::to_string(*id)}};
  EXPECT_EQ(only_reply(r), (InvokeResponse{InvokeResponse::Kind::OkJson, R"({"big":true})"}));
  // The plugin added last under a name takes the calls, so the fake registered in SetUp must have
  // seen none.
  EXPECT_TRUE(channel.seen.empty());
}

TEST_F(DispatchTest, AReplyLaterFromAPluginIsStillTheOnlyOne) {
  Responder kept;
  SharedRequest kept_request;
  PluginDefinition deferred;
  deferred.name = "later";
  deferred.handler = [&](Invoke& invoke) {
    // Keeps copies of the responder and of the shared request, which is what allows an answer
    // after `dispatch` has returned.
    kept = invoke.responder;
    kept_request = invoke.request;
    return true;
  };
  add_plugin(deferred);
  app->context.access_table = table_allowing({"plugin:later|x"});

  std::vector<InvokeResponse> replies;
  // The shared request is created inside the call, so the test holds no reference that would
  // distort the count checked below.
  dispatch(*app, std::make_shared<InvokeRequest>(request("plugin:later|x", json{{"deep", {1, 2}}})),
           Responder([&](InvokeResponse reply) { replies.push_back(reply); }));
  EXPECT_TRUE(replies.empty());
  // The handler's reference is the only one left: the request outlives the
  // dispatch that delivered it.
  ASSERT_TRUE(kept_request);
  EXPECT_EQ(kept_request.use_count(), 1);
  EXPECT_EQ(kept_request->cmd, "plugin:later|x");
  EXPECT_EQ(std::get<json>(kept_request->body), (json{{"deep", {1, 2}}}));
  // The first answer is delivered, even this late. The second is dropped, so the page sees one
  // reply and the error does not replace the result.
  kept.ok(1);
  kept.error("second answer");
  EXPECT_EQ(replies, std::vector<InvokeResponse>{InvokeResponse::ok(1)});
}

}  // namespace
}  // namespace halvo
