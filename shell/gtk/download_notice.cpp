#include "shell/gtk/download_notice.hpp"

namespace halvo::shell::gtk {

// The desktop notification client is not part of this backend yet; until
// it is, the download bar's row is the only announcement.
void announce_download_saved(const std::string&) {}

}  // namespace halvo::shell::gtk
