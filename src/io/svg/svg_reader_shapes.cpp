// Shapes as vector objects: their fill and stroke rows, strokes unevenly stretched as filled
// outlines, and the markers drawn at their vertices.
#include "io/svg/svg_reader_inside.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <variant>

#include "vector/geometry/outline_stroke.h"
#include "vector/geometry/stroke_dashes.h"

namespace quoril::svg_read {

// The fill and stroke rows of a shape in paint order; false when it paints nothing.
bool Reader::add_paint_rows(SvgObject& object, const Style& s, const VectorTransform& ctm) {
  paint_scale = transform_stretch(ctm);
  // A bounding-box paint spans the element's box: its outline's, or the box a text lays out.
  // The paints' own content (a pattern's shapes) measures by its own outlines.
  struct Restore {
    const std::vector<SubPath>*& at;
    const std::vector<SubPath>* was;
    ~Restore() { at = was; }
  } restore{paint_box, std::exchange(paint_box, nullptr)};
  const std::vector<SubPath>& box = restore.was ? *restore.was : object.subpaths;
  if (in_clip) {
    AppearanceItem row;
    row.kind = AppearanceRowKind::Fill;
    row.paint = SolidPaint{{0, 0, 0, 255}, std::nullopt, 1.0f};
    row.fill_rule = s.clip_rule;
    object.rows.push_back(std::move(row));
    return true;
  }
  if (auto fill = paint(s.fill, s.fill_opacity, s, box, ctm)) {
    AppearanceItem row;
    row.kind = AppearanceRowKind::Fill;
    row.paint = std::move(*fill);
    row.fill_rule = s.fill_rule;
    object.rows.push_back(std::move(row));
  }
  // Dashes all of no length with butt caps draw nothing (a pattern of no length at all is a
  // solid line).
  bool dashes_empty = false;
  if (!s.dash.empty() && s.cap == 0) {
    float total = 0;
    dashes_empty = true;
    for (std::size_t i = 0; i < s.dash.size() * 2; ++i) {
      const float d = s.dash[i % s.dash.size()];
      total += d;
      if (i % 2 == 0 && d > 0) dashes_empty = false;
    }
    dashes_empty = dashes_empty && total > 0;
  }
  if (s.stroke_width > 0 && !dashes_empty)
    if (auto stroke = paint(s.stroke, s.stroke_opacity, s, box, ctm)) {
      // Strokes are drawn in canvas space, so the width carries the transform's scale; a
      // skewed or unevenly scaled stroke takes the average scale.
      const float scale = s.non_scaling_stroke ? 1.0f : transform_scale(ctm);
      AppearanceItem row;
      row.kind = AppearanceRowKind::Stroke;
      row.paint = std::move(*stroke);
      row.width = s.stroke_width * scale;
      row.cap = s.cap;
      row.join = s.join;
      row.miter_limit = s.miter;
      for (float d : s.dash) row.dash.push_back(d * scale);
      row.dash_offset = s.dash_offset * scale;
      // paint-order: stroke puts the stroke under the fill.
      object.rows.insert(s.stroke_first ? object.rows.begin() : object.rows.end(), std::move(row));
    }
  return !object.rows.empty();
}

namespace {

// A sub-path of no length still shows its square caps, as a square of the stroke's width
// aligned with the element's own axes. A stroker cannot tell which way a point faces, so
// it draws none: the point becomes a horizontal segment far shorter than a pixel, whose
// caps make that square.
void square_zero_length_subpaths(SvgObject& object, float stroke_width) {
  if (!std::any_of(object.rows.begin(), object.rows.end(), [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; }))
    return;
  for (SubPath& sp : object.subpaths) {
    if (sp.anchors.empty()) continue;
    const VectorPoint at = sp.anchors.front().pos;
    const bool point = std::all_of(sp.anchors.begin(), sp.anchors.end(), [&](const Anchor& a) {
      return a.pos == at && a.in_handle == at && a.out_handle == at;
    });
    if (!point) continue;
    // Long enough to stay apart from the point in single precision, short enough not to show.
    const float half = std::max(stroke_width * 1e-3f, std::fabs(at[0]) * 1e-6f + 1e-6f);
    const VectorPoint a{at[0] - half, at[1]}, b{at[0] + half, at[1]};
    sp.anchors = {Anchor{a, a, a}, Anchor{b, b, b}};
    sp.closed = false;
  }
}

}  // namespace

std::optional<SvgItem> Reader::shape(const pugi::xml_node& node, std::string_view name, const Style& s,
                                     const VectorTransform& own, const VectorTransform& ctm) {
  SvgObject object;
  object.subpaths = shape_geometry(node, name, commands_left, viewport_w, viewport_h);
  if (commands_left == 0) {
    fail(fmt::format("the SVG did not parse: its path data holds more than {} commands", kSvgPathCommandsMax));
    return std::nullopt;
  }
  if (object.subpaths.empty()) return std::nullopt;
  if (!s.visible) {
    hold_hidden(node, moved_subpaths(object.subpaths, own));
    return std::nullopt;
  }
  const char* id = node.attribute("id").value();
  object.name = *id ? id : "Path";
  object.transform = own;
  object.opacity = s.opacity;
  object.blend = s.blend;
  const bool has_markers = !in_clip && (!s.marker_start.empty() || !s.marker_mid.empty() || !s.marker_end.empty());
  // A pathLength states the length the dash pattern and its offset are measured against: they
  // stretch with the outline's true length over it.
  const Style* paint_style = &s;
  Style measured;
  if (!s.dash.empty()) {
    const std::string_view stated = svg_trim(node.attribute("pathLength").value());
    std::size_t end = 0;
    const std::optional<float> author = svg_read_number(stated, end);
    if (author && end == stated.size() && *author > 0 && std::isfinite(*author)) {
      double length = 0;
      for (const SubPath& sp : object.subpaths) length += dash_outline_length(sp, kIdentityTransform);
      const double k = length / *author;
      if (k > 0 && std::isfinite(k)) {
        measured = s;
        for (float& d : measured.dash) d = float(d * k);
        measured.dash_offset = float(measured.dash_offset * k);
        paint_style = &measured;
      }
    }
  }
  // A polyline of one point is a lone move: a vertex its markers stand on, but nothing that
  // fills or strokes, whatever its caps.
  const bool lone = name == "polyline" && object.subpaths.size() == 1 && object.subpaths[0].anchors.size() == 1;
  const bool painted = !lone && add_paint_rows(object, *paint_style, ctm);
  if (!painted) {
    // An unpainted shape still gives its filter a region to work in, and still carries its
    // markers: they stand on its vertices, sized by its stroke width, whatever paints it.
    if (!filtering.empty() && filtering.back() == node.internal_object()) {
      AppearanceItem row;
      row.kind = AppearanceRowKind::Fill;
      row.paint = SolidPaint{{0, 0, 0, 0}, std::nullopt, 1.0f};
      object.rows.push_back(std::move(row));
    } else if (!has_markers) {
      // Unpainted, it still counts in the bounding box of a group around it.
      hold_hidden(node, moved_subpaths(object.subpaths, own));
      return std::nullopt;
    }
  }
  // Markers stand on the vertices of the shape as drawn before any dash opens it; a basic
  // shape's are those of its equivalent path (corners and arc ends, a circle's four quarters).
  std::vector<SubPath> marker_geometry = object.subpaths;
  // A dashed closed outline runs its pattern from the start point, where the renderer would
  // fit whole cycles to it: the outline is opened there, which draws the dashes with the
  // pattern as the file gives it. With butt caps that is the same picture; with round or
  // square ones a dash across the start ends in two caps there rather than in a join.
  if (!stroke_dash_lengths(s.dash).empty() && !in_clip &&
      std::any_of(object.rows.begin(), object.rows.end(), [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; }))
    for (SubPath& sp : object.subpaths) {
      if (!sp.closed || sp.anchors.size() < 2) continue;
      Anchor end = sp.anchors.front();
      end.out_handle = end.pos;
      sp.anchors.front().in_handle = sp.anchors.front().pos;
      sp.anchors.push_back(end);
      sp.closed = false;
    }
  const std::string object_name = object.name;
  const std::vector<SubPath> own_geometry = object.subpaths;
  const bool shows = !object.rows.empty();
  if (s.cap == 2 && !in_clip) square_zero_length_subpaths(object, s.stroke_width);
  SvgItem item = outline_uneven_stroke(std::move(object), *id != 0, s, ctm);
  vector_objects += item.kind == SvgItemKind::VectorGroup ? 2 : 1;
  // An own clip path or mask wraps the object in a group that carries it.
  std::vector<SvgItem> items;
  items.push_back(std::move(item));
  bool marked_in_pixels = false;
  if (has_markers) {
    std::vector<std::vector<std::uint8_t>> inside_arcs;
    if (name == "path") {
      // Read once more for where its arcs were divided (the first reading spent the budget)
      // and with its lone moves, which are vertices too.
      std::vector<SubPath> again;
      std::uint64_t budget = kSvgPathCommandsMax;
      svg_parse_path_data(node.attribute("d").value(), again, budget, &inside_arcs, LoneMoves::Keep);
      marker_geometry = std::move(again);
    }
    std::vector<SvgItem> drawn = markers(marker_geometry, s, own, ctm, 1, &inside_arcs);
    if (error) return std::nullopt;
    marked_in_pixels = has_image(drawn);
    if (!shows && drawn.empty()) {
      hold_hidden(node, moved_subpaths(own_geometry, own));
      return std::nullopt;
    }
    if (!drawn.empty()) {
      // The element's opacity and blend go on a group so the shape and its markers blend as one.
      SvgGroup group;
      group.name = object_name;
      SvgItem& shape_item = items.front();
      if (auto* o = std::get_if<SvgObject>(&shape_item.payload)) {
        group.opacity = o->opacity, group.blend = o->blend;
        o->opacity = 1, o->blend = BlendMode::Normal;
      } else if (auto* g = std::get_if<SvgGroup>(&shape_item.payload)) {
        group.opacity = g->opacity, group.blend = g->blend;
        g->opacity = 1, g->blend = BlendMode::Normal;
      }
      // Markers painted under the fill or the stroke split the shape into what goes under
      // them and what goes over them.
      std::vector<SvgItem> over;
      if (s.markers_after < 2)
        if (auto* o = std::get_if<SvgObject>(&shape_item.payload)) {
          const AppearanceRowKind first = s.stroke_first ? AppearanceRowKind::Stroke : AppearanceRowKind::Fill;
          SvgObject upper;
          upper.name = o->name, upper.transform = o->transform, upper.subpaths = o->subpaths;
          for (AppearanceItem& row : o->rows)
            if (s.markers_after == 0 || row.kind != first) upper.rows.push_back(std::move(row));
          std::erase_if(o->rows, [&](const AppearanceItem& row) { return s.markers_after == 0 || row.kind != first; });
          if (!upper.rows.empty()) over.push_back(SvgItem{shape_item.kind, std::move(upper)});
          if (o->rows.empty()) items.clear();
        }
      if (!shows) items.clear();
      group.children = std::move(items);
      for (SvgItem& m : drawn) group.children.push_back(std::move(m));
      for (SvgItem& m : over) group.children.push_back(std::move(m));
      items.clear();
      items.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(group)});
    }
  }
  if (!in_clip && (paints_pictures(items) || marked_in_pixels))
    return patterned_pixels(std::move(items), s, compose_transforms(ctm, invert_transform(own)), ctm, own_geometry,
                            marked_in_pixels ? counts.markers_flattened : counts.patterns_flattened);
  if (!apply_clips(items, s, own, ctm, own_geometry, object_name) || items.empty()) return std::nullopt;
  return std::move(items.front());
}

bool Reader::paints_pictures(const std::vector<SvgItem>& items) const {
  for (const SvgItem& item : items) {
    if (const auto* o = std::get_if<SvgObject>(&item.payload)) {
      for (const AppearanceItem& row : o->rows)
        if (const auto* p = std::get_if<PatternPaint>(&row.paint); p && pattern_pictures.contains(std::size_t(p->symbol)))
          return true;
    } else if (const auto* g = std::get_if<SvgGroup>(&item.payload); g && paints_pictures(g->children)) {
      return true;
    }
  }
  return false;
}

namespace {

struct MarkerVertex {
  VectorPoint at;
  std::optional<std::array<float, 2>> in, out;  // directions arriving and leaving
};

std::optional<std::array<float, 2>> marker_direction(std::initializer_list<std::array<float, 2>> candidates) {
  for (const auto& d : candidates)
    if (std::fabs(d[0]) > 1e-6f || std::fabs(d[1]) > 1e-6f) return d;
  return std::nullopt;
}

std::array<float, 2> marker_delta(VectorPoint a, VectorPoint b) { return {b[0] - a[0], b[1] - a[1]}; }

// The vertices of the path data with the directions of the segments that meet there; a
// closed sub-path ends with a vertex back at its start. A sub-path's first vertex has only the
// direction out of it and the vertex closing it only the one in, closed or not.
std::vector<MarkerVertex> marker_vertices(const std::vector<SubPath>& geometry,
                                          const std::vector<std::vector<std::uint8_t>>* inside_arcs) {
  std::vector<MarkerVertex> out;
  for (std::size_t path = 0; path < geometry.size(); ++path) {
    const SubPath& sp = geometry[path];
    const std::size_t n = sp.anchors.size();
    if (n == 0) continue;
    // Anchors an arc was divided at are no vertices.
    const std::vector<std::uint8_t>* inside =
        inside_arcs && path < inside_arcs->size() && (*inside_arcs)[path].size() == n ? &(*inside_arcs)[path] : nullptr;
    const auto seg_start = [&](std::size_t i) {
      const Anchor& a = sp.anchors[i];
      const Anchor& b = sp.anchors[(i + 1) % n];
      return marker_direction({marker_delta(a.pos, a.out_handle), marker_delta(a.pos, b.in_handle), marker_delta(a.pos, b.pos)});
    };
    const auto seg_end = [&](std::size_t i) {
      const Anchor& a = sp.anchors[i];
      const Anchor& b = sp.anchors[(i + 1) % n];
      return marker_direction({marker_delta(b.in_handle, b.pos), marker_delta(a.out_handle, b.pos), marker_delta(a.pos, b.pos)});
    };
    const std::size_t segments = sp.closed ? n : n - 1;
    // A zero-length segment takes its directions from the segments around it: its start the
    // next segment's that has one (else the previous end), its end the other way round.
    using Direction = std::optional<std::array<float, 2>>;
    std::vector<Direction> own_starts(segments), own_ends(segments);
    for (std::size_t i = 0; i < segments; ++i) own_starts[i] = seg_start(i), own_ends[i] = seg_end(i);
    std::vector<Direction> starts = own_starts, ends = own_ends;
    for (std::size_t i = 0; i < segments; ++i) {
      for (std::size_t j = i + 1; j < segments && !starts[i]; ++j) starts[i] = own_starts[j];
      for (std::size_t j = i; j-- > 0 && !starts[i];) starts[i] = own_ends[j];
      for (std::size_t j = i; j-- > 0 && !ends[i];) ends[i] = own_ends[j];
      for (std::size_t j = i + 1; j < segments && !ends[i]; ++j) ends[i] = own_starts[j];
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (inside && (*inside)[i]) continue;
      MarkerVertex v;
      v.at = sp.anchors[i].pos;
      if (i > 0) v.in = ends[i - 1];
      if (i < segments) v.out = starts[i];
      out.push_back(v);
    }
    if (sp.closed && n > 1) {
      MarkerVertex v;
      v.at = sp.anchors[0].pos;
      v.in = ends[n - 1];
      out.push_back(v);
    }
  }
  return out;
}

float marker_angle(const MarkerVertex& v) {
  const auto angle = [](const std::array<float, 2>& d) { return std::atan2(d[1], d[0]); };
  if (v.in && v.out) {
    const float a = angle(*v.in), b = angle(*v.out);
    float diff = b - a;
    while (diff > std::numbers::pi_v<float>) diff -= 2 * std::numbers::pi_v<float>;
    while (diff < -std::numbers::pi_v<float>) diff += 2 * std::numbers::pi_v<float>;
    return a + diff / 2;
  }
  if (v.in) return angle(*v.in);
  if (v.out) return angle(*v.out);
  return 0;
}

}  // namespace

// The markers on the vertices of a shape, as groups in the shape's parent space: each marker's
// content placed at its reference point, turned by its orientation, scaled by the stroke
// width, clipped to its viewport.
std::vector<SvgItem> Reader::markers(const std::vector<SubPath>& geometry, const Style& s, const VectorTransform& own,
                                     const VectorTransform& ctm, std::uint32_t depth,
                                     const std::vector<std::vector<std::uint8_t>>* inside_arcs) {
  std::vector<SvgItem> out;
  const std::vector<MarkerVertex> vertices = marker_vertices(geometry, inside_arcs);
  if (vertices.empty()) return out;
  const VectorTransform parent_ctm = compose_transforms(ctm, invert_transform(own));
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const std::string& id = i == 0 ? s.marker_start : i + 1 == vertices.size() ? s.marker_end : s.marker_mid;
    if (id.empty()) continue;
    const pugi::xml_node marker = lookup(id);
    if (!marker || local_name(marker) != "marker") continue;
    const auto len = [&](const char* attr, float fallback) {
      const std::string_view v = marker.attribute(attr).value();
      return v.empty() ? fallback : svg_parse_length(v, viewport_w).value_or(fallback);
    };
    const float mw = len("markerWidth", 3), mh = len("markerHeight", 3);
    if (!(mw > 0) || !(mh > 0)) continue;
    const std::string_view orient = svg_trim(marker.attribute("orient").value());
    float angle = 0;
    if (orient == "auto" || orient == "auto-start-reverse") {
      angle = marker_angle(vertices[i]);
      if (orient == "auto-start-reverse" && i == 0) angle += std::numbers::pi_v<float>;
    } else if (!orient.empty()) {
      std::size_t pos = 0;
      float degrees = svg_read_number(orient, pos).value_or(0.0f);
      const std::string_view unit = orient.substr(pos);
      if (unit == "rad") degrees *= 180.0f / std::numbers::pi_v<float>;
      else if (unit == "grad") degrees *= 0.9f;
      else if (unit == "turn") degrees *= 360.0f;
      angle = degrees * std::numbers::pi_v<float> / 180.0f;
    }
    const bool stroke_units = std::string_view(marker.attribute("markerUnits").value()) != "userSpaceOnUse";
    const float scale = stroke_units ? s.stroke_width : 1.0f;
    if (!(scale > 0)) continue;
    const VectorTransform view = viewbox_transform(marker, mw, mh);
    // The reference point may name a side or the middle of the marker's box (its viewBox, or
    // without one its own width and height), and a percentage is of that box's width or height.
    auto box = viewbox_numbers(marker);
    if (box && !((*box)[2] > 0 && (*box)[3] > 0)) box.reset();
    const auto ref_at = [&](const char* attr, float origin, float extent, std::string_view low, std::string_view high) {
      const std::string_view v = svg_trim(marker.attribute(attr).value());
      if (v == low) return origin;
      if (v == "center") return origin + extent / 2;
      if (v == high) return origin + extent;
      return v.empty() ? 0.0f : svg_parse_length(v, extent).value_or(0.0f);
    };
    const VectorPoint ref = apply_transform(view, VectorPoint{ref_at("refX", box ? (*box)[0] : 0, box ? (*box)[2] : mw, "left", "right"),
                                                              ref_at("refY", box ? (*box)[1] : 0, box ? (*box)[3] : mh, "top", "bottom")});
    const float c = std::cos(angle), sn = std::sin(angle);
    const VectorPoint at = apply_transform(own, vertices[i].at);
    // The shape's own transform turns and scales the marker too.
    const VectorTransform own_linear{own[0], own[1], own[2], own[3], 0, 0};
    VectorTransform place = compose_transforms(VectorTransform{1, 0, 0, 1, at[0], at[1]},
                               compose_transforms(own_linear, VectorTransform{c * scale, sn * scale, -sn * scale, c * scale, 0, 0}));
    place = compose_transforms(place, VectorTransform{1, 0, 0, 1, -ref[0], -ref[1]});
    const Style ms = style_in_place(marker);
    const VectorTransform content_ctm = compose_transforms(compose_transforms(parent_ctm, place), view);
    if (!enter_reference(marker, "marker")) continue;  // a marker drawn inside itself
    const Style lent = lent_paints(s);
    const Style* saved = context;
    const std::vector<SubPath>* saved_geometry = context_geometry;
    const VectorTransform saved_ctm = context_ctm;
    context = &lent, context_geometry = &geometry, context_ctm = ctm;
    const float saved_w = viewport_w, saved_h = viewport_h;
    if (auto vb = viewbox_size(marker)) viewport_w = (*vb)[0], viewport_h = (*vb)[1];
    std::vector<SvgItem> content;
    for (pugi::xml_node child : marker.children())
      for (SvgItem& item : element(child, ms, content_ctm, depth + 1)) content.push_back(std::move(item));
    viewport_w = saved_w, viewport_h = saved_h;
    context = saved, context_geometry = saved_geometry, context_ctm = saved_ctm;
    // Two markers that each draw the other: the one written first keeps the other inside
    // it, and the other leaves it out, so each looks the same wherever it stands.
    const bool drop = marker_opens.back().draws_enclosing &&
                      marker.offset_debug() < marker_opens[marker_opens.size() - 2].marker.offset_debug();
    leave_reference();
    if (error) return {};
    if (content.empty() || drop) continue;
    for (SvgItem& item : content) {
      if (auto* o = std::get_if<SvgObject>(&item.payload)) o->transform = compose_transforms(view, o->transform);
      else if (auto* g = std::get_if<SvgGroup>(&item.payload)) g->transform = compose_transforms(view, g->transform);
    }
    if (has_image(content)) {
      // Content drawn as pictures (a mask, a filter, an image) cannot stand in a vector group:
      // the marker becomes pixels where it stands.
      std::optional<SvgObject> box;
      if (ms.clips_overflow) {
        const auto [x0, y0, x1, y1] = viewport_clip_box(ms, mw, mh);
        box = rect_clip(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
      }
      if (auto picture = marker_pixels(content, compose_transforms(parent_ctm, place), box, ms.opacity))
        out.push_back(std::move(*picture));
      continue;
    }
    SvgGroup group;
    group.name = id;
    group.transform = place;
    // A marker is a container: its own opacity fades its content as one.
    group.opacity = ms.opacity;
    if (ms.clips_overflow) {
      const auto [x0, y0, x1, y1] = viewport_clip_box(ms, mw, mh);
      group.clip = rect_clip(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
    }
    group.children = std::move(content);
    out.push_back(SvgItem{SvgItemKind::VectorGroup, std::move(group)});
  }
  return out;
}

namespace {

// True when a corner of the sub-paths turns sharper than a miter of `limit` reaches.
bool passes_miter_limit(const std::vector<SubPath>& geometry, float limit) {
  const auto direction = [](VectorPoint from, VectorPoint to) -> std::optional<std::array<double, 2>> {
    const double dx = double(to[0]) - from[0], dy = double(to[1]) - from[1], l = std::hypot(dx, dy);
    if (!(l > 1e-9)) return std::nullopt;
    return std::array<double, 2>{dx / l, dy / l};
  };
  for (const SubPath& sp : geometry) {
    const std::size_t n = sp.anchors.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (!sp.closed && (i == 0 || i + 1 == n)) continue;
      const Anchor& a = sp.anchors[i];
      const Anchor& before = sp.anchors[(i + n - 1) % n];
      const Anchor& after = sp.anchors[(i + 1) % n];
      auto in = direction(a.in_handle, a.pos);
      if (!in) in = direction(before.out_handle, a.pos);
      if (!in) in = direction(before.pos, a.pos);
      auto out = direction(a.pos, a.out_handle);
      if (!out) out = direction(a.pos, after.in_handle);
      if (!out) out = direction(a.pos, after.pos);
      if (!in || !out) continue;
      const double cos_half = std::sqrt(std::max(0.0, (1 + (*in)[0] * (*out)[0] + (*in)[1] * (*out)[1]) / 2));
      if (cos_half < 1 - 1e-9 && (cos_half <= 1e-9 || 1 / cos_half > limit)) return true;
    }
  }
  return false;
}

}  // namespace

namespace {

constexpr std::size_t kDashPiecesMax = 65536;  // dashes one stroke is outlined as, past which it is drawn approximately

// The dashes of `subpaths` in their own space, where SVG measures the pattern: each an open
// run of chords (a curve flattened into 32), the pattern `offset` into its cycle at each
// sub-path's start. A dash of no length keeps a direction for its caps. None past
// kDashPiecesMax dashes.
std::optional<std::vector<SubPath>> dash_pieces(const std::vector<SubPath>& subpaths, const std::vector<double>& dash,
                                                double offset) {
  double cycle = 0;
  for (const double d : dash) cycle += d;
  if (!(cycle > 0) || !std::isfinite(cycle) || !std::isfinite(offset)) return std::nullopt;
  std::vector<SubPath> out;
  const auto point = [](VectorPoint p) { return Anchor{p, p, p}; };
  for (const SubPath& sp : subpaths) {
    const std::size_t n = sp.anchors.size();
    if (n < 2) continue;
    std::vector<VectorPoint> pts{sp.anchors[0].pos};
    const std::size_t segments = sp.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const Anchor& a = sp.anchors[i];
      const Anchor& b = sp.anchors[(i + 1) % n];
      const bool straight = a.out_handle == a.pos && b.in_handle == b.pos;
      const int steps = straight ? 1 : 32;
      for (int k = 1; k <= steps; ++k) {
        const float t = float(k) / float(steps), u = 1 - t;
        VectorPoint q;
        for (int c = 0; c < 2; ++c)
          q[c] = u * u * u * a.pos[c] + 3 * u * u * t * a.out_handle[c] + 3 * u * t * t * b.in_handle[c] + t * t * t * b.pos[c];
        pts.push_back(q);
      }
    }
    double phase = std::fmod(offset, cycle);
    if (phase < 0) phase += cycle;
    std::size_t index = 0;
    for (std::size_t guard = 0; phase >= dash[index] && guard < dash.size(); ++guard) {
      phase -= dash[index];
      index = (index + 1) % dash.size();
    }
    double left = std::max(0.0, dash[index] - phase);
    bool on = index % 2 == 0;
    SubPath piece;
    VectorPoint heading{1, 0};
    const auto finish = [&] {
      if (piece.anchors.size() == 1) {
        const VectorPoint p = piece.anchors[0].pos;
        piece.anchors.push_back(point({p[0] + heading[0] * 1e-3f, p[1] + heading[1] * 1e-3f}));
      }
      if (piece.anchors.size() >= 2) out.push_back(std::move(piece));
      piece = {};
    };
    if (on) piece.anchors.push_back(point(pts[0]));
    for (std::size_t k = 1; k < pts.size(); ++k) {
      const VectorPoint p = pts[k - 1], q = pts[k];
      const double length = std::hypot(double(q[0] - p[0]), double(q[1] - p[1]));
      if (!(length > 0)) continue;
      heading = {float((q[0] - p[0]) / length), float((q[1] - p[1]) / length)};
      double at = 0;
      while (length - at > left) {
        at += left;
        const float f = float(at / length);
        const VectorPoint m{p[0] + (q[0] - p[0]) * f, p[1] + (q[1] - p[1]) * f};
        if (on) {
          piece.anchors.push_back(point(m));
          finish();
          if (out.size() > kDashPiecesMax) return std::nullopt;
        } else {
          piece.anchors = {point(m)};
        }
        on = !on;
        index = (index + 1) % dash.size();
        left = dash[index];
      }
      left -= length - at;
      if (on) piece.anchors.push_back(point(q));
    }
    if (on) finish();
  }
  if (out.size() > kDashPiecesMax) return std::nullopt;
  return out;
}

}  // namespace

// One stroke width cannot follow a stroke through a transform that stretches unevenly, so
// a plain stroke under one becomes a filled outline of its exact shape; so does a stroke
// whose clipped miters a stroke row cannot hold. The object keeps its fill (if any) beside
// the outline, in paint order, inside a group named after it.
SvgItem Reader::outline_uneven_stroke(SvgObject object, bool has_id, const Style& s, const VectorTransform& ctm) {
  const bool stroked = std::any_of(object.rows.begin(), object.rows.end(),
                                   [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; });
  const auto keep = [&] {
    if (stroked && s.stroke_opacity > 0 && !s.non_scaling_stroke && !uniform_transform(ctm)) ++counts.strokes_approximated;
    return SvgItem{SvgItemKind::Path, std::move(object)};
  };
  // A non-scaling stroke has its one width on the canvas already, whatever the transform.
  if (outline != SvgOutlineStrokes::Yes || !stroked || !(s.stroke_opacity > 0) || !(s.stroke_width > 0) ||
      s.non_scaling_stroke)
    return keep();
  const bool clipped_miters = s.miter_clip && passes_miter_limit(object.subpaths, s.miter);
  const bool uneven = transform_axis_ratio(ctm) > 1.05;
  if (!uneven && !clipped_miters) return keep();
  // A dashed stroke is measured along the path in its own space, so through an uneven
  // transform each dash stretches with it: the dashes are cut there, then outlined.
  const auto stroke_row = std::find_if(object.rows.begin(), object.rows.end(),
                                       [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; });
  // The row holds its width and dashes on the canvas's average scale; the path's own space
  // measures them unscaled.
  const double unscale = stroke_row->width > 0 ? double(s.stroke_width) / stroke_row->width : 1.0;
  std::vector<double> dash = stroke_dash_lengths(stroke_row->dash);
  for (double& d : dash) d *= unscale;
  if (!dash.empty() && !uneven) return keep();
  // The geometry is in the path's own coordinates, so the outline takes the unscaled width.
  VectorObject own;
  if (dash.empty()) {
    own.subpaths = object.subpaths;
  } else if (auto pieces = dash_pieces(object.subpaths, dash, stroke_row->dash_offset * unscale)) {
    if (pieces->empty()) return keep();
    own.subpaths = std::move(*pieces);
  } else {
    return keep();
  }
  std::vector<SubPath> outline_geometry =
      outline_stroke_geometry(own, s.cap, s.miter_clip ? std::uint8_t(3) : s.join, s.stroke_width, s.miter);
  if (outline_geometry.empty()) return keep();

  SvgObject outline;
  outline.subpaths = std::move(outline_geometry);
  outline.transform = object.transform;
  for (const AppearanceItem& row : object.rows) {
    if (row.kind != AppearanceRowKind::Stroke) continue;
    AppearanceItem fill;
    fill.kind = AppearanceRowKind::Fill;
    fill.paint = clone_paint(row.paint);
    fill.fill_rule = 0;
    fill.visible = row.visible;
    outline.rows.push_back(std::move(fill));
  }
  if (!uneven) {
    ++counts.strokes_clipped;
  } else {
    ++counts.strokes_outlined;
    if (has_id && counts.outlined_names.size() < 8) counts.outlined_names.push_back(object.name);
  }
  std::erase_if(object.rows, [](const AppearanceItem& r) { return r.kind == AppearanceRowKind::Stroke; });
  if (object.rows.empty()) {
    outline.name = object.name;
    outline.opacity = object.opacity;
    outline.blend = object.blend;
    return SvgItem{SvgItemKind::Path, std::move(outline)};
  }
  // The element's opacity and blend go on the group so fill and outline blend as one.
  SvgGroup group;
  group.name = object.name;
  group.opacity = object.opacity;
  group.blend = object.blend;
  object.opacity = 1.0f;
  object.blend = BlendMode::Normal;
  outline.name = fmt::format("{} (stroke)", object.name);
  SvgItem fill_item{SvgItemKind::Path, std::move(object)};
  SvgItem outline_item{SvgItemKind::Path, std::move(outline)};
  if (s.stroke_first) std::swap(fill_item, outline_item);
  group.children.push_back(std::move(fill_item));
  group.children.push_back(std::move(outline_item));
  return SvgItem{SvgItemKind::VectorGroup, std::move(group)};
}

}  // namespace quoril::svg_read
