// Index:
//   blend codes
//   saving: nesting check, node and object conversion, side-table collection, symbols
//   restoring: repaired conversion, side-table application, shared gradients, symbols
#include "vector/vector_wire.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <unordered_map>
#include <unordered_set>

#include "records/layer_records.h"
#include "vector/tree_walk.h"

namespace quoril {

std::uint32_t stored_blend_code(BlendMode mode) { return layer_blend_index(static_cast<std::uint32_t>(mode)); }

BlendMode blend_from_stored_code(std::uint32_t code) {
  auto mode = blend_mode_from_byte(static_cast<std::uint8_t>(std::min<std::uint32_t>(layer_blend_mode(code), 255)));
  return mode.value_or(BlendMode::Normal);
}

// ---- saving --------------------------------------------------------------------------------

std::expected<void, std::string> check_vector_nesting_depth(const VectorNodeList& roots) {
  if (vector_nesting_depth(roots) > kMaxVectorNesting)
    return std::unexpected(fmt::format(fmt::runtime(kVectorNestingOnSave), kMaxVectorNesting));
  return {};
}

namespace {

PaintWire paint_to_wire(const VectorPaint& paint) {
  if (const auto* s = std::get_if<SolidPaint>(&paint)) return PaintSolid{s->rgba, s->swatch, s->tint};
  if (const auto* g = std::get_if<GradientPaint>(&paint))
    return PaintGradient{g->ramp, static_cast<std::uint8_t>(g->kind), g->xform, g->focal};
  // A pattern is stored beside the scene; the scene shows a neutral grey in its place.
  if (std::holds_alternative<PatternPaint>(paint)) return PaintSolid{{128, 128, 128, 255}, std::nullopt, 1.0f};
  return PaintNone{};
}

}  // namespace

ObjectWire object_to_wire(const VectorObject& object) {
  ObjectWire w;
  w.id = object.id;
  for (const SubPath& sp : object.subpaths) {
    SubPathWire sw;
    sw.closed = sp.closed;
    for (const Anchor& a : sp.anchors)
      sw.anchors.push_back({a.pos, a.in_handle, a.out_handle, std::uint8_t(a.kind == AnchorKind::Corner ? 0 : 1)});
    w.subpaths.push_back(std::move(sw));
  }
  for (const AppearanceItem& row : object.appearance.rows) {
    if (row.kind == AppearanceRowKind::Fill) {
      w.appearance.rows.push_back(FillWire{paint_to_wire(row.paint), row.fill_rule, row.visible});
      continue;
    }
    StrokeWire s;
    s.paint = paint_to_wire(row.paint);
    s.width = row.width;
    s.cap = row.cap;
    s.join = row.join;
    s.miter_limit = row.miter_limit;
    s.align = row.align;
    s.dash = row.dash;
    s.dash_offset = row.dash_offset;
    s.visible = row.visible;
    s.width_profile = row.width_profile;
    s.start_arrow = row.start_marker;
    s.end_arrow = row.end_marker;
    w.appearance.rows.push_back(std::move(s));
  }
  w.appearance.opacity = object.appearance.opacity;
  w.appearance.blend = stored_blend_code(object.appearance.blend);
  w.transform = object.transform;
  if (object.live) {
    std::visit(
        [&](const auto& live) {
          using L = std::decay_t<decltype(live)>;
          if constexpr (std::is_same_v<L, LiveRect> || std::is_same_v<L, LiveEllipse> || std::is_same_v<L, LivePolygon> ||
                        std::is_same_v<L, LiveStar> || std::is_same_v<L, LiveLine>)
            w.live = live;
        },
        *object.live);
  }
  w.name = object.name;
  w.locked = object.locked;
  w.hidden = object.hidden;
  return w;
}

Shadow node_to_shadow(const VectorNode& node) {
  if (const VectorObject* o = node.object()) return Shadow{object_to_wire(*o)};
  const VectorGroup& g = *node.group();
  ShadowGroup sg;
  sg.id = g.id;
  sg.children = nodes_to_shadows(g.children);
  sg.name = g.name;
  sg.locked = g.locked;
  sg.hidden = g.hidden;
  sg.transform = g.transform;
  return Shadow{std::move(sg)};
}

std::vector<Shadow> nodes_to_shadows(const VectorNodeList& roots) {
  std::vector<Shadow> out;
  out.reserve(roots.size());
  for (const VectorNodeRef& n : roots) out.push_back(node_to_shadow(*n));
  return out;
}

namespace {

void collect_group(const VectorGroup& g, VectorSideTables& out) {
  if (g.clip) out.clips.push_back(g.id);
  if (!(g.opacity == 1.0f) || g.blend != BlendMode::Normal || g.isolate) {
    float opacity = std::isfinite(g.opacity) ? std::clamp(g.opacity, 0.0f, 1.0f) : 1.0f;
    out.group_composites.push_back({g.id, opacity, stored_blend_code(g.blend), g.isolate});
  }
  if (g.clip && g.clip_mode != ClipMode::Clip) out.clip_modes.push_back({g.id, static_cast<std::uint8_t>(g.clip_mode)});
  if (g.symbol) out.symbol_links.push_back({g.id, *g.symbol});
}

void collect_object(const VectorObject& o, VectorSideTables& out) {
  for (std::uint32_t s = 0; s < o.subpaths.size(); ++s) {
    const auto& anchors = o.subpaths[s].anchors;
    for (std::uint32_t a = 0; a < anchors.size(); ++a) {
      const Anchor& an = anchors[a];
      if (an.corner_radius > 0) out.corners.push_back({o.id, s, a, an.corner_radius});
      if (an.kind == AnchorKind::Symmetric || an.kind == AnchorKind::Auto)
        out.anchor_kinds.push_back({o.id, s, a, static_cast<std::uint8_t>(an.kind)});
      if (an.corner_style != CornerStyle::Round)
        out.corner_styles.push_back({o.id, s, a, static_cast<std::uint8_t>(an.corner_style)});
    }
  }
  for (std::uint32_t r = 0; r < o.appearance.rows.size(); ++r) {
    const VectorPaint& paint = o.appearance.rows[r].paint;
    if (const auto* g = std::get_if<GradientPaint>(&paint)) {
      if (g->spread != GradientSpread::Pad) out.gradient_spreads.push_back({o.id, r, static_cast<std::uint8_t>(g->spread)});
      if (g->link) out.gradient_links.push_back({o.id, r, *g->link});
      if (g->kind == GradientPaintKind::Radial && (g->focal_radius > 0 || g->cone))
        out.focal_radii.push_back({o.id, r, g->focal_radius, g->cone});
    } else if (const auto* p = std::get_if<PatternPaint>(&paint)) {
      // A tile side of 0 or less is drawn one pixel wide, and the reader takes only sizes
      // above 0: it is stored as the pixel it shows, so the pattern comes back.
      std::array<float, 2> size = p->size;
      for (float& side : size)
        if (std::isfinite(side) && side <= 0) side = 1;
      out.pattern_paints.push_back({o.id, r, p->symbol, p->origin, size, p->xform, p->opacity});
    }
  }
  if (!o.live) return;
  const LiveData& live = *o.live;
  if (const auto* arc = std::get_if<LiveArc>(&live))
    out.live_arcs.push_back({o.id, arc->cx, arc->cy, arc->rx, arc->ry, arc->start, arc->end, arc->mode});
  else if (const auto* c = std::get_if<LiveClone>(&live))
    out.clone_links.push_back({o.id, c->source_id});
  else if (const auto* off = std::get_if<LiveOffset>(&live))
    out.live_offsets.push_back({o.id, off->distance});
  else if (const auto* sp = std::get_if<LiveSpiral>(&live))
    out.live_spirals.push_back({o.id, sp->turns, sp->inner, sp->radius});
  else if (const auto* t = std::get_if<LiveText>(&live)) {
    out.vector_texts.push_back({o.id, t->text, t->family, t->bold, t->italic, t->size, t->align, t->tracking,
                                t->line_spacing});
    if (!t->text_flag) out.text_flags.push_back(o.id);
  }
}

}  // namespace

void collect_side_tables(const VectorNodeList& roots, VectorSideTables& out) {
  walk_vector_tree(roots, [&](const VectorNode& node, std::span<const std::size_t>) {
    if (const VectorGroup* g = node.group())
      collect_group(*g, out);
    else
      collect_object(*node.object(), out);
    return true;
  });
}

std::vector<SymbolData> symbols_to_records(const std::vector<SymbolDefinition>& symbols) {
  std::vector<SymbolData> out;
  out.reserve(symbols.size());
  for (const SymbolDefinition& def : symbols) {
    SymbolData d;
    d.id = def.id;
    d.name = def.name;
    d.scene = nodes_to_shadows(def.roots);
    VectorSideTables t;
    collect_side_tables(def.roots, t);
    static_cast<SceneSideTables&>(d) = std::move(t);
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<SharedGradientData> shared_gradients_to_records(const std::vector<SharedGradient>& gradients) {
  std::vector<SharedGradientData> out;
  for (const SharedGradient& g : gradients) out.push_back({g.id, g.name, g.ramp, g.kind, g.spread});
  return out;
}

// ---- restoring -----------------------------------------------------------------------------

namespace {

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

VectorTransform repaired_transform(const Transform6& t) {
  return {finite_or(t[0], 1), finite_or(t[1], 0), finite_or(t[2], 0), finite_or(t[3], 1), finite_or(t[4], 0),
          finite_or(t[5], 0)};
}

bool finite_point(const Vec2f& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

std::uint8_t one_or_two(std::uint8_t v) { return v == 1 || v == 2 ? v : 0; }

VectorPaint paint_from_wire(const PaintWire& w) {
  if (const auto* s = std::get_if<PaintSolid>(&w)) return SolidPaint{s->rgba, s->swatch, std::clamp(finite_or(s->tint, 1), 0.0f, 1.0f)};
  if (const auto* g = std::get_if<PaintGradient>(&w)) {
    GradientPaint p;
    p.ramp = g->ramp;
    p.kind = g->kind == 1 ? GradientPaintKind::Radial : GradientPaintKind::Linear;
    p.xform = repaired_transform(g->xform);
    p.focal = {finite_or(g->focal[0], 0), finite_or(g->focal[1], 0)};
    return p;
  }
  return NoPaint{};
}

}  // namespace

VectorObject restore_vector_object(const ObjectWire& wire) {
  VectorObject o;
  o.id = wire.id;
  for (const SubPathWire& sw : wire.subpaths) {
    SubPath sp;
    sp.closed = sw.closed;
    sp.anchors.reserve(sw.anchors.size());
    for (const AnchorWire& aw : sw.anchors) {
      Anchor a;
      a.pos = finite_point(aw.pos) ? aw.pos : VectorPoint{0, 0};
      bool handles = finite_point(aw.in_handle) && finite_point(aw.out_handle);
      a.in_handle = handles ? aw.in_handle : a.pos;
      a.out_handle = handles ? aw.out_handle : a.pos;
      a.kind = aw.kind == 1 ? AnchorKind::Smooth : AnchorKind::Corner;
      sp.anchors.push_back(a);
    }
    o.subpaths.push_back(std::move(sp));
  }
  for (const AppearanceRow& row : wire.appearance.rows) {
    AppearanceItem item;
    if (const auto* f = std::get_if<FillWire>(&row)) {
      item.kind = AppearanceRowKind::Fill;
      item.paint = paint_from_wire(f->paint);
      item.fill_rule = f->rule;
      item.visible = f->visible;
    } else {
      const auto& s = std::get<StrokeWire>(row);
      item.kind = AppearanceRowKind::Stroke;
      item.paint = paint_from_wire(s.paint);
      item.width = std::isfinite(s.width) ? std::max(s.width, 0.0f) : 1.0f;
      item.cap = one_or_two(s.cap);
      item.join = one_or_two(s.join);
      item.miter_limit = std::isfinite(s.miter_limit) ? std::max(s.miter_limit, 1.0f) : 4.0f;
      item.align = one_or_two(s.align);
      item.dash = s.dash;
      item.dash_offset = finite_or(s.dash_offset, 0);
      item.visible = s.visible;
      item.width_profile = s.width_profile;
      item.start_marker = s.start_arrow;
      item.end_marker = s.end_arrow;
    }
    o.appearance.rows.push_back(std::move(item));
  }
  o.appearance.opacity = std::clamp(finite_or(wire.appearance.opacity, 1), 0.0f, 1.0f);
  o.appearance.blend = blend_from_stored_code(wire.appearance.blend);
  o.transform = repaired_transform(wire.transform);
  if (wire.live) std::visit([&](const auto& live) { o.live = LiveData{live}; }, *wire.live);
  o.name = wire.name;
  o.locked = wire.locked;
  o.hidden = wire.hidden;
  return o;
}

VectorNodeRef node_from_shadow(const Shadow& shadow) {
  if (const auto* o = std::get_if<ObjectWire>(&shadow.node)) return make_vector_node(restore_vector_object(*o));
  const auto& sg = std::get<ShadowGroup>(shadow.node);
  VectorGroup g;
  g.id = sg.id;
  g.name = sg.name;
  g.locked = sg.locked;
  g.hidden = sg.hidden;
  g.transform = repaired_transform(sg.transform);
  g.children = restore_artwork_roots(sg.children);
  return make_vector_node(std::move(g));
}

VectorNodeList restore_artwork_roots(const std::vector<Shadow>& scene) {
  VectorNodeList roots;
  roots.reserve(scene.size());
  for (const Shadow& s : scene) roots.push_back(node_from_shadow(s));
  return roots;
}

std::uint64_t artwork_next_id(const VectorNodeList& roots) {
  std::uint64_t highest = 0;
  walk_vector_tree(roots, [&](const VectorNode& n, std::span<const std::size_t>) {
    // 2^64 - 1 is never a valid id: a node carrying it does not use up the id space.
    if (n.id() != ~std::uint64_t{0}) highest = std::max(highest, n.id());
    return true;
  });
  return highest + 1;
}

namespace {

// Entries by node id: every entry in table order, or the first one only.
template <class T, class Id>
std::unordered_map<std::uint64_t, std::vector<const T*>> every_entry(const std::vector<T>& table, Id id) {
  std::unordered_map<std::uint64_t, std::vector<const T*>> m;
  for (const T& e : table) m[id(e)].push_back(&e);
  return m;
}
template <class T, class Id>
std::unordered_map<std::uint64_t, const T*> first_entry(const std::vector<T>& table, Id id) {
  std::unordered_map<std::uint64_t, const T*> m;
  for (const T& e : table) m.try_emplace(id(e), &e);
  return m;
}

template <class M>
auto lookup(const M& m, std::uint64_t id) -> const typename M::mapped_type* {
  auto it = m.find(id);
  return it == m.end() ? nullptr : &it->second;
}

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

Anchor* anchor_at(VectorObject& o, std::uint32_t sub, std::uint32_t anchor) {
  if (sub >= o.subpaths.size() || anchor >= o.subpaths[sub].anchors.size()) return nullptr;
  return &o.subpaths[sub].anchors[anchor];
}

struct TableIndex {
  explicit TableIndex(const VectorSideTables& t)
      : corners(every_entry(t.corners, [](auto& e) { return e.obj_id; })),
        spreads(every_entry(t.gradient_spreads, [](auto& e) { return e.obj_id; })),
        kinds(every_entry(t.anchor_kinds, [](auto& e) { return e.obj_id; })),
        composites(first_entry(t.group_composites, [](auto& e) { return e.group_id; })),
        arcs(first_entry(t.live_arcs, [](auto& e) { return e.obj_id; })),
        links(every_entry(t.gradient_links, [](auto& e) { return e.obj_id; })),
        clip_modes(first_entry(t.clip_modes, [](auto& e) { return e.first; })),
        symbol_links(first_entry(t.symbol_links, [](auto& e) { return e.first; })),
        patterns(every_entry(t.pattern_paints, [](auto& e) { return e.obj_id; })),
        offsets(first_entry(t.live_offsets, [](auto& e) { return e.obj_id; })),
        texts(first_entry(t.vector_texts, [](auto& e) { return e.obj_id; })),
        spirals(first_entry(t.live_spirals, [](auto& e) { return e.obj_id; })),
        styles(every_entry(t.corner_styles, [](auto& e) { return e.obj_id; })),
        focal_radii(every_entry(t.focal_radii, [](auto& e) { return e.obj_id; })),
        clips(t.clips.begin(), t.clips.end()),
        text_flags(t.text_flags.begin(), t.text_flags.end()) {}
  std::unordered_map<std::uint64_t, std::vector<const GraphicCorner*>> corners;
  std::unordered_map<std::uint64_t, std::vector<const GradientSpreadData*>> spreads;
  std::unordered_map<std::uint64_t, std::vector<const AnchorKindData*>> kinds;
  std::unordered_map<std::uint64_t, const GroupCompositeData*> composites;
  std::unordered_map<std::uint64_t, const LiveArcData*> arcs;
  std::unordered_map<std::uint64_t, std::vector<const GradientLinkData*>> links;
  std::unordered_map<std::uint64_t, const ClipModeData*> clip_modes;
  std::unordered_map<std::uint64_t, const std::pair<std::uint64_t, std::uint64_t>*> symbol_links;
  std::unordered_map<std::uint64_t, std::vector<const PatternPaintData*>> patterns;
  std::unordered_map<std::uint64_t, const LiveOffsetData*> offsets;
  std::unordered_map<std::uint64_t, const VectorTextData*> texts;
  std::unordered_map<std::uint64_t, const LiveSpiralData*> spirals;
  std::unordered_map<std::uint64_t, std::vector<const GraphicCornerStyleData*>> styles;
  std::unordered_map<std::uint64_t, std::vector<const GradientFocalRadiusData*>> focal_radii;
  std::unordered_set<std::uint64_t> clips;
  std::unordered_set<std::uint64_t> text_flags;
};

void apply_to_group(VectorGroup& g, const TableIndex& ix, const SideTableRefs& refs) {
  if (ix.clips.contains(g.id)) g.clip = true;
  if (auto* c = lookup(ix.composites, g.id)) {
    g.opacity = std::clamp(finite_or((*c)->opacity, 1), 0.0f, 1.0f);
    g.blend = blend_from_stored_code((*c)->blend);
    g.isolate = (*c)->isolate;
  }
  if (auto* m = lookup(ix.clip_modes, g.id)) g.clip_mode = static_cast<ClipMode>(one_or_two((*m)->second));
  if (auto* s = lookup(ix.symbol_links, g.id); s && contains(refs.symbol_ids, (*s)->second)) g.symbol = (*s)->second;
}

void apply_to_object(VectorObject& o, const TableIndex& ix, const SideTableRefs& refs) {
  if (auto* list = lookup(ix.corners, o.id))
    for (const GraphicCorner* e : *list)
      if (Anchor* a = anchor_at(o, e->sub, e->anchor)) a->corner_radius = e->radius > 0 ? e->radius : 0.0f;
  if (auto* list = lookup(ix.links, o.id))
    for (const GradientLinkData* e : *list)
      if (contains(refs.gradient_ids, e->gradient_id) && e->row < o.appearance.rows.size())
        if (auto* g = std::get_if<GradientPaint>(&o.appearance.rows[e->row].paint)) g->link = e->gradient_id;
  if (auto* a = lookup(ix.arcs, o.id)) {
    const LiveArcData& e = **a;
    bool finite = std::isfinite(e.cx) && std::isfinite(e.cy) && std::isfinite(e.rx) && std::isfinite(e.ry) &&
                  std::isfinite(e.start) && std::isfinite(e.end);
    if (finite && e.rx > 0 && e.ry > 0) o.live = LiveData{LiveArc{e.cx, e.cy, e.rx, e.ry, e.start, e.end, one_or_two(e.mode)}};
  }
  if (auto* list = lookup(ix.patterns, o.id))
    for (const PatternPaintData* e : *list) {
      bool symbol_ok = refs.any_pattern_symbol || contains(refs.symbol_ids, e->symbol);
      bool ok = symbol_ok && finite_point(e->origin) && finite_point(e->size) && e->size[0] > 0 && e->size[1] > 0 &&
                e->row < o.appearance.rows.size();
      if (!ok) continue;
      o.appearance.rows[e->row].paint =
          PatternPaint{e->symbol, e->origin, e->size, repaired_transform(e->xform),
                       std::clamp(finite_or(e->opacity, 1), 0.0f, 1.0f)};
    }
  if (auto* off = lookup(ix.offsets, o.id); off && std::isfinite((*off)->distance))
    o.live = LiveData{LiveOffset{{}, 0, (*off)->distance}};
  if (auto* s = lookup(ix.spirals, o.id)) {
    const LiveSpiralData& e = **s;
    if (std::isfinite(e.turns) && std::isfinite(e.inner) && std::isfinite(e.radius) && e.turns > 0 && e.radius > 0)
      o.live = LiveData{LiveSpiral{std::clamp(e.turns, 0.25f, 50.0f), std::clamp(e.inner, 0.0f, 0.95f), e.radius}};
  }
  if (auto* t = lookup(ix.texts, o.id)) {
    const VectorTextData& e = **t;
    LiveText text;
    text.text = e.text;
    text.family = e.family;
    text.bold = e.bold;
    text.italic = e.italic;
    text.size = std::isfinite(e.size) ? std::clamp(e.size, 4.0f, 1024.0f) : 48.0f;
    text.tracking = std::isfinite(e.tracking) ? std::clamp(e.tracking, -50.0f, 200.0f) : 0.0f;
    text.line_spacing = std::isfinite(e.line_spacing) ? std::clamp(e.line_spacing, 0.25f, 4.0f) : 1.0f;
    text.align = e.align < 4 ? e.align : 0;
    o.live = LiveData{std::move(text)};
  }
  if (auto* list = lookup(ix.styles, o.id))
    for (const GraphicCornerStyleData* e : *list)
      if (Anchor* a = anchor_at(o, e->sub, e->anchor)) a->corner_style = static_cast<CornerStyle>(one_or_two(e->style));
  if (ix.text_flags.contains(o.id) && o.live)
    if (auto* text = std::get_if<LiveText>(&*o.live)) text->text_flag = false;
  if (auto* list = lookup(ix.kinds, o.id))
    for (const AnchorKindData* e : *list)
      if (Anchor* a = anchor_at(o, e->sub, e->anchor); a && a->kind == AnchorKind::Smooth && (e->kind == 2 || e->kind == 3))
        a->kind = static_cast<AnchorKind>(e->kind);
  if (auto* list = lookup(ix.spreads, o.id))
    for (const GradientSpreadData* e : *list)
      if (e->row < o.appearance.rows.size())
        if (auto* g = std::get_if<GradientPaint>(&o.appearance.rows[e->row].paint))
          g->spread = static_cast<GradientSpread>(one_or_two(e->spread));
  if (auto* list = lookup(ix.focal_radii, o.id))
    for (const GradientFocalRadiusData* e : *list)
      if (e->row < o.appearance.rows.size())
        if (auto* g = std::get_if<GradientPaint>(&o.appearance.rows[e->row].paint);
            g && g->kind == GradientPaintKind::Radial) {
          g->focal_radius = clamped_focal_radius(e->radius);
          g->cone = e->cone;
        }
}

// Links hold only between objects of the same root list; a link to itself is dropped, and
// so is one that would close a chain of clones back onto its start.
void apply_clone_links(VectorNodeList& roots, const std::vector<CloneLinkData>& links) {
  if (links.empty()) return;
  std::unordered_set<std::uint64_t> objects;
  for (const VectorObject* o : collect_leaf_objects(roots)) objects.insert(o->id);
  std::unordered_map<std::uint64_t, std::uint64_t> source_of;
  for (const auto& [obj, source] : links) {
    if (obj == source || !objects.contains(source)) continue;
    source_of[obj] = source;
  }
  for (auto& [obj, source] : source_of) {
    std::uint64_t at = source;
    std::size_t steps = 0;
    while (source_of.contains(at) && at != obj && steps++ <= source_of.size()) at = source_of.at(at);
    if (at == obj) continue;  // a cycle: this object keeps its own geometry
    edit_node_by_id(roots, obj, [&](VectorNode& n) {
      if (VectorObject* o = n.object()) o->live = LiveData{LiveClone{source}};
    });
  }
}

}  // namespace

void apply_side_tables(VectorNodeList& roots, const VectorSideTables& tables, const SideTableRefs& refs) {
  TableIndex ix(tables);
  struct Level {
    VectorNodeList* list;
    std::size_t next;
  };
  std::vector<Level> stack{{&roots, 0}};
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.list->size()) {
      stack.pop_back();
      continue;
    }
    VectorNode& node = make_node_editable((*top.list)[top.next++]);
    if (VectorGroup* g = node.group()) {
      apply_to_group(*g, ix, refs);
      stack.push_back({&g->children, 0});
    } else {
      apply_to_object(*node.object(), ix, refs);
    }
  }
  apply_clone_links(roots, tables.clone_links);
}

namespace {

bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

std::vector<SharedGradient> restore_shared_gradients(std::vector<SharedGradientData> records) {
  std::vector<SharedGradient> out;
  for (SharedGradientData& r : records) {
    if (std::any_of(out.begin(), out.end(), [&](const SharedGradient& g) { return g.id == r.id; })) continue;
    SharedGradient g;
    g.name = blank(r.name) ? fmt::format("Gradient {}", out.size() + 1) : std::move(r.name);
    g.ramp = std::move(r.ramp);
    g.id = r.id;
    g.kind = r.kind == 1 ? 1 : 0;
    g.spread = one_or_two(r.spread);
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<SymbolDefinition> restore_symbols(std::vector<SymbolData> records,
                                              const std::vector<std::uint64_t>& gradient_ids) {
  std::vector<SymbolDefinition> out;
  for (SymbolData& r : records) {
    if (std::any_of(out.begin(), out.end(), [&](const SymbolDefinition& s) { return s.id == r.id; })) continue;
    SymbolDefinition def;
    def.roots = restore_artwork_roots(r.scene);
    VectorSideTables t;
    static_cast<SceneSideTables&>(t) = std::move(static_cast<SceneSideTables&>(r));
    apply_side_tables(def.roots, t, SideTableRefs{gradient_ids, {}, true});
    def.name = blank(r.name) ? fmt::format("Symbol {}", out.size() + 1) : std::move(r.name);
    def.id = r.id;
    out.push_back(std::move(def));
  }
  return out;
}

}  // namespace quoril
