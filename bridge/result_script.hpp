#pragma once
// Scripts that hand a value to a page callback: runCallback(<id>, <value>)
// on the page's bridge object, or its one-argument entry for JSON values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvo::bridge {

// JSON texts longer than this that start with "{" or "[" are passed as
// JSON.parse('...'), which engines read faster than a large literal.
inline constexpr std::size_t kJsonParseThreshold = 10240;
// Wrapped forms this long or longer are not used.
inline constexpr std::size_t kMaxWrappedScript = (std::size_t{1} << 30) - 2;

// A JavaScript expression for a JSON text.
std::string json_value_expression(std::string_view json_text,
                                  std::size_t max_wrapped = kMaxWrappedScript);

// Raw bytes as a JSON array of numbers: "[1,2,3]".
std::string bytes_as_json_array(std::string_view bytes);

std::string run_callback_script(std::uint32_t id, std::string_view value_expression);

// The script that hands a JSON text to a callback. A value the page reads as
// a literal goes as window.__SHELL_INTERNALS__.native.answer([<id>,<JSON>]):
// a call of that shape with one JSON argument is run by the engine without
// compiling the script, and it never throws, so it can share an evaluation
// (see shell::kGuardedCallPrefix). A large object or array keeps its
// JSON.parse form.
std::string answer_script(std::uint32_t id, std::string_view json_text);

}  // namespace halvo::bridge
