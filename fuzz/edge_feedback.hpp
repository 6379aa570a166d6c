#pragma once
// The handler targets run with libFuzzer's plain edge feedback unless their
// command line says otherwise: -use_counters=0 (an edge counts as reached or
// not, without hit-count buckets) and -entropic_scale_per_exec_time=1 (an
// input that takes long to run is picked for mutation less often).
//
// A run of a handler goes through a few thousand edges (JSON and URL
// parsing, reply scripts, the target's own checks). With hit-count buckets
// nearly every input brings some new count, so the corpus never stops
// growing and libFuzzer spends most of its time adding inputs and updating
// the frequency of each of those features; the handler itself got a
// quarter of the time. A few inputs (a message nested to the depth limit,
// a reply too large to pass inline) take milliseconds where most take
// tens of microseconds, and without the time scaling the fuzzer spent much
// of its time mutating them. With both flags the same target runs several
// times as many inputs and reaches more edges in the same time (README,
// "Fuzzing").
//
// The flags go right after the program name, so a flag given on the
// command line, which libFuzzer reads later, still wins.
#include <array>
#include <vector>

namespace halvo::fuzzing {

inline void use_edge_feedback(int* argc, char*** argv) {
  static constexpr std::array<const char*, 2> kFlags = {"-use_counters=0", "-entropic_scale_per_exec_time=1"};
  static std::vector<char*> arguments;
  arguments.assign(*argv, *argv + *argc);
  arguments.insert(arguments.begin() + (*argc > 0 ? 1 : 0), {const_cast<char*>(kFlags[0]), const_cast<char*>(kFlags[1])});
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
}

}  // namespace halvo::fuzzing
