// Linux implementation of the operating-system services.
#include <pthread.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "shell/system.hpp"

namespace halvo::shell {
namespace {
thread_local std::string thread_name;  // empty until named
}

Result<void> secure_random(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"the system random source failed: " + system_error_text(errno)};
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

void set_current_thread_name(const std::string& name) {
  thread_name = name;
  // The kernel keeps at most 15 characters; fatal messages use the full name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

const std::string& current_thread_name() {
  static const std::string unnamed = "<unnamed>";
  return thread_name.empty() ? unnamed : thread_name;
}

ThreadRunResult run_on_thread_and_wait(const std::string& name, std::size_t stack_bytes,
                                       const std::function<void()>& body) {
  struct Start {
    const std::string* name;
    const std::function<void()>* body;
  } start{&name, &body};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The stack is mapped, not committed: pages are touched only when used.
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) {
    rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          auto* s = static_cast<Start*>(arg);
          set_current_thread_name(*s->name);
          (*s->body)();
          return nullptr;
        },
        &start);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return {ThreadFailure::Create, system_error_text(rc)};
  rc = pthread_join(thread, nullptr);
  if (rc != 0) return {ThreadFailure::Join, system_error_text(rc)};
  return {};
}

void fail_fast() {
  // abort() ends the process at once: no exit handlers, no stream flushing.
  std::abort();
}

void exit_process(int code) {
  std::fflush(stdout);
  _exit(code);
}

std::optional<std::filesystem::path> user_data_folder() {
  // An XDG base directory must be absolute; a relative value is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share";
  }
  // No usable HOME: fall back to the account's home in the user database.
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir) / ".local" / "share";
  }
  return std::nullopt;
}

int large_icon_size() {
  // Linux desktops publish no system-wide large-icon metric; GTK's own
  // large toolbar and drag icon size is 32 pixels.
  return 32;
}

// Linux executables carry no icon: the core decodes its compiled-in images.
bool program_icon_in_executable() { return false; }

Result<RgbaIcon> load_program_icon() {
  return Error{"the program's icon is not kept in the executable on this platform"};
}

std::vector<std::string> process_arguments() {
  // The kernel keeps them as NUL-terminated strings, one after another.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string os_name() { return "linux"; }
std::string path_separator() { return "/"; }
std::string path_list_delimiter() { return ":"; }

std::string system_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace halvo::shell
