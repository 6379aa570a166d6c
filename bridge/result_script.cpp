#include "bridge/result_script.hpp"

#include <algorithm>

#include "shell/shell.hpp"

namespace halvo::bridge {

std::string json_value_expression(std::string_view json_text, std::size_t max_wrapped) {
  if (json_text.size() <= kJsonParseThreshold ||
      (!json_text.starts_with('{') && !json_text.starts_with('['))) {
    return std::string(json_text);
  }
  constexpr std::string_view kOpen = "JSON.parse('", kClose = "')";
  // A backslash before "\\" and "'" keeps them literal in the quoted text;
  // before a line break (only whitespace between tokens in JSON) it makes a
  // line continuation instead of ending the string early.
  auto needs_escape = [](char c) { return c == '\\' || c == '\'' || c == '\n' || c == '\r'; };
  auto escapes = static_cast<std::size_t>(std::count_if(json_text.begin(), json_text.end(), needs_escape));
  std::size_t wrapped_size = kOpen.size() + json_text.size() + escapes + kClose.size();
  if (wrapped_size >= max_wrapped) return std::string(json_text);

  std::string out;
  out.reserve(wrapped_size);
  out.append(kOpen);
  for (char c : json_text) {
    if (needs_escape(c)) out.push_back('\\');
    out.push_back(c);
  }
  out.append(kClose);
  return out;
}

std::string bytes_as_json_array(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(',');
    out.append(std::to_string(static_cast<unsigned char>(bytes[i])));
  }
  out.push_back(']');
  return out;
}

std::string run_callback_script(std::uint32_t id, std::string_view value_expression) {
  constexpr std::string_view kOpen = "window.__SHELL_INTERNALS__.runCallback(";
  std::string out;
  out.reserve(kOpen.size() + 10 + 2 + value_expression.size() + 1);
  out.append(kOpen).append(std::to_string(id)).append(", ").append(value_expression).append(")");
  return out;
}

std::string answer_script(std::uint32_t id, std::string_view json_text) {
  std::string value = json_value_expression(json_text);
  // No JSON text begins with "J": the value was wrapped in JSON.parse.
  if (value.starts_with('J')) return run_callback_script(id, value);
  constexpr std::string_view kOpen = "window.__SHELL_INTERNALS__.native.answer([";
  static_assert(kOpen.starts_with(shell::kGuardedCallPrefix));
  std::string out;
  out.reserve(kOpen.size() + 11 + value.size() + 2);
  out.append(kOpen).append(std::to_string(id)).append(",").append(value).append("])");
  return out;
}

}  // namespace halvo::bridge
