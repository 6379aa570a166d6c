/*
 * Decides between dark and light and writes the result to GTK's prefer-dark setting. A theme given
 * by the caller settles it; without one, the settings portal is asked first and GTK's settings are
 * used only if it states no preference. Nothing is cached, so each such call repeats the lookup.
 */
#include "shell/gtk/title_bar.hpp"

#include <gio/gio.h>

#include <cstring>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace halvo::shell::gtk {
namespace {

// org.freedesktop.appearance color-scheme: 0 no preference, 1 dark, 2 light.
std::optional<bool> portal_prefers_dark() {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return std::nullopt;
  // This call blocks its thread, so it waits at most 200 ms and does not start a portal that is
  // not running.
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 200, nullptr, nullptr));
  if (!reply) return std::nullopt;
  // Stays empty unless the scheme is 1 or 2, so that 0 sends the caller on to GTK's settings
  // instead of counting as light.
  std::optional<bool> dark;
  // The answer is a variant, itself wrapped once more by older portals.
  GVariant* outer = nullptr;
  g_variant_get(reply.get(), "(v)", &outer);
  GVariantPtr value(outer);
  while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT)) {
    value.reset(g_variant_get_variant(value.get()));
  }
  if (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
    guint32 scheme = g_variant_get_uint32(value.get());
    if (scheme == 1) dark = true;
    if (scheme == 2) dark = false;
  }
  return dark;
}

bool gtk_settings_prefer_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  GCharPtr owned_name(theme_name);
  std::string theme = theme_name ? theme_name : "";
  // GTK_THEME replaces the configured name, as it does in GTK itself; "Adwaita:dark" then matches
  // the ":dark" suffix.
  if (const char* forced = g_getenv("GTK_THEME")) theme = forced;
  auto ends_with = [&](const char* suffix) {
    // The length test comes first because the subtraction would wrap for a name shorter than the
    // suffix, such as "dark" against "-dark".
    return theme.size() >= std::strlen(suffix) &&
           theme.compare(theme.size() - std::strlen(suffix), std::string::npos, suffix) == 0;
  };
  return prefer_dark || ends_with("-dark") || ends_with(":dark");
}

}  // namespace

bool system_prefers_dark() {
  // This tests whether there is an answer, not its value: a portal that says light returns false
  // here without asking GTK.
  if (auto portal = portal_prefers_dark()) return *portal;
  return gtk_settings_prefer_dark();
}

void apply_title_bar_theme(GtkWindow* window, std::optional<Theme> theme) {
  bool dark = theme ? *theme == Theme::Dark : system_prefers_dark();
  // GTK marks the window's theme variant for the window manager, which draws
  // the title bar to match, and uses the dark variant of the theme inside.
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

}  // namespace halvo::shell::gtk
