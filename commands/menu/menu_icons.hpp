#pragma once
// The icons of a menu command that must be read from a file or decoded:
// found in its arguments on the main thread, prepared in the background
// (file reads and decodes may take long), then looked up by the argument's
// name ("options.items[2].icon") as the command runs on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/invoke.hpp"
#include "shell/image_decode.hpp"
#include "shell/result.hpp"

namespace halvo::window {

// An icon argument given as a path (a string) or encoded bytes (a list of
// numbers). The value belongs to the request, which must outlive it.
struct EncodedIcon {
  std::string key;
  const nlohmann::json* value = nullptr;
};

// The icon arguments of `command` that name files or hold bytes, wherever
// its items may carry them (nested items, an About item's metadata). Only
// as deep as menus may nest: the command refuses anything deeper before it
// would look an icon up.
std::vector<EncodedIcon> encoded_icons(const std::string& command, const InvokeBody& body);

// Each icon by its key: the decoded image, or why there is none (the
// command's error for that argument, without its name).
using PreparedIcons = std::map<std::string, Result<shell::RgbaIcon>, std::less<>>;

using IconDecoder = std::function<Result<shell::RgbaImage>(std::span<const unsigned char>, std::uint64_t max_rgba_bytes)>;

// Reads and decodes the icons, each within the menu icons' limits. Any
// thread; throws nothing.
PreparedIcons prepare_icons(const std::vector<EncodedIcon>& icons, const IconDecoder& decode);

}  // namespace halvo::window
