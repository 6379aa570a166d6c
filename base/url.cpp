/*
 * Reads URL texts the way web browsers do and writes them back. A text is first trimmed and
 * cleaned, then a state machine walks it character by character and fills a Url, taking from the
 * base URL what a relative reference leaves out. The states hand over through the pointer, which a
 * state may move back so that the next one reads a character again, and through the buffer, which
 * has to be empty or hold just what the next state expects. Path, query, fragment and credentials
 * are stored already percent-encoded, so to_string only joins the parts.
 */
#include "base/url.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/percent_encode.hpp"
#include "base/url_host.hpp"
#include "base/utf8.hpp"

namespace halvo {
namespace {

// The relative states are entered only when there is a base, and they use it without a check. The
// three file states share file_step.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Tabs and newlines are dropped anywhere, controls and spaces at either end.
std::string preprocess(std::string_view text) {
  // The cast matters where char is signed: bytes above 0x7F would be negative there and be trimmed
  // as if they were controls.
  auto outside = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && outside(text.front())) text.remove_prefix(1);
  while (!text.empty() && outside(text.back())) text.remove_suffix(1);
  std::string out = utf8_lossy(text);
  std::erase_if(out, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  return out;
}

bool windows_drive_letter(std::string_view s) {
  return s.size() == 2 && ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool normalized_windows_drive_letter(std::string_view s) { return windows_drive_letter(s) && s[1] == ':'; }

// "C:" or "C|" followed by the end, "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Encoded dots count as well. "%" is not escaped while a segment is collected, so "%2e" arrives
// here as it was written.
bool single_dot_segment(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }

bool double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// The path is kept serialised ("/a/b"); a segment never holds a "/".
std::string_view first_segment(const std::string& path) {
  // Skips the leading "/", so the path must not be empty; the callers test that first. The result
  // points into the path and is valid only until that string changes.
  std::string_view rest = std::string_view(path).substr(1);
  return rest.substr(0, rest.find('/'));
}

// Drops the last segment: "/a/b" becomes "/a", and "/a" becomes empty. In a file URL a lone drive
// letter stays, so ".." cannot climb above "/C:".
void shorten_path(Url& url) {
  if (url.path.empty()) return;
  auto last_slash = url.path.rfind('/');
  if (url.scheme == "file" && last_slash == 0 && normalized_windows_drive_letter(first_segment(url.path))) {
    return;
  }
  url.path.erase(last_slash);
}

// Serves for a single run, since the finished URL is moved out of it. The base is borrowed and
// must outlive the run.
class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  Result<Url> run() {
    const auto end = static_cast<std::ptrdiff_t>(input_.size());
    // A state may step the pointer back, also from the end, to read a
    // character again in the next state; the run ends when a step leaves
    // the pointer at the end.
    while (true) {
      bool at_end = pointer_ >= end;
      // The end gets a step of its own so that a state can finish what it holds; at_end tells it
      // from a real NUL in the text.
      char c = at_end ? '\0' : input_[static_cast<std::size_t>(pointer_)];
      if (auto stepped = step(c, at_end); !stepped) return Error{stepped.error()};
      if (pointer_ >= end) break;
      ++pointer_;
    }
    return std::move(url_);
  }

 private:
  // Looks at the scheme stored so far, so a state that takes the scheme from the base must set it
  // before asking.
  bool special() const { return is_special_scheme(url_.scheme); }
  // A character that ends the authority, host or port.
  bool authority_end(char c, bool at_end) const {
    return at_end || c == '/' || c == '?' || c == '#' || (special() && c == '\\');
  }
  std::string_view remaining() const {
    // With the pointer at the end, the next index lies past the text and substr would throw.
    auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view{};
  }
  std::string_view from_pointer() const {
    auto at = static_cast<std::size_t>(pointer_);
    return at <= input_.size() ? std::string_view(input_).substr(at) : std::string_view{};
  }
  // Cancels the increment that run makes after a step, so the next state gets the same character.
  void again() { --pointer_; }
  // The parts are copied as stored; they are already encoded in the base and must not be encoded
  // twice.
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.has_authority = base_->has_authority;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  Result<void> step(char c, bool at_end);
  Result<void> authority_step(char c, bool at_end);
  Result<void> host_step(char c, bool at_end);
  Result<void> take_host();
  Result<void> port_step(char c, bool at_end);
  Result<void> file_step(char c, bool at_end);
  Result<void> path_step(char c, bool at_end);

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  // Signed, because a restart or a step back from the first character makes it -1 until run moves
  // it on.
  std::ptrdiff_t pointer_ = 0;
  // The piece being read: scheme, authority, host, port or path segment, depending on the state.
  std::string buffer_;
  bool at_sign_seen_ = false;
  // While set, a colon belongs to an address such as "[::1]" and does not start a port.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

Result<void> Parser::step(char c, bool at_end) {
  switch (state_) {
    case State::scheme_start:
      if (!at_end && ascii_alpha(c)) {
        buffer_.push_back(ascii_lower(c));
        state_ = State::scheme;
      } else {
        state_ = State::no_scheme;
        again();
      }
      return {};

    case State::scheme:
      if (!at_end && (ascii_alnum(c) || c == '+' || c == '-' || c == '.')) {
        buffer_.push_back(ascii_lower(c));
      } else if (!at_end && c == ':') {
        url_.scheme = std::move(buffer_);
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::file;
        } else if (special() && base_ && base_->scheme == url_.scheme) {
          state_ = State::special_relative_or_authority;
        } else if (special()) {
          state_ = State::special_authority_slashes;
        } else if (remaining().starts_with('/')) {
          state_ = State::path_or_authority;
          ++pointer_;
        } else {
          url_.opaque_path = true;
          state_ = State::opaque_path;
        }
      } else {
        // There was no scheme after all, as in "a/b". The characters read so far belong to the
        // reference, so reading restarts at the first one, with run turning -1 into 0.
        buffer_.clear();
        state_ = State::no_scheme;
        pointer_ = -1;
      }
      return {};

    case State::no_scheme:
      // A base with an opaque path, such as "mailto:a", has no segments to resolve against, so
      // only a fragment can be joined to it.
      if (!base_ || (base_->opaque_path && c != '#')) return Error{"relative URL without a base"};
      if (base_->opaque_path) {
        url_.scheme = base_->scheme;
        url_.path = base_->path;
        url_.opaque_path = true;
        url_.query = base_->query;
        url_.fragment = "";
        state_ = State::fragment;
      } else {
        state_ = base_->scheme == "file" ? State::file : State::relative;
        again();
      }
      return {};

    case State::special_relative_or_authority:
      if (c == '/' && remaining().starts_with('/')) {
        state_ = State::special_authority_ignore_slashes;
        ++pointer_;
      } else {
        state_ = State::relative;
        again();
      }
      return {};

    case State::path_or_authority:
      if (c == '/') {
        state_ = State::authority;
      } else {
        state_ = State::path;
        again();
      }
      return {};

    case State::relative:
      url_.scheme = base_->scheme;
      if (c == '/' || (special() && c == '\\')) {
        state_ = State::relative_slash;
      } else {
        copy_authority_from_base();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = "";
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::fragment;
        } else if (!at_end) {
          url_.query.reset();
          shorten_path(url_);
          state_ = State::path;
          again();
        }
      }
      return {};

    case State::relative_slash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::special_authority_ignore_slashes;
      } else if (c == '/') {
        state_ = State::authority;
      } else {
        // A single slash, as in "/x", keeps the base's host, port and credentials and starts the
        // path anew.
        copy_authority_from_base();
        state_ = State::path;
        again();
      }
      return {};

    case State::special_authority_slashes:
      state_ = State::special_authority_ignore_slashes;
      if (c == '/' && remaining().starts_with('/')) {
        ++pointer_;
      } else {
        again();
      }
      return {};

    case State::special_authority_ignore_slashes:
      if (at_end || (c != '/' && c != '\\')) {
        state_ = State::authority;
        again();
      }
      return {};

    case State::authority:
      return authority_step(c, at_end);
    case State::host:
      return host_step(c, at_end);
    case State::port:
      return port_step(c, at_end);
    case State::file:
    case State::file_slash:
    case State::file_host:
      return file_step(c, at_end);

    case State::path_start:
      if (special()) {
        state_ = State::path;
        if (at_end || (c != '/' && c != '\\')) again();
      } else if (c == '?') {
        url_.query = "";
        state_ = State::query;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::fragment;
      } else if (!at_end) {
        state_ = State::path;
        if (c != '/') again();
      }
      return {};

    case State::path:
      return path_step(c, at_end);

    case State::opaque_path:
      if (c == '?') {
        url_.query = "";
        state_ = State::query;
      } else if (c == '#') {
        url_.fragment = "";
        state_ = State::fragment;
      } else if (c == ' ' && (remaining().starts_with('?') || remaining().starts_with('#'))) {
        // A space that would end the path when read back stays visible.
        url_.path += "%20";
      } else if (!at_end) {
        append_percent_encoded(url_.path, static_cast<unsigned char>(c), EncodeSet::c0_control);
      }
      return {};

    case State::query:
      if (c == '#') {
        url_.fragment = "";
        state_ = State::fragment;
      } else if (!at_end) {
        append_percent_encoded(*url_.query, static_cast<unsigned char>(c),
                               special() ? EncodeSet::special_query : EncodeSet::query);
      }
      return {};

    case State::fragment:
      if (!at_end) append_percent_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
      return {};
  }
  return {};
}

Result<void> Parser::authority_step(char c, bool at_end) {
  if (!at_end && c == '@') {
    // The earlier "@" turned out to be part of the credentials, so it goes back in escaped:
    // "a@b@h" gives the user name "a%40b" and the host "h".
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char b : buffer_) {
      // The first colon separates name and password; later ones become "%3A" inside the password.
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username, static_cast<unsigned char>(b),
                             EncodeSet::userinfo);
    }
    buffer_.clear();
  } else if (authority_end(c, at_end)) {
    if (at_sign_seen_ && buffer_.empty()) return Error{"credentials without a host"};
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = State::host;
  } else {
    buffer_.push_back(c);
  }
  return {};
}

Result<void> Parser::host_step(char c, bool at_end) {
  if (!at_end && c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return Error{"empty host"};
    if (auto taken = take_host(); !taken) return taken;
    state_ = State::port;
  } else if (authority_end(c, at_end)) {
    // Leaves the ending character for path_start, which needs to see whether it is a slash, "?" or
    // "#".
    again();
    if (special() && buffer_.empty()) return Error{"empty host"};
    if (auto taken = take_host(); !taken) return taken;
    state_ = State::path_start;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(c);
  }
  return {};
}

// The buffer is the host: parsed into the URL, then cleared.
Result<void> Parser::take_host() {
  auto host = parse_url_host(buffer_, special());
  if (!host) return Error{host.error()};
  url_.has_authority = true;
  url_.host = std::move(host.value());
  buffer_.clear();
  return {};
}

Result<void> Parser::port_step(char c, bool at_end) {
  if (!at_end && ascii_digit(c)) {
    buffer_.push_back(c);
  } else if (authority_end(c, at_end)) {
    if (!buffer_.empty()) {
      unsigned long value = 0;
      for (char digit : buffer_) {
        value = value * 10 + static_cast<unsigned long>(digit - '0');
        // Checked after each digit, so a long row of digits cannot overflow the sum. Leading zeros
        // do no harm: "0080" is 80.
        if (value > 65535) return Error{"invalid port number"};
      }
      auto port = static_cast<std::uint16_t>(value);
      if (port == default_port(url_.scheme)) {
        url_.port.reset();
      } else {
        url_.port = port;
      }
      buffer_.clear();
    }
    state_ = State::path_start;
    again();
  } else {
    return Error{"invalid port number"};
  }
  return {};
}

Result<void> Parser::file_step(char c, bool at_end) {
  bool slash = !at_end && (c == '/' || c == '\\');
  bool base_is_file = base_ && base_->scheme == "file";
  switch (state_) {
    case State::file:
      url_.scheme = "file";
      url_.has_authority = true;
      url_.host.clear();
      if (slash) {
        state_ = State::file_slash;
      } else if (base_is_file) {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?' && !at_end) {
          url_.query = "";
          state_ = State::query;
        } else if (c == '#' && !at_end) {
          url_.fragment = "";
          state_ = State::fragment;
        } else if (!at_end) {
          url_.query.reset();
          if (!starts_with_windows_drive_letter(from_pointer())) {
            shorten_path(url_);
          } else {
            url_.path.clear();
          }
          state_ = State::path;
          again();
        }
      } else {
        state_ = State::path;
        again();
      }
      return {};

    case State::file_slash:
      if (slash) {
        state_ = State::file_host;
      } else {
        if (base_is_file) {
          url_.host = base_->host;
          if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
              normalized_windows_drive_letter(first_segment(base_->path))) {
            url_.path += "/";
            url_.path += first_segment(base_->path);
          }
        }
        state_ = State::path;
        again();
      }
      return {};

    default:  // file host
      if (at_end || c == '/' || c == '\\' || c == '?' || c == '#') {
        again();
        if (windows_drive_letter(buffer_)) {
          // "file://C:/": the drive letter starts the path; the buffer
          // carries it there.
          state_ = State::path;
        } else if (buffer_.empty()) {
          url_.host.clear();
          state_ = State::path_start;
        } else {
          auto host = parse_url_host(buffer_, true);
          if (!host) return Error{host.error()};
          url_.host = host.value() == "localhost" ? std::string{} : std::move(host.value());
          buffer_.clear();
          state_ = State::path_start;
        }
      } else {
        buffer_.push_back(c);
      }
      return {};
  }
}

Result<void> Parser::path_step(char c, bool at_end) {
  bool backslash = special() && c == '\\' && !at_end;
  if (at_end || c == '/' || backslash || c == '?' || c == '#') {
    bool slash = !at_end && (c == '/' || backslash);
    // The buffer now holds a whole segment. A dot segment at the end of the path leaves a trailing
    // slash, so "/a/b/.." gives "/a/". With more to come, as in "/a/b/../c", the next segment
    // brings its own slash and the result is "/a/c".
    if (double_dot_segment(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path += "/";
    } else if (single_dot_segment(buffer_) && !slash) {
      url_.path += "/";
    } else if (!single_dot_segment(buffer_)) {
      // Only the first segment of a file path can be a drive letter. "C|" is stored as "C:", the
      // form that shorten_path looks for.
      if (url_.scheme == "file" && url_.path.empty() && windows_drive_letter(buffer_)) buffer_[1] = ':';
      url_.path += "/";
      url_.path += buffer_;
    }
    buffer_.clear();
    if (!at_end && c == '?') {
      url_.query = "";
      state_ = State::query;
    } else if (!at_end && c == '#') {
      url_.fragment = "";
      state_ = State::fragment;
    }
  } else {
    append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
  }
  return {};
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<Url> Url::parse(std::string_view text) { return Parser(preprocess(text), nullptr).run(); }

Result<Url> Url::resolve(std::string_view reference) const { return Parser(preprocess(reference), this).run(); }

// The parser drops a port equal to the scheme's own, so this supplies it again; a scheme without a
// known port gives nothing.
std::optional<std::uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

std::string Url::to_string() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.starts_with("//")) {
    // Without a host, a path whose first segment is empty would read back
    // as an authority.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace halvo
