/*
 * Looks up and records answers in a map of origin to kind name to answer. Both operations start
 * from load(), which rebuilds the map from the file, or copies memory_ when there is no file.
 * remember() changes that copy and then stores it whole, so whatever load() skipped is absent from
 * the next file written.
 */
#include "shell/permission_store.hpp"

#include <nlohmann/json.hpp>

#include "shell/small_file.hpp"

namespace halvo::shell {
namespace {

using nlohmann::json;

constexpr int kFormatVersion = 1;

// Only the file's own shape is kept while parsing (an object of objects of
// strings); deeper values are dropped as they are read, so no garbage file
// builds a large or deep tree.
json parse_lenient(const std::string& text) {
  // The root object has depth 0, "origins" 1 and one origin's kinds 2, so an object or array in
  // place of an answer has depth 3 and is dropped.
  json::parser_callback_t keep_shallow = [](int depth, json::parse_event_t event, json&) {
    return !((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
             depth > 2);
  };
  // Without exceptions, malformed text yields a discarded value, which fails load()'s is_object()
  // check.
  return json::parse(text, keep_shallow, /*allow_exceptions=*/false);
}

std::optional<PermissionAnswer> answer_from(const json& value) {
  if (value == "allow") return PermissionAnswer::Allow;
  if (value == "deny") return PermissionAnswer::Deny;
  return std::nullopt;
}

}  // namespace

PermissionStore::PermissionStore(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

PermissionStore::Answers PermissionStore::load() const {
  if (!file_) return memory_;
  Answers answers;
  auto text = read_small_file(*file_, kMaxPermissionFileBytes);
  if (!text) return answers;
  json document = parse_lenient(*text);
  if (!document.is_object()) return answers;
  auto origins = document.find("origins");
  if (origins == document.end() || !origins->is_object()) return answers;
  for (const auto& [origin, kinds] : origins->items()) {
    if (!kinds.is_object()) continue;
    for (const auto& [name, value] : kinds.items()) {
      auto answer = answer_from(value);
      // Both checks come before operator[], so a skipped entry leaves no empty origin behind.
      if (answer && permission_kind_from_name(name)) answers[origin][name] = *answer;
    }
  }
  return answers;
}

std::optional<PermissionAnswer> PermissionStore::lookup(std::string_view origin, PermissionSet kinds) const {
  // Otherwise the loop would match no kind and an origin with stored answers would get Allow.
  if (kinds.empty()) return std::nullopt;
  Answers answers = load();
  auto found = answers.find(origin);
  if (found == answers.end()) return std::nullopt;
  bool all_allowed = true;
  for (PermissionKind kind : kAllPermissionKinds) {
    if (!kinds.has(kind)) continue;
    auto answer = found->second.find(permission_kind_name(kind));
    if (answer != found->second.end() && answer->second == PermissionAnswer::Deny) return PermissionAnswer::Deny;
    // The loop goes on after a missing answer because a later kind may be denied: no camera answer
    // but a denied microphone gives Deny.
    if (answer == found->second.end() || !permission_is_remembered(kind)) all_allowed = false;
  }
  return all_allowed ? std::optional(PermissionAnswer::Allow) : std::nullopt;
}

Result<void> PermissionStore::remember(std::string_view origin, PermissionSet kinds, PermissionAnswer answer) {
  Answers answers = load();
  bool changed = false;
  for (PermissionKind kind : kAllPermissionKinds) {
    // Allowing camera and screen together stores only the camera, so the same request is asked
    // again.
    if (!kinds.has(kind) || !permission_is_remembered(kind)) continue;
    answers[std::string(origin)][std::string(permission_kind_name(kind))] = answer;
    changed = true;
  }
  if (!changed) return {};
  if (!file_) {
    memory_ = std::move(answers);
    return {};
  }
  json origins = json::object();
  for (const auto& [name, kinds_of_origin] : answers) {
    json entry = json::object();
    for (const auto& [kind, value] : kinds_of_origin) entry[kind] = value == PermissionAnswer::Allow ? "allow" : "deny";
    origins[name] = std::move(entry);
  }
  json document = {{"version", kFormatVersion}, {"origins", std::move(origins)}};
  // The default error handler throws on invalid UTF-8, which an origin might contain; this one
  // substitutes a replacement character.
  return write_replacing(*file_, document.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

}  // namespace halvo::shell
