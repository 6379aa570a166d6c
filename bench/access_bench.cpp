// One access check of a granted command, of a refused one, and one origin
// classification, with the program's own access table.
#include <benchmark/benchmark.h>

#include "config/access_check.hpp"
#include "config/context.hpp"
#include "config/wildcard.hpp"

namespace halvo::config {
namespace {

struct Fixture {
  Context context = create_context(std::nullopt);
  SchemeRegistry schemes;
  Fixture() {
    schemes.add("shell");
    schemes.add("ipc");
  }
  const std::string label = "main";
  const Url page = Url::parse("https://app.halvo.test/index.html").value();
  AccessQuery query(const char* cmd) const { return {cmd, label, label, page}; }
};

void BM_AccessCheckGranted(benchmark::State& state) {
  Fixture f;
  auto query = f.query("plugin:window|title");
  for (auto _ : state) {
    auto decision = check_access(f.context, f.schemes, {true}, query);
    benchmark::DoNotOptimize(decision);
    if (decision.refused) state.SkipWithError("a granted command was refused");
  }
}
BENCHMARK(BM_AccessCheckGranted);

void BM_AccessCheckRefused(benchmark::State& state) {
  Fixture f;
  auto query = f.query("plugin:window|set_title");
  for (auto _ : state) {
    auto decision = check_access(f.context, f.schemes, {true}, query);
    benchmark::DoNotOptimize(decision);
    if (!decision.refused) state.SkipWithError("a refused command passed");
  }
}
BENCHMARK(BM_AccessCheckRefused);

void BM_OriginClassification(benchmark::State& state) {
  Fixture f;
  auto local = Url::parse("https://app.halvo.test/deep/page.html?q=1").value();
  auto remote = Url::parse("https://elsewhere.test/").value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(classify_origin(local, f.context.frontend.frontend_dist, f.schemes, {true}));
    benchmark::DoNotOptimize(classify_origin(remote, f.context.frontend.frontend_dist, f.schemes, {true}));
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_OriginClassification);

// The same with a front-end and pages under an internationalised name:
// hosts are compared in their ASCII form, so the cost is the same.
void BM_OriginClassificationIdnHost(benchmark::State& state) {
  Fixture f;
  const std::optional<Url> frontend = Url::parse("https://bücher.example/").value();
  auto local = Url::parse("https://BÜCHER.example/deep/page.html?q=1").value();
  auto remote = Url::parse("https://bücher.example.evil.test/").value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(classify_origin(local, frontend, f.schemes, {true}));
    benchmark::DoNotOptimize(classify_origin(remote, frontend, f.schemes, {true}));
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_OriginClassificationIdnHost);

// Window-label and remote-URL wildcards: one pattern that matches and one
// that does not, each against the same text.
void BM_WildcardMatch(benchmark::State& state) {
  const std::string text = "https://docs.example.test/guide/chapter-12/section.html";
  for (auto _ : state) {
    bool hit = wildcard_match("https://*.example.test/guide/chapter-[0-9]?/*", text);
    bool miss = wildcard_match("https://*.example.test/api/*", text);
    if (!hit || miss) state.SkipWithError("a wildcard decided wrongly");
    benchmark::DoNotOptimize(hit);
    benchmark::DoNotOptimize(miss);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_WildcardMatch);

// A page address seen for the first time: parsed, then classified. (The
// transport keeps the last parse, so this is paid once per new address.)
void parse_and_classify(benchmark::State& state, const char* frontend_text, const char* page) {
  Fixture f;
  const std::optional<Url> frontend = Url::parse(frontend_text).value();
  for (auto _ : state) {
    auto url = Url::parse(page);
    if (!url) state.SkipWithError("the page address did not parse");
    benchmark::DoNotOptimize(classify_origin(url.value(), frontend, f.schemes, {true}));
  }
}
void BM_ParseAndClassifyAscii(benchmark::State& state) {
  parse_and_classify(state, "https://app.halvo.test/", "https://app.halvo.test/deep/page.html?q=1");
}
BENCHMARK(BM_ParseAndClassifyAscii);
void BM_ParseAndClassifyIdnHost(benchmark::State& state) {
  parse_and_classify(state, "https://bücher.example/", "https://BÜCHER.example/deep/page.html?q=1");
}
BENCHMARK(BM_ParseAndClassifyIdnHost);

}  // namespace
}  // namespace halvo::config

BENCHMARK_MAIN();
