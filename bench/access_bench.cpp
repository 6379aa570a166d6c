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

}  // namespace
}  // namespace halvo::config

BENCHMARK_MAIN();
