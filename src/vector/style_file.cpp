// Index: writers (scene, paints, ramps, side tables, advanced part, root), readers (same
// order), text layout checks, load_style_file.
#include "vector/style_file.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <unordered_set>
#include "common/fixed_error_texts.h"

#include "vector/reidentify.h"
#include "vector/style_json.h"
#include "vector/text_layouts.h"
#include "vector/tree_walk.h"
#include "vector/vector_wire.h"

namespace quoril {

namespace {

constexpr std::uint64_t kU8 = 255, kU16 = 65535, kU32 = 4294967295u, kU64 = ~std::uint64_t{0};
constexpr std::array<std::string_view, 5> kShapeNames{"Linear", "Radial", "Reflected", "Conical", "Diamond"};

// ---- writers -------------------------------------------------------------------------------

void floats(JsonOut& o, const float* v, std::size_t n) {
  o.begin_array();
  for (std::size_t i = 0; i < n; ++i) o.f32(v[i]);
  o.end_array();
}
template <std::size_t N>
void floats(JsonOut& o, std::string_view key, const std::array<float, N>& v) {
  o.key(key);
  floats(o, v.data(), N);
}
void bytes(JsonOut& o, const std::uint8_t* v, std::size_t n) {
  o.begin_array();
  for (std::size_t i = 0; i < n; ++i) o.u64(v[i]);
  o.end_array();
}
void opt_u64(JsonOut& o, std::string_view key, const std::optional<std::uint64_t>& v) {
  o.key(key);
  if (v)
    o.u64(*v);
  else
    o.null();
}
void field(JsonOut& o, std::string_view key, std::uint64_t v) {
  o.key(key);
  o.u64(v);
}
void field_f(JsonOut& o, std::string_view key, float v) {
  o.key(key);
  o.f32(v);
}
void field_b(JsonOut& o, std::string_view key, bool v) {
  o.key(key);
  o.boolean(v);
}
void field_s(JsonOut& o, std::string_view key, std::string_view v) {
  o.key(key);
  o.string(v);
}
template <class T, class F>
void list(JsonOut& o, std::string_view key, const std::vector<T>& items, F write) {
  o.key(key);
  o.begin_array();
  for (const T& item : items) write(o, item);
  o.end_array();
}
void points(JsonOut& o, std::string_view key, const std::vector<Vec2f>& pts) {
  list(o, key, pts, [](JsonOut& j, const Vec2f& p) { floats(j, p.data(), 2); });
}

void write_ramp(JsonOut& o, const ToolGradient& g) {
  o.key("ramp");
  o.begin_object();
  list(o, "stops", g.stops, [](JsonOut& j, const ToolGradientStop& s) {
    j.begin_object();
    field_f(j, "pos", s.pos);
    j.key("color");
    bytes(j, s.color.data(), 3);
    field(j, "alpha", s.alpha);
    field_b(j, "use_main", s.use_main);
    j.end_object();
  });
  field_s(o, "shape", kShapeNames[std::min<std::size_t>(std::size_t(g.shape), kShapeNames.size() - 1)]);
  field_b(o, "reverse", g.reverse);
  field_b(o, "dither", g.dither);
  o.end_object();
}

void write_paint(JsonOut& o, const PaintWire& paint) {
  o.key("paint");
  if (const auto* s = std::get_if<PaintSolid>(&paint)) {
    o.begin_object();
    o.key("Solid");
    o.begin_object();
    o.key("rgba");
    bytes(o, s->rgba.data(), 4);
    opt_u64(o, "swatch", s->swatch);
    field_f(o, "tint", s->tint);
    o.end_object();
    o.end_object();
  } else if (const auto* g = std::get_if<PaintGradient>(&paint)) {
    o.begin_object();
    o.key("Gradient");
    o.begin_object();
    write_ramp(o, g->ramp);
    field(o, "kind", g->kind);
    floats(o, "xform", g->xform);
    floats(o, "focal", g->focal);
    o.end_object();
    o.end_object();
  } else {
    o.string("None");
  }
}

void write_live(JsonOut& o, const LiveShapeWire& live) {
  o.begin_object();
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, LiveRect>) {
          o.key("Rect");
          o.begin_object();
          field_f(o, "w", s.w);
          field_f(o, "h", s.h);
          floats(o, "corner", s.corner);
        } else if constexpr (std::is_same_v<S, LiveEllipse>) {
          o.key("Ellipse");
          o.begin_object();
          field_f(o, "rx", s.rx);
          field_f(o, "ry", s.ry);
        } else if constexpr (std::is_same_v<S, LivePolygon>) {
          o.key("Polygon");
          o.begin_object();
          field(o, "sides", s.sides);
          field_f(o, "radius", s.radius);
          field_f(o, "corner", s.corner);
        } else if constexpr (std::is_same_v<S, LiveStar>) {
          o.key("Star");
          o.begin_object();
          field(o, "points", s.points);
          field_f(o, "r_outer", s.r_outer);
          field_f(o, "r_inner", s.r_inner);
          field_f(o, "corner", s.corner);
        } else {
          o.key("Line");
          o.begin_object();
          field_f(o, "len", s.len);
        }
        o.end_object();
      },
      live);
  o.end_object();
}

void write_object(JsonOut& o, const ObjectWire& w) {
  o.begin_object();
  field(o, "id", w.id);
  list(o, "subpaths", w.subpaths, [](JsonOut& j, const SubPathWire& sp) {
    j.begin_object();
    list(j, "anchors", sp.anchors, [](JsonOut& k, const AnchorWire& a) {
      k.begin_object();
      floats(k, "pos", a.pos);
      floats(k, "in_handle", a.in_handle);
      floats(k, "out_handle", a.out_handle);
      field(k, "kind", a.kind);
      k.end_object();
    });
    field_b(j, "closed", sp.closed);
    j.end_object();
  });
  o.key("appearance");
  o.begin_object();
  list(o, "rows", w.appearance.rows, [](JsonOut& j, const AppearanceRow& row) {
    j.begin_object();
    if (const auto* f = std::get_if<FillWire>(&row)) {
      j.key("Fill");
      j.begin_object();
      write_paint(j, f->paint);
      field(j, "rule", f->rule);
      field_b(j, "visible", f->visible);
    } else {
      const auto& s = std::get<StrokeWire>(row);
      j.key("Stroke");
      j.begin_object();
      write_paint(j, s.paint);
      field_f(j, "width", s.width);
      field(j, "cap", s.cap);
      field(j, "join", s.join);
      field_f(j, "miter_limit", s.miter_limit);
      field(j, "align", s.align);
      list(j, "dash", s.dash, [](JsonOut& k, float d) { k.f32(d); });
      field_f(j, "dash_offset", s.dash_offset);
      field_b(j, "visible", s.visible);
      if (s.width_profile)
        points(j, "width_profile", *s.width_profile);
      else {
        j.key("width_profile");
        j.null();
      }
      opt_u64(j, "start_arrow", s.start_arrow);
      opt_u64(j, "end_arrow", s.end_arrow);
    }
    j.end_object();
    j.end_object();
  });
  field_f(o, "opacity", w.appearance.opacity);
  field(o, "blend", w.appearance.blend);
  o.end_object();
  floats(o, "transform", w.transform);
  o.key("live");
  if (w.live)
    write_live(o, *w.live);
  else
    o.null();
  field_s(o, "name", w.name);
  field_b(o, "locked", w.locked);
  field_b(o, "hidden", w.hidden);
  o.end_object();
}

void write_node_list(JsonOut& o, std::string_view key, const std::vector<Shadow>& nodes) {
  list(o, key, nodes, [](JsonOut& j, const Shadow& n) {
    j.begin_object();
    if (const auto* obj = std::get_if<ObjectWire>(&n.node)) {
      j.key("Object");
      write_object(j, *obj);
    } else {
      const auto& g = std::get<ShadowGroup>(n.node);
      j.key("Group");
      j.begin_object();
      field(j, "id", g.id);
      write_node_list(j, "children", g.children);
      field_s(j, "name", g.name);
      field_b(j, "locked", g.locked);
      field_b(j, "hidden", g.hidden);
      floats(j, "transform", g.transform);
      j.end_object();
    }
    j.end_object();
  });
}

void write_symbol_data(JsonOut& o, const SymbolData& d) {
  o.begin_object();
  field(o, "id", d.id);
  field_s(o, "name", d.name);
  write_node_list(o, "scene", d.scene);
  list(o, "corners", d.corners, [](JsonOut& j, const GraphicCorner& e) {
    j.begin_object();
    field(j, "obj_id", e.obj_id);
    field(j, "sub", e.sub);
    field(j, "anchor", e.anchor);
    field_f(j, "radius", e.radius);
    j.end_object();
  });
  list(o, "clips", d.clips, [](JsonOut& j, std::uint64_t id) { j.u64(id); });
  list(o, "gradient_spreads", d.gradient_spreads, [](JsonOut& j, const GradientSpreadData& e) {
    j.begin_object();
    field(j, "obj_id", e.obj_id);
    field(j, "row", e.row);
    field(j, "spread", e.spread);
    j.end_object();
  });
  list(o, "anchor_kinds", d.anchor_kinds, [](JsonOut& j, const AnchorKindData& e) {
    j.begin_object();
    field(j, "obj_id", e.obj_id);
    field(j, "sub", e.sub);
    field(j, "anchor", e.anchor);
    field(j, "kind", e.kind);
    j.end_object();
  });
  list(o, "group_composites", d.group_composites, [](JsonOut& j, const GroupCompositeData& e) {
    j.begin_object();
    field(j, "group_id", e.group_id);
    field_f(j, "opacity", e.opacity);
    field(j, "blend", e.blend);
    field_b(j, "isolate", e.isolate);
    j.end_object();
  });
  list(o, "live_arcs", d.live_arcs, [](JsonOut& j, const LiveArcData& e) {
    j.begin_object();
    field(j, "obj_id", e.obj_id);
    for (auto [k, v] : {std::pair{"cx", e.cx}, {"cy", e.cy}, {"rx", e.rx}, {"ry", e.ry}, {"start", e.start}, {"end", e.end}})
      field_f(j, k, v);
    field(j, "mode", e.mode);
    j.end_object();
  });
  list(o, "clone_links", d.clone_links, [](JsonOut& j, const CloneLinkData& e) {
    j.begin_object();
    field(j, "obj_id", e.first);
    field(j, "source_id", e.second);
    j.end_object();
  });
  list(o, "gradient_links", d.gradient_links, [](JsonOut& j, const GradientLinkData& e) {
    j.begin_object();
    field(j, "obj_id", e.obj_id);
    field(j, "row", e.row);
    field(j, "gradient_id", e.gradient_id);
    j.end_object();
  });
  list(o, "clip_modes", d.clip_modes, [](JsonOut& j, const ClipModeData& e) {
    j.begin_object();
    field(j, "group_id", e.first);
    field(j, "mode", e.second);
    j.end_object();
  });
  list(o, "pattern_paints", d.pattern_paints, [](JsonOut& j, const PatternPaintData& e) {
    j.begin_object();
    field(j, "obj_id", e.obj_id);
    field(j, "row", e.row);
    field(j, "symbol", e.symbol);
    floats(j, "origin", e.origin);
    floats(j, "size", e.size);
    floats(j, "xform", e.xform);
    field_f(j, "opacity", e.opacity);
    j.end_object();
  });
  list(o, "live_offsets", d.live_offsets, [](JsonOut& j, const LiveOffsetData& e) {
    j.begin_object();
    field(j, "obj_id", e.obj_id);
    field_f(j, "distance", e.distance);
    j.end_object();
  });
  list(o, "vector_texts", d.vector_texts, [](JsonOut& j, const VectorTextData& e) {
    j.begin_object();
    field(j, "obj_id", e.obj_id);
    field_s(j, "text", e.text);
    field_s(j, "family", e.family);
    field_b(j, "bold", e.bold);
    field_b(j, "italic", e.italic);
    field_f(j, "size", e.size);
    field(j, "align", e.align);
    field_f(j, "tracking", e.tracking);
    field_f(j, "line_spacing", e.line_spacing);
    j.end_object();
  });
  list(o, "live_spirals", d.live_spirals, [](JsonOut& j, const LiveSpiralData& e) {
    j.begin_object();
    field(j, "obj_id", e.obj_id);
    field_f(j, "turns", e.turns);
    field_f(j, "inner", e.inner);
    field_f(j, "radius", e.radius);
    j.end_object();
  });
  o.end_object();
}

void write_advanced_data(JsonOut& o, const AdvancedData& a) {
  o.begin_object();
  o.key("deliverables");
  o.begin_object();
  list(o, "artboards", a.deliverables.artboards, [](JsonOut& j, const Artboard& b) {
    j.begin_object();
    field(j, "id", b.id);
    field_s(j, "name", b.name);
    floats(j, "rect", b.rect);
    j.end_object();
  });
  list(o, "sets", a.deliverables.sets, [](JsonOut& j, const ExportSet& s) {
    j.begin_object();
    field(j, "id", s.id);
    field_s(j, "name", s.name);
    j.key("scope");
    if (const auto* ids = std::get_if<std::vector<std::uint64_t>>(&s.scope)) {
      j.begin_object();
      list(j, "Objects", *ids, [](JsonOut& k, std::uint64_t id) { k.u64(id); });
      j.end_object();
    } else if (const auto* board = std::get_if<std::uint64_t>(&s.scope)) {
      j.begin_object();
      field(j, "Artboard", *board);
      j.end_object();
    } else {
      j.string("Document");
    }
    field_s(j, "format", s.format == 2 ? "Pdf" : s.format == 1 ? "Svg" : "Png");
    field_f(j, "scale", s.scale);
    j.end_object();
  });
  opt_u64(o, "active", a.deliverables.active);
  field_b(o, "show_outlines", a.deliverables.show_outlines);
  field(o, "next_id", a.deliverables.next_id);
  o.end_object();
  // Advanced objects are not carried by styles here: their parameters stay with documents.
  o.key("objects");
  o.begin_array();
  o.end_array();
  o.end_object();
}

}  // namespace

std::uint32_t style_file_version(const GraphicStyleFile& file) {
  const auto& d = file.advanced.deliverables;
  if (!d.artboards.empty() || !d.sets.empty() || !file.advanced.objects.empty()) return 3;
  return file.text_layouts.empty() ? 1 : 2;
}

std::string write_style_file(const GraphicStyleFile& file) {
  JsonOut o;
  o.begin_object();
  field(o, "version", file.version);
  o.key("artwork");
  write_symbol_data(o, file.artwork);
  list(o, "symbols", file.symbols, [](JsonOut& j, const SymbolData& d) { write_symbol_data(j, d); });
  list(o, "gradients", file.gradients, [](JsonOut& j, const SharedGradientData& g) {
    j.begin_object();
    field(j, "id", g.id);
    field_s(j, "name", g.name);
    write_ramp(j, g.ramp);
    field(j, "kind", g.kind);
    field(j, "spread", g.spread);
    j.end_object();
  });
  list(o, "text_layouts", file.text_layouts, [](JsonOut& j, const GraphicTextLayoutData& t) {
    j.begin_object();
    field(j, "obj_id", t.obj_id);
    field(j, "kind", t.kind);
    field_f(j, "width", t.width);
    field_f(j, "height", t.height);
    points(j, "baseline", t.baseline);
    field_f(j, "start", t.start);
    field_f(j, "offset", t.offset);
    field_b(j, "reverse", t.reverse);
    field_b(j, "overflow", t.overflow);
    j.end_object();
  });
  o.key("advanced");
  write_advanced_data(o, file.advanced);
  if (!file.focal_radii.empty())
    list(o, "focal_radii", file.focal_radii, [](JsonOut& j, const GradientFocalRadiusData& e) {
      j.begin_object();
      field(j, "obj_id", e.obj_id);
      field(j, "row", e.row);
      field_f(j, "radius", e.radius);
      if (e.cone) field_b(j, "cone", e.cone);
      j.end_object();
    });
  o.end_object();
  return o.take();
}

// ---- readers -------------------------------------------------------------------------------

namespace {

using R = std::function<void(JsonIn&)>;

template <class T>
R u(T& out, std::uint64_t max, std::string_view name) {
  return [&out, max, name](JsonIn& in) { out = static_cast<T>(in.unsigned_int(max, name)); };
}
R u8(std::uint8_t& out) { return u(out, kU8, "u8"); }
R u32(std::uint32_t& out) { return u(out, kU32, "u32"); }
R u64(std::uint64_t& out) { return u(out, kU64, "u64"); }
R f(float& out) {
  return [&out](JsonIn& in) { out = in.f32(); };
}
R b(bool& out) {
  return [&out](JsonIn& in) { out = in.boolean(); };
}
R s(std::string& out) {
  return [&out](JsonIn& in) { out = in.string(); };
}
template <std::size_t N>
R fa(std::array<float, N>& out) {
  return [&out](JsonIn& in) { read_json_floats(in, out.data(), N); };
}
R opt64(std::optional<std::uint64_t>& out) {
  return [&out](JsonIn& in) {
    out.reset();
    if (!in.null_if_present()) out = in.unsigned_int(kU64, "u64");
  };
}
template <class T, class F>
R list_of(std::vector<T>& out, F element) {
  return [&out, element](JsonIn& in) {
    out.clear();
    read_json_list(in, [&](JsonIn& j) {
      out.emplace_back();
      element(j, out.back());
    });
  };
}
R u8_array(std::uint8_t* out, std::size_t n, std::string_view what) {
  return [out, n, what](JsonIn& in) {
    in.begin_array();
    for (std::size_t i = 0; i < n; ++i) {
      if (!in.next_element()) in.fail(fmt::format("invalid length {}, expected {}", i, what));
      out[i] = static_cast<std::uint8_t>(in.unsigned_int(kU8, "u8"));
    }
    if (in.next_element()) in.fail(fmt::format("invalid length {}, expected {}", n + 1, what));
  };
}
R point_list(std::vector<Vec2f>& out) {
  return list_of(out, [](JsonIn& in, Vec2f& p) { read_json_floats(in, p.data(), 2); });
}

void read_ramp(JsonIn& in, ToolGradient& g) {
  g = ToolGradient{};
  std::array<JsonField, 4> fields{
      JsonField{"stops", list_of(g.stops,
                                 [](JsonIn& j, ToolGradientStop& st) {
                                   std::array<JsonField, 4> sf{JsonField{"pos", f(st.pos)},
                                                               {"color", u8_array(st.color.data(), 3, "an array of length 3")},
                                                               {"alpha", u8(st.alpha)},
                                                               {"use_main", b(st.use_main), false}};
                                   read_json_record(j, "struct ToolGradientStop", sf, 3);
                                 })},
      {"shape",
       [&g](JsonIn& j) {
         std::array<JsonVariant, 5> v{JsonVariant{kShapeNames[0]}, {kShapeNames[1]}, {kShapeNames[2]}, {kShapeNames[3]}, {kShapeNames[4]}};
         g.shape = static_cast<ToolGradientShape>(read_json_enum(j, v));
       },
       false},
      {"reverse", b(g.reverse), false},
      {"dither", b(g.dither), false}};
  read_json_record(in, "struct ToolGradient", fields, 1);
}

void read_paint(JsonIn& in, PaintWire& paint) {
  PaintSolid solid;
  PaintGradient gradient;
  std::size_t which = read_json_enum(
      in, {{"None"},
           {"Solid",
            [&](JsonIn& j) {
              read_json_record(j, "struct Solid",
                               {{"rgba", u8_array(solid.rgba.data(), 4, "an array of length 4")},
                                {"swatch", opt64(solid.swatch)},
                                {"tint", f(solid.tint)}});
            }},
           {"Gradient", [&](JsonIn& j) {
              read_json_record(j, "struct Gradient",
                               {{"ramp", [&](JsonIn& k) { read_ramp(k, gradient.ramp); }},
                                {"kind", u8(gradient.kind)},
                                {"xform", fa(gradient.xform)},
                                {"focal", fa(gradient.focal)}});
            }}});
  if (which == 1)
    paint = std::move(solid);
  else if (which == 2)
    paint = std::move(gradient);
  else
    paint = PaintNone{};
}

void read_live(JsonIn& in, std::optional<LiveShapeWire>& live) {
  live.reset();
  if (in.null_if_present()) return;
  LiveRect rect;
  LiveEllipse ellipse;
  LivePolygon polygon;
  LiveStar star;
  LiveLine line;
  std::size_t which = read_json_enum(
      in, {{"Rect", [&](JsonIn& j) { read_json_record(j, "struct Rect", {{"w", f(rect.w)}, {"h", f(rect.h)}, {"corner", fa(rect.corner)}}); }},
           {"Ellipse", [&](JsonIn& j) { read_json_record(j, "struct Ellipse", {{"rx", f(ellipse.rx)}, {"ry", f(ellipse.ry)}}); }},
           {"Polygon",
            [&](JsonIn& j) {
              read_json_record(j, "struct Polygon",
                               {{"sides", u32(polygon.sides)}, {"radius", f(polygon.radius)}, {"corner", f(polygon.corner)}});
            }},
           {"Star",
            [&](JsonIn& j) {
              read_json_record(j, "struct Star",
                               {{"points", u32(star.points)},
                                {"r_outer", f(star.r_outer)},
                                {"r_inner", f(star.r_inner)},
                                {"corner", f(star.corner)}});
            }},
           {"Line", [&](JsonIn& j) { read_json_record(j, "struct Line", {{"len", f(line.len)}}); }}});
  switch (which) {
    case 0: live = rect; break;
    case 1: live = ellipse; break;
    case 2: live = polygon; break;
    case 3: live = star; break;
    default: live = line; break;
  }
}

void read_row(JsonIn& in, AppearanceRow& row) {
  FillWire fill;
  StrokeWire stroke;
  std::size_t which = read_json_enum(
      in, {{"Fill",
            [&](JsonIn& j) {
              read_json_record(j, "struct FillWire",
                               {{"paint", [&](JsonIn& k) { read_paint(k, fill.paint); }}, {"rule", u8(fill.rule)}, {"visible", b(fill.visible)}});
            }},
           {"Stroke", [&](JsonIn& j) {
              read_json_record(
                  j, "struct StrokeWire",
                  {{"paint", [&](JsonIn& k) { read_paint(k, stroke.paint); }},
                   {"width", f(stroke.width)},
                   {"cap", u8(stroke.cap)},
                   {"join", u8(stroke.join)},
                   {"miter_limit", f(stroke.miter_limit)},
                   {"align", u8(stroke.align)},
                   {"dash", list_of(stroke.dash, [](JsonIn& k, float& d) { d = k.f32(); })},
                   {"dash_offset", f(stroke.dash_offset)},
                   {"visible", b(stroke.visible)},
                   {"width_profile",
                    [&](JsonIn& k) {
                      stroke.width_profile.reset();
                      if (k.null_if_present()) return;
                      stroke.width_profile.emplace();
                      point_list(*stroke.width_profile)(k);
                    }},
                   {"start_arrow", opt64(stroke.start_arrow)},
                   {"end_arrow", opt64(stroke.end_arrow)}});
            }}});
  if (which == 0)
    row = std::move(fill);
  else
    row = std::move(stroke);
}

void read_object(JsonIn& in, ObjectWire& w) {
  read_json_record(
      in, "struct ObjectWire",
      {{"id", u64(w.id)},
       {"subpaths", list_of(w.subpaths,
                            [](JsonIn& j, SubPathWire& sp) {
                              read_json_record(j, "struct SubPathWire",
                                               {{"anchors", list_of(sp.anchors,
                                                                    [](JsonIn& k, AnchorWire& a) {
                                                                      read_json_record(k, "struct AnchorWire",
                                                                                       {{"pos", fa(a.pos)},
                                                                                        {"in_handle", fa(a.in_handle)},
                                                                                        {"out_handle", fa(a.out_handle)},
                                                                                        {"kind", u8(a.kind)}});
                                                                    })},
                                                {"closed", b(sp.closed)}});
                            })},
       {"appearance",
        [&](JsonIn& j) {
          read_json_record(j, "struct AppearanceWire",
                           {{"rows", list_of(w.appearance.rows, read_row)},
                            {"opacity", f(w.appearance.opacity)},
                            {"blend", u32(w.appearance.blend)}});
        }},
       {"transform", fa(w.transform)},
       {"live", [&](JsonIn& j) { read_live(j, w.live); }},
       {"name", s(w.name)},
       {"locked", b(w.locked)},
       {"hidden", b(w.hidden)}});
}

void read_node_list(JsonIn& in, std::vector<Shadow>& nodes);

void read_shadow(JsonIn& in, Shadow& node) {
  ObjectWire object;
  ShadowGroup group;
  std::size_t which = read_json_enum(
      in, {{"Group",
            [&](JsonIn& j) {
              read_json_record(j, "struct Group",
                               {{"id", u64(group.id)},
                                {"children", [&](JsonIn& k) { read_node_list(k, group.children); }},
                                {"name", s(group.name)},
                                {"locked", b(group.locked)},
                                {"hidden", b(group.hidden)},
                                {"transform", fa(group.transform)}});
            }},
           {"Object", [&](JsonIn& j) { read_object(j, object); }, true}});
  if (which == 0)
    node.node = std::move(group);
  else
    node.node = std::move(object);
}

void read_node_list(JsonIn& in, std::vector<Shadow>& nodes) {
  // One count per thread for every reader of scene nodes.
  SceneNestingGuard guard;
  if (!guard.entered()) in.fail(kSceneTooDeepMessage);
  list_of(nodes, read_shadow)(in);
}

template <class P>
R id_pair(P& pair, std::string_view struct_name, std::string_view first, std::string_view second, bool second_u8) {
  return [&pair, struct_name, first, second, second_u8](JsonIn& in) {
    std::array<JsonField, 2> fields{JsonField{first, u64(pair.first)},
                                    JsonField{second, second_u8 ? R(u(pair.second, kU8, "u8")) : R(u(pair.second, kU64, "u64"))}};
    read_json_record(in, struct_name, fields, 2);
  };
}

void read_symbol_data(JsonIn& in, SymbolData& d) {
  std::array<JsonField, 16> fields{
      JsonField{"id", u64(d.id)},
      {"name", s(d.name)},
      {"scene", [&](JsonIn& j) { read_node_list(j, d.scene); }},
      {"corners", list_of(d.corners,
                          [](JsonIn& j, GraphicCorner& e) {
                            read_json_record(j, "struct GraphicCorner",
                                             {{"obj_id", u64(e.obj_id)}, {"sub", u32(e.sub)}, {"anchor", u32(e.anchor)}, {"radius", f(e.radius)}});
                          })},
      {"clips", list_of(d.clips, [](JsonIn& j, std::uint64_t& id) { id = j.unsigned_int(kU64, "u64"); })},
      {"gradient_spreads", list_of(d.gradient_spreads,
                                   [](JsonIn& j, GradientSpreadData& e) {
                                     read_json_record(j, "struct GradientSpreadData",
                                                      {{"obj_id", u64(e.obj_id)}, {"row", u32(e.row)}, {"spread", u8(e.spread)}});
                                   })},
      {"anchor_kinds", list_of(d.anchor_kinds,
                               [](JsonIn& j, AnchorKindData& e) {
                                 read_json_record(j, "struct AnchorKindData",
                                                  {{"obj_id", u64(e.obj_id)}, {"sub", u32(e.sub)}, {"anchor", u32(e.anchor)}, {"kind", u8(e.kind)}});
                               })},
      {"group_composites", list_of(d.group_composites,
                                   [](JsonIn& j, GroupCompositeData& e) {
                                     read_json_record(j, "struct GroupCompositeData",
                                                      {{"group_id", u64(e.group_id)},
                                                       {"opacity", f(e.opacity)},
                                                       {"blend", u32(e.blend)},
                                                       {"isolate", b(e.isolate)}});
                                   })},
      {"live_arcs", list_of(d.live_arcs,
                            [](JsonIn& j, LiveArcData& e) {
                              read_json_record(j, "struct LiveArcData",
                                               {{"obj_id", u64(e.obj_id)},
                                                {"cx", f(e.cx)},
                                                {"cy", f(e.cy)},
                                                {"rx", f(e.rx)},
                                                {"ry", f(e.ry)},
                                                {"start", f(e.start)},
                                                {"end", f(e.end)},
                                                {"mode", u8(e.mode)}});
                            })},
      {"clone_links", list_of(d.clone_links,
                              [](JsonIn& j, CloneLinkData& e) { id_pair(e, "struct CloneLinkData", "obj_id", "source_id", false)(j); })},
      {"gradient_links", list_of(d.gradient_links,
                                 [](JsonIn& j, GradientLinkData& e) {
                                   read_json_record(j, "struct GradientLinkData",
                                                    {{"obj_id", u64(e.obj_id)}, {"row", u32(e.row)}, {"gradient_id", u64(e.gradient_id)}});
                                 })},
      {"clip_modes", list_of(d.clip_modes,
                             [](JsonIn& j, ClipModeData& e) { id_pair(e, "struct ClipModeData", "group_id", "mode", true)(j); })},
      {"pattern_paints", list_of(d.pattern_paints,
                                 [](JsonIn& j, PatternPaintData& e) {
                                   read_json_record(j, "struct PatternPaintData",
                                                    {{"obj_id", u64(e.obj_id)},
                                                     {"row", u32(e.row)},
                                                     {"symbol", u64(e.symbol)},
                                                     {"origin", fa(e.origin)},
                                                     {"size", fa(e.size)},
                                                     {"xform", fa(e.xform)},
                                                     {"opacity", f(e.opacity)}});
                                 }),
       false},
      {"live_offsets", list_of(d.live_offsets,
                               [](JsonIn& j, LiveOffsetData& e) {
                                 read_json_record(j, "struct LiveOffsetData", {{"obj_id", u64(e.obj_id)}, {"distance", f(e.distance)}});
                               }),
       false},
      {"vector_texts", list_of(d.vector_texts,
                               [](JsonIn& j, VectorTextData& e) {
                                 read_json_record(j, "struct VectorTextData",
                                                  {{"obj_id", u64(e.obj_id)},
                                                   {"text", s(e.text)},
                                                   {"family", s(e.family)},
                                                   {"bold", b(e.bold)},
                                                   {"italic", b(e.italic)},
                                                   {"size", f(e.size)},
                                                   {"align", u8(e.align)},
                                                   {"tracking", f(e.tracking)},
                                                   {"line_spacing", f(e.line_spacing)}});
                               }),
       false},
      {"live_spirals", list_of(d.live_spirals,
                               [](JsonIn& j, LiveSpiralData& e) {
                                 read_json_record(j, "struct LiveSpiralData",
                                                  {{"obj_id", u64(e.obj_id)}, {"turns", f(e.turns)}, {"inner", f(e.inner)}, {"radius", f(e.radius)}});
                               }),
       false}};
  read_json_record(in, "struct SymbolData", fields, 12);
}

void read_advanced(JsonIn& in, AdvancedData& a) {
  Deliverables& d = a.deliverables;
  read_json_record(
      in, "struct AdvancedData",
      {{"deliverables",
        [&](JsonIn& j) {
          std::array<JsonField, 5> fields{
              JsonField{"artboards", list_of(d.artboards,
                                             [](JsonIn& k, Artboard& ab) {
                                               read_json_record(k, "struct Artboard", {{"id", u64(ab.id)}, {"name", s(ab.name)}, {"rect", fa(ab.rect)}});
                                             })},
              {"sets", list_of(d.sets,
                               [](JsonIn& k, ExportSet& set) {
                                 read_json_record(
                                     k, "struct ExportSet",
                                     {{"id", u64(set.id)},
                                      {"name", s(set.name)},
                                      {"scope",
                                       [&](JsonIn& m) {
                                         std::vector<std::uint64_t> ids;
                                         std::uint64_t board = 0;
                                         std::size_t which = read_json_enum(
                                             m, {{"Document"},
                                                 {"Objects", list_of(ids, [](JsonIn& n, std::uint64_t& id) { id = n.unsigned_int(kU64, "u64"); }), true},
                                                 {"Artboard", u64(board), true}});
                                         if (which == 0)
                                           set.scope = ExportScopeDocument{};
                                         else if (which == 1)
                                           set.scope = std::move(ids);
                                         else
                                           set.scope = board;
                                       }},
                                      {"format", [&](JsonIn& m) { set.format = std::uint32_t(read_json_enum(m, {{"Png"}, {"Svg"}, {"Pdf"}})); }},
                                      {"scale", f(set.scale)}});
                               })},
              {"active", opt64(d.active), false},
              {"show_outlines", b(d.show_outlines)},
              {"next_id", u64(d.next_id)}};
          read_json_record(j, "struct Deliverables", fields, 5);
        }},
       {"objects", [&](JsonIn& j) {
          // Advanced-object parameters are not read from styles yet: an entry is refused
          // rather than silently dropped.
          read_json_list(j, [](JsonIn& k) { k.fail(kStyleAdvancedUnsupported); });
        }}});
}

}  // namespace

std::expected<GraphicStyleFile, std::string> read_style_file(std::string_view text) {
  GraphicStyleFile file;
  try {
    JsonIn in(text);
    std::array<JsonField, 7> fields{
        JsonField{"version", u32(file.version)},
        {"artwork", [&](JsonIn& j) { read_symbol_data(j, file.artwork); }},
        {"symbols", list_of(file.symbols, read_symbol_data)},
        {"gradients", list_of(file.gradients,
                              [](JsonIn& j, SharedGradientData& g) {
                                read_json_record(j, "struct SharedGradientData",
                                                 {{"id", u64(g.id)},
                                                  {"name", s(g.name)},
                                                  {"ramp", [&](JsonIn& k) { read_ramp(k, g.ramp); }},
                                                  {"kind", u8(g.kind)},
                                                  {"spread", u8(g.spread)}});
                              })},
        {"text_layouts", list_of(file.text_layouts,
                                 [](JsonIn& j, GraphicTextLayoutData& t) {
                                   read_json_record(j, "struct GraphicTextLayoutData",
                                                    {{"obj_id", u64(t.obj_id)},
                                                     {"kind", u8(t.kind)},
                                                     {"width", f(t.width)},
                                                     {"height", f(t.height)},
                                                     {"baseline", point_list(t.baseline)},
                                                     {"start", f(t.start)},
                                                     {"offset", f(t.offset)},
                                                     {"reverse", b(t.reverse)},
                                                     {"overflow", b(t.overflow)}});
                                 }),
         false},
        {"advanced", [&](JsonIn& j) { read_advanced(j, file.advanced); }, false},
        {"focal_radii", list_of(file.focal_radii,
                                [](JsonIn& j, GradientFocalRadiusData& e) {
                                  read_json_record(j, "struct GradientFocalRadiusData",
                                                   {{"obj_id", u64(e.obj_id)},
                                                    {"row", u32(e.row)},
                                                    {"radius", f(e.radius)},
                                                    {"cone", b(e.cone), false}});
                                }),
         false}};
    read_json_record(in, "struct GraphicStyleFile", fields, 4);
    in.finish();
  } catch (const JsonReadError& e) {
    return std::unexpected(std::string(e.what()));
  }
  return file;
}

std::expected<void, std::string> validate_text_layouts(const std::vector<GraphicTextLayoutData>& layouts) {
  if (layouts.size() > 100'000) return std::unexpected("document has too many text layouts");
  std::size_t total = 0;
  for (const GraphicTextLayoutData& t : layouts) {
    if (t.kind != 1 && t.kind != 2) return std::unexpected("unsupported vector text layout");
    if (t.baseline.size() > 16'384) return std::unexpected("text baseline exceeds the point limit");
    if (__builtin_add_overflow(total, t.baseline.size(), &total)) return std::unexpected(text_layout_overflow_error());
    if (total > 1'000'000) return std::unexpected("document text baselines exceed the point limit");
    bool finite = std::isfinite(t.width) && std::isfinite(t.height) && std::isfinite(t.start) && std::isfinite(t.offset);
    for (const Vec2f& p : t.baseline)
      for (float c : p) finite = finite && std::isfinite(c) && std::fabs(c) <= 1'000'000.0f;
    if (!finite) return std::unexpected("invalid vector text layout coordinates");
    if (t.kind == 2 && t.baseline.size() < 2) return std::unexpected("text baseline has no path");
    if (t.kind == 1 && !(t.width >= 1 && t.width <= 1'000'000 && t.height >= 1 && t.height <= 1'000'000))
      return std::unexpected("invalid text frame dimensions");
  }
  return {};
}

namespace {

// Budgets shared by the artwork and every symbol scene of one style.
std::expected<void, std::string> check_style_tree_limits(const std::vector<const std::vector<Shadow>*>& scenes) {
  std::uint64_t nodes = 10'000, anchors = 50'000;
  struct Level {
    const std::vector<Shadow>* list;
    std::size_t next;
  };
  for (const auto* scene : scenes) {
    std::vector<Level> stack{{scene, 0}};
    while (!stack.empty()) {
      if (stack.size() - 1 > kMaxWalkLevel) return std::unexpected("The style is nested too deeply.");
      Level& top = stack.back();
      if (top.next == top.list->size()) {
        stack.pop_back();
        continue;
      }
      const Shadow& node = (*top.list)[top.next++];
      if (nodes == 0) return std::unexpected("The style contains too many objects.");
      --nodes;
      if (const auto* g = std::get_if<ShadowGroup>(&node.node)) {
        stack.push_back({&g->children, 0});
        continue;
      }
      const auto& o = std::get<ObjectWire>(node.node);
      if (o.appearance.rows.size() > kAppearanceRowsMax) return std::unexpected("The style contains too many appearance rows.");
      for (const SubPathWire& sp : o.subpaths) {
        if (sp.anchors.size() > anchors) return std::unexpected("The style contains too much path geometry.");
        anchors -= sp.anchors.size();
      }
    }
  }
  return {};
}

}  // namespace

std::expected<LoadedStyle, std::string> load_style_file(std::string_view bytes) {
  if (bytes.size() > kStyleFileMaxBytes) return std::unexpected("Style files are limited to 8 MB.");
  auto parsed = read_style_file(bytes);
  if (!parsed) return std::unexpected(fmt::format("Invalid style file: {}", parsed.error()));
  GraphicStyleFile& file = *parsed;
  if (file.version < 1 || file.version > 3) return std::unexpected("This style version is not supported.");
  if (auto ok = validate_text_layouts(file.text_layouts); !ok) return std::unexpected(ok.error());
  if (!file.advanced.deliverables.artboards.empty() || !file.advanced.deliverables.sets.empty())
    return std::unexpected("Styles cannot contain document artboards or export sets.");
  if (file.symbols.size() > 4096 || file.gradients.size() > 4096)
    return std::unexpected("The style contains too many resources.");
  std::vector<const std::vector<Shadow>*> scenes{&file.artwork.scene};
  for (const SymbolData& sd : file.symbols) scenes.push_back(&sd.scene);
  if (auto ok = check_style_tree_limits(scenes); !ok) return std::unexpected(ok.error());

  LoadedStyle out;
  out.gradients = restore_shared_gradients(std::move(file.gradients));
  std::vector<std::uint64_t> gradient_ids;
  for (const SharedGradient& g : out.gradients) gradient_ids.push_back(g.id);
  out.symbols = restore_symbols(std::move(file.symbols), gradient_ids);
  auto artwork = restore_symbols({std::move(file.artwork)}, gradient_ids);
  out.artwork = std::move(artwork.front().roots);
  // Layouts go onto the text objects before anything is renumbered; records naming no text
  // object are dropped with the rest of the file.
  const TextLayoutIndex layouts = index_text_layouts(file.text_layouts);
  apply_text_layouts(out.artwork, layouts);
  for (SymbolDefinition& def : out.symbols) apply_text_layouts(def.roots, layouts);
  if (!file.focal_radii.empty()) {
    VectorSideTables circles;
    circles.focal_radii = std::move(file.focal_radii);
    apply_side_tables(out.artwork, circles, {});
    for (SymbolDefinition& def : out.symbols) apply_side_tables(def.roots, circles, {});
  }
  if (collect_leaf_objects(out.artwork).empty()) return std::unexpected("The style has no artwork");

  // Every symbol and gradient the artwork reaches, following symbols through their trees,
  // must be carried by the file; a visited set keeps a symbol that names itself finite.
  std::unordered_set<std::uint64_t> symbols, gradients, followed;
  std::uint64_t budget = kWalkBudget;
  if (auto ok = collect_symbol_and_gradient_refs(out.artwork, 0, budget, symbols, gradients); !ok)
    return std::unexpected(ok.error());
  std::vector<std::uint64_t> pending(symbols.begin(), symbols.end());
  while (!pending.empty()) {
    std::uint64_t id = pending.back();
    pending.pop_back();
    if (!followed.insert(id).second) continue;
    auto def = std::find_if(out.symbols.begin(), out.symbols.end(), [&](const SymbolDefinition& s) { return s.id == id; });
    if (def == out.symbols.end()) return std::unexpected(fmt::format("Symbol {} is missing; the clipboard was not changed", id));
    std::unordered_set<std::uint64_t> more;
    if (auto ok = collect_symbol_and_gradient_refs(def->roots, 0, budget, more, gradients); !ok)
      return std::unexpected(ok.error());
    pending.insert(pending.end(), more.begin(), more.end());
  }
  for (std::uint64_t id : gradients)
    if (std::find(gradient_ids.begin(), gradient_ids.end(), id) == gradient_ids.end())
      return std::unexpected(fmt::format("Gradient {} is missing; the clipboard was not changed", id));
  // Only what the artwork uses stays, and it all takes fresh ids from 1.
  std::erase_if(out.symbols, [&](const SymbolDefinition& s) { return !followed.contains(s.id); });
  std::erase_if(out.gradients, [&](const SharedGradient& g) { return !gradients.contains(g.id); });
  if (auto ok = reidentify_artwork(out.artwork, out.symbols, out.gradients); !ok) return std::unexpected(ok.error());
  collect_tree_text_layouts(out.artwork, out.text_layouts);
  for (const SymbolDefinition& def : out.symbols) collect_tree_text_layouts(def.roots, out.text_layouts);
  out.advanced = std::move(file.advanced);
  return out;
}

}  // namespace quoril
