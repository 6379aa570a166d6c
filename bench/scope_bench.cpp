// The opener's scope decisions: a URL checked against this program's four
// URL entries, and a path checked against ten path entries (base-directory
// variables, patterns, canonical forms, a deny entry), as open_url and
// open_path make them for every call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "opener/scope.hpp"

namespace halvo::opener {
namespace {

std::vector<ScopeEntry> entries(const std::vector<nlohmann::json>& values) {
  std::vector<ScopeEntry> out;
  for (const auto& value : values) out.push_back(parse_scope_entry(value).value());
  return out;
}

void BM_UrlScopeDecision(benchmark::State& state) {
  auto allow = entries({{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}});
  const std::string url = "https://example.test/some/page?query=1#part";
  for (auto _ : state) {
    auto allowed = check_url(url, std::nullopt, allow, {});
    if (!allowed) state.SkipWithError("the URL was refused");
    benchmark::DoNotOptimize(allowed);
  }
}
BENCHMARK(BM_UrlScopeDecision);

void BM_PathScopeDecision(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / "halvo-scope-bench";
  fs::create_directories(home / "Documents");
  std::ofstream(home / "Documents" / "report.txt") << "x";
  BaseDirectoryResolver resolve = [&](const std::string& variable) -> Result<std::string> {
    if (variable == "$HOME") return home.string();
    if (variable == "$DOCUMENT") return (home / "Documents").string();
    return Error{"unknown path"};
  };
  auto allow = entries({{{"path", "$HOME/Pictures/*"}},
                        {{"path", "$HOME/Music/**"}},
                        {{"path", "$DOCUMENT/*.txt"}},
                        {{"path", "$HOME/Downloads/*.[pP][dD][fF]"}},
                        {{"path", "$RUNTIME/*"}},
                        {{"path", "/srv/shared/**"}},
                        {{"path", "/opt/app/data/?.bin"}},
                        {{"path", "$HOME/Videos/**/*.mp4"}},
                        {{"path", "/media/usb/*"}, {"app", true}}});
  auto deny = entries({{{"path", "$DOCUMENT/secret*"}}});
  const std::string path = (home / "Documents" / "report.txt").string();
  for (auto _ : state) {
    auto allowed = check_path(path, std::nullopt, allow, deny, false, resolve);
    if (!allowed) state.SkipWithError(allowed.error().c_str());
    benchmark::DoNotOptimize(allowed);
  }
  fs::remove_all(home);
}
BENCHMARK(BM_PathScopeDecision);

}  // namespace
}  // namespace halvo::opener

BENCHMARK_MAIN();
