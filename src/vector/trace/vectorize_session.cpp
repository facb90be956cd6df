/*
 * Connects the Vectorize settings and layer pixels to the tracer, and the traced shapes to a
 * preview bitmap or vector objects. One group prepares input: it converts settings, tells whether
 * two sets would differ, and cuts out the part of the layer that has visible pixels. The other
 * consumes shapes: one function paints them over a checkerboard, the other shifts them by the crop
 * offset and wraps each in an object. No state is kept between calls; the caller's next_id is the
 * one thing changed in place.
 */
#include "vector/trace/vectorize_session.h"

#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numeric.h"

namespace quoril {

TraceSettings vectorize_trace_settings(const VectorizeSettings& s, float factor) {
  TraceSettings t;
  if (s.colour_mode) {
    t.mode = 0;
    t.colors = std::clamp<std::uint32_t>(s.colors, 2, 64);
    t.threshold = std::uint8_t(std::max<std::uint32_t>(s.colors, 2) & 0xFF);
    t.ignore_white = s.ignore_white;
  } else {
    t.mode = 1;
    t.threshold = s.threshold;
    t.colors = std::clamp<std::uint32_t>(s.colors, 2, 64);
    t.ignore_white = false;
  }
  t.detail = s.detail;
  t.smoothing = s.smoothing;
  // A preview pixel covers factor squared input pixels, so the speckle area is divided by that: 16
  // at factor 2.381 becomes 3. A factor below 1 counts as 1, so speckle is not raised by it.
  const double f2 = std::max(double(factor) * double(factor), 1.0);
  const std::uint32_t scaled = saturating_round<std::uint32_t>(double(s.speckle) / f2);
  t.speckle = std::max<std::uint32_t>(scaled, 1);
  return t;
}

// Compares only what matters to the mode: threshold in black and white, colour count otherwise. A
// NaN detail or smoothing makes the sets differ, even from themselves.
bool same_trace_settings(const TraceSettings& a, const TraceSettings& b) {
  if (a.mode != b.mode || !(a.detail == b.detail) || !(a.smoothing == b.smoothing) || a.speckle != b.speckle ||
      a.ignore_white != b.ignore_white) {
    return false;
  }
  return a.mode == 1 ? a.threshold == b.threshold : a.colors == b.colors;
}

// Bounds every pixel with nonzero alpha, then adds up to 2 pixels on each side. Columns 1 to 5 of
// a 7-pixel-wide image give x 0 and width 7. With no such pixel the result is nullopt.
std::optional<TraceCrop> find_trace_crop(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height) {
  std::size_t x0 = width, y0 = height, x1 = 0, y1 = 0;
  bool any = false;
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = &rgba[y * width * 4];
    for (std::size_t x = 0; x < width; ++x) {
      if (row[x * 4 + 3] == 0) continue;
      any = true;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  if (!any) return std::nullopt;
  // Tested before subtracting because these are unsigned: 1 - 2 would wrap to a huge offset.
  const std::size_t cx0 = x0 >= 2 ? x0 - 2 : 0, cy0 = y0 >= 2 ? y0 - 2 : 0;
  const std::size_t cx1 = std::min(x1 + 2, width - 1), cy1 = std::min(y1 + 2, height - 1);
  return TraceCrop{cx0, cy0, cx1 - cx0 + 1, cy1 - cy0 + 1};
}

// The crop must lie inside the image, as the one from find_trace_crop does; nothing is checked
// here.
std::vector<std::uint8_t> copy_trace_crop(std::span<const std::uint8_t> rgba, std::size_t width, const TraceCrop& c) {
  std::vector<std::uint8_t> out(c.width * c.height * 4);
  for (std::size_t y = 0; y < c.height; ++y) {
    const std::uint8_t* src = &rgba[((c.y + y) * width + c.x) * 4];
    std::copy(src, src + c.width * 4, &out[y * c.width * 4]);
  }
  return out;
}

// Shape coordinates are used as they are, so width and height must be in the same pixel space. If
// the surface cannot be made, the result is still full size but all zero.
std::vector<std::uint8_t> render_trace_preview(std::span<const TracedShape> shapes, std::size_t width,
                                               std::size_t height) {
  std::vector<std::uint8_t> out(width * height * 4, 0);
  if (width == 0 || height == 0 || width > 536870911) return out;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return out;
  }
  // Cairo requires a flush before its pixels are touched directly, and mark_dirty afterwards so
  // that it sees the change.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::size_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (std::size_t x = 0; x < width; ++x) {
      // Squares are 8 pixels wide: (0, 0) is 52, (8, 0) is 66 and (8, 8) is 52 again.
      const std::uint32_t grey = ((x >> 3) & 1) != ((y >> 3) & 1) ? 66 : 52;
      row[x] = 0xFF000000u | (grey << 16) | (grey << 8) | grey;
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_t* cr = cairo_create(surface);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Later shapes cover earlier ones, so the order of the span is the stacking order. All sub-paths
  // of a shape share one fill, which lets a contour wound the other way cut a hole.
  for (const TracedShape& shape : shapes) {
    cairo_new_path(cr);
    bool any = false;
    for (const SubPath& s : shape.paths) {
      const std::size_t n = s.anchors.size();
      if (n < 2) continue;
      any = true;
      cairo_move_to(cr, s.anchors[0].pos[0], s.anchors[0].pos[1]);
      // Runs to n inclusive so that the last segment curves from the final anchor back to anchor
      // 0. Handles are absolute points, not offsets from the anchor.
      for (std::size_t i = 1; i <= n; ++i) {
        const Anchor& a = s.anchors[i - 1];
        const Anchor& b = s.anchors[i % n];
        cairo_curve_to(cr, a.out_handle[0], a.out_handle[1], b.in_handle[0], b.in_handle[1], b.pos[0], b.pos[1]);
      }
      cairo_close_path(cr);
    }
    if (!any) continue;
    cairo_set_source_rgba(cr, shape.colour[0] / 255.0, shape.colour[1] / 255.0, shape.colour[2] / 255.0,
                          shape.colour[3] / 255.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  for (std::size_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (std::size_t x = 0; x < width; ++x) {
      // ARGB32 is premultiplied and held in a native-endian word, so channels are taken by shifts
      // and divided by alpha to return to straight RGBA.
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      std::uint8_t* d = &out[(y * width + x) * 4];
      const std::uint32_t c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
      for (int i = 0; i < 3; ++i) {
        d[i] = a == 255 ? std::uint8_t(c[i])
               : a == 0 ? 0
                        : std::uint8_t(std::clamp(double(c[i]) / (a / 255.0) + 0.5, 0.0, 255.0));
      }
      d[3] = std::uint8_t(a);
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

// Makes one object per shape, in the same order, and advances next_id for each, even one without
// paths.
TracedObjects traced_shapes_to_objects(std::span<const TracedShape> shapes, float crop_x, float crop_y,
                                       std::uint64_t& next_id) {
  TracedObjects out;
  float min_x = std::numeric_limits<float>::max(), min_y = min_x, max_x = -min_x, max_y = -min_x;
  // Handles are folded in as well as anchors. A Bezier curve stays within the hull of its control
  // points, so the bounds contain the outline but can be larger than it. A NaN coordinate is
  // unequal to itself and is skipped.
  auto fold = [&](VectorPoint p) {
    if (p[0] == p[0]) min_x = std::min(min_x, p[0]), max_x = std::max(max_x, p[0]);
    if (p[1] == p[1]) min_y = std::min(min_y, p[1]), max_y = std::max(max_y, p[1]);
  };
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    VectorObject object;
    object.id = next_id++;
    object.name = fmt::format("Shape {}", i + 1);
    for (const SubPath& traced : shapes[i].paths) {
      SubPath s{traced.anchors, true};
      for (Anchor& a : s.anchors) {
        // Handles have to move along with their anchor, or the crop shift would bend the curve.
        for (VectorPoint* p : {&a.pos, &a.in_handle, &a.out_handle}) {
          *p = {(*p)[0] + crop_x, (*p)[1] + crop_y};
          fold(*p);
        }
      }
      object.subpaths.push_back(std::move(s));
    }
    AppearanceItem fill;
    fill.kind = AppearanceRowKind::Fill;
    fill.paint = SolidPaint{shapes[i].colour, std::nullopt, 1.0f};
    fill.fill_rule = 0;
    fill.visible = true;
    object.appearance.rows.push_back(std::move(fill));
    out.nodes.push_back(make_vector_node(std::move(object)));
  }
  // The limits start inverted, so this holds only once both axes have received a value; otherwise
  // has_bounds is left as it was.
  if (max_x >= min_x && max_y >= min_y) {
    out.bounds = {min_x, min_y, max_x, max_y};
    out.has_bounds = true;
  }
  return out;
}

}  // namespace quoril
