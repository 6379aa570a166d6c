#include "shell/gtk/download_folder.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/download_name.hpp"

namespace halvo::shell::gtk {
namespace {

std::string errno_text(int error) { return std::string(g_strerror(error)) + " (os error " + std::to_string(error) + ")"; }

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::filesystem::path> download_folder() {
  std::filesystem::path home = g_get_home_dir();
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path folder;
  if (special && *special) folder = special;
  std::error_code ignored;
  if (folder.empty() || std::filesystem::equivalent(folder, home, ignored) ||
      folder.lexically_normal() == home.lexically_normal()) {
    folder = home / "Downloads";
  }
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return Error{errno_text(errno)};
  return folder;
}

Result<std::filesystem::path> claim_download_file(const std::filesystem::path& folder,
                                                  std::string_view suggested, std::string_view url) {
  // The folder is opened once, and names are made inside it: a name is
  // never a path (the safe name has no separator), and a link put in the
  // folder's place meanwhile is not followed.
  Descriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Error{errno_text(errno)};
  const std::size_t room = kMaxFileNameBytes - kPartialSuffix.size();
  std::string name = safe_download_name(suggested, url, room);
  int failure = 0;
  auto is_taken = [&](const std::string& candidate) {
    struct stat info{};
    std::string partial = candidate + std::string(kPartialSuffix);
    if (fstatat(dir.get(), partial.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
    Descriptor file(openat(dir.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() >= 0) return false;
    if (errno == EEXIST) return true;
    failure = errno;
    return false;  // ends the search; reported below
  };
  auto claimed = free_download_name(name, is_taken, room);
  if (failure != 0) return Error{errno_text(failure)};
  if (!claimed) return Error{"every numbered name is taken"};
  return folder / *claimed;
}

}  // namespace halvo::shell::gtk
