/*
 * Changes the appearance of selected objects in a tree of shared nodes. The setters pass a
 * callback to edit_selected_objects, whose walk finds the selected objects, makes nodes on the way
 * editable and runs the callback on each. Within an object they pick the first row of a kind or
 * the targeted row, which for fills prefers the one on show. Later rows paint over earlier ones,
 * so new fills go in at the front and new strokes at the end. A linked gradient copies the shared
 * ramp, kind and spread, and setting one of these alone cuts the link.
 */
#include "vector/selection_edits.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "vector/leaf_walkers.h"
#include "vector/tree_predicates.h"
#include "vector/width_profiles.h"

namespace quoril {

namespace {


// Carried down the walk: Yes once a listed group has been entered, after which no id is looked up
// any more.
enum class Inside : std::uint8_t { No, Yes };

// Whether a walk at `inside` enters the group, and with what: a listed group counts all its
// contents as selected; any other is entered only for a listed descendant.
std::optional<Inside> group_scope(const VectorGroup& g, std::span<const std::uint64_t> ids, Inside inside) {
  if (inside == Inside::Yes || id_listed(ids, g.id)) return Inside::Yes;
  if (std::any_of(g.children.begin(), g.children.end(),
                  [&](const VectorNodeRef& c) { return match_object_ids(ids, *c); }))
    return Inside::No;
  // Tells the walk to skip the group whole, so that its nodes are not made editable and stay
  // shared.
  return std::nullopt;
}

// Recursion stays within the tree's nesting limit.
void edit_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, Inside inside,
                   const std::function<void(VectorObject&)>& edit) {
  for (VectorNodeRef& slot : nodes) {
    // Hidden and locked nodes are passed over with everything below them, so a listed object
    // inside a locked group is not edited.
    if (slot->hidden() || slot->locked()) continue;
    if (const VectorGroup* g = slot->group()) {
      const std::optional<Inside> below = group_scope(*g, ids, inside);
      if (!below) continue;
      edit_selected(make_node_editable(slot).group()->children, ids, *below, edit);
    } else if (inside == Inside::Yes || id_listed(ids, slot->id())) {
      // The walk goes by the tree and not by ids, so an object is edited once even if its id is
      // listed twice or its group is listed too.
      edit(*make_node_editable(slot).object());
    }
  }
}

// Uses the same tests in the same order as edit_selected, so it lists the objects that an edit
// with these ids would reach.
void collect_selected(const VectorNodeList& nodes, std::span<const std::uint64_t> ids, Inside inside,
                      std::vector<const VectorObject*>& out) {
  for (const VectorNodeRef& slot : nodes) {
    if (slot->hidden() || slot->locked()) continue;
    if (const VectorGroup* g = slot->group()) {
      const std::optional<Inside> below = group_scope(*g, ids, inside);
      if (!below) continue;
      collect_selected(g->children, ids, *below, out);
    } else if (inside == Inside::Yes || id_listed(ids, slot->id())) {
      out.push_back(slot->object());
    }
  }
}

SolidPaint solid(std::array<std::uint8_t, 4> rgba) { return SolidPaint{rgba, std::nullopt, 1.0f}; }

// The pointer goes into the row vector, so inserting or removing a row makes it stale. Null when
// the object has no row of the target's kind.
VectorPaint* target_paint(VectorObject& o, TargetedRow target) {
  const auto index = targeted_row_index(o.appearance.rows, target);
  return index ? &o.appearance.rows[*index].paint : nullptr;
}

// Runs `f` on the target paint when it is a gradient.
void edit_target_gradient(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                          const std::function<void(GradientPaint&)>& f) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    VectorPaint* paint = target_paint(o, target);
    if (GradientPaint* g = paint ? std::get_if<GradientPaint>(paint) : nullptr) f(*g);
  });
}

void edit_first_stroke(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                       const std::function<void(AppearanceItem&)>& f) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    if (AppearanceItem* s = first_row(o.appearance, AppearanceRowKind::Stroke)) f(*s);
  });
}

void insert_fill(Appearance& a, VectorPaint paint, bool visible) {
  AppearanceItem fill;
  fill.kind = AppearanceRowKind::Fill;
  fill.paint = std::move(paint);
  fill.visible = visible;
  // Put first in the list, so the fill lies under the strokes already there.
  a.rows.insert(a.rows.begin(), std::move(fill));
}

void append_template_stroke(Appearance& a, const AppearanceItem& template_stroke,
                            const std::function<void(AppearanceItem&)>& adjust) {
  AppearanceItem row = template_stroke;
  // Kind and visibility are set before adjust runs, so a callback can still override them, and the
  // template's own visibility does not carry over.
  row.kind = AppearanceRowKind::Stroke;
  row.visible = true;
  adjust(row);
  a.rows.push_back(std::move(row));
}

// A pattern placement of scale s and angle θ (radians), without offset.
PaintXform rotation_scale(float s, float theta) {
  float c = std::cos(theta), n = std::sin(theta);
  // The first pair is the image of the x axis, from which the pattern setters read scale and angle
  // back. Scale 2 at 90° gives about {0, 2, -2, 0, 0, 0}: hypot(0, 2) = 2 and atan2(2, 0) = 90°.
  return {s * c, s * n, -s * n, s * c, 0, 0};
}

}  // namespace

void edit_selected_objects(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                           const std::function<void(VectorObject&)>& edit) {
  edit_selected(nodes, ids, Inside::No, edit);
}

void collect_selected_objects(const VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                              std::vector<const VectorObject*>& out) {
  collect_selected(nodes, ids, Inside::No, out);
}

// ---- row helpers ---------------------------------------------------------------------------

const AppearanceItem* first_row(const Appearance& appearance, AppearanceRowKind kind) {
  for (const AppearanceItem& row : appearance.rows)
    if (row.kind == kind) return &row;
  return nullptr;
}

AppearanceItem* first_row(Appearance& appearance, AppearanceRowKind kind) {
  return const_cast<AppearanceItem*>(first_row(std::as_const(appearance), kind));
}

AppearanceItem default_stroke_row(VectorPaint paint) {
  AppearanceItem row;
  row.kind = AppearanceRowKind::Stroke;
  row.paint = std::move(paint);
  return row;
}

// The last visible row of the kind wins; with none visible, the last hidden one. Fills {0:
// visible, 1: hidden} give 0, while {0: hidden, 1: hidden} give 1.
std::optional<std::size_t> shown_row_index(std::span<const AppearanceItem> rows, AppearanceRowKind kind) {
  std::optional<std::size_t> top;
  for (std::size_t i = rows.size(); i-- > 0;) {
    if (rows[i].kind != kind) continue;
    if (rows[i].visible) return i;
    if (!top) top = i;
  }
  return top;
}

const AppearanceItem* shown_row(const Appearance& appearance, AppearanceRowKind kind) {
  const auto i = shown_row_index(appearance.rows, kind);
  return i ? &appearance.rows[*i] : nullptr;
}

std::optional<std::size_t> targeted_row_index(std::span<const AppearanceItem> rows, TargetedRow target) {
  const AppearanceRowKind kind = target.kind == PaintTarget::Fill ? AppearanceRowKind::Fill : AppearanceRowKind::Stroke;
  // An explicit row counts only while it is in range and of the right kind. If the target says
  // fill row 2 but row 2 is a stroke, the choice falls through to the rules below as if no row had
  // been named.
  if (target.row && *target.row < rows.size() && rows[*target.row].kind == kind) return target.row;
  // A fill under another is covered: the paint goes to the one on show. Strokes keep the first
  // row, which the stroke panel's width and dash edits reach too.
  if (kind == AppearanceRowKind::Fill) return shown_row_index(rows, kind);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].kind == kind) return i;
  return std::nullopt;
}

// Painting also shows the row, so a colour set on a hidden fill becomes visible. When the object
// has no row of the kind, one is added, and the target's row number plays no part in where it
// goes.
void set_target_paint(Appearance& appearance, TargetedRow target, VectorPaint paint) {
  if (const auto index = targeted_row_index(appearance.rows, target)) {
    AppearanceItem& row = appearance.rows[*index];
    row.paint = std::move(paint);
    row.visible = true;
  } else if (target.kind == PaintTarget::Fill) {
    insert_fill(appearance, std::move(paint), true);
  } else {
    appearance.rows.push_back(default_stroke_row(std::move(paint)));
  }
}

// Starts from the colour in place, so it must run before that paint is overwritten. Grey stands in
// when there is no row or its paint is neither solid nor NoPaint.
GradientPaint default_gradient_for(const VectorObject& object, TargetedRow target, const LocalBounds& bounds) {
  std::array<std::uint8_t, 4> c{128, 128, 128, 255};
  if (const auto index = targeted_row_index(object.appearance.rows, target)) {
    const VectorPaint* paint = &object.appearance.rows[*index].paint;
    if (const auto* s = std::get_if<SolidPaint>(paint))
      c = s->rgba;
    else if (std::holds_alternative<NoPaint>(*paint))
      c = {0, 0, 0, 0};
  }
  float luma = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
  // Picks an end that stands out from the start: yellow {255, 255, 0} has luma of about 226 and
  // ends in black, the grey 128 has luma 128 and ends in white.
  Rgb8 end = luma > 200 ? Rgb8{0, 0, 0} : Rgb8{255, 255, 255};
  GradientPaint g;
  // Only red, green and blue of c are used and both stops are opaque, so a row holding NoPaint
  // gets black to white.
  g.ramp.stops = {{0.0f, Rgb8{c[0], c[1], c[2]}, 255, false}, {1.0f, end, 255, false}};
  sanitize_gradient_stops(g.ramp.stops);
  g.ramp.shape = ToolGradientShape::Linear;
  g.ramp.reverse = false;
  g.ramp.dither = true;
  float min_x = 0, max_x = 1, mid_y = 0;
  if (std::optional<std::array<float, 4>> b = bounds ? bounds(object) : std::nullopt) {
    min_x = (*b)[0];
    max_x = (*b)[2];
    mid_y = ((*b)[1] + (*b)[3]) / 2;
  }
  float w = std::max(max_x - min_x, 1.0f);
  // Lays the ramp from the left edge to the right at mid height: bounds {10, 20, 110, 60} give w =
  // 100 and {100, 0, 0, 100, 10, 40}, which sends (0, 0) to (10, 40) and (1, 0) to (110, 40). The
  // minimum width of 1 keeps the matrix from collapsing on a vertical line.
  g.xform = {w, 0, 0, w, min_x, mid_y};
  return g;
}

// ---- members -------------------------------------------------------------------------------

void set_appearance_blend_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, BlendMode blend) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) { o.appearance.blend = blend; });
}

void set_appearance_opacity_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, float opacity) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) { o.appearance.opacity = opacity; });
}

void set_appearance_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, const Appearance& appearance) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) { o.appearance = appearance; });
}

// Replaces the rows but leaves each object's blend mode and opacity, unlike
// set_appearance_selected.
void set_appearance_rows_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                                  const std::vector<AppearanceItem>& rows) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) { o.appearance.rows = rows; });
}

void set_fill_color_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                             std::array<std::uint8_t, 4> rgba) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) { set_target_paint(o.appearance, PaintTarget::Fill, solid(rgba)); });
}

void set_fill_visible_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, bool visible) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    if (AppearanceItem* f = first_row(o.appearance, AppearanceRowKind::Fill)) f->visible = visible;
  });
}

void set_stroke_color_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                               std::array<std::uint8_t, 4> rgba) {
  edit_selected_objects(nodes, ids,
                        [&](VectorObject& o) { set_target_paint(o.appearance, PaintTarget::Stroke, solid(rgba)); });
}

// An existing stroke keeps its visibility; an object without one gets a visible stroke made from
// the template.
void set_stroke_width_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, float width,
                               const AppearanceItem& template_stroke) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    if (AppearanceItem* s = first_row(o.appearance, AppearanceRowKind::Stroke))
      s->width = width;
    else
      append_template_stroke(o.appearance, template_stroke, [&](AppearanceItem& r) { r.width = width; });
  });
}

void set_stroke_visible_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, bool visible,
                                 const AppearanceItem& template_stroke) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    if (AppearanceItem* s = first_row(o.appearance, AppearanceRowKind::Stroke))
      s->visible = visible;
    else if (visible)
      append_template_stroke(o.appearance, template_stroke, [](AppearanceItem&) {});
  });
}

// From here to set_width_taper_selected, the setters change the first stroke, shown or not, and
// leave objects without a stroke as they are.
void set_stroke_cap_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::uint8_t cap) {
  edit_first_stroke(nodes, ids, [&](AppearanceItem& s) { s.cap = cap; });
}
void set_stroke_join_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::uint8_t join) {
  edit_first_stroke(nodes, ids, [&](AppearanceItem& s) { s.join = join; });
}
void set_stroke_miter_limit_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, float limit) {
  edit_first_stroke(nodes, ids, [&](AppearanceItem& s) { s.miter_limit = limit; });
}
void set_stroke_align_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::uint8_t align) {
  edit_first_stroke(nodes, ids, [&](AppearanceItem& s) { s.align = align; });
}
void set_stroke_dash_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                              const std::vector<float>& dash) {
  edit_first_stroke(nodes, ids, [&](AppearanceItem& s) { s.dash = dash; });
}
void set_dash_offset_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, float offset) {
  edit_first_stroke(nodes, ids, [&](AppearanceItem& s) { s.dash_offset = offset; });
}
void set_start_arrow_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                              std::optional<std::uint64_t> arrow) {
  edit_first_stroke(nodes, ids, [&](AppearanceItem& s) { s.start_marker = arrow; });
}
void set_end_arrow_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                            std::optional<std::uint64_t> arrow) {
  edit_first_stroke(nodes, ids, [&](AppearanceItem& s) { s.end_marker = arrow; });
}

void set_width_preset_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::uint8_t preset) {
  edit_first_stroke(nodes, ids, [&](AppearanceItem& s) { set_width_profile_preset(WidthProfilePreset(preset), s); });
}
void set_width_taper_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, float taper) {
  edit_first_stroke(nodes, ids, [&](AppearanceItem& s) { set_width_profile_taper(s, taper); });
}

// White goes to the targeted fill and black to the first stroke. An existing stroke keeps its
// width, dashes and other settings; the template supplies them only for a new one.
void default_fill_and_stroke_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                                      const AppearanceItem& template_stroke) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    set_target_paint(o.appearance, PaintTarget::Fill, solid({255, 255, 255, 255}));
    if (AppearanceItem* s = first_row(o.appearance, AppearanceRowKind::Stroke)) {
      s->paint = solid({0, 0, 0, 255});
      s->visible = true;
    } else {
      append_template_stroke(o.appearance, template_stroke,
                             [](AppearanceItem& r) { r.paint = solid({0, 0, 0, 255}); });
    }
  });
}

// Hidden rows and NoPaint count as nothing. A red fill without a stroke becomes a hidden fill,
// still holding red, and a red template stroke; a second swap shows the red fill again and hides
// the stroke.
void swap_fill_and_stroke_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids,
                                   const AppearanceItem& template_stroke) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    auto painting = [](const AppearanceItem* row) -> std::optional<VectorPaint> {
      if (!row || !row->visible || std::holds_alternative<NoPaint>(row->paint)) return std::nullopt;
      return row->paint;
    };
    // Both paints are copied out before either row is written; otherwise the second half would
    // read the paint just swapped in.
    std::optional<VectorPaint> fill_paint = painting(first_row(o.appearance, AppearanceRowKind::Fill));
    std::optional<VectorPaint> stroke_paint = painting(first_row(o.appearance, AppearanceRowKind::Stroke));
    if (AppearanceItem* f = first_row(o.appearance, AppearanceRowKind::Fill)) {
      if (stroke_paint) f->paint = *stroke_paint;
      f->visible = stroke_paint.has_value();
    } else if (stroke_paint) {
      insert_fill(o.appearance, *stroke_paint, true);
    }
    if (AppearanceItem* s = first_row(o.appearance, AppearanceRowKind::Stroke)) {
      if (fill_paint) s->paint = *fill_paint;
      s->visible = fill_paint.has_value();
    } else if (fill_paint) {
      append_template_stroke(o.appearance, template_stroke, [&](AppearanceItem& r) { r.paint = *fill_paint; });
    }
  });
}

void set_pattern_or_solid_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                   const PatternChoice& choice) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    VectorPaint* paint = target_paint(o, target);
    // No row is added here: an object without a row of the target's kind stays as it is.
    if (!paint) return;
    if (choice.pattern_chosen && choice.symbol_given) {
      // A new symbol on a row that already has a pattern keeps the old placement and opacity.
      PatternPaint p{choice.symbol, choice.origin, choice.size, kIdentityPaintXform, 1.0f};
      if (const auto* old = std::get_if<PatternPaint>(paint)) {
        p.xform = old->xform;
        p.opacity = old->opacity;
      }
      *paint = p;
      return;
    }
    // Leaving a pattern or gradient gives grey, as the old paint has no single colour to carry
    // over; NoPaint becomes a fully transparent solid.
    std::array<std::uint8_t, 4> rgba{128, 128, 128, 255};
    if (const auto* s = std::get_if<SolidPaint>(paint))
      rgba = s->rgba;
    else if (std::holds_alternative<NoPaint>(*paint))
      rgba = {0, 0, 0, 0};
    *paint = solid(rgba);
  });
}

void set_pattern_angle_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                float degrees) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    VectorPaint* paint = target_paint(o, target);
    PatternPaint* p = paint ? std::get_if<PatternPaint>(paint) : nullptr;
    if (!p) return;
    // Keeps the scale and rebuilds everything else, so offset and skew are dropped: {0, 2, -2, 0,
    // 5, 5} turned to 0° becomes {2, 0, 0, 2, 0, 0}.
    float s = std::hypot(p->xform[0], p->xform[1]);
    if (!std::isfinite(s) || s <= 0) s = 1;
    s = std::clamp(s, 0.01f, 100.0f);
    p->xform = rotation_scale(s, degrees * std::numbers::pi_v<float> / 180.0f);
  });
}

void set_pattern_scale_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                float scale) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    VectorPaint* paint = target_paint(o, target);
    PatternPaint* p = paint ? std::get_if<PatternPaint>(paint) : nullptr;
    if (!p) return;
    // The counterpart of the angle setter: the angle is read back from the x axis and kept, and
    // the rest is rebuilt.
    float theta = std::atan2(p->xform[1], p->xform[0]);
    if (!std::isfinite(theta)) theta = 0;
    float s = std::isfinite(scale) ? std::clamp(scale, 0.01f, 100.0f) : 1.0f;
    p->xform = rotation_scale(s, theta);
  });
}

// The gradient keeps the ramp, kind and spread it copied when linked, so its look does not change.
void unlink_gradient_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target) {
  edit_target_gradient(nodes, ids, target, [](GradientPaint& g) { g.link.reset(); });
}
// Kind, spread and ramp come from the shared gradient, so changing one breaks the match and the
// link goes with it.
void set_gradient_kind_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                GradientPaintKind kind) {
  edit_target_gradient(nodes, ids, target, [&](GradientPaint& g) {
    g.kind = kind;
    g.link.reset();
  });
}
void set_gradient_spread_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                  GradientSpread spread) {
  edit_target_gradient(nodes, ids, target, [&](GradientPaint& g) {
    g.spread = spread;
    g.link.reset();
  });
}
void set_gradient_ramp_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                const ToolGradient& ramp) {
  edit_target_gradient(nodes, ids, target, [&](GradientPaint& g) {
    g.ramp = ramp;
    g.link.reset();
  });
}
void set_gradient_focal_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                 std::array<float, 2> focal) {
  // The focal point is not taken from the shared gradient, so the link stays.
  edit_target_gradient(nodes, ids, target, [&](GradientPaint& g) { g.focal = focal; });
}
void link_shared_gradient_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                   const SharedGradient& shared) {
  edit_target_gradient(nodes, ids, target, [&](GradientPaint& g) {
    g.link = shared.id;
    g.ramp = shared.ramp;
    g.kind = GradientPaintKind(shared.kind);
    g.spread = GradientSpread(shared.spread);
  });
}

void apply_shared_gradient_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                    const SharedGradient& shared, const LocalBounds& bounds) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    VectorPaint* paint = target_paint(o, target);
    const GradientPaint* current = paint ? std::get_if<GradientPaint>(paint) : nullptr;
    // Other paints are turned into a gradient first, placed by the object's bounds; a gradient
    // already there keeps its placement.
    GradientPaint g = current ? *current : default_gradient_for(o, target, bounds);
    g.link = shared.id;
    g.ramp = shared.ramp;
    g.kind = GradientPaintKind(shared.kind);
    g.spread = GradientSpread(shared.spread);
    set_target_paint(o.appearance, target, std::move(g));
  });
}

void make_default_gradient_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                    const LocalBounds& bounds) {
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    set_target_paint(o.appearance, target, default_gradient_for(o, target, bounds));
  });
}

void set_gradient_vector_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, TargetedRow target,
                                  const std::unordered_map<std::uint64_t, VectorTransform>& world,
                                  VectorPoint start, VectorPoint end, const LocalBounds& bounds) {
  float dx = end[0] - start[0], dy = end[1] - start[1];
  edit_selected_objects(nodes, ids, [&](VectorObject& o) {
    auto it = world.find(o.id);
    if (it == world.end()) return;
    const VectorTransform& m = it->second;
    float det = m[0] * m[3] - m[2] * m[1];
    // Written as negated comparisons so that NaN is refused as well. It also stands before the
    // conversion below, so too short a drag does not turn a solid into a gradient.
    if (!(std::fabs(det) >= 1e-12f) || !(std::hypot(dx, dy) >= 0.001f)) return;
    VectorPaint* paint = target_paint(o, target);
    if (!paint || !std::holds_alternative<GradientPaint>(*paint)) {
      set_target_paint(o.appearance, target, default_gradient_for(o, target, bounds));
      // Fetched again because set_target_paint may have inserted a row and moved the vector; the
      // row now exists and holds a gradient, which std::get below relies on.
      paint = target_paint(o, target);
    }
    // The inverse of the linear part, applied to the drag as vectors and to its start as a point.
    float ia = m[3] / det, ib = -m[1] / det, ic = -m[2] / det, id = m[0] / det;
    auto vec = [&](float x, float y) { return std::array<float, 2>{ia * x + ic * y, ib * x + id * y}; };
    auto d = vec(dx, dy);
    // The cross axis is turned by 90° in world space and then mapped, since an uneven scale does
    // not keep right angles. With m = {2, 0, 0, 1, 10, 0} and a drag from (10, 0) to (30, 0), d =
    // (10, 0), n = (0, 20) and s = (0, 0).
    auto n = vec(-dy, dx);
    auto s = vec(start[0] - m[4], start[1] - m[5]);
    std::get<GradientPaint>(*paint).xform = {d[0], d[1], n[0], n[1], s[0], s[1]};
  });
}

// Yields an id only when every leaf's target paint links to the same gradient and that gradient is
// in the list.
std::optional<std::uint64_t> targeted_shared_gradient(const VectorNodeList& selected, TargetedRow target,
                                                      std::span<const std::shared_ptr<const SharedGradient>> gradients) {
  std::vector<EditableLeaf> leaves;
  editable_node_leaves(selected, kIdentityTransform, 0, leaves);
  std::optional<std::uint64_t> id;
  for (const EditableLeaf& leaf : leaves) {
    const std::vector<AppearanceItem>& rows = leaf.node->object()->appearance.rows;
    const auto index = targeted_row_index(rows, target);
    const AppearanceItem* row = index ? &rows[*index] : nullptr;
    const auto* g = row ? std::get_if<GradientPaint>(&row->paint) : nullptr;
    if (g == nullptr || !g->link || (id && *id != *g->link)) return std::nullopt;
    id = g->link;
  }
  // Null entries are passed over, and a selection without leaves ends here with no id.
  if (!id || std::ranges::none_of(gradients, [&](const auto& g) { return g && g->id == *id; })) return std::nullopt;
  return id;
}

// Mode 1 copies the fill, 2 the stroke and 3 the whole appearance; another value changes nothing.
void apply_sampled_style_selected(VectorNodeList& nodes, std::span<const std::uint64_t> ids, std::uint8_t mode,
                                  const Appearance& source) {
  Appearance src = source;
  if (mode == 1) {
    // The paint and whether it shows; how the target's own outlines fill (its rule) stays.
    AppearanceItem fill;
    fill.kind = AppearanceRowKind::Fill;
    // Stands when the source has no fill row: the target's fill is then hidden and not left as it
    // was.
    fill.visible = false;
    if (const AppearanceItem* f = first_row(src, AppearanceRowKind::Fill)) {
      fill.paint = f->paint;
      fill.visible = f->visible;
    }
    edit_selected_objects(nodes, ids, [&](VectorObject& o) {
      if (AppearanceItem* f = first_row(o.appearance, AppearanceRowKind::Fill)) {
        f->paint = fill.paint;
        f->visible = fill.visible;
      } else {
        o.appearance.rows.insert(o.appearance.rows.begin(), fill);
      }
    });
  } else if (mode == 2) {
    // A source without a stroke gives the plain stroke, unpainted, so painting it later
    // shows a stroke of the usual width.
    AppearanceItem stroke = default_stroke_row(NoPaint{});
    // Takes the whole row, with width, dashes and markers, where mode 1 takes just paint and
    // visibility.
    if (const AppearanceItem* s = first_row(src, AppearanceRowKind::Stroke)) stroke = *s;
    edit_selected_objects(nodes, ids, [&](VectorObject& o) {
      if (AppearanceItem* s = first_row(o.appearance, AppearanceRowKind::Stroke))
        *s = stroke;
      else
        o.appearance.rows.push_back(stroke);
    });
  } else if (mode == 3) {
    set_appearance_selected(nodes, ids, source);
  }
}

}  // namespace quoril
