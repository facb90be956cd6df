// The geometry of a Free Transform: the box of the transformed source rectangle, projective
// maps between quads, the destination bounds on the canvas, and the session's drag rules
// (move, corner scale, rotate; corner distortion in the Distort, Perspective and Skew modes).
// Pure functions of their arguments, in canvas pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quoril {

struct Vec2 {
  float x = 0, y = 0;
  bool operator==(const Vec2&) const = default;
};

using Quad = std::array<Vec2, 4>;  // top-left, top-right, bottom-right, bottom-left
// [[a, b, c], [d, e, f], [g, h, 1]] row-major.
using Projective = std::array<float, 9>;

enum class TransformMode : std::uint8_t { Free = 0, Distort = 1, Perspective = 2, Skew = 3 };

// Inclusive pixel rectangle.
struct PixelBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const PixelBox&) const = default;
};

struct TransformParams {
  std::uint64_t left = 0, top = 0, right = 0, bottom = 0;  // source rectangle, inclusive
  Vec2 pivot;
  Vec2 translation;
  Vec2 scale{1, 1};
  float rotation = 0;  // radians
  bool explicit_corners = false;
  Quad corners{};
  // The source image area (x, y, width, height) the floating pixels cover.
  std::array<float, 4> area{};
};

Quad transform_quad(const TransformParams& p);
Quad source_quad(const TransformParams& p);
Projective square_to_quad(const Quad& q);
std::optional<Projective> quad_to_quad(const Quad& from, const Quad& to);
bool point_in_quad(Vec2 p, const Quad& q);
std::optional<Projective> invert_projective(const Projective& m);
Vec2 apply_projective(const Projective& m, Vec2 p);
// The forward map source -> canvas (affine or projective); none when the corners give none.
std::optional<Projective> transform_forward_map(const TransformParams& p);
std::optional<PixelBox> transform_dest_bounds(std::uint32_t width, std::uint32_t height, const TransformParams& p);
std::vector<std::uint64_t> tiles_for_float_rect(float left, float top, float right, float bottom, std::uint32_t width,
                                                std::uint32_t height);

// The session's drag state and rules.
struct TransformDrag {
  std::int64_t kind = -1;  // -1 none, 0 move, 1 corner, 2 rotate
  std::uint64_t index = 0;
  Vec2 press;
  Vec2 translation_at_press, scale_at_press;
  Quad corners_at_press{};
  float rotation_at_press = 0;
};

struct TransformSessionGeometry {
  TransformParams params;
  TransformMode mode = TransformMode::Free;
  TransformDrag drag;
};

// The session's parameters for a source rectangle (inclusive) and the area that was read.
TransformSessionGeometry start_transform_geometry(std::uint64_t left, std::uint64_t top, std::uint64_t right,
                                                  std::uint64_t bottom, std::array<float, 4> area,
                                                  TransformMode mode);

// The rotation handle: 60 canvas pixels outside the middle of the first edge (top first) whose
// candidate lies inside the canvas inset by `inset`; else the first, clamped into the inset.
Vec2 transform_rotation_handle(const Quad& box, std::uint32_t width, std::uint32_t height, float inset);

// (kind, index): corners within `radius` canvas pixels, then the rotation handle, then inside
// the box (move), else -1.
std::pair<std::int64_t, std::uint64_t> hit_test_transform_handle(const TransformSessionGeometry& s, Vec2 point,
                                                                 float radius, std::uint32_t width,
                                                                 std::uint32_t height, float inset);

struct TransformModifiers {
  bool shift = false;  // 15-degree rotation steps, proportional scaling
  bool alt = false;    // scale about the pivot
  bool keep_proportions = false;
};

void transform_press(TransformSessionGeometry& s, Vec2 point, std::pair<std::int64_t, std::uint64_t> hit);
// A drag step to the canvas point; true when the parameters changed.
bool transform_drag_to(TransformSessionGeometry& s, Vec2 point, const TransformModifiers& mods);
void transform_release(TransformSessionGeometry& s);
void set_transform_mode(TransformSessionGeometry& s, TransformMode mode);
// Numeric entry: 0 scale x %, 1 scale y %, 2 rotation in degrees, 3 translation x, 4 translation y.
bool set_transform_field(TransformSessionGeometry& s, int field, float value);
void mirror_transform(TransformSessionGeometry& s, bool horizontal);

}  // namespace quoril
