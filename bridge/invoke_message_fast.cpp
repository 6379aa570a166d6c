#include "bridge/invoke_message_fast.hpp"

#include <array>

#include "base/ascii.hpp"
#include "base/json_text.hpp"

namespace halvo::bridge {
namespace {

using nlohmann::json;

constexpr bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A cursor over the text. Every reader returns nothing for input it does
// not take, and the caller then gives up on the fast path.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool take(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool at_end() {
    skip_space();
    return pos_ == text_.size();
  }

  // A string of printable ASCII without escapes: member names, command
  // names and invoke keys as the bridge writes them. Escapes and other
  // bytes need the full reader's decoding and checks.
  std::optional<std::string_view> plain_string() {
    if (!take('"')) return std::nullopt;
    std::size_t start = pos_;
    for (; pos_ < text_.size(); ++pos_) {
      auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') return text_.substr(start, pos_++ - start);
      if (c < 0x20 || c >= 0x80 || c == '\\') return std::nullopt;
    }
    return std::nullopt;
  }

  // A non-negative integer of at most 32 bits, written as JSON writes it.
  std::optional<std::uint32_t> callback_id() {
    skip_space();
    std::size_t start = pos_;
    std::uint64_t value = 0;
    while (pos_ < text_.size() && ascii_digit(text_[pos_]) && pos_ - start <= 10) {
      value = value * 10 + static_cast<std::uint64_t>(text_[pos_++] - '0');
    }
    std::size_t digits = pos_ - start;
    if (digits == 0 || digits > 10 || value > 0xFFFFFFFFull) return std::nullopt;
    if (digits > 1 && text_[start] == '0') return std::nullopt;  // leading zeros are not JSON
    if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
      return std::nullopt;  // a fraction or exponent makes it a floating-point number
    }
    return static_cast<std::uint32_t>(value);
  }

  bool take_word(std::string_view word) {
    skip_space();
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // The text of the next value, found by matching brackets and skipping
  // strings; whether it is valid JSON is for the full reader to say.
  std::optional<std::string_view> value_text() {
    skip_space();
    std::size_t start = pos_;
    // Only what can begin a JSON value; the full reader would also skip a
    // byte-order mark here, which is not JSON inside a message.
    if (pos_ == text_.size() || std::string_view("{[\"-0123456789tfn").find(text_[pos_]) ==
                                    std::string_view::npos) {
      return std::nullopt;
    }
    int depth = 0;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '"') {
        if (!skip_string()) return std::nullopt;
        if (depth == 0) break;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) break;
        if (--depth == 0) {
          ++pos_;
          break;
        }
      } else if (depth == 0 && (c == ',' || json_space(c))) {
        break;
      }
      ++pos_;
    }
    if (depth != 0 || pos_ == start) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && json_space(text_[pos_])) ++pos_;
  }

  // Moves past a string that starts at the cursor, escapes included.
  bool skip_string() {
    for (++pos_; pos_ < text_.size(); ++pos_) {
      if (text_[pos_] == '\\') {
        ++pos_;
      } else if (text_[pos_] == '"') {
        ++pos_;
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The options as the bridge's page script writes them: null, or an object
// with at most the blocked flag. Headers go the full way.
bool read_options(Cursor& in, InvokeMessage& message) {
  if (in.take_word("null")) return true;
  if (!in.take('{')) return false;
  if (in.take('}')) return true;
  auto name = in.plain_string();
  if (!name || *name != "customProtocolIpcBlocked" || !in.take(':')) return false;
  if (in.take_word("true")) {
    message.custom_protocol_ipc_blocked = true;
  } else if (!in.take_word("false") && !in.take_word("null")) {
    return false;
  }
  return in.take('}');
}

enum Field : std::size_t { kCmd, kCallback, kError, kPayload, kOptions, kKey, kFieldCount };

std::optional<Field> field_named(std::string_view name) {
  static constexpr std::array<std::string_view, kFieldCount> kNames = {
      "cmd", "callback", "error", "payload", "options", kInvokeKeyField};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<Field>(i);
  }
  return std::nullopt;
}

bool read_field(Field field, Cursor& in, InvokeMessage& message) {
  switch (field) {
    case kCmd:
    case kKey: {
      auto text = in.plain_string();
      if (!text) return false;
      (field == kCmd ? message.cmd : message.invoke_key) = std::string(*text);
      return true;
    }
    case kCallback:
    case kError: {
      auto id = in.callback_id();
      if (!id) return false;
      (field == kCallback ? message.callback : message.error) = *id;
      return true;
    }
    case kPayload: {
      auto text = in.value_text();
      // The JSON reader takes a NUL byte for the end of a lone value, which
      // it is not inside a message: such payloads go to the full reader.
      if (!text || text->find('\0') != std::string_view::npos) return false;
      // A payload too deep to read still leaves a call that can be answered;
      // anything else with brackets after a plain value is left to the full
      // reader, which words its error.
      if (json_nests_deeper_than(*text)) {
        if (!text->starts_with('[') && !text->starts_with('{')) return false;
        message.payload_error = json_depth_error();
        return true;
      }
      message.payload = json::parse(*text, nullptr, /*allow_exceptions=*/false);
      return !message.payload.is_discarded();
    }
    case kOptions:
      return read_options(in, message);
    case kFieldCount:
      break;
  }
  return false;
}

}  // namespace

std::optional<InvokeMessage> read_invoke_message_fast(std::string_view text) {
  Cursor in(text);
  InvokeMessage message;
  std::array<bool, kFieldCount> seen{};
  if (!in.take('{')) return std::nullopt;
  do {
    auto name = in.plain_string();
    if (!name || !in.take(':')) return std::nullopt;
    auto field = field_named(*name);
    // Unknown members and repeated ones are left to the full reader, which
    // checks that they are JSON and lets the last repeat win.
    if (!field || seen[*field]) return std::nullopt;
    seen[*field] = true;
    if (!read_field(*field, in, message)) return std::nullopt;
  } while (in.take(','));
  if (!in.take('}') || !in.at_end()) return std::nullopt;
  for (Field required : {kCmd, kCallback, kError, kPayload, kKey}) {
    if (!seen[required]) return std::nullopt;
  }
  return message;
}

}  // namespace halvo::bridge
