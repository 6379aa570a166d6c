/*
 * Checks how address text becomes a URL and then a window's first address, and where a profile
 * folder lies on disk. Most tests walk a table: Url::parse gives a value or an error, and the
 * value is compared through to_string(), its normal form. References are resolved against a parsed
 * base, which the initial address needs as well. Table rows are independent of each other, while
 * the LastUrl test depends on the order of its inputs and the last test works on real folders.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include <unistd.h>

#include "base/last_url.hpp"
#include "base/idna.hpp"
#include "base/url.hpp"
#include "window/initial_address.hpp"
#include "window/profile_folder.hpp"

namespace halvo {
namespace {


TEST(Url, ParsesAndNormalises) {
  struct Case {
    const char* input;
    const char* serialised;
    const char* host;
    int port_or_default;
  };
  const Case cases[] = {
      {"https://app.example.com/", "https://app.example.com/", "app.example.com", 443},
      {"HTTPS://App.Example.COM", "https://app.example.com/", "app.example.com", 443},
      {"https://app.example.com:443/x", "https://app.example.com/x", "app.example.com", 443},
      {"http://127.0.0.1:8745/", "http://127.0.0.1:8745/", "127.0.0.1", 8745},
      {"http://[::1]:9000/a?b#c", "http://[::1]:9000/a?b#c", "[::1]", 9000},
      {"https://user:pw@host.test/p", "https://user:pw@host.test/p", "host.test", 443},
      {"https://host.test/a/./b/../c", "https://host.test/a/c", "host.test", 443},
      {"shell://localhost/", "shell://localhost/", "localhost", -1},
      // A backslash is a slash in the authority and path of web URLs...
      {"https://evil.test\\@app.example.com/", "https://evil.test/@app.example.com/", "evil.test", 443},
      {"https:\\\\app.example.com\\x\\..\\y", "https://app.example.com/y", "app.example.com", 443},
      {"http://h.test:81\\p?q\\r#s\\t", "http://h.test:81/p?q\\r#s\\t", "h.test", 81},
      // ... but not in other schemes.
      {"shell://localhost/a\\b", "shell://localhost/a\\b", "localhost", -1},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->to_string(), c.serialised) << c.input;
    EXPECT_EQ(url->host, c.host) << c.input;
    auto port = url->port_or_default();
    EXPECT_EQ(port ? int{*port} : -1, c.port_or_default) << c.input;
  }
}

TEST(Url, RefusesWhatIsNotAnAbsoluteUrl) {
  // The first four have no scheme, and there is no base to supply one. The others fail on an empty
  // host, a port above 65535, a letter in the port, an unclosed bracket, a space in the host and a
  // scheme that starts with a digit.
  for (const char* input : {"", "index.html", "/path", "//host/", "https://", "https://h:99999/",
                            "https://h:12a/", "https://[::1/", "https://ho st/", "1http://h/"}) {
    EXPECT_FALSE(Url::parse(input)) << input;
  }
}

// Hosts, ports and the text around them as web engines read them.
TEST(Url, ReadsHostsAsBrowsersDo) {
  // Some rows turn on where the host begins. In a:b@c:d@e the last @ closes the credentials, so
  // the host is e, and the earlier @ and second colon are escaped into the password.
  struct Case {
    const char* input;
    const char* serialised;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://Bücher.Example/", "https://xn--bcher-kva.example/"},
      {"https://☃.net/", "https://xn--n3h.net/"},
      {"https://ａｐｐ．ｅｘａｍｐｌｅ/", "https://app.example/"},      // full-width forms
      {"https://a\u3002b/", "https://a.b/"},                           // ideographic full stop
      {"https://0x7f.0.0.1/", "https://127.0.0.1/"},
      {"https://127.1/", "https://127.0.0.1/"},
      {"https://2130706433/", "https://127.0.0.1/"},
      {"https://0177.0.0.1/", "https://127.0.0.1/"},
      {"https://127.0.00.1/", "https://127.0.0.1/"},
      {"https://0x/", "https://0.0.0.0/"},
      {"https://4294967295/", "https://255.255.255.255/"},
      {"https://4294967296/", nullptr},
      {"https://01770.0.0.1/", nullptr},
      {"https://1027.0.0.1/", nullptr},
      {"https://1.2.3.4.5/", nullptr},
      {"https://foo.09/", nullptr},                                     // ends in a number: must be IPv4
      {"https://09.foo/", "https://09.foo/"},
      {"https://[0:0:0:0:0:0:0:1]/", "https://[::1]/"},
      {"https://[::ffff:127.0.0.1]/", "https://[::ffff:7f00:1]/"},
      {"https://[1:0:0:2::3:0]/", "https://[1::2:0:0:3:0]/"},
      {"https://[0:0:1:0:0:2:0:0]/", "https://[::1:0:0:2:0:0]/"},
      {"https://[1::2::3]/", nullptr},
      {"https://[::1.2.3]/", nullptr},
      {"https://app%2Eexample.com/", "https://app.example.com/"},
      {"https://a%00b/", nullptr},
      {"https://a%25/", nullptr},
      {"https://evil.test\\@app.example.com/", "https://evil.test/@app.example.com/"},
      {"https://a:b@c:d@e/", "https://a:b%40c%3Ad@e/"},
      {"https:app.example.com/", "https://app.example.com/"},
      {"https:\\\\app.example.com\\x", "https://app.example.com/x"},
      {"  https://app.exa\tmple.com/\n ", "https://app.example.com/"},
      {"HTTPS://APP.EXAMPLE.COM:0443/", "https://app.example.com/"},
      {"https://app.example.com:00000000000080/", "https://app.example.com:80/"},
      {"https://app.example.com:65536/", nullptr},
      {"sc://Ñ/", "sc://%C3%91/"},                                      // other schemes: opaque hosts
      {"sc://a b/", nullptr},
      {"file://localhost/x", "file:///x"},
      {"file:///C|/x", "file:///C:/x"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    if (!c.serialised) {
      EXPECT_FALSE(url) << c.input << " read as " << (url ? url->to_string() : "");
      continue;
    }
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->to_string(), c.serialised) << c.input;
    // Normalising must be stable: the serialised text has to parse to an equal URL, so that an
    // address stored as text and read again still compares equal.
    auto again = Url::parse(url->to_string());
    ASSERT_TRUE(again) << c.serialised;
    EXPECT_EQ(again.value(), url.value()) << c.serialised;
  }
}

// Where the engines' non-transitional processing differs from a plain
// system conversion (Windows without icu.dll, where the program falls back).
TEST(Url, ReadsInternationalHostsNonTransitionally) {
  if (!idna_is_nontransitional()) GTEST_SKIP() << "this system has no non-transitional IDNA";
  const std::pair<const char*, const char*> cases[] = {
      {"https://ß.de/", "https://xn--zca.de/"},  // not mapped to "ss"
      {"https://a.\u05d0b/", nullptr},           // fails the bidirectional rule
      {"https://xn--a.com/", nullptr},           // invalid punycode
      {"https://x\u200d.com/", nullptr},         // a joiner out of context
  };
  for (const auto& [input, serialised] : cases) {
    auto url = Url::parse(input);
    if (!serialised) {
      EXPECT_FALSE(url) << input << " read as " << (url ? url->to_string() : "");
    } else {
      ASSERT_TRUE(url) << input;
      EXPECT_EQ(url->to_string(), serialised);
    }
  }
}

// Paths, queries and references, including where common libraries depart
// from the standard the engine follows.
TEST(Url, ResolvesAndSerialisesPathsAsTheStandardSays) {
  struct Case {
    const char* base;
    const char* reference;
    const char* expected;  // nullptr: refused
  };
  // A segment such as .b is an ordinary name, which the .. after it removes. At the root .. has no
  // effect, so ../..?x against sc:/a/b gives sc:/?x, and a file URL keeps its drive letter
  // likewise. A single quote in a query becomes %27 for https but stays for sc. In foo:/.//x the
  // /. must survive, or //x would be read back as a host.
  const Case cases[] = {
      {"https://h/a/b", "https://h/a/.b/../c", "https://h/a/c"},
      {"https://h/a/b", "https://h/a b/c\"d<e>f`g{h}i^j|k", "https://h/a%20b/c%22d%3Ce%3Ef%60g%7Bh%7Di%5Ej|k"},
      {"https://h/a/b", "?a b'c", "https://h/a/b?a%20b%27c"},
      {"sc://h/a", "sc://h/?a b'c", "sc://h/?a%20b'c"},
      {"https://h/a/b", "#a b`c", "https://h/a/b#a%20b%60c"},
      {"sc://h/a", "sc://h/..", "sc://h/"},
      {"sc:/a/b", "../..?x", "sc:/?x"},
      {"sc://h/a", "foo:/.//x", "foo:/.//x"},
      {"sc://h/a", "a:b ?c", "a:b%20?c"},
      {"about:blank", "x?q#f", nullptr},                      // no reference against an opaque path
      {"about:blank", "#f", "about:blank#f"},
      {"https://h/a/b", "\\\\other.test\\x", "https://other.test/x"},
      {"sc://h/a/b", "\\x", "sc://h/a/\\x"},                 // no separator in other schemes
      {"file:///C:/a/b", "/C|/y", "file:///C:/y"},
      {"file:///C:/a/b", "..", "file:///C:/"},
  };
  for (const auto& c : cases) {
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base) << c.base;
    auto url = base->resolve(c.reference);
    if (!c.expected) {
      EXPECT_FALSE(url) << c.reference << " read as " << (url ? url->to_string() : "");
      continue;
    }
    ASSERT_TRUE(url) << c.reference << ": " << url.error();
    EXPECT_EQ(url->to_string(), c.expected) << c.reference << " against " << c.base;
  }
}

// A sequence of texts as requests bring them: every answer must be the
// plain parse of its own text, whatever came before.
TEST(LastUrl, AnswersEachTextAsAFreshParseWould) {
  // One object serves the whole loop, since what it keeps between calls is under test. The order
  // covers a repeat, a change, a failure between two parses of b.test, a return to an earlier text
  // and a text that extends the one before it.
  LastUrl last;
  for (const char* text : {"https://a.test/x", "https://a.test/x", "https://b.test/", "not a url",
                           "https://b.test/", "", "https://a.test/x", "https://a.test/x?q"}) {
    auto cached = last.parse(text);
    auto fresh = Url::parse(text);
    // Both must agree on success first, because the branch below is chosen from fresh alone and
    // then reads the value or error of both.
    ASSERT_EQ(cached.ok(), fresh.ok()) << text;
    if (fresh) {
      EXPECT_EQ(cached.value(), fresh.value()) << text;
    } else {
      EXPECT_EQ(cached.error(), fresh.error()) << text;
    }
  }
}

TEST(InitialAddress, ResolvesAgainstTheFrontEnd) {
  struct Case {
    const char* base;
    shell::WebviewUrl url;
    const char* expected;
  };
  // The exact path index.html stands for the base, while ./index.html is joined and keeps the file
  // name. ../../up.html stops at the root, and //cdn.test/x takes only the scheme from the base.
  // An ExternalUrl replaces the base altogether.
  const Case cases[] = {
      // index.html loads the base itself, never base + "index.html".
      {"https://app.test/", shell::AppPath{"index.html"}, "https://app.test/"},
      {"https://app.test:8443/", shell::AppPath{"index.html"}, "https://app.test:8443/"},
      {"https://app.test/", shell::AppPath{"app/start.html"}, "https://app.test/app/start.html"},
      {"https://app.test/", shell::AppPath{"./index.html"}, "https://app.test/index.html"},
      {"https://app.test/", shell::AppPath{"../../up.html"}, "https://app.test/up.html"},
      {"https://app.test/", shell::AppPath{"/abs/page?q=1#top"}, "https://app.test/abs/page?q=1#top"},
      {"https://app.test/", shell::AppPath{"?only=query"}, "https://app.test/?only=query"},
      {"https://app.test/", shell::AppPath{"//cdn.test/x"}, "https://cdn.test/x"},
      {"https://app.test/", shell::ExternalUrl{"https://other.test/page"}, "https://other.test/page"},
      {"https://app.test/", shell::ExternalUrl{"about:blank"}, "about:blank"},
  };
  for (const auto& c : cases) {
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base);
    auto address = window::resolve_initial_address(c.url, *base);
    ASSERT_TRUE(address) << c.expected << ": " << address.error();
    EXPECT_EQ(*address, c.expected);
  }
}

TEST(InitialAddress, RefusesDataUrls) {
  auto base = Url::parse("https://app.test/");
  // The second text shows that the scheme is matched whatever its case.
  for (const char* data : {"data:text/html,<p>hi</p>", "DATA:text/plain;base64,aGk="}) {
    auto address = window::resolve_initial_address(shell::ExternalUrl{data}, *base);
    ASSERT_FALSE(address) << data;
    EXPECT_EQ(address.error(), "data URLs are not supported without the `webview-data-url` feature.");
  }
}

// A given folder is used as it stands, so the result is /data/own and not /data/own/id. The
// identifier is appended only to the user data folder, and with neither folder there is no result.
TEST(ProfileFolder, ChoosesTheWindowsFolderElseTheUserDataFolder) {
  using std::filesystem::path;
  EXPECT_EQ(window::choose_profile_folder(std::nullopt, path("/home/u/.local/share"), "com.tarn.halvo-connect"),
            path("/home/u/.local/share/com.tarn.halvo-connect"));
  EXPECT_EQ(window::choose_profile_folder(std::string("/data/own"), path("/x"), "id"), path("/data/own"));
  EXPECT_EQ(window::choose_profile_folder(std::nullopt, std::nullopt, "id"), std::nullopt);
}

TEST(ProfileFolder, CreatesParentsAndReportsTheSystemsError) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  // Removing it first clears what an earlier run with the same id left when a fatal assertion
  // returned before the clean-up at the end.
  auto root = std::filesystem::temp_directory_path() / ("halvo-profile-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  auto nested = root / "a" / "b" / "com.tarn.halvo-connect";
  ASSERT_TRUE(window::ensure_folder(nested));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_TRUE(window::ensure_folder(nested));  // existing is fine

  // A regular file in place of the parent makes creation fail even for root, which a folder
  // without write permission would not. The error is then ENOTDIR, number 20 on Linux. The stream
  // is a temporary, so it is closed before ensure_folder runs.
  auto file = root / "plain-file";
  { std::ofstream(file) << "x"; }
  auto made = window::ensure_folder(file / "profile");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Not a directory (os error 20)");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace halvo
