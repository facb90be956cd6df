// The colour wheel: a hue ring around a saturation–value square. Dragging on the ring turns
// the hue, in the square sets saturation and value; with a colour harmony on, the harmony
// hues show as markers on the ring (a click on one makes it the main hue) and the rest of the
// ring is dimmed. The wheel remembers its own HSV so a hue survives greys it produced itself.
//
// The geometry and the press and drag rules are pure functions (tested without pixels); the
// view draws them and keeps its state in the context's memory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "color/paint/color_models.h"
#include "ui/gui/ui_rect.h"

namespace quoril {

class UiContext;

// 255 Off, 0 Complementary, 1 Triadic, 2 Analogous.
enum class HarmonyMode : std::uint8_t { Complementary = 0, Triadic = 1, Analogous = 2, Off = 255 };

// The harmony offsets in turns, in table order (none when Off).
std::vector<float> harmony_offsets(HarmonyMode mode);
// Hue + offset wrapped into [0, 1).
float wrap_hue(float h);

struct WheelGeometry {
  UiPoint c;
  float size = 0;
  float outer = 0, ring = 0, inner = 0, middle = 0;  // R, w, r, m
  UiRect square;
};
// `size` is the available width clamped to 96 .. 188; the wheel's square starts at `top_left`.
float wheel_size(float available_width);
WheelGeometry wheel_geometry(UiPoint top_left, float size);

enum class WheelTarget : std::uint8_t { Ring = 0, Square = 1 };
struct WheelDrag {
  bool active = false;
  WheelTarget target = WheelTarget::Ring;
  bool operator==(const WheelDrag&) const = default;
};

struct WheelPress {
  std::optional<float> marker_hue;  // a harmony marker was hit: its hue, and no drag
  WheelDrag drag;
};
// What a press at p grabs: a harmony marker first (within 0.75 ring widths), else the ring
// (r − 1 ≤ |p − c| ≤ R + 2), else the square (edges included), else nothing.
WheelPress wheel_press(const WheelGeometry& g, UiPoint p, float hue, HarmonyMode mode);
// Applies a held drag at p to the HSV.
void wheel_apply(const WheelGeometry& g, WheelTarget target, UiPoint p, Hsv& hsv);

struct ColorWheelResult {
  std::vector<Rgb8> harmony_colors;
  bool changed = false;
  Rgb8 rgb{};  // the new colour when changed, else the input
};
// Draws the wheel in the current window and handles its input.
ColorWheelResult color_wheel(UiContext& context, Rgb8 rgb, HarmonyMode mode);

}  // namespace quoril
