/*
 * Finds the icon arguments of a menu command that need a file read or a decode, and prepares them
 * before the command runs. encoded_icons walks the JSON arguments and notes a key and a pointer
 * for each such icon; prepare_icons then stores pixels or an error under the same key. The menu
 * commands look icons up by that key, so both sides must spell it alike.
 */
#include "commands/menu/menu_icons.hpp"

#include <new>

#include "commands/image/image_plugin.hpp"
#include "commands/menu/menu_plugin.hpp"
#include "commands/menu/menu_tree.hpp"

namespace halvo::window {
namespace {

using nlohmann::json;

// Items nest as options.items[i].items[j]...: two levels of JSON for each
// menu level, and an About item's icon sits three levels below its item.
constexpr std::size_t kMaxScanDepth = 2 * (kMaxMenuDepth + 1) + 4;

// Builds the key on the way down, so the icon of the third item comes out as
// "options.items[2].icon".
void find_icons(const json& value, const std::string& key, std::size_t depth, std::vector<EncodedIcon>& out) {
  // Bounds the recursion, however deep the arguments nest.
  if (depth > kMaxScanDepth) return;
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      std::string at = key + "." + name;
      if (name == "icon") {
        // A resource id or null needs no preparing. The value is not searched further in either
        // case.
        if (member.is_string() || member.is_array()) out.push_back({at, &member});
        continue;
      }
      find_icons(member, at, depth + 1, out);
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      find_icons(value[i], key + "[" + std::to_string(i) + "]", depth + 1, out);
    }
  }
}

// Null when the body is not an object or has no such member.
const json* argument(const json& body, const char* name) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(name);
  return it == body.end() ? nullptr : &*it;
}

// The bytes of an icon argument, read from its file or taken from its list.
Result<std::string> encoded_bytes(const json& value) {
  if (value.is_string()) {
    const auto& path = value.get_ref<const std::string&>();
    auto file = read_image_file(path, kMaxMenuIconFileBytes);
    if (!file) return Error{"failed to read image file `" + path + "`: " + file.error()};
    return file;
  }
  std::string data;
  data.reserve(value.size());
  for (const auto& number : value) {
    // The command refuses such a list itself, with the item that is wrong.
    if (!number.is_number_integer() || number.get<std::int64_t>() < 0 || number.get<std::int64_t>() > 255) {
      return Error{"the list holds a value that is not a byte"};
    }
    data.push_back(static_cast<char>(number.get<std::int64_t>()));
  }
  return data;
}

// A missing decoder is reported per icon, after the bytes were read and found not empty.
Result<shell::RgbaIcon> prepare_icon(const json& value, const IconDecoder& decode) {
  auto encoded = encoded_bytes(value);
  if (!encoded) return Error{encoded.error()};
  if (encoded->empty()) return Error{"the image data is empty"};
  if (!decode) return Error{"images cannot be decoded here"};
  auto decoded = decode({reinterpret_cast<const unsigned char*>(encoded->data()), encoded->size()},
                        kMaxMenuIconRgbaBytes);
  if (!decoded) return Error{"failed to decode image: " + decoded.error()};
  // Starting with std::size_t makes the whole product that wide; 16x16 pixels must bring 1024
  // bytes.
  if (decoded->rgba.size() != std::size_t{decoded->width} * decoded->height * 4) {
    return Error{"the decoder returned pixel data of the wrong size"};
  }
  return std::move(decoded).value();
}

}  // namespace

// A command not named here, or a body that is not JSON, gives an empty list. The root names
// "options", "items" and "icon" begin the keys.
std::vector<EncodedIcon> encoded_icons(const std::string& command, const InvokeBody& body) {
  std::vector<EncodedIcon> out;
  const auto* arguments = std::get_if<json>(&body);
  if (!arguments) return out;
  if (command == "new") {
    if (const json* options = argument(*arguments, "options")) find_icons(*options, "options", 0, out);
  } else if (command == "append" || command == "prepend" || command == "insert") {
    if (const json* items = argument(*arguments, "items")) find_icons(*items, "items", 0, out);
  } else if (command == "set_icon") {
    // A native icon is a name, not a file.
    const json* native = argument(*arguments, "native");
    const json* icon = argument(*arguments, "icon");
    bool named = native && native->is_boolean() && native->get<bool>();
    if (icon && !named && (icon->is_string() || icon->is_array())) out.push_back({"icon", icon});
  }
  return out;
}

PreparedIcons prepare_icons(const std::vector<EncodedIcon>& icons, const IconDecoder& decode) {
  PreparedIcons prepared;
  for (const auto& icon : icons) {
    try {
      // Each icon keeps its own outcome, so one that fails does not stop the others.
      prepared.insert_or_assign(icon.key, prepare_icon(*icon.value, decode));
    } catch (const std::bad_alloc&) {
      prepared.insert_or_assign(icon.key, Error{"failed to decode image: not enough memory"});
    } catch (...) {
      prepared.insert_or_assign(icon.key, Error{"failed to decode image"});
    }
  }
  return prepared;
}

}  // namespace halvo::window
