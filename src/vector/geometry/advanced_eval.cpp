#include "vector/geometry/advanced_eval.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "vector/geometry/advanced_kernels.h"
#include "vector/geometry/live_effects.h"
#include "vector/geometry/mesh_fill.h"

namespace quoril {
namespace {

using Result = std::expected<AdvancedLive, std::string>;

constexpr const char* kNotSolid = "Blends currently support unlinked solid colors. Expand complex appearances first.";
constexpr const char* kInvalidBounds = "Invalid source bounds.";

// The colour of a paint a blend can carry: none for None, the RGBA of an unlinked full-tint
// solid, a refusal otherwise.
std::expected<std::optional<Rgba8Bytes>, std::string> blend_colour(const VectorPaint& paint) {
  if (std::holds_alternative<NoPaint>(paint)) return std::nullopt;
  const auto* solid = std::get_if<SolidPaint>(&paint);
  if (!solid || solid->swatch || solid->tint != 1.0f) return std::unexpected(kNotSolid);
  return solid->rgba;
}

bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

float mix(float a, float b, float t) { return a + (b - a) * t; }
VectorPoint mix(VectorPoint a, VectorPoint b, float t) { return {mix(a[0], b[0], t), mix(a[1], b[1], t)}; }

Result blend(std::span<const SubPath> source, const Appearance& appearance, const AdvBlend& b) {
  const std::vector<SubPath> end = stored_to_subpaths(b.end);
  if (auto ok = validate_advanced_geometry(end); !ok) return std::unexpected(ok.error());
  if (b.steps > 256 || !within(b.spacing, 0.1f, 10) || !within(b.color_bias, 0.1f, 10)) {
    return std::unexpected("Blend steps must be 0 to 256; bias must be 0.1 to 10.");
  }
  const BlendStyle& e = b.end_style;
  if (!within(e.width, 0, 10000) || !within(e.opacity, 0, 1) || e.cap >= 3 || e.join >= 3 ||
      !within(e.miter, 1, 1000)) {
    return std::unexpected("Invalid blend endpoint appearance.");
  }
  if (source.size() != end.size() ||
      !std::ranges::equal(source, end, [](const SubPath& x, const SubPath& y) { return x.closed == y.closed; })) {
    return std::unexpected("Blend endpoints need matching open/closed contour counts.");
  }
  auto start = blend_style_from_appearance(appearance);
  if (!start) return std::unexpected(start.error());
  if (!within(b.start_opacity, 0, 1)) return std::unexpected("Invalid start opacity.");
  start->opacity = b.start_opacity;

  std::size_t most = 0;
  for (const SubPath& s : source) most = std::max(most, s.anchors.size());
  for (const SubPath& s : end) most = std::max(most, s.anchors.size());
  const std::size_t samples = source.empty() && end.empty() ? 32 : std::clamp<std::size_t>(8 * most, 16, 256);
  if (source.size() * samples * (std::size_t{b.steps} + 2) > kAdvancedAnchors) {
    return std::unexpected("Reduce blend steps or source complexity to stay within the anchor limit.");
  }
  auto from = resample_contours(source, samples);
  if (!from) return std::unexpected(from.error());
  auto to = resample_contours(end, samples);
  if (!to) return std::unexpected(to.error());
  for (std::size_t k = 0; k < from->size() && k < to->size(); ++k) align_contour_start((*from)[k], (*to)[k]);

  AdvancedLive out;
  const std::size_t count = std::size_t{b.steps} + 2;
  for (std::size_t k = 0; k < count; ++k) {
    const float t = float(k) / float(count - 1);
    const float ts = std::pow(t, b.spacing), tc = std::pow(t, b.color_bias);
    AdvancedPiece item;
    if (k == 0) {
      item.subpaths.assign(source.begin(), source.end());
    } else if (k + 1 == count) {
      item.subpaths = end;
    } else {
      for (std::size_t c = 0; c < from->size() && c < to->size(); ++c) {
        SubPath step;
        step.closed = (*from)[c].closed;
        const auto& fa = (*from)[c].anchors;
        const auto& ta = (*to)[c].anchors;
        for (std::size_t i = 0; i < fa.size() && i < ta.size(); ++i) {
          Anchor a = fa[i];
          a.pos = mix(fa[i].pos, ta[i].pos, ts);
          a.in_handle = mix(fa[i].in_handle, ta[i].in_handle, ts);
          a.out_handle = mix(fa[i].out_handle, ta[i].out_handle, ts);
          step.anchors.push_back(a);
        }
        item.subpaths.push_back(std::move(step));
      }
    }
    BlendStyle style;
    const Rgba8Bytes clear{0, 0, 0, 0};
    style.fill = lerp_rgba_premultiplied(start->fill.value_or(clear), e.fill.value_or(clear), tc);
    style.stroke = lerp_rgba_premultiplied(start->stroke.value_or(clear), e.stroke.value_or(clear), tc);
    style.width = mix(start->width, e.width, tc);
    style.opacity = mix(start->opacity, e.opacity, tc);
    style.miter = mix(start->miter, e.miter, tc);
    style.cap = tc < 0.5f ? start->cap : e.cap;
    style.join = tc < 0.5f ? start->join : e.join;
    const Appearance rows = blend_style_appearance(style);
    item.rows = rows.rows;
    item.opacity = style.opacity;
    item.blend = BlendMode::Normal;
    out.output.insert(out.output.end(), item.subpaths.begin(), item.subpaths.end());
    out.pieces.push_back(std::move(item));
  }
  return out;
}

Result mesh(std::span<const SubPath> source, const Appearance& appearance, const AdvMesh& m) {
  std::vector<VectorPoint> positions;
  for (const MeshPoint& p : m.points) positions.push_back(p.position);
  if (auto ok = validate_control_grid(m.rows, m.columns, positions); !ok) return std::unexpected(ok.error());
  if (!std::ranges::all_of(source, &SubPath::closed)) {
    return std::unexpected("A mesh gradient needs closed source contours.");
  }
  const auto fills = std::ranges::count(appearance.rows, AppearanceRowKind::Fill, &AppearanceItem::kind);
  if (fills != 1) return std::unexpected("A mesh has one fill. Release the mesh before restructuring its fill rows.");
  const auto fill = std::ranges::find(appearance.rows, AppearanceRowKind::Fill, &AppearanceItem::kind);
  if (!std::holds_alternative<NoPaint>(fill->paint) && !std::holds_alternative<SolidPaint>(fill->paint)) {
    return std::unexpected("Use mesh node colors instead of replacing a mesh fill with another paint type.");
  }
  AdvancedLive out;
  out.output.assign(source.begin(), source.end());
  return out;
}

struct Box {
  float left, top, width, height;
};

std::expected<Box, std::string> source_box(const std::array<float, 4>& b) {
  for (float v : b) {
    if (!std::isfinite(v) || std::fabs(v) > 1000000) return std::unexpected(kInvalidBounds);
  }
  const Box box{b[0], b[1], b[2] - b[0], b[3] - b[1]};
  if (!(box.width >= 0.001f) || !(box.height >= 0.001f)) return std::unexpected(kInvalidBounds);
  return box;
}

// Densifies the source and moves every generated anchor (which stays a corner) through `map`.
template <class Map>
Result deform(std::span<const SubPath> source, Map map) {
  auto dense = densify_subpaths(source, 4);
  if (!dense) return std::unexpected(dense.error());
  for (SubPath& s : *dense) {
    for (Anchor& a : s.anchors) {
      a.pos = map(a.pos);
      a.in_handle = a.out_handle = a.pos;
      a.kind = AnchorKind::Corner;
    }
  }
  AdvancedLive out;
  out.output = std::move(*dense);
  return out;
}

Result envelope(std::span<const SubPath> source, const AdvEnvelope& e) {
  if (auto ok = validate_control_grid(e.rows, e.columns, e.points); !ok) return std::unexpected(ok.error());
  auto box = source_box(e.bounds);
  if (!box) return std::unexpected(box.error());
  std::vector<MeshPoint> grid;
  for (VectorPoint p : e.points) grid.push_back(MeshPoint{p, {}});
  return deform(source, [&](VectorPoint p) {
    return evaluate_mesh_point(e.rows, e.columns, grid, (p[0] - box->left) / box->width,
                               (p[1] - box->top) / box->height)
        .position;
  });
}

Result perspective(std::span<const SubPath> source, const AdvPerspective& p) {
  const auto& c = p.corners;
  const std::array<VectorPoint, 4> grid{VectorPoint{c[0], c[1]}, {c[2], c[3]}, {c[6], c[7]}, {c[4], c[5]}};
  if (auto ok = validate_control_grid(2, 2, grid); !ok) return std::unexpected(ok.error());
  auto box = source_box(p.bounds);
  if (!box) return std::unexpected(box.error());
  const double x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3], x2 = c[4], y2 = c[5], x3 = c[6], y3 = c[7];
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
  const double det = dx1 * dy2 - dy1 * dx2;
  if (std::fabs(det) < 1e-8) return std::unexpected("Perspective corners form a singular mapping.");
  const double g = (sx * dy2 - sy * dx2) / det, h = (dx1 * sy - dy1 * sx) / det;
  for (double w : {1 + g, 1 + h, 1 + g + h}) {
    if (!std::isfinite(w) || w <= 1e-5) return std::unexpected("Perspective crosses its horizon.");
  }
  const double a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, d = y1 - y0 + g * y1, e = y3 - y0 + h * y3;
  return deform(source, [&](VectorPoint q) {
    const double u = (q[0] - box->left) / box->width, v = (q[1] - box->top) / box->height;
    const double w = g * u + h * v + 1;
    return VectorPoint{float((a * u + b * v + x0) / w), float((d * u + e * v + y0) / w)};
  });
}

Result effects(std::span<const SubPath> source, const Appearance& appearance, const AdvEffects& fx) {
  auto applied = apply_live_effects(source, fx.rows, appearance);
  if (!applied) return std::unexpected(applied.error());
  AdvancedLive out;
  out.output = std::move(applied->geometry);
  out.pieces = std::move(applied->items);
  return out;
}

}  // namespace

std::vector<SubPath> stored_to_subpaths(const std::vector<AdvSubPath>& stored) {
  std::vector<SubPath> out;
  for (const AdvSubPath& s : stored) {
    SubPath sub;
    sub.closed = s.closed;
    for (const AdvAnchor& a : s.anchors) {
      sub.anchors.push_back(Anchor{a.pos, a.in_handle, a.out_handle,
                                   static_cast<AnchorKind>(std::min<std::uint32_t>(a.kind, 3)), a.corner_radius,
                                   static_cast<CornerStyle>(std::min<std::uint32_t>(a.corner_style, 2))});
    }
    out.push_back(std::move(sub));
  }
  return out;
}

std::expected<BlendStyle, std::string> blend_style_from_appearance(const Appearance& appearance) {
  if (appearance.blend != BlendMode::Normal) return std::unexpected("Blends require Normal object blending.");
  BlendStyle style;
  style.opacity = appearance.opacity;
  int fills = 0, strokes = 0;
  for (const AppearanceItem& row : appearance.rows) {
    if (row.kind == AppearanceRowKind::Fill) {
      if (!row.visible || row.fill_rule != 0) {
        return std::unexpected("Use one visible solid fill and an optional simple stroke for a blend.");
      }
      ++fills;
      auto colour = blend_colour(row.paint);
      if (!colour) return std::unexpected(colour.error());
      style.fill = *colour;
    } else {
      if (!row.visible || !row.dash.empty() || row.start_marker || row.end_marker || row.width_profile ||
          row.align != 0) {
        return std::unexpected("Outline styled strokes before blending.");
      }
      ++strokes;
      style.width = row.width;
      style.cap = row.cap;
      style.join = row.join;
      style.miter = row.miter_limit;
      auto colour = blend_colour(row.paint);
      if (!colour) return std::unexpected(colour.error());
      style.stroke = *colour;
    }
  }
  if (fills >= 2 || strokes >= 2) return std::unexpected("Blends require at most one fill and one stroke.");
  return style;
}

Appearance blend_style_appearance(const BlendStyle& style) {
  const auto solid = [](const std::optional<Rgba8Bytes>& c) {
    SolidPaint p;
    p.rgba = c.value_or(Rgba8Bytes{0, 0, 0, 0});
    return VectorPaint{p};
  };
  AppearanceItem fill;
  fill.kind = AppearanceRowKind::Fill;
  fill.paint = solid(style.fill);
  AppearanceItem stroke;
  stroke.kind = AppearanceRowKind::Stroke;
  stroke.paint = solid(style.stroke);
  stroke.width = style.width;
  stroke.cap = style.cap == 1 || style.cap == 2 ? style.cap : 0;
  stroke.join = style.join == 1 || style.join == 2 ? style.join : 0;
  stroke.miter_limit = style.miter;
  Appearance out;
  out.rows = {std::move(fill), std::move(stroke)};
  out.opacity = style.opacity;
  out.blend = BlendMode::Normal;
  return out;
}

std::expected<AdvancedLive, std::string> build_advanced_geometry(std::span<const SubPath> source,
                                                                 const Appearance& appearance,
                                                                 AdvParameters parameters) {
  if (auto ok = validate_advanced_geometry(source); !ok) return std::unexpected(ok.error());
  Result out = std::visit(
      [&](const auto& p) -> Result {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, AdvBlend>) return blend(source, appearance, p);
        else if constexpr (std::is_same_v<P, AdvMesh>) return mesh(source, appearance, p);
        else if constexpr (std::is_same_v<P, AdvEnvelope>) return envelope(source, p);
        else if constexpr (std::is_same_v<P, AdvPerspective>) return perspective(source, p);
        else return effects(source, appearance, p);
      },
      parameters);
  if (!out) return out;
  if (auto ok = validate_advanced_geometry(out->output); !ok) return std::unexpected(ok.error());
  const auto fill = std::ranges::find(appearance.rows, AppearanceRowKind::Fill, &AppearanceItem::kind);
  if (fill != appearance.rows.end()) out->paint = fill->paint;
  out->parameters = std::move(parameters);
  return out;
}

}  // namespace quoril
