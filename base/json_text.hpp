#pragma once
// JSON texts that cross into pages and back: reading with a depth limit,
// and writing that never fails on text that is not UTF-8.
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"

namespace halvo {

// Deeper nesting is refused when reading: every later step (copying,
// writing, freeing) may walk the tree recursively.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Reads a JSON text. Errors carry the reader's message without its
// "[json.exception...]" tag; nesting deeper than `max_depth` is refused
// with json_depth_error().
Result<nlohmann::json> read_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The error of a value nested deeper than kMaxJsonDepth.
std::string json_depth_error();

// Whether arrays and objects in the text nest deeper than `limit`. Brackets
// inside strings are skipped; the text need not be valid JSON.
bool json_nests_deeper_than(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The JSON text of a value; invalid UTF-8 in its strings becomes U+FFFD
// instead of an exception.
std::string write_json(const nlohmann::json& value);
// The same for an object whose members keep the order they were added in
// (payloads and answers whose member order is part of what pages see).
template <std::same_as<nlohmann::ordered_json> Ordered>
std::string write_json(const Ordered& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A JSON string literal of the text, with invalid UTF-8 replaced by U+FFFD.
// Safe to paste into a script.
std::string json_quote(std::string_view text);

}  // namespace halvo
