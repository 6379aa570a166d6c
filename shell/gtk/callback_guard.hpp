#pragma once
// Exceptions stop at the edge of every callback the C libraries call: one
// unwinding through GTK, WebKit or GLib frames would end the program (or
// worse). What a failure turns into depends on who can be told.
#include <string>
#include <string_view>

namespace halvo::shell::gtk {

// The text of the exception being handled; call inside a catch block.
std::string current_exception_text() noexcept;

// Writes a failure nobody else can be told about to standard error.
void log_callback_failure(std::string_view where, std::string_view what) noexcept;

// A script that writes `text` to the page's console as an error. Invalid
// UTF-8 becomes U+FFFD first, so the quoting cannot fail on it.
std::string console_error_script(std::string_view text);

// Runs `body`; an exception it throws is logged under `where`.
template <typename Body>
void guarded(std::string_view where, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    log_callback_failure(where, current_exception_text());
  }
}

}  // namespace halvo::shell::gtk
