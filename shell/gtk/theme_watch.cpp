/*
 * Keeps one process-wide record of the desktop's colour preference and reports it to callbacks
 * tied to widgets. The first watch_theme call starts listening to GTK's settings and, where a
 * session bus address is set, to the settings portal. Portal replies and signals pass through
 * set_portal_scheme and GTK notifications go straight to changed, which works out the preference
 * afresh and runs the watchers. The shared state has no lock, so callbacks and registration must
 * stay on the main thread.
 */
#include "shell/gtk/theme_watch.hpp"

#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace halvo::shell::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";

// One per process, main thread only.
class ThemeState {
 public:
  static ThemeState& instance() {
    static ThemeState state;
    return state;
  }

  // The portal's 1 and 2 override GTK; any other value leaves the choice to GTK's settings. With 0
  // stored, the theme name "Adwaita-dark" gives true, but with 2 stored the same name gives false.
  bool dark() const {
    if (portal_scheme_ == 1) return true;
    if (portal_scheme_ == 2) return false;
    gboolean prefer_dark = FALSE;
    char* theme = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                 &theme, nullptr);
    GCharPtr theme_name(theme);
    std::string name = theme ? theme : "";
    return prefer_dark || name.ends_with("-dark") || name.ends_with("-Dark") || name.ends_with(":dark");
  }

  std::list<std::function<void(bool)>>::iterator add(std::function<void(bool)> watcher) {
    start();
    watchers_.push_back(std::move(watcher));
    // List iterators survive the adding and removing of other entries, so the owner's Watch can
    // keep this one until it removes the watcher.
    return std::prev(watchers_.end());
  }
  void remove(std::list<std::function<void(bool)>>::iterator it) { watchers_.erase(it); }

  void changed() {
    // Worked out once so that one round gives each watcher the same value. It is not compared with
    // the previous one, so watchers must accept repeats.
    bool now = dark();
    // A watcher may remove itself while it runs; walk a copy.
    auto watchers = watchers_;
    for (auto& watcher : watchers) guarded("a theme watcher", [&] { watcher(now); });
  }

  void set_portal_scheme(std::uint32_t scheme) {
    portal_scheme_ = scheme;
    changed();
  }

 private:
  void start() {
    if (started_) return;
    started_ = true;
    GtkSettings* settings = gtk_settings_get_default();
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_settings), nullptr);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_settings), nullptr);
    // Without a session bus there is no portal; asking GLib for one would
    // try to start a bus.
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS")) g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
  }

  static void on_settings(GObject*, GParamSpec*, gpointer) { instance().changed(); }

  static void on_bus(GObject*, GAsyncResult* result, gpointer) {
    GDBusConnection* raw = g_bus_get_finish(result, nullptr);
    if (!raw) return;
    auto& state = instance();
    // The finished call hands over a reference; keeping it holds the connection, and with it the
    // subscription, open.
    state.bus_ = adopt(raw);
    // Subscribing before reading the current value leaves no gap in which a change could be
    // missed.
    g_dbus_connection_signal_subscribe(raw, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath,
                                       kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr,
                                       nullptr);
    // An error, or no reply within 2000 ms, leaves the stored scheme as it was.
    g_dbus_connection_call(raw, kPortalName, kPortalPath, kSettingsInterface, "Read",
                           g_variant_new("(ss)", kAppearance, "color-scheme"), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           2000, nullptr, on_read, nullptr);
  }

  // The value may come wrapped in one or two variants.
  static std::optional<std::uint32_t> scheme_of(GVariant* value) {
    // The extra reference lets the loop replace its pointer without releasing the caller's value.
    // A uint32 1 inside two variants takes two rounds to unwrap and gives 1; a value of another
    // type gives nothing, and the stored scheme stays.
    GVariantPtr current(g_variant_ref(value));
    while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT)) {
      current.reset(g_variant_get_variant(current.get()));
    }
    if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return g_variant_get_uint32(current.get());
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer) {
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    if (!reply) return;
    GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
    if (auto scheme = scheme_of(value.get())) instance().set_portal_scheme(*scheme);
  }

  static void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                 GVariant* parameters, gpointer) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
    const char* space = nullptr;
    const char* key = nullptr;
    GVariant* raw_value = nullptr;
    // The two strings are borrowed from parameters, while the variant comes with its own
    // reference, which value releases.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &raw_value);
    GVariantPtr value(raw_value);
    if (std::string(space) != kAppearance || std::string(key) != "color-scheme") return;
    if (auto scheme = scheme_of(value.get())) instance().set_portal_scheme(*scheme);
  }

  bool started_ = false;
  std::uint32_t portal_scheme_ = 0;  // 0: no preference (or no portal)
  GObjectPtr<GDBusConnection> bus_;
  std::list<std::function<void(bool)>> watchers_;
};

struct Watch {
  std::list<std::function<void(bool)>>::iterator entry;
};

// Runs once, when the owner is finalised.
void on_owner_gone(gpointer data, GObject*) {
  auto* watch = static_cast<Watch*>(data);
  ThemeState::instance().remove(watch->entry);
  delete watch;
}

}  // namespace

void watch_theme(GtkWidget* owner, std::function<void(bool dark)> on_change) {
  auto& state = ThemeState::instance();
  // The list gets its own copy, so on_change can still be called below for the current preference.
  auto entry = state.add(on_change);
  g_object_weak_ref(G_OBJECT(owner), on_owner_gone, new Watch{entry});
  guarded("a theme watcher", [&] { on_change(state.dark()); });
}

}  // namespace halvo::shell::gtk
