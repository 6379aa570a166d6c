// Path texts by POSIX rules, checked against what JavaScript runtimes' path
// modules answer for the same inputs, and the path command set over a fixed
// set of base directories.
#include <gtest/gtest.h>

#include <future>

#include "commands/path/path_names.hpp"
#include "commands/path/path_plugin.hpp"

namespace halvo::window {
namespace {

using nlohmann::json;

// Compares the path functions with tables of inputs and expected answers, then runs the path
// commands through path_command_handler. The command tests replace the platform's folders and the
// current folder with fixed values, so replies can be written out in full. Each request goes to
// the handler as an Invoke and is answered before the handler returns. The last test pins the
// numbers by which commands name base directories.
TEST(PathNames, NormaliseDirnameBasenameExtname) {
  const std::vector<std::pair<std::string, std::string>> normalised = {
      {"", "."}, {"/", "/"}, {"a/b/../c", "a/c"}, {"/a/../../b", "/b"}, {"a/../..", ".."}, {"./", "./"},
      {"a//b/./c/", "a/b/c/"}, {"../a/..", ".."}, {"/..", "/"}, {"a/..", "."}, {"é/./ü", "é/ü"}};
  for (const auto& [in, out] : normalised) EXPECT_EQ(normalize_path(in), out) << in;

  // Trailing slashes go before the last component is cut, so "/a/b/" gives "/a" and not "/a/b".
  const std::vector<std::pair<std::string, std::string>> dirnames = {
      {"", "."}, {"/", "/"}, {"a", "."}, {"/a", "/"}, {"/a/b/", "/a"}, {"a/b//", "a"}, {"a/b/c", "a/b"}};
  for (const auto& [in, out] : dirnames) EXPECT_EQ(path_dirname(in), out) << in;

  struct Base {
    std::string path, ext, out;
  };
  // The ending is taken off when the name ends with it, even if nothing is left: "b.txt" less
  // "b.txt" is empty, while ".zip" leaves "x.tar.gz" whole.
  const std::vector<Base> basenames = {{"/a/b.txt", ".txt", "b"}, {"/a/b.txt", "", "b.txt"}, {"b.txt", "b.txt", ""},
                                       {"/", "", ""},              {"a/b/", "", "b"},          {"x.tar.gz", ".gz", "x.tar"},
                                       {"x.tar.gz", ".zip", "x.tar.gz"}};
  for (const auto& b : basenames) EXPECT_EQ(path_basename(b.path, b.ext), b.out) << b.path << " " << b.ext;

  // A dot that opens the name does not begin an extension, so ".bashrc" has none but ".a.b" has
  // ".b". A dot in a folder's name does not count, and a trailing slash is passed over.
  const std::vector<std::pair<std::string, std::string>> extensions = {
      {"a.txt", ".txt"}, {".bashrc", ""}, {"a.", "."}, {"a.b.c", ".c"}, {"..", ""},
      {"/x/y.z/", ".z"}, {".a.b", ".b"}, {"noext", ""}, {"dir.d/file", ""}};
  for (const auto& [in, out] : extensions) EXPECT_EQ(path_extname(in), out) << in;

  EXPECT_TRUE(path_is_absolute("/a"));
  EXPECT_FALSE(path_is_absolute("a/b"));
  EXPECT_FALSE(path_is_absolute(""));
}

// join puts slashes between its parts and normalises the result, so "/b" after "a" gives "a/b".
// resolve starts over at an absolute part: "a", "/b", "c/" drops "a" and ends as "/b/c", without
// the trailing slash that join keeps. The base folder is used when no part is absolute, and
// climbing stops at "/".
TEST(PathNames, JoinAndResolve) {
  EXPECT_EQ(join_paths({"a", "b", "../c"}), "a/c");
  EXPECT_EQ(join_paths({"/a", "", "b/"}), "/a/b/");
  EXPECT_EQ(join_paths({"", ""}), ".");
  EXPECT_EQ(join_paths({"a", "/b"}), "a/b");
  EXPECT_EQ(join_paths({}), ".");
  EXPECT_EQ(resolve_paths({"a", "b"}, "/tmp"), "/tmp/a/b");
  EXPECT_EQ(resolve_paths({"/x", "y"}, "/tmp"), "/x/y");
  EXPECT_EQ(resolve_paths({"a", "/b", "c/"}, "/tmp"), "/b/c");
  EXPECT_EQ(resolve_paths({}, "/tmp"), "/tmp");
  EXPECT_EQ(resolve_paths({"..", "..", ".."}, "/tmp"), "/");
}

class PathCommands : public ::testing::Test {
 protected:
  PathServices services{
      .base_directory = [](const std::string& variable) -> Result<std::string> {
        if (variable == "$HOME") return std::string("/home/ada");
        if (variable == "$APPDATA") return std::string("/home/ada/.local/share/test.halvo.app/");
        return Error{"unknown path"};
      },
      .current_folder = [] { return std::string("/work"); }};
  // Members are initialised in the order declared, so services must stay above handler.
  CommandHandler handler = path_command_handler(services);

  InvokeResponse call(const std::string& command, const json& body) {
    auto request = std::make_shared<InvokeRequest>();
    request->cmd = "plugin:path|" + command;
    request->body = body;
    // This value remains if the handler returns without answering, so a missing reply shows up as
    // "no answer".
    InvokeResponse out = InvokeResponse::error("no answer");
    Invoke invoke{request, command, Responder([&](InvokeResponse r) { out = std::move(r); }), {}};
    EXPECT_TRUE(handler(invoke)) << command;
    return out;
  }
};

// 21 stands for $HOME, 14 for $APPDATA and 22 for Runtime, which the fixture does not know. A
// folder asked for without a path comes back as the service gave it, trailing slash included; with
// "logs/../db.sqlite" it is joined and normalised. 0 and 24 lie just outside the range. resolve
// starts from the fixture's "/work".
TEST_F(PathCommands, AnswerEveryCommandOfTheSet) {
  const std::vector<std::tuple<std::string, json, InvokeResponse>> cases = {
      {"resolve_directory", {{"directory", 21}}, InvokeResponse::ok("/home/ada")},
      {"resolve_directory", {{"directory", 14}}, InvokeResponse::ok("/home/ada/.local/share/test.halvo.app/")},
      {"resolve_directory", {{"directory", 14}, {"path", "logs/../db.sqlite"}},
       InvokeResponse::ok("/home/ada/.local/share/test.halvo.app/db.sqlite")},
      {"resolve_directory", {{"directory", 22}},
       InvokeResponse::error("The system defines no folder for BaseDirectory.Runtime (unknown path)")},
      {"resolve_directory", {{"directory", 0}},
       InvokeResponse::error("invalid args `directory` for command `resolve_directory`: unknown base directory `0`, "
                             "expected 1 to 23")},
      {"resolve_directory", {{"directory", 24}},
       InvokeResponse::error("invalid args `directory` for command `resolve_directory`: unknown base directory `24`, "
                             "expected 1 to 23")},
      {"normalize", {{"path", "/a/./b/../c"}}, InvokeResponse::ok("/a/c")},
      {"dirname", {{"path", "/a/b.txt"}}, InvokeResponse::ok("/a")},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, InvokeResponse::ok("b")},
      {"basename", {{"path", "/a/b.txt"}}, InvokeResponse::ok("b.txt")},
      {"extname", {{"path", "/a/b.txt"}}, InvokeResponse::ok(".txt")},
      {"is_absolute", {{"path", "/a"}}, InvokeResponse::ok(true)},
      {"is_absolute", {{"path", "a"}}, InvokeResponse::ok(false)},
      {"join", {{"paths", {"a", "..", "b"}}}, InvokeResponse::ok("b")},
      {"resolve", {{"paths", {"x", "y/"}}}, InvokeResponse::ok("/work/x/y")},
  };
  for (const auto& [command, body, expected] : cases) {
    auto reply = call(command, body);
    EXPECT_EQ(reply, expected) << command << body.dump() << " answered " << reply.data;
  }
}

TEST_F(PathCommands, BadArgumentsAreArgumentErrors) {
  const std::vector<std::pair<std::string, json>> cases = {
      {"normalize", json::object()},           {"normalize", {{"path", 5}}},
      {"join", {{"paths", "a"}}},              {"join", {{"paths", {"a", 1}}}},
      {"resolve", json::object()},             {"basename", {{"path", "a"}, {"ext", 1}}},
      {"resolve_directory", {{"directory", "1"}}}, {"resolve_directory", {{"directory", 21}, {"path", 3}}},
      {"resolve_directory", {{"directory", -1}}},
  };
  for (const auto& [command, body] : cases) {
    auto reply = call(command, body);
    EXPECT_EQ(reply.kind, InvokeResponse::Kind::Error) << command << body.dump();
    // The reply's data is JSON text, so the message begins with a quotation mark.
    EXPECT_TRUE(reply.data.starts_with("\"invalid args `")) << reply.data;
  }
  Invoke unknown{std::make_shared<InvokeRequest>(), "resolve_resource", Responder([](InvokeResponse) {}), {}};
  EXPECT_FALSE(handler(unknown));
}

TEST(BaseDirectoryNumbers, FollowThePageApisNumbering) {
  // Numbers run from 1 to 23; the ones just outside give a null pointer, which a caller must test
  // for before reading name or variable.
  EXPECT_EQ(base_directory_name(0), nullptr);
  EXPECT_STREQ(base_directory_name(1)->name, "Audio");
  EXPECT_STREQ(base_directory_name(11)->variable, "$RESOURCE");
  EXPECT_STREQ(base_directory_name(19)->variable, "$EXE");
  EXPECT_STREQ(base_directory_name(23)->name, "Template");
  EXPECT_EQ(base_directory_name(24), nullptr);
}

}  // namespace
}  // namespace halvo::window
