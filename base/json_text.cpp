#include "base/json_text.hpp"

#include "base/utf8.hpp"

namespace halvo {

bool json_nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, whatever it is
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

std::string json_depth_error() {
  return "recursion limit exceeded: JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

Result<nlohmann::json> read_json(std::string_view text, std::size_t max_depth) {
  if (json_nests_deeper_than(text, max_depth)) return Error{json_depth_error()};
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with("[json.exception.")) {
      if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return Error{utf8_lossy(what)};
  }
}

std::string write_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) {
  return write_json(nlohmann::json(std::string(text)));
}

}  // namespace halvo
