// Small measures and predicates over one object's appearance, ids and advanced data, shared
// by path edits, bounds, live effects and the container writer.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

// The furthest any visible painting stroke reaches beyond the path (miter spikes and
// arrowheads included); 0 without one.
float appearance_stroke_outset(std::span<const AppearanceItem> rows);

// Some visible fill row actually paints: a solid with alpha, a gradient with a non-clear stop
// or a pattern with opacity.
bool has_visible_painting_fill(std::span<const AppearanceItem> rows);

// True for an empty list.
bool all_ids_in_set(std::span<const std::uint64_t> ids, const std::unordered_set<std::uint64_t>& set);

struct SelectedAnchorEntry {
  std::uint64_t object_id = 0;
  std::size_t subpath = 0;
  std::size_t anchor = 0;
  bool operator==(const SelectedAnchorEntry&) const = default;
};
// A selected anchor and where it lies (or is to lie) on the canvas.
struct AnchorPosition {
  SelectedAnchorEntry anchor;
  VectorPoint at{0, 0};
  bool operator==(const AnchorPosition&) const = default;
};
// Drops the object's entries, keeping the others in order; returns the new length.
std::size_t remove_anchor_entries_of(std::vector<SelectedAnchorEntry>& entries, std::uint64_t object_id);

// Adds the bytes the value takes in the document's binary encoding; callers add 8 per
// advanced object for its id and compare the total with the advanced data limit.
std::uint64_t advanced_data_encoded_size(const AdvParameters& parameters, std::uint64_t count);

// Effect kinds as stored.
enum class LiveEffectKind : std::uint32_t { Wave = 0, Twist = 1, Roughen = 2, Copies = 3 };

// The first effect from `from` on that is enabled and changes geometry (a twist with an
// angle, a wave or roughen with an amount); copies never count. Returns effects.size() when
// none does.
std::size_t next_active_effect(std::span<const AdvEffect> effects, std::size_t from);

struct LiveEffectsTolerance {
  float tolerance = 4.0f;
  float width = 0.0f;  // of the source bounds
  float max_y = 0.0f;
};
// The flattening tolerance for live effects: 4, or finer where a twist or a wave over the
// source bounds needs it. `radius` is the bounds' half diagonal.
LiveEffectsTolerance live_effects_tolerance(std::span<const AdvEffect> effects, float min_x, float max_x, float max_y,
                                            float radius);

// Maps an object's anchors to window pixels through the view; the caller's view values.
struct CanvasView {
  float canvas_width = 1, canvas_height = 1;
  bool flip_x = false, flip_y = false;
  float half_ndc_x = 1, half_ndc_y = 1;  // the canvas half-size in normalised device units
  float viewport_width = 1, viewport_height = 1;
  float rotation = 0;  // radians
  float centre_ndc_x = 0, centre_ndc_y = 0;
};
VectorPoint canvas_to_window_point(VectorPoint local, const VectorTransform& transform, const CanvasView& view);

}  // namespace quoril
