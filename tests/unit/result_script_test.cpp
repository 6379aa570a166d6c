/*
 * Checks the JavaScript text that carries a result back to a page. json_value_expression leaves a
 * JSON value as a literal or, for large objects and arrays, wraps it in JSON.parse.
 * run_callback_script puts such an expression into a callback call, and answer_script picks
 * between that form and a call with one JSON argument. The helpers build texts of an exact size
 * and their expected wrapped form, and two tests also run the scripts in node when it is
 * installed.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "bridge/result_script.hpp"
#include "shell/shell.hpp"
#include "tests/unit/bridge_test_support.hpp"

namespace halvo::bridge {
namespace {

using nlohmann::json;
using testing_support::kFakePageInternals;
using testing_support::node_available;
using testing_support::run_node;

// Text inside a JSON string with both characters the wrapped form escapes,
// and the same text as it must appear inside JSON.parse('...').
constexpr std::string_view kTrickyText = R"(it's \"q\" C:\\dir)";
// Each backslash is doubled and the single quote gains one, while double quotes are left alone.
// That makes 23 characters out of 18.
constexpr std::string_view kTrickyEscaped = R"(it\'s \\"q\\" C:\\\\dir)";

// A JSON text of exactly `size` bytes: open + string with the tricky text,
// padded with 'a' + close.
std::string json_text_of_size(std::size_t size, std::string_view open = "[", std::string_view close = "]") {
  // The size must cover the opening, the tricky text and the ending, since the unsigned
  // subtraction below would wrap. For size 100 and "[" the text starts at 20 characters, the tail
  // takes 2, and 78 letters of padding fill the gap.
  std::string text = std::string(open) + "\"" + std::string(kTrickyText);
  std::size_t tail = 1 + close.size();
  text.append(size - text.size() - tail, 'a');
  text += "\"";
  text += close;
  EXPECT_EQ(text.size(), size);
  return text;
}

// What json_text_of_size gives, wrapped by hand.
std::string wrapped(const std::string& text) {
  std::string body = text;
  // Only the first match is replaced, which is enough for texts from json_text_of_size: they hold
  // the tricky text once and nothing else that needs escaping.
  body.replace(body.find(kTrickyText), kTrickyText.size(), kTrickyEscaped);
  return "JSON.parse('" + body + "')";
}

TEST(JsonValueExpression, LargeObjectsAndArraysAreParsedFromAString) {
  struct Case {
    const char* what;
    std::string text;
    bool wrap;
  };
  // The threshold itself still counts as small. Strings and numbers stay literal at any of these
  // lengths; only objects and arrays are wrapped.
  const Case cases[] = {
      {"array at the threshold", json_text_of_size(kJsonParseThreshold), false},
      {"array one past it", json_text_of_size(kJsonParseThreshold + 1), true},
      {"object at the threshold", json_text_of_size(kJsonParseThreshold, "{\"k\":", "}"), false},
      {"object one past it", json_text_of_size(kJsonParseThreshold + 1, "{\"k\":", "}"), true},
      {"much larger array", json_text_of_size(200000), true},
      {"small array", R"(["it's"])", false},
      {"long string", json_text_of_size(kJsonParseThreshold + 1, "", ""), false},
      {"very long string", json_text_of_size(100000, "", ""), false},
      {"long number", std::string(kJsonParseThreshold + 5, '7'), false},
  };
  for (const auto& c : cases) {
    std::string expression = json_value_expression(c.text);
    if (c.wrap) {
      EXPECT_EQ(expression, wrapped(c.text)) << c.what;
    } else {
      EXPECT_EQ(expression, c.text) << c.what;
    }
  }
}

TEST(JsonValueExpression, WrappedFormsAtTheSizeLimitStayPlain) {
  // The limit is on the wrapped text, escapes included.
  const std::string text = json_text_of_size(kJsonParseThreshold + 1);
  const std::string wrapped_form = wrapped(text);
  // The wrapped form must be shorter than the limit, so an equal limit keeps the literal. Here it
  // is 19 characters longer than the text: 5 added by escapes, 12 for the opening and 2 for the
  // end. A limit that just covers the plain text is therefore not enough.
  EXPECT_EQ(json_value_expression(text, wrapped_form.size()), text);
  EXPECT_EQ(json_value_expression(text, wrapped_form.size() + 1), wrapped_form);
  EXPECT_EQ(json_value_expression(text, text.size() + 1), text);
  EXPECT_EQ(json_value_expression(text, kMaxWrappedScript), wrapped_form);
}

TEST(BytesAsJsonArray, Table) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // Bytes above 127 must appear as unsigned values, so 0xff gives 255 and not -1. The row that
  // begins with a zero byte passes its length, or the string would end up empty.
  const Case cases[] = {
      {"", "[]"},
      {"A", "[65]"},
      {std::string("\x00\x7f\x80\xff", 4), "[0,127,128,255]"},
      {"\r\n", "[13,10]"},
  };
  for (const auto& c : cases) {
    std::string got = bytes_as_json_array(c.bytes);
    EXPECT_EQ(got, c.expected);
    // It is a JSON array of the byte values.
    json parsed = json::parse(got);
    ASSERT_EQ(parsed.size(), c.bytes.size());
    for (std::size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(parsed[i], static_cast<unsigned char>(c.bytes[i]));
  }
}

TEST(RunCallbackScript, CallsTheCallbackWithTheExpression) {
  // The id is written as an unsigned 32-bit number, up to its largest value, and the expression
  // goes in unquoted.
  EXPECT_EQ(run_callback_script(0, "null"), "window.__SHELL_INTERNALS__.runCallback(0, null)");
  EXPECT_EQ(run_callback_script(4294967295u, "JSON.parse('[1]')"),
            "window.__SHELL_INTERNALS__.runCallback(4294967295, JSON.parse('[1]'))");
}

// The wrapped form, run by a JavaScript engine, must give back the value.
TEST(JsonValueExpression, NodeReadsBackTheSameValue) {
  if (!node_available()) GTEST_SKIP() << "node is not installed";
  // The padding alone is as long as the threshold, so the whole object is past it and must take
  // the wrapped form.
  json value = {{"quote", "it's"},
                {"backslashes", "C:\\dir\\"},
                {"escapes", "line\nbreak\ttab \"q\" \u0001"},
                {"unicode", "Zo\u00eb \u674e \U0001F600 \u2028\u2029"},
                {"html", "</script><!--"},
                {"nested", {{"list", {1, -2.5, true, nullptr}}}},
                {"padding", std::string(kJsonParseThreshold, 'x')}};
  std::string text = value.dump();
  std::string expression = json_value_expression(text);
  ASSERT_TRUE(expression.starts_with("JSON.parse('"));

  std::string script = run_callback_script(42, expression);
  auto output = run_node(std::string(kFakePageInternals) + script + ";\nreport();\n");
  ASSERT_TRUE(output);
  EXPECT_EQ(json::parse(*output), json::array({json::array({"runCallback", 42, value})}));
}

// Values read as literals go as one JSON argument; large objects and arrays
// keep the JSON.parse form. Either way node reads back the same value.
TEST(AnswerScript, OneJsonArgumentUnlessTheValueIsWrapped) {
  const std::string big_array = json_text_of_size(kJsonParseThreshold + 1);
  const std::string big_string = "\"" + std::string(kJsonParseThreshold + 10, 's') + "\"";
  struct Case {
    std::string json_text;
    std::string script;
  };
  // The long string is past the threshold but is not an object or array, so it still goes as one
  // JSON argument; the big array alone takes the callback form.
  const Case cases[] = {
      {"null", "window.__SHELL_INTERNALS__.native.answer([0,null])"},
      {"{\"a\":[1,\"\\u2028\"]}", "window.__SHELL_INTERNALS__.native.answer([0,{\"a\":[1,\"\\u2028\"]}])"},
      {big_string, "window.__SHELL_INTERNALS__.native.answer([0," + big_string + "])"},
      {big_array, run_callback_script(0, json_value_expression(big_array))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_script(0, c.json_text), c.script);
    // A wrapped value ends its script with the quote and two brackets that close JSON.parse and
    // the call, so exactly one of the two signs must hold for each row.
    EXPECT_EQ(c.script.starts_with(shell::kGuardedCallPrefix), !c.script.ends_with("'))"));
  }
  EXPECT_EQ(answer_script(4294967295u, "7"), "window.__SHELL_INTERNALS__.native.answer([4294967295,7])");

  // The text comparisons come before this skip, so they run without node as well.
  if (!node_available()) GTEST_SKIP() << "node is not installed";
  std::string scripts = std::string(kFakePageInternals);
  json expected = json::array();
  // The row index serves as the callback id, which ties each reported call to its row. Both script
  // forms are expected to arrive as runCallback.
  for (std::uint32_t id = 0; id < std::size(cases); ++id) {
    scripts += answer_script(id, cases[id].json_text) + ";\n";
    expected.push_back(json::array({"runCallback", id, json::parse(cases[id].json_text)}));
  }
  auto output = run_node(scripts + "report();\n");
  ASSERT_TRUE(output);
  EXPECT_EQ(json::parse(*output), expected);
}

}  // namespace
}  // namespace halvo::bridge
