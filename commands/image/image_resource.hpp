#pragma once
// An image a page holds by resource id: RGBA pixels and their size, fixed
// once made, so that any thread may read them.
#include <utility>

#include "shell/image_decode.hpp"
#include "commands/resources/resource_table.hpp"

namespace halvo::window {

class ImageResource final : public Resource {
 public:
  static constexpr std::string_view kKindName = "an image";

  explicit ImageResource(shell::RgbaImage image) : image_(std::move(image)) {}
  const shell::RgbaImage& image() const { return image_; }
  std::uint64_t budget_bytes() const override { return image_.rgba.size(); }

 private:
  const shell::RgbaImage image_;
};

}  // namespace halvo::window
