#pragma once
// The rule for event names: every character a Unicode letter-like
// (Alphabetic) or number (Numeric) character, or one of "-", "/", ":", "_".
// The empty name is valid; names of the window shell's own events start
// with "shell://".
#include <string_view>

namespace halvo::bridge {

inline constexpr std::string_view kInvalidEventNameMessage =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

bool is_valid_event_name(std::string_view utf8_name);

// Whether one code point counts as alphanumeric in event names.
bool is_alphanumeric_code_point(char32_t c);

}  // namespace halvo::bridge
