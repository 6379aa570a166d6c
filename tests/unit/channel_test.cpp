/*
 * Checks how reply bodies travel to a page, from the queue up to the finished reply script. A body
 * above the inline limit is pushed into a ChannelDataQueue, and the page gets a script that names
 * the id; the page then invokes the channel plugin's fetch command with that id in a header, and
 * the handler takes the body out of the queue. Smaller bodies are written straight into the
 * script. Queue entries are found by web view label, document number and id together, so a test
 * has to push and take with the same three values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/channel_plugin.hpp"
#include "bridge/channel_queue.hpp"
#include "bridge/result_script.hpp"
#include "bridge/transport.hpp"
#include "tests/unit/bridge_test_support.hpp"

namespace halvo::bridge {
namespace {

using nlohmann::json;
using testing_support::kFakePageInternals;
using testing_support::node_available;
using testing_support::run_node;

// The flag that comes first is `raw`: false marks the text as JSON, true marks it as plain bytes.
// The two kinds have different inline limits and reach the page in different forms.
ChannelBody json_body(std::string text) { return {false, std::move(text)}; }
ChannelBody raw_body(std::string bytes) { return {true, std::move(bytes)}; }

// A JSON array text of exactly `size` bytes.
std::string json_array_of_size(std::size_t size) {
  // Two brackets and two quotes make up the other four bytes, so a size of 8191 gets 8187 letters.
  // The size must be at least 4, because the unsigned subtraction would wrap around below that.
  std::string text = "[\"" + std::string(size - 4, 'j') + "\"]";
  EXPECT_EQ(text.size(), size);
  return text;
}

std::string bytes_of_size(std::size_t size) {
  std::string bytes(size, '\0');
  // Multiplying by 7 walks through all 256 byte values before repeating, since 7 and 256 share no
  // factor; index 37 gives 259, stored as 3. Zero bytes and bytes above 127 are thus covered, and
  // a shifted or cut body compares unequal.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
  return bytes;
}

// Spells out the expected script independently of the code that generates it, so comparisons are
// character for character and a change of spacing there must be repeated here. The id travels as a
// quoted string because it is a header value, while the callback number is a bare literal.
std::string fetch_script(std::uint32_t channel_id, std::uint32_t callback) {
  return "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { "
         "'Shell-Channel-Id': '" +
         std::to_string(channel_id) + "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(" +
         std::to_string(callback) + ", response)).catch(console.error)";
}

// --- the queue -------------------------------------------------------------

TEST(ChannelDataQueue, IdentifiersCountUpPerWebViewAndAreNotReused) {
  ChannelDataQueue queue;
  EXPECT_EQ(queue.push("main", 1, json_body("[0]")), 0u);
  EXPECT_EQ(queue.push("main", 1, json_body("[1]")), 1u);
  // The second label starts at 0 again although "main" has already used 0 and 1, so an id means
  // nothing without its web view.
  EXPECT_EQ(queue.push("other", 1, raw_body("x")), 0u);
  EXPECT_EQ(queue.push("main", 1, json_body("[2]")), 2u);

  // Taking from the middle leaves ids 0 and 2 in place, which the takes further down confirm.
  EXPECT_EQ(queue.take("main", 1, 1), json_body("[1]"));
  // A taken id is free, but the counter has moved past it.
  EXPECT_EQ(queue.push("main", 1, json_body("[3]")), 3u);
  EXPECT_EQ(queue.push("other", 1, raw_body("y")), 1u);

  EXPECT_EQ(queue.take("main", 1, 0), json_body("[0]"));
  EXPECT_EQ(queue.take("main", 1, 2), json_body("[2]"));
  EXPECT_EQ(queue.take("main", 1, 3), json_body("[3]"));
  EXPECT_EQ(queue.take("other", 1, 0), raw_body("x"));
  EXPECT_EQ(queue.take("other", 1, 1), raw_body("y"));
}

TEST(ChannelDataQueue, TakeFindsOnlyWhatIsStillQueuedForThatWebView) {
  ChannelDataQueue queue;
  // The first push yields id 0, so `id + 1` below is an id that has not been handed out.
  auto id = *queue.push("main", 1, json_body("{}"));
  struct Case {
    const char* what;
    std::string label;
    std::uint32_t id;
  };
  const Case misses[] = {
      {"unknown web view", "nosuch", id},
      {"another web view's id", "other", id},
      {"unknown id", "main", id + 1},
      {"largest id", "main", 4294967295u},
  };
  // Makes "other" a label the queue has seen, with its own id 0 already taken. Asking it for id 0
  // must then miss even though "main" still holds an entry under that number.
  queue.push("other", 1, json_body("[]"));
  queue.take("other", 1, 0);
  for (const auto& c : misses) EXPECT_EQ(queue.take(c.label, 1, c.id), std::nullopt) << c.what;

  // The misses above must not have consumed anything, so the first take still succeeds; the second
  // shows that a take removes the entry.
  EXPECT_EQ(queue.take("main", 1, id), json_body("{}"));
  EXPECT_EQ(queue.take("main", 1, id), std::nullopt) << "taken twice";
}

TEST(ChannelDataQueue, DropForgetsOneWebViewAndRestartsItsCounter) {
  ChannelDataQueue queue;
  queue.push("main", 1, json_body("[0]"));
  queue.push("main", 1, json_body("[1]"));
  auto kept = *queue.push("other", 1, raw_body("k"));
  // Dropping a web view discards its entries and its counter together, unlike a take, which leaves
  // the counter where it was. Dropping a label that was never pushed to has no effect.
  queue.drop("main");
  queue.drop("never-seen");
  EXPECT_EQ(queue.take("main", 1, 0), std::nullopt);
  EXPECT_EQ(queue.take("main", 1, 1), std::nullopt);
  EXPECT_EQ(queue.take("other", 1, kept), raw_body("k"));
  // Two ids were used before the drop, so 0 here, not 2, shows the restart.
  EXPECT_EQ(queue.push("main", 1, json_body("[again]")), 0u);
}

TEST(ChannelDataQueue, EntriesBelongToTheDocumentTheyWereQueuedFor) {
  ChannelDataQueue queue;
  auto first = *queue.push("main", 1, json_body("[\"first page\"]"));
  auto left_over = *queue.push("main", 1, json_body("[\"left over\"]"));
  // Label and id both match and only the document number differs. The miss must leave the entry in
  // the queue, because the next line takes it for document 1.
  EXPECT_EQ(queue.take("main", 2, first), std::nullopt) << "a later document asks by id";
  EXPECT_EQ(queue.take("main", 1, first), json_body("[\"first page\"]"));

  // The next document commits: what the first one left is gone, ids go on.
  queue.document_committed("main", 2);
  // Asked for under either document number, the old entry is gone: the commit removed it and did
  // not hand it to the new document.
  EXPECT_EQ(queue.take("main", 1, left_over), std::nullopt);
  EXPECT_EQ(queue.take("main", 2, left_over), std::nullopt);
  // `left_over` is 1, so this push gets 2. Unlike a drop, a commit keeps the counter, so an id the
  // earlier page knew is not given to a body of the new page.
  EXPECT_EQ(queue.push("main", 2, json_body("[2]")), left_over + 1);
  // A late reply for the first document is not queued at all.
  EXPECT_EQ(queue.push("main", 1, json_body("[\"late\"]")), std::nullopt);
  // With its brackets the body is 8193 bytes, two past the inline limit, so it would have to be
  // queued. The queue refuses it for document 1 while 2 is current, and without an id there is no
  // script to return.
  EXPECT_EQ(callback_channel_script(queue, "main", 1, 9, json_body("[" + std::string(kMaxInlineJson, '1') + "]")),
            std::nullopt);
  // Other web views keep theirs.
  auto other = *queue.push("other", 1, raw_body("o"));
  // The commit is for "main" alone; the entry of "other" was queued for document 1 and stays
  // available under that number.
  queue.document_committed("main", 3);
  EXPECT_EQ(queue.take("other", 1, other), raw_body("o"));
}

// --- callback_channel_script -----------------------------------------------

TEST(CallbackChannelScript, SmallBodiesInlineLargeOnesQueued) {
  struct Case {
    const char* what;
    ChannelBody body;
    std::optional<std::string> inline_value;  // the value handed to the callback, or queued
  };
  const std::string json_inline = json_array_of_size(kMaxInlineJson);
  const std::string raw_inline = bytes_of_size(kMaxInlineRaw);
  // The pairs sit on both sides of the limits: 8191 bytes of JSON are inline and 8192 are queued,
  // 1023 raw bytes are inline and 1024 are queued. For raw bodies `inline_value` is the JavaScript
  // expression that rebuilds the buffer, not the bytes themselves.
  const Case cases[] = {
      {"JSON at the inline limit", json_body(json_inline), json_inline},
      {"JSON one byte more", json_body(json_array_of_size(kMaxInlineJson + 1)), std::nullopt},
      {"raw at the inline limit", raw_body(raw_inline),
       "new Uint8Array(" + bytes_as_json_array(raw_inline) + ").buffer"},
      {"raw one byte more", raw_body(bytes_of_size(kMaxInlineRaw + 1)), std::nullopt},
      {"empty raw", raw_body(""), "new Uint8Array([]).buffer"},
      {"a small string", json_body("\"x\""), "\"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelDataQueue queue;
    // Uses up id 0 so that a queued body gets id 1. A script that always named 0 would otherwise
    // pass unnoticed.
    queue.push("main", 1, json_body("[occupying id 0]"));
    std::string script = callback_channel_script(queue, "main", 1, 5, c.body).value();
    if (c.inline_value) {
      // Inline raw bodies go out through `runCallback`, inline JSON through the `answer` form, so
      // the expected text depends on the body's kind as well as on the value.
      EXPECT_EQ(script, c.body.raw ? run_callback_script(5, *c.inline_value) : answer_script(5, *c.inline_value));
      // An inline body must not be queued as well, since no script would ever name its id.
      EXPECT_EQ(queue.take("main", 1, 1), std::nullopt);
    } else {
      EXPECT_EQ(script, fetch_script(1, 5));
      EXPECT_EQ(queue.take("main", 1, 1), c.body);
    }
  }
  // The cases above are derived from these constants and would follow a changed limit, so the
  // numbers themselves are pinned here.
  EXPECT_EQ(kMaxInlineJson, 8191u);
  EXPECT_EQ(kMaxInlineRaw, 1023u);
}

TEST(CallbackChannelScript, NodeRunsTheInlineAndFetchForms) {
  if (!node_available()) GTEST_SKIP() << "node is not installed";
  ChannelDataQueue queue;
  // The explicit length 3 is needed because the first byte is zero and would end a plain C string.
  // Of the three bodies only the 5000 bytes exceed their limit, so that one is queued, with id 0.
  std::string script = callback_channel_script(queue, "main", 1, 5, raw_body(std::string("\x00\x01\xff", 3))).value() +
                       ";\n" + callback_channel_script(queue, "main", 1, 6, json_body("{\"a\":[1,2]}")).value() +
                       ";\n" + callback_channel_script(queue, "main", 1, 7, raw_body(bytes_of_size(5000))).value() +
                       ";\n";
  auto output = run_node(std::string(kFakePageInternals) + script + "report();\n");
  ASSERT_TRUE(output);
  // The `invoke` entry comes before callback 7 because the call is recorded at once, while its
  // `then` step runs after the script has finished. The fake page answers with 'FETCHED', so that
  // text stands where the 5000 bytes would be.
  json expected = json::array({
      json::array({"runCallback", 5, {{"bytes", {0, 1, 255}}}}),
      json::array({"runCallback", 6, {{"a", {1, 2}}}}),
      json::array({"invoke", "plugin:__SHELL_CHANNEL__|fetch", nullptr, {{"headers", {{"Shell-Channel-Id", "0"}}}}}),
      json::array({"runCallback", 7, "FETCHED"}),
  });
  EXPECT_EQ(json::parse(*output), expected);
}

// --- the channel plugin ----------------------------------------------------

class ChannelPluginTest : public ::testing::Test {
 protected:
  // Runs the plugin's handler; returns what it returned and its replies.
  std::pair<bool, std::vector<InvokeResponse>> call(const std::string& command, shell::Headers headers,
                                                   const std::string& label = "main") {
    InvokeRequest request;
    request.cmd = "plugin:__SHELL_CHANNEL__|" + command;
    request.headers = std::move(headers);
    request.webview_label = label;
    std::vector<InvokeResponse> replies;
    // Must equal the document number the tests push with, or the handler's take would find
    // nothing.
    request.document = 1;
    // Replies are collected through a reference to a local vector, so this helper suits handlers
    // that answer before they return.
    Invoke invoke{std::make_shared<InvokeRequest>(std::move(request)), command, Responder([&](InvokeResponse r) { replies.push_back(r); }), {}};
    bool handled = definition.handler(invoke);
    return {handled, replies};
  }

  // Has to be declared before `definition`, since members are initialised in declaration order and
  // the plugin shares this queue with the tests.
  std::shared_ptr<ChannelDataQueue> queue = std::make_shared<ChannelDataQueue>();
  PluginDefinition definition = channel_plugin_definition(queue);
};

TEST_F(ChannelPluginTest, FetchHandsOverTheQueuedBodyOnce) {
  const std::string raw = bytes_of_size(2000);
  auto json_id = *queue->push("main", 1, json_body(R"({"k":"v"})"));
  auto raw_id = *queue->push("main", 1, raw_body(raw));
  auto elsewhere = *queue->push("other", 1, json_body("[9]"));

  struct Case {
    const char* what;
    shell::Headers headers;
    std::string label;
    InvokeResponse reply;
  };
  // The order matters: the second case misses because the first has taken the body. Id parsing
  // accepts a leading plus, as in "+1", but refuses text, negative numbers and 4294967296, one
  // more than 32 bits can hold. An unusable header is reported like an absent one; a well-formed
  // id with no entry gives "data not found".
  const Case cases[] = {
      {"JSON body", {{"Shell-Channel-Id", std::to_string(json_id)}}, "main",
       {InvokeResponse::Kind::OkJson, R"({"k":"v"})"}},
      {"same id again", {{"Shell-Channel-Id", std::to_string(json_id)}}, "main",
       InvokeResponse::error("data not found")},
      {"raw body, header name in lower case", {{"shell-channel-id", "+" + std::to_string(raw_id)}}, "main",
       InvokeResponse::ok_raw(raw)},
      {"another web view's id", {{"Shell-Channel-Id", std::to_string(elsewhere + 7)}}, "other",
       InvokeResponse::error("data not found")},
      {"no header", {{"X-Other", "0"}}, "main", InvokeResponse::error("missing channel id header")},
      {"garbage header", {{"Shell-Channel-Id", "zero"}}, "main", InvokeResponse::error("missing channel id header")},
      {"negative header", {{"Shell-Channel-Id", "-1"}}, "main", InvokeResponse::error("missing channel id header")},
      {"header past 32 bits", {{"Shell-Channel-Id", "4294967296"}}, "main",
       InvokeResponse::error("missing channel id header")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [handled, replies] = call("fetch", c.headers, c.label);
    EXPECT_TRUE(handled);
    EXPECT_EQ(replies, std::vector<InvokeResponse>{c.reply});
  }
  EXPECT_EQ(queue->take("other", 1, elsewhere), json_body("[9]"));
}

TEST_F(ChannelPluginTest, OtherCommandsAreNotItsOwn) {
  auto id = *queue->push("main", 1, json_body("[1]"));
  // The header carries a valid id, so a handler that accepted one of these names would take the
  // body, which the check after the loop would reveal. Returning false without a reply leaves the
  // answer to the caller.
  for (const std::string command : {"", "Fetch", "fetch2", "get"}) {
    auto [handled, replies] = call(command, {{"Shell-Channel-Id", std::to_string(id)}});
    EXPECT_FALSE(handled) << command;
    EXPECT_TRUE(replies.empty()) << command;
  }
  EXPECT_EQ(queue->take("main", 1, id), json_body("[1]"));
  EXPECT_EQ(definition.name, "__SHELL_CHANNEL__");
}

// --- replies on the page-message wire --------------------------------------

TEST(MessageReplyScript, ChoosesBetweenCallbackErrorAndChannel) {
  // Eight bytes of framing bring this to 8199, past the inline limit. It is still written as a
  // plain literal when the channel is not allowed, whereas `huge_array` then goes through
  // JSON.parse.
  const std::string big_object = "{\"k\":\"" + std::string(kMaxInlineJson, 'o') + "\"}";
  const std::string huge_array = "[\"" + std::string(kJsonParseThreshold, 'h') + "\"]";
  const std::string long_string = "\"" + std::string(kJsonParseThreshold + 10, 's') + "\"";
  const std::string raw_small("\x01\x02\xfe", 3);
  const std::string raw_big = bytes_of_size(kMaxInlineRaw + 1);
  struct Case {
    const char* what;
    InvokeResponse reply;
    bool may_use_channel;
    std::string script;
    std::optional<ChannelBody> queued;  // what a fetch of channel id 0 finds
  };
  // 11 is the success callback and 22 the error callback. Errors and strings stay out of the queue
  // even when the channel is allowed; objects, arrays and raw bytes use it once they exceed their
  // limit. Raw bytes become an ArrayBuffer through the channel but a plain number array without
  // it, so 0xfe appears as 254.
  const Case cases[] = {
      {"error", InvokeResponse::error("Command x not found"), true,
       "window.__SHELL_INTERNALS__.native.answer([22,\"Command x not found\"])", std::nullopt},
      {"large error object, no channel", {InvokeResponse::Kind::Error, huge_array}, true,
       "window.__SHELL_INTERNALS__.runCallback(22, JSON.parse('" + huge_array + "'))", std::nullopt},
      {"small object through the channel is inline", InvokeResponse::ok(json{{"a", 1}}), true,
       "window.__SHELL_INTERNALS__.native.answer([11,{\"a\":1}])", std::nullopt},
      {"large object through the channel", {InvokeResponse::Kind::OkJson, big_object}, true,
       fetch_script(0, 11), json_body(big_object)},
      {"large array through the channel", {InvokeResponse::Kind::OkJson, huge_array}, true,
       fetch_script(0, 11), json_body(huge_array)},
      {"large string never uses the channel", {InvokeResponse::Kind::OkJson, long_string}, true,
       "window.__SHELL_INTERNALS__.native.answer([11," + long_string + "])", std::nullopt},
      {"large object without the channel", {InvokeResponse::Kind::OkJson, big_object}, false,
       "window.__SHELL_INTERNALS__.native.answer([11," + big_object + "])", std::nullopt},
      {"huge array without the channel", {InvokeResponse::Kind::OkJson, huge_array}, false,
       "window.__SHELL_INTERNALS__.runCallback(11, JSON.parse('" + huge_array + "'))", std::nullopt},
      {"raw without the channel", InvokeResponse::ok_raw(raw_small), false,
       "window.__SHELL_INTERNALS__.native.answer([11,[1,2,254]])", std::nullopt},
      {"small raw through the channel", InvokeResponse::ok_raw(raw_small), true,
       "window.__SHELL_INTERNALS__.runCallback(11, new Uint8Array([1,2,254]).buffer)", std::nullopt},
      {"large raw through the channel", InvokeResponse::ok_raw(raw_big), true, fetch_script(0, 11),
       raw_body(raw_big)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh queue for each case means a queued body has id 0, and an empty take shows that the
    // reply was not queued.
    ChannelDataQueue queue;
    EXPECT_EQ(message_reply_script(c.reply, 11, 22, c.may_use_channel, queue, "main", 1), c.script);
    EXPECT_EQ(queue.take("main", 1, 0), c.queued);
  }
}

}  // namespace
}  // namespace halvo::bridge
