/*
 * Answers small questions about an object's appearance, ids and effects; only the anchor list
 * given to remove_anchor_entries_of is changed. The stroke outset keeps the largest reach over the
 * rows, and the fill test stops at the first row that paints. The functions share no state.
 * max_keep and min_keep carry the floors and running extremes, so that a NaN in a stored number is
 * passed over.
 */
#include "vector/object_measures.h"

#include <algorithm>
#include <cmath>

namespace quoril {

namespace {

// A NaN candidate never replaces the value kept so far.
float max_keep(float kept, float candidate) { return candidate > kept ? candidate : kept; }
float min_keep(float kept, float candidate) { return candidate < kept ? candidate : kept; }

// Only the type of paint counts: a solid with zero alpha still paints here, whereas
// has_visible_painting_fill looks at its alpha.
bool paints(const VectorPaint& paint) { return !std::holds_alternative<NoPaint>(paint); }

float stroke_reach(const AppearanceItem& row) {
  float k = 1.0f;
  if (row.width_profile && !row.width_profile->empty()) {
    // The widest profile point counts, so the start is 0 and not 1: a profile with factors 0.2 and
    // 0.5 gives k = 0.5.
    k = 0.0f;
    for (const auto& point : *row.width_profile) {
      float f = std::isfinite(point[1]) ? std::clamp(point[1], 0.0f, 1.5f) : 1.0f;
      k = std::max(k, f);
    }
  }
  float w = max_keep(0.0f, row.width);
  // Stored align codes: 0 centre, 1 inside, 2 outside.
  float half = row.align == 2 ? k * w : k * w / 2;
  // A centred stroke of width 4 with miter limit 4 and no markers has half = 2 and miter = 8, and
  // reaches 2 + 8 = 10; aligned outside, half = 4 and miter = 16 give 18.
  float miter = max_keep(1.0f, row.miter_limit) * half;
  float arrows = row.start_marker || row.end_marker ? max_keep(1.0f, row.width) * 4 : 0.0f;
  return w * k / 2 + max_keep(miter, arrows);
}

}  // namespace

float appearance_stroke_outset(std::span<const AppearanceItem> rows) {
  float outset = 0.0f;
  for (const AppearanceItem& row : rows)
    if (row.kind == AppearanceRowKind::Stroke && row.visible && paints(row.paint))
      outset = max_keep(outset, stroke_reach(row));
  return outset;
}

bool has_visible_painting_fill(std::span<const AppearanceItem> rows) {
  return std::any_of(rows.begin(), rows.end(), [](const AppearanceItem& row) {
    if (row.kind != AppearanceRowKind::Fill || !row.visible) return false;
    if (const auto* s = std::get_if<SolidPaint>(&row.paint)) return s->rgba[3] > 0;
    if (const auto* g = std::get_if<GradientPaint>(&row.paint))
      return std::any_of(g->ramp.stops.begin(), g->ramp.stops.end(), [](const auto& s) { return s.alpha > 0; });
    if (const auto* p = std::get_if<PatternPaint>(&row.paint)) return p->opacity > 0;
    return false;
  });
}

bool all_ids_in_set(std::span<const std::uint64_t> ids, const std::unordered_set<std::uint64_t>& set) {
  return std::all_of(ids.begin(), ids.end(), [&](std::uint64_t id) { return set.contains(id); });
}

std::size_t remove_anchor_entries_of(std::vector<SelectedAnchorEntry>& entries, std::uint64_t object_id) {
  std::erase_if(entries, [&](const SelectedAnchorEntry& e) { return e.object_id == object_id; });
  return entries.size();
}

std::uint64_t advanced_data_encoded_size(const AdvParameters& parameters, std::uint64_t count) {
  // One overload per alternative: std::visit does not compile once AdvParameters gains a type that
  // has no size here.
  struct Size {
    std::uint64_t operator()(const AdvMesh& m) const { return 14 + 12 * std::uint64_t(m.points.size()); }
    std::uint64_t operator()(const AdvEnvelope& e) const { return 30 + 8 * std::uint64_t(e.points.size()); }
    std::uint64_t operator()(const AdvPerspective&) const { return 52; }
    std::uint64_t operator()(const AdvEffects& e) const { return 12 + 23 * std::uint64_t(e.rows.size()); }
    std::uint64_t operator()(const AdvBlend& b) const {
      std::uint64_t n = 42;
      if (b.end_style.fill) n += 4;
      if (b.end_style.stroke) n += 4;
      for (const AdvSubPath& sp : b.end) n += 9 + 36 * std::uint64_t(sp.anchors.size());
      return n;
    }
  };
  return count + std::visit(Size{}, parameters);
}

std::size_t next_active_effect(std::span<const AdvEffect> effects, std::size_t from) {
  for (std::size_t i = from; i < effects.size(); ++i) {
    const AdvEffect& e = effects[i];
    if (!e.enabled) continue;
    switch (LiveEffectKind(e.kind)) {
      case LiveEffectKind::Twist:
        if (e.angle != 0) return i;
        break;
      case LiveEffectKind::Wave:
      case LiveEffectKind::Roughen:
        if (e.amount != 0) return i;
        break;
      default:
        break;
    }
  }
  return effects.size();
}

LiveEffectsTolerance live_effects_tolerance(std::span<const AdvEffect> effects, float min_x, float max_x, float max_y,
                                            float radius) {
  // The starting tolerance is the coarsest; an effect can only lower it. A twist of 360 with
  // radius 32 gives 32 / 64 = 0.5, and a wave of frequency 5 over width 240 gives 240 / 120 = 2.
  LiveEffectsTolerance out{4.0f, max_x - min_x, max_y};
  for (const AdvEffect& e : effects) {
    if (!e.enabled) continue;
    if (LiveEffectKind(e.kind) == LiveEffectKind::Twist)
      out.tolerance = min_keep(out.tolerance, radius / (max_keep(1.0f, std::fabs(e.angle)) / 360.0f * 64.0f));
    else if (LiveEffectKind(e.kind) == LiveEffectKind::Wave)
      out.tolerance = min_keep(out.tolerance, out.width / (max_keep(0.01f, e.frequency) * 24.0f));
  }
  return out;
}

VectorPoint canvas_to_window_point(VectorPoint local, const VectorTransform& transform, const CanvasView& view) {
  VectorPoint p = apply_transform(transform, local);
  float u = p[0] / view.canvas_width, v = p[1] / view.canvas_height;
  if (view.flip_x) u = 1 - u;
  if (view.flip_y) v = 1 - v;
  // The rotation runs in pixels, since in normalised units a viewport that is not square would
  // skew the result. The floor of 1 keeps the later divisions by hw and hh defined for an empty
  // viewport.
  float hw = std::max(view.viewport_width / 2, 1.0f), hh = std::max(view.viewport_height / 2, 1.0f);
  float x = view.half_ndc_x * (2 * u - 1) * hw, y = view.half_ndc_y * (1 - 2 * v) * hh;
  float c = std::cos(view.rotation), s = std::sin(view.rotation);
  float rx = c * x - s * y, ry = s * x + c * y;
  float nx = rx / hw + view.centre_ndc_x, ny = ry / hh + view.centre_ndc_y;
  // Window y runs down while device y runs up. With a 100 x 100 canvas, a 200 x 100 viewport and
  // otherwise default values, the canvas corner (100, 0) gives nx = ny = 1 and the window point
  // (200, 0).
  return {(nx + 1) * 0.5f * view.viewport_width, (1 - ny) * 0.5f * view.viewport_height};
}

}  // namespace quoril
