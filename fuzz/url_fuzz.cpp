// Parses arbitrary URLs, resolves arbitrary references against them and
// classifies them as origins; a parsed URL must read back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/origin.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "config/wildcard.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto split = input.find('\n');
  std::string_view first = input.substr(0, split);
  std::string_view second = split == std::string_view::npos ? "" : input.substr(split + 1);

  halvo::percent_decode(first);
  halvo::utf8_lossy(first);
  halvo::config::wildcard_match(first, second);
  halvo::config::wildcard_match(first, second, {'/', true});

  auto url = halvo::Url::parse(first);
  if (!url) return 0;
  auto again = halvo::Url::parse(url->to_string());
  if (!again || again->to_string() != url->to_string()) std::abort();
  if (auto resolved = url->resolve(second)) resolved->to_string();
  halvo::config::SchemeRegistry schemes;
  schemes.add("ipc");
  halvo::config::classify_origin(*url, std::optional(*url), schemes, {true});
  halvo::config::classify_origin(*url, std::nullopt, schemes, {false});
  return 0;
}
