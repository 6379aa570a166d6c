// The program's own share of one primary-wire call, without the engine:
// an ipc-scheme request for greet as the engine hands it over (headers,
// body), through parsing, the key and access checks, dispatch and greet, to
// the response. In the running program this code runs with cold caches
// between two engine processes, so every allocation and copy saved here
// counts several times over there.
#include <benchmark/benchmark.h>

#include "base/command_args.hpp"
#include "bridge/event_bus.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/result_script.hpp"
#include "bridge/transport.hpp"
#include "config/context.hpp"
#include "src/lib/app_state.hpp"
#include "src/lib/dispatch.hpp"
#include "src/lib/program_commands.hpp"
#include "tests/support/fake_webview.hpp"

namespace halvo {
namespace {

constexpr const char* kKey = "0123456789abcdefghij";
constexpr const char* kGreeting = "\"Hello, Ada! You've been greeted from C++!\"";


// The headers WebKitGTK hands over for a bridge call.
shell::SchemeRequest greet_request() {
  return {.webview_label = "main",
          .document = 1,
          .method = "POST",
          .uri = "ipc://localhost/greet",
          .headers = {{"Content-Type", "application/json"},
           {"Origin", "https://app.halvo.test"},
           {"Referer", "https://app.halvo.test/"},
           {"Accept", "*/*"},
           {"User-Agent",
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/60.5 Safari/605.1.15"},
           {"shell-callback", "3735928559"},
           {"shell-error", "4027432941"},
           {"shell-invoke-key", kKey}},
          .body = R"({"name":"Ada"})"};
}

struct Program {
  std::shared_ptr<AppState> app = std::make_shared<AppState>();
  std::shared_ptr<shell::WebView> webview = std::make_shared<testing_support::FakeWebView>();
  shell::SchemeHandler handler;

  Program() {
    app->context = config::create_context(std::nullopt);
    app->program_commands = program_command_handler({});
    app->schemes.add("shell");
    app->schemes.add("ipc");
    std::weak_ptr<const AppState> weak = app;
    auto transport = std::make_shared<const bridge::Transport>(bridge::Transport{
        .invoke_key = kKey,
        .dispatch = [weak](SharedRequest request, Responder responder) {
          if (auto state = weak.lock()) dispatch(*state, std::move(request), std::move(responder));
        },
        .channel_queue = std::make_shared<bridge::ChannelDataQueue>()});
    auto slot = std::make_shared<std::weak_ptr<shell::WebView>>(webview);
    handler = bridge::ipc_scheme_handler(transport, slot, "main");
  }
};

void BM_GreetCallNativeShare(benchmark::State& state) {
  Program program;
  // The request is built inside the timed loop: the shell pays the same
  // when it copies the engine's headers into it.
  for (auto _ : state) {
    shell::SchemeRequest request = greet_request();
    shell::SchemeResponse answer;
    program.handler(std::move(request), [&](shell::SchemeResponse r) { answer = std::move(r); });
    if (answer.status != 200 || answer.body != kGreeting) {
      state.SkipWithError(("unexpected answer: " + answer.body).c_str());
      break;
    }
  }
}
BENCHMARK(BM_GreetCallNativeShare);

// The parts of that call on their own.

// An ipc-scheme POST parsed into an invoke request (headers, callback ids,
// media type, origin, JSON body); the request is built in the timed loop.
void BM_RequestParsing(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = bridge::parse_ipc_post(greet_request());
    if (!parsed || parsed->cmd != "greet") {
      state.SkipWithError(parsed ? "the command was lost" : parsed.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_RequestParsing);

// greet's text argument taken out of a parsed body.
void BM_ArgumentExtraction(benchmark::State& state) {
  const InvokeBody body = nlohmann::json::parse(R"({"name":"Ada","other":[1,2,3],"flag":true})");
  const std::string command = "greet", key = "name";
  for (auto _ : state) {
    auto name = text_argument(command, key, body);
    if (!name || *name != "Ada") {
      state.SkipWithError("the argument was not read back");
      break;
    }
    benchmark::DoNotOptimize(name);
  }
}
BENCHMARK(BM_ArgumentExtraction);

// The script that hands a 1 MB JSON result to a page callback (the message
// wire's reply): the value's expression and the callback call around it.
void BM_ResultScript1MB(benchmark::State& state) {
  nlohmann::json rows = nlohmann::json::array();
  std::string json;
  for (int i = 0; json.size() < 1000000; i++) {
    rows.push_back({{"id", i}, {"name", "row " + std::to_string(i) + " \"quoted\" 'single' \\ text"},
                    {"value", i * 0.5}});
    if (i % 1000 == 999) json = rows.dump();
  }
  for (auto _ : state) {
    std::string script = bridge::run_callback_script(3735928559u, bridge::json_value_expression(json));
    if (script.size() < json.size()) {
      state.SkipWithError("the script is shorter than its value");
      break;
    }
    benchmark::DoNotOptimize(script);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json.size()));
}
BENCHMARK(BM_ResultScript1MB);

// The native share of one event emitted to a page with 1,000 listeners:
// matching every subscription and writing the one delivery script.
void BM_EventFanOut1000(benchmark::State& state) {
  bridge::EventBus bus;
  std::size_t written = 0;
  bus.set_sink([&written](const std::string&, std::optional<shell::DocumentId>, std::string script) {
    written += script.size();
  });
  for (std::uint32_t i = 0; i < 1000; i++) bus.listen("main", 1, "fan", {}, 3000000000u + i);
  const nlohmann::json payload = {{"n", 1}};
  written = 0;
  for (auto _ : state) bus.deliver("fan", payload, bridge::Everyone{});
  if (written == 0) state.SkipWithError("nothing was delivered");
}
BENCHMARK(BM_EventFanOut1000);

}  // namespace
}  // namespace halvo

BENCHMARK_MAIN();
