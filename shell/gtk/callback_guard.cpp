/*
 * Turns a caught exception into text, and writes failure text to standard error or wraps it in a
 * script for the page's console.
 */
#include "shell/gtk/callback_guard.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "shell/gtk/gobject_ptr.hpp"

namespace halvo::shell::gtk {

std::string current_exception_text() noexcept {
  try {
    try {
      // Rethrowing lets the handlers below sort the exception by type; with none being handled, it
      // would end the program.
      throw;
    } catch (const std::exception& error) {
      return error.what();
    } catch (...) {
      return "an exception that is not a std::exception";
    }
  } catch (...) {
    return {};  // not even the text could be copied
  }
}

void log_callback_failure(std::string_view where, std::string_view what) noexcept {
  std::fprintf(stderr, "halvo: %.*s failed: %.*s\n", static_cast<int>(where.size()), where.data(),
               static_cast<int>(what.size()), what.data());
}

std::string console_error_script(std::string_view text) {
  GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  nlohmann::json quoted = std::string(valid.get());
  // A JSON string is also a JavaScript literal, so quotes and line breaks in the text cannot end
  // it early.
  return "console.error(" +
         quoted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

}  // namespace halvo::shell::gtk
