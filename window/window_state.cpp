/*
 * Turns a window's saved place into JSON text and back, and fits it to the available work areas.
 * Reading is all or nothing: one bad field discards the whole state, so callers get either a
 * complete WindowState or nothing. Fitting is a separate step that reading does not perform, so a
 * state just read may still lie outside every work area. The functions share no mutable state.
 */
#include "window/window_state.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace halvo::window {
namespace {

// An integer in [low, high], or nothing: fractions, NaN and text are refused.
std::optional<long> integer_in(const nlohmann::json& object, const char* key, long low, long high) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  // The range test must come before the cast, since converting a double that does not fit in a
  // long is undefined. A whole number written as 800.0 passes.
  if (!std::isfinite(value) || value != std::floor(value) || value < low || value > high) return std::nullopt;
  return static_cast<long>(value);
}

// A missing key counts as false, but a value of another type gives nothing, which makes
// read_window_state refuse the state.
std::optional<bool> flag(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

long long overlap(const shell::PhysicalRect& a, const shell::PhysicalRect& b) {
  // Edges are computed in 64 bits so that position plus size cannot wrap. Rectangles that only
  // touch give 0: with a spanning x 0 to 100 and b starting at 100, left and right are both 100.
  long long left = std::max<long long>(a.position.x, b.position.x);
  long long top = std::max<long long>(a.position.y, b.position.y);
  long long right = std::min<long long>(a.position.x + static_cast<long long>(a.size.width),
                                        b.position.x + static_cast<long long>(b.size.width));
  long long bottom = std::min<long long>(a.position.y + static_cast<long long>(a.size.height),
                                         b.position.y + static_cast<long long>(b.size.height));
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// Squared distance between the centres, in doubled pixels.
long long centre_distance(const shell::PhysicalRect& a, const shell::PhysicalRect& b) {
  // Doubling avoids halving odd sizes: a width of 5 at x 0 has its centre at 2.5, held here as 5.
  long long dx = (2LL * a.position.x + a.size.width) - (2LL * b.position.x + b.size.width);
  long long dy = (2LL * a.position.y + a.size.height) - (2LL * b.position.y + b.size.height);
  return dx * dx + dy * dy;
}

}  // namespace

std::optional<WindowState> read_window_state(std::string_view text) {
  // The false argument turns parse exceptions off, so bad text comes back as a discarded value.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto x = integer_in(json, "x", -kMaxCoordinate, kMaxCoordinate);
  auto y = integer_in(json, "y", -kMaxCoordinate, kMaxCoordinate);
  auto width = integer_in(json, "width", 1, kMaxSide);
  auto height = integer_in(json, "height", 1, kMaxSide);
  auto maximized = flag(json, "maximized");
  auto fullscreen = flag(json, "fullscreen");
  // These test whether each optional holds a value, so a flag that was read as false still passes.
  if (!x || !y || !width || !height || !maximized || !fullscreen) return std::nullopt;
  WindowState state;
  state.position = {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)};
  state.size = {static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height)};
  state.maximized = *maximized;
  state.fullscreen = *fullscreen;
  return state;
}

std::string write_window_state(const WindowState& state) {
  return nlohmann::json{{"x", state.position.x},
                        {"y", state.position.y},
                        {"width", state.size.width},
                        {"height", state.size.height},
                        {"maximized", state.maximized},
                        {"fullscreen", state.fullscreen}}
      .dump();
}

WindowState fit_to_work_areas(WindowState state, const std::vector<shell::PhysicalRect>& work_areas) {
  if (work_areas.empty()) return state;
  shell::PhysicalRect window{state.position, state.size};
  const shell::PhysicalRect* best = &work_areas.front();
  for (const auto& area : work_areas) {
    long long have = overlap(window, *best), could = overlap(window, area);
    // Distance decides only while neither area overlaps the window. Both comparisons are strict,
    // so the earlier area wins a tie.
    if (could > have || (could == have && have == 0 && centre_distance(window, area) < centre_distance(window, *best))) {
      best = &area;
    }
  }
  const shell::PhysicalRect& area = *best;
  state.size.width = std::clamp<std::uint32_t>(state.size.width, 1, std::max<std::uint32_t>(1, area.size.width));
  state.size.height = std::clamp<std::uint32_t>(state.size.height, 1, std::max<std::uint32_t>(1, area.size.height));
  // Uses the size already shrunk above. With an area from x 0 to 1920 and a window 800 wide at
  // 1500, max_x is 1120 and the window moves there.
  long long max_x = area.position.x + static_cast<long long>(area.size.width) - state.size.width;
  long long max_y = area.position.y + static_cast<long long>(area.size.height) - state.size.height;
  state.position.x = static_cast<std::int32_t>(std::clamp<long long>(state.position.x, area.position.x, max_x));
  state.position.y = static_cast<std::int32_t>(std::clamp<long long>(state.position.y, area.position.y, max_y));
  return state;
}

}  // namespace halvo::window
