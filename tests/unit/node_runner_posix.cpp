// Runs node programs for the tests that check generated scripts in a
// JavaScript engine of their own.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/unit/bridge_test_support.hpp"

namespace halvo::testing_support {

// A test's program is written to a temporary file and run by node through the shell, and its
// output and errors come back as one text. Tests can ask first whether node exists, an answer kept
// for the life of the process.
bool node_available() {
  static const bool available = std::system("command -v node >/dev/null 2>&1") == 0;
  return available;
}

std::optional<std::string> run_node(const std::string& program) {
  char path[] = "/tmp/halvo-unit-node-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create a temporary file";
    return std::nullopt;
  }
  // mkstemp has already created the file; the stream below opens it again by its path.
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
  // A node ended by a signal has no exit code, so WIFEXITED is tested first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "node failed:\n" << output.substr(0, 2000);
    return std::nullopt;
  }
  return output;
}

}  // namespace halvo::testing_support
