/*
 * Reads files under a byte limit and replaces files through a temporary sibling. The limit is
 * checked against the reported size, then again for each byte read. The target is touched only by
 * the final rename, so a failed write leaves it as it was.
 */
#include "shell/small_file.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

namespace halvo::shell {
namespace {

std::string random_suffix() {
  std::random_device device;
  std::ostringstream text;
  text << std::hex << device() << device();
  return text.str();
}

}  // namespace

std::optional<std::string> read_small_file(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  if (error || size > max_bytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  // The file may have grown since its size was read: read no more than allowed.
  std::istreambuf_iterator<char> it(in), end;
  for (; it != end; ++it) {
    // A file of exactly max_bytes passes; one byte more gives nothing, not a cut-off text.
    if (text.size() >= max_bytes) return std::nullopt;
    text.push_back(*it);
  }
  return text;
}

Result<void> write_replacing(const std::filesystem::path& file, const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  auto temporary = file;
  temporary += ".new-" + random_suffix();
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Pushes buffered bytes out now, so that a full disk shows in the check below.
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, error);
      return Error{"cannot write " + temporary.string()};
    }
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    // A separate code, because the removal would overwrite the rename's error before the message
    // uses it.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return Error{"cannot replace " + file.string() + ": " + error.message()};
  }
  return {};
}

}  // namespace halvo::shell
