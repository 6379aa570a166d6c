#include "src/lib/fatal.hpp"

#include <cstdio>
#include <string>

#include "shell/system.hpp"

namespace halvo {

void fatal(std::string_view message, std::source_location where) {
  std::string text = "fatal error in thread '" + shell::current_thread_name() + "' at " +
                     where.file_name() + ":" + std::to_string(where.line()) + ": ";
  text.append(message);
  text.push_back('\n');
  // Standard error is unbuffered; flush anyway so the message is out before
  // the process ends.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  shell::fail_fast();
}

}  // namespace halvo
