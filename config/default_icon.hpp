#pragma once
// The default window icon: the program's embedded icon images, picked and
// scaled to the platform's large-icon size.
#include <cstdint>
#include <optional>
#include <span>

#include "shell/embedded_file.hpp"
#include "shell/result.hpp"
#include "shell/shell.hpp"

namespace halvo::config {

// The image of the set best suited for a square icon of the given side:
// the smallest at least that large, else the largest. Images are named
// "...-<side>.png".
const EmbeddedFile* pick_icon_image(std::span<const EmbeddedFile> images, std::uint32_t side);

// Loads the icon at the platform's large-icon size (32 when it reports
// less than 1). Any failure gives no icon: the window then has none.
std::optional<shell::RgbaIcon> load_default_icon(std::span<const EmbeddedFile> images,
                                                 int reported_side);

// The program's own icon images, compiled in.
std::span<const EmbeddedFile> embedded_icon_images();

}  // namespace halvo::config
