#pragma once
// Sizes and positions as pages send them, tagged with their kind of pixels
// (`{"Logical": {"width": 800, "height": 600}}`, `{"Physical": {"x": 5,
// "y": 6}}`), brought to physical pixels at a window's scale factor; and
// the JSON the window commands answer with, in physical pixels.
#include <nlohmann/json.hpp>

#include "shell/geometry.hpp"
#include "shell/result.hpp"

namespace halvo::window {

enum class PixelKind { Logical, Physical };

struct TaggedSize {
  PixelKind kind = PixelKind::Logical;
  double width = 0, height = 0;
};

struct TaggedPosition {
  PixelKind kind = PixelKind::Logical;
  double x = 0, y = 0;
};

// The sides and coordinates a window may be given, in physical pixels: the
// X11 protocol carries them in 16 bits.
inline constexpr double kMaxWindowSide = 32767;
inline constexpr double kMinCoordinate = -32768;
inline constexpr double kMaxCoordinate = 32767;

// The tagged value, or why it is not one (the cause of an argument error).
Result<TaggedSize> read_tagged_size(const nlohmann::json& value);
Result<TaggedPosition> read_tagged_position(const nlohmann::json& value);

// Physical pixels at the scale factor, rounded to whole pixels. An error
// when a side is negative or longer than kMaxWindowSide, or a coordinate
// lies outside kMinCoordinate to kMaxCoordinate.
Result<shell::PhysicalSize> physical_size(const TaggedSize& size, double scale_factor);
Result<shell::PhysicalPosition> physical_position(const TaggedPosition& position, double scale_factor);

// {width, height}, {x, y}, and a monitor as the page API reads it:
// {name, scaleFactor, position, size, workArea: {position, size}}.
nlohmann::ordered_json size_json(shell::PhysicalSize size);
nlohmann::ordered_json position_json(shell::PhysicalPosition position);
nlohmann::ordered_json monitor_json(const shell::Monitor& monitor);

}  // namespace halvo::window
