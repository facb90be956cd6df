/*
 * Turns transform parameters into corner quads, 3x3 maps and canvas bounds, and edits those
 * parameters as a pointer drags. The box and the forward map derive from the same parameters,
 * either stored corners or scale, rotation about the pivot and translation, so what is hit-tested
 * matches where pixels land. A gesture runs hit_test_transform_handle, transform_press, repeated
 * transform_drag_to calls, then transform_release. Press takes a snapshot, and each drag step
 * starts again from it with the total pointer offset, so rounding does not build up between steps.
 */
#include "tools/transform/transform_geometry.h"

#include "document/tile_grid.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// Smallest scale magnitude that a drag or a numeric entry can set; a scale of zero would leave the
// forward map without an inverse.
constexpr float kMinScale = 0.05f;
constexpr float kRotationStep = 0.2617994f;  // 15 degrees

Vec2 rotate(Vec2 v, float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {c * v.x - s * v.y, s * v.x + c * v.y};
}
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 mul(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// Keeps the sign, so dragging a corner past its anchor still mirrors: -0.01 becomes -0.05, while 0
// becomes 0.05.
float at_least_min(float v) {
  if (std::abs(v) >= kMinScale) return v;
  return v < 0 ? -kMinScale : kMinScale;
}

// With column vectors the product applies b first, then a.
Projective multiply(const Projective& a, const Projective& b) {
  Projective r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  return r;
}

bool all_finite(const Projective& m) {
  return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

// The source point (in source rectangle terms) mapped by the free transform.
Vec2 free_map(const TransformParams& p, Vec2 c) {
  return p.pivot + p.translation + rotate(mul(c - p.pivot, p.scale), p.rotation);
}

}  // namespace

// Right and bottom are inclusive pixel indices, so the outer edges lie one further: left 10 and
// right 19 span x from 10 to 20, ten pixels.
Quad source_quad(const TransformParams& p) {
  const float xl = float(p.left), xr = float(p.right + 1), yt = float(p.top), yb = float(p.bottom + 1);
  return {Vec2{xl, yt}, Vec2{xr, yt}, Vec2{xr, yb}, Vec2{xl, yb}};
}

Quad transform_quad(const TransformParams& p) {
  if (p.explicit_corners) return p.corners;
  Quad q = source_quad(p);
  for (Vec2& c : q) c = free_map(p, c);
  return q;
}

// Maps the unit square's corners (0,0), (1,0), (1,1), (0,1) to q[0] to q[3] in that order.
Projective square_to_quad(const Quad& q) {
  const Vec2 p0 = q[0], p1 = q[1], p2 = q[2], p3 = q[3];
  // Both sums vanish for a parallelogram, which needs no perspective terms: x values 0, 4, 4, 0
  // give 0 - 4 + 4 - 0 = 0.
  const float sx = p0.x - p1.x + p2.x - p3.x, sy = p0.y - p1.y + p2.y - p3.y;
  const Projective affine{p1.x - p0.x, p3.x - p0.x, p0.x, p1.y - p0.y, p3.y - p0.y, p0.y, 0, 0, 1};
  if (std::abs(sx) < 1e-6f && std::abs(sy) < 1e-6f) return affine;
  const float dx1 = p1.x - p2.x, dx2 = p3.x - p2.x, dy1 = p1.y - p2.y, dy2 = p3.y - p2.y;
  // Close to zero when the two edges meeting at p2 are parallel. Dividing by it would blow up g
  // and h, so the affine map through p0, p1 and p3 stands in.
  const float den = dx1 * dy2 - dx2 * dy1;
  if (std::abs(den) < 1e-9f) return affine;
  const float g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
  return {p1.x - p0.x + g * p1.x, p3.x - p0.x + h * p3.x, p0.x, p1.y - p0.y + g * p1.y, p3.y - p0.y + h * p3.y,
          p0.y, g, h, 1};
}

std::optional<Projective> invert_projective(const Projective& m) {
  // Worked in double because the products in the determinant can nearly cancel, which would cost a
  // float most of its digits.
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  // Adjugate over determinant. The last entry need not be 1, which does no harm since
  // apply_projective divides by w and a common factor drops out.
  const Projective inv{float((e * i - f * h) / det), float((c * h - b * i) / det), float((b * f - c * e) / det),
                       float((f * g - d * i) / det), float((a * i - c * g) / det), float((c * d - a * f) / det),
                       float((d * h - e * g) / det), float((b * g - a * h) / det), float((a * e - b * d) / det)};
  if (!all_finite(inv)) return std::nullopt;
  return inv;
}

// Goes from the first quad back to the unit square and on to the second. A flat `from` gives none,
// but a flat `to` can still give a finite map, so a caller that needs the inverse must test for
// it, as transform_forward_map does.
std::optional<Projective> quad_to_quad(const Quad& from, const Quad& to) {
  const auto inv = invert_projective(square_to_quad(from));
  if (!inv) return std::nullopt;
  const Projective r = multiply(square_to_quad(to), *inv);
  if (!all_finite(r)) return std::nullopt;
  return r;
}

// A w of zero is not caught here and yields infinite or NaN coordinates; callers that may meet the
// horizon have to check the result.
Vec2 apply_projective(const Projective& m, Vec2 p) {
  const float w = m[6] * p.x + m[7] * p.y + m[8];
  return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

// Tests that the point lies on the same side of all four edges. Either winding works, so a
// mirrored box is still hit; the quad is taken to be convex.
bool point_in_quad(Vec2 p, const Quad& q) {
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const Vec2 a = q[i], b = q[(i + 1) % 4];
    const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    // A point on an edge's line takes no side, so the border counts as inside: (2,0) is in the
    // square from (0,0) to (4,4).
    if (s == 0) continue;
    if (sign == 0) {
      sign = s;
    } else if (s != sign) {
      return false;
    }
  }
  return sign != 0;
}

std::optional<Projective> transform_forward_map(const TransformParams& p) {
  if (p.explicit_corners) {
    const auto m = quad_to_quad(source_quad(p), p.corners);
    if (!m || !invert_projective(*m)) return std::nullopt;
    return m;
  }
  const float c = std::cos(p.rotation), s = std::sin(p.rotation);
  // translate(pivot + t) * rotate * scale * translate(-pivot)
  const float a = c * p.scale.x, b = -s * p.scale.y, d = s * p.scale.x, e = c * p.scale.y;
  // Closed form of free_map. Subtracting the linear part of the pivot makes the pivot land exactly
  // on o: with scale 2, pivot 10 and no translation the offset is -10, so 10 stays at 10 and 12
  // goes to 14.
  const Vec2 o = p.pivot + p.translation;
  return Projective{a, b, o.x - (a * p.pivot.x + b * p.pivot.y), d, e, o.y - (d * p.pivot.x + e * p.pivot.y), 0, 0, 1};
}

std::optional<PixelBox> transform_dest_bounds(std::uint32_t width, std::uint32_t height, const TransformParams& p) {
  if (width == 0 || height == 0) return std::nullopt;
  const PixelBox whole{0, 0, width - 1, height - 1};
  const auto m = transform_forward_map(p);
  // Without a usable map the extent is unknown, so the whole canvas is the cautious answer; none
  // is kept for an empty canvas or a result that lies off it.
  if (!m) return whole;
  const float ax0 = p.area[0], ay0 = p.area[1], ax1 = p.area[0] + p.area[2], ay1 = p.area[1] + p.area[3];
  // Grows the source rectangle by one pixel to take in the filter's soft edge, but not past the
  // area that was read. Left 10 and right 19 become 9 and 21, the right side having one more for
  // its inclusive index.
  const float l = std::max(float(p.left) - 1.0f, ax0), t = std::max(float(p.top) - 1.0f, ay0);
  const float r = std::min(float(p.right) + 2.0f, ax1), b = std::min(float(p.bottom) + 2.0f, ay1);
  const Vec2 pts[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
  float minw = INFINITY, maxw = -INFINITY, minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
  Vec2 out[4];
  for (int i = 0; i < 4; ++i) {
    const float w = (*m)[6] * pts[i].x + (*m)[7] * pts[i].y + (*m)[8];
    const float x = (*m)[0] * pts[i].x + (*m)[1] * pts[i].y + (*m)[2];
    const float y = (*m)[3] * pts[i].x + (*m)[4] * pts[i].y + (*m)[5];
    if (!std::isfinite(w) || !std::isfinite(x) || !std::isfinite(y)) return whole;
    minw = std::min(minw, w);
    maxw = std::max(maxw, w);
    out[i] = {x, y};
    (void)out;
    minx = std::min(minx, x / w);
    maxx = std::max(maxx, x / w);
    miny = std::min(miny, y / w);
    maxy = std::max(maxy, y / w);
  }
  // w is linear, so its corner values bound it over the rectangle. If the range reaches zero, the
  // horizon cuts the rectangle and the projected corners no longer enclose the image. A range
  // wholly above or wholly below zero is fine.
  if (minw <= 1e-6f && maxw >= -1e-6f) return whole;
  if (!std::isfinite(minx) || !std::isfinite(maxx) || !std::isfinite(miny) || !std::isfinite(maxy)) return whole;
  if (maxx < 0 || maxy < 0 || minx > float(width) || miny > float(height)) return std::nullopt;
  auto clampi = [](float v, std::uint32_t hi) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0f, float(hi)));
  };
  // Rounds outwards so that partly covered pixels are kept: 3.2 to 7.5 becomes 3 to 8.
  return PixelBox{clampi(std::floor(minx), width - 1), clampi(std::floor(miny), height - 1),
                  clampi(std::ceil(maxx), width - 1), clampi(std::ceil(maxy), height - 1)};
}

std::vector<std::uint64_t> tiles_for_float_rect(float left, float top, float right, float bottom, std::uint32_t width,
                                                std::uint32_t height) {
  // The negated comparisons turn away NaN edges as well as empty or reversed rectangles.
  if (!(left < right) || !(top < bottom) || width == 0 || height == 0) return {};
  // Clamps before converting, since casting a negative or too large float to an unsigned integer
  // is undefined.
  auto clampi = [](float v, std::uint32_t hi) { return std::uint64_t(std::clamp(v, 0.0f, float(hi))); };
  const GridSize g = grid_size_for_canvas(width, height);
  return tiles_in_rect(clampi(std::floor(left), width - 1), clampi(std::floor(top), height - 1),
                       clampi(std::ceil(right), width - 1), clampi(std::ceil(bottom), height - 1), g.tiles_across,
                       g.tiles_down);
}

TransformSessionGeometry start_transform_geometry(std::uint64_t left, std::uint64_t top, std::uint64_t right,
                                                  std::uint64_t bottom, std::array<float, 4> area,
                                                  TransformMode mode) {
  TransformSessionGeometry s;
  TransformParams& p = s.params;
  p.left = left;
  p.top = top;
  p.right = right;
  p.bottom = bottom;
  p.area = area;
  // The centre of the outer edges, hence the + 1: left 10 and right 19 give 15.
  p.pivot = {float(left + right + 1) / 2.0f, float(top + bottom + 1) / 2.0f};
  s.mode = mode;
  // The corner modes start from the untransformed source corners, which is the identity map.
  if (mode != TransformMode::Free) {
    p.corners = source_quad(p);
    p.explicit_corners = true;
  }
  return s;
}

Vec2 transform_rotation_handle(const Quad& box, std::uint32_t width, std::uint32_t height, float inset) {
  const Vec2 centre{(box[0].x + box[1].x + box[2].x + box[3].x) / 4, (box[0].y + box[1].y + box[2].y + box[3].y) / 4};
  Vec2 first{};
  for (int e = 0; e < 4; ++e) {
    const Vec2 a = box[e], b = box[(e + 1) % 4];
    const Vec2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    Vec2 out = mid - centre;
    const float len = std::hypot(out.x, out.y);
    // A box collapsed onto its centre has no outward direction, so the handle goes straight up.
    out = len > 1e-6f ? Vec2{out.x / len, out.y / len} : Vec2{0, -1};
    const Vec2 cand{mid.x + out.x * 60, mid.y + out.y * 60};
    if (e == 0) first = cand;
    if (cand.x >= inset && cand.y >= inset && cand.x <= float(width) - inset && cand.y <= float(height) - inset)
      return cand;
  }
  // Keeps the upper limit from falling below the lower one, which std::clamp requires. With width
  // 30 and inset 20 both limits become 20.
  const float hx = std::max(inset, float(width) - inset), hy = std::max(inset, float(height) - inset);
  return {std::clamp(first.x, std::min(inset, hx), hx), std::clamp(first.y, std::min(inset, hy), hy)};
}

std::pair<std::int64_t, std::uint64_t> hit_test_transform_handle(const TransformSessionGeometry& s, Vec2 point,
                                                                 float radius, std::uint32_t width,
                                                                 std::uint32_t height, float inset) {
  const Quad box = transform_quad(s.params);
  // Corners come first so that they stay reachable on a small box; where several are in reach the
  // lowest index wins, not the nearest.
  for (std::uint64_t i = 0; i < 4; ++i)
    if (std::hypot(box[i].x - point.x, box[i].y - point.y) < radius) return {1, i};
  const Vec2 h = transform_rotation_handle(box, width, height, inset);
  if (std::hypot(h.x - point.x, h.y - point.y) < radius) return {2, 0};
  if (point_in_quad(point, box)) return {0, 0};
  return {-1, 0};
}

// The corners are stored as resolved by transform_quad, whichever form the parameters have. A hit
// of kind -1 leaves no drag active, so later drag steps do nothing.
void transform_press(TransformSessionGeometry& s, Vec2 point, std::pair<std::int64_t, std::uint64_t> hit) {
  s.drag.kind = hit.first;
  s.drag.index = hit.second;
  s.drag.press = point;
  s.drag.translation_at_press = s.params.translation;
  s.drag.scale_at_press = s.params.scale;
  s.drag.corners_at_press = transform_quad(s.params);
  s.drag.rotation_at_press = s.params.rotation;
}

void transform_release(TransformSessionGeometry& s) { s.drag.kind = -1; }

bool transform_drag_to(TransformSessionGeometry& s, Vec2 point, const TransformModifiers& mods) {
  const TransformDrag& g = s.drag;
  if (g.kind < 0) return false;
  TransformParams& p = s.params;
  const Vec2 d = point - g.press;
  if (p.explicit_corners) {
    Quad q = g.corners_at_press;
    if (g.kind == 2) {
      const Vec2 avg{(q[0].x + q[1].x + q[2].x + q[3].x) / 4, (q[0].y + q[1].y + q[2].y + q[3].y) / 4};
      // The difference may jump by a full turn where atan2 wraps, which is harmless because only
      // its sine and cosine are used.
      const float a = std::atan2(point.y - avg.y, point.x - avg.x) - std::atan2(g.press.y - avg.y, g.press.x - avg.x);
      for (Vec2& c : q) c = avg + rotate(c - avg, a);
    } else if (g.kind == 0) {
      for (Vec2& c : q) c = c + d;
    } else {
      const std::size_t i = g.index & 3;
      if (s.mode == TransformMode::Perspective) {
        q[i] = q[i] + d;
        // i ^ 2 is the diagonally opposite corner (0 with 2, 1 with 3). It moves the other way:
        // (5,3) on one gives (-5,-3) on the other.
        q[i ^ 2] = q[i ^ 2] - d;
      } else if (s.mode == TransformMode::Skew) {
        // The larger part of the offset picks the axis: sideways slides the top or bottom edge, up
        // and down slides the left or right edge. It is chosen anew at each step from the press
        // corners, so changing axis leaves nothing of the earlier slide.
        if (std::abs(d.x) >= std::abs(d.y)) {
          const std::size_t j = i == 0 ? 1 : i == 1 ? 0 : i == 2 ? 3 : 2;
          q[i].x += d.x;
          q[j].x += d.x;
        } else {
          const std::size_t j = i == 0 ? 3 : i == 3 ? 0 : i == 1 ? 2 : 1;
          q[i].y += d.y;
          q[j].y += d.y;
        }
      } else {
        q[i] = q[i] + d;
      }
    }
    // Corners that give no finite map are dropped; the last accepted ones stay and the drag goes
    // on.
    if (!quad_to_quad(source_quad(p), q)) return true;
    p.corners = q;
    p.explicit_corners = true;
    return true;
  }
  if (g.kind == 0) {
    p.translation = g.translation_at_press + d;
  } else if (g.kind == 2) {
    const Vec2 c = p.pivot + g.translation_at_press;
    float angle = g.rotation_at_press + std::atan2(point.y - c.y, point.x - c.x) - std::atan2(g.press.y - c.y, g.press.x - c.x);
    // Snaps the total rotation, not the amount turned since the press: 0.6 radians is 2.29 steps
    // and becomes 2 steps, 0.5236.
    if (mods.shift && std::isfinite(angle)) angle = std::round(angle / kRotationStep) * kRotationStep;
    p.rotation = angle;
  } else {
    const Quad src = source_quad(p);
    const std::size_t i = g.index & 3;
    const Vec2 corner = src[i];
    const Vec2 anchor = mods.alt ? p.pivot : src[i ^ 2];
    // Where the anchor stood on the canvas at the press; the scale must leave this point in place.
    const Vec2 anchor_at = p.pivot + g.translation_at_press +
                           rotate(mul(anchor - p.pivot, g.scale_at_press), g.rotation_at_press);
    // Turns the pointer's offset from the anchor back into the box's own axes, where dividing by
    // the unscaled corner offset gives the scale: 150 over 100 is 1.5.
    const Vec2 l = rotate(point - anchor_at, -g.rotation_at_press);
    const Vec2 ca = corner - anchor;
    Vec2 scale = g.scale_at_press;
    if (mods.shift || mods.keep_proportions) {
      const Vec2 v = mul(ca, g.scale_at_press);
      // Projects the pointer onto the diagonal as it was at the press. For v (100,50) and l
      // (200,100) k is 25000 / 12500 = 2.
      float k = dot(v, v) > 1e-6f ? dot(l, v) / dot(v, v) : 1.0f;
      // The smallest factor that keeps both axes at the minimum: press scales 1 and 0.1 give
      // max(0.05, 0.5) = 0.5.
      const float m = std::max(kMinScale / std::max(std::abs(g.scale_at_press.x), 1e-6f),
                               kMinScale / std::max(std::abs(g.scale_at_press.y), 1e-6f));
      if (std::abs(k) < m) k = k < 0 ? -m : m;
      scale = {g.scale_at_press.x * k, g.scale_at_press.y * k};
    } else {
      // Skips an axis too short to divide by: a box one pixel wide, scaled about its centre, has
      // an offset of 0.5 and keeps its scale.
      if (std::abs(ca.x) > 0.5f) scale.x = at_least_min(l.x / ca.x);
      if (std::abs(ca.y) > 0.5f) scale.y = at_least_min(l.y / ca.y);
    }
    p.scale = scale;
    // Solves free_map for the translation that puts the anchor back at anchor_at under the new
    // scale.
    p.translation = anchor_at - p.pivot - rotate(mul(anchor - p.pivot, scale), g.rotation_at_press);
    p.rotation = g.rotation_at_press;
  }
  return true;
}

void set_transform_mode(TransformSessionGeometry& s, TransformMode mode) {
  if (mode == TransformMode::Free) {
    // Scale, rotation and translation take effect again as they were, since corner drags do not
    // touch them.
    s.params.explicit_corners = false;
  } else if (!s.params.explicit_corners) {
    s.params.corners = transform_quad(s.params);
    s.params.explicit_corners = true;
  }
  s.mode = mode;
  // Ends a running drag, because its kind and snapshot were taken under the previous mode.
  s.drag.kind = -1;
}

bool set_transform_field(TransformSessionGeometry& s, int field, float value) {
  // Scale, rotation and translation do not shape the box while explicit corners are in force, so
  // entry is refused.
  if (s.params.explicit_corners || !std::isfinite(value)) return false;
  switch (field) {
    case 0: s.params.scale.x = at_least_min(value / 100.0f); break;
    case 1: s.params.scale.y = at_least_min(value / 100.0f); break;
    case 2: s.params.rotation = value * 0.017453292f; break;
    case 3: s.params.translation.x = value; break;
    case 4: s.params.translation.y = value; break;
    default: return false;
  }
  return true;
}

// Scale acts before rotation, so the flip runs along the box's own axes and leaves the pivot in
// place.
void mirror_transform(TransformSessionGeometry& s, bool horizontal) {
  if (horizontal) {
    s.params.scale.x = -s.params.scale.x;
  } else {
    s.params.scale.y = -s.params.scale.y;
  }
}

}  // namespace quoril
