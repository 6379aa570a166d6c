#pragma once
// Shared by the bridge tests: readable failure output for replies, and a
// way to run the scripts we generate through node when it is installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <sys/wait.h>

#include "base/invoke.hpp"

namespace halvo::bridge {

inline void PrintTo(const InvokeResponse& reply, std::ostream* os) {
  static constexpr const char* kKinds[] = {"OkJson", "OkRaw", "Error"};
  *os << kKinds[static_cast<int>(reply.kind)] << "(" << ::testing::PrintToString(reply.data) << ")";
}

}  // namespace halvo::bridge

namespace halvo::testing_support {

inline bool node_available() {
  static const bool available = std::system("command -v node >/dev/null 2>&1") == 0;
  return available;
}

// Runs a node program and returns what it wrote to standard output; empty
// when node failed (the test has failed then).
inline std::optional<std::string> run_node(const std::string& program) {
  char path[] = "/tmp/halvo-unit-node-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create a temporary file";
    return std::nullopt;
  }
  close(fd);
  {
    std::ofstream file(path, std::ios::binary);
    file << program;
  }
  std::string command = std::string("node ") + path + " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    std::remove(path);
    ADD_FAILURE() << "cannot start node";
    return std::nullopt;
  }
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  int status = pclose(pipe);
  std::remove(path);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "node failed:\n" << output.substr(0, 2000);
    return std::nullopt;
  }
  return output;
}

// A stand-in for the page's __SHELL_INTERNALS__ that records, in order,
// what a reply script asks of it; `report()` prints the record as JSON once
// pending promises have settled. Buffers are recorded as {"bytes": [...]}.
inline constexpr const char* kFakePageInternals = R"JS(
const calls = [];
const record = (value) => value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value;
globalThis.window = { __SHELL_INTERNALS__: {
  invoke: (cmd, args, options) => { calls.push(['invoke', cmd, args, options]); return Promise.resolve('FETCHED'); },
  runCallback: (id, value) => { calls.push(['runCallback', id, record(value)]); },
} };
const report = () => setTimeout(() => process.stdout.write(JSON.stringify(calls)), 0);
)JS";

}  // namespace halvo::testing_support
