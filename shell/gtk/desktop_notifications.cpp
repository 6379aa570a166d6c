// A client of the desktop's notification service. One session bus
// connection for the run, made on first use; calls wait for it while it is
// being made. Signals of the service (actions, closings, activation tokens)
// are routed to the handlers of the notice they name; a notice's handlers
// are dropped once it is closed, so what is kept stays bounded.
#include "shell/gtk/desktop_notifications.hpp"

#include <gio/gio.h>

#include <map>
#include <memory>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace halvo::shell::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 25000;
constexpr std::size_t kMaxActionTextBytes = 256;

// The program's name and icon as the desktop knows them: the identifier set
// at start-up names the desktop entry and the installed icon; the entry's
// Name, when the entry is installed, is the name people see.
const std::string& program_identifier() {
  static const std::string id = [] {
    const char* name = g_get_prgname();
    return std::string(name ? name : "");
  }();
  return id;
}

const std::string& program_display_name() {
  static const std::string name = [] {
    const std::string& id = program_identifier();
    if (!id.empty()) {
      // Read as a key file: the desktop's own lookup skips an entry whose
      // program is not on the PATH, which says nothing about its name.
      std::unique_ptr<GKeyFile, Releaser<g_key_file_unref>> entry(g_key_file_new());
      std::string path = "applications/" + id + ".desktop";
      if (g_key_file_load_from_data_dirs(entry.get(), path.c_str(), nullptr, G_KEY_FILE_NONE, nullptr)) {
        GCharPtr entry_name(g_key_file_get_locale_string(entry.get(), G_KEY_FILE_DESKTOP_GROUP,
                                                         G_KEY_FILE_DESKTOP_KEY_NAME, nullptr, nullptr));
        if (entry_name && *entry_name) return std::string(entry_name.get());
      }
    }
    const char* fallback = g_get_application_name();
    return std::string(fallback ? fallback : "");
  }();
  return name;
}

// An icon name as given, or a file path as a file: URI (what the service
// takes for a file).
std::string icon_for_service(const std::string& icon) {
  if (icon.empty()) return notice_text(program_identifier(), kMaxNoticeIconBytes);
  if (icon.front() == '/') {
    GCharPtr uri(g_filename_to_uri(icon.c_str(), nullptr, nullptr));
    if (uri) return notice_text(uri.get(), kMaxNoticeIconBytes);
  }
  return notice_text(icon, kMaxNoticeIconBytes);
}

GVariant* notify_arguments(const DesktopNotice& notice) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  std::size_t count = 0;
  for (const auto& [key, label] : notice.actions) {
    if (count++ == kMaxNoticeActions) break;
    g_variant_builder_add(&actions, "s", notice_text(key, kMaxActionTextBytes).c_str());
    g_variant_builder_add(&actions, "s", notice_text(label, kMaxActionTextBytes).c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!program_identifier().empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(notice_text(program_identifier(), kMaxNoticeIconBytes).c_str()));
  }
  return g_variant_new("(susssasa{sv}i)", notice_text(program_display_name(), kMaxNoticeTitleBytes).c_str(),
                       notice.replaces, icon_for_service(notice.icon).c_str(),
                       notice_text(notice.title, kMaxNoticeTitleBytes).c_str(),
                       notice_text(notice.body, kMaxNoticeBodyBytes).c_str(), &actions, &hints, -1);
}

class NoticeClient {
 public:
  static NoticeClient& instance() {
    static NoticeClient* client = new NoticeClient();  // lives for the run; the bus calls it back
    return *client;
  }

  void show(DesktopNotice notice, NoticeHandlers handlers) {
    auto call = std::make_shared<Call>(Call{std::move(notice), std::move(handlers)});
    when_connected([this, call](GDBusConnection* bus, const std::string& error) {
      if (!bus) return fail(call->handlers, error);
      g_dbus_connection_call(bus, kService, kPath, kInterface, "Notify", notify_arguments(call->notice),
                             G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_notified,
                             new std::shared_ptr<Call>(call));
    });
  }

  void close(std::uint32_t id) {
    if (!bus_ || id == 0) return;
    g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  }

 private:
  struct Call {
    DesktopNotice notice;
    NoticeHandlers handlers;
  };
  struct Live {
    NoticeHandlers handlers;
    std::uint64_t order = 0;
  };
  using Ready = std::function<void(GDBusConnection* bus, const std::string& error)>;

  static void fail(const NoticeHandlers& handlers, const std::string& why) {
    if (handlers.failed) guarded("reporting a notice that failed", [&] { handlers.failed(why); });
  }

  // Runs `ready` with the connection, or with the reason there is none.
  // Always later, from the main loop, never inside the caller.
  void when_connected(Ready ready) {
    if (bus_ && !g_dbus_connection_is_closed(bus_.get())) {
      auto* held = new Ready(std::move(ready));
      g_idle_add_full(G_PRIORITY_DEFAULT, on_idle_ready, held, nullptr);
      return;
    }
    waiting_.push_back(std::move(ready));
    if (connecting_) return;
    connecting_ = true;
    // Without a bus address or a bus at the usual place, GLib would try to
    // start a bus of its own; there is simply no notification service.
    const char* runtime = g_get_user_runtime_dir();
    GCharPtr usual(g_build_filename(runtime ? runtime : "", "bus", nullptr));
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS") && !g_file_test(usual.get(), G_FILE_TEST_EXISTS)) {
      g_idle_add_full(G_PRIORITY_DEFAULT, on_idle_no_bus, nullptr, nullptr);
      return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
  }

  static gboolean on_idle_ready(gpointer data) noexcept {
    std::unique_ptr<Ready> ready(static_cast<Ready*>(data));
    auto& self = instance();
    guarded("sending a notice", [&] {
      if (self.bus_ && !g_dbus_connection_is_closed(self.bus_.get())) {
        (*ready)(self.bus_.get(), {});
      } else {
        (*ready)(nullptr, "the session bus connection is closed");
      }
    });
    return G_SOURCE_REMOVE;
  }

  static gboolean on_idle_no_bus(gpointer) noexcept {
    instance().connected(nullptr, "no session bus");
    return G_SOURCE_REMOVE;
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer) noexcept {
    GError* raw_error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &raw_error);
    GErrorPtr error(raw_error);
    instance().connected(bus, error ? std::string("no session bus: ") + error->message : "no session bus");
  }

  void connected(GDBusConnection* bus, const std::string& error) {
    connecting_ = false;
    if (bus) {
      bus_ = adopt(bus);
      // The shared connection would end the program when the bus goes away.
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_signal_connect(bus, "closed", G_CALLBACK(on_closed_bus), nullptr);
      subscribe("ActionInvoked", on_action);
      subscribe("NotificationClosed", on_notice_closed);
      subscribe("ActivationToken", on_activation_token);
    }
    std::vector<Ready> waiting;
    waiting.swap(waiting_);
    for (auto& ready : waiting) guarded("sending a notice", [&] { ready(bus_.get(), error); });
  }

  void subscribe(const char* member, GDBusSignalCallback callback) {
    g_dbus_connection_signal_subscribe(bus_.get(), kService, kInterface, member, kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, callback, nullptr, nullptr);
  }

  // The bus went away: the notices with it. Their handlers hear `closed`.
  static void on_closed_bus(GDBusConnection* bus, gboolean, GError*, gpointer) noexcept {
    auto& self = instance();
    if (self.bus_.get() != bus) return;
    g_signal_handlers_disconnect_by_func(bus, reinterpret_cast<gpointer>(on_closed_bus), nullptr);
    self.bus_.reset();
    std::map<std::uint32_t, Live> live;
    live.swap(self.live_);
    for (auto& [id, notice] : live) {
      if (notice.handlers.closed) guarded("closing a notice", [&] { notice.handlers.closed(); });
    }
  }

  static void on_notified(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    std::unique_ptr<std::shared_ptr<Call>> call(static_cast<std::shared_ptr<Call>*>(data));
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    GErrorPtr error(raw_error);
    auto& handlers = (*call)->handlers;
    if (!reply) {
      if (error) g_dbus_error_strip_remote_error(error.get());
      return fail(handlers, std::string("the notification service refused or is missing: ") +
                                (error ? error->message : "no answer"));
    }
    std::uint32_t id = 0;
    g_variant_get(reply.get(), "(u)", &id);
    guarded("keeping a notice", [&] { instance().keep(id, std::move(handlers)); });
  }

  void keep(std::uint32_t id, NoticeHandlers handlers) {
    auto shown = handlers.shown;
    if (id != 0) {
      // A replacement takes over the id; the notice it replaced is gone.
      live_[id] = Live{std::move(handlers), ++order_};
      if (live_.size() > kMaxLiveNotices) forget_oldest();
    }
    if (shown) shown(id);
  }

  void forget_oldest() {
    auto oldest = live_.begin();
    for (auto it = live_.begin(); it != live_.end(); ++it) {
      if (it->second.order < oldest->second.order) oldest = it;
    }
    live_.erase(oldest);
  }

  NoticeHandlers* find(std::uint32_t id) {
    auto it = live_.find(id);
    return it == live_.end() ? nullptr : &it->second.handlers;
  }

  static void on_action(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        gpointer) noexcept {
    guarded("answering a notice's action", [&] {
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
      std::uint32_t id = 0;
      const char* key = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &key);
      auto* handlers = instance().find(id);
      if (!handlers || !handlers->action) return;
      auto action = handlers->action;  // the handler may close the notice
      action(key);
    });
  }

  static void on_activation_token(GDBusConnection*, const char*, const char*, const char*, const char*,
                                  GVariant* parameters, gpointer) noexcept {
    guarded("taking a notice's activation token", [&] {
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
      std::uint32_t id = 0;
      const char* token = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &token);
      auto* handlers = instance().find(id);
      if (!handlers || !handlers->activation_token) return;
      auto take = handlers->activation_token;
      take(token);
    });
  }

  static void on_notice_closed(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer) noexcept {
    guarded("closing a notice", [&] {
      if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
      std::uint32_t id = 0, reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      auto& live = instance().live_;
      auto it = live.find(id);
      if (it == live.end()) return;
      auto closed = std::move(it->second.handlers.closed);
      live.erase(it);
      if (closed) closed();
    });
  }

  GObjectPtr<GDBusConnection> bus_;
  bool connecting_ = false;
  std::vector<Ready> waiting_;
  std::map<std::uint32_t, Live> live_;
  std::uint64_t order_ = 0;
};

}  // namespace

namespace {

// The length of `text`'s longest prefix of at most `max` bytes that does
// not end inside a UTF-8 sequence.
std::size_t cut_at_character(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t cut = max;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
  return cut;
}

}  // namespace

std::string notice_text(std::string_view text, std::size_t max_bytes) {
  // Only the part that can fit is made valid (each invalid byte, a NUL
  // too, becomes U+FFFD, which may make it longer: it is cut again).
  std::string_view head = text.substr(0, cut_at_character(text, max_bytes));
  if (head.empty()) return {};
  GCharPtr valid(g_utf8_make_valid(head.data(), static_cast<gssize>(head.size())));
  std::string_view made(valid.get());
  return std::string(made.substr(0, cut_at_character(made, max_bytes)));
}

void show_desktop_notice(DesktopNotice notice, NoticeHandlers handlers) {
  NoticeClient::instance().show(std::move(notice), std::move(handlers));
}

void close_desktop_notice(std::uint32_t id) { NoticeClient::instance().close(id); }

}  // namespace halvo::shell::gtk
