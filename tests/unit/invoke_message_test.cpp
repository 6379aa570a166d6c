/*
 * Checks how the text of an invoke message becomes its fields, or a reason for refusing it. The
 * helpers build one sample message as a six-element array and derive the object form from it, and
 * the tests change single parts and dump the result to text. The earlier tests go through
 * `parse_invoke_message` and compare against literal values or words in the error. The last two
 * set the small reader beside the full JSON reader: whatever the small one takes must equal the
 * full result, and whatever it declines must come out of the entry point just as the full reader
 * gives it. The tests share no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/invoke_message.hpp"
#include "bridge/invoke_message_fast.hpp"

namespace halvo::bridge {
namespace {

using nlohmann::json;

// The fields of a message, as a page builds them, in wire order.
json fields(json options = nullptr) {
  // Other helpers and tests use these positions by number: 0 cmd, 1 callback, 2 error, 3 payload,
  // 4 options, 5 key. Moving an element here means changing `as_object` and each `with_field`
  // index too. The payload's doubled braces hold one string-keyed pair, which the JSON library
  // turns into an object, not an array.
  return json::array({"plugin:opener|open_url", 11, 12, {{"url", "https://example.test/"}},
                      std::move(options), "k3y"});
}

// Takes the array built by `fields` and names its elements. With `with_options` false the member
// is left out entirely, which is a different text from one carrying `"options":null`; both
// spellings are tested.
json as_object(const json& f, bool with_options = true) {
  json object = {{"cmd", f[0]}, {"callback", f[1]}, {"error", f[2]}, {"payload", f[3]},
                 {kInvokeKeyField, f[5]}};
  if (with_options) object["options"] = f[4];
  return object;
}

// Works on its own copy, so the parsed message is untouched. Sorting lets a comparison ignore the
// order in which headers were read, provided the expected list is itself written in sorted order.
shell::Headers sorted(shell::Headers headers) {
  std::sort(headers.begin(), headers.end());
  return headers;
}

TEST(ParseInvokeMessage, ObjectAndArrayFormsReadTheSameFields) {
  json options = {{"headers", {{"Shell-Channel-Id", "4"}, {"X-Other", "v"}}},
                  {"customProtocolIpcBlocked", true}};
  // Both forms carry the same options, so a single set of expectations serves for both.
  for (const json& message : {as_object(fields(options)), fields(options)}) {
    SCOPED_TRACE(message.dump());
    auto parsed = parse_invoke_message(message.dump());
    // A failed ASSERT leaves the test at once, so the lines below may use the parsed value. The
    // streamed `error()` is evaluated only when the check fails.
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->cmd, "plugin:opener|open_url");
    EXPECT_EQ(parsed->callback, 11u);
    EXPECT_EQ(parsed->error, 12u);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // separate macro arguments.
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
  // Every row must give the same outcome: no headers, not blocked, and cmd still read. Null counts
  // as absent at both levels, for the options as a whole and for each member inside, and an
  // unknown option is no error.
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
  // The payload may be any JSON value, including null, which is a present payload here and not a
  // missing one.
  for (const json& payload : {json(nullptr), json::array({1}), json("text"), json(1.5)}) {
    json message = fields();
    message[1] = 0;
    // 4294967295 is 2^32 - 1, the largest id accepted. The refusal table below uses 4294967296,
    // one more, so the two tests together fix the upper limit.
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
  // Starts from the object form, since only there can a member be missing by name. Its options
  // stay present as null, so the erased member is the only defect.
  auto object_without = [](const char* name) {
    json object = as_object(fields());
    object.erase(name);
    return object.dump();
  };
  // Replaces one element of the array form and keeps the length at six, so the refusal comes from
  // the element's type or range and not from the count.
  auto with_field = [](std::size_t index, json value) {
    json message = fields();
    message[index] = std::move(value);
    return message.dump();
  };
  auto with_options = [](json options) { return fields(std::move(options)).dump(); };
  // Each row breaks one thing, so the word looked for shows that the right check refused it. The
  // reasons for the error field are matched with backticks, because the bare word could easily
  // occur in a message about something else. The wrong-length arrays must mention 6, the expected
  // count.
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
  // ASSERT_FALSE comes first because a reason can be read only from a failed parse. The reason
  // must also be non-empty, which matters for the rows that name no particular word.
  for (const auto& c : cases) {
    auto parsed = parse_invoke_message(c.text);
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_FALSE(parsed.error().empty()) << c.what;
    EXPECT_NE(parsed.error().find(c.named), std::string::npos) << c.what << ": " << parsed.error();
  }
}

// The bridge's page script writes its messages with JSON.stringify, in this
// member order; the small reader must take these and read them exactly as
// the full JSON reader does.
TEST(ParseInvokeMessage, SmallReaderTakesTheBridgesOwnMessagesAsTheFullReaderReadsThem) {
  // The key is full of punctuation that also has meaning in JSON, such as braces, brackets, colon
  // and comma. Inside a string these are plain characters, so a reader that looked for structure
  // without tracking quotes would cut the key short.
  const std::string key = R"("__SHELL_INVOKE_KEY__":"a.b-c:d+e=f^g!h/i*j?k&l<m>n()[]{}@%$#")";
  // Besides plain messages, the rows cover absent, null and empty options, nested payloads, and a
  // payload string holding brackets and an escaped quote. Escapes and non-ASCII text are accepted
  // within the payload, though the next test has them declined in cmd. The last row has whitespace
  // between tokens and the members in another order.
  const std::string taken[] = {
      R"({"cmd":"greet","callback":1,"error":2,"options":{"customProtocolIpcBlocked":true},"payload":{"name":"Ada"},)" + key + "}",
      R"({"cmd":"greet","callback":0,"error":4294967295,"payload":{},)" + key + "}",
      R"({"cmd":"x","callback":3,"error":4,"options":null,"payload":null,)" + key + "}",
      R"({"cmd":"x","callback":3,"error":4,"options":{},"payload":[1,[2,{"a":[]}]],)" + key + "}",
      R"({"cmd":"x","callback":3,"error":4,"options":{"customProtocolIpcBlocked":false},"payload":"}\"]{",)" + key + "}",
      R"({"cmd":"x","callback":3,"error":4,"options":{"customProtocolIpcBlocked":null},"payload":-1.5e3,)" + key + "}",
      R"({"cmd":"x","callback":3,"error":4,"payload":true,)" + key + "}",
      R"({"cmd":"x","callback":3,"error":4,"payload":{"s":"caf\u00e9 \\ \"q\"","t":"日本"},)" + key + "}",
      " {\n \"payload\" : { \"a\" : 1 } ,\t\"error\":4 ,\"callback\" : 3,\"cmd\":\"plugin:p|c\"," + key + "}\r\n",
  };
  for (const auto& text : taken) {
    SCOPED_TRACE(text);
    auto fast = read_invoke_message_fast(text);
    ASSERT_TRUE(fast.has_value());
    auto full = parse_invoke_message_json(text);
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(*fast, full.value());
  }
  // Agreement alone would not show an error that both readers share, so one message is also
  // checked against literal values.
  auto first = read_invoke_message_fast(taken[0]);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->cmd, "greet");
  EXPECT_EQ(first->payload, (json{{"name", "Ada"}}));
  EXPECT_TRUE(first->custom_protocol_ipc_blocked);
  EXPECT_EQ(first->invoke_key, "a.b-c:d+e=f^g!h/i*j?k&l<m>n()[]{}@%$#");
}

// Anything else the small reader leaves alone, and the full reader gives
// the answer: the same message or the same error.
TEST(ParseInvokeMessage, SmallReaderLeavesEverythingElseToTheFullReader) {
  // Splices the pieces in as raw text, so callers supply their own quotes and can pass fragments
  // that are not valid JSON, which `dump()` could not produce. The tail lands after the key and
  // before the closing brace: a tail of "," yields `"k",}`.
  auto message = [](std::string_view cmd, std::string_view callback, std::string_view options,
                    std::string_view payload, std::string_view tail = "") {
    return std::string(R"({"cmd":)") + std::string(cmd) + R"(,"callback":)" + std::string(callback) +
           R"(,"error":2,"options":)" + std::string(options) + R"(,"payload":)" +
           std::string(payload) + R"(,"__SHELL_INVOKE_KEY__":"k")" + std::string(tail) + "}";
  };
  // Being listed here does not make a message invalid. The escaped cmd, the headers and the array
  // form are well-formed JSON that the small reader merely declines, while others, such as the
  // unclosed payload, are broken. 4294967296 has ten digits, as many as the largest valid id, so
  // counting digits is not enough to turn it down; 99999999999 is too long already.
  const std::string left[] = {
      message(R"("gr\u0065et")", "1", "null", "{}"),          // an escape in a text
      message("\"gr\xc3\xa9\"", "1", "null", "{}"),           // non-ASCII text
      message("\"a\tb\"", "1", "null", "{}"),                 // a control character
      message(R"("greet")", "01", "null", "{}"),              // leading zero
      message(R"("greet")", "1.0", "null", "{}"),             // fraction
      message(R"("greet")", "1e3", "null", "{}"),             // exponent
      message(R"("greet")", "-1", "null", "{}"),              // negative
      message(R"("greet")", "4294967296", "null", "{}"),      // past 32 bits
      message(R"("greet")", "99999999999", "null", "{}"),     // eleven digits
      message(R"("greet")", "\"1\"", "null", "{}"),           // a text
      message(R"("greet")", "1", R"({"headers":{"A":"b"}})", "{}"),
      message(R"("greet")", "1", R"({"customProtocolIpcBlocked":"yes"})", "{}"),
      message(R"("greet")", "1", R"({"customProtocolIpcBlocked":true,"x":1})", "{}"),
      message(R"("greet")", "1", "[]", "{}"),
      message(R"("greet")", "1", "null", "\xef\xbb\xbf{}"),   // byte-order mark
      message(R"("greet")", "1", "null", "{\"a\":}"),         // broken payload
      message(R"("greet")", "1", "null", "[1,2"),             // unclosed payload
      message(R"("greet")", "1", "null", "\"\xff\""),         // invalid UTF-8
      message(R"("greet")", "1", "null", "tru"),
      message(R"("greet")", "1", "null", "1 2"),
      message(R"("greet")", "1", "null", "{}", R"(,"cmd":"other")"),  // repeated member
      message(R"("greet")", "1", "null", "{}", R"(,"extra":[1])"),    // unknown member
      message(R"("greet")", "1", "null", "{}", ","),                  // trailing comma
      message(R"("greet")", "1", "null", "{}") + "x",
      message(R"("greet")", "1", "null", "{}").substr(1),
      R"({"cmd":"greet","callback":1,"error":2,"payload":{}})",           // no key
      R"(["greet",1,2,{},null,"k"])",                                    // the array form
      "", "{}", "null", "{",
  };
  for (const auto& text : left) {
    SCOPED_TRACE(text);
    // An empty result means only that the small reader declined; it carries no reason of its own.
    EXPECT_FALSE(read_invoke_message_fast(text).has_value());
    auto through = parse_invoke_message(text);
    auto full = parse_invoke_message_json(text);
    // Success must agree before anything else is compared, since the branches below read either
    // the value or the error from both results.
    ASSERT_EQ(through.ok(), full.ok());
    if (full) {
      EXPECT_EQ(through.value(), full.value());
    } else {
      EXPECT_EQ(through.error(), full.error());
    }
  }
}

}  // namespace
}  // namespace halvo::bridge
