#include "base/json_text.hpp"

#include <utility>
#include <vector>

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

namespace {

using nlohmann::json;

// Builds the tree as json::parse does, but keeps a syntax error's message
// instead of throwing it: pages send unreadable text often, and a throw
// per such message costs far more than the reading itself.
class TreeBuilder final : public json::json_sax_t {
 public:
  explicit TreeBuilder(json& root) : root_(root) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Puts the value where the text has it: the root, the next array
  // element, or the member named by the last key (a repeated name keeps
  // its last value, as json::parse does).
  json* place(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& member = parent[key_];
    member = std::move(value);
    return &member;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> open_;  // the arrays and objects not yet closed
  std::string key_;
  std::string error_;
};

}  // namespace

Result<nlohmann::json> read_json(std::string_view text, std::size_t max_depth) {
  if (json_nests_deeper_than(text, max_depth)) return Error{json_depth_error()};
  json value;
  TreeBuilder builder(value);
  if (json::sax_parse(text, &builder)) return value;
  std::string_view what = builder.error();
  if (what.starts_with("[json.exception.")) {
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return Error{utf8_lossy(what)};
}

std::string write_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) {
  return write_json(nlohmann::json(std::string(text)));
}

}  // namespace halvo
