#pragma once
// Operating-system services the core needs before or beside the event loop.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "shell/shell.hpp"

namespace halvo::shell {

// Fills the buffer from the system's cryptographic random source.
Result<void> secure_random(std::span<unsigned char> out);

// Names the calling thread for the system (where it keeps names) and for
// fatal messages.
void set_current_thread_name(const std::string& name);
const std::string& current_thread_name();

// Runs body on a new thread with the given stack size and waits for it.
// Fails if the thread cannot be created or joined.
enum class ThreadFailure { None, Create, Join };
struct ThreadRunResult {
  ThreadFailure failure = ThreadFailure::None;
  std::string system_error;  // "description (os error N)"
};
ThreadRunResult run_on_thread_and_wait(const std::string& name, std::size_t stack_bytes,
                                       const std::function<void()>& body);

// Ends the process at once, without clean-up, as a fatal application exit.
[[noreturn]] void fail_fast();
// Ends the process with a code after flushing standard output.
[[noreturn]] void exit_process(int code);

// The per-user data folder ($XDG_DATA_HOME or ~/.local/share; %LOCALAPPDATA%
// on Windows), if it can be determined.
std::optional<std::filesystem::path> user_data_folder();

// Side of a large icon as the platform reports it; 0 when it reports none.
int large_icon_size();

// Whether the program's icon is kept in the executable itself (Windows: the
// application-icon resource), so that load_program_icon() is the way to the
// default window icon; elsewhere the core decodes its compiled-in images.
bool program_icon_in_executable();
// The executable's own icon at the system's large-icon size (32 where the
// system reports less than 1), as RGBA rows top to bottom. Fails where the
// icon is not kept in the executable, or when it cannot be loaded or read.
Result<RgbaIcon> load_program_icon();

// The process's command-line arguments, program name first.
std::vector<std::string> process_arguments();

// The operating system's name as pages see it ("linux", "windows").
std::string os_name();
// The path separator and the path-list delimiter of the platform.
std::string path_separator();
std::string path_list_delimiter();

// Names the program for the desktop (once the event loop exists, before
// its first window): `identifier` (reverse-domain) is what the desktop
// matches windows to the program's desktop entry by (the window class on
// X11, the application id on Wayland).
void set_program_identity(const std::string& identifier);

// "description (os error N)" for a system error number.
std::string system_error_text(int code);

}  // namespace halvo::shell
