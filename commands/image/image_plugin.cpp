/*
 * Turns a page's image commands into entries of the shared resource table and reads them back by
 * rid. Each call is matched by name to a method of one shared, constant Images object. `new` takes
 * finished pixels and answers at once, while the encoded forms check their arguments first and
 * then go through on_pool, where decoding, the size check and the reply happen on the worker pool.
 * read_image_file also serves the menu icons, which have a limit of their own.
 */
#include "commands/image/image_plugin.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <new>

#include "base/command_args.hpp"
#include "commands/resources/resources_plugin.hpp"

namespace halvo::window {
namespace {

// Declared ahead because from_bytes calls it; the definition further down sits in the same unnamed
// namespace.
Result<std::vector<std::uint8_t>> bytes_of_list(const Invoke& invoke, const std::string& key,
                                                const nlohmann::json& items);

// The span only views the string's storage, so the string must stay alive and unchanged as long as
// the span is used.
std::span<const unsigned char> as_bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// on_pool copies the whole object into the queued work, so that work does not depend on the
// handler still being there.
struct Images {
  ImageServices services;

  // A decoder's answer, checked: a decoder of another platform must not
  // hand the table an image whose bytes do not match its size.
  Result<ResourceId> add_decoded(Result<shell::RgbaImage> decoded, const ResourceOwner& owner) const {
    if (!decoded) return Error{decoded.error()};
    // The byte count is worked out again from the size and held to the same limit: an image of 2x3
    // pixels must bring exactly 24 bytes.
    auto expected = shell::rgba_byte_count(decoded->width, decoded->height, services.max_rgba_bytes);
    if (!expected) return Error{expected.error()};
    if (decoded->rgba.size() != *expected) return Error{"the decoder returned pixel data of the wrong size"};
    return add_image(*services.resources, std::move(decoded).value(), owner);
  }

  // Runs `work` on the pool and replies with the rid it gives or its error;
  // `failure` is the reply when the work itself fails.
  // The work gets the calling document as the owner of what it makes. A
  // page already at its budget is refused before anything is decoded.
  template <typename Work>
  void on_pool(const Invoke& invoke, std::string failure, Work work) const {
    // The owner is worked out here, since the work may run after the caller's invoke is gone.
    ResourceOwner owner = page_owner(invoke);
    // The image's size is not known yet, so this asks about 0 more bytes; add_image can still
    // return an error once the image is decoded.
    if (auto room = services.resources->check_budget(owner.webview_label, 0); !room) {
      return invoke.responder.error(failure + ": " + room.error());
    }
    // Everything is captured by value or moved in, because this method may return before the work
    // starts. The copied responder sends the reply from the pool.
    services.pool->post([images = *this, responder = invoke.responder, failure = std::move(failure),
                         work = std::move(work), owner = std::move(owner)] {
      try {
        auto rid = work(images, owner);
        if (rid) {
          responder.ok(*rid);
        } else {
          // An error that `work` returns goes out as it is, so `work` words it in full itself.
          responder.error(rid.error());
        }
      } catch (const std::bad_alloc&) {
        // Without these handlers an exception would leave the work with the call unanswered.
        responder.error(failure + ": not enough memory");
      } catch (...) {
        responder.error(failure);
      }
    });
  }

  // `failure` leads every error from here, whether the decoder, the size check or the table gave
  // it. The span has to stay valid only until this returns.
  Result<ResourceId> decode(std::span<const unsigned char> bytes, const std::string& failure,
                            const ResourceOwner& owner) const {
    auto rid = add_decoded(services.decode(bytes, services.max_rgba_bytes), owner);
    if (!rid) return Error{failure + ": " + rid.error()};
    return rid;
  }

  void make_new(const Invoke& invoke) const {
    auto width = u32_argument(invoke.command, "width", invoke.request->body);
    if (!width) return invoke.responder.error(width.error());
    auto height = u32_argument(invoke.command, "height", invoke.request->body);
    if (!height) return invoke.responder.error(height.error());
    // The size is checked before the list is read, so one over the limit is refused without
    // converting its bytes.
    auto expected = shell::rgba_byte_count(*width, *height, services.max_rgba_bytes);
    if (!expected) return invoke.responder.error(expected.error());
    auto rgba = byte_array_argument(invoke, "rgba");
    if (!rgba) return invoke.responder.error(rgba.error());
    // Neither fewer nor more bytes will do: 2x3 pixels take 24, and 23 or 25 are refused.
    if (rgba->size() != *expected) {
      return invoke.responder.error("rgba has " + std::to_string(rgba->size()) + " bytes, but an image of " +
                                    std::to_string(*width) + "x" + std::to_string(*height) + " pixels takes exactly " +
                                    std::to_string(*expected) + " (width * height * 4)");
    }
    auto rid = add_image(*services.resources, {*width, *height, std::move(rgba).value()}, page_owner(invoke));
    if (!rid) return invoke.responder.error(rid.error());
    invoke.responder.ok(*rid);
  }

  // The whole raw body (or a body that is a list of numbers) is the file; a
  // JSON object names its bytes.
  void from_bytes(const Invoke& invoke) const {
    // Static, so that the work on the pool can use it without capturing it.
    static const std::string kFailure = "failed to decode image";
    if (std::holds_alternative<RawBytes>(invoke.request->body)) {
      if (std::get<RawBytes>(invoke.request->body).bytes.empty()) {
        return invoke.responder.error(kFailure + ": the image data is empty");
      }
      // The request keeps the bytes alive until the work is done.
      return on_pool(invoke, kFailure, [request = invoke.request](const Images& images, const ResourceOwner& owner) {
        return images.decode(as_bytes(std::get<RawBytes>(request->body).bytes), kFailure, owner);
      });
    }
    // Binary data sent over the message wire arrives as a list of numbers.
    const auto* list = std::get_if<nlohmann::json>(&invoke.request->body);
    // A body that is itself a list, such as [1, 2, 3], is the file; otherwise the list is looked
    // for under `bytes`, as in {"bytes": [1, 2, 3]}.
    auto bytes = list && list->is_array() ? bytes_of_list(invoke, "bytes", *list) : byte_array_argument(invoke, "bytes");
    if (!bytes) return invoke.responder.error(bytes.error());
    if (bytes->empty()) return invoke.responder.error(kFailure + ": the image data is empty");
    // The converted bytes move into the work, which keeps them alive for the span that decode
    // gets.
    on_pool(invoke, kFailure, [bytes = std::move(bytes).value()](const Images& images, const ResourceOwner& owner) {
      return images.decode(bytes, kFailure, owner);
    });
  }

  // The file is read on the pool as well. The error's opening tells the stages apart: "failed to
  // read" for the file, "failed to decode" for its contents, and "failed to load" for a refused
  // budget or an exception.
  void from_path(const Invoke& invoke) const {
    auto path = text_argument(invoke.command, "path", invoke.request->body);
    if (!path) return invoke.responder.error(path.error());
    const std::string quoted = "`" + *path + "`";
    on_pool(invoke, "failed to load image file " + quoted,
            [path = *path, quoted](const Images& images, const ResourceOwner& owner) -> Result<ResourceId> {
              auto bytes = read_image_file(path, kMaxEncodedImageBytes);
              if (!bytes) return Error{"failed to read image file " + quoted + ": " + bytes.error()};
              return images.decode(as_bytes(*bytes), "failed to decode image file " + quoted, owner);
            });
  }

  // Replies with raw bytes, not a JSON list of numbers. The pixels are copied into the reply,
  // since the resource stays in the table.
  void rgba(const Invoke& invoke) const {
    auto image = lookup(invoke);
    if (!image) return invoke.responder.error(image.error());
    const auto& pixels = (*image)->image().rgba;
    invoke.responder.respond(
        InvokeResponse::ok_raw(std::string(reinterpret_cast<const char*>(pixels.data()), pixels.size())));
  }

  void size(const Invoke& invoke) const {
    auto image = lookup(invoke);
    if (!image) return invoke.responder.error(image.error());
    const auto& pixels = (*image)->image();
    invoke.responder.ok(nlohmann::ordered_json{{"width", pixels.width}, {"height", pixels.height}});
  }

  // The shared pointer keeps the image alive for the caller even if its id is let go in the
  // meantime.
  Result<std::shared_ptr<ImageResource>> lookup(const Invoke& invoke) const {
    auto rid = rid_argument(invoke);
    if (!rid) return Error{rid.error()};
    return services.resources->lookup<ImageResource>(*rid);
  }
};

}  // namespace

namespace {

// The numbers 0..255 of a JSON list as bytes; `key` names the argument in
// the errors.
Result<std::vector<std::uint8_t>> bytes_of_list(const Invoke& invoke, const std::string& key,
                                                const nlohmann::json& items) {
  if (!items.is_array()) {
    return argument_error(invoke.command, key, "invalid type: " + describe_json_value(items) + ", expected a sequence");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(items.size());
  for (const auto& item : items) {
    // Parsed JSON holds integers from 0 up as unsigned. The range is checked at 64 bits before the
    // cast, so 256 is refused and does not turn into 0.
    if (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) {
      bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    } else if (item.is_number_integer() && !item.is_number_unsigned() && item.get<std::int64_t>() >= 0 &&
               item.get<std::int64_t>() <= 255) {
      // A value built in code may hold a small number as signed.
      bytes.push_back(static_cast<std::uint8_t>(item.get<std::int64_t>()));
    } else if (item.is_number_integer()) {
      // -1 and 256 end here as wrong values; 1.5 or "a" end below as wrong types.
      return argument_error(invoke.command, key, "invalid value: integer `" + item.dump() + "`, expected u8");
    } else {
      return argument_error(invoke.command, key, "invalid type: " + describe_json_value(item) + ", expected u8");
    }
  }
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> byte_array_argument(const Invoke& invoke, const std::string& key) {
  auto value = argument_value(invoke.command, key, invoke.request->body);
  if (!value) return Error{value.error()};
  return bytes_of_list(invoke, key, **value);
}

// Uses the error_code forms, so that a failed status or size query becomes an error result and not
// an exception. An empty file gives an empty string, not an error.
Result<std::string> read_image_file(const std::string& path, std::uint64_t max_bytes) {
  namespace fs = std::filesystem;
  std::error_code error;
  auto status = fs::status(path, error);
  if (error) return Error{error.message()};
  // Folders, pipes and devices are refused before opening, as the size check and the single read
  // below need a file of known length.
  if (!fs::is_regular_file(status)) return Error{"not a regular file"};
  auto size = fs::file_size(path, error);
  if (error) return Error{error.message()};
  // Checked before the buffer is allocated; a file of exactly `max_bytes` is accepted.
  if (size > max_bytes) {
    return Error{"the file is larger than the limit of " + std::to_string(max_bytes) + " bytes"};
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return Error{"the file cannot be opened"};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank after its size was taken gives fewer bytes and is refused, so no zero
  // padding passes as content.
  if (file.gcount() != static_cast<std::streamsize>(bytes.size())) return Error{"the file could not be read to its end"};
  return bytes;
}

// The pixels are moved into the resource, which reports their byte count as its budget.
Result<ResourceId> add_image(ResourceTable& resources, shell::RgbaImage image, ResourceOwner owner) {
  return resources.add(std::make_shared<ImageResource>(std::move(image)), std::move(owner));
}

CommandHandler image_command_handler(ImageServices services) {
  auto images = std::make_shared<const Images>(Images{std::move(services)});
  // The command set's table: command name to handler.
  using Handler = void (Images::*)(const Invoke&) const;
  static const std::map<std::string, Handler, std::less<>> kCommands = {
      {"new", &Images::make_new},   {"from_bytes", &Images::from_bytes}, {"from_path", &Images::from_path},
      {"rgba", &Images::rgba},      {"size", &Images::size},
  };
  // False means the command is not of this set; a known command gives true even when its reply is
  // an error.
  return [images](Invoke& invoke) {
    auto command = kCommands.find(invoke.command);
    if (command == kCommands.end()) return false;
    ((*images).*(command->second))(invoke);
    return true;
  };
}

}  // namespace halvo::window
