#pragma once
// The things a page can ask the user for (camera, location, ...), as sets,
// with the names they are kept under and the words a prompt uses for them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvo::shell {

enum class PermissionKind : std::uint16_t {
  Camera = 1 << 0,
  Microphone = 1 << 1,
  Screen = 1 << 2,
  Geolocation = 1 << 3,
  DeviceInfo = 1 << 4,  // the names of cameras and microphones
  ClipboardRead = 1 << 5,
  PointerLock = 1 << 6,
  StorageAccess = 1 << 7,
  Notifications = 1 << 8,
  MediaKeySystem = 1 << 9,
};

inline constexpr PermissionKind kAllPermissionKinds[] = {
    PermissionKind::Camera,        PermissionKind::Microphone,    PermissionKind::Screen,
    PermissionKind::Geolocation,   PermissionKind::DeviceInfo,    PermissionKind::ClipboardRead,
    PermissionKind::PointerLock,   PermissionKind::StorageAccess, PermissionKind::Notifications,
    PermissionKind::MediaKeySystem};

// What one request asks for: getUserMedia asks for the camera and the
// microphone in one request, for instance. Empty: a request of a kind this
// program does not know, which is refused.
class PermissionSet {
 public:
  constexpr PermissionSet() = default;
  constexpr PermissionSet(PermissionKind kind) : bits_(static_cast<std::uint16_t>(kind)) {}
  constexpr PermissionSet& add(PermissionKind kind) {
    bits_ |= static_cast<std::uint16_t>(kind);
    return *this;
  }
  constexpr bool has(PermissionKind kind) const { return (bits_ & static_cast<std::uint16_t>(kind)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool operator==(const PermissionSet&) const = default;

 private:
  std::uint16_t bits_ = 0;
};

// The name a kind is kept under in the store ("camera", "geolocation", ...).
std::string_view permission_kind_name(PermissionKind kind);
std::optional<PermissionKind> permission_kind_from_name(std::string_view name);

// Whether an answer for this kind is kept for the next request. Sharing the
// screen is asked for each time: a remembered yes would let the page watch
// the screen again whenever it likes, with nothing to show the user.
bool permission_is_remembered(PermissionKind kind);

// The prompt's sentence: "https://app.example wants to use your camera and
// microphone". `origin` is shown as given (the engine's serialisation, which
// is ASCII). Empty set: a sentence for an unnamed request.
std::string permission_prompt_text(std::string_view origin, PermissionSet kinds);

}  // namespace halvo::shell
