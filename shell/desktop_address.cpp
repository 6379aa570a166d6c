// Addresses a page opens that belong to the desktop's own handlers.
#include <cstdio>
#include <thread>

#include "shell/desktop.hpp"

namespace halvo::shell {
namespace {

// Only `text` is folded to lower case, so `prefix` must already be lower case. Folding covers
// ASCII letters alone and ignores the locale.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_desktop_address(std::string_view uri) {
  // 7 and 4 are the prefix lengths, so a bare "mailto:" or "tel:" is refused.
  return (starts_with_ignoring_case(uri, "mailto:") && uri.size() > 7) ||
         (starts_with_ignoring_case(uri, "tel:") && uri.size() > 4);
}

void open_on_desktop_soon(std::string uri) {
  try {
    // The thread is detached and may outlive this call, so the lambda takes ownership of the
    // string.
    std::thread([uri = std::move(uri)] {
      try {
        if (auto opened = open_target(uri, std::nullopt); !opened) {
          std::fprintf(stderr, "handing an address to the desktop failed: %s\n", opened.error().c_str());
        }
      } catch (...) {
        // An exception leaving a thread's function would end the whole program.
        std::fprintf(stderr, "handing an address to the desktop failed\n");
      }
    }).detach();
  } catch (...) {
    std::fprintf(stderr, "handing an address to the desktop failed: no thread could be started\n");
  }
}

}  // namespace halvo::shell
