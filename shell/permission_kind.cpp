/*
 * Maps permission kinds to their stored names and back, and words the sentence a prompt shows.
 * Both lookups scan the same table, so a name given by one is read by the other as the same kind.
 * The prompt's wording is a separate run of checks, so a new kind needs an entry in the table and
 * a line in permission_prompt_text.
 */
#include "shell/permission_kind.hpp"

#include <vector>

namespace halvo::shell {
namespace {

struct KindInfo {
  PermissionKind kind;
  std::string_view name;
};

// A kind left out here is named "unknown", which permission_kind_from_name does not accept, so an
// answer filed under it is dropped when the store reads its file. Changing a name likewise orphans
// answers already stored.
constexpr KindInfo kKinds[] = {
    {PermissionKind::Camera, "camera"},
    {PermissionKind::Microphone, "microphone"},
    {PermissionKind::Screen, "screen"},
    {PermissionKind::Geolocation, "geolocation"},
    {PermissionKind::DeviceInfo, "device-info"},
    {PermissionKind::ClipboardRead, "clipboard-read"},
    {PermissionKind::PointerLock, "pointer-lock"},
    {PermissionKind::StorageAccess, "storage-access"},
    {PermissionKind::Notifications, "notifications"},
    {PermissionKind::MediaKeySystem, "media-key-system"},
};

// "a", "a and b", "a, b and c".
std::string join_with_and(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // With three parts, i = 1 adds ", " and i = 2, where i + 1 equals the size, adds " and ".
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace

std::string_view permission_kind_name(PermissionKind kind) {
  for (const auto& info : kKinds) {
    if (info.kind == kind) return info.name;
  }
  return "unknown";
}

std::optional<PermissionKind> permission_kind_from_name(std::string_view name) {
  for (const auto& info : kKinds) {
    if (info.name == name) return info.kind;
  }
  return std::nullopt;
}

bool permission_is_remembered(PermissionKind kind) { return kind != PermissionKind::Screen; }

std::string permission_prompt_text(std::string_view origin, PermissionSet kinds) {
  std::vector<std::string> actions;
  // The camera and the microphone read as one thing to use ("your camera
  // and microphone"); each other kind is an action of its own.
  std::vector<std::string> devices;
  if (kinds.has(PermissionKind::Camera)) devices.emplace_back("camera");
  if (kinds.has(PermissionKind::Microphone)) devices.emplace_back("microphone");
  if (kinds.has(PermissionKind::Screen)) actions.emplace_back("share your screen");
  // Joined before the other actions, so camera, microphone and location give "use your camera and
  // microphone and know your location".
  if (!devices.empty()) actions.push_back("use your " + join_with_and(devices));
  if (kinds.has(PermissionKind::Geolocation)) actions.emplace_back("know your location");
  if (kinds.has(PermissionKind::DeviceInfo)) actions.emplace_back("see the names of your cameras and microphones");
  if (kinds.has(PermissionKind::ClipboardRead)) actions.emplace_back("read your clipboard");
  if (kinds.has(PermissionKind::PointerLock)) actions.emplace_back("hide and lock your mouse pointer");
  if (kinds.has(PermissionKind::StorageAccess)) actions.emplace_back("use its cookies and stored data here");
  if (kinds.has(PermissionKind::Notifications)) actions.emplace_back("show notifications");
  if (kinds.has(PermissionKind::MediaKeySystem)) actions.emplace_back("play protected media");
  // Keeps the sentence from ending at "wants to" when no check above matched.
  if (actions.empty()) actions.emplace_back("use a feature of your computer");
  return std::string(origin) + " wants to " + join_with_and(actions);
}

}  // namespace halvo::shell
