// The opener's scope and commands, with the desktop's operations replaced
// by recorders.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "config/access_table.hpp"
#include "opener/opener_plugin.hpp"
#include "opener/scope.hpp"

namespace halvo::opener {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Checks which URLs and paths the opener lets through, first on the bare scope functions, then
// through the plugin's handler. Scope entries are written as JSON, parsed, and handed to check_url
// or check_path as an allow list and a deny list. Path tests work on real files in a temporary
// folder, because links and ".." are resolved before matching. Command tests send an Invoke to the
// handler, wait for the reply, and then read the recorded calls, which worker threads fill under a
// mutex.
std::vector<ScopeEntry> entries(const std::vector<json>& values) {
  std::vector<ScopeEntry> out;
  for (const auto& value : values) {
    auto entry = parse_scope_entry(value);
    EXPECT_TRUE(entry) << value.dump() << ": " << (entry ? "" : entry.error());
    if (entry) out.push_back(std::move(entry).value());
  }
  return out;
}

std::string outcome(const Result<void>& result) { return result ? "ok" : result.error(); }

// An entry is tried as a url first and as a path second. One with both keys becomes a url, while a
// url of 5 does not fit and the path beside it is taken. The app value is judged after that
// choice, so app 1 beside a good url gives the Application error, not the EntryRaw one. A null app
// passes, and so does an unknown key such as "other".
TEST(OpenerScope, EntriesAreUrlsThenPathsWithAnAppRule) {
  struct Case {
    json value;
    std::string expected;  // "url", "path" or the error
  };
  const std::vector<Case> cases = {
      {{{"url", "https://*"}}, "url"},
      {{{"url", "https://*"}, {"path", "/x"}}, "url"},
      {{{"path", "/x/*"}, {"app", true}}, "path"},
      {{{"url", 5}, {"path", "/x"}}, "path"},
      {{{"url", "mailto:*"}, {"app", nullptr}, {"other", 1}}, "url"},
      {{{"app", true}}, "data did not match any variant of untagged enum EntryRaw"},
      {json::array({"https://*"}), "data did not match any variant of untagged enum EntryRaw"},
      {"https://*", "data did not match any variant of untagged enum EntryRaw"},
      {{{"url", "https://*"}, {"app", 1}}, "data did not match any variant of untagged enum Application"},
      {{{"path", "/x"}, {"app", json::array()}}, "data did not match any variant of untagged enum Application"},
      {{{"url", "x/***"}}, "Pattern syntax error near position 4: wildcards are either regular `*` or recursive `**`"},
      {{{"url", "[z-a]"}}, "Pattern syntax error near position 0: invalid range pattern"},
  };
  for (const auto& c : cases) {
    auto entry = parse_scope_entry(c.value);
    std::string got = !entry ? entry.error() : std::holds_alternative<UrlEntry>(*entry) ? "url" : "path";
    if (c.expected.starts_with("Pattern syntax error")) {
      // The matcher's own tests pin the positions; here the message's form.
      EXPECT_TRUE(got.starts_with("Pattern syntax error near position ")) << got;
      // Compares from the last ": " on, so the wording after the position must match but the
      // position itself may differ.
      EXPECT_EQ(got.substr(got.rfind(": ")), c.expected.substr(c.expected.rfind(": "))) << c.value.dump();
    } else {
      EXPECT_EQ(got, c.expected) << c.value.dump();
    }
  }
}

// covers takes the program a caller names, or nothing for the default handler. Without an app rule
// just the default handler is covered; true covers named programs too, and false covers neither. A
// name covers that exact spelling: "code" covers neither "Code" nor the default handler.
TEST(OpenerScope, AppRulesCoverProgramsAsWritten) {
  const std::optional<std::string> none, code = "code", other = "Code";
  struct Case {
    json app;
    bool default_handler, named_code, named_other;
  };
  const std::vector<Case> cases = {
      {nullptr, true, false, false},
      {true, true, true, true},
      {false, false, false, false},
      {"code", false, true, false},
  };
  for (const auto& c : cases) {
    json value = {{"url", "x"}};
    if (!c.app.is_null()) value["app"] = c.app;
    auto entry = parse_scope_entry(value);
    ASSERT_TRUE(entry);
    const AppRule& rule = std::get<UrlEntry>(*entry).app;
    EXPECT_EQ(rule.covers(none), c.default_handler) << c.app.dump();
    EXPECT_EQ(rule.covers(code), c.named_code) << c.app.dump();
    EXPECT_EQ(rule.covers(other), c.named_other) << c.app.dump();
  }
}

TEST(OpenerScope, TheProgramsUrlsOpenWithTheDefaultHandlerOnly) {
  auto allow = entries({{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}});
  struct Case {
    std::string url;
    std::optional<std::string> with;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"https://example.test/a/b?c=d#e", {}, "ok"},
      {"http://example.test", {}, "ok"},
      {"mailto:ada@example.test", {}, "ok"},
      {"tel:+4412345", {}, "ok"},
      {"HTTPS://example.test/", {}, "Not allowed to open url HTTPS://example.test/"},
      {"file:///etc/passwd", {}, "Not allowed to open url file:///etc/passwd"},
      {"javascript:alert(1)", {}, "Not allowed to open url javascript:alert(1)"},
      {"https://example.test/", "firefox", "Not allowed to open url https://example.test/ with firefox"},
      {"https://example.test/", "inAppBrowser", "Not allowed to open url https://example.test/ with inAppBrowser"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(check_url(c.url, c.with, allow, {})), c.expected) << c.url;
}

TEST(OpenerScope, DenyComesFirstAndOnlyForTheProgramsItCovers) {
  auto allow = entries({{{"url", "https://*"}, {"app", true}}, {{"url", "https://never.test/*"}, {"app", false}}});
  auto deny = entries({{{"url", "https://blocked.test/*"}}});
  EXPECT_EQ(outcome(check_url("https://ok.test/", std::nullopt, allow, deny)), "ok");
  EXPECT_EQ(outcome(check_url("https://ok.test/", "code", allow, deny)), "ok");
  EXPECT_EQ(outcome(check_url("https://blocked.test/x", std::nullopt, allow, deny)),
            "Not allowed to open url https://blocked.test/x");
  // The deny entry names no program, so it does not cover one.
  EXPECT_EQ(outcome(check_url("https://blocked.test/x", "code", allow, deny)), "ok");
  auto never = entries({{{"url", "https://*"}, {"app", false}}});
  EXPECT_EQ(outcome(check_url("https://ok.test/", std::nullopt, never, {})), "Not allowed to open url https://ok.test/");
}

// Gives each path test its own folder of real files: Data with a.txt, .hidden and sub/b.txt, and a
// link to Data beside it. The process id and the test's name in the folder name keep tests running
// at once apart.
class OpenerPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("halvo-opener-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(root);
    fs::create_directories(root / "Data" / "sub");
    // Each unnamed stream closes at the end of its statement, so the files are complete before a
    // test looks at them.
    std::ofstream(root / "Data" / "a.txt") << "a";
    std::ofstream(root / "Data" / ".hidden") << "h";
    std::ofstream(root / "Data" / "sub" / "b.txt") << "b";
    // Some systems cannot make links without a privilege (Windows, Wine):
    // the tests that need one say so and stop.
    std::error_code no_link;
    // The error_code overload reports failure without throwing, so the setup goes on and has_link
    // keeps the result.
    fs::create_symlink(root / "Data", root / "link", no_link);
    has_link = !no_link;
  }
  void TearDown() override { fs::remove_all(root); }

  Result<void> check(const std::string& path, const std::vector<json>& allow, const std::vector<json>& deny = {},
                     std::optional<std::string> with = std::nullopt, bool literal_dot = false) {
    // Plays the platform's folders with three outcomes: $HOME is the test's folder, $RUNTIME gives
    // the "unknown path" error that marks a folder the platform lacks, and other variables give an
    // error that ends the check.
    BaseDirectoryResolver resolve = [this](const std::string& variable) -> Result<std::string> {
      if (variable == "$HOME") return root.string();
      if (variable == "$RUNTIME") return Error{"unknown path"};
      return Error{"the folder could not be found"};
    };
    return check_path(path, with, entries(allow), entries(deny), literal_dot, resolve);
  }

  fs::path root;
  bool has_link = false;
};

TEST_F(OpenerPaths, OneStarStaysInItsFolderAndAsciiCaseIsIgnored) {
  const std::string data = (root / "Data").string();
  const std::vector<json> allow = {{{"path", data + "/*"}}};
  EXPECT_EQ(outcome(check(data + "/a.txt", allow)), "ok");
  // The same file named in other ASCII letter case.
  EXPECT_EQ(outcome(check((root / "data" / "A.TXT").string(), allow)), "ok");
  EXPECT_EQ(outcome(check(data + "/sub/b.txt", allow)), "Not allowed to open path " + data + "/sub/b.txt");
  EXPECT_EQ(outcome(check(data + "/sub/b.txt", {{{"path", data + "/**"}}})), "ok");
  // Upper-case pattern, lower-case file.
  std::string upper = data + "/A.TXT";
  EXPECT_EQ(outcome(check(data + "/a.txt", {{{"path", upper}}})), "ok");
}

// A request through the link meets a pattern without it, and the other way round. The NUL case
// builds its string with an explicit length of 8: six characters of "/a.txt", the NUL and the x.
// Without the length the string would end at the NUL.
TEST_F(OpenerPaths, LinksAndClimbingAreResolvedBeforeMatching) {
  if (!has_link) GTEST_SKIP() << "this system makes no symbolic links here";
  const std::string data = (root / "Data").string();
  // The link resolves to the folder the pattern names.
  EXPECT_EQ(outcome(check((root / "link" / "a.txt").string(), {{{"path", data + "/*"}}})), "ok");
  // A pattern through the link matches the canonical file too.
  EXPECT_EQ(outcome(check(data + "/a.txt", {{{"path", (root / "link").string() + "/*"}}})), "ok");
  // ".." in the request is resolved away; in a pattern only the first stays.
  std::string climbing = data + "/sub/../../Data/a.txt";
  // Data/sub/../../Data/a.txt climbs to the test's root and comes back to Data/a.txt, which the
  // pattern matches.
  EXPECT_EQ(outcome(check(climbing, {{{"path", data + "/*"}}})), "ok");
  EXPECT_EQ(outcome(check("/etc/passwd", {{{"path", data + "/../../../../../etc/*"}}})),
            "Not allowed to open path /etc/passwd");
  // A NUL byte is never allowed.
  EXPECT_EQ(outcome(check(data + std::string("/a.txt\0x", 8), {{{"path", data + "/*"}}})),
            "Not allowed to open path " + data + std::string("/a.txt\0x", 8));
}

TEST_F(OpenerPaths, DenyTheLeadingDotAndTheAppRules) {
  const std::string data = (root / "Data").string();
  EXPECT_EQ(outcome(check(data + "/a.txt", {{{"path", data + "/*"}}}, {{{"path", data + "/a.*"}}})),
            "Not allowed to open path " + data + "/a.txt");
  // By default the star also matches a leading dot; with literal_dot set, as in the next check, it
  // does not.
  EXPECT_EQ(outcome(check(data + "/.hidden", {{{"path", data + "/*"}}})), "ok");
  EXPECT_EQ(outcome(check(data + "/.hidden", {{{"path", data + "/*"}}}, {}, std::nullopt, true)),
            "Not allowed to open path " + data + "/.hidden");
  // Any allowed path entry's app rule counts, not only the matching one's.
  std::vector<json> allow = {{{"path", data + "/*"}}, {{"path", "/nowhere/*"}, {"app", "code"}}};
  EXPECT_EQ(outcome(check(data + "/a.txt", allow, {}, "code")), "ok");
  EXPECT_EQ(outcome(check(data + "/a.txt", allow, {}, "vim")),
            "Not allowed to open path " + data + "/a.txt with vim");
}

TEST_F(OpenerPaths, BaseDirectoryVariablesAndBadPatterns) {
  EXPECT_EQ(outcome(check((root / "Data" / "a.txt").string(), {{{"path", "$HOME/Data/*"}}})), "ok");
  // A folder the platform does not have drops the entry; other failures fail the call.
  EXPECT_EQ(outcome(check((root / "Data" / "a.txt").string(), {{{"path", "$RUNTIME/*"}}, {{"path", "$HOME/**"}}})),
            "ok");
  EXPECT_EQ(outcome(check("/x", {{{"path", "$DOCUMENT/*"}}})), "the folder could not be found");
  // Not a variable: stays a literal component.
  EXPECT_EQ(outcome(check("/x", {{{"path", "$NOPE/*"}}})), "Not allowed to open path /x");
  // entries() parses this without complaint: a path's pattern is compiled later, inside the check,
  // where the failure gains its "invalid glob pattern: " prefix. A bad url pattern already fails
  // in parse_scope_entry.
  auto bad = check("/x", {{{"path", "/a/b**"}}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid glob pattern: Pattern syntax error near position ")) << bad.error();
  EXPECT_TRUE(bad.error().ends_with("recursive wildcards must form a single path component")) << bad.error();
}

// The commands, through the plugin's handler, with recorders for the
// desktop's operations.
class OpenerCommands : public ::testing::Test {
 protected:
  struct Call {
    std::string what;
    std::vector<std::string> args;
    std::thread::id thread;
  };

  void SetUp() override {
    table = std::make_shared<config::AccessTable>();
    // The first list allows and the second denies. Number 7 below is reached by a Grant whose
    // scope_id is 7; its entries then apply together with these.
    table->global_scopes["opener"] = {{{{"url", "https://*"}}, {{"path", "/tmp/*"}}}, {}};
    table->command_scopes[7] = {{{{"url", "tel:*"}, {"app", "dialer"}}}, {{{"url", "https://bad.test/*"}}}};
    make({});
  }

  // Builds a fresh plugin from the present table and the given settings. A test that puts another
  // table in `table` must call it again, because the services hold the pointer they were given.
  void make(const json& config) {
    OpenerServices services;
    services.access = table;
    services.base_directories = [](const std::string&) -> Result<std::string> { return Error{"unknown path"}; };
    // Recording comes before the made-up failure, so an open that fails still counts in calls. A
    // missing program is recorded as "<default>", which no test uses as a real name.
    services.open = [this](const std::string& target, const std::optional<std::string>& program) -> Result<void> {
      record({"open", {target, program.value_or("<default>")}, std::this_thread::get_id()});
      if (target == "https://fails.test/") return Error{"No application for it (os error 2)"};
      return {};
    };
    services.reveal = [this](const std::vector<std::string>& paths) -> Result<void> {
      record({"reveal", paths, std::this_thread::get_id()});
      return {};
    };
    services.pool = std::make_shared<WorkerPool>("test", 2);
    definition = opener_plugin_definition(std::move(services));
    ASSERT_TRUE(definition.setup(nullptr, config));
  }

  void record(Call call) {
    // Recorders run on the pool's threads, so the tests read calls under this same lock.
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }

  // The reply of one command call, waited for.
  InvokeResponse call(const std::string& command, const json& body, std::vector<Grant> grants = {Grant{}}) {
    auto request = std::make_shared<InvokeRequest>();
    request->cmd = "plugin:opener|" + command;
    request->body = body;
    // The reply may come from another thread, so a promise carries it to this one. A reply missing
    // after five seconds is reported with the command's name.
    std::promise<InvokeResponse> reply;
    auto future = reply.get_future();
    Responder responder([&reply](InvokeResponse response) { reply.set_value(std::move(response)); });
    Invoke invoke{request, command, responder, std::move(grants)};
    EXPECT_TRUE(definition.handler(invoke)) << command;
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << command;
    return future.get();
  }

  std::shared_ptr<config::AccessTable> table;
  PluginDefinition definition;
  std::mutex mutex;
  std::vector<Call> calls;
};

// The first call fits the general https entry. The second names a program that entry does not
// cover and is refused before any open. The third passes the scope but returns the open
// operation's own error text.
TEST_F(OpenerCommands, OpenUrlChecksItsScopeAndOpensOffTheCallingThread) {
  EXPECT_EQ(call("open_url", {{"url", "https://example.test/"}}), InvokeResponse::ok(nullptr));
  EXPECT_EQ(call("open_url", {{"url", "https://example.test/"}, {"with", "inAppBrowser"}}),
            InvokeResponse::error("Not allowed to open url https://example.test/ with inAppBrowser"));
  EXPECT_EQ(call("open_url", {{"url", "https://fails.test/"}}),
            InvokeResponse::error("No application for it (os error 2)"));
  // The command's own entries come first: a deny entry and a program rule.
  Grant scoped;
  scoped.scope_id = 7;
  EXPECT_EQ(call("open_url", {{"url", "https://bad.test/x"}}, {scoped}),
            InvokeResponse::error("Not allowed to open url https://bad.test/x"));
  EXPECT_EQ(call("open_url", {{"url", "tel:123"}, {"with", "dialer"}}, {scoped}), InvokeResponse::ok(nullptr));
  std::lock_guard lock(mutex);
  // example.test, fails.test and tel:123 reached the recorder; the two refusals did not.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"https://example.test/", "<default>"}));
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{"tel:123", "dialer"}));
  for (const auto& c : calls) EXPECT_NE(c.thread, std::this_thread::get_id());
}

// app true covers the name "inAppBrowser", so the scope check passes. The open operation then
// receives no program, recorded as "<default>": the name serves for the check and is not handed
// on.
TEST_F(OpenerCommands, InAppBrowserOpensWithTheDefaultHandlerWhereAllowed) {
  table = std::make_shared<config::AccessTable>();
  table->global_scopes["opener"] = {{{{"url", "https://*"}, {"app", true}}}, {}};
  make({});
  EXPECT_EQ(call("open_url", {{"url", "https://example.test/"}, {"with", "inAppBrowser"}}),
            InvokeResponse::ok(nullptr));
  std::lock_guard lock(mutex);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"https://example.test/", "<default>"}));
}

TEST_F(OpenerCommands, ArgumentsAndScopeFailuresAreReported) {
  // Missing keys, wrong types and a list with one wrong element give the same form of message, and
  // none of them gets as far as a recorder.
  const std::vector<std::pair<std::string, json>> bad = {
      {"open_url", json::object()},
      {"open_url", {{"url", 5}}},
      {"open_url", {{"url", "https://x.test/"}, {"with", 5}}},
      {"open_path", {{"with", "x"}}},
      {"reveal_item_in_dir", {{"paths", "/tmp/a"}}},
      {"reveal_item_in_dir", {{"paths", json::array({"/tmp/a", 1})}}},
      {"reveal_item_in_dir", json::object()},
  };
  for (const auto& [command, body] : bad) {
    auto reply = call(command, body);
    EXPECT_EQ(reply.kind, InvokeResponse::Kind::Error) << command << " " << body.dump();
    EXPECT_NE(reply.data.find("invalid args `"), std::string::npos) << reply.data;
  }
  // "open" is outside the command set, so the handler declines it by returning false.
  Invoke unknown{std::make_shared<InvokeRequest>(), "open", Responder([](InvokeResponse) {}), {}};
  EXPECT_FALSE(definition.handler(unknown));
  // A bad entry in the scope reaches the page with the scope's prefix.
  table->global_scopes["opener"] = {{{{"nothing", 1}}}, {}};
  make({});
  EXPECT_EQ(call("open_url", {{"url", "https://x.test/"}}),
            InvokeResponse::error("error deserializing scope: data did not match any variant of untagged enum EntryRaw"));
  std::lock_guard lock(mutex);
  EXPECT_TRUE(calls.empty());
}

TEST_F(OpenerCommands, OpenPathUsesTheSettingAndRevealPassesThePathsOn) {
  fs::path hidden = fs::temp_directory_path() / (".halvo-opener-" + std::to_string(::getpid()));
  std::ofstream(hidden) << "x";
  // canonical needs an existing file, hence the write before it. The pattern and the request both
  // use canonical names, so a temporary folder reached through a link does not change the texts
  // compared.
  const std::string hidden_text = fs::canonical(hidden).string();
  table->global_scopes["opener"] = {{{{"path", fs::canonical(hidden.parent_path()).string() + "/*"}}}, {}};
  // With the setting on, the star refuses the name's leading dot; the same request passes once
  // make turns it off. The unknown key "ignored" does not make the setup fail.
  make({{"requireLiteralLeadingDot", true}});
  EXPECT_EQ(call("open_path", {{"path", hidden_text}}),
            InvokeResponse::error("Not allowed to open path " + hidden_text));
  make({{"requireLiteralLeadingDot", false}, {"ignored", 1}});
  EXPECT_EQ(call("open_path", {{"path", hidden_text}}), InvokeResponse::ok(nullptr));
  // The order given, "/b" before "/a", must survive to the operation, and an empty list still
  // results in a call.
  EXPECT_EQ(call("reveal_item_in_dir", {{"paths", json::array({"/b", "/a"})}}), InvokeResponse::ok(nullptr));
  EXPECT_EQ(call("reveal_item_in_dir", {{"paths", json::array()}}), InvokeResponse::ok(nullptr));
  fs::remove(hidden);
  std::lock_guard lock(mutex);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{hidden_text, "<default>"}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"/b", "/a"}));
  EXPECT_TRUE(calls[2].args.empty());
}

}  // namespace
}  // namespace halvo::opener
