/*
 * Pins the values the program is configured with and checks the helpers that validate them. The
 * context tests build a context and compare its identity, front-end address, packaging and main
 * window with fixed values. The remaining tests feed tables of input to the address check, the
 * version parser and the icon loader, which report refusal through an empty or failed result, so
 * results are tested before they are opened.
 */
#include <gtest/gtest.h>

#include "config/context.hpp"
#include "config/default_icon.hpp"
#include "config/frontend_address.hpp"
#include "config/frontend_url.hpp"
#include "config/semver.hpp"

namespace halvo {
namespace {

using config::SemVer;

TEST(Context, IdentityPackageAndSecurity) {
  auto context = config::create_context(std::nullopt);
  EXPECT_EQ(context.identity.product_name, "Halvo Connect");
  EXPECT_EQ(context.identity.version, "0.1.0");
  EXPECT_EQ(context.identity.identifier, "com.tarn.halvo-connect");
  EXPECT_EQ(context.package.name, "Halvo Connect");
  // The two empty strings are the pre-release and build parts.
  EXPECT_EQ(context.package.version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(context.package.authors, "you");
  EXPECT_EQ(context.package.short_name, "halvo-connect");
  EXPECT_FALSE(context.security.content_security_policy);
  EXPECT_FALSE(context.security.dev_content_security_policy);
  EXPECT_FALSE(context.security.freeze_prototype);
  EXPECT_EQ(context.security.pattern, config::PagePattern::Brownfield);
  EXPECT_FALSE(context.security.asset_protocol);
  EXPECT_TRUE(context.with_global_page_api);
  EXPECT_EQ(context.plugin_settings, nlohmann::json::object());
  EXPECT_EQ(context.packaging.icon_files,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(context.packaging.minimum_system_versions, (std::vector<std::string>{"10.13", "15.0"}));
}

TEST(Context, FrontEndIsTheConfiguredAddressParsedTwice) {
  auto context = config::create_context(std::nullopt);
  EXPECT_EQ(context.frontend.dev_url.to_string(), config::configured_frontend_url());
  // Both members must hold the same address, in the same normalised form.
  EXPECT_EQ(context.frontend.frontend_dist, context.frontend.dev_url);
  EXPECT_EQ(context.frontend.frontend_dist.path, "/");
}

TEST(FrontendAddress, IsBroughtToTheEnginesFormOrRefused) {
  struct Case {
    const char* input;
    const char* normalised;  // nullptr: refused
  };
  // An accepted address uses https, or http when the host is loopback, and has no user, query,
  // fragment or path beyond "/". Hosts are lower-cased and put in ASCII form, and the default port
  // is dropped. In 0x7f.1 the first part is 127 and the last fills the remaining three bytes,
  // giving 127.0.0.1. Port 99999 exceeds the 16-bit maximum of 65535.
  const Case cases[] = {
      {"https://Bücher.Example/", "https://xn--bcher-kva.example/"},
      {"HTTPS://App.Example.COM:443", "https://app.example.com/"},
      {"https://[0:0::1]:8443/", "https://[::1]:8443/"},
      {"http://127.0.0.1:8745/", "http://127.0.0.1:8745/"},
      {"http://0x7f.1:8745/", "http://127.0.0.1:8745/"},  // loopback in another notation
      {"http://localhost/", "http://localhost/"},
      {"http://[::1]:9000/", "http://[::1]:9000/"},
      {"http://127.example/", nullptr},                    // a name, not an address
      {"http://app.example.com/", nullptr},
      {"ftp://app.example.com/", nullptr},
      {"https://app.example.com/app/", nullptr},
      {"https://app.example.com/?q", nullptr},
      {"https://app.example.com/#f", nullptr},
      {"https://user@app.example.com/", nullptr},
      {"https://app.example.com:99999/", nullptr},
      {"app.example.com", nullptr},
  };
  for (const auto& c : cases) {
    auto url = config::check_frontend_address(c.input);
    if (!c.normalised) {
      // A refused address has no value to compare, so the loop moves on before the result is
      // opened.
      EXPECT_FALSE(url) << c.input;
      continue;
    }
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->to_string(), c.normalised);
  }
}

TEST(Context, MainWindowDiffersFromTheShellDefaultsOnlyInTitleAndSize) {
  auto context = config::create_context(std::nullopt);
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& window = context.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Halvo Connect");
  EXPECT_EQ(window.width, 1024.0);
  EXPECT_EQ(window.height, 768.0);
  EXPECT_EQ(window.url, shell::WebviewUrl(shell::AppPath{"index.html"}));
  // One false member is enough to fail this line, though the failure does not say which one it
  // was.
  EXPECT_TRUE(window.create && window.visible && window.resizable && window.decorations && window.shadow);
  EXPECT_FALSE(window.center || window.always_on_top || window.skip_taskbar || window.fullscreen);
  EXPECT_FALSE(window.data_directory || window.additional_browser_args || window.proxy_url ||
               window.theme || window.user_agent);

  // The defaults are pinned first; then title and size are copied over and the structures compared
  // whole. A member not listed above that differs from its default therefore still fails the test.
  shell::WindowConfig defaults;
  EXPECT_EQ(defaults.width, 800.0);
  EXPECT_EQ(defaults.height, 600.0);
  EXPECT_NE(defaults.title, window.title);
  defaults.title = window.title;
  defaults.width = window.width;
  defaults.height = window.height;
  EXPECT_EQ(defaults, window);
}

TEST(SemVer, ParsesCoreVersionsWithOptionalParts) {
  EXPECT_EQ(SemVer::parse("0.1.0").value(), (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(SemVer::parse("1.22.333-beta.2+build.7").value(), (SemVer{1, 22, 333, "beta.2", "build.7"}));
  // A hyphen after the plus sign belongs to the build part and does not start a pre-release.
  EXPECT_EQ(SemVer::parse("2.0.0+meta-data").value(), (SemVer{2, 0, 0, "", "meta-data"}));
  // Refused are missing or surplus numbers, a leading zero, letters in the core, empty pre-release
  // or build parts, an empty identifier between dots, and a twenty-digit number too large for 64
  // bits.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "1.2.3-a..b",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
  }
}

TEST(DefaultIcon, HasThePlatformsLargeIconSize) {
  struct Case {
    int reported;
    std::uint32_t side;
  };
  // Zero and negative sizes fall back to 32, while positive sizes are met exactly. For 512 that
  // means enlarging, since the largest embedded image is 256 pixels wide.
  for (auto c : {Case{32, 32}, Case{0, 32}, Case{-5, 32}, Case{48, 48}, Case{20, 20}, Case{512, 512}}) {
    auto icon = config::load_default_icon(config::embedded_icon_images(), c.reported);
    ASSERT_TRUE(icon) << c.reported;
    EXPECT_EQ(icon->width, c.side);
    EXPECT_EQ(icon->height, c.side);
    // Four bytes per pixel without row padding: a side of 32 needs 4096 bytes.
    EXPECT_EQ(icon->rgba.size(), std::size_t{c.side} * c.side * 4);
  }
}

TEST(DefaultIcon, RowsRunTopToBottomWithTransparentCorners) {
  auto icon = config::load_default_icon(config::embedded_icon_images(), 32);
  ASSERT_TRUE(icon);
  // Finds a pixel in row-major order; (4, 6) in a 32-pixel-wide icon starts at (6 * 32 + 4) * 4 =
  // 784. Byte 1 is green and byte 3 is alpha, and the green comparison below would turn round if
  // the rows ran bottom to top.
  auto pixel = [&](std::uint32_t x, std::uint32_t y) { return &icon->rgba[(y * icon->width + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0);      // rounded corner
  EXPECT_EQ(pixel(16, 16)[3], 255);  // body of the artwork
  // The artwork shades from teal at the top to blue at the bottom.
  EXPECT_GT(pixel(4, 6)[1], pixel(4, 26)[1]);
}

TEST(DefaultIcon, PicksTheSmallestImageAtLeastAsLarge) {
  auto images = config::embedded_icon_images();
  struct Case {
    std::uint32_t side;
    const char* picked;
  };
  // An exact match wins, otherwise the next larger image does: 17 takes 24, and 100 goes up to
  // 256. When none is large enough, as for 1000, the largest is used.
  for (auto c : {Case{16, "config/icons/icon-16.png"}, Case{17, "config/icons/icon-24.png"},
                 Case{32, "config/icons/icon-32.png"}, Case{100, "config/icons/icon-256.png"},
                 Case{1000, "config/icons/icon-256.png"}}) {
    EXPECT_EQ(config::pick_icon_image(images, c.side)->path, c.picked) << c.side;
  }
}

TEST(DefaultIcon, UnreadableImageGivesNoIcon) {
  static const unsigned char garbage[] = "not a png at all";
  // Starts with a valid eight-byte PNG signature and ends two bytes later, so checking the
  // signature alone would not reject it.
  static const unsigned char truncated_png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};
  const EmbeddedFile broken[] = {{"icons/icon-32.png", {garbage, sizeof garbage}},
                                 {"icons/icon-64.png", {truncated_png, sizeof truncated_png}}};
  // The broken images are passed one at a time so that one failure cannot hide the other. An empty
  // list is also answered with no icon.
  EXPECT_FALSE(config::load_default_icon(std::span(broken, 1), 32));
  EXPECT_FALSE(config::load_default_icon(std::span(broken + 1, 1), 32));
  EXPECT_FALSE(config::load_default_icon({}, 32));
}

}  // namespace
}  // namespace halvo
