// One access check of a granted command, of a refused one, and one origin
// classification, with the program's own access table.
#include <benchmark/benchmark.h>

#include "config/access_check.hpp"
#include "config/context.hpp"

namespace halvo::config {
namespace {

struct Fixture {
  Context context = create_context(std::nullopt);
  SchemeRegistry schemes;
  Fixture() {
    schemes.add("shell");
    schemes.add("ipc");
  }
  bridge::InvokeRequest request(const char* cmd, const char* origin) {
    bridge::InvokeRequest r;
    r.cmd = cmd;
    r.origin = Url::parse(origin).value();
    r.window_label = r.webview_label = "main";
    return r;
  }
};

void BM_AccessCheckGranted(benchmark::State& state) {
  Fixture f;
  auto r = f.request("plugin:window|title", "https://app.halvo.test/index.html");
  for (auto _ : state) {
    auto decision = check_access(f.context, f.schemes, {true}, r, true);
    benchmark::DoNotOptimize(decision);
    if (decision.refused) state.SkipWithError("a granted command was refused");
  }
}
BENCHMARK(BM_AccessCheckGranted);

void BM_AccessCheckRefused(benchmark::State& state) {
  Fixture f;
  auto r = f.request("plugin:window|set_title", "https://app.halvo.test/index.html");
  for (auto _ : state) {
    auto decision = check_access(f.context, f.schemes, {true}, r, true);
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

}  // namespace
}  // namespace halvo::config

BENCHMARK_MAIN();
