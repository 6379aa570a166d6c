#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/invoke_message.hpp"

namespace halvo::bridge {
namespace {

using nlohmann::json;

// The fields of a message, as a page builds them, in wire order.
json fields(json options = nullptr) {
  return json::array({"plugin:opener|open_url", 11, 12, {{"url", "https://example.test/"}},
                      std::move(options), "k3y"});
}

json as_object(const json& f, bool with_options = true) {
  json object = {{"cmd", f[0]}, {"callback", f[1]}, {"error", f[2]}, {"payload", f[3]},
                 {kInvokeKeyField, f[5]}};
  if (with_options) object["options"] = f[4];
  return object;
}

shell::Headers sorted(shell::Headers headers) {
  std::sort(headers.begin(), headers.end());
  return headers;
}

TEST(ParseInvokeMessage, ObjectAndArrayFormsReadTheSameFields) {
  json options = {{"headers", {{"Shell-Channel-Id", "4"}, {"X-Other", "v"}}},
                  {"customProtocolIpcBlocked", true}};
  for (const json& message : {as_object(fields(options)), fields(options)}) {
    SCOPED_TRACE(message.dump());
    auto parsed = parse_invoke_message(message.dump());
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->cmd, "plugin:opener|open_url");
    EXPECT_EQ(parsed->callback, 11u);
    EXPECT_EQ(parsed->error, 12u);
    EXPECT_EQ(parsed->payload, (json{{"url", "https://example.test/"}}));
    EXPECT_EQ(sorted(parsed->headers), (shell::Headers{{"Shell-Channel-Id", "4"}, {"X-Other", "v"}}));
    EXPECT_TRUE(parsed->custom_protocol_ipc_blocked);
    EXPECT_EQ(parsed->invoke_key, "k3y");
  }
}

TEST(ParseInvokeMessage, OptionsMayBeAbsentOrEmpty) {
  struct Case {
    const char* what;
    json message;
  };
  const Case cases[] = {
      {"object without options", as_object(fields(), false)},
      {"object with null options", as_object(fields(nullptr))},
      {"array with null options", fields(nullptr)},
      {"empty options", fields(json::object())},
      {"null members", fields({{"headers", nullptr}, {"customProtocolIpcBlocked", nullptr}})},
      {"no headers and not blocked", fields({{"headers", json::object()}, {"customProtocolIpcBlocked", false}})},
      {"unknown option", fields({{"somethingElse", 1}})},
  };
  for (const auto& c : cases) {
    auto parsed = parse_invoke_message(c.message.dump());
    ASSERT_TRUE(parsed) << c.what << ": " << parsed.error();
    EXPECT_TRUE(parsed->headers.empty()) << c.what;
    EXPECT_FALSE(parsed->custom_protocol_ipc_blocked) << c.what;
    EXPECT_EQ(parsed->cmd, "plugin:opener|open_url") << c.what;
  }
}

TEST(ParseInvokeMessage, AnyPayloadAndTheWholeCallbackRange) {
  for (const json& payload : {json(nullptr), json::array({1}), json("text"), json(1.5)}) {
    json message = fields();
    message[1] = 0;
    message[2] = 4294967295u;
    message[3] = payload;
    auto parsed = parse_invoke_message(message.dump());
    ASSERT_TRUE(parsed) << payload.dump() << ": " << parsed.error();
    EXPECT_EQ(parsed->payload, payload);
    EXPECT_EQ(parsed->callback, 0u);
    EXPECT_EQ(parsed->error, 4294967295u);
  }
  // Members the message does not use are ignored.
  json object = as_object(fields());
  object["extra"] = {1, 2};
  EXPECT_TRUE(parse_invoke_message(object.dump()));
}

TEST(ParseInvokeMessage, MalformedMessagesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::string text;
    std::string named;  // a word the reason must contain ("" when any text will do)
  };
  auto object_without = [](const char* name) {
    json object = as_object(fields());
    object.erase(name);
    return object.dump();
  };
  auto with_field = [](std::size_t index, json value) {
    json message = fields();
    message[index] = std::move(value);
    return message.dump();
  };
  auto with_options = [](json options) { return fields(std::move(options)).dump(); };
  const Case cases[] = {
      {"empty text", "", ""},
      {"not JSON", "cmd=greet", ""},
      {"unterminated", R"({"cmd":"greet")", ""},
      {"trailing text", fields().dump() + " x", ""},
      {"a number", "5", ""},
      {"a string", "\"greet\"", ""},
      {"null", "null", ""},
      {"no cmd", object_without("cmd"), "cmd"},
      {"no callback", object_without("callback"), "callback"},
      {"no error", object_without("error"), "`error`"},
      {"no payload", object_without("payload"), "payload"},
      {"no key", object_without(kInvokeKeyField), kInvokeKeyField},
      {"array of five", json::array({"greet", 1, 2, nullptr, "k3y"}).dump(), "6"},
      {"array of seven", json::array({"greet", 1, 2, nullptr, nullptr, "k3y", 0}).dump(), "6"},
      {"empty array", "[]", "6"},
      {"cmd a number", with_field(0, 5), "cmd"},
      {"cmd null", with_field(0, nullptr), "cmd"},
      {"negative callback", with_field(1, -1), "callback"},
      {"callback past 32 bits", with_field(1, 4294967296u), "callback"},
      {"fractional callback", with_field(1, 1.5), "callback"},
      {"callback a string", with_field(1, "7"), "callback"},
      {"callback null", with_field(1, nullptr), "callback"},
      {"negative error", with_field(2, -3), "`error`"},
      {"error past 32 bits", with_field(2, 99999999999u), "`error`"},
      {"error a boolean", with_field(2, true), "`error`"},
      {"key a number", with_field(5, 7), kInvokeKeyField},
      {"key null", with_field(5, nullptr), kInvokeKeyField},
      {"options a string", with_options("x"), "options"},
      {"options an array", with_options(json::array()), "options"},
      {"headers an array", with_options({{"headers", json::array({"a", "b"})}}), "headers"},
      {"header value a number", with_options({{"headers", {{"X-Count", 1}}}}), "X-Count"},
      {"blocked a string", with_options({{"customProtocolIpcBlocked", "true"}}), "customProtocolIpcBlocked"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_invoke_message(c.text);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_FALSE(parsed.error().empty()) << c.what;
    EXPECT_NE(parsed.error().find(c.named), std::string::npos) << c.what << ": " << parsed.error();
  }
}

}  // namespace
}  // namespace halvo::bridge
