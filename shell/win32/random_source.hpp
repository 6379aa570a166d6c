#pragma once
// The process's cryptographic random source on Windows: ProcessPrng from
// bcryptprimitives.dll where the system has it, else the system-preferred
// generator of BCryptGenRandom.
#include <windows.h>

#include <cstddef>
#include <span>

#include "shell/win32/com_ptr.hpp"
#include "shell/result.hpp"

namespace halvo::shell::win32 {

// ProcessPrng's signature: it fills the buffer and never fails.
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

// A ProcessPrng entry and the library it lives in, loaded from the system
// folder only. Both are empty when the library or the entry is missing.
struct ProcessPrngLookup {
  LibraryPtr library;
  ProcessPrngFunction entry = nullptr;
};
ProcessPrngLookup find_process_prng(const wchar_t* library_name = L"bcryptprimitives.dll");

enum class RandomSource { ProcessPrng, SystemPreferredRng };

// Fills buffers from the given ProcessPrng entry, or from BCryptGenRandom's
// system-preferred generator when there is none.
class RandomGenerator {
 public:
  explicit RandomGenerator(ProcessPrngFunction process_prng) : process_prng_(process_prng) {}
  RandomSource source() const {
    return process_prng_ ? RandomSource::ProcessPrng : RandomSource::SystemPreferredRng;
  }
  Result<void> fill(std::span<unsigned char> out) const;

 private:
  ProcessPrngFunction process_prng_;
};

// The generator secure_random() uses: looked up once, its library kept
// loaded until the process ends.
const RandomGenerator& process_random();

}  // namespace halvo::shell::win32
