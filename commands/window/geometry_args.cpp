/*
 * Turns the tagged sizes and positions of page calls into whole physical pixels, and physical
 * values into the JSON of the answers. Reading takes two steps: the read functions check the shape
 * of the JSON and keep its numbers as sent, then the conversion functions apply the scale factor
 * and check the range. The first step needs no window, the second needs the scale of one. Failures
 * come back as bare causes, and the caller adds the command and the argument's name.
 */
#include "commands/window/geometry_args.hpp"

#include <cmath>

#include "base/command_args.hpp"

namespace halvo::window {
namespace {

// The number as a page would write it: whole numbers without a fraction,
// others in the JSON writer's shortest form.
std::string number_text(double value) {
  // JSON has no infinity and its writer would give `null`, so the text is chosen here.
  if (!std::isfinite(value)) return value > 0 ? "infinity" : "-infinity";
  // The bound keeps the cast well inside long long: 800.0 gives "800", while 1.5 falls through to
  // the writer and gives "1.5".
  if (std::floor(value) == value && std::abs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  return nlohmann::json(value).dump();
}

// `fields` points into the JSON that was read, so a Tagged must not outlive that value.
struct Tagged {
  PixelKind kind;
  const nlohmann::json* fields;
};

Result<Tagged> read_tag(const nlohmann::json& value, const char* what) {
  std::string expected = std::string("expected a ") + what + " tagged `Logical` or `Physical`";
  if (!value.is_object()) return Error{"invalid type: " + describe_json_value(value) + ", " + expected};
  // Exactly one key may be present, or the tag would be ambiguous: {} fails here with 0 keys, and
  // a map with both tags with 2. It also makes sure that begin() below has a member to point at.
  if (value.size() != 1) return Error{"invalid value: a map of " + std::to_string(value.size()) + " keys, " + expected};
  auto member = value.begin();
  const std::string& tag = member.key();
  if (tag != "Logical" && tag != "Physical") {
    return Error{"unknown variant `" + tag + "`, expected `Logical` or `Physical`"};
  }
  return Tagged{tag == "Logical" ? PixelKind::Logical : PixelKind::Physical, &member.value()};
}

Result<double> read_number(const nlohmann::json& fields, const char* name) {
  auto it = fields.find(name);
  if (it == fields.end()) return Error{std::string("missing field `") + name + "`"};
  // Integers and fractions both pass, but a number in a string, such as "800", is refused.
  if (!it->is_number()) {
    return Error{"invalid type: " + describe_json_value(*it) + ", expected a number for `" + name + "`"};
  }
  return it->get<double>();
}

// Both fields of a tagged value's map.
Result<std::pair<double, double>> read_pair(const nlohmann::json& fields, const char* first, const char* second) {
  if (!fields.is_object()) {
    return Error{"invalid type: " + describe_json_value(fields) + ", expected a map with `" + first + "` and `" +
                 second + "`"};
  }
  auto a = read_number(fields, first);
  if (!a) return Error{a.error()};
  auto b = read_number(fields, second);
  if (!b) return Error{b.error()};
  return std::pair{*a, *b};
}

// One side or coordinate in physical pixels, checked against its range.
Result<double> scaled(double value, PixelKind kind, double scale_factor, const char* name, double low, double high,
                      const char* range) {
  // Rounding comes before the range check: 800 logical at 1.25 is 1000, 32767.4 physical passes as
  // 32767, and 20000 logical at 2 is 40000 and fails as a side. A product that overflows to
  // infinity fails as well.
  double physical = std::round(kind == PixelKind::Logical ? value * scale_factor : value);
  if (!std::isfinite(physical) || physical < low || physical > high) {
    return Error{std::string("`") + name + "` of " + number_text(value) +
                 (kind == PixelKind::Logical ? " logical" : " physical") + " pixels is out of range: " + range +
                 " physical pixels" +
                 (kind == PixelKind::Logical ? " at a scale factor of " + number_text(scale_factor) : "")};
  }
  // A width of -0.4 rounds to -0.0, which passes the lower bound of 0 and becomes plain 0 here.
  return physical == 0 ? 0.0 : physical;  // no negative zero
}

constexpr const char* kSideRange = "a side is 0 to 32767";
constexpr const char* kCoordinateRange = "a coordinate is -32768 to 32767";

}  // namespace

Result<TaggedSize> read_tagged_size(const nlohmann::json& value) {
  auto tagged = read_tag(value, "size");
  if (!tagged) return Error{tagged.error()};
  auto sides = read_pair(*tagged->fields, "width", "height");
  if (!sides) return Error{sides.error()};
  return TaggedSize{tagged->kind, sides->first, sides->second};
}

Result<TaggedPosition> read_tagged_position(const nlohmann::json& value) {
  auto tagged = read_tag(value, "position");
  if (!tagged) return Error{tagged.error()};
  auto point = read_pair(*tagged->fields, "x", "y");
  if (!point) return Error{point.error()};
  return TaggedPosition{tagged->kind, point->first, point->second};
}

Result<shell::PhysicalSize> physical_size(const TaggedSize& size, double scale_factor) {
  auto width = scaled(size.width, size.kind, scale_factor, "width", 0, kMaxWindowSide, kSideRange);
  if (!width) return Error{width.error()};
  auto height = scaled(size.height, size.kind, scale_factor, "height", 0, kMaxWindowSide, kSideRange);
  if (!height) return Error{height.error()};
  // The range check has kept both sides within 0 to 32767, so the casts are exact; casting a
  // negative double to an unsigned type would be undefined.
  return shell::PhysicalSize{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
}

Result<shell::PhysicalPosition> physical_position(const TaggedPosition& position, double scale_factor) {
  auto x = scaled(position.x, position.kind, scale_factor, "x", kMinCoordinate, kMaxCoordinate, kCoordinateRange);
  if (!x) return Error{x.error()};
  auto y = scaled(position.y, position.kind, scale_factor, "y", kMinCoordinate, kMaxCoordinate, kCoordinateRange);
  if (!y) return Error{y.error()};
  return shell::PhysicalPosition{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
}

// The ordered type keeps the keys in the order written, where plain json would sort them.
nlohmann::ordered_json size_json(shell::PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

nlohmann::ordered_json position_json(shell::PhysicalPosition position) { return {{"x", position.x}, {"y", position.y}}; }

nlohmann::ordered_json monitor_json(const shell::Monitor& monitor) {
  // A monitor without a name still has the key, with null as its value.
  return {{"name", monitor.name ? nlohmann::ordered_json(*monitor.name) : nlohmann::ordered_json(nullptr)},
          {"scaleFactor", monitor.scale_factor},
          {"position", position_json(monitor.bounds.position)},
          {"size", size_json(monitor.bounds.size)},
          {"workArea",
           {{"position", position_json(monitor.work_area.position)}, {"size", size_json(monitor.work_area.size)}}}};
}

}  // namespace halvo::window
