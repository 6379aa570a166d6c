// The program's name for the desktop. GLib's program name becomes the
// Wayland application id and, with GDK's program class, the X11 window
// class; both are set to the identifier, which also names the desktop
// entry, so the desktop groups the windows under that entry and its icon,
// and shows the entry's name. (GLib's application name is left alone: GDK
// would put it on its hidden leader window as a title.)
#include <gdk/gdk.h>
#include <glib.h>

#include "shell/system.hpp"

namespace halvo::shell {

void set_program_identity(const std::string& identifier) {
  g_set_prgname(identifier.c_str());
  gdk_set_program_class(identifier.c_str());
}

}  // namespace halvo::shell
