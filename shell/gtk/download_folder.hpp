#pragma once
// Where downloads are saved, and the claim on a free name there.
#include <filesystem>
#include <string_view>

#include "shell/result.hpp"

namespace halvo::shell::gtk {

// The engine writes a download into "<destination>.wkdownload" beside the
// destination and renames it when the download completes.
inline constexpr std::string_view kPartialSuffix = ".wkdownload";

// The user's download folder (XDG_DOWNLOAD_DIR, as GLib reads the user's
// special folders; when it is unset or is the home folder itself, which is
// how the desktop marks it as not wanted, ~/Downloads), made if missing.
// Errors: the system's text for a folder that cannot be made.
Result<std::filesystem::path> download_folder();

// Claims a file in `folder` for a download suggested as `suggested` (from
// `url`): the safe name, or the first numbered one that is free, created
// empty and exclusively, so that no other writer can take the same name
// meanwhile and nothing already there is ever overwritten. A name whose
// partial file ("<name>.wkdownload") exists counts as taken, and the name
// leaves room for that suffix. Returns the claimed file's path.
// Errors: "every numbered name is taken", or the system's text for a
// folder that cannot be written.
Result<std::filesystem::path> claim_download_file(const std::filesystem::path& folder,
                                                  std::string_view suggested, std::string_view url);

}  // namespace halvo::shell::gtk
