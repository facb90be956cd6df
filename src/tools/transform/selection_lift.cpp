/*
 * Splits a canvas-sized layer into the pixels a selection lifts and those that stay, lays one
 * stored pixel over another, and carries the selection's coverage through the same kind of map as
 * the pixels. Pixels are four bytes, premultiplied, with alpha last; colour is scaled and mixed in
 * linear light through tables, alpha directly. Boxes are inclusive at both ends, hence the + 1 in
 * each width and height. Lifted pixels and coverage both get a one-pixel margin, where the canvas
 * allows, before they are resampled.
 */
#include "tools/transform/selection_lift.h"

#include "canvas/cpu/stroke_merge.h"
#include "common/process_values.h"
#include "tools/transform/transform_pass.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

void grow(std::optional<PixelBox>& box, std::uint32_t x, std::uint32_t y) {
  if (!box) {
    box = PixelBox{x, y, x, y};
    return;
  }
  box->x0 = std::min(box->x0, x), box->y0 = std::min(box->y0, y);
  box->x1 = std::max(box->x1, x), box->y1 = std::max(box->y1, y);
}

// The bounding box, grown by one pixel and clamped to the canvas.
PixelBox grown_area(const PixelBox& b, std::uint32_t w, std::uint32_t h) {
  // Both callers return early for an empty canvas, since w - 1 would wrap at zero.
  return {b.x0 > 0 ? b.x0 - 1 : 0, b.y0 > 0 ? b.y0 - 1 : 0, std::min(b.x1 + 1, w - 1), std::min(b.y1 + 1, h - 1)};
}

}  // namespace

// The layer is taken by value because it is cut in place and then becomes the background. An empty
// plane means the whole layer is lifted and the selection box is ignored; sizes that don't match
// give an empty result.
LiftedPixels lift_selected_pixels(std::vector<std::uint8_t> layer, std::uint32_t w, std::uint32_t h,
                                  std::span<const std::uint8_t> plane, const std::optional<PixelRect>& selection_box) {
  LiftedPixels out;
  if (w == 0 || h == 0 || layer.size() != std::size_t{w} * h * 4) return out;
  const bool whole = plane.empty();
  if (!whole && (plane.size() != std::size_t{w} * h || !selection_box)) return out;
  std::optional<PixelBox> reach;  // where pixels may be lifted
  if (whole) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (layer[(std::size_t{y} * w + x) * 4 + 3] != 0) grow(reach, x, y);
  } else if (selection_box->x0 < w && selection_box->y0 < h) {
    // The corners narrow to 32 bits only after the test against w and h, and the far ones are
    // clamped before the cast.
    reach = PixelBox{std::uint32_t(selection_box->x0), std::uint32_t(selection_box->y0),
                     std::uint32_t(std::min<std::uint64_t>(selection_box->x1, w - 1)),
                     std::uint32_t(std::min<std::uint64_t>(selection_box->y1, h - 1))};
  }
  if (!reach) return out;
  out.area = grown_area(*reach, w, h);
  const std::uint32_t aw = out.area.x1 - out.area.x0 + 1, ah = out.area.y1 - out.area.y0 + 1;
  out.lifted.assign(std::size_t{aw} * ah * 4, 0);
  const auto& scale = linear_light_scale_table();
  bool kept = false;  // a pixel stays behind
  for (std::uint32_t y = out.area.y0; y <= out.area.y1; ++y)
    for (std::uint32_t x = out.area.x0; x <= out.area.x1; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      std::uint8_t* p = layer.data() + i * 4;
      const unsigned a = p[3], m = whole ? 255u : plane[i];
      if (m == 0 || a == 0) continue;
      std::uint8_t* to = out.lifted.data() + (std::size_t(y - out.area.y0) * aw + (x - out.area.x0)) * 4;
      // Full coverage moves the bytes exactly, with no rounding through the table.
      if (m == 255) {
        std::copy_n(p, 4, to);
        std::fill_n(p, 4, std::uint8_t{0});
        grow(out.bounds, x, y);
        continue;
      }
      // A partly selected pixel: its share m goes with the lift and 255 - m stays behind.
      if (a * m >= 128) {
        // Below a * m = 128 the lifted alpha would round to 0, so nothing is written. With a = 200
        // and m = 64, (12,800 + 127) / 255 gives 50 lifted, and the remainder below gives (38,200
        // + 127) / 255 = 150.
        for (int c = 0; c < 3; ++c) to[c] = scale[p[c] * 256u + m];
        to[3] = std::uint8_t((a * m + 127) / 255);
        grow(out.bounds, x, y);
      }
      // Has to follow the lift above, which reads the same colour bytes before they are scaled
      // down here.
      for (int c = 0; c < 3; ++c) p[c] = scale[p[c] * 256u + (255 - m)];
      p[3] = std::uint8_t((a * (255 - m) + 127) / 255);
    }
  // Looks at the whole layer, not just the area, and stops at the first pixel that isn't clear.
  // With none left the background stays empty, which stands for nothing staying behind.
  for (std::size_t i = 3; i < layer.size() && !kept; i += 4) kept = layer[i] != 0;
  if (kept) out.background = std::move(layer);
  // Past the lifted pixels' own bounds the area holds nothing: a whole-canvas selection (Layer
  // Move) would otherwise resample the whole canvas at every preview.
  if (out.bounds) {
    // Grown again so the trimmed area keeps its margin for the filter to fade into.
    const PixelBox tight = grown_area(*out.bounds, w, h);
    if (tight != out.area) {
      const std::uint32_t tw = tight.x1 - tight.x0 + 1, th = tight.y1 - tight.y0 + 1;
      std::vector<std::uint8_t> cut(std::size_t{tw} * th * 4);
      for (std::uint32_t y = 0; y < th; ++y)
        std::copy_n(out.lifted.data() + (std::size_t(tight.y0 - out.area.y0 + y) * aw + (tight.x0 - out.area.x0)) * 4,
                    std::size_t{tw} * 4, cut.data() + std::size_t{y} * tw * 4);
      // The old buffer and area are replaced only after the copy, which still needs the old origin
      // and row width.
      out.lifted = std::move(cut);
      out.area = tight;
    }
  }
  return out;
}

// Blends premultiplied pixels in place; an opaque pixel on top, or a clear one below, reduces to
// an exact copy.
void stored_over(std::uint8_t* under, const std::uint8_t* over) {
  if (over[3] == 255 || under[3] == 0) {
    std::copy_n(over, 4, under);
    return;
  }
  if (over[3] == 0) return;
  const auto& linear = srgb_to_linear_table();
  const float keep = 1.0f - float(over[3]) / 255.0f;
  for (int c = 0; c < 3; ++c) under[c] = linear_to_srgb_byte(linear[over[c]] + linear[under[c]] * keep);
  // The 0.5 rounds to nearest and the min stops it passing 255: 128 over 100 gives 128 + 49.8 +
  // 0.5, stored as 178.
  under[3] = std::uint8_t(std::min(255.0f, float(over[3]) + float(under[3]) * keep + 0.5f));
}

std::vector<std::uint8_t> transform_selection_plane(std::span<const std::uint8_t> plane, std::uint32_t w,
                                                    std::uint32_t h, const PixelRect& box, const Projective& forward) {
  std::vector<std::uint8_t> out(std::size_t(w) * h, 0);
  if (w == 0 || h == 0 || plane.size() != out.size() || box.x1 >= w || box.y1 >= h || box.x0 > box.x1 || box.y0 > box.y1)
    return out;
  // The coverage as premultiplied white over the box grown by one, so the edges fade as the
  // lifted pixels' edges do.
  const PixelBox area = grown_area(PixelBox{std::uint32_t(box.x0), std::uint32_t(box.y0), std::uint32_t(box.x1),
                                            std::uint32_t(box.y1)},
                                   w, h);
  const std::uint32_t aw = area.x1 - area.x0 + 1, ah = area.y1 - area.y0 + 1;
  std::vector<std::uint8_t> white(std::size_t(aw) * ah * 4);
  for (std::uint32_t y = 0; y < ah; ++y)
    for (std::uint32_t x = 0; x < aw; ++x) {
      const std::uint8_t c = plane[std::size_t(area.y0 + y) * w + area.x0 + x];
      // The same value in all four bytes is white at that coverage, so the alpha that comes back
      // is the moved coverage.
      std::fill_n(white.data() + (std::size_t(y) * aw + x) * 4, 4, c);
    }
  // Where the area's corners land; the whole canvas when the map folds them behind the eye.
  PixelBox dest{0, 0, w - 1, h - 1};
  float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
  bool bounded = true;
  // Corners are taken at pixel edges, hence the + 1: pixels 10 to 19 span 10 to 20.
  for (const Vec2 c : {Vec2{float(area.x0), float(area.y0)}, Vec2{float(area.x1 + 1), float(area.y0)},
                       Vec2{float(area.x1 + 1), float(area.y1 + 1)}, Vec2{float(area.x0), float(area.y1 + 1)}}) {
    const float d = forward[6] * c.x + forward[7] * c.y + forward[8];
    const Vec2 p = apply_projective(forward, c);
    // Written as a negated comparison so that a NaN divisor also counts as unbounded.
    if (!(d > 1e-6f) || !std::isfinite(p.x) || !std::isfinite(p.y)) bounded = false;
    minx = std::min(minx, p.x), miny = std::min(miny, p.y), maxx = std::max(maxx, p.x), maxy = std::max(maxy, p.y);
  }
  if (bounded) {
    if (maxx < 0 || maxy < 0 || minx > float(w) || miny > float(h)) return out;  // all of it off the canvas
    // One pixel of room on each side holds the faded edge: 10.4 to 20.2 becomes 9 to 22. Clamping
    // comes before the cast because a negative float has no defined unsigned value.
    dest = {std::uint32_t(std::clamp(std::floor(minx) - 1, 0.0f, float(w - 1))),
            std::uint32_t(std::clamp(std::floor(miny) - 1, 0.0f, float(h - 1))),
            std::uint32_t(std::clamp(std::ceil(maxx) + 1, 0.0f, float(w - 1))),
            std::uint32_t(std::clamp(std::ceil(maxy) + 1, 0.0f, float(h - 1)))};
  }
  const std::vector<std::uint8_t> moved =
      render_transform(TransformSource{white, area.x0, area.y0, aw, ah}, forward, dest, TransformFilter::Bilinear);
  const std::uint32_t dw = dest.x1 - dest.x0 + 1;
  // Only the destination box is copied; coverage outside it stays 0.
  for (std::uint32_t y = dest.y0; y <= dest.y1; ++y)
    for (std::uint32_t x = dest.x0; x <= dest.x1; ++x)
      out[std::size_t(y) * w + x] = moved[(std::size_t(y - dest.y0) * dw + (x - dest.x0)) * 4 + 3];
  return out;
}

}  // namespace quoril
