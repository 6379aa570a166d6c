/*
 * Checks glob compilation and matching against tables of patterns, texts and options. The match
 * tables go through one helper that compiles the pattern, matches the text and describes the row
 * on failure. Options are given when matching, not when compiling, so one pattern can appear with
 * several of them. Further tables cover patterns whose text must be kept and syntax errors with
 * their positions, and the last test uses inputs that would stall a naive backtracking matcher.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/wildcard.hpp"

namespace halvo::config {
namespace {

// Option sets the tables use: {case_sensitive, require_literal_separator,
// require_literal_leading_dot}.
constexpr GlobOptions kPlain{true, false, false};
constexpr GlobOptions kSeparators{true, true, false};
// Only a written-out "." matches a dot at the start of the text or right after a separator.
constexpr GlobOptions kDots{true, false, true};
constexpr GlobOptions kPaths{true, true, true};
constexpr GlobOptions kNoCase{false, false, false};
constexpr GlobOptions kNoCasePaths{false, true, false};

struct MatchCase {
  const char* pattern;
  const char* text;
  GlobOptions options;
  bool matches;
};

std::string describe(const MatchCase& c) {
  return std::string("\"") + c.pattern + "\" ~ \"" + c.text + "\" case_sensitive=" +
         std::to_string(c.options.case_sensitive) +
         " literal_separator=" + std::to_string(c.options.require_literal_separator) +
         " literal_leading_dot=" + std::to_string(c.options.require_literal_leading_dot);
}

void expect_matches(const std::vector<MatchCase>& cases) {
  for (const auto& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    // ASSERT returns from this helper, so one pattern that does not compile skips the rest of its
    // table. It has to come before the dereference.
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.text, c.options), c.matches) << describe(c);
  }
}

TEST(GlobPattern, StarsAndQuestionMarks) {
  expect_matches({
      {"", "", kPlain, true},
      {"", "a", kPlain, false},
      {"abc", "ab", kPlain, false},
      {"ab", "abc", kPlain, false},
      {"*", "", kPlain, true},
      {"*", "a/b", kPlain, true},
      {"*", "a/b", kSeparators, false},
      {"a*c", "abbbc", kPlain, true},
      {"a*c", "abbbd", kPlain, false},
      {"a*c", "a/b/c", kPlain, true},
      {"a*c", "a/b/c", kSeparators, false},
      {"a/*/c", "a/b/c", kSeparators, true},
      {"a/*", "a/", kSeparators, true},
      {"*.txt", "notes.txt", kSeparators, true},
      {"*.txt", "dir/notes.txt", kSeparators, false},
      {"*.txt", "dir/notes.txt", kPlain, true},
      {"*a*b*", "xxaxxbxx", kPlain, true},
      {"*a*b", "ab_", kPlain, false},
      {"?", "", kPlain, false},
      {"?", "a", kPlain, true},
      {"??", "a", kPlain, false},
      {"?", "/", kPlain, true},
      {"?", "/", kSeparators, false},
      {"?", "\\", kSeparators, false},
  });
}

TEST(GlobPattern, WholeUtf8Characters) {
  expect_matches({
      {"?", "é", kPlain, true},  // two bytes
      {"??", "é", kPlain, false},
      {"?", "€", kPlain, true},  // three bytes
      {"?", "😀", kPlain, true},  // four bytes
      {"a?c", "a€c", kPlain, true},
      {"*?", "é", kPlain, true},
      {"é", "é", kPlain, true},
      {"é", "e", kPlain, false},
      {"[é]", "é", kPlain, true},
      {"[à-ü]", "é", kPlain, true},
      {"[à-ü]", "a", kPlain, false},
      {"[!é]", "é", kPlain, false},
      {"[!a]", "é", kPlain, true},
      {"[!a][!a]", "é", kPlain, false},
      // Bytes outside a valid sequence are characters of their own.
      {"?", "\xC3", kPlain, true},
      {"?", "\xC3(", kPlain, false},
      {"??", "\xC3(", kPlain, true},
      {"?", "\xE2\x82", kPlain, false},  // cut short
      {"??", "\xE2\x82", kPlain, true},
      {"??", "\xC0\xAF", kSeparators, true},  // an overlong "/" is no separator
      {"?", "\xED\xA0\x80", kPlain, false},   // a surrogate
      {"\xC3?", "é", kPlain, false},           // a lone lead byte is not half of "é"
  });
}

// A class takes exactly one character, so even a negated one fails on empty text. "[]-a]" runs
// from 5D to 61 and so holds "_", which is 5F. With kSeparators a class does not take "/", whether
// it names the separator or negates something else.
TEST(GlobPattern, Classes) {
  expect_matches({
      {"[abc]", "b", kPlain, true},
      {"[abc]", "d", kPlain, false},
      {"[a-z]", "m", kPlain, true},
      {"[a-z]", "M", kPlain, false},
      {"[!a-z]", "M", kPlain, true},
      {"[!a-z]", "m", kPlain, false},
      {"[!abc]", "", kPlain, false},
      {"x[0-9][0-9]", "x42", kPlain, true},
      {"x[0-9][0-9]", "x4a", kPlain, false},
      {"[ab][!ab]", "ac", kPlain, true},
      {"[]]", "]", kPlain, true},
      {"[]a]", "a", kPlain, true},
      {"[]a]", "b", kPlain, false},
      {"[!]]", "]", kPlain, false},
      {"[!]]", "x", kPlain, true},
      {"[]-a]", "_", kPlain, true},  // "]" starts a range too
      {"[a-]", "-", kPlain, true},
      {"[-a]", "-", kPlain, true},
      {"[*?]", "*", kPlain, true},
      {"[*?]", "x", kPlain, false},
      {"[\\]", "\\", kPlain, true},
      {"[\\]", "/", kPlain, true},
      {"[/]", "/", kSeparators, false},
      {"[!a]", "/", kSeparators, false},
  });
}

TEST(GlobPattern, RecursiveWildcards) {
  expect_matches({
      {"**", "", kSeparators, true},
      {"**", "a", kSeparators, true},
      {"**", "a/b/c", kSeparators, true},
      {"**/c", "c", kSeparators, true},
      {"**/c", "a/b/c", kSeparators, true},
      {"**/c", "/c", kSeparators, true},
      {"**/c", "a/bc", kSeparators, false},
      {"**/c", "a/b/c/d", kSeparators, false},
      {"a/**/c", "a/c", kSeparators, true},
      {"a/**/c", "a/b/c", kSeparators, true},
      {"a/**/c", "a/b/b/c", kSeparators, true},
      {"a/**/c", "a/bc", kSeparators, false},
      {"a/**/c", "ab/c", kSeparators, false},
      {"a/**/c", "a/b/c/d", kSeparators, false},
      {"a/**/c", "a/b/c", kPlain, true},
      {"a/**", "a/", kSeparators, true},
      {"a/**", "a/b/c", kSeparators, true},
      {"a/**", "a", kSeparators, false},
      {"a/**", "b/c", kSeparators, false},
      {"a/**/b/**/c", "a/x/b/y/z/c", kSeparators, true},
      {"a/**/b/**/c", "a/x/c", kSeparators, false},
      {"**/*.txt", "n.txt", kSeparators, true},
      {"**/*.txt", "a/b/n.txt", kSeparators, true},
      {"**/*.txt", "a/b/n.md", kSeparators, false},
      {"**/**/x", "a/b/x", kSeparators, true},
  });
}

// Since a backslash in a pattern is a separator, it cannot make a wildcard literal; a class such
// as "[*?]" does that.
TEST(GlobPattern, BothSeparatorsAreInterchangeable) {
  expect_matches({
      {"a/b", "a\\b", kPlain, true},
      {"a\\b", "a/b", kPlain, true},
      {"a/b", "a_b", kPlain, false},
      {"a\\*", "a\\x", kSeparators, true},
      {"a\\*", "a*", kPlain, false},  // "\" escapes nothing
      {"a\\*", "a\\b\\c", kSeparators, false},
      {"**\\c", "a/b\\c", kSeparators, true},
      {"a\\**", "a/b\\c", kSeparators, true},
  });
}

// Only ASCII letters are folded, and folding comes before negation: "B" counts as "b", which is in
// a-c, so "[!a-c]" refuses it.
TEST(GlobPattern, AsciiCaseInsensitivity) {
  expect_matches({
      {"ABC", "abc", kPlain, false},
      {"ABC", "abc", kNoCase, true},
      {"abc", "ABC", kNoCase, true},
      {"abc", "ABD", kNoCase, false},
      {"É", "é", kNoCase, false},
      {"é", "É", kNoCase, false},
      {"[a-c]", "B", kPlain, false},
      {"[a-c]", "B", kNoCase, true},
      {"[A-C]", "b", kNoCase, true},
      {"[!a-c]", "B", kNoCase, false},
      {"[!a-c]", "D", kNoCase, true},
      {"?", "É", kNoCase, true},
  });
}

TEST(GlobPattern, LiteralLeadingDot) {
  expect_matches({
      {"*", ".hidden", kPlain, true},
      {"*", ".hidden", kDots, false},
      {".*", ".hidden", kDots, true},
      {"?x", ".x", kPlain, true},
      {"?x", ".x", kDots, false},
      {"[.]", ".", kPlain, true},
      {"[.]", ".", kDots, false},
      {"[!a]", ".", kDots, false},
      {"a*", "a.b", kDots, true},  // not a leading dot
      {"a/*", "a/.b", kDots, false},
      {"a\\*", "a\\.b", kDots, false},
      {"a/.*", "a/.b", kDots, true},
      {"*", "a/.b", kDots, false},  // a "*" that crosses separators skips no leading dot either
      {"**", ".a", kDots, false},
      {"**/x", ".git/x", kSeparators, true},
      {"**/x", ".git/x", kPaths, false},
      {"**/x", "a/.git/x", kPaths, false},
      {"a/**", "a/.b", kPaths, false},
      {"a/**", "a/b.c/d", kPaths, true},
  });
}

TEST(GlobPattern, Urls) {
  expect_matches({
      {"https://*", "https://a.test/p?q#f", kPlain, true},
      {"https://*", "https://a.test/p?q#f", kSeparators, false},
      {"https://*", "HTTPS://a.test/", kPlain, false},
      {"https://*", "http://a.test/", kPlain, false},
      {"http://*", "file:///etc/passwd", kPlain, false},
      {"http://*", "https://a.test/", kPlain, false},
      {"mailto:*", "mailto:ada@example.test", kPlain, true},
      {"mailto:*", "https://evil.test/mailto:x", kPlain, false},
      {"https://*.test/*", "https://a.test/x", kSeparators, true},
      {"https://*.test/*", "https://evil.example/a.test/x", kSeparators, false},
      {"https://*.test/*", "https://evil.example/a.test/x", kPlain, true},
  });
}

// In the nested rows "**" takes the components x and y and "*" takes B; ignoring case covers the
// drive letter, the folder and the extension alike.
TEST(GlobPattern, WindowsPaths) {
  expect_matches({
      {"C:\\Data\\*", "C:\\Data\\a.txt", kPlain, true},
      {"C:\\Data\\*", "c:\\data\\A.TXT", kPlain, false},
      {"C:\\Data\\*", "c:\\data\\A.TXT", kNoCase, true},
      {"C:\\Data\\*", "C:\\Data\\sub\\a.txt", kPlain, true},
      {"C:\\Data\\*", "C:\\Data\\sub\\a.txt", kSeparators, false},
      {"C:\\Data\\*", "C:/Data/a.txt", kSeparators, true},
      {"C:\\Data\\*", "D:\\Data\\a.txt", kNoCase, false},
      {"C:\\Data\\**", "C:\\Data\\sub\\a.txt", kSeparators, true},
      {"C:\\Data\\**\\*.txt", "c:\\data\\x\\y\\B.TXT", kNoCasePaths, true},
      {"C:\\Data\\**\\*.txt", "c:\\data\\x\\y\\B.md", kNoCasePaths, false},
  });
}

TEST(GlobPattern, CompilesValidPatternsAndKeepsTheirText) {
  // "[**]" compiles because stars inside a class are plain members, and the pattern with "**"
  // between backslashes because these bound a component too.
  for (const char* pattern : {"", "**", "**/", "/**", "a/**/b", "\\**\\", "*/*", "[!]]", "[]-a]", "[a-]",
                              "[**]", "é[à-ü]?"}) {
    auto glob = GlobPattern::compile(pattern);
    ASSERT_TRUE(glob) << pattern << ": " << glob.error();
    EXPECT_EQ(glob->text(), pattern);
  }
}

TEST(GlobPattern, SyntaxErrorsNameTheirPosition) {
  const std::string stars = "wildcards are either regular `*` or recursive `**`";
  const std::string component = "recursive wildcards must form a single path component";
  const std::string range = "invalid range pattern";
  struct ErrorCase {
    const char* pattern;
    std::size_t position;
    // Refers to the strings above, which outlive the table.
    const std::string& problem;
  };
  // Positions count from zero. A bad range is reported at its upper end: in "a[z-a]" the
  // characters are a, [, z, -, a, which gives 4. An unclosed class is reported at the pattern's
  // end, 4 for "[abc". A run of three stars reports the third, unless the second was already
  // wrong.
  const ErrorCase cases[] = {
      {"***", 2, stars},
      {"****", 2, stars},
      {"a/***", 4, stars},
      {"a**", 2, component},
      {"a***", 2, component},  // already wrong at the second "*"
      {"**b", 2, component},
      {"a/**b", 4, component},
      {"x/**.txt", 4, component},
      {"[/]**", 4, component},
      {"é**", 2, component},  // positions count characters, not bytes
      {"[", 1, range},
      {"[abc", 4, range},
      {"[]", 2, range},  // "]" right after "[" is a member, so the class is still open
      {"[!", 2, range},
      {"[!]", 3, range},
      {"a[z-a]", 4, range},
      {"[a-c][z-a]", 8, range},
      {"é[b-a]", 4, range},
      {"[é-a]", 3, range},
  };
  for (const auto& c : cases) {
    auto glob = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(glob) << c.pattern;
    EXPECT_EQ(glob.error(), "Pattern syntax error near position " + std::to_string(c.position) + ": " + c.problem)
        << c.pattern;
  }
}

TEST(GlobPattern, HostilePatternsFinish) {
  const std::string as(10'000, 'a');
  // The eight "a"s between stars can be placed in more than 10^27 ways among 10,000 letters, so
  // trying each would not finish; with no "b" in the text, no early success cuts the search short.
  auto stars = GlobPattern::compile("*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(stars);
  EXPECT_FALSE(stars->matches(as, kPlain));
  EXPECT_TRUE(stars->matches(as + "b", kPlain));

  std::string components;
  for (int i = 0; i < 5'000; ++i) components += "a/";
  // The same trap with whole components: four "a"s among 5,001 components give some 10^13 choices.
  auto recursive = GlobPattern::compile("**/a/**/a/**/a/**/a/**/b");
  ASSERT_TRUE(recursive);
  EXPECT_FALSE(recursive->matches(components + "a", kPaths));
  EXPECT_TRUE(recursive->matches(components + "b", kPaths));
}

}  // namespace
}  // namespace halvo::config
