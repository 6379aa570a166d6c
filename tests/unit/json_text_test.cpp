#include <gtest/gtest.h>

#include <string>

#include "base/json_text.hpp"
#include "base/utf8.hpp"

namespace halvo {
namespace {

using nlohmann::json;

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(ReadJson, NestingIsLimitedBeforeAnyTreeIsBuilt) {
  EXPECT_TRUE(read_json(nested(kMaxJsonDepth)));
  auto too_deep = read_json(nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded: JSON nested deeper than 512 levels");
  // Far too deep for a recursive walk of the stack: refused, not a crash.
  std::string attack = R"({"name": )" + nested(300000) + "}";
  EXPECT_FALSE(read_json(attack));
  // Unclosed, and objects as well as arrays.
  EXPECT_FALSE(read_json(std::string(100000, '[')));
  std::string objects;
  for (int i = 0; i < 600; ++i) objects += "{\"a\":";
  EXPECT_FALSE(read_json(objects + "1" + std::string(600, '}')));
}

TEST(ReadJson, BracketsInsideStringsDoNotCount) {
  struct Case {
    std::string text;
    bool deeper;
  };
  const Case cases[] = {
      {"\"" + std::string(1000, '[') + "\"", false},
      {"[\"\\\"" + std::string(1000, '{') + "\"]", false},  // an escaped quote does not end the string
      {"[\"\\\\\"" + std::string(1000, '[') , true},        // an escaped backslash does
      {"]]]]" + nested(10), false},                          // stray closers never go below zero
  };
  for (const auto& c : cases) EXPECT_EQ(json_nests_deeper_than(c.text), c.deeper) << c.text.substr(0, 12);
}

TEST(ReadJson, ErrorsCarryTheReadersMessageAsValidText) {
  for (const std::string text : {"", "{", "[1,]", "\"\xC3\"", "\"\xFF\xFE\"", "{\"a\":\"\xED\xA0\x80\"}"}) {
    auto read = read_json(text);
    ASSERT_FALSE(read) << text;
    EXPECT_FALSE(read.error().starts_with("[json.exception")) << read.error();
    EXPECT_EQ(utf8_lossy(read.error()), read.error()) << "not valid UTF-8: " << read.error();
  }
}

TEST(ReadJson, ReadsWhatTheLibraryReadsAndWordsItsErrorsTheSame) {
  // Every kind of value and nesting, repeated member names (the last one
  // counts), numbers of each kind, escapes, and text around the value.
  const std::string readable[] = {
      "null", " true ", "false", "0", "-12", "18446744073709551615", "-9223372036854775809", "1.5e300",
      "\"a\\u00e9\\ud83d\\ude00\\n\"", "[]", "{}", "[1,[2,[3,{}]],{\"a\":[]}]",
      "{\"a\":1,\"b\":{\"c\":[true,null]},\"a\":2}", "{\"\":{\"\":[{\"x\":\"y\"}]}}", nested(kMaxJsonDepth)};
  for (const auto& text : readable) {
    auto read = read_json(text);
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(read.value(), json::parse(text)) << text;
    EXPECT_EQ(read.value().dump(), json::parse(text).dump()) << text;
  }
  // Syntax errors, and a number too large for a double.
  const std::string unreadable[] = {"", " ", "{", "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":}", "tru", "01", "1.", "-",
                                    "\"\\x\"", "\"\\ud800\"", "[] []", std::string("[1,\0]", 5), "\"\xFF\"",
                                    "1e400"};
  for (const auto& text : unreadable) {
    std::string expected;
    try {
      [[maybe_unused]] json value = json::parse(text);
    } catch (const json::exception& e) {
      expected = std::string(e.what()).substr(std::string(e.what()).find("] ") + 2);
    }
    ASSERT_FALSE(expected.empty()) << "the library read " << text;
    auto read = read_json(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), utf8_lossy(expected)) << text;
  }
}

TEST(WriteJson, TextThatIsNotUtf8IsReplacedNotThrown) {
  EXPECT_EQ(json_quote("caf\xC3"), "\"caf\xEF\xBF\xBD\"");
  EXPECT_EQ(json_quote("\xFF" "a\"b</script>"), "\"\xEF\xBF\xBD" "a\\\"b</script>\"");
  EXPECT_EQ(json_quote("é \u2028"), "\"é \u2028\"");
  EXPECT_EQ(write_json(json{{"k", std::string("\xC0\x80")}}), "{\"k\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
  EXPECT_EQ(write_json(json::array({1, "x", nullptr})), "[1,\"x\",null]");
}

TEST(Utf8Lossy, EachLongestInvalidPrefixBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xC3", r},
      {"\xE2\x82", r},                   // a cut three-byte sequence
      {"\xED\xA0\x80", r + r + r},       // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"a\xFF" "b", "a" + r + "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace halvo
