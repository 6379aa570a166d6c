/*
 * Reads a command call sent as a POST to a custom scheme, and builds the responses that go back.
 * The command name comes from the URL path, the key, origin and callback ids from headers, and the
 * body is read by its content type. Parsing stops at the first error, whose text can be sent with
 * a failure response. The invoke key is only copied here, not compared with anything. Each
 * response carries the same cross-origin headers.
 */
#include "bridge/ipc_request.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/json_text.hpp"
#include "base/percent_encode.hpp"
#include "base/utf8.hpp"

namespace halvo::bridge {
namespace {

// Tab is accepted besides the printable characters, and an empty value passes.
bool visible_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return (c >= 0x20 && c <= 0x7E) || c == '\t';
  });
}

// The characters of an HTTP token. Slash, semicolon, equals sign, quote and space are not among
// them, which lets parse_media_type use them as separators.
bool is_token_char(unsigned char c) {
  return ascii_alnum(static_cast<char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The path of "scheme://authority/path?query", as written.
std::string_view raw_path(std::string_view uri) {
  auto start = uri.find("://");
  if (start == std::string_view::npos) return {};
  // The search starts after "://" so that its own slashes are not taken for the path. Without a
  // later slash the path, and so the command name, is empty.
  auto slash = uri.find('/', start + 3);
  if (slash == std::string_view::npos) return {};
  std::string_view path = uri.substr(slash);
  // Two scans for one byte each: find_first_of looks up the set anew at
  // every position, which long paths pay for.
  return path.substr(0, std::min(path.find('?'), path.find('#')));
}

// A header that must be present, visible ASCII, and (optionally) parse.
struct HeaderCheck {
  const char* name;
  // The error texts for an absent header and for one with bytes outside visible ASCII.
  const char* missing;
  const char* not_string;
};

// The header's value, or the error of the check it failed.
Result<const std::string*> required_header(const shell::Headers& headers, const HeaderCheck& check) {
  const std::string* value = find_header(headers, check.name);
  if (!value) return Error{check.missing};
  if (!visible_ascii(*value)) return Error{check.not_string};
  // Points into the headers, so the caller must copy the value before moving them away.
  return value;
}

Result<std::uint32_t> callback_header(const shell::Headers& headers, const char* name,
                                      const char* label) {
  const std::string* value = find_header(headers, name);
  if (!value) return Error{std::string("missing ") + name + " header"};
  if (!visible_ascii(*value)) return Error{std::string(label) + " header value must be a string"};
  auto id = parse_callback_id(*value);
  if (!id) return Error{std::string(label) + " header value must be a numeric string"};
  return *id;
}

// A page script on another origin can read neither the response nor its Shell-Response header
// unless these two allow it.
void add_cors(shell::SchemeResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", "Shell-Response");
}

shell::SchemeResponse plain(int status, std::string body) {
  shell::SchemeResponse response{status, {{"Content-Type", "text/plain"}}, std::move(body)};
  add_cors(response);
  return response;
}

}  // namespace

std::optional<std::uint32_t> parse_callback_id(std::string_view text) {
  // One leading plus sign is allowed: "+7" gives 7, while "+" and "++7" fail. Leading zeros are
  // allowed too, so "007" is also 7.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so value is at most 0xFFFFFFFF before the next multiplication and
    // cannot overflow 64 bits however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Parameters must be well formed but are then dropped: "Application/JSON; charset=utf-8" gives
// "application/json".
std::optional<MediaType> parse_media_type(std::string_view text) {
  text = trim(text);
  auto semicolon = text.find(';');
  std::string_view essence = trim(text.substr(0, semicolon));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == essence.size()) {
    return std::nullopt;
  }
  auto all_token = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return is_token_char(c); });
  };
  if (!all_token(essence.substr(0, slash)) || !all_token(essence.substr(slash + 1))) {
    return std::nullopt;
  }
  std::string_view params = semicolon == std::string_view::npos ? "" : text.substr(semicolon);
  // At the top of each turn params starts with a semicolon; the steps below either restore that,
  // empty it or give up. Each turn removes at least that one character, so the loop ends.
  while (!params.empty()) {
    params.remove_prefix(1);  // ';'
    params = trim(params);
    // A trailing semicolon is accepted, but an empty parameter between two semicolons fails the
    // name check below.
    if (params.empty()) break;
    auto eq = params.find('=');
    if (eq == std::string_view::npos || !all_token(params.substr(0, eq))) return std::nullopt;
    params.remove_prefix(eq + 1);
    if (params.starts_with('"')) {
      // Starts after the opening quote and steps over a backslash together with the character it
      // escapes. If the closing quote is missing, i reaches or passes the end and the text is
      // refused.
      std::size_t i = 1;
      while (i < params.size() && params[i] != '"') i += params[i] == '\\' ? 2 : 1;
      if (i >= params.size()) return std::nullopt;
      params.remove_prefix(i + 1);
    } else {
      auto end = params.find(';');
      std::string_view value = trim(params.substr(0, end));
      if (!all_token(value)) return std::nullopt;
      params = end == std::string_view::npos ? "" : params.substr(end);
    }
    params = trim(params);
    // After a quoted value only another parameter may follow, so a="b"c is refused.
    if (!params.empty() && params.front() != ';') return std::nullopt;
  }
  return MediaType{ascii_lowered(essence)};
}

// Names match without regard to case, and the first of several equal headers wins. The pointer is
// valid only while the headers stay unchanged.
const std::string* find_header(const shell::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (ascii_iequals(key, name)) return &value;
  }
  return nullptr;
}

// Takes the request by value so that the body, headers and label can be moved out of it. The order
// of the checks decides which error is reported: a malformed content type comes first, but a
// well-formed one that is not supported comes last, after the header checks.
Result<InvokeRequest> parse_ipc_post(shell::SchemeRequest scheme_request, LastUrl* origins) {
  InvokeRequest request;
  std::string_view path = raw_path(scheme_request.uri);
  if (path.starts_with('/')) path.remove_prefix(1);
  // Decoding comes after the query is cut off, so an encoded question mark stays in the name:
  // "/a%3Fb?x" gives "a?b".
  request.cmd = utf8_lossy(percent_decode(path));

  std::string content_type = "application/octet-stream";
  const std::string* content_type_header = find_header(scheme_request.headers, "Content-Type");
  if (content_type_header && visible_ascii(*content_type_header)) {
    auto media = parse_media_type(*content_type_header);
    if (!media) return Error{"unknown content type"};
    content_type = std::move(media->essence);
  } else {
    // A header with other bytes counts as absent, and the body is then taken as raw bytes.
    content_type_header = nullptr;
  }

  auto key = required_header(scheme_request.headers,
                             {"Shell-Invoke-Key", "missing Shell-Invoke-Key header",
                              "Shell invoke key header value must be a string"});
  if (!key) return Error{key.error()};
  request.invoke_key = **key;

  auto origin = required_header(scheme_request.headers, {"Origin", "missing Origin header",
                                                         "Origin header value must be a string"});
  if (!origin) return Error{origin.error()};
  auto origin_url = origins ? origins->parse(**origin) : Url::parse(**origin);
  if (!origin_url) return Error{"Origin header is not a valid URL"};
  request.origin = std::move(origin_url).value();

  auto callback = callback_header(scheme_request.headers, "Shell-Callback", "Shell callback");
  if (!callback) return Error{callback.error()};
  request.callback = *callback;
  auto error = callback_header(scheme_request.headers, "Shell-Error", "Shell error");
  if (!error) return Error{error.error()};
  request.error = *error;

  if (content_type == "application/octet-stream") {
    request.body = RawBytes{std::move(scheme_request.body)};
  } else if (content_type == "application/json") {
    auto body = read_json(scheme_request.body);
    if (!body) return Error{body.error()};
    request.body = std::move(body).value();
  } else {
    // Quotes the header as the page wrote it, with its parameters and letter case, rather than the
    // lowered essence.
    std::string_view written = content_type_header ? trim(*content_type_header) : "";
    return Error{"content type " + std::string(written) + " is not implemented"};
  }
  // Moved only now, because key, origin and content_type_header point into these headers.
  // window_label is not filled in here.
  request.headers = std::move(scheme_request.headers);
  request.webview_label = std::move(scheme_request.webview_label);
  return request;
}

// Browsers send OPTIONS before a cross-origin POST with custom headers such as Shell-Invoke-Key,
// and send the POST only if the answer allows them.
shell::SchemeResponse ipc_options_response() {
  shell::SchemeResponse response{200, {{"Access-Control-Allow-Headers", "*"}}, ""};
  add_cors(response);
  return response;
}

shell::SchemeResponse ipc_method_not_allowed_response() {
  return plain(405, "only POST and OPTIONS are allowed");
}

// Status 500 sets this apart from an error returned by a command, which ipc_reply_response sends
// with status 200.
shell::SchemeResponse ipc_failure_response(const std::string& message) {
  return plain(500, message);
}

shell::SchemeResponse ipc_body_too_large_response() {
  return plain(413, "request body too large");
}

shell::SchemeResponse ipc_reply_response(InvokeResponse reply) {
  // Error data is JSON text like a normal result, so only OkRaw needs the binary type. The page
  // tells errors from results by Shell-Response, not by the status.
  bool raw = reply.kind == InvokeResponse::Kind::OkRaw;
  shell::SchemeResponse response{
      200,
      {{"Content-Type", raw ? "application/octet-stream" : "application/json"},
       {"Shell-Response", reply.kind == InvokeResponse::Kind::Error ? "error" : "ok"}},
      std::move(reply.data)};
  add_cors(response);
  return response;
}

}  // namespace halvo::bridge
