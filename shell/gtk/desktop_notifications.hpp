#pragma once
// Notices on the desktop's notification service (org.freedesktop.Notifications
// on the session bus), for the program's own announcements and for the
// notifications pages show. Main thread only. Calls are asynchronous and
// never block the main loop; a missing bus or service is reported through
// the `failed` handler, never as a crash.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvo::shell::gtk {

struct DesktopNotice {
  std::string title;
  std::string body;
  std::string icon;            // an icon name or a file path; empty: the program's own icon
  std::uint32_t replaces = 0;  // id of an earlier notice this one replaces; 0: none
  std::vector<std::pair<std::string, std::string>> actions;  // (key, label); key "default" is a click on the notice itself
};

struct NoticeHandlers {  // each may be empty; all run on the main thread
  std::function<void(std::uint32_t id)> shown;
  std::function<void(const std::string& why)> failed;  // no bus, no service, refused
  std::function<void(const std::string& action_key)> action;
  std::function<void()> closed;
  // The token the service hands over for raising a window in answer to an
  // action (the desktop's focus rules ask for it); comes before `action`.
  std::function<void(const std::string& token)> activation_token;
};

// Sends the notice. Exactly one of `shown` and `failed` runs later (never
// before this returns). A notice that replaces another takes over its id,
// and the handlers of the notice it replaced are dropped without a call.
void show_desktop_notice(DesktopNotice notice, NoticeHandlers handlers);

// Takes the notice off the desktop; its `closed` handler runs when the
// service confirms.
void close_desktop_notice(std::uint32_t id);

// Limits on what goes to the service; longer texts are cut on a character
// boundary (pages may send megabytes).
inline constexpr std::size_t kMaxNoticeTitleBytes = 1024;
inline constexpr std::size_t kMaxNoticeBodyBytes = 16 * 1024;
inline constexpr std::size_t kMaxNoticeIconBytes = 4096;
inline constexpr std::size_t kMaxNoticeActions = 8;
// Notices whose handlers are kept at a time; beyond it the oldest are
// forgotten (their notices stay on the desktop, unanswered).
inline constexpr std::size_t kMaxLiveNotices = 256;

// `text` as valid UTF-8 (each invalid sequence becomes U+FFFD) of at most
// `max_bytes` bytes, cut before a character that would not fit.
std::string notice_text(std::string_view text, std::size_t max_bytes);

}  // namespace halvo::shell::gtk
