// Paint servers: colours, gradients and patterns as vector paints, pattern tiles as symbols.
#include "io/svg/svg_reader_inside.h"

#include <fmt/ranges.h>

#include <cmath>
#include <variant>

namespace quoril::svg_read {

std::optional<VectorPaint> Reader::paint(const PaintSpec& spec, float opacity, const Style& s,
                                         const std::vector<SubPath>& geometry, const VectorTransform& ctm) {
  const auto solid = [&](std::array<std::uint8_t, 4> c) -> VectorPaint {
    SolidPaint p;
    p.rgba = {c[0], c[1], c[2], static_cast<std::uint8_t>(std::lround(c[3] * std::clamp(opacity, 0.0f, 1.0f)))};
    return p;
  };
  switch (spec.kind) {
    case PaintSpec::Kind::None: return std::nullopt;
    case PaintSpec::Kind::Color: return solid(spec.rgba);
    case PaintSpec::Kind::CurrentColor: return solid(s.color);
    case PaintSpec::Kind::ContextFill:
    case PaintSpec::Kind::ContextStroke: {
      // The paint of the element a marker or `use` draws for; nothing outside one.
      if (!context || context_depth > 4) return std::nullopt;
      const Style ctx = *context;
      const bool fill = spec.kind == PaintSpec::Kind::ContextFill;
      const PaintSpec& inner = fill ? ctx.fill : ctx.stroke;
      if (inner.kind == PaintSpec::Kind::ContextFill || inner.kind == PaintSpec::Kind::ContextStroke) return std::nullopt;
      const float lent_opacity = opacity * (fill ? ctx.fill_opacity : ctx.stroke_opacity);
      ++context_depth;
      if (inner.kind != PaintSpec::Kind::Url || !context_geometry) {
        auto p = paint(inner, lent_opacity, ctx, geometry, ctm);
        --context_depth;
        return p;
      }
      // A paint server spans the box of the element it is lent by, in that element's space,
      // carried into this element's space.
      const float saved_scale = paint_scale;
      paint_scale = transform_stretch(context_ctm);
      auto p = paint(inner, lent_opacity, ctx, *context_geometry, context_ctm);
      paint_scale = saved_scale;
      --context_depth;
      const VectorTransform to_own = compose_transforms(invert_transform(ctm), context_ctm);
      const auto carry = [&](PaintXform& x) {
        const VectorTransform m = compose_transforms(to_own, VectorTransform{x[0], x[1], x[2], x[3], x[4], x[5]});
        x = {m[0], m[1], m[2], m[3], m[4], m[5]};
      };
      if (p) {
        if (auto* g = std::get_if<GradientPaint>(&*p)) carry(g->xform);
        else if (auto* pp = std::get_if<PatternPaint>(&*p)) carry(pp->xform);
      }
      return p;
    }
    case PaintSpec::Kind::Url: break;
  }
  pugi::xml_node node = spec.id.empty() ? pugi::xml_node() : lookup(spec.id);
  const auto fallback = [&]() -> std::optional<VectorPaint> {
    if (spec.fallback_current) return solid(s.color);
    if (spec.fallback && (*spec.fallback)[3] != 0) return solid(*spec.fallback);
    return std::nullopt;
  };
  if (!node) return fallback();
  const std::string_view kind = local_name(node);
  if (kind == "pattern") {
    // A pattern that defines no tile (sized by a box without area, of no size, with no
    // content) is no paint server: the fallback stands in.
    bool no_tile = false;
    auto p = pattern(node, spec.id, opacity, geometry, &no_tile);
    if (!p && !error && no_tile) return fallback();
    return p;
  }
  if (kind != "linearGradient" && kind != "radialGradient") return fallback();
  // Attributes and stops may come from the gradients this one refers to (a bounded chain).
  const std::vector<pugi::xml_node> chain = href_chain(node, "gradient", [](const pugi::xml_node& n) {
    return local_name(n) == "linearGradient" || local_name(n) == "radialGradient";
  });
  // The geometry attributes come only from gradients of the same kind; units, spread and
  // transform from any.
  const auto attr = [&](const char* name) -> std::string_view {
    const std::string_view n_name = name;
    const bool shared = n_name == "gradientUnits" || n_name == "spreadMethod" || n_name == "gradientTransform";
    for (const auto& n : chain)
      if (shared || local_name(n) == kind)
        if (auto a = n.attribute(name)) return a.value();
    return {};
  };
  std::vector<ToolGradientStop> stops;
  for (const auto& n : chain) {
    bool any = false;
    for (pugi::xml_node stop : n.children()) {
      if (local_name(stop) != "stop") continue;
      any = true;
      if (!spend_element()) return std::nullopt;
      // currentColor and inherited stop colours come from the gradient's own ancestors.
      Style st = computed(stop, style_in_place(n));
      std::string_view off = svg_trim(stop.attribute("offset").value());
      float offset = 0;
      if (!off.empty()) {
        std::size_t pos = 0;
        offset = svg_read_number(off, pos).value_or(0.0f);
        // A number or a percentage, its sign right after the number; anything else (a length
        // with a unit, "50 %") is no offset.
        const std::string_view unit = off.substr(pos);
        if (unit == "%") offset /= 100.0f;
        else if (!unit.empty()) offset = 0;
      }
      offset = std::clamp(offset, 0.0f, 1.0f);
      if (!stops.empty()) offset = std::max(offset, stops.back().pos);
      ToolGradientStop g;
      g.pos = offset;
      g.color = {st.stop_color[0], st.stop_color[1], st.stop_color[2]};
      g.alpha = static_cast<std::uint8_t>(std::lround(st.stop_color[3] * st.stop_opacity * std::clamp(opacity, 0.0f, 1.0f)));
      stops.push_back(g);
      if (stops.size() > 4096) break;
    }
    if (any) break;
  }
  const bool bbox_units = attr("gradientUnits") != "userSpaceOnUse";
  const auto b = bbox_units ? geometry_bounds(geometry) : std::nullopt;
  // A box without area holds no gradient, not even one of a single colour: the paint's
  // fallback stands in.
  if (bbox_units && (!b || (*b)[2] - (*b)[0] <= 0 || (*b)[3] - (*b)[1] <= 0)) return fallback();
  if (stops.empty()) return std::nullopt;
  if (stops.size() == 1) {
    SolidPaint p;
    p.rgba = {stops[0].color[0], stops[0].color[1], stops[0].color[2], stops[0].alpha};
    return p;
  }
  if (stops.size() > kGradientStopsMax) {
    // The model holds sixteen stops: keep both ends and spread the rest evenly.
    std::vector<ToolGradientStop> kept;
    for (std::size_t i = 0; i < kGradientStopsMax; ++i)
      kept.push_back(stops[i * (stops.size() - 1) / (kGradientStopsMax - 1)]);
    stops = std::move(kept);
  }
  VectorTransform units = kIdentityTransform;
  float pw = viewport_w, ph = viewport_h;
  if (bbox_units) {
    units = {(*b)[2] - (*b)[0], 0, 0, (*b)[3] - (*b)[1], (*b)[0], (*b)[1]};
    pw = ph = 1;
  }
  const auto coord = [&](const char* name, float fallback_value, float percent_of) {
    const std::string_view v = attr(name);
    if (v.empty()) return fallback_value;
    return svg_parse_length(v, percent_of * 100.0f / 100.0f).value_or(fallback_value);
  };
  // Turned about the gradient's own transform-origin, measured in the nearest viewport as a
  // pattern's is (the gradient's units do not change where the origin is).
  const VectorTransform gradient_transform =
      about_origin(svg_parse_transform(attr("gradientTransform")).value_or(kIdentityTransform), style_in_place(node).transform_origin);
  GradientPaint g;
  g.ramp.stops = std::move(stops);
  g.ramp.shape = kind == "radialGradient" ? ToolGradientShape::Radial : ToolGradientShape::Linear;
  const std::string_view spread = attr("spreadMethod");
  g.spread = spread == "reflect" ? GradientSpread::Reflect : spread == "repeat" ? GradientSpread::Repeat : GradientSpread::Pad;
  VectorTransform unit_map;
  if (kind == "linearGradient") {
    const float x1 = coord("x1", 0, pw), y1 = coord("y1", 0, ph), x2 = coord("x2", pw, pw), y2 = coord("y2", 0, ph);
    const float dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) {
      SolidPaint p;
      const auto& last = g.ramp.stops.back();
      p.rgba = {last.color[0], last.color[1], last.color[2], last.alpha};
      return p;
    }
    g.kind = GradientPaintKind::Linear;
    unit_map = {dx, dy, -dy, dx, x1, y1};
  } else {
    const float diag = std::sqrt((pw * pw + ph * ph) / 2.0f);
    const float cx = coord("cx", 0.5f * pw, pw), cy = coord("cy", 0.5f * ph, ph);
    // A negative radius is invalid and leaves the default; zero paints the last stop's colour.
    float r = coord("r", 0.5f * diag, diag);
    if (r < 0) r = 0.5f * diag;
    const float fx = coord("fx", cx, pw), fy = coord("fy", cy, ph);
    if (!(r > 0)) {
      SolidPaint p;
      const auto& last = g.ramp.stops.back();
      p.rgba = {last.color[0], last.color[1], last.color[2], last.alpha};
      return p;
    }
    g.kind = GradientPaintKind::Radial;
    const float fr = coord("fr", 0, diag);
    // A focal circle that is the end circle leaves the ramp no length: nothing is painted.
    if (std::abs(fr - r) <= 1e-6f * r && std::abs(fx - cx) <= 1e-6f * r && std::abs(fy - cy) <= 1e-6f * r)
      return std::nullopt;
    if (fr > r && std::isfinite(fr)) {
      // A focal circle larger than the end circle runs the ramp inwards: the same picture as
      // the ramp reversed from the end circle out to the focal one, which a gradient holds.
      unit_map = {fr, 0, 0, fr, fx, fy};
      g.focal_radius = clamped_focal_radius(r / fr);
      g.focal = {(cx - fx) / fr, (cy - fy) / fr};
      g.ramp.reverse = !g.ramp.reverse;
    } else {
      unit_map = {r, 0, 0, r, cx, cy};
      // The ramp starts on the focal circle; one as large as the gradient itself is kept just
      // inside it, where the ramp still has a length.
      if (fr > 0) g.focal_radius = clamped_focal_radius(fr / r);
      g.focal = {(fx - cx) / r, (fy - cy) / r};
    }
    // A focal point outside the end circle stays there: the ramp is the cone the two circles
    // make, as SVG 2 draws it. One on the circle (to within the rounding of its coordinates)
    // is the cone's limit: nothing is painted beyond the circle's tangent there. The ramp's
    // space is turned to put it on the x axis, where it lies on the circle exactly: a point a
    // rounding outside makes the drawn cone degenerate. One just inside the circle is kept a
    // little further in.
    const float f = std::hypot(g.focal[0], g.focal[1]);
    if (std::abs(f - 1.0f) <= 1e-5f) {
      const float c = g.focal[0] / f, sn = g.focal[1] / f;
      unit_map = compose_transforms(unit_map, VectorTransform{c, sn, -sn, c, 0, 0});
      g.focal = {1, 0};
      g.cone = true;
    } else if (f > 1.0f && std::isfinite(f)) {
      g.cone = true;
    } else if (f > 0.999f) {
      g.focal = {g.focal[0] * 0.999f / f, g.focal[1] * 0.999f / f};
    }
  }
  const VectorTransform m = compose_transforms(units, compose_transforms(gradient_transform, unit_map));
  for (float v : m)
    if (!std::isfinite(v)) return std::nullopt;
  g.xform = {m[0], m[1], m[2], m[3], m[4], m[5]};
  return g;
}

namespace {

// True when a tile of these items needs compositing the tile drawer does not do (it draws
// each object's rows flat, without tiles of its own): opacity or blending of a group or an
// object, or a pattern painted inside the pattern.
bool tile_needs_compositing(const std::vector<SvgItem>& items) {
  for (const SvgItem& item : items) {
    if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
      if (o->opacity < 1 || o->blend != BlendMode::Normal) return true;
      for (const AppearanceItem& row : o->rows)
        if (std::holds_alternative<PatternPaint>(row.paint)) return true;
    } else if (const auto* g = std::get_if<SvgGroup>(&item.payload)) {
      if (g->opacity < 1 || g->blend != BlendMode::Normal || tile_needs_compositing(g->children)) return true;
    }
  }
  return false;
}

}  // namespace

// A transform turned about its transform-origin, measured in the nearest viewport.
VectorTransform Reader::about_origin(const VectorTransform& t, std::string_view origin_text) const {
  if (origin_text.empty() || t == kIdentityTransform) return t;
  const auto o = transform_origin_point(origin_text, viewport_w, viewport_h);
  return compose_transforms(VectorTransform{1, 0, 0, 1, o[0], o[1]},
                            compose_transforms(t, VectorTransform{1, 0, 0, 1, -o[0], -o[1]}));
}

std::optional<VectorPaint> Reader::pattern(const pugi::xml_node& node, const std::string& id, float opacity,
                                           const std::vector<SubPath>& geometry, bool* no_tile) {
  const auto none = [&] {
    if (no_tile) *no_tile = true;
    return std::nullopt;
  };
  // Attributes and content may come from the patterns this one refers to (a bounded chain).
  const std::vector<pugi::xml_node> chain =
      href_chain(node, "pattern", [](const pugi::xml_node& n) { return local_name(n) == "pattern"; });
  const auto attr = [&](const char* name) -> std::string_view {
    for (const auto& n : chain)
      if (auto a = n.attribute(name)) return a.value();
    return {};
  };
  pugi::xml_node content;
  for (const auto& n : chain)
    if (std::any_of(n.children().begin(), n.children().end(),
                    [](const pugi::xml_node& c) { return c.type() == pugi::node_element; })) {
      content = n;
      break;
    }
  if (!content) return none();
  // A pattern drawn inside its own content is no paint server there: the fallback colour, if
  // one is given, stands in.
  if (std::find(patterns_open.begin(), patterns_open.end(), content.internal_object()) != patterns_open.end()) {
    note_reference(counts.cyclic_references, fmt::format("pattern #{}", id));
    return none();
  }
  const auto bounds = geometry_bounds(geometry);
  const bool bbox_units = attr("patternUnits") != "userSpaceOnUse";
  const bool bbox_content = attr("patternContentUnits") == "objectBoundingBox";
  float x, y, w, h;
  if (bbox_units) {
    x = svg_parse_length(attr("x"), 1).value_or(0.0f), y = svg_parse_length(attr("y"), 1).value_or(0.0f);
    w = svg_parse_length(attr("width"), 1).value_or(0.0f), h = svg_parse_length(attr("height"), 1).value_or(0.0f);
    if (!bounds) return none();
    const float bw = (*bounds)[2] - (*bounds)[0], bh = (*bounds)[3] - (*bounds)[1];
    x = (*bounds)[0] + x * bw, y = (*bounds)[1] + y * bh, w *= bw, h *= bh;
  } else {
    x = svg_parse_length(attr("x"), viewport_w).value_or(0.0f), y = svg_parse_length(attr("y"), viewport_h).value_or(0.0f);
    w = svg_parse_length(attr("width"), viewport_w).value_or(0.0f);
    h = svg_parse_length(attr("height"), viewport_h).value_or(0.0f);
  }
  if (!(w > 0) || !(h > 0)) return none();
  // The content's space inside the tile: a viewBox maps onto the tile, else bounding-box
  // content units scale by the box; both are placed at the tile's corner.
  VectorTransform place{1, 0, 0, 1, x, y};
  pugi::xml_node vb_node;
  for (const auto& n : chain)
    if (n.attribute("viewBox")) {
      vb_node = n;
      break;
    }
  if (vb_node && viewbox_size(vb_node)) {
    place = compose_transforms(place, viewbox_transform(vb_node, w, h, attr("preserveAspectRatio")));
  } else if (bbox_content) {
    if (!bounds || !((*bounds)[2] > (*bounds)[0]) || !((*bounds)[3] > (*bounds)[1])) return none();
    place = compose_transforms(place, VectorTransform{(*bounds)[2] - (*bounds)[0], 0, 0, (*bounds)[3] - (*bounds)[1], 0, 0});
  }
  // A tile is drawn one pixel per unit of its size: the tile is kept at the canvas's scale
  // (within the tile size limit) and the paint's placement shrinks it back.
  const VectorTransform pattern_transform =
      about_origin(svg_parse_transform(attr("patternTransform")).value_or(kIdentityTransform), style_in_place(node).transform_origin);
  // A transform that flattens the tile leaves nothing to paint (not a grey stand-in).
  if (!(std::fabs(double(pattern_transform[0]) * pattern_transform[3] - double(pattern_transform[1]) * pattern_transform[2]) >
        1e-12))
    return std::nullopt;
  // Pixels enough for the direction the canvas and the pattern's transform stretch most.
  float k = std::clamp(paint_scale * transform_stretch(pattern_transform), 1.0f / 64, 64.0f);
  k = std::min(k, 2048.0f / std::max(w, h));
  if (!(k > 0) || !std::isfinite(k)) k = 1;
  place = compose_transforms(VectorTransform{k, 0, 0, k, 0, 0}, place);
  for (float v : place)
    if (!std::isfinite(v)) return std::nullopt;
  const std::string key = fmt::format("{}|{}", id, fmt::join(place, ","));
  std::optional<std::size_t> index;
  for (const auto& [cached, i] : pattern_cache)
    if (cached == key) index = i;
  if (!index) {
    if (!enter_reference(content, "pattern")) return std::nullopt;
    patterns_open.push_back(content.internal_object());
    std::vector<SvgItem> items;
    const Style base;
    const Style ps = computed(content, base);
    const float saved_w = viewport_w, saved_h = viewport_h;
    if (vb_node) {
      if (auto vb = viewbox_size(vb_node)) viewport_w = (*vb)[0], viewport_h = (*vb)[1];
    }
    std::vector<SvgImage> pictures;
    for (pugi::xml_node child : content.children()) {
      for (SvgItem& item : element(child, ps, place, 1)) {
        if (auto* image = std::get_if<SvgImage>(&item.payload)) {
          // A symbol holds vector artwork only: the pixels are kept beside it, in the tile's
          // space, for the elements the pattern paints to be drawn as pixels.
          pictures.push_back(std::move(*image));
          continue;
        }
        if (item.kind == SvgItemKind::FolderGroup) item.kind = SvgItemKind::VectorGroup;
        if (auto* o = std::get_if<SvgObject>(&item.payload)) o->transform = compose_transforms(place, o->transform);
        else if (auto* g = std::get_if<SvgGroup>(&item.payload)) g->transform = compose_transforms(place, g->transform);
        items.push_back(std::move(item));
      }
    }
    viewport_w = saved_w, viewport_h = saved_h;
    // Content the tile drawer would draw flat is drawn here into one picture of the whole
    // tile, and the elements this pattern paints come in as pixels.
    if (!items.empty() && tile_needs_compositing(items)) {
      const std::int64_t left = std::llround(x * k), top = std::llround(y * k);
      const std::array<std::int64_t, 4> region{left, top, left + std::int64_t(std::ceil(w * k)),
                                               top + std::int64_t(std::ceil(h * k))};
      SvgFilterPicture drawn;
      if (auto picture = rasterize(items, kIdentityTransform, region, &drawn)) {
        picture->pixels = svg_picture_bytes(drawn, true);
        image_bytes += picture->pixels.size();
        pictures.push_back(std::move(*picture));
        items.clear();
      }
    }
    patterns_open.pop_back();
    leave_reference();
    if (items.empty() && pictures.empty()) {
      ++counts.empty_pattern_fills;
      return std::nullopt;
    }
    index = patterns.size();
    if (!pictures.empty()) pattern_pictures.emplace(*index, std::move(pictures));
    patterns.push_back({id.empty() ? fmt::format("Pattern {}", *index + 1) : id, std::move(items)});
    pattern_cache.emplace_back(key, *index);
  }
  const VectorTransform t = compose_transforms(pattern_transform, VectorTransform{1 / k, 0, 0, 1 / k, 0, 0});
  PatternPaint paint;
  paint.symbol = *index;
  paint.origin = {x * k, y * k};
  paint.size = {w * k, h * k};
  paint.xform = {t[0], t[1], t[2], t[3], t[4], t[5]};
  // A pattern is a container: its own opacity fades the tile's content as one, which is the
  // tile's paint faded.
  paint.opacity = std::clamp(opacity * style_in_place(node).opacity, 0.0f, 1.0f);
  return paint;
}

}  // namespace quoril::svg_read
