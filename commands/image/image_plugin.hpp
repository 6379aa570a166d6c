#pragma once
// The image command set: images a page makes from RGBA bytes or from an
// encoded file (PNG, ICO, JPEG, ...), kept as resources and read back.
// Page module: bridge/js/api/image.js.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/invoke.hpp"
#include "base/worker_pool.hpp"
#include "shell/image_decode.hpp"
#include "commands/image/image_resource.hpp"
#include "commands/resources/resource_table.hpp"

namespace halvo::window {

// Encoded files larger than this are not read.
inline constexpr std::uint64_t kMaxEncodedImageBytes = std::uint64_t{256} << 20;

struct ImageServices {
  std::shared_ptr<ResourceTable> resources;
  // Decodes an encoded image at its own size, refusing one whose RGBA would
  // take more than the limit; the platform's decoder (shell::decode_image).
  std::function<Result<shell::RgbaImage>(std::span<const unsigned char>, std::uint64_t max_rgba_bytes)> decode;
  // Decoding and file reads run here, never on the calling thread.
  std::shared_ptr<WorkerPool> pool;
  // The largest image accepted, as RGBA bytes.
  std::uint64_t max_rgba_bytes = shell::kMaxDecodedRgbaBytes;
};

// The command handler of the image set, for its plugin definition.
CommandHandler image_command_handler(ImageServices services);

// The argument `key` as bytes: a sequence of integers 0 to 255.
Result<std::vector<std::uint8_t>> byte_array_argument(const Invoke& invoke, const std::string& key);

// The contents of a regular file of at most `max_bytes`; the error says
// why it could not be read.
Result<std::string> read_image_file(const std::string& path, std::uint64_t max_bytes = kMaxEncodedImageBytes);

// Adds the image to the table as a new resource; the reply is its id.
// Adds an image for its owner (a page's document, or the program).
Result<ResourceId> add_image(ResourceTable& resources, shell::RgbaImage image,
                             ResourceOwner owner = ResourceOwner::program());

}  // namespace halvo::window
