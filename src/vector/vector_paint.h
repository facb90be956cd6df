// The paint of one appearance row of a vector object: nothing, a solid colour, a gradient or
// a pattern. Paints are plain values; a copy duplicates the gradient's stop list. Equality
// compares every field, floats by IEEE equality (NaN never equals anything, +0 equals −0),
// so a paint holding a NaN always counts as changed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "common/tool_gradient.h"

namespace quoril {

// A placement: first axis (a, b), second axis (c, d), offset (e, f).
using PaintXform = std::array<float, 6>;
inline constexpr PaintXform kIdentityPaintXform{1, 0, 0, 1, 0, 0};

struct NoPaint {};

struct SolidPaint {
  std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
  std::optional<std::uint64_t> swatch;  // the palette swatch it follows
  float tint = 1.0f;
};

enum class GradientPaintKind : std::uint8_t { Linear = 0, Radial = 1 };
enum class GradientSpread : std::uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };

struct GradientPaint {
  std::optional<std::uint64_t> link;  // the shared gradient the row follows
  ToolGradient ramp;
  GradientPaintKind kind = GradientPaintKind::Linear;
  GradientSpread spread = GradientSpread::Pad;
  PaintXform xform = kIdentityPaintXform;
  std::array<float, 2> focal{};  // the radial highlight offset
  // The radius of the circle around the focal point where a radial ramp starts, as a
  // fraction of the gradient's radius (0: the ramp starts at the focal point itself).
  float focal_radius = 0.0f;
  // The focal point stands where it is given, outside the gradient's circle too, and the ramp
  // runs between the two circles as a cone, nothing painted beyond it (as SVG 2 and canvases
  // draw it; an opened SVG's gradient says so). Otherwise a focal point past the circle is
  // drawn just inside it, as the radial highlight always has been.
  bool cone = false;
};

struct PatternPaint {
  std::uint64_t symbol = 0;
  std::array<float, 2> origin{};
  std::array<float, 2> size{};
  PaintXform xform = kIdentityPaintXform;
  float opacity = 1.0f;
};

using VectorPaint = std::variant<NoPaint, SolidPaint, GradientPaint, PatternPaint>;

// One fill or stroke row of an object's appearance stack.
enum class AppearanceRowKind : std::uint8_t { Fill = 0, Stroke = 1 };
inline constexpr std::size_t kAppearanceRowsMax = 128;

struct AppearanceItem {
  AppearanceRowKind kind = AppearanceRowKind::Fill;
  VectorPaint paint;
  bool visible = true;
  std::uint8_t fill_rule = 0;  // fill rows
  // Stroke rows.
  float width = 1.0f;
  std::uint8_t cap = 0, join = 0;
  float miter_limit = 4.0f;
  std::uint8_t align = 0;
  std::vector<float> dash;
  float dash_offset = 0.0f;
  std::optional<std::vector<std::array<float, 2>>> width_profile;
  std::optional<std::uint64_t> start_marker, end_marker;
};

// A focal radius that can be drawn: finite, from 0 to just under the gradient's radius.
float clamped_focal_radius(float radius);
// The focal point a radial gradient is drawn with, in its unit circle's space: a highlight
// kept strictly inside the circle, a cone's where it is given (within a million radii).
std::array<float, 2> drawn_focal(const GradientPaint& gradient);

VectorPaint clone_paint(const VectorPaint& paint);
bool paint_eq(const VectorPaint& a, const VectorPaint& b);
bool gradient_paint_eq(const GradientPaint& a, const GradientPaint& b);
// Every field equal, paints by paint_eq and floats exactly.
bool appearance_item_eq(const AppearanceItem& a, const AppearanceItem& b);

}  // namespace quoril
