// Parses arbitrary URLs, resolves arbitrary references against them and
// classifies them as origins. A parsed or resolved URL must read back to
// itself, and its host, read again as a host, must stay the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/percent_encode.hpp"
#include "base/url.hpp"
#include "base/url_host.hpp"
#include "base/utf8.hpp"
#include "config/origin.hpp"
#include "config/wildcard.hpp"
#include "fuzz_check.hpp"

namespace {

void check_reads_back(const halvo::Url& url) {
  auto again = halvo::Url::parse(url.to_string());
  CHECK(again);
  CHECK(again->to_string() == url.to_string());
  CHECK(again.value() == url);
  if (url.has_authority && !url.host.empty()) {
    auto host = halvo::parse_url_host(url.host, halvo::is_special_scheme(url.scheme));
    CHECK(host && host.value() == url.host);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto split = input.find('\n');
  std::string_view first = input.substr(0, split);
  std::string_view second = split == std::string_view::npos ? "" : input.substr(split + 1);

  halvo::percent_decode(first);
  halvo::utf8_lossy(first);
  halvo::config::wildcard_match(first, second);
  halvo::config::wildcard_match(first, second, {'/', true});
  if (auto glob = halvo::config::GlobPattern::compile(first)) {
    // Literal separators and leading dots only take matches away.
    for (bool case_sensitive : {true, false}) {
      bool strict = glob->matches(second, {case_sensitive, true, true});
      CHECK(!strict || glob->matches(second, {case_sensitive, false, false}));
    }
  }
  (void)halvo::parse_url_host(first, true);
  (void)halvo::parse_url_host(first, false);

  auto url = halvo::Url::parse(first);
  if (!url) return 0;
  check_reads_back(*url);
  if (auto resolved = url->resolve(second)) check_reads_back(*resolved);
  halvo::config::SchemeRegistry schemes;
  schemes.add("ipc");
  halvo::config::classify_origin(*url, std::optional(*url), schemes, {true});
  halvo::config::classify_origin(*url, std::nullopt, schemes, {false});
  return 0;
}
