// Index: dash helpers, bounds, paths and paints (cairo), one object, levels and groups.
#include "canvas/cpu/vector_raster.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <cstring>
#include <memory>
#include <numbers>
#include <unordered_set>

#include <tbb/parallel_for.h>

#include "canvas/cpu/blend_spans.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "records/layer_records.h"
#include "vector/document_records.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/mesh_fill.h"
#include "vector/geometry/stroke_dashes.h"
#include "vector/geometry/stroke_markers.h"
#include "vector/geometry/variable_width.h"
#include "vector/tree_walk.h"

namespace quoril {

using vec4 = LevelPixel;

// ---- dashes --------------------------------------------------------------------------------

std::vector<double> sanitize_dash_lengths(const std::vector<float>& dash) { return stroke_dash_lengths(dash); }

std::optional<std::vector<double>> fit_dash_to_length(const std::vector<double>& dash, double length) {
  return fit_dash_cycles(dash, length);
}

// ---- bounds --------------------------------------------------------------------------------

namespace {

// Geometry farther out than this is left undrawn: cairo's fixed-point coordinates end near
// 8.3 million, and no canvas reaches this far.
constexpr float kMaxCoordinate = 4'000'000.0f;

bool finite_point(VectorPoint p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

float stroke_margin(std::span<const AppearanceItem> rows) {
  float margin = 0;
  for (const AppearanceItem& row : rows) {
    if (row.kind != AppearanceRowKind::Stroke || !row.visible || !(row.width > 0) || !std::isfinite(row.width)) continue;
    float w = row.align == 0 ? row.width : row.width * 2;
    float miter = row.join == 0 || row.join > 2 ? std::clamp(row.miter_limit, 1.0f, 100.0f) : 1.0f;
    float square = row.cap == 2 ? 1.5f : 1.0f;
    margin = std::max(margin, w * 0.5f * std::max(miter, square));
    // Arrowheads reach at most 2.5 widths sideways (a bar with its round ends).
    if (row.start_marker || row.end_marker) margin = std::max(margin, std::max(row.width, 1.0f) * 4);
  }
  return margin;
}

// What an object draws: an advanced object's generated outline (an envelope's, a perspective's
// or a live effect's) once it has one, else the object's own sub-paths.
const std::vector<SubPath>& drawn_paths(const VectorObject& o) {
  const AdvancedBox* advanced = o.live ? std::get_if<AdvancedBox>(&*o.live) : nullptr;
  return advanced && !(*advanced)->output.empty() ? (*advanced)->output : o.subpaths;
}

const std::vector<AdvancedPiece>* advanced_pieces(const VectorObject& o) {
  const AdvancedBox* advanced = o.live ? std::get_if<AdvancedBox>(&*o.live) : nullptr;
  return advanced && !(*advanced)->pieces.empty() ? &(*advanced)->pieces : nullptr;
}

}  // namespace

std::optional<std::array<float, 4>> object_paint_bounds(const VectorObject& object, const VectorTransform& transform) {
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  auto add = [&](const std::vector<SubPath>& subpaths) {
    for (const SubPath& sp : subpaths)
      for (const Anchor& a : sp.anchors)
        for (VectorPoint p : {a.pos, a.in_handle, a.out_handle}) {
          VectorPoint q = apply_transform(transform, p);
          if (!finite_point(q)) continue;
          x0 = std::min(x0, q[0]), y0 = std::min(y0, q[1]), x1 = std::max(x1, q[0]), y1 = std::max(y1, q[1]);
        }
  };
  float m = 0;
  // An advanced object paints its generated pieces, not its source.
  if (const auto* pieces = advanced_pieces(object)) {
    for (const AdvancedPiece& piece : *pieces) {
      add(piece.subpaths);
      m = std::max(m, stroke_margin(piece.rows));
    }
  } else {
    add(drawn_paths(object));
    m = stroke_margin(object.appearance.rows);
  }
  if (!(x0 <= x1)) return std::nullopt;
  m += 2.0f;
  return std::array<float, 4>{x0 - m, y0 - m, x1 + m, y1 + m};
}

// ---- paths and paints ----------------------------------------------------------------------

namespace {

struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, CairoDeleter>;

bool usable(VectorPoint p) { return finite_point(p) && std::fabs(p[0]) < kMaxCoordinate && std::fabs(p[1]) < kMaxCoordinate; }

bool has_cut_corner(const SubPath& sp) {
  for (std::size_t i = 0; i < sp.anchors.size(); ++i)
    if (sp.anchors[i].corner_radius > 0.0f && anchor_is_plain_corner(sp, i)) return true;
  return false;
}

// How a path is appended: for filling, every segment as it stands; for stroking, a cubic
// whose handles lie on its chord within a hair of it (a squared distance of 1e-5 of the
// chord's squared length, across it or past an end) goes in as the straight segment it looks like, since the direction
// of a handle a fraction of a pixel long would otherwise turn the cap or join at its end.
enum class PathUse : std::uint8_t { Fill, Stroke };

bool near_line(VectorPoint p0, VectorPoint c1, VectorPoint c2, VectorPoint p3) {
  const double dx = double(p3[0]) - p0[0], dy = double(p3[1]) - p0[1];
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > 0)) return false;
  for (VectorPoint c : {c1, c2}) {
    const double vx = double(c[0]) - p0[0], vy = double(c[1]) - p0[1];
    // How far the handle lies from the chord, across it and past either end, against it.
    const double along = (vx * dx + vy * dy) / len2;
    const double past = along < 0 ? -along : along > 1 ? along - 1 : 0;
    const double cross = vx * dy - vy * dx;
    if (!(cross * cross / len2 + past * past * len2 <= len2 * 1e-5)) return false;
  }
  return true;
}

void curve_to(cairo_t* cr, VectorPoint p0, VectorPoint c1, VectorPoint c2, VectorPoint p3, PathUse use) {
  if (use == PathUse::Stroke && near_line(p0, c1, c2, p3))
    cairo_line_to(cr, p3[0], p3[1]);
  else
    cairo_curve_to(cr, c1[0], c1[1], c2[0], c2[1], p3[0], p3[1]);
}

// A sub-path with rounded, chamfered or inverted corners, drawn from its cubic run so the
// canvas shows the corners its outline shows.
bool append_cut_corner_subpath(cairo_t* cr, const SubPath& sp, const VectorTransform& t, PathUse use) {
  const auto run = subpath_to_cubics(sp);
  if (!run) return false;
  std::vector<VectorPoint> pts{apply_transform(t, run->start)};
  pts.reserve(1 + 3 * run->segments.size());
  for (const CubicSegment& seg : run->segments)
    for (VectorPoint p : {seg.c1, seg.c2, seg.to}) pts.push_back(apply_transform(t, p));
  if (!std::all_of(pts.begin(), pts.end(), usable)) return false;
  cairo_move_to(cr, pts[0][0], pts[0][1]);
  for (std::size_t i = 1; i + 2 < pts.size(); i += 3) curve_to(cr, pts[i - 1], pts[i], pts[i + 1], pts[i + 2], use);
  if (sp.closed) cairo_close_path(cr);
  return true;
}

// Appends one sub-path; a sub-path with a point that cannot be drawn is left out whole.
bool append_subpath(cairo_t* cr, const SubPath& sp, const VectorTransform& t, PathUse use = PathUse::Fill) {
  const auto& a = sp.anchors;
  if (a.empty()) return false;
  if (has_cut_corner(sp)) return append_cut_corner_subpath(cr, sp, t, use);
  std::vector<VectorPoint> pts;
  pts.reserve(a.size() * 3);
  for (const Anchor& an : a)
    for (VectorPoint p : {an.in_handle, an.pos, an.out_handle}) {
      VectorPoint q = apply_transform(t, p);
      if (!usable(q)) return false;
      pts.push_back(q);
    }
  cairo_move_to(cr, pts[1][0], pts[1][1]);
  std::size_t segments = sp.closed && a.size() > 1 ? a.size() : a.size() - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    std::size_t j = (i + 1) % a.size();
    curve_to(cr, pts[3 * i + 1], pts[3 * i + 2], pts[3 * j], pts[3 * j + 1], use);
  }
  if (sp.closed) cairo_close_path(cr);
  return true;
}

bool append_object_path(cairo_t* cr, const VectorObject& o, const VectorTransform& t, PathUse use = PathUse::Fill) {
  bool any = false;
  for (const SubPath& sp : drawn_paths(o)) any = append_subpath(cr, sp, t, use) || any;
  return any;
}

cairo_fill_rule_t first_fill_rule(const VectorObject& o) {
  for (const AppearanceItem& row : o.appearance.rows)
    if (row.kind == AppearanceRowKind::Fill) return row.fill_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
  return CAIRO_FILL_RULE_WINDING;
}

// A pattern whose tile is missing or whose placement cannot be inverted still shows where it
// paints, in mid-grey at its opacity.
void set_pattern_fallback(cairo_t* cr, float opacity) {
  double a = std::isfinite(opacity) ? std::round(std::clamp(double(opacity), 0.0, 1.0) * 255.0) : 0.0;
  cairo_set_source_rgba(cr, 128 / 255.0, 128 / 255.0, 128 / 255.0, a / 255.0);
}

bool singular(const VectorTransform& m) {
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(m[std::size_t(i)])) return true;
  return !(std::fabs(double(m[0]) * m[3] - double(m[2]) * m[1]) >= 1e-12);
}

// Tile pixels to a unit of the pattern's size, each way: 1 unless the size is fractional or
// past the largest tile.
std::array<double, 2> pattern_tile_scale(const PatternPaint& p, const PatternTile& tile) {
  auto scale = [](std::uint32_t pixels, float size) {
    return std::isfinite(size) && size > 0 ? double(pixels) / double(size) : 1.0;
  };
  return {scale(tile.width, p.size[0]), scale(tile.height, p.size[1])};
}

void set_pattern_source(cairo_t* cr, const PatternPaint& p, const VectorTransform& object, const PatternTileCache* tiles) {
  const PatternTile* tile = nullptr;
  if (tiles)
    if (auto it = tiles->find(pattern_key(p)); it != tiles->end()) tile = &it->second;
  VectorTransform m = compose_transforms(object, p.xform);
  if (!tile || singular(m) || !std::isfinite(m[4]) || !std::isfinite(m[5])) return set_pattern_fallback(cr, p.opacity);
  double opacity = std::isfinite(p.opacity) ? std::clamp(double(p.opacity), 0.0, 1.0) : 0.0;
  // Tile pixel q shows at M(q / s + origin): the tile holds whole pixels, s of them to a unit of
  // the pattern's size, so the tiles repeat at the size itself, fractional or not.
  const auto [sx, sy] = pattern_tile_scale(p, *tile);
  cairo_matrix_t to_user{m[0] / sx, m[1] / sx, m[2] / sy, m[3] / sy,
                         m[0] * double(p.origin[0]) + m[2] * double(p.origin[1]) + m[4],
                         m[1] * double(p.origin[0]) + m[3] * double(p.origin[1]) + m[5]};
  if (cairo_matrix_invert(&to_user) != CAIRO_STATUS_SUCCESS) return set_pattern_fallback(cr, p.opacity);
  // Opacity is baked into a copy of the tile: cairo sources carry no alpha of their own.
  std::vector<std::uint32_t> faded;
  const std::uint32_t* pixels = tile->pixels.data();
  if (opacity < 1.0) {
    auto k = std::uint32_t(std::lround(opacity * 256.0));
    faded.resize(tile->pixels.size());
    for (std::size_t i = 0; i < faded.size(); ++i) {
      std::uint32_t v = tile->pixels[i];
      faded[i] = (((v >> 24) * k >> 8) << 24) | ((((v >> 16) & 255) * k >> 8) << 16) | ((((v >> 8) & 255) * k >> 8) << 8) |
                 ((v & 255) * k >> 8);
    }
    pixels = faded.data();
  }
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(tile->width), int(tile->height)));
  cairo_surface_flush(surface.get());
  auto* dst = cairo_image_surface_get_data(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  if (!dst) return set_pattern_fallback(cr, p.opacity);
  for (std::uint32_t y = 0; y < tile->height; ++y)
    std::memcpy(dst + std::size_t(y) * std::size_t(stride), pixels + std::size_t(y) * tile->width, std::size_t(tile->width) * 4);
  cairo_surface_mark_dirty(surface.get());
  PatternPtr pattern(cairo_pattern_create_for_surface(surface.get()));
  cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_matrix(pattern.get(), &to_user);
  cairo_set_source(cr, pattern.get());
}

// The source for a paint, or false when it paints nothing (no paint, fewer than two gradient
// stops, a singular gradient placement).
bool set_paint_source(cairo_t* cr, const VectorPaint& paint, const VectorTransform& object,
                      const PatternTileCache* tiles) {
  if (const auto* s = std::get_if<SolidPaint>(&paint)) {
    cairo_set_source_rgba(cr, s->rgba[0] / 255.0, s->rgba[1] / 255.0, s->rgba[2] / 255.0, s->rgba[3] / 255.0);
    return true;
  }
  if (const auto* p = std::get_if<PatternPaint>(&paint)) {
    set_pattern_source(cr, *p, object, tiles);
    return true;
  }
  const auto* g = std::get_if<GradientPaint>(&paint);
  if (!g || g->ramp.stops.size() < 2) return false;
  VectorTransform m = compose_transforms(object, g->xform);
  for (float v : m)
    if (!std::isfinite(v)) return false;
  if (singular(m)) return false;
  PatternPtr pattern;
  if (g->kind == GradientPaintKind::Radial) {
    // Cairo draws a focal circle outside the end circle as the cone between them.
    const std::array<float, 2> f = drawn_focal(*g);
    pattern.reset(cairo_pattern_create_radial(f[0], f[1], clamped_focal_radius(g->focal_radius), 0, 0, 1));
  } else {
    pattern.reset(cairo_pattern_create_linear(0, 0, 1, 0));
  }
  auto add_stop = [&](const ToolGradientStop& st) {
    double pos = std::isfinite(st.pos) ? double(st.pos) : 0.0;
    if (g->ramp.reverse) pos = 1.0 - pos;
    pos = std::clamp(pos, 0.0, 1.0);
    // A stop that follows the main colour has no colour of its own here: mid-grey.
    Rgb8 c = st.use_main ? Rgb8{128, 128, 128} : st.color;
    cairo_pattern_add_color_stop_rgba(pattern.get(), pos, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, st.alpha / 255.0);
  };
  if (g->ramp.reverse)
    std::for_each(g->ramp.stops.rbegin(), g->ramp.stops.rend(), add_stop);
  else
    std::for_each(g->ramp.stops.begin(), g->ramp.stops.end(), add_stop);
  cairo_pattern_set_extend(pattern.get(), g->spread == GradientSpread::Reflect  ? CAIRO_EXTEND_REFLECT
                                          : g->spread == GradientSpread::Repeat ? CAIRO_EXTEND_REPEAT
                                                                                : CAIRO_EXTEND_PAD);
  // The pattern matrix maps user space (canvas pixels here) into gradient space.
  cairo_matrix_t to_user{m[0], m[1], m[2], m[3], m[4], m[5]};
  if (cairo_matrix_invert(&to_user) != CAIRO_STATUS_SUCCESS) return false;
  cairo_pattern_set_matrix(pattern.get(), &to_user);
  if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) return false;
  cairo_set_source(cr, pattern.get());
  return true;
}

// ---- arrowheads ----------------------------------------------------------------------------

// Markers on both ends of every open sub-path, in the current source, from the same geometry
// the exports write. Coordinates that cannot be drawn leave the sub-path without markers.
void draw_stroke_arrowheads(cairo_t* cr, const VectorObject& o, const VectorTransform& t, const AppearanceItem& row) {
  for (const StrokeMarker& m : stroke_row_markers(drawn_paths(o), t, row)) {
    cairo_new_path(cr);
    for (const SubPath& sp : m.shape) append_subpath(cr, sp, kIdentityTransform);
    if (!m.stroked) {
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_fill(cr);
      continue;
    }
    cairo_save(cr);
    cairo_set_line_width(cr, m.line_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, 4);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
}

double subpath_length(const SubPath& sp, const VectorTransform& t) { return dash_outline_length(sp, t); }

void stroke_row(cairo_t* cr, const VectorObject& o, const VectorTransform& t, const AppearanceItem& row,
                const PatternTileCache* tiles) {
  if (!row.visible || !(row.width > 0) || !std::isfinite(row.width)) return;
  if (row.width_profile && !row.width_profile->empty()) {
    // A variable-width stroke is its outline filled; join, alignment and dashes play no part.
    if (!set_paint_source(cr, row.paint, t, tiles)) return;
    cairo_new_path(cr);
    for (const SubPath& sp : drawn_paths(o))
      for (const auto& poly : variable_width_stroke_outline(sp, t, *row.width_profile, row.cap, row.width)) {
        if (poly.size() < 3 || !std::all_of(poly.begin(), poly.end(), usable)) continue;
        cairo_move_to(cr, poly[0][0], poly[0][1]);
        for (std::size_t i = 1; i < poly.size(); ++i) cairo_line_to(cr, poly[i][0], poly[i][1]);
        cairo_close_path(cr);
      }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    draw_stroke_arrowheads(cr, o, t, row);
    return;
  }
  bool aligned = false;
  if (row.align == 1 || row.align == 2) {
    const std::vector<SubPath>& paths = drawn_paths(o);
    aligned = std::any_of(paths.begin(), paths.end(), [](const SubPath& sp) { return sp.closed; });
  }
  double width = aligned ? 2.0 * row.width : row.width;
  if (aligned) cairo_push_group(cr);
  if (!set_paint_source(cr, row.paint, t, tiles)) {
    if (aligned) cairo_pattern_destroy(cairo_pop_group(cr));
    return;
  }
  // Markers take the row's own width and, inside the group, the alignment's mask too.
  draw_stroke_arrowheads(cr, o, t, row);
  cairo_set_line_width(cr, width);
  cairo_set_miter_limit(cr, std::isfinite(row.miter_limit) ? std::max(1.0f, row.miter_limit) : 4.0);
  cairo_set_line_cap(cr, row.cap == 1 ? CAIRO_LINE_CAP_ROUND : row.cap == 2 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, row.join == 1 ? CAIRO_LINE_JOIN_ROUND : row.join == 2 ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
  std::vector<double> dash = sanitize_dash_lengths(row.dash);
  if (dash.empty() || !std::isfinite(row.dash_offset)) {
    cairo_new_path(cr);
    if (append_object_path(cr, o, t, PathUse::Stroke)) cairo_stroke(cr);
  } else {
    // Each sub-path starts its pattern afresh; a closed one gets a whole number of cycles.
    for (const SubPath& sp : drawn_paths(o)) {
      cairo_new_path(cr);
      if (!append_subpath(cr, sp, t, PathUse::Stroke)) continue;
      std::vector<double> lengths = dash;
      if (sp.closed)
        if (auto fitted = fit_dash_to_length(dash, subpath_length(sp, t))) lengths = *fitted;
      cairo_set_dash(cr, lengths.data(), int(lengths.size()), row.dash_offset);
      cairo_stroke(cr);
    }
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  if (aligned) {
    // Inside keeps the half of the doubled stroke within the fill area, outside the rest.
    cairo_set_operator(cr, row.align == 1 ? CAIRO_OPERATOR_DEST_IN : CAIRO_OPERATOR_DEST_OUT);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_fill_rule(cr, first_fill_rule(o));
    cairo_new_path(cr);
    append_object_path(cr, o, t);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
  }
}

const AdvMesh* mesh_of(const VectorObject& o) {
  const AdvancedBox* advanced = o.live ? std::get_if<AdvancedBox>(&*o.live) : nullptr;
  return advanced ? std::get_if<AdvMesh>(&(*advanced)->parameters) : nullptr;
}

// A mesh object's fill row paints the mesh's own colours, blended between its points and
// clipped to the object's outline, in place of the row's paint. The mesh is drawn into a
// buffer of the context's target and laid over it through the context's clip.
void fill_mesh_row(cairo_t* cr, const VectorObject& o, const AdvMesh& mesh, const VectorTransform& t,
                   const AppearanceItem& row) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
  const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
  if (w <= 0 || h <= 0) return;
  BezPath path;
  for (const SubPath& sp : drawn_paths(o)) append_subpath_to_bezpath(sp, t, path);
  if (path.empty()) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const VectorTransform view{float(m.xx), float(m.yx), float(m.xy), float(m.yy), float(m.x0), float(m.y0)};
  std::vector<std::uint32_t> rgba(std::size_t(w) * std::size_t(h), 0);
  Pixmap pm{rgba, std::uint32_t(w), std::uint32_t(h)};
  if (!render_mesh_fill(pm, path, &mesh, t, view, std::nullopt, row.fill_rule)) return;
  // Cairo's pixels hold blue in the low byte where the mesh's hold red.
  for (std::uint32_t& p : rgba) p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> painted(
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(rgba.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4),
      cairo_surface_destroy);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, painted.get(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_flush(target);
}

void draw_rows(cairo_t* cr, const VectorObject& o, const VectorTransform& t, const PatternTileCache* tiles) {
  const AdvMesh* mesh = mesh_of(o);
  for (const AppearanceItem& row : o.appearance.rows) {
    if (row.kind == AppearanceRowKind::Stroke) {
      stroke_row(cr, o, t, row, tiles);
      continue;
    }
    if (mesh && row.visible && !std::holds_alternative<NoPaint>(row.paint)) {
      fill_mesh_row(cr, o, *mesh, t, row);
      continue;
    }
    if (!row.visible || !set_paint_source(cr, row.paint, t, tiles)) continue;
    cairo_new_path(cr);
    if (!append_object_path(cr, o, t)) continue;
    cairo_set_fill_rule(cr, row.fill_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
}

// Draws the object's appearance rows, bottom row first, onto the context. An advanced object
// with generated pieces draws those instead, each with its own rows; a translucent or
// non-Normal piece goes through a layer composited source-over at its opacity.
void draw_object_rows(cairo_t* cr, const VectorObject& o, const VectorTransform& t, const PatternTileCache* tiles) {
  const std::vector<AdvancedPiece>* pieces = advanced_pieces(o);
  if (!pieces) return draw_rows(cr, o, t, tiles);
  for (const AdvancedPiece& piece : *pieces) {
    VectorObject shape;
    shape.subpaths = piece.subpaths;
    shape.appearance.rows = piece.rows;
    bool layered = !(piece.opacity >= 1.0f) || piece.blend != BlendMode::Normal;
    if (!layered) {
      draw_rows(cr, shape, t, tiles);
      continue;
    }
    cairo_push_group(cr);
    draw_rows(cr, shape, t, tiles);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, std::isfinite(piece.opacity) ? std::clamp(double(piece.opacity), 0.0, 1.0) : 0.0);
  }
}

// ---- levels --------------------------------------------------------------------------------

struct Rect {
  std::int64_t x0, y0, x1, y1;  // half-open, canvas pixels
};

// The stored blend index of Normal.
constexpr std::uint32_t kNormalBlendCode = 0;

// A pixel of cairo's (premultiplied, sRGB-encoded) as a level's channel: the straight colour
// byte decoded to linear light, times alpha; by alpha and byte, so a pixel costs no division.
const std::array<float, 65536>& premultiplied_linear_table() {
  static const auto table = [] {
    const auto& dec = srgb_decode_byte_table();
    std::array<float, 65536> t{};
    for (std::uint32_t a = 1; a < 256; ++a) {
      const float af = float(a) / 255.0f;
      for (std::uint32_t c = 0; c < 256; ++c) t[a << 8 | c] = dec[std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)] * af;
    }
    return t;
  }();
  return table;
}

// The first pixel at or after `x` (up to `end`) that is not all zero; `end` when none is.
// Most of an object's box is clear, so eight pixels are looked at together.
std::size_t next_painted(const std::uint32_t* px, std::size_t x, std::size_t end) {
  for (; x + 8 <= end; x += 8) {
    std::uint64_t w[4];
    std::memcpy(w, px + x, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) != 0) break;
  }
  while (x < end && px[x] == 0) ++x;
  return x;
}

// A pixel of cairo's as the stored form of a document that mixes on its stored values
// (premultiplied sRGB-encoded colour): the level pixel of the table above taken to that form,
// as the formulas take every source, once per (alpha, byte) instead of once per pixel.
const std::array<float, 65536>& premultiplied_stored_table() {
  static const auto table = [] {
    const auto& linear = premultiplied_linear_table();
    std::array<float, 65536> t{};
    for (std::uint32_t a = 1; a < 256; ++a)
      for (std::uint32_t c = 0; c < 256; ++c)
        t[a << 8 | c] = level_to_stored_form({linear[a << 8 | c], 0, 0, float(a) / 255.0f})[0];
    return t;
  }();
  return table;
}

// Codes that mix as Normal does: plain source-over at the coverage (onion ghosts, pass-through
// folders and Dissolve do not).
bool mixes_as_normal(std::uint32_t code) {
  code %= kStoredMixingCode;
  return code == 0 || (code > kLastBlendModeCode && code != 50 && code != 51);
}

}  // namespace

// Buffers one region render needs, handed from render to render. `pixels` and every group
// level are all zero while they wait (each render leaves them so); a level is cleared as it
// is taken.
struct VectorRegionScratch {
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint32_t> mask_pixels;
  std::vector<float> mask_factors;
  std::vector<LevelPixel> level;
  std::vector<std::vector<LevelPixel>> groups;  // one a nesting depth
};

std::unique_ptr<VectorRegionScratch> VectorRegionBuffers::take() {
  {
    const std::lock_guard lock(mutex_);
    if (!free_.empty()) {
      auto out = std::move(free_.back());
      free_.pop_back();
      return out;
    }
  }
  return std::make_unique<VectorRegionScratch>();
}

void VectorRegionBuffers::give_back(std::unique_ptr<VectorRegionScratch> scratch) {
  const std::lock_guard lock(mutex_);
  free_.push_back(std::move(scratch));
}

VectorRegionBuffers::VectorRegionBuffers() = default;
VectorRegionBuffers::~VectorRegionBuffers() = default;

namespace {

// The pixels of one region: a cairo surface objects are drawn on, and the levels they are
// composited into. The drawing surface is all clear between objects: each painted pixel is
// cleared again as it is composited, so no object has to clear its box first.
//
// A document that mixes on its stored values has its levels held in that form from the first
// object to the last and taken back to linear light once at the end: each pass of the
// formulas would take both pixels to the stored form and the result back, a power a channel
// twice a pixel for every object, to the same values.
class RegionRenderer {
 public:
  RegionRenderer(CanvasRegion region, const PatternTileCache* tiles, const DrawBoundsMemo* bounds, PixelScale scale,
                 ColorMixing mixing, VectorRegionScratch& scratch)
      : region_(region),
        scale_(scale),
        mixing_(mixing),
        stored_(mixing == ColorMixing::StoredValues),
        tiles_(tiles),
        bounds_(bounds),
        w_(int(region.width())),
        h_(int(region.height())),
        n_(std::size_t(w_) * std::size_t(h_)),
        s_(scratch) {
    if (s_.pixels.size() < n_) s_.pixels.assign(n_, 0);
    surface_.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s_.pixels.data()),
                                                       CAIRO_FORMAT_ARGB32, w_, h_, w_ * 4));
  }

  // The level of the region, in the form the document mixes in; its first pixels are the
  // region's.
  std::vector<vec4>& render(const std::vector<DrawItem>& items) {
    std::vector<vec4>& level = s_.level;
    if (level.size() < n_) level.resize(n_);
    std::fill_n(level.begin(), n_, vec4{});
    std::optional<Rect> touched;
    composite_items(items, level.data(), touched, 0);
    return level;
  }

 private:
  static void grow(std::optional<Rect>& into, const Rect& r) {
    if (!into)
      into = r;
    else
      into = Rect{std::min(into->x0, r.x0), std::min(into->y0, r.y0), std::max(into->x1, r.x1), std::max(into->y1, r.y1)};
  }

  // The blend code of an object's or group's mode, with the document's mixing marked on it.
  template <class Mode>
  std::uint32_t code_of(Mode mode) const {
    const std::uint32_t code = layer_blend_index(std::uint32_t(mode));
    return code + mixing_mark(code, mixing_);
  }

  std::size_t index(std::int64_t x, std::int64_t y) const {
    return std::size_t((y - region_.y0) * w_ + (x - region_.x0));
  }

  // `touched` grows by what the items paint, so a group is mixed into its parent over that
  // part of the region alone.
  void composite_items(const std::vector<DrawItem>& items, vec4* level, std::optional<Rect>& touched, std::size_t depth) {
    for (const DrawItem& item : items) {
      if (item.is_group()) {
        if (s_.groups.size() <= depth) s_.groups.resize(depth + 1);
        if (s_.groups[depth].size() < n_) s_.groups[depth].assign(n_, vec4{});
        vec4* group = s_.groups[depth].data();  // deeper levels may grow the list, not this level
        std::optional<Rect> inner;
        composite_items(item.children, group, inner, depth + 1);
        if (!inner) continue;
        grow(touched, *inner);
        const std::uint32_t code = code_of(item.blend);
        for (std::int64_t y = inner->y0; y < inner->y1; ++y) {
          vec4* row = group + index(inner->x0, y);
          for (std::int64_t x = inner->x0; x < inner->x1; ++x, ++row) {
            if ((*row)[3] > 0) blend_into(level, index(x, y), code, *row, std::nullopt, item.opacity);
            *row = vec4{};
          }
        }
        continue;
      }
      composite_object(item, level, touched);
    }
  }

  // `src` in the level's form; `src_linear` the same pixel in linear light where the caller
  // has it.
  void blend_into(vec4* level, std::size_t i, std::uint32_t code, vec4 src, std::optional<vec4> src_linear, float k) {
    if (mixes_as_normal(code)) [[likely]] {
      // Normal is nearly every pixel of a redraw: the compositor's source-over, step for step,
      // without the call and the straight colour only the other modes read. On the stored
      // form it is the same source-over.
      k = std::min(std::max(k, 0.0f), 1.0f);
      vec4& dst = level[i];
      const vec4 s{src[0] * k, src[1] * k, src[2] * k, src[3] * k};
      if (stored_ && !(s[3] > 0)) return;  // the formulas keep what the pass leaves as it was
      const float rest = 1.0f - s[3];
      dst = vec4{s[0] + dst[0] * rest, s[1] + dst[1] * rest, s[2] + dst[2] * rest, s[3] + dst[3] * rest};
      if (stored_) dst[3] = std::min(std::max(dst[3], 0.0f), 1.0f);
      return;
    }
    blend_other(level, i, code, src, src_linear, k);
  }

  [[gnu::noinline]] void blend_other(vec4* level, std::size_t i, std::uint32_t code, vec4 src,
                                     std::optional<vec4> src_linear, float k) {
    // Dissolve's pattern is fixed to canvas pixels, so it reads the same at every zoom.
    auto px = std::uint32_t(std::max(0.0, std::floor((double(region_.x0 + std::int64_t(i % std::size_t(w_))) + 0.5 - scale_.dx) / scale_.scale)));
    auto py = std::uint32_t(std::max(0.0, std::floor((double(region_.y0 + std::int64_t(i / std::size_t(w_))) + 0.5 - scale_.dy) / scale_.scale)));
    if (!stored_) {
      level[i] = composite_level_pixel(code, level[i], src, k, px, py);
      return;
    }
    // The other modes go through the formula itself, from linear light and back.
    const vec4 below = level_from_stored_form(level[i]);
    const vec4 paint = src_linear ? *src_linear : level_from_stored_form(src);
    const vec4 out = composite_level_pixel(code, below, paint, k, px, py);
    // What the pass left as it was keeps its value.
    if (out != below) level[i] = level_to_stored_form(out);
  }

  std::optional<std::array<float, 4>> paint_bounds(const DrawItem& item) const {
    if (bounds_)
      if (auto at = bounds_->find(&item); at != bounds_->end()) return at->second;
    return object_paint_bounds(*item.object, item.transform);
  }

  std::optional<Rect> item_rect(const DrawItem& item) const {
    auto b = paint_bounds(item);
    if (!b) return std::nullopt;
    // Canvas bounds to pixels: clamped first, so a far coordinate cannot overflow once scaled.
    auto px = [&](float v, double d, bool up) {
      const double at = double(std::clamp(v, -kMaxCoordinate, kMaxCoordinate)) * scale_.scale + d;
      return std::int64_t(up ? std::ceil(at) : std::floor(at));
    };
    Rect r{std::max<std::int64_t>(region_.x0, px((*b)[0], scale_.dx, false)),
           std::max<std::int64_t>(region_.y0, px((*b)[1], scale_.dy, false)),
           std::min<std::int64_t>(region_.x1, px((*b)[2], scale_.dx, true) + 1),
           std::min<std::int64_t>(region_.y1, px((*b)[3], scale_.dy, true) + 1)};
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return std::nullopt;
    return r;
  }

  void clear(std::vector<std::uint32_t>& px, const Rect& r) {
    for (std::int64_t y = r.y0; y < r.y1; ++y) std::memset(&px[index(r.x0, y)], 0, std::size_t(r.x1 - r.x0) * 4);
  }

  // A fresh context per object: cairo's error state is sticky, so one bad object cannot
  // silence the ones after it.
  CairoPtr context(cairo_surface_t* surface, const Rect& r) {
    CairoPtr cr(cairo_create(surface));
    cairo_translate(cr.get(), double(-region_.x0), double(-region_.y0));
    cairo_rectangle(cr.get(), double(r.x0), double(r.y0), double(r.x1 - r.x0), double(r.y1 - r.y0));
    cairo_clip(cr.get());
    if (scale_.scale != 1.0 || scale_.dx != 0.0 || scale_.dy != 0.0) {
      cairo_translate(cr.get(), scale_.dx, scale_.dy);
      cairo_scale(cr.get(), scale_.scale, scale_.scale);
    }
    return cr;
  }

  cairo_surface_t* mask_surface() {
    if (!mask_surface_) {
      if (s_.mask_pixels.size() < n_) s_.mask_pixels.assign(n_, 0);
      if (s_.mask_factors.size() < n_) s_.mask_factors.resize(n_);
      mask_surface_.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s_.mask_pixels.data()),
                                                              CAIRO_FORMAT_ARGB32, w_, h_, w_ * 4));
    }
    return mask_surface_.get();
  }

  void composite_object(const DrawItem& item, vec4* level, std::optional<Rect>& touched) {
    const VectorObject& o = *item.object;
    auto r = item_rect(item);
    if (!r) return;
    {
      CairoPtr cr = context(surface_.get(), *r);
      bool drawable = true;
      for_each_clip(item.clip, [&](const DrawClip& c) {
        if (c.mode != ClipMode::Clip || !drawable) return;
        cairo_new_path(cr.get());
        drawable = append_object_path(cr.get(), *c.mask, c.transform);
        cairo_set_fill_rule(cr.get(), first_fill_rule(*c.mask));
        cairo_clip(cr.get());
      });
      if (!drawable) return;
      draw_object_rows(cr.get(), o, item.transform, tiles_);
    }
    cairo_surface_flush(surface_.get());
    grow(touched, *r);
    // Each alpha or luminance mask of the chain scales what the object leaves, the product
    // of them all where masks nest.
    bool masked = false;
    for_each_clip(item.clip, [&](const DrawClip& c) {
      if (c.mode == ClipMode::Clip) return;
      cairo_surface_t* mask = mask_surface();
      clear(s_.mask_pixels, *r);
      {
        CairoPtr cr = context(mask, *r);
        draw_object_rows(cr.get(), *c.mask, c.transform, tiles_);
      }
      cairo_surface_flush(mask);
      for (std::int64_t y = r->y0; y < r->y1; ++y)
        for (std::int64_t x = r->x0; x < r->x1; ++x) {
          const std::size_t i = index(x, y);
          const std::uint32_t m = s_.mask_pixels[i];
          float ma = float(m >> 24) / 255.0f;
          if (c.mode == ClipMode::Luminance && ma > 0) {
            float lr = float((m >> 16) & 255), lg = float((m >> 8) & 255), lb = float(m & 255);
            ma = (0.3f * lr + 0.59f * lg + 0.11f * lb) / 255.0f;  // premultiplied: already times alpha
          }
          s_.mask_factors[i] = masked ? s_.mask_factors[i] * ma : ma;
        }
      masked = true;
    });
    float opacity = std::isfinite(o.appearance.opacity) ? std::clamp(o.appearance.opacity, 0.0f, 1.0f) : 1.0f;
    const std::uint32_t code = code_of(o.appearance.blend);
    const bool normal = mixes_as_normal(code);
    // cairo's pixels are premultiplied in the sRGB encoding; levels are premultiplied in
    // linear light, or in the stored form.
    const auto& linear = premultiplied_linear_table();
    const auto& by_form = stored_ ? premultiplied_stored_table() : linear;
    if (normal && !masked && !(opacity > 0)) {
      for (std::int64_t y = r->y0; y < r->y1; ++y) std::memset(&s_.pixels[index(r->x0, y)], 0, std::size_t(r->x1 - r->x0) * 4);
      return;
    }
    for (std::int64_t y = r->y0; y < r->y1; ++y) {
      std::uint32_t* row = &s_.pixels[index(region_.x0, y)];
      vec4* dst_row = level + index(region_.x0, y);
      const std::size_t end = std::size_t(r->x1 - region_.x0);
      for (std::size_t x = next_painted(row, std::size_t(r->x0 - region_.x0), end); x < end;) {
        std::size_t run_end = x;
        if (normal && !masked) [[likely]] {
          run_end = x + blend_normal_run(row + x, dst_row + x, end - x, by_form, opacity);
        } else {
          while (run_end < end && row[run_end] != 0) ++run_end;
          for (std::size_t j = x; j < run_end; ++j) {
            const std::uint32_t p = row[j];
            const std::uint32_t a = p >> 24;
            if (a == 0) continue;
            float k = opacity;
            if (masked) {
              k *= s_.mask_factors[std::size_t((y - region_.y0) * w_) + j];
              if (k <= 0) continue;
            }
            const float* by_byte = &by_form[a << 8];
            const vec4 src{by_byte[(p >> 16) & 255], by_byte[(p >> 8) & 255], by_byte[p & 255], float(a) / 255.0f};
            const std::size_t i = std::size_t((y - region_.y0) * w_) + j;
            if (normal) {
              blend_into(level, i, code, src, std::nullopt, k);
            } else {
              const float* lin = &linear[a << 8];
              blend_other(level, i, code, src, vec4{lin[(p >> 16) & 255], lin[(p >> 8) & 255], lin[p & 255], src[3]}, k);
            }
          }
          std::memset(row + x, 0, (run_end - x) * 4);
        }
        x = next_painted(row, run_end, end);
      }
    }
  }

  // Normal at a coverage `k` (0 to 1) the whole run shares, over the painted pixels from the
  // first up to the next clear one (at most `n`), which it clears; returns how many it took.
  // A solid fill's inside repeats one pixel, whose source is looked up once and laid over the
  // level four channels at a time.
  std::size_t blend_normal_run(std::uint32_t* px, vec4* dst, std::size_t n, const std::array<float, 65536>& by_form,
                               float k) const {
    using Lanes = float __attribute__((vector_size(16)));
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // The stored form keeps its alpha within 0 to 1, as the formulas' from_stored_form does.
    const Lanes lo = stored_ ? Lanes{-kInf, -kInf, -kInf, 0.0f} : Lanes{-kInf, -kInf, -kInf, -kInf};
    const Lanes hi = stored_ ? Lanes{kInf, kInf, kInf, 1.0f} : Lanes{kInf, kInf, kInf, kInf};
    std::size_t j = 0;
    while (j < n && px[j] != 0) {
      const std::uint32_t p = px[j];
      std::size_t same = j + 1;
      const std::uint64_t pair = std::uint64_t(p) << 32 | p;
      for (; same + 2 <= n; same += 2) {
        std::uint64_t two;
        std::memcpy(&two, px + same, 8);
        if (two != pair) break;
      }
      while (same < n && px[same] == p) ++same;
      const std::uint32_t a = p >> 24;
      const float* by_byte = &by_form[a << 8];
      const Lanes s{by_byte[(p >> 16) & 255] * k, by_byte[(p >> 8) & 255] * k, by_byte[p & 255] * k,
                    float(a) / 255.0f * k};
      // The formulas keep what a pass leaves as it was; a clear pixel changes nothing in
      // linear light either.
      if (s[3] > 0) {
        const float rest = 1.0f - s[3];
        for (std::size_t t = j; t < same; ++t) {
          Lanes d;
          std::memcpy(&d, &dst[t], sizeof d);
          d = s + d * rest;
          d = d < lo ? lo : d;
          d = hi < d ? hi : d;
          std::memcpy(&dst[t], &d, sizeof d);
        }
      }
      j = same;
    }
    std::memset(px, 0, j * 4);
    return j;
  }

  CanvasRegion region_;
  PixelScale scale_;
  ColorMixing mixing_;    // marked on every blend code
  bool stored_;           // the levels hold the stored form
  const PatternTileCache* tiles_;
  const DrawBoundsMemo* bounds_;
  int w_, h_;
  std::size_t n_;
  VectorRegionScratch& s_;
  SurfacePtr surface_;
  SurfacePtr mask_surface_;  // made at the first mask
};

std::uint8_t clamped_unit_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

std::uint8_t encoded_byte(float linear) { return clamped_unit_byte(srgb_encode_value(linear)); }

// The byte a linear value encodes to, from the least value of each byte (the transfer rises
// steadily, so these 255 steps give the same bytes as encoding every value) instead of three
// powers a pixel; a value's bucket names the byte to start from, at most one step below.
class EncodeSteps {
 public:
  EncodeSteps() {
    for (int b = 1; b <= 255; ++b) {
      // Positive floats order as their bits do: halve the bits between a value below the
      // byte and one at it.
      std::uint32_t below = 0, at = std::bit_cast<std::uint32_t>(1.0f);
      while (at - below > 1) {
        const std::uint32_t mid = below + (at - below) / 2;
        (encoded_byte(std::bit_cast<float>(mid)) >= b ? at : below) = mid;
      }
      least_[std::size_t(b)] = std::bit_cast<float>(at);
    }
    least_[0] = -std::numeric_limits<float>::infinity();
    least_[256] = std::numeric_limits<float>::infinity();
    for (std::size_t k = 0; k < kBuckets; ++k) {
      const float edge = float(k) / float(kBuckets);
      std::size_t b = 0;
      while (b < 255 && edge >= least_[b + 1]) ++b;
      start_[k] = std::uint8_t(b);
    }
  }
  std::uint8_t operator()(float linear) const {
    // The ends (a white page, a clear pixel's black) encode as the clamped formula does.
    if (linear >= 1.0f) return at_one_;
    if (linear <= 0.0f) return at_zero_;
    if (!(linear > 0.0f && linear < 1.0f)) return encoded_byte(linear);
    std::size_t b = start_[std::size_t(linear * float(kBuckets))];
    while (linear >= least_[b + 1]) ++b;
    return std::uint8_t(b);
  }

 private:
  static constexpr std::size_t kBuckets = 4096;
  std::uint8_t at_one_ = encoded_byte(1.0f), at_zero_ = encoded_byte(0.0f);
  std::array<float, 257> least_{};
  std::array<std::uint8_t, kBuckets> start_{};
};

// The bytes of the stored form of every opaque colour a cairo pixel can hold, as the stored
// form goes back to linear light and is encoded.
class OpaqueStoredBytes {
 public:
  explicit OpaqueStoredBytes(const EncodeSteps& encode) {
    const auto& stored = premultiplied_stored_table();
    for (std::uint32_t c = 0; c < 256; ++c) {
      value_[c] = stored[255u << 8 | c];
      byte_[c] = encode(level_from_stored_form({value_[c], value_[c], value_[c], 1.0f})[0]);
    }
  }
  // The pixel's bytes into `to` when it is such a pixel; false otherwise.
  bool write(const vec4& p, std::uint8_t* to) const {
    if (p[3] != 1.0f) return false;
    std::uint8_t bytes[3];
    for (std::size_t c = 0; c < 3; ++c) {
      if (!(p[c] >= 0.0f && p[c] <= 1.0f)) return false;
      const auto k = std::size_t(p[c] * 255.0f + 0.5f);
      if (std::bit_cast<std::uint32_t>(value_[k]) != std::bit_cast<std::uint32_t>(p[c])) return false;
      bytes[c] = byte_[k];
    }
    to[0] = bytes[0], to[1] = bytes[1], to[2] = bytes[2], to[3] = 255;
    return true;
  }

 private:
  std::array<float, 256> value_{};
  std::array<std::uint8_t, 256> byte_{};
};

}  // namespace

// Held on a cache-line boundary: its inner loops are hot enough that where the linker happens
// to place it (a change anywhere else in the program moves it) swung a whole render by 5%.
[[gnu::aligned(64)]]
std::vector<std::uint8_t> render_vector_region(const std::vector<DrawItem>& items, CanvasRegion region,
                                               const PatternTileCache* tiles, const DrawBoundsMemo* bounds,
                                               PixelScale scale, ColorMixing mixing, VectorRegionBuffers* buffers) {
  const bool stored_mixing = mixing == ColorMixing::StoredValues;
  if (region.empty()) return {};
  if (!(std::isfinite(scale.scale) && scale.scale > 0 && std::isfinite(scale.dx) && std::isfinite(scale.dy))) scale = {};
  VectorRegionBuffers own;
  VectorRegionBuffers& pool = buffers ? *buffers : own;
  std::unique_ptr<VectorRegionScratch> scratch = pool.take();
  std::vector<vec4>& level = RegionRenderer(region, tiles, bounds, scale, mixing, *scratch).render(items);
  const std::size_t n = std::size_t(region.width()) * std::size_t(region.height());
  std::vector<std::uint8_t> out(n * 4, 0);
  static const EncodeSteps encode;
  auto encode_pixel = [&](const vec4& p, std::uint8_t* to) {
    if (p[3] <= 0) return;
    for (int c = 0; c < 3; ++c) to[c] = encode(p[std::size_t(c)]);
    to[3] = clamped_unit_byte(p[3]);
  };
  if (!stored_mixing) {
    for (std::size_t i = 0; i < n; ++i) encode_pixel(level[i], &out[4 * i]);
  } else {
    // Opaque pixels that one opaque paint left (a fill's inside, a page under its objects)
    // hold the stored form of one of 256 colours, whose bytes are known ahead; the others go
    // back to linear light a run at a time.
    static const OpaqueStoredBytes opaque(encode);
    constexpr std::size_t kRun = 64;
    std::array<vec4, kRun> rest;
    std::array<std::size_t, kRun> at;
    for (std::size_t from = 0; from < n; from += kRun) {
      std::size_t m = 0;
      for (std::size_t i = from; i < std::min(n, from + kRun); ++i)
        if (!opaque.write(level[i], &out[4 * i])) {
          rest[m] = level[i];
          at[m++] = i;
        }
      if (m == 0) continue;
      stored_form_to_level_span(rest.data()->data(), rest.data()->data(), m);
      for (std::size_t k = 0; k < m; ++k) encode_pixel(rest[k], &out[4 * at[k]]);
    }
  }
  // A large region's buffers are not kept for the next render.
  if (n <= kKeptScratchPixels) pool.give_back(std::move(scratch));
  return out;
}

// ---- pattern tiles -------------------------------------------------------------------------

std::size_t PatternKeyHash::operator()(const PatternKey& k) const {
  std::uint64_t h = k.symbol * 0x9E3779B97F4A7C15ull;
  for (std::uint32_t b : k.bits) h = (h ^ b) * 0x100000001B3ull;
  return std::size_t(h ^ (h >> 29));
}

PatternKey pattern_key(const PatternPaint& paint) {
  PatternKey key;
  key.symbol = paint.symbol;
  float values[4] = {paint.origin[0], paint.origin[1], paint.size[0], paint.size[1]};
  for (int i = 0; i < 4; ++i) std::memcpy(&key.bits[std::size_t(i)], &values[i], 4);
  return key;
}

namespace {

// Group entries give way to their members: compositing inside a symbol plays no part in a
// tile.
void flatten_items(const std::vector<DrawItem>& items, std::vector<const DrawItem*>& out) {
  for (const DrawItem& item : items) {
    if (item.is_group())
      flatten_items(item.children, out);
    else
      out.push_back(&item);
  }
}

// An 8-bit coverage mask of the clip object: its alpha, or its luminance (Rec. 709).
SurfacePtr clip_mask_surface(const DrawClip& clip, const VectorTransform& base, int w, int h) {
  SurfacePtr drawn(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  {
    CairoPtr cr(cairo_create(drawn.get()));
    cairo_matrix_t m{base[0], base[1], base[2], base[3], base[4], base[5]};
    cairo_transform(cr.get(), &m);
    draw_object_rows(cr.get(), *clip.mask, clip.transform, nullptr);
  }
  cairo_surface_flush(drawn.get());
  SurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  cairo_surface_flush(mask.get());
  const unsigned char* src = cairo_image_surface_get_data(drawn.get());
  unsigned char* dst = cairo_image_surface_get_data(mask.get());
  if (!src || !dst) return mask;
  int ss = cairo_image_surface_get_stride(drawn.get()), ds = cairo_image_surface_get_stride(mask.get());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint32_t v;
      std::memcpy(&v, src + std::size_t(y) * std::size_t(ss) + std::size_t(x) * 4, 4);
      double m = clip.mode == ClipMode::Alpha
                     ? double(v >> 24)
                     : 0.2126 * double((v >> 16) & 255) + 0.7152 * double((v >> 8) & 255) + 0.0722 * double(v & 255);
      dst[std::size_t(y) * std::size_t(ds) + std::size_t(x)] = static_cast<unsigned char>(std::clamp(std::lround(m), 0L, 255L));
    }
  cairo_surface_mark_dirty(mask.get());
  return mask;
}

PatternTile render_pattern_tile(const SymbolDefinition& symbol, const PatternPaint& paint) {
  auto side = [](float v) {
    return std::uint32_t(std::clamp(std::ceil(double(v)), 1.0, double(kMaxPatternTileSide)));
  };
  PatternTile tile;
  tile.width = side(paint.size[0]);
  tile.height = side(paint.size[1]);
  tile.pixels.assign(std::size_t(tile.width) * tile.height, 0);
  const int w = int(tile.width), h = int(tile.height);
  SurfacePtr surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(tile.pixels.data()),
                                                         CAIRO_FORMAT_ARGB32, w, h, w * 4));
  const auto [sx, sy] = pattern_tile_scale(paint, tile);
  const VectorTransform base{float(sx), 0, 0, float(sy), float(-paint.origin[0] * sx), float(-paint.origin[1] * sy)};
  const std::vector<DrawItem> items = build_draw_list(symbol.roots);
  std::vector<const DrawItem*> flat;
  flatten_items(items, flat);
  for (const DrawItem* item : flat) {
    CairoPtr cr(cairo_create(surface.get()));
    const cairo_matrix_t to_tile{base[0], base[1], base[2], base[3], base[4], base[5]};
    cairo_transform(cr.get(), &to_tile);
    std::vector<SurfacePtr> masks;
    for_each_clip(item->clip, [&](const DrawClip& c) {
      if (c.mode == ClipMode::Clip) {
        cairo_new_path(cr.get());
        if (append_object_path(cr.get(), *c.mask, c.transform)) {
          cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
          cairo_clip(cr.get());
        }
      } else {
        masks.push_back(clip_mask_surface(c, base, w, h));
        cairo_push_group(cr.get());
      }
    });
    draw_object_rows(cr.get(), *item->object, item->transform, nullptr);
    for (auto mask = masks.rbegin(); mask != masks.rend(); ++mask) {
      cairo_pop_group_to_source(cr.get());
      cairo_identity_matrix(cr.get());
      cairo_mask_surface(cr.get(), mask->get(), 0, 0);
    }
  }
  cairo_surface_flush(surface.get());
  return tile;
}

}  // namespace

DrawBoundsMemo measure_draw_bounds(const std::vector<DrawItem>& items) {
  std::vector<const DrawItem*> objects;
  flatten_items(items, objects);
  std::vector<std::optional<std::array<float, 4>>> measured(objects.size());
  tbb::parallel_for(std::size_t{0}, objects.size(), [&](std::size_t k) {
    measured[k] = object_paint_bounds(*objects[k]->object, objects[k]->transform);
  });
  DrawBoundsMemo memo;
  memo.reserve(objects.size());
  for (std::size_t k = 0; k < objects.size(); ++k) memo.emplace(objects[k], measured[k]);
  return memo;
}

std::shared_ptr<const PreparedVectorArtwork> prepare_vector_artwork(
    std::shared_ptr<const GraphicContent> graphic, std::span<const std::shared_ptr<const SymbolDefinition>> symbols) {
  auto out = std::make_shared<PreparedVectorArtwork>();
  out->graphic = std::move(graphic);
  if (!out->graphic) return out;
  out->items = build_draw_list(out->graphic->nodes);
  out->patterns = render_pattern_tiles(out->graphic->nodes, symbols);
  out->bounds = measure_draw_bounds(out->items);
  return out;
}

PatternTileCache render_pattern_tiles(const VectorNodeList& roots,
                                      std::span<const std::shared_ptr<const SymbolDefinition>> symbols) {
  PatternTileCache tiles;
  visit_leaves_with_transform(roots, [&](const VectorObject& o, const VectorTransform&) {
    for (const AppearanceItem& row : o.appearance.rows) {
      const auto* p = std::get_if<PatternPaint>(&row.paint);
      if (!p) continue;
      PatternKey key = pattern_key(*p);
      if (tiles.contains(key)) continue;
      auto symbol = std::find_if(symbols.begin(), symbols.end(),
                                 [&](const auto& s) { return s && s->id == p->symbol; });
      if (symbol == symbols.end()) continue;
      if (!std::isfinite(p->origin[0]) || !std::isfinite(p->origin[1]) || !std::isfinite(p->size[0]) ||
          !std::isfinite(p->size[1]))
        continue;
      tiles.emplace(key, render_pattern_tile(**symbol, *p));
    }
  });
  return tiles;
}

}  // namespace quoril
