// The opener's scope decisions: a URL checked against this program's four
// URL entries, and a path checked against ten path entries (base-directory
// variables, patterns, canonical forms, a deny entry). For paths the
// decision against the prepared scope is timed apart from the preparation
// open_path makes for every call, whose file-system lookups (the canonical
// forms of the patterns and of the requested path) cost what the system's
// lookups cost.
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

struct PathFixture {
  std::filesystem::path home = std::filesystem::temp_directory_path() / "halvo-scope-bench";
  BaseDirectoryResolver resolve;
  std::vector<ScopeEntry> allow, deny;
  std::string path;

  PathFixture() {
    std::filesystem::create_directories(home / "Documents");
    std::ofstream(home / "Documents" / "report.txt") << "x";
    resolve = [this](const std::string& variable) -> Result<std::string> {
      if (variable == "$HOME") return home.string();
      if (variable == "$DOCUMENT") return (home / "Documents").string();
      return Error{"unknown path"};
    };
    allow = entries({{{"path", "$HOME/Pictures/*"}},
                     {{"path", "$HOME/Music/**"}},
                     {{"path", "$DOCUMENT/*.txt"}},
                     {{"path", "$HOME/Downloads/*.[pP][dD][fF]"}},
                     {{"path", "$RUNTIME/*"}},
                     {{"path", "/srv/shared/**"}},
                     {{"path", "/opt/app/data/?.bin"}},
                     {{"path", "$HOME/Videos/**/*.mp4"}},
                     {{"path", "/media/usb/*"}, {"app", true}}});
    deny = entries({{{"path", "$DOCUMENT/secret*"}}});
    path = std::filesystem::canonical(home / "Documents" / "report.txt").string();
  }
  ~PathFixture() { std::filesystem::remove_all(home); }
};

void BM_PathScopeDecision(benchmark::State& state) {
  PathFixture f;
  auto scope = build_path_scope(f.allow, f.deny, f.resolve).value();
  for (auto _ : state) {
    bool allowed = path_allowed(scope, f.path, std::nullopt, f.allow, false);
    if (!allowed) state.SkipWithError("the path was refused");
    benchmark::DoNotOptimize(allowed);
  }
}
BENCHMARK(BM_PathScopeDecision);

void BM_PathScopePreparedPerCall(benchmark::State& state) {
  PathFixture f;
  for (auto _ : state) {
    auto allowed = check_path(f.path, std::nullopt, f.allow, f.deny, false, f.resolve);
    if (!allowed) state.SkipWithError(allowed.error().c_str());
    benchmark::DoNotOptimize(allowed);
  }
}
BENCHMARK(BM_PathScopePreparedPerCall);

}  // namespace
}  // namespace halvo::opener

BENCHMARK_MAIN();
