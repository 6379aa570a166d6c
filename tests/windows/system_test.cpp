// The Windows operating-system services: the random source and its
// fallback, named threads with a reserved stack, ending the process, and
// the process's facts (arguments, folders, names, error texts).
#include <gtest/gtest.h>

#include <windows.h>

#include <shobjidl.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/random_source.hpp"
#include "shell/system.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell {
namespace {

// Tests the process-level services against the system itself. Random sources fill real buffers,
// and thread bodies look at their own stack and name. Whatever ends the process or needs its own
// command line runs in a child process, which reports through its exit code, its standard error or
// a file. The path of such a file travels in an environment variable that the parent sets before
// starting the child and clears afterwards.
constexpr std::size_t kMiB = 1024 * 1024;
// Exit codes are compared as int, where this status is negative: -1073740791.
constexpr int kFailFastExit = static_cast<int>(0xC0000409);  // STATUS_STACK_BUFFER_OVERRUN

// The process id in the name keeps test runs at the same time apart. It also means a child would
// arrive at another name, so the parent has to pass the path on.
std::filesystem::path temp_file(const std::string& name) {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  EXPECT_GT(length, 0u);
  return std::filesystem::path(std::wstring(folder, length)) /
         (name + "-" + std::to_string(GetCurrentProcessId()) + ".txt");
}

std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps line ends as written. A file that cannot be opened reads as an empty string,
  // so a child that wrote nothing fails the comparison.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// --- Random source ----------------------------------------------------------

using Draw = std::function<Result<void>(std::span<unsigned char>)>;

// Four draws into buffers that start as `sentinel`: every byte must have
// been written by at least one of them (a byte left out keeps the sentinel
// in all four, which random bytes do with chance 2^-32), and no two draws
// may be equal.
void expect_random_draws(const Draw& draw, unsigned char sentinel) {
  std::vector<std::array<unsigned char, 16>> draws(4);
  for (auto& buffer : draws) {
    buffer.fill(sentinel);
    auto filled = draw(buffer);
    // Ends this helper only; the calling test goes on with its next draw.
    ASSERT_TRUE(filled) << filled.error();
  }
  for (std::size_t i = 0; i < 16; ++i) {
    bool written = false;
    for (const auto& buffer : draws) written = written || buffer[i] != sentinel;
    EXPECT_TRUE(written) << "byte " << i << " was never filled";
  }
  for (std::size_t a = 0; a < draws.size(); ++a) {
    // Starting at a + 1 compares the six pairs of the four draws once and no draw with itself.
    for (std::size_t b = a + 1; b < draws.size(); ++b) EXPECT_NE(draws[a], draws[b]);
  }
}

TEST(SecureRandom, EverySourceFillsAllBytesWithFreshValues) {
  struct Case {
    const char* name;
    Draw draw;
  };
  // Without a ProcessPrng entry the generator uses the system-preferred source, so that path is
  // tested even where the entry exists.
  const win32::RandomGenerator fallback(nullptr);
  const std::vector<Case> cases = {
      {"secure_random", [](std::span<unsigned char> out) { return secure_random(out); }},
      {"process generator", [](std::span<unsigned char> out) { return win32::process_random().fill(out); }},
      {"system-preferred fallback", [&](std::span<unsigned char> out) { return fallback.fill(out); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two starting values, because a byte that came out as a constant 0x00 would look written over
    // 0xFF, and the reverse. Each constant is caught in the run that starts with it.
    expect_random_draws(c.draw, 0x00);
    expect_random_draws(c.draw, 0xFF);
  }
}

TEST(SecureRandom, WithoutProcessPrngTheSystemPreferredGeneratorIsUsed) {
  // A library the system does not have, and one that lacks the entry.
  for (const wchar_t* library : {L"halvo-no-such-library.dll", L"kernel32.dll"}) {
    auto lookup = win32::find_process_prng(library);
    EXPECT_EQ(lookup.entry, nullptr);
    EXPECT_FALSE(lookup.library) << "a library without the entry is not kept loaded";
    EXPECT_EQ(win32::RandomGenerator(lookup.entry).source(), win32::RandomSource::SystemPreferredRng);
  }
}

TEST(SecureRandom, TheProcessUsesProcessPrngExactlyWhereTheSystemHasIt) {
  // Looked up here by the library's full path in the system folder.
  wchar_t system_folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::wstring path = std::wstring(system_folder, length) + L"\\bcryptprimitives.dll";
  win32::LibraryPtr library(LoadLibraryW(path.c_str()));
  // Either answer is fine on a given system; the checks below only require the process generator
  // and the default lookup to agree with it.
  bool system_has_it = library && GetProcAddress(library.get(), "ProcessPrng") != nullptr;
  EXPECT_EQ(win32::process_random().source(),
            system_has_it ? win32::RandomSource::ProcessPrng : win32::RandomSource::SystemPreferredRng);
  EXPECT_EQ(win32::find_process_prng().entry != nullptr, system_has_it);
}

// Stands in for ProcessPrng: records the call and writes a known pattern.
std::vector<SIZE_T> recorded_sizes;
// A plain function pointer cannot capture anything, so the calls are recorded in a variable at
// namespace scope. The pattern is 0xA0, 0xA1 and so on, and would wrap to 0 after 96 bytes.
BOOL WINAPI recording_prng(PBYTE data, SIZE_T size) {
  recorded_sizes.push_back(size);
  for (SIZE_T i = 0; i < size; ++i) data[i] = static_cast<BYTE>(0xA0 + i);
  return TRUE;
}

TEST(SecureRandom, AFoundProcessPrngIsWhatFillsTheBuffer) {
  // The record outlives the test, so a repeated run in the same process would otherwise still see
  // the earlier call.
  recorded_sizes.clear();
  win32::RandomGenerator generator(&recording_prng);
  EXPECT_EQ(generator.source(), win32::RandomSource::ProcessPrng);
  std::array<unsigned char, 16> buffer{};
  ASSERT_TRUE(generator.fill(buffer));
  // One entry of 16: the whole buffer is asked for in a single call.
  EXPECT_EQ(recorded_sizes, std::vector<SIZE_T>{16});
  for (std::size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xA0 + i);
}

// --- Threads ----------------------------------------------------------------

bool running_under_wine() {
  // Wine's ntdll exports this function and Windows' does not. The library is loaded in every
  // process, so the handle is valid.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

// The system's name of the calling thread; nullopt where it keeps none.
std::optional<std::wstring> system_thread_name() {
  // Looked up at run time, because a Windows version without this function could not start a
  // program that imports it directly.
  auto get = reinterpret_cast<GetThreadDescriptionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (!get) return std::nullopt;
  PWSTR raw = nullptr;
  HRESULT result = get(GetCurrentThread(), &raw);
  // The system allocates the string and the caller frees it with LocalFree. Taking ownership
  // before the checks covers the early return too.
  std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(raw, &LocalFree);
  if (FAILED(result) || !raw) return std::nullopt;
  return std::wstring(raw);
}

TEST(ThreadRun, RunsTheBodyOnANamedThreadWithTheStackReserved) {
  struct Case {
    std::string name;
    std::size_t stack;
  };
  for (const auto& c : std::vector<Case>{{"generated shell context creation", 8 * kMiB}, {"three", 3 * kMiB}}) {
    SCOPED_TRACE(c.name);
    DWORD caller = GetCurrentThreadId();
    // Starts as the caller's id, so a body that never ran fails the comparison below.
    DWORD body_thread = caller;
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    MEMORY_BASIC_INFORMATION bottom{};
    std::string name;
    std::optional<std::wstring> system_name;
    // The body writes to these locals by reference, which is sound because the call waits for it
    // to finish.
    auto run = run_on_thread_and_wait(c.name, c.stack, [&] {
      body_thread = GetCurrentThreadId();
      GetCurrentThreadStackLimits(&low, &high);
      // A stack grows downwards, so its lowest address is the last to be given memory and shows
      // whether the whole size was committed at the start.
      VirtualQuery(reinterpret_cast<void*>(low), &bottom, sizeof bottom);
      name = current_thread_name();
      system_name = system_thread_name();
    });
    EXPECT_EQ(run.failure, ThreadFailure::None) << run.system_error;
    EXPECT_NE(body_thread, caller);
    EXPECT_EQ(high - low, c.stack);
    // Reserved, not committed: the far end of the stack has no pages yet.
    // Wine commits every thread stack whole, so only Windows shows this.
    if (!running_under_wine()) {
      EXPECT_EQ(bottom.State, static_cast<DWORD>(MEM_RESERVE));
    }
    EXPECT_EQ(name, c.name);
    ASSERT_TRUE(system_name.has_value()) << "the system keeps thread names";
    EXPECT_EQ(*system_name, win32::to_wide_lossy(c.name));
  }
}

TEST(ThreadRun, ThreadsStartUnnamedAndTheCallerKeepsItsName) {
  std::string inner;
  std::string before = current_thread_name();
  auto run = run_on_thread_and_wait("worker", kMiB, [&] {
    // A thread of its own made inside: not named by anyone.
    HANDLE raw = CreateThread(
        nullptr, 0,
        [](void* out) -> DWORD {
          *static_cast<std::string*>(out) = current_thread_name();
          return 0;
        },
        &inner, 0, nullptr);
    win32::HandlePtr other(raw);
    // The new thread writes to a local of the test, so it must have ended before the body returns
    // and the result is read.
    WaitForSingleObject(other.get(), INFINITE);
  });
  EXPECT_EQ(run.failure, ThreadFailure::None);
  EXPECT_EQ(inner, "<unnamed>");
  EXPECT_EQ(current_thread_name(), before);
}

TEST(ThreadRun, AThreadThatCannotBeCreatedReportsTheSystemsError) {
  bool ran = false;
  // 2^62 bytes is far more than a process can address, so the thread cannot be created on any
  // machine.
  auto run = run_on_thread_and_wait("huge", std::size_t{1} << 62, [&] { ran = true; });
  EXPECT_EQ(run.failure, ThreadFailure::Create);
  EXPECT_FALSE(ran);
  // Requires a description that does not start with a space and a code other than 0, as in "text
  // (os error 8)". A 0 would mean the error was lost before it was read.
  EXPECT_TRUE(std::regex_match(run.system_error, std::regex(R"(\S.* \(os error [1-9][0-9]*\))")))
      << run.system_error;
}

TEST(ThreadRunDeathTest, AnExceptionLeavingTheBodyEndsTheProcessThroughFailFast) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Three outcomes are told apart: the fail-fast status with the thread's name and the exception's
  // text passes, while a normal return exits with 0 and fails.
  EXPECT_EXIT(
      {
        (void)run_on_thread_and_wait("thrower", kMiB, [] { throw std::runtime_error("boom"); });
        std::exit(0);  // not reached
      },
      ::testing::ExitedWithCode(kFailFastExit), "fatal error in thread 'thrower': boom");
}

// --- Ending the process ------------------------------------------------------

TEST(EndProcessDeathTest, FailFastEndsWithTheFailFastStatusWithoutExitHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern demands empty standard error, so the line printed by the exit handler would fail
  // the test if the handler ran.
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("exit handler ran\n", stderr); });
        fail_fast();
      },
      ::testing::ExitedWithCode(kFailFastExit), "^$");
}

TEST(EndProcessDeathTest, ExitProcessFlushesStandardOutputAndEndsWithTheCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child that runs the statement runs this test's body again: it finds
  // the parent's file name in the environment it inherits.
  std::filesystem::path output;
  // In the parent the variable is not set, so it makes up the path. The child must not do so: its
  // process id would give another name, and the parent would read the wrong file.
  if (const wchar_t* inherited = _wgetenv(L"HALVO_EXIT_OUTPUT")) {
    output = inherited;
  } else {
    output = temp_file("halvo-exit-process");
    std::filesystem::remove(output);
    // Has to happen before EXPECT_EXIT, since the child receives its environment when it is
    // started.
    ASSERT_TRUE(SetEnvironmentVariableW(L"HALVO_EXIT_OUTPUT", output.c_str()));
  }
  // The 21 bytes fit in the 4096-byte buffer, so they reach the file only if exit_process flushes.
  // Code 99 tells a failed redirection from a wrong exit.
  EXPECT_EXIT(
      {
        if (!_wfreopen(output.c_str(), L"w", stdout)) std::exit(99);
        std::setvbuf(stdout, nullptr, _IOFBF, 4096);  // held until flushed
        std::printf("from printf;");
        std::cout << "from cout";
        exit_process(5);
      },
      ::testing::ExitedWithCode(5), "");
  SetEnvironmentVariableW(L"HALVO_EXIT_OUTPUT", nullptr);
  EXPECT_EQ(read_file(output), "from printf;from cout");
  std::filesystem::remove(output);
}

// --- The process's facts -----------------------------------------------------

// Run only as a child of the test below: writes the arguments it sees, one
// per line, to the file named in the environment.
TEST(ProcessArgumentsChild, DISABLED_WritesItsArguments) {
  // Set by the parent test alone. The DISABLED_ prefix keeps this test out of ordinary runs; the
  // parent asks for it with --gtest_also_run_disabled_tests.
  const char* out = std::getenv("HALVO_ARGUMENTS_OUT");
  ASSERT_NE(out, nullptr);
  auto wide = win32::to_wide(out);
  ASSERT_TRUE(wide);
  // Binary, so that "\n" stays a single byte as the parent expects.
  std::ofstream file(std::filesystem::path(*wide), std::ios::binary);
  for (const auto& argument : process_arguments()) file << argument << "\n";
}

TEST(ProcessArguments, AreTheCommandLineSplitByTheUsualRulesAsUtf8) {
  auto output = temp_file("halvo-arguments");
  std::filesystem::remove(output);
  wchar_t exe[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  ASSERT_GT(length, 0u);
  // The tail covers the splitting rules: "two words" in quotes is one argument, a\"b becomes a"b,
  // "" is an empty argument, and the two backslashes after tail both stay because no quote follows
  // them.
  std::wstring command_line = L"\"" + std::wstring(exe, length) +
                              L"\" --gtest_filter=ProcessArgumentsChild.DISABLED_WritesItsArguments"
                              L" --gtest_also_run_disabled_tests \"two words\" a\\\"b"
                              L" \u00e4\u20ac\U0001D11E \"\" tail\\\\";
  ASSERT_TRUE(SetEnvironmentVariableW(L"HALVO_ARGUMENTS_OUT", output.c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, so it is given the string's own modifiable
  // buffer.
  BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &process);
  // The child got its copy of the environment when it was created, so the variable can go while it
  // is still running.
  SetEnvironmentVariableW(L"HALVO_ARGUMENTS_OUT", nullptr);
  ASSERT_TRUE(started) << win32::error_text(GetLastError());
  win32::HandlePtr child(process.hProcess);
  win32::HandlePtr child_thread(process.hThread);
  ASSERT_EQ(WaitForSingleObject(child.get(), 60000), WAIT_OBJECT_0);
  // Starts as a failure, so an exit code that could not be read does not pass for success.
  DWORD code = 1;
  GetExitCodeProcess(child.get(), &code);
  EXPECT_EQ(code, 0u);

  // The empty argument appears as an empty line, and U+1D11E, a surrogate pair on the command
  // line, as the four bytes F0 9D 84 9E.
  std::string expected = win32::to_utf8(std::wstring(exe, length)) +
                         "\n--gtest_filter=ProcessArgumentsChild.DISABLED_WritesItsArguments\n"
                         "--gtest_also_run_disabled_tests\ntwo words\na\"b\n"
                         "\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E\n\ntail\\\\\n";
  EXPECT_EQ(read_file(output), expected);
  std::filesystem::remove(output);
}

TEST(ProcessFacts, PlatformNamesAndSeparators) {
  EXPECT_EQ(os_name(), "windows");
  EXPECT_EQ(path_separator(), "\\");
  EXPECT_EQ(path_list_delimiter(), ";");
}

TEST(ProcessFacts, UserDataFolderIsTheExistingLocalAppDataFolder) {
  auto folder = user_data_folder();
  ASSERT_TRUE(folder.has_value());
  ASSERT_FALSE(folder->empty());
  EXPECT_TRUE(folder->is_absolute()) << folder->string();
  DWORD attributes = GetFileAttributesW(folder->c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << folder->string();
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (const wchar_t* variable = _wgetenv(L"LOCALAPPDATA")) {
    // Compares the folders themselves rather than their spelling, so differences in case or short
    // names do not matter.
    EXPECT_TRUE(std::filesystem::equivalent(*folder, std::filesystem::path(variable)));
  }
}

TEST(ProcessFacts, LargeIconSizeIsTheSystemMetric) {
  EXPECT_EQ(large_icon_size(), GetSystemMetrics(SM_CXICON));
  EXPECT_GT(large_icon_size(), 0);
}

TEST(ProcessFacts, ProgramIdentityIsTheProcessAppUserModelId) {
  // The identifier belongs to the whole process and stays set for tests that run later in it.
  set_program_identity("com.tarn.halvo-connect");
  PWSTR raw = nullptr;
  HRESULT result = GetCurrentProcessExplicitAppUserModelID(&raw);
  win32::CoTaskString id(raw);
  // Wine keeps no identifier to report back.
  if (result == E_NOTIMPL && running_under_wine()) GTEST_SKIP() << "the system does not report the identifier";
  ASSERT_EQ(result, S_OK);
  EXPECT_EQ(std::wstring(id.get()), L"com.tarn.halvo-connect");
}

TEST(ProcessFacts, SystemErrorTextIsTheDescriptionAndTheCode) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY}) {
    SCOPED_TRACE(code);
    std::string text = system_error_text(code);
    std::string suffix = " (os error " + std::to_string(code) + ")";
    // Guarantees a description of at least one character, so the subtractions below cannot wrap
    // and back() has something to read.
    ASSERT_GT(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    std::string description = text.substr(0, text.size() - suffix.size());
    EXPECT_NE(description, "unknown error");
    // Windows ends its message texts with a line break, which must be gone before the code is
    // appended.
    EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(description.back(), ' ');
  }
  EXPECT_NE(system_error_text(ERROR_FILE_NOT_FOUND), system_error_text(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace halvo::shell
