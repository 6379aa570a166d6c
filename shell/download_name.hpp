#pragma once
// The name a download is saved under. What a server or a page suggests
// (a Content-Disposition name, an <a download> attribute, the URL's last
// segment) is made into one plain file name that is safe to create in the
// download folder, and a name already taken there gets a number:
// "report.csv", "report (1).csv", "report (2).csv", ...
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvo::shell {

// The longest file name most file systems take, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The name used when nothing usable is suggested.
inline constexpr std::string_view kFallbackDownloadName = "download";

// `suggested` (or, when it leaves nothing, the last path segment of `url`,
// percent-decoded) made safe: only its last path component; no control or
// text-direction characters and no invalid UTF-8 (each becomes '_'); no
// leading dot or space and no trailing dot or space; at most
// `max_bytes` bytes (kMaxFileNameBytes unless the caller needs room to add
// to the name; at least 32), cut at a character boundary and keeping a
// short extension. Never empty, never "." or "..".
std::string safe_download_name(std::string_view suggested, std::string_view url,
                               std::size_t max_bytes = kMaxFileNameBytes);

// The extension of a safe name: from its last dot, or from ".tar" for the
// usual compressed tarballs; empty when it has none or is one long word.
std::string_view download_extension(std::string_view name);

// The first of `name`, "stem (1).ext", "stem (2).ext", ... that `is_taken`
// says is free, each at most `max_bytes` bytes (as above); nullopt when the
// first 9,999 numbers are taken too. `is_taken` may claim the name it is
// asked about (create the file exclusively), which makes the choice free of
// races with other writers of the folder.
std::optional<std::string> free_download_name(std::string_view name,
                                              const std::function<bool(const std::string&)>& is_taken,
                                              std::size_t max_bytes = kMaxFileNameBytes);

}  // namespace halvo::shell
