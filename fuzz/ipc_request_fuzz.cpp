// Feeds arbitrary requests to the primary wire's parser: content type,
// headers and body come from the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/ipc_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  // Fields are separated by NUL bytes: path, content type, key, origin,
  // callback, error; the rest is the body.
  std::string fields[6];
  std::size_t pos = 0;
  for (auto& field : fields) {
    auto end = input.find('\0', pos);
    if (end == std::string::npos) end = input.size();
    field = input.substr(pos, end - pos);
    pos = end < input.size() ? end + 1 : end;
  }
  halvo::shell::SchemeRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + fields[0];
  request.headers = {{"Content-Type", fields[1]}, {"Shell-Invoke-Key", fields[2]},
                     {"Origin", fields[3]},       {"Shell-Callback", fields[4]},
                     {"Shell-Error", fields[5]}};
  request.body = input.substr(pos);
  auto parsed = halvo::bridge::parse_ipc_post(request);
  if (parsed) halvo::bridge::ipc_reply_response(halvo::InvokeResponse::ok(parsed->cmd));
  return 0;
}
