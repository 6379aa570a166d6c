/*
 * Builds the HTML of the error page from a template embedded in the program. render_error_page
 * escapes the caller's texts and fill puts them in place of the template's tokens; fill escapes
 * nothing itself, so the escaping has to come first.
 */
#include "window/error_page.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>
#include <stdexcept>

#include "base/utf8.hpp"
#include "shell/embedded_file.hpp"

namespace halvo::embedded {
extern const std::span<const halvo::EmbeddedFile> window_pages;
}

namespace halvo::window {
namespace {

// Replaces each {{NAME}} of the template in one pass, so a value that holds
// a token's text is never replaced again.
std::string fill(std::string_view page, const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  out.reserve(page.size() + 256);
  std::size_t pos = 0;
  while (true) {
    auto open = page.find("{{", pos);
    // When no "{{" is left, close takes npos from open, so one test ends the loop. A "{{" without
    // its "}}" ends it too and stays in the output as plain text.
    auto close = open == std::string_view::npos ? open : page.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    std::string_view name = page.substr(open + 2, close - open - 2);
    auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    // A token without a value throws, while a value the template never uses goes unnoticed.
    if (value == values.end()) throw std::logic_error("the error page has an unknown token");
    out.append(page.substr(pos, open - pos)).append(value->second);
    pos = close + 2;
  }
  out.append(page.substr(pos));
  return out;
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string render_error_page(const ErrorPageText& text) {
  if (embedded::window_pages.empty()) throw std::logic_error("the error page is not built in");
  // RETRY_IN is a decimal number or empty, so it alone goes in unescaped.
  return fill(embedded::window_pages[0].text(),
              {{"RETRY_IN", text.retry_in_seconds ? std::to_string(*text.retry_in_seconds) : ""},
               {"HEADING", html_escape(utf8_lossy(text.heading))},
               {"MESSAGE", html_escape(utf8_lossy(text.message))},
               {"ADDRESS", html_escape(utf8_lossy(text.address))}});
}

}  // namespace halvo::window
