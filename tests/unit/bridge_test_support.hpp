#pragma once
// Shared by the bridge tests: readable failure output for replies, and a
// way to run the scripts we generate through node when it is installed.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "base/invoke.hpp"

namespace halvo::bridge {

inline void PrintTo(const InvokeResponse& reply, std::ostream* os) {
  static constexpr const char* kKinds[] = {"OkJson", "OkRaw", "Error"};
  *os << kKinds[static_cast<int>(reply.kind)] << "(" << ::testing::PrintToString(reply.data) << ")";
}

}  // namespace halvo::bridge

namespace halvo::testing_support {

// Whether node can be run from this test program (not from the Windows
// build, which runs under Wine).
bool node_available();

// Runs a node program and returns what it wrote to standard output; empty
// when node failed (the test has failed then).
std::optional<std::string> run_node(const std::string& program);

// A stand-in for the page's __SHELL_INTERNALS__ that records, in order,
// what a reply script asks of it; `report()` prints the record as JSON once
// pending promises have settled. Buffers are recorded as {"bytes": [...]}.
inline constexpr const char* kFakePageInternals = R"JS(
const calls = [];
const record = (value) => value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value;
globalThis.window = { __SHELL_INTERNALS__: {
  invoke: (cmd, args, options) => { calls.push(['invoke', cmd, args, options]); return Promise.resolve('FETCHED'); },
  runCallback: (id, value) => { calls.push(['runCallback', id, record(value)]); },
  native: { answer: (pair) => { calls.push(['runCallback', pair[0], record(pair[1])]); } },
} };
const report = () => setTimeout(() => process.stdout.write(JSON.stringify(calls)), 0);
)JS";

}  // namespace halvo::testing_support
