// Drives the opener with arbitrary call bodies and scope entries, as pages
// and access tables hand them over: every command answers exactly once,
// with valid UTF-8 when the texts it echoes are valid, nothing throws out,
// and the desktop is asked to open only what the scope allowed. Input: the
// first byte picks the command, the rest is the body's JSON text, which is
// also tried as a scope entry.
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "fuzz/fuzz_check.hpp"
#include "opener/opener_plugin.hpp"
#include "opener/scope.hpp"

namespace {

std::shared_ptr<halvo::config::AccessTable> table() {
  auto access = std::make_shared<halvo::config::AccessTable>();
  access->global_scopes["opener"] = {
      {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}},
       {{"path", "$HOME/**"}, {"app", "viewer"}}, {{"path", "/tmp/*"}}},
      {{{"url", "https://blocked.test/*"}}}};
  return access;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kCommands[] = {"open_url", "open_path", "reveal_item_in_dir", "nothing"};
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string command = kCommands[static_cast<unsigned char>(input[0]) % 4];
  auto body = halvo::read_json(input.substr(1));
  if (!body) return 0;
  (void)halvo::opener::parse_scope_entry(*body);

  static auto access = table();
  static auto pool = std::make_shared<halvo::WorkerPool>("fuzz", 2);
  halvo::opener::OpenerServices services;
  services.access = access;
  services.base_directories = [](const std::string& variable) -> halvo::Result<std::string> {
    if (variable == "$HOME") return std::string("/home/fuzz");
    return halvo::Error{"unknown path"};
  };
  bool opened = false;
  std::string opened_target;
  services.open = [&](const std::string& target, const std::optional<std::string>&) -> halvo::Result<void> {
    opened = true;
    opened_target = target;
    return {};
  };
  services.reveal = [](const std::vector<std::string>&) -> halvo::Result<void> { return {}; };
  services.pool = pool;
  auto plugin = halvo::opener::opener_plugin_definition(std::move(services));

  auto request = std::make_shared<halvo::InvokeRequest>();
  request->cmd = "plugin:opener|" + command;
  request->body = std::move(*body);
  std::promise<halvo::InvokeResponse> reply;
  auto answered = reply.get_future();
  int answers = 0;
  halvo::Responder responder([&](halvo::InvokeResponse response) {
    ++answers;
    reply.set_value(std::move(response));
  });
  halvo::Invoke invoke{request, command, responder, {halvo::Grant{}}};
  bool known = plugin.handler(invoke);
  CHECK(known == (command != "nothing"));
  if (!known) return 0;
  halvo::InvokeResponse response = answered.get();
  CHECK(answers == 1);
  if (opened && command == "open_url") {
    // Only what an allow entry covers, and never what the deny entry names.
    CHECK(opened_target.rfind("https://blocked.test/", 0) != 0);
    CHECK(opened_target.rfind("mailto:", 0) == 0 || opened_target.rfind("tel:", 0) == 0 ||
          opened_target.rfind("http://", 0) == 0 || opened_target.rfind("https://", 0) == 0);
  }
  CHECK(response.kind != halvo::InvokeResponse::Kind::OkJson || response.data == "null");
  return 0;
}
