#include "io/svg/svg_vector_writer.h"

#include <fmt/format.h>

#include <sodium.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/svg/svg_format.h"
#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/mesh_fill.h"
#include "vector/geometry/stroke_dashes.h"
#include "vector/geometry/stroke_markers.h"
#include "vector/geometry/variable_width.h"

namespace quoril {

namespace {

const std::vector<SubPath>& geometry_subpaths(const VectorObject& object) {
  if (object.live) {
    if (const auto* advanced = std::get_if<AdvancedBox>(&*object.live)) return (*advanced)->output;
    if (const auto* offset = std::get_if<LiveOffset>(&*object.live)) return offset->output;
  }
  return object.subpaths;
}

const AdvancedLive* advanced_of(const VectorObject& object) {
  if (!object.live) return nullptr;
  const auto* box = std::get_if<AdvancedBox>(&*object.live);
  return box ? &**box : nullptr;
}

std::string point_text(const VectorTransform& t, VectorPoint p) {
  const VectorPoint q = apply_transform(t, p);
  return fmt::format("{} {}", svg_number(q[0]), svg_number(q[1]));
}

std::string matrix_text(const VectorTransform& m) {
  return fmt::format("matrix({} {} {} {} {} {})", svg_number(m[0]), svg_number(m[1]), svg_number(m[2]),
                     svg_number(m[3]), svg_number(m[4]), svg_number(m[5]));
}

VectorTransform paint_transform(const VectorTransform& object, const PaintXform& paint) {
  return compose_transforms(object, VectorTransform{paint[0], paint[1], paint[2], paint[3], paint[4], paint[5]});
}


// The bounds of the transformed anchors and handles; none when empty or not finite.
bool has_finite_path(const std::vector<SubPath>& subpaths, const VectorTransform& t) {
  std::size_t points = 0;
  for (const SubPath& sp : subpaths)
    for (const Anchor& a : sp.anchors)
      for (VectorPoint p : {a.pos, a.in_handle, a.out_handle}) {
        const VectorPoint q = apply_transform(t, p);
        if (!std::isfinite(q[0]) || !std::isfinite(q[1])) return false;
        ++points;
      }
  // A lone move draws nothing.
  for (const SubPath& sp : subpaths)
    if (sp.anchors.size() >= 2) return true;
  return false;
}

// The longest side, in pixels, of the picture a mesh gradient's colours are embedded as.
constexpr double kMeshPictureSide = 2048;

// SVG has no mesh gradient: the mesh's colours, clipped to the object's outline, go in as a
// PNG picture over the area the outline covers (at most 2048 pixels on its longest side).
std::string mesh_picture(const VectorObject& object, const AdvMesh& mesh, const VectorTransform& transform,
                         std::uint8_t fill_rule) {
  const std::vector<SubPath>& paths = geometry_subpaths(object);
  if (!has_finite_path(paths, transform)) return {};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  BezPath path;
  for (const SubPath& sp : paths) {
    append_subpath_to_bezpath(sp, transform, path);
    for (const Anchor& a : sp.anchors)
      for (VectorPoint p : {a.pos, a.in_handle, a.out_handle}) {
        const VectorPoint q = apply_transform(transform, p);
        x0 = std::min(x0, double(q[0])), y0 = std::min(y0, double(q[1]));
        x1 = std::max(x1, double(q[0])), y1 = std::max(y1, double(q[1]));
      }
  }
  x0 = std::floor(x0), y0 = std::floor(y0), x1 = std::ceil(x1), y1 = std::ceil(y1);
  if (!(x1 > x0 && y1 > y0) || x1 - x0 > 1e7 || y1 - y0 > 1e7) return {};
  const double scale = std::min(1.0, kMeshPictureSide / std::max(x1 - x0, y1 - y0));
  const auto w = std::uint32_t(std::max(1.0, std::ceil((x1 - x0) * scale)));
  const auto h = std::uint32_t(std::max(1.0, std::ceil((y1 - y0) * scale)));
  std::vector<std::uint32_t> pixels(std::size_t(w) * h, 0);
  Pixmap pm{pixels, w, h};
  const VectorTransform view{float(scale), 0, 0, float(scale), float(-x0 * scale), float(-y0 * scale)};
  if (!render_mesh_fill(pm, path, &mesh, transform, view, std::nullopt, fill_rule)) return {};
  // PNG holds straight colour; the mesh is painted premultiplied.
  std::vector<std::uint8_t> rgba(pixels.size() * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t p = pixels[i];
    const unsigned a = p >> 24;
    for (int c = 0; c < 3; ++c) {
      const unsigned v = (p >> (8 * c)) & 0xFFu;
      rgba[i * 4 + c] = a ? std::uint8_t(std::min(255u, (v * 255 + a / 2) / a)) : 0;
    }
    rgba[i * 4 + 3] = std::uint8_t(a);
  }
  std::string png;
  stbi_write_png_to_func(
      [](void* out, void* data, int size) { static_cast<std::string*>(out)->append(static_cast<const char*>(data), std::size_t(size)); },
      &png, int(w), int(h), 4, rgba.data(), int(w * 4));
  if (png.empty()) return {};
  std::string encoded(sodium_base64_encoded_len(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(png.data()), png.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(std::strlen(encoded.c_str()));
  return fmt::format("x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,{}\"",
                     svg_number(float(x0)), svg_number(float(y0)), svg_number(float(x1 - x0)), svg_number(float(y1 - y0)),
                     encoded);
}

std::string clip_attr(SvgClipRef clip) {
  switch (clip.kind) {
    case SvgClipKind::ClipPath: return fmt::format(" clip-path=\"url(#clip{})\"", clip.id);
    case SvgClipKind::Mask: return fmt::format(" mask=\"url(#mask{})\"", clip.id);
    case SvgClipKind::None: return {};
  }
  return {};
}

struct MarkerShape {
  const char* content;
  const char* view_box;
  float width, height;
};

const MarkerShape* marker_shape(std::optional<std::uint64_t> kind) {
  static const MarkerShape kShapes[] = {
      {"<path d=\"M-4,-1.5 L0,0 L-4,1.5\" fill=\"none\" stroke=\"{}\" stroke-width=\"1\" stroke-linecap=\"round\" "
       "stroke-linejoin=\"round\"/>",
       "-4.5 -2 5 4", 5, 4},
      {"<path d=\"M0,0 L-4,-1.5 L-4,1.5 Z\" fill=\"{}\"/>", "-4 -1.5 4 3", 4, 3},
      {"<circle cx=\"0\" cy=\"0\" r=\"1.5\" fill=\"{}\"/>", "-1.5 -1.5 3 3", 3, 3},
      {"<rect x=\"-1.5\" y=\"-1.5\" width=\"3\" height=\"3\" fill=\"{}\"/>", "-1.5 -1.5 3 3", 3, 3},
      {"<path d=\"M0,-2 L0,2\" fill=\"none\" stroke=\"{}\" stroke-width=\"1\"/>", "-0.5 -2 1 4", 1, 4},
  };
  if (!kind || *kind < 1 || *kind > 5) return nullptr;
  return &kShapes[*kind - 1];
}

}  // namespace

// ---- path data -----------------------------------------------------------------------------

std::string svg_subpaths_data(const std::vector<SubPath>& subpaths, const VectorTransform& transform) {
  std::string d;
  for (const SubPath& sp : subpaths) {
    // Corners are cut into the run as the canvas cuts them.
    const auto run = subpath_to_cubics(sp);
    if (!run) continue;
    d += "M" + point_text(transform, run->start);
    for (const CubicSegment& seg : run->segments) {
      if (seg.c1 == seg.from && seg.c2 == seg.to) {
        d += "L" + point_text(transform, seg.to);
      } else {
        d += "C" + point_text(transform, seg.c1) + " " + point_text(transform, seg.c2) + " " + point_text(transform, seg.to);
      }
    }
    if (sp.closed) d += "Z";
  }
  return d;
}

std::string svg_path_data(const VectorObject& object, const VectorTransform& transform) {
  return svg_subpaths_data(geometry_subpaths(object), transform);
}

// ---- paints --------------------------------------------------------------------------------

void write_svg_gradient_stops(std::string& defs, const std::vector<SvgGradientStop>& stops) {
  for (const SvgGradientStop& s : stops) {
    defs += fmt::format("<stop offset=\"{}\" stop-color=\"{}\"", svg_number(s.offset), svg_hex_color(s.r, s.g, s.b));
    if (s.a != 255) defs += fmt::format(" stop-opacity=\"{}\"", svg_number(s.a / 255.0f));
    defs += "/>\n";
  }
}

std::optional<SvgPaintRef> svg_paint_ref(const VectorPaint& paint, const VectorTransform& transform,
                                         std::string& defs, SvgWriteContext& ctx) {
  if (const auto* solid = std::get_if<SolidPaint>(&paint)) {
    SvgPaintRef ref{svg_hex_color(solid->rgba[0], solid->rgba[1], solid->rgba[2]), std::nullopt};
    if (solid->rgba[3] != 255) ref.opacity = solid->rgba[3] / 255.0f;
    return ref;
  }
  if (const auto* gradient = std::get_if<GradientPaint>(&paint)) {
    const auto& source = gradient->ramp.stops;
    if (source.size() < 2) return std::nullopt;
    std::vector<SvgGradientStop> stops;
    stops.reserve(source.size());
    for (const ToolGradientStop& s : source) {
      float offset = gradient->ramp.reverse ? 1.0f - s.pos : s.pos;
      offset = std::isnan(offset) ? 0.0f : std::clamp(offset, 0.0f, 1.0f);
      const Rgb8 c = s.use_main ? Rgb8{128, 128, 128} : s.color;
      stops.push_back({offset, c[0], c[1], c[2], s.alpha});
    }
    std::stable_sort(stops.begin(), stops.end(), [](const SvgGradientStop& a, const SvgGradientStop& b) {
      return std::strong_order(a.offset, b.offset) < 0;
    });
    const std::string id = fmt::format("grad{}", ctx.definition_counter++);
    const std::string matrix = matrix_text(paint_transform(transform, gradient->xform));
    const std::string spread = gradient->spread == GradientSpread::Pad      ? std::string()
                               : gradient->spread == GradientSpread::Repeat ? " spreadMethod=\"repeat\""
                                                                            : " spreadMethod=\"reflect\"";
    const bool radial = gradient->kind == GradientPaintKind::Radial;
    if (radial) {
      const float focal_radius = clamped_focal_radius(gradient->focal_radius);
      const std::string fr = focal_radius > 0 ? fmt::format(" fr=\"{}\"", svg_number(focal_radius)) : std::string();
      // The focal point the canvas draws: a viewer draws one past the circle as a cone.
      const std::array<float, 2> focal = drawn_focal(*gradient);
      defs += fmt::format(
          "<radialGradient id=\"{}\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" r=\"1\" fx=\"{}\" fy=\"{}\"{} "
          "gradientTransform=\"{}\"{}>\n",
          id, svg_number(focal[0]), svg_number(focal[1]), fr, matrix, spread);
    } else {
      defs += fmt::format(
          "<linearGradient id=\"{}\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\" "
          "gradientTransform=\"{}\"{}>\n",
          id, matrix, spread);
    }
    write_svg_gradient_stops(defs, stops);
    defs += radial ? "</radialGradient>\n" : "</linearGradient>\n";
    return SvgPaintRef{fmt::format("url(#{})", id), std::nullopt};
  }
  if (const auto* pattern = std::get_if<PatternPaint>(&paint)) {
    if (!ctx.symbols) return std::nullopt;
    const auto symbol = std::find_if(ctx.symbols->begin(), ctx.symbols->end(),
                                     [&](const SymbolDefinition& s) { return s.id == pattern->symbol; });
    if (symbol == ctx.symbols->end()) return std::nullopt;
    const std::string id = fmt::format("pat{}", ctx.definition_counter++);
    const std::string matrix = matrix_text(paint_transform(transform, pattern->xform));
    std::string content;
    const VectorTransform origin{1, 0, 0, 1, -pattern->origin[0], -pattern->origin[1]};
    for (const auto& root : symbol->roots)
      if (root) write_svg_node(*root, origin, {}, content, defs, ctx);
    const auto at_least = [](float v) { return std::isnan(v) ? 0.01f : std::max(v, 0.01f); };
    const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    // The canvas shows the symbol's point s at the paint's transform of s, its tiles starting
    // at the origin: the tiles here start there too, and their content (whose own origin is
    // the tile's corner) is the symbol moved back by it.
    defs += fmt::format(
        "<pattern id=\"{}\" patternUnits=\"userSpaceOnUse\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" "
        "patternTransform=\"{}\">\n",
        id, svg_number(finite(pattern->origin[0])), svg_number(finite(pattern->origin[1])),
        svg_number(at_least(pattern->size[0])), svg_number(at_least(pattern->size[1])), matrix);
    defs += content;
    defs += "</pattern>\n";
    SvgPaintRef ref{fmt::format("url(#{})", id), std::nullopt};
    if (pattern->opacity < 1.0f) ref.opacity = std::max(pattern->opacity, 0.0f);
    return ref;
  }
  return std::nullopt;
}

std::string svg_fill_attrs(const AppearanceItem* row, const VectorTransform& transform, std::string& defs,
                           SvgWriteContext& ctx) {
  if (!row) return " fill=\"none\"";
  std::string out;
  if (const auto ref = svg_paint_ref(row->paint, transform, defs, ctx)) {
    out = fmt::format(" fill=\"{}\"", ref->value);
    if (ref->opacity) out += fmt::format(" fill-opacity=\"{}\"", svg_number(*ref->opacity));
  } else {
    out = " fill=\"none\"";
  }
  if (row->fill_rule == 1) out += " fill-rule=\"evenodd\"";
  return out;
}

std::string svg_stroke_attrs(const AppearanceItem* row, const VectorTransform& transform, std::string& defs,
                             SvgWriteContext& ctx) {
  if (!row) return {};
  const auto ref = svg_paint_ref(row->paint, transform, defs, ctx);
  if (!ref) return {};
  std::string out = fmt::format(" stroke=\"{}\"", ref->value);
  if (ref->opacity) out += fmt::format(" stroke-opacity=\"{}\"", svg_number(*ref->opacity));
  out += fmt::format(" stroke-width=\"{}\"", svg_number(std::max(row->width, 0.0f)));
  if (row->cap == 1) out += " stroke-linecap=\"round\"";
  if (row->cap == 2) out += " stroke-linecap=\"square\"";
  if (row->join == 1) out += " stroke-linejoin=\"round\"";
  if (row->join == 2) out += " stroke-linejoin=\"bevel\"";
  if (row->join == 0 && std::fabs(row->miter_limit - 4.0f) > 0.001f)
    out += fmt::format(" stroke-miterlimit=\"{}\"", svg_number(std::max(row->miter_limit, 1.0f)));
  if (!row->dash.empty()) {
    std::string dashes;
    for (float d : row->dash) {
      if (!dashes.empty()) dashes += ',';
      dashes += svg_number(std::max(d, 0.0f));
    }
    out += fmt::format(" stroke-dasharray=\"{}\"", dashes);
    if (std::fabs(row->dash_offset) > 0.001f) out += fmt::format(" stroke-dashoffset=\"{}\"", svg_number(row->dash_offset));
  }
  const auto* solid = std::get_if<SolidPaint>(&row->paint);
  const std::string color = solid ? svg_hex_color(solid->rgba[0], solid->rgba[1], solid->rgba[2]) : "#808080";
  for (const auto& [arrow, name] : {std::pair{row->start_marker, "marker-start"}, std::pair{row->end_marker, "marker-end"}}) {
    const MarkerShape* shape = marker_shape(arrow);
    if (!shape) continue;
    const std::string id = fmt::format("marker{}", ctx.definition_counter++);
    defs += fmt::format(
        "<marker id=\"{}\" orient=\"auto-start-reverse\" markerUnits=\"strokeWidth\" viewBox=\"{}\" "
        "markerWidth=\"{}\" markerHeight=\"{}\" refX=\"0\" refY=\"0\" overflow=\"visible\">{}</marker>\n",
        id, shape->view_box, svg_number(shape->width), svg_number(shape->height),
        fmt::format(fmt::runtime(shape->content), color));
    out += fmt::format(" {}=\"url(#{})\"", name, id);
  }
  return out;
}

// ---- variable-width outlines ---------------------------------------------------------------

namespace {

// True when a dashed stroke of the object has a closed sub-path whose pattern the canvas
// fits to its length: SVG would not, so that row is written one sub-path at a time.
bool refits_dashes(const VectorObject& object, const AppearanceItem& row) {
  const std::vector<double> dash = stroke_dash_lengths(row.dash);
  if (dash.empty()) return false;
  const std::vector<SubPath>& paths = geometry_subpaths(object);
  return std::any_of(paths.begin(), paths.end(), [](const SubPath& sp) { return sp.closed && sp.anchors.size() > 1; });
}

}  // namespace

// ---- objects and groups --------------------------------------------------------------------

void write_svg_object(const VectorObject& object, const VectorTransform& transform, SvgClipRef clip,
                      std::string& body, std::string& defs, SvgWriteContext& ctx) {
  const AdvancedLive* advanced = advanced_of(object);
  if (advanced && !advanced->pieces.empty()) {
    body += fmt::format("<g opacity=\"{}\">\n", svg_number(object.appearance.opacity));
    for (const AdvancedPiece& piece : advanced->pieces) {
      VectorObject part;
      part.subpaths = piece.subpaths;
      part.appearance.rows = piece.rows;
      part.appearance.opacity = piece.opacity;
      part.appearance.blend = piece.blend;
      part.name = object.name;
      write_svg_object(part, transform, clip, body, defs, ctx);
    }
    body += "</g>\n";
    return;
  }
  if (advanced && std::holds_alternative<AdvMesh>(advanced->parameters)) {
    // The mesh's colours as a picture, its strokes over it as plain strokes.
    for (const AppearanceItem& row : object.appearance.rows) {
      if (row.kind != AppearanceRowKind::Fill || !row.visible || std::holds_alternative<NoPaint>(row.paint)) continue;
      const std::string picture = mesh_picture(object, std::get<AdvMesh>(advanced->parameters), transform, row.fill_rule);
      if (!picture.empty())
        body += fmt::format("<image {}{}{}{}/>\n", picture, clip_attr(clip), svg_opacity_attr(object.appearance.opacity),
                            svg_blend_style_attr(object.appearance.blend));
      break;
    }
    VectorObject strokes;
    strokes.subpaths = object.subpaths;
    strokes.appearance.opacity = object.appearance.opacity;
    strokes.appearance.blend = object.appearance.blend;
    for (const AppearanceItem& row : object.appearance.rows)
      if (row.kind == AppearanceRowKind::Stroke) strokes.appearance.rows.push_back(row);
    write_svg_object(strokes, transform, clip, body, defs, ctx);
    return;
  }
  const std::string d = svg_path_data(object, transform);
  if (d.empty()) return;
  const std::string clip_text = clip_attr(clip);
  const std::string style = svg_blend_style_attr(object.appearance.blend);
  const std::string opacity = svg_opacity_attr(object.appearance.opacity);
  const AppearanceItem* fill = nullptr;
  const AppearanceItem* stroke = nullptr;
  std::size_t fills = 0, strokes = 0;
  bool fill_above_stroke = false, profiled = false;
  for (const AppearanceItem& row : object.appearance.rows) {
    if (!row.visible) continue;
    if (row.kind == AppearanceRowKind::Fill) {
      ++fills, fill = &row;
      fill_above_stroke = fill_above_stroke || strokes > 0;
    } else {
      ++strokes, stroke = &row;
      profiled = profiled || row.width_profile.has_value();
    }
  }
  if (fills <= 1 && strokes <= 1 && !profiled && !fill_above_stroke && !(stroke && refits_dashes(object, *stroke))) {
    const std::string fill_text = svg_fill_attrs(fill, transform, defs, ctx);
    const std::string stroke_text = svg_stroke_attrs(stroke, transform, defs, ctx);
    body += fmt::format("<path d=\"{}\"{}{}{}{}{}/>\n", d, fill_text, stroke_text, opacity, clip_text, style);
    return;
  }
  body += fmt::format("<g{}{}{}>\n", opacity, clip_text, style);
  for (const AppearanceItem& row : object.appearance.rows) {
    if (!row.visible) continue;
    if (row.kind == AppearanceRowKind::Fill) {
      body += fmt::format("<path d=\"{}\"{} stroke=\"none\"/>\n", d, svg_fill_attrs(&row, transform, defs, ctx));
    } else if (!row.width_profile) {
      if (!refits_dashes(object, row)) {
        body += fmt::format("<path d=\"{}\" fill=\"none\"{}/>\n", d, svg_stroke_attrs(&row, transform, defs, ctx));
        continue;
      }
      // Each closed sub-path gets a whole number of dash cycles, as the canvas strokes it.
      const std::vector<double> dash = stroke_dash_lengths(row.dash);
      for (const SubPath& sp : geometry_subpaths(object)) {
        const std::string part = svg_subpaths_data({sp}, transform);
        if (part.empty()) continue;
        AppearanceItem fitted = row;
        if (sp.closed)
          if (const auto lengths = fit_dash_cycles(dash, dash_outline_length(sp, transform)))
            fitted.dash.assign(lengths->begin(), lengths->end());
        body += fmt::format("<path d=\"{}\" fill=\"none\"{}/>\n", part, svg_stroke_attrs(&fitted, transform, defs, ctx));
      }
    } else {
      std::string outline;
      for (const SubPath& sp : geometry_subpaths(object))
        for (const auto& polygon : variable_width_stroke_outline(sp, transform, *row.width_profile, row.cap, row.width)) {
          if (polygon.size() < 3) continue;
          outline += fmt::format("M{} {}", svg_number(polygon[0][0]), svg_number(polygon[0][1]));
          for (std::size_t i = 1; i < polygon.size(); ++i)
            outline += fmt::format("L{} {}", svg_number(polygon[i][0]), svg_number(polygon[i][1]));
          outline += "Z";
        }
      const auto ref = svg_paint_ref(row.paint, transform, defs, ctx);
      if (!ref) continue;
      const std::string alpha = ref->opacity ? fmt::format(" fill-opacity=\"{}\"", svg_number(*ref->opacity)) : "";
      if (!outline.empty())
        body += fmt::format("<path d=\"{}\" fill=\"{}\"{} fill-rule=\"nonzero\" stroke=\"none\"/>\n", outline,
                            ref->value, alpha);
      // The outline carries no markers of its own: they are drawn as the canvas draws them.
      for (const StrokeMarker& m : stroke_row_markers(geometry_subpaths(object), transform, row)) {
        const std::string shape = svg_subpaths_data(m.shape, kIdentityTransform);
        if (shape.empty()) continue;
        if (m.stroked)
          body += fmt::format("<path d=\"{}\" fill=\"none\" stroke=\"{}\"{} stroke-width=\"{}\" stroke-linecap=\"round\" "
                              "stroke-linejoin=\"round\"/>\n",
                              shape, ref->value,
                              ref->opacity ? fmt::format(" stroke-opacity=\"{}\"", svg_number(*ref->opacity)) : "",
                              svg_number(m.line_width));
        else
          body += fmt::format("<path d=\"{}\" fill=\"{}\"{} stroke=\"none\"/>\n", shape, ref->value, alpha);
      }
    }
  }
  body += "</g>\n";
}

namespace {

// Whether an object can paint anything inside the region: its painted outline's anchors and
// handles (which hold its curves), widened by its widest stroke's mitred reach. An object
// whose extent cannot be told is kept.
bool meets_region(const VectorObject& object, const VectorTransform& transform, const std::array<float, 4>& region) {
  const AdvancedLive* advanced = advanced_of(object);
  float reach = 1.0f;
  for (const AppearanceItem& row : object.appearance.rows)
    if (row.kind != AppearanceRowKind::Fill) reach = std::max(reach, 0.5f * row.width * std::max(1.0f, row.miter_limit) + 1.0f);
  if (advanced)
    for (const AdvancedPiece& piece : advanced->pieces)
      for (const AppearanceItem& row : piece.rows)
        if (row.kind != AppearanceRowKind::Fill) reach = std::max(reach, 0.5f * row.width * std::max(1.0f, row.miter_limit) + 1.0f);
  if (!std::isfinite(reach)) return true;
  std::array<float, 4> box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  const auto take = [&](const std::vector<SubPath>& subpaths) {
    for (const SubPath& sp : subpaths)
      for (const Anchor& a : sp.anchors)
        for (VectorPoint p : {a.pos, a.in_handle, a.out_handle}) {
          const VectorPoint q = apply_transform(transform, p);
          box = {std::min(box[0], q[0]), std::min(box[1], q[1]), std::max(box[2], q[0]), std::max(box[3], q[1])};
        }
  };
  take(geometry_subpaths(object));
  if (advanced)
    for (const AdvancedPiece& piece : advanced->pieces) take(piece.subpaths);
  if (!std::all_of(box.begin(), box.end(), [](float v) { return std::isfinite(v); })) return true;
  return box[0] - reach <= region[2] && region[0] <= box[2] + reach && box[1] - reach <= region[3] &&
         region[1] <= box[3] + reach;
}

}  // namespace

void write_svg_node(const VectorNode& node, const VectorTransform& parent, SvgClipRef clip, std::string& body,
                    std::string& defs, SvgWriteContext& ctx) {
  if (const VectorObject* object = node.object()) {
    if (object->hidden) return;
    if (ctx.region && !meets_region(*object, compose_transforms(parent, object->transform), *ctx.region)) return;
    write_svg_object(*object, compose_transforms(parent, object->transform), clip, body, defs, ctx);
    return;
  }
  const VectorGroup& group = *node.group();
  if (group.hidden) return;
  const bool mixes = group.blend != BlendMode::Normal || group.isolate || group.opacity != 1.0f;
  std::string mixing;
  if (mixes) {
    const float opacity = !std::isfinite(group.opacity) || group.opacity > 1.0f ? 1.0f
                          : group.opacity < 0.0f                                 ? 0.0f
                                                                                 : group.opacity;
    std::string parts;
    if (const auto name = svg_blend_name(group.blend)) parts = fmt::format("mix-blend-mode:{}", *name);
    if (group.isolate) parts += parts.empty() ? "isolation:isolate" : ";isolation:isolate";
    mixing = svg_opacity_attr(opacity) + (parts.empty() ? std::string() : fmt::format(" style=\"{}\"", parts));
  }
  const VectorTransform g = compose_transforms(parent, group.transform);
  const VectorNode* source = group.clip && group.children.size() >= 2 ? group.children.back().get() : nullptr;
  const bool clips = source && source->object();
  // A clipping group is one group that refers to its shape once, however many objects it
  // holds: a reader then finds one clipped group again, not a clip on every path.
  SvgClipRef own;
  if (clips) {
    const VectorObject& shape = *source->object();
    const VectorTransform s = compose_transforms(g, shape.transform);
    const std::string d = has_finite_path(geometry_subpaths(shape), s) ? svg_path_data(shape, s) : std::string();
    if (!d.empty()) {
      const std::uint64_t n = ctx.clip_counter++;
      if (group.clip_mode == ClipMode::Clip) {
        defs += fmt::format("<clipPath id=\"clip{}\" clipPathUnits=\"userSpaceOnUse\">\n<path d=\"{}\"/>\n</clipPath>\n",
                            n, d);
        own = {n, SvgClipKind::ClipPath};
      } else {
        std::string content;
        write_svg_object(shape, s, {}, content, defs, ctx);
        defs += fmt::format("<mask id=\"mask{}\" maskUnits=\"userSpaceOnUse\"{}>\n", n,
                            group.clip_mode == ClipMode::Alpha ? " style=\"mask-type:alpha\"" : "");
        defs += content;
        defs += "</mask>\n";
        own = {n, SvgClipKind::Mask};
      }
    }
  }
  const std::string clip_text = clip_attr(own);
  const bool wrapper = mixes || !clip_text.empty();
  if (wrapper) body += fmt::format("<g{}{}>\n", mixing, clip_text);
  const std::size_t drawn = clips ? group.children.size() - 1 : group.children.size();
  for (std::size_t i = 0; i < drawn; ++i)
    if (group.children[i]) write_svg_node(*group.children[i], g, clip, body, defs, ctx);
  if (wrapper) body += "</g>\n";
}

}  // namespace quoril
