/*
 * Checks how an IPC call sent as a POST request is parsed or refused, and how the answers to it
 * are built. Most parsing tests start from `post()`, whose unchanged result is accepted, and alter
 * only what a case is about, so a failure points at that one difference. Refusals are mostly
 * compared by exact text, which pins both the wording and the order of the checks. The number
 * reader, the media type reader and the header lookup have tables of their own, and the response
 * builders come last, read through the local `header` helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/ipc_request.hpp"
#include "tests/unit/bridge_test_support.hpp"

namespace halvo::bridge {
namespace {

using nlohmann::json;

// Header changes on top of a valid request: a value replaces the header
// of that name (or adds it), nothing removes it.
using Change = std::pair<std::string, std::optional<std::string>>;

// With no arguments this must stay a request that the parser accepts, since the tests treat any
// refusal as the effect of their own changes. The callback 11, the error id 12 and the key are
// repeated as literals in the accepted-request test, so they change together.
shell::SchemeRequest post(const std::vector<Change>& changes = {},
                          std::string body = R"({"name":"Ada"})") {
  shell::SchemeRequest request{
      .webview_label = "main",
      .method = "POST",
      .uri = "ipc://localhost/greet",
      .headers = {{"Content-Type", "application/json"},
                  {"Shell-Invoke-Key", "k3y"},
                  {"Origin", "https://app.halvo.test"},
                  {"Shell-Callback", "11"},
                  {"Shell-Error", "12"}},
      .body = std::move(body)};
  // Changes apply in turn to the list as already changed, so a later one for the same name wins.
  // Removing `Content-Type` and then setting it to `garbage` ends with `garbage`.
  for (const auto& [name, value] : changes) {
    auto& headers = request.headers;
    // Names are matched here by exact case, unlike in the parser. A change must spell the name as
    // the defaults do: `content-type` would be added as a second header instead of replacing the
    // first.
    auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
    if (!value) {
      // Removing a name that is not in the list has no effect, so lists of changes can be combined
      // freely.
      if (it != headers.end()) headers.erase(it);
    } else if (it != headers.end()) {
      it->second = *value;
    } else {
      headers.emplace_back(name, *value);
    }
  }
  return request;
}

// Typed as the optional itself, so it fits both the second half of a `Change` and the
// `content_type` column of the body table.
const std::optional<std::string> kRemove = std::nullopt;

// Cases with two faults fix which check runs first. The pinned order is the syntax of the content
// type, the invoke key, the origin, the callback, the error id, and last whether the content type
// is one that is read. Within one header, plain text is required before the value is interpreted:
// a callback of `1` followed by 0x7F is reported as not a string, not as not numeric.
TEST(ParseIpcPost, RefusalsInOrderOfPrecedence) {
  struct Case {
    const char* what;
    std::vector<Change> changes;
    std::string expected;
  };
  // `Content-Type` stays in place, so a request with only these removals passes the first check
  // and fails at the key.
  const std::vector<Change> no_headers = {{"Shell-Invoke-Key", kRemove}, {"Origin", kRemove},
                                          {"Shell-Callback", kRemove}, {"Shell-Error", kRemove}};
  // The first list is taken by value, so `no_headers` is unchanged for the cases after it. The
  // second list goes behind it and therefore wins for a name in both.
  auto with = [](std::vector<Change> a, const std::vector<Change>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The groups follow the order of the checks, so a new case belongs beside the message it
  // expects. 4294967296 is 2^32, one more than a 32-bit number can hold.
  const Case cases[] = {
      {"content type that does not parse", {{"Content-Type", "garbage"}}, "unknown content type"},
      {"content type checked before any header", with(no_headers, {{"Content-Type", "garbage"}}),
       "unknown content type"},
      {"content type without subtype", {{"Content-Type", "application/"}}, "unknown content type"},
      {"content type parameter without value", {{"Content-Type", "application/json; charset"}},
       "unknown content type"},

      {"no key", {{"Shell-Invoke-Key", kRemove}}, "missing Shell-Invoke-Key header"},
      {"no key and no origin: the key comes first", {{"Shell-Invoke-Key", kRemove}, {"Origin", kRemove}},
       "missing Shell-Invoke-Key header"},
      {"no headers at all", no_headers, "missing Shell-Invoke-Key header"},
      {"key with a control byte", {{"Shell-Invoke-Key", "k\x7fy"}},
       "Shell invoke key header value must be a string"},
      {"key with non-ASCII text", {{"Shell-Invoke-Key", "cl\xc3\xa9"}},
       "Shell invoke key header value must be a string"},
      {"bad key before missing origin", {{"Shell-Invoke-Key", "\x01"}, {"Origin", kRemove}},
       "Shell invoke key header value must be a string"},

      {"no origin", {{"Origin", kRemove}}, "missing Origin header"},
      {"no origin before a bad callback", {{"Origin", kRemove}, {"Shell-Callback", "x"}},
       "missing Origin header"},
      {"origin with a control byte", {{"Origin", "https://app.halvo.test\x01"}},
       "Origin header value must be a string"},
      {"origin with non-ASCII text", {{"Origin", "https://h\xc3\xa9.test"}},
       "Origin header value must be a string"},
      {"opaque origin", {{"Origin", "null"}}, "Origin header is not a valid URL"},
      {"origin that is not a URL", {{"Origin", "app.halvo.test"}}, "Origin header is not a valid URL"},
      {"empty origin", {{"Origin", ""}}, "Origin header is not a valid URL"},

      {"no callback", {{"Shell-Callback", kRemove}}, "missing Shell-Callback header"},
      {"no callback before no error", {{"Shell-Callback", kRemove}, {"Shell-Error", kRemove}},
       "missing Shell-Callback header"},
      {"callback with a control byte", {{"Shell-Callback", "1\x7f"}},
       "Shell callback header value must be a string"},
      {"negative callback", {{"Shell-Callback", "-7"}}, "Shell callback header value must be a numeric string"},
      {"callback past 32 bits", {{"Shell-Callback", "4294967296"}},
       "Shell callback header value must be a numeric string"},
      {"empty callback", {{"Shell-Callback", ""}}, "Shell callback header value must be a numeric string"},
      {"callback with a suffix", {{"Shell-Callback", "7a"}},
       "Shell callback header value must be a numeric string"},
      {"callback with a leading space", {{"Shell-Callback", " 7"}},
       "Shell callback header value must be a numeric string"},
      {"bad callback before no error", {{"Shell-Callback", "x"}, {"Shell-Error", kRemove}},
       "Shell callback header value must be a numeric string"},

      {"no error id", {{"Shell-Error", kRemove}}, "missing Shell-Error header"},
      {"error id with non-ASCII text", {{"Shell-Error", "\xc3\xa9"}}, "Shell error header value must be a string"},
      {"negative error id", {{"Shell-Error", "-7"}}, "Shell error header value must be a numeric string"},
      {"error id past 32 bits", {{"Shell-Error", "4294967296"}},
       "Shell error header value must be a numeric string"},
      {"error id with a trailing space", {{"Shell-Error", "7 "}},
       "Shell error header value must be a numeric string"},

      {"a type that is not read", {{"Content-Type", "text/plain"}}, "content type text/plain is not implemented"},
      {"an unknown type is reported after the headers", {{"Content-Type", "text/plain"}, {"Shell-Error", kRemove}},
       "missing Shell-Error header"},
  };
  for (const auto& c : cases) {
    // The body is the default valid JSON in all of these cases, so no refusal here can come from
    // reading it.
    auto parsed = parse_ipc_post(post(c.changes));
    // An assertion that ends the test, because `error()` on the next line has a meaning only for a
    // refused request.
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error(), c.expected) << c.what;
  }
}

// The wording of the reader's message is left open. The test asks only that there is one, that it
// is not a header refusal, and that the library's prefix has been taken off.
TEST(ParseIpcPost, JsonBodyThatDoesNotParseGivesTheReadersMessage) {
  // Getting one of these back would mean the request was refused before its body was reached, and
  // the case would say nothing about the reader.
  const std::vector<std::string> known = {"unknown content type", "missing Shell-Invoke-Key header",
                                          "missing Origin header", "missing Shell-Callback header",
                                          "missing Shell-Error header"};
  // The default content type is JSON, so each text goes to the JSON reader. An empty body is
  // refused rather than read as null, and so is a complete value with text after it.
  for (const std::string body : {"", "{", R"({"name":})", "nul", "[1,]", "{} extra"}) {
    auto parsed = parse_ipc_post(post({}, body));
    ASSERT_FALSE(parsed) << body;
    EXPECT_FALSE(parsed.error().empty()) << body;
    EXPECT_EQ(std::count(known.begin(), known.end(), parsed.error()), 0) << parsed.error();
    // Messages of nlohmann exceptions begin with a bracketed name and number, which the page is
    // not meant to see.
    EXPECT_FALSE(parsed.error().starts_with("[json.exception")) << parsed.error();
  }
  // Headers are checked before the body is read.
  auto parsed = parse_ipc_post(post({{"Shell-Callback", kRemove}}, "{"));
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "missing Shell-Callback header");
}

TEST(ParseIpcPost, AcceptedRequestCarriesEverythingThePageSent) {
  // The additional header shows that headers the parser has no use for are handed on too.
  auto request = post({{"X-Extra", "kept"}});
  // `%3A` is a colon and `%7C` a vertical bar, so the path decodes to the command expected below.
  request.uri = "ipc://localhost/plugin%3Aopener%7Copen_url";
  auto parsed = parse_ipc_post(request);
  // The text after a passing assertion is not evaluated, so `error()` is called only when there is
  // one.
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->cmd, "plugin:opener|open_url");
  EXPECT_EQ(parsed->callback, 11u);
  EXPECT_EQ(parsed->error, 12u);
  EXPECT_EQ(parsed->invoke_key, "k3y");
  // The origin is kept as a parsed URL, whose text gains the `/` path that the header did not
  // have.
  EXPECT_EQ(parsed->origin.to_string(), "https://app.halvo.test/");
  // nlohmann reads a braced list of pairs that start with a string as an object, so this is
  // `{"name":"Ada"}` and not an array.
  EXPECT_EQ(parsed->body, InvokeBody(json{{"name", "Ada"}}));
  EXPECT_EQ(parsed->headers, request.headers);
  EXPECT_EQ(parsed->webview_label, "main");
}

// Sends the accepted extremes through the whole parser, in both headers, to show that the two
// follow the same number rules. The largest value is 2^32 - 1, or 4294967295.
TEST(ParseIpcPost, CallbackIdentifiersAtTheirLimits) {
  struct Case {
    std::string callback, error;
    std::uint32_t expected_callback, expected_error;
  };
  const Case cases[] = {
      {"+7", "0", 7, 0},
      {"4294967295", "+4294967295", 4294967295u, 4294967295u},
      {"007", "00", 7, 0},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ipc_post(post({{"Shell-Callback", c.callback}, {"Shell-Error", c.error}}));
    ASSERT_TRUE(parsed) << c.callback << " " << c.error << ": " << parsed.error();
    EXPECT_EQ(parsed->callback, c.expected_callback);
    EXPECT_EQ(parsed->error, c.expected_error);
  }
}

// A content type that is missing or not plain ASCII text counts as none, and the body is kept as
// bytes. That differs from plain text which is no media type, such as `garbage`, which refuses the
// request.
TEST(ParseIpcPost, ContentTypeDecidesHowTheBodyIsRead) {
  struct Case {
    const char* what;
    std::optional<std::string> content_type;
    std::string body;
    InvokeBody expected;
  };
  // The length is given because the text holds a zero byte, at which a string built from the
  // literal alone would end. The four bytes are neither JSON nor UTF-8, so getting them back
  // unchanged shows that they were not interpreted.
  const std::string bytes("{\x00\xff\"", 4);
  // The first case sends valid JSON without a content type and must get its 7 bytes back, not an
  // object. In the charset case the raw literal holds the JSON escape for é, while the expected
  // value holds the letter itself.
  const Case cases[] = {
      {"no content type: bytes", kRemove, R"({"a":1})", RawBytes{R"({"a":1})"}},
      {"octet stream", "application/octet-stream", bytes, RawBytes{bytes}},
      {"octet stream in capitals with a parameter", "Application/Octet-Stream; x=y", bytes, RawBytes{bytes}},
      {"a content type that is not text is ignored", "application/json\x01", bytes, RawBytes{bytes}},
      {"a non-ASCII content type is ignored", "text/pl\xc3\xa4in", bytes, RawBytes{bytes}},
      {"json", "application/json", "[1,2]", json::array({1, 2})},
      {"json with a charset", "application/json; charset=utf-8", R"({"a":"\u00e9"})", json{{"a", "\u00e9"}}},
      {"json with a quoted charset and spaces", "  application/JSON ;charset=\"utf-8\" ", "null", json(nullptr)},
      {"empty raw body", "application/octet-stream", "", RawBytes{""}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ipc_post(post({{"Content-Type", c.content_type}}, c.body));
    ASSERT_TRUE(parsed) << c.what << ": " << parsed.error();
    EXPECT_EQ(parsed->body, c.expected) << c.what;
  }
}

TEST(ParseIpcPost, HeaderNamesIgnoreCase) {
  shell::SchemeRequest request = post();
  // The list is replaced as a whole, because `post` would add these spellings beside the defaults.
  request.headers = {{"content-type", "application/json"},
                     {"SHELL-INVOKE-KEY", "k3y"},
                     {"origin", "https://app.halvo.test"},
                     {"shell-callback", "3"},
                     {"Shell-ERROR", "4"}};
  auto parsed = parse_ipc_post(request);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->invoke_key, "k3y");
  EXPECT_EQ(parsed->callback, 3u);
  EXPECT_EQ(parsed->error, 4u);
  EXPECT_EQ(parsed->body, InvokeBody(json{{"name", "Ada"}}));
  // Names are handed on spelled as they were sent; only the lookup ignores case.
  EXPECT_EQ(parsed->headers, request.headers);
}

// The command is the path without its leading slash, query and fragment. Bytes that are not UTF-8
// after decoding become U+FFFD instead of causing a refusal, and an empty path is accepted as an
// empty command.
TEST(ParseIpcPost, CommandNameIsTheDecodedPath) {
  struct Case {
    std::string uri;
    std::string cmd;
  };
  const Case cases[] = {
      {"ipc://localhost/greet", "greet"},
      {"ipc://localhost/plugin%3Aopener%7Copen_url", "plugin:opener|open_url"},
      {"ipc://localhost/plugin:opener|open_url", "plugin:opener|open_url"},
      {"ipc://localhost/greet?x=1#y", "greet"},
      {"ipc://localhost/caf%C3%A9", "caf\u00e9"},
      {"ipc://localhost/%FF", "\uFFFD"},
      {"ipc://localhost/a%FFb", "a\uFFFDb"},
      {"ipc://localhost/", ""},
  };
  for (const auto& c : cases) {
    auto request = post();
    request.uri = c.uri;
    auto parsed = parse_ipc_post(request);
    ASSERT_TRUE(parsed) << c.uri << ": " << parsed.error();
    EXPECT_EQ(parsed->cmd, c.cmd) << c.uri;
  }
}

// Accepts one optional plus sign followed by ASCII digits whose value fits in 32 bits. `-0` is
// refused for its sign, although its value would fit.
TEST(ParseCallbackId, Table) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"0", 0u},           {"7", 7u},      {"+7", 7u},          {"4294967295", 4294967295u},
      {"0007", 7u},        {"", {}},       {"+", {}},           {"++7", {}},
      {"-0", {}},          {"-7", {}},     {"4294967296", {}},  {"99999999999999999999999", {}},
      {"7a", {}},          {" 7", {}},     {"7 ", {}},          {"1.0", {}},
      {"0x10", {}},        {"\xd9\xa3", {}},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& c : cases) EXPECT_EQ(parse_callback_id(c.text), c.expected) << "'" << c.text << "'";
}

// Zero padding does not change the number, however long it is.
TEST(ParseCallbackId, LongZeroPaddingIsStillTheNumber) {
  // 21 characters are more than even the largest 64-bit number needs, so a reader that limits the
  // length instead of the value fails here.
  EXPECT_EQ(parse_callback_id(std::string(20, '0') + "7"), 7u);
  EXPECT_EQ(parse_callback_id("+" + std::string(30, '0') + "4294967295"), 4294967295u);
}

// The essence is the type and subtype in lower case, without outer spaces and parameters. The
// parameters must still be well formed, or the whole text is refused.
TEST(ParseMediaType, Table) {
  struct Case {
    std::string text;
    std::optional<std::string> essence;
  };
  // In the `note` case neither the semicolon nor the escaped quote ends the quoted value. A lone
  // semicolon at the end is accepted, while a parameter without a name or without `=` is not.
  const Case cases[] = {
      {"application/json", "application/json"},
      {"Application/JSON", "application/json"},
      {"  text/plain  ", "text/plain"},
      {"application/json; charset=utf-8", "application/json"},
      {"application/json;charset=\"utf-8\"; q=1", "application/json"},
      {"application/json; note=\"a;b\\\"c\"", "application/json"},
      {"application/vnd.api+json", "application/vnd.api+json"},
      {"text/plain;", "text/plain"},
      {"garbage", {}},
      {"", {}},
      {"/json", {}},
      {"application/", {}},
      {"appli cation/json", {}},
      {"application/json/x", {}},
      {"application/json; charset", {}},
      {"application/json; charset=\"utf-8", {}},
      {"application/json; charset=utf 8", {}},
      {"application/json; =x", {}},
  };
  for (const auto& c : cases) {
    auto got = parse_media_type(c.text);
    EXPECT_EQ(got ? std::optional(got->essence) : std::nullopt, c.essence) << "'" << c.text << "'";
  }
}

// Two headers share the name in different case, and the earlier one, with value 2, is found. The
// last two lookups are shorter and longer than the stored name, so comparing only the common part
// would be caught.
TEST(FindHeader, FirstOfTheNameWithoutRegardToCase) {
  shell::Headers headers = {{"A", "1"}, {"shell-channel-id", "2"}, {"Shell-Channel-Id", "3"}};
  ASSERT_NE(find_header(headers, "SHELL-CHANNEL-ID"), nullptr);
  EXPECT_EQ(*find_header(headers, "SHELL-CHANNEL-ID"), "2");
  EXPECT_EQ(find_header(headers, "Shell-Channel"), nullptr);
  EXPECT_EQ(find_header(headers, "Shell-Channel-Ids"), nullptr);
}

// --- responses -------------------------------------------------------------

std::optional<std::string> header(const shell::SchemeResponse& response, std::string_view name) {
  const std::string* value = find_header(response.headers, name);
  // An absent header becomes an empty optional, distinct from an empty value. The value is copied,
  // so the result outlives a temporary response.
  return value ? std::optional(*value) : std::nullopt;
}

// An error from a command still has status 200 and is told apart by `Shell-Response`. Status 500
// marks a failure answer, which is plain text without that header.
TEST(IpcResponses, StatusTypeAndBody) {
  struct Case {
    const char* what;
    shell::SchemeResponse response;
    int status;
    std::optional<std::string> content_type;
    std::optional<std::string> shell_response;
    std::string body;
  };
  const std::string raw("\x00\x01\xff", 3);
  const Case cases[] = {
      {"ok JSON", ipc_reply_response(InvokeResponse::ok(json{{"a", 1}})), 200, "application/json", "ok",
       R"({"a":1})"},
      {"ok raw", ipc_reply_response(InvokeResponse::ok_raw(raw)), 200, "application/octet-stream", "ok", raw},
      {"error", ipc_reply_response(InvokeResponse::error("Command x not found")), 200, "application/json",
       "error", "\"Command x not found\""},
      {"failure", ipc_failure_response("missing Origin header"), 500, "text/plain", std::nullopt,
       "missing Origin header"},
      {"options", ipc_options_response(), 200, std::nullopt, std::nullopt, ""},
      {"other method", ipc_method_not_allowed_response(), 405, "text/plain", std::nullopt,
       "only POST and OPTIONS are allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.response.status, c.status);
    EXPECT_EQ(header(c.response, "Content-Type"), c.content_type);
    EXPECT_EQ(header(c.response, "Shell-Response"), c.shell_response);
    EXPECT_EQ(c.response.body, c.body);
    // Every answer lets the page read it and its Shell-Response header.
    EXPECT_EQ(header(c.response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(c.response, "Access-Control-Expose-Headers"), "Shell-Response");
  }
  // Browsers ask with OPTIONS before a cross-origin request with custom headers, and this answer
  // must allow those headers.
  EXPECT_EQ(header(ipc_options_response(), "Access-Control-Allow-Headers"), "*");
}

}  // namespace
}  // namespace halvo::bridge
