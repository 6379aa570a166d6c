#include <gtest/gtest.h>

#include <set>

#include "config/access_check.hpp"
#include "config/access_table.hpp"
#include "config/context.hpp"
#include "config/origin.hpp"
#include "config/permissions.hpp"
#include "config/wildcard.hpp"

namespace halvo::config {
namespace {

Url url(const char* text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value();
}

TEST(Wildcard, MatchesWholeLabelsCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},     {"main", "Main", false},     {"main", "main2", false},
      {"main", "xmain", false},   {"*", "", true},             {"*", "anything", true},
      {"w-*", "w-1", true},       {"w-*", "w", false},         {"?", "a", true},
      {"?", "", false},           {"m??n", "main", true},      {"[ab]x", "bx", true},
      {"[ab]x", "cx", false},     {"[a-c]", "b", true},        {"[!a-c]", "b", false},
      {"[^a-c]", "d", true},      {"[]]", "]", true},          {"a\\*", "a*", true},
      {"a\\*", "ab", false},      {"[unclosed", "[unclosed", true},
      {"*a*b*", "xxaxxbxx", true}, {"*a*b", "ab_", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

TEST(Wildcard, SeparatorsAndLeadingDots) {
  WildcardOptions paths{'/', true};
  EXPECT_TRUE(wildcard_match("/home/*/x", "/home/ada/x", paths));
  EXPECT_FALSE(wildcard_match("/home/*", "/home/ada/x", paths));
  EXPECT_FALSE(wildcard_match("/home/*", "/home/.hidden", paths));
  EXPECT_TRUE(wildcard_match("/home/.*", "/home/.hidden", paths));
  EXPECT_FALSE(wildcard_match("/home/?hidden", "/home/.hidden", paths));
  EXPECT_TRUE(wildcard_match("/home/*", "/home/.hidden"));  // without the options
}

TEST(OriginClassification, LinuxForms) {
  SchemeRegistry schemes;
  schemes.add("shell");
  schemes.add("ipc");
  auto frontend = url("https://app.halvo.test/");
  struct Case {
    const char* origin;
    bool local;
  };
  const Case cases[] = {
      {"https://app.halvo.test/", true},
      {"https://app.halvo.test/deep/page.html?q=1#f", true},
      {"HTTPS://APP.HALVO.TEST:443/", true},           // default port, upper case
      {"https://user:secret@app.halvo.test/x", true},  // user info is not compared
      {"http://app.halvo.test/", false},               // plain http
      {"https://app.halvo.test:8443/", false},         // another port
      {"https://sub.app.halvo.test/", false},
      {"https://app.halvo.test.evil.test/", false},
      {"shell://localhost/", true},
      {"ipc://localhost/greet", true},
      {"other://localhost/", false},                   // not a registered scheme
      {"ipc://elsewhere/", false},
      {"http://shell.localhost/", false},              // the Windows form means nothing here
      {"about:blank", false},
  };
  for (const auto& c : cases) {
    Origin origin = classify_origin(url(c.origin), frontend, schemes, {true});
    EXPECT_EQ(origin.local, c.local) << c.origin;
    if (!c.local) {
      EXPECT_EQ(origin.remote_url, url(c.origin)) << c.origin;
    }
  }
}

TEST(OriginClassification, WindowsFormsAndOtherBases) {
  SchemeRegistry schemes;
  schemes.add("ipc");
  auto frontend = url("https://[::1]:9000/");
  struct Case {
    const char* origin;
    bool local;
  };
  const Case cases[] = {
      {"http://shell.localhost/", true},   {"https://shell.localhost/x", true},
      {"http://ipc.localhost/", true},     {"http://other.localhost/", false},
      {"http://x.localhost/", false},      {"https://[::1]:9000/p", true},
      {"https://[::1]/", false},           {"shell://localhost/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_origin(url(c.origin), frontend, schemes, {false}).local, c.local) << c.origin;
  }
  // An empty registry makes no scheme origin local; without a front-end the
  // shell protocol's own origin is the base.
  SchemeRegistry empty;
  EXPECT_FALSE(classify_origin(url("http://ipc.localhost/"), frontend, empty, {false}).local);
  EXPECT_TRUE(classify_origin(url("http://shell.localhost/"), std::nullopt, empty, {false}).local);
}

// Pages name a host in any spelling the engine accepts; the engine reports
// it in its one serialised form, and so must the parser for a match.
TEST(OriginClassification, EverySpellingOfTheFrontEndsHostIsLocal) {
  SchemeRegistry schemes;
  struct Case {
    const char* frontend;
    const char* page;
    bool local;
  };
  const Case cases[] = {
      {"https://Bücher.Example/", "https://xn--bcher-kva.example/", true},
      {"https://xn--bcher-kva.example/", "https://BÜCHER.example:443/x", true},
      {"https://bücher.example/", "https://bucher.example/", false},
      {"https://127.0.0.1:47443/", "https://0x7f.0.0.1:47443/", true},
      {"https://127.0.0.1:47443/", "https://127.1:47443/", true},
      {"https://127.0.0.1:47443/", "https://2130706433:47443/", true},
      {"https://127.0.0.1:47443/", "https://0177.0.0.1:47443/", true},
      {"https://127.0.0.1:47443/", "https://127.0.0.1.:47443/", true},
      {"https://[::1]:47443/", "https://[0:0:0:0:0:0:0:1]:47443/", true},
      {"https://[::1]:47443/", "https://[0::1]:047443/", true},
      {"https://[::ffff:7f00:1]/", "https://[::ffff:127.0.0.1]/", true},
      {"https://app.example.com/", "https://app%2Eexample.com/", true},
      {"https://app.example.com/", "https://%41pp.example.com/", true},
      {"https://app.example.com/", "https://evil.test\\@app.example.com/", false},
      {"https://app.example.com/", "https://app.example.com.evil.test/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_origin(url(c.page), url(c.frontend), schemes, {true}).local, c.local)
        << c.page << " under " << c.frontend;
  }
}

// A small table of every kind of entry, to exercise resolution.
std::unique_ptr<AccessTable> hand_made_table() {
  auto owned = std::make_unique<AccessTable>();
  AccessTable& table = *owned;
  Grant local_main{true, "", {"main"}, {}, std::nullopt};
  Grant local_tools{true, "", {"tool-*"}, {}, 7};
  Grant local_webview{true, "", {}, {"[ab]?"}, std::nullopt};
  Grant remote_trusted{false, "https://*.trusted.test/*", {"*"}, {}, std::nullopt};
  table.allowed["plugin:x|both"] = {local_main, local_tools};
  table.allowed["plugin:x|webview"] = {local_webview};
  table.allowed["plugin:x|remote"] = {remote_trusted};
  table.allowed["plugin:x|denied_local"] = {local_main};
  table.denied["plugin:x|denied_local"] = {Grant{true, "", {"nothing"}, {}, std::nullopt}};
  table.allowed["plugin:x|denied_remote"] = {remote_trusted};
  table.denied["plugin:x|denied_remote"] = {Grant{false, "https://bad.trusted.test/*", {}, {}, std::nullopt}};
  return owned;
}

TEST(AccessResolution, TableOfCalls) {
  auto owned = hand_made_table();
  const AccessTable& table = *owned;
  Origin local = Origin::make_local();
  Origin trusted = Origin::make_remote(url("https://a.trusted.test/page"));
  Origin bad = Origin::make_remote(url("https://bad.trusted.test/page"));
  Origin stranger = Origin::make_remote(url("https://stranger.test/"));
  struct Case {
    const char* command;
    const char* window;
    const char* webview;
    const Origin* origin;
    std::size_t grants;  // 0: refused
  };
  const Case cases[] = {
      {"plugin:x|both", "main", "main", &local, 1},
      {"plugin:x|both", "tool-1", "tool-1", &local, 1},
      {"plugin:x|both", "Main", "main", &local, 0},       // labels are case-sensitive
      {"plugin:x|both", "other", "other", &local, 0},
      {"plugin:x|both", "main", "main", &trusted, 0},     // local grants need a local page
      {"plugin:x|webview", "any", "a1", &local, 1},       // a web view pattern is enough
      {"plugin:x|webview", "any", "c1", &local, 0},
      {"plugin:x|remote", "w", "w", &trusted, 1},
      {"plugin:x|remote", "w", "w", &stranger, 0},
      {"plugin:x|remote", "w", "w", &local, 0},           // remote grants need a remote page
      {"plugin:x|denied_local", "main", "main", &local, 0},  // deny wins whatever its windows
      {"plugin:x|denied_remote", "w", "w", &trusted, 1},
      {"plugin:x|denied_remote", "w", "w", &bad, 0},
      {"plugin:x|unknown", "main", "main", &local, 0},
  };
  for (const auto& c : cases) {
    auto grants = table.resolve(c.command, c.window, c.webview, *c.origin);
    EXPECT_EQ(grants ? grants->size() : 0, c.grants) << c.command << " " << c.window << " " << c.webview;
  }
  auto tool = table.resolve("plugin:x|both", "tool-9", "tool-9", local);
  ASSERT_TRUE(tool);
  EXPECT_EQ((*tool)[0].scope_id, 7u);
}

TEST(PermissionCatalogue, TwelveGroupsAnd339Permissions) {
  const auto& catalogue = permission_catalogue();
  std::vector<std::string> names;
  std::size_t total = 0;
  for (const auto& group : catalogue) {
    names.push_back(group.name);
    total += group.permissions.size();
    for (const auto& p : group.permissions) {
      if (p.identifier == "allow-default-urls") continue;
      // Each permission allows or denies exactly one command, named in kebab case.
      ASSERT_EQ(p.allow.size() + p.deny.size(), 1u) << p.identifier;
      const std::string& command = p.allow.empty() ? p.deny[0] : p.allow[0];
      EXPECT_EQ(p.identifier, (p.allow.empty() ? "deny-" : "allow-") + kebab_case(command));
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"core", "core:app", "core:event", "core:image", "core:links",
                                             "core:menu", "core:path", "core:resources", "core:tray", "core:webview",
                                             "core:window", "opener"}));
  EXPECT_EQ(total, 339u);
  EXPECT_EQ(kebab_case("set_icon_as_template"), "set-icon-as-template");

  const auto& opener = catalogue.back();
  EXPECT_EQ(opener.default_set,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  const auto& urls = opener.permissions.back();
  EXPECT_EQ(urls.identifier, "allow-default-urls");
  EXPECT_TRUE(urls.allow.empty() && urls.deny.empty());
  EXPECT_EQ(urls.scope_allow, (std::vector<nlohmann::json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}},
                                                           {{"url", "http://*"}}, {{"url", "https://*"}}}));
  EXPECT_EQ(catalogue.front().default_set.front(), "core:path:default");
  EXPECT_EQ(catalogue.front().default_set.back(), "core:links:default");
}

TEST(PermissionCatalogue, SomePermissionsExistOutsideTheDefaults) {
  const auto& catalogue = permission_catalogue();
  auto has = [&](const char* group_name, const char* id, bool in_default) {
    for (const auto& group : catalogue) {
      if (group.name != group_name) continue;
      bool exists = std::any_of(group.permissions.begin(), group.permissions.end(),
                                [&](const Permission& p) { return p.identifier == id; });
      bool defaulted = std::find(group.default_set.begin(), group.default_set.end(), id) != group.default_set.end();
      return exists && defaulted == in_default;
    }
    return false;
  };
  EXPECT_TRUE(has("opener", "allow-open-path", false));
  EXPECT_TRUE(has("core:window", "allow-start-dragging", false));
  EXPECT_TRUE(has("core:window", "allow-destroy", false));
  EXPECT_TRUE(has("core:window", "allow-title", true));
}

TEST(ProgramAccessTable, IsTheResolutionOfTheDefaultSets) {
  auto table = program_access_table();
  const std::map<std::string, std::vector<std::string>> granted = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "shell_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"links", {"take_pending"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                  "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                  "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                  "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                  "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  };
  std::set<std::string> expected;
  for (const auto& [set, commands] : granted) {
    for (const auto& c : commands) expected.insert("plugin:" + set + "|" + c);
  }
  ASSERT_EQ(expected.size(), 95u);
  std::set<std::string> actual;
  for (const auto& [command, grants] : table->allowed) {
    actual.insert(command);
    EXPECT_EQ(grants, (std::vector<Grant>{Grant{true, "", {"main"}, {}, std::nullopt}})) << command;
  }
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(table->denied.empty());
  EXPECT_TRUE(table->command_scopes.empty());
  EXPECT_FALSE(table->app_manifest);
  ASSERT_EQ(table->global_scopes.size(), 1u);
  const Scope& opener = table->global_scopes.at("opener");
  EXPECT_EQ(opener.allow, (std::vector<nlohmann::json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}},
                                                       {{"url", "http://*"}}, {{"url", "https://*"}}}));
  EXPECT_TRUE(opener.deny.empty());
}

struct UrlEntry {
  std::string url;
};

TEST(ScopeCache, ConvertsOncePerEntryTypeAndCachesNothingOnFailure) {
  auto table = program_access_table();
  int conversions = 0;
  std::function<Result<UrlEntry>(const nlohmann::json&)> convert = [&](const nlohmann::json& v) -> Result<UrlEntry> {
    ++conversions;
    return UrlEntry{v.at("url").get<std::string>()};
  };
  auto first = table->global_scope<UrlEntry>("opener", convert);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->allow.size(), 4u);
  EXPECT_EQ((*first)->allow[2].url, "http://*");
  EXPECT_EQ(conversions, 4);
  auto again = table->global_scope<UrlEntry>("opener", convert);
  ASSERT_TRUE(again);
  EXPECT_EQ(conversions, 4);  // served from the cache
  EXPECT_EQ(*first, *again);

  // A plugin without a global scope gets empty lists.
  auto none = table->global_scope<UrlEntry>(kAppAclKey, convert);
  ASSERT_TRUE(none);
  EXPECT_TRUE((*none)->allow.empty() && (*none)->deny.empty());

  // Another entry type converts again; a failure is reported and not cached.
  int failures = 0;
  std::function<Result<int>(const nlohmann::json&)> refuse = [&](const nlohmann::json&) -> Result<int> {
    ++failures;
    return Error{"expected a path"};
  };
  for (int i = 0; i < 2; ++i) {
    auto failed = table->global_scope<int>("opener", refuse);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "error deserializing scope: expected a path");
  }
  EXPECT_EQ(failures, 2);
}

TEST(ScopeCache, CommandScopesFollowTheGrantsScopeIds) {
  AccessTable table;
  table.command_scopes[3] = {{{{"path", "/a"}}}, {{{"path", "/b"}}}};
  table.command_scopes[4] = {{{{"path", "/c"}}}, {}};
  int conversions = 0;
  std::function<Result<std::string>(const nlohmann::json&)> convert =
      [&](const nlohmann::json& v) -> Result<std::string> {
    ++conversions;
    return v.at("path").get<std::string>();
  };
  std::vector<Grant> grants = {Grant{true, "", {}, {}, 4}, Grant{true, "", {}, {}, std::nullopt},
                               Grant{true, "", {}, {}, 3}};
  for (int i = 0; i < 2; ++i) {
    auto scope = table.command_scope<std::string>(grants, convert);
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->allow, (std::vector<std::string>{"/c", "/a"}));
    EXPECT_EQ(scope->deny, std::vector<std::string>{"/b"});
  }
  EXPECT_EQ(conversions, 3);
  EXPECT_TRUE(table.command_scope<std::string>({}, convert)->allow.empty());
}

TEST(AccessCheck, WhenTheCheckApplies) {
  Context context = create_context(std::nullopt);
  SchemeRegistry schemes;
  const std::string main_label = "main";
  auto check = [&](const char* cmd, const char* origin, const std::string& window = "main") {
    Url page = url(origin);
    return check_access(context, schemes, {true}, {cmd, window, window, page});
  };
  const char* local = "https://app.halvo.test/page";
  const char* remote = "https://elsewhere.test/";
  struct Case {
    const char* cmd;
    const char* origin;
    const char* window;
    bool refused;
  };
  const Case cases[] = {
      {"plugin:window|title", local, "main", false},
      {"plugin:window|title", local, "second", true},
      {"plugin:window|set_title", local, "main", true},
      {"plugin:window|title", remote, "main", true},
      {"greet", local, "main", false},     // program commands of local pages are unchecked
      {"greet", local, "second", false},
      {"greet", remote, "main", true},
      {"Plugin:window|title", local, "second", false},  // not a plugin command: unchecked
      {"plugin:__SHELL_CHANNEL__|fetch", remote, "other", false},
  };
  for (const auto& c : cases) {
    auto decision = check(c.cmd, c.origin, c.window);
    EXPECT_EQ(decision.refused, c.refused) << c.cmd << " from " << c.origin << " in " << c.window;
  }
  auto granted = check("plugin:window|title", local);
  EXPECT_EQ(granted.grants.size(), 1u);

  // With permissions of its own the program's commands are checked too.
  auto strict = std::make_shared<AccessTable>();
  strict->app_manifest = true;
  context.access_table = strict;
  EXPECT_TRUE(check("greet", local).refused);
  EXPECT_EQ(access_denied_message("greet"), "Command greet not allowed by ACL");
}

}  // namespace
}  // namespace halvo::config
