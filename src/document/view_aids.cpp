/*
 * Keeps the drawing aids (rulers, guides, symmetry, vanishing points) and makes undo records for
 * edits to them. The active layer's ruler is held in live_ruler and the others in layer_rulers, so
 * swap_layer_edit_state has to run after the active layer changes and before a ruler is edited;
 * the ruler edits here call it themselves. An edit's AidsUndo holds the old values, taken from two
 * snapshots or from the ruler alone. apply_aids_undo swaps those values with the current ones, so
 * the record it returns redoes what it undid.
 */
#include "document/view_aids.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <variant>

#include "common/pixel_resize.h"
#include "document/layers.h"

namespace quoril {

namespace {

std::optional<std::uint64_t> active_id(const DocumentLayers& layers) {
  if (layers.active_layer >= layers.layers.size()) return std::nullopt;
  return layers.layers[layers.active_layer].id;
}

bool layer_exists(const DocumentLayers& layers, std::uint64_t id) {
  return std::any_of(layers.layers.begin(), layers.layers.end(), [id](const Layer& l) { return l.id == id; });
}

bool stored_ruler(const LayerEditState& r) { return r.present && r.kind != 0; }

// A layer without a ruler loads as this; the points keep their values.
LayerEditState no_ruler(const LayerEditState& keep_points) {
  LayerEditState r;
  r.point_a = keep_points.point_a;
  r.point_b = keep_points.point_b;
  return r;
}

// Where a layer's ruler lives: the live ruler for its owner, the map for every other layer.
std::optional<LayerEditState> ruler_of(const ViewAids& aids, std::uint64_t id) {
  // Goes by ruler_owner, while layer_edit_state goes by the active layer; with an active layer the
  // two agree after swap_layer_edit_state. The owner's ruler is returned even when it is absent or
  // of kind 0.
  if (aids.ruler_owner == id) return aids.live_ruler;
  const auto it = aids.layer_rulers.find(id);
  if (it == aids.layer_rulers.end()) return std::nullopt;
  return it->second;
}

void put_ruler(ViewAids& aids, std::uint64_t id, const std::optional<LayerEditState>& ruler) {
  if (aids.ruler_owner == id) {
    aids.live_ruler = ruler ? *ruler : no_ruler(aids.live_ruler);
    return;
  }
  if (ruler && stored_ruler(*ruler)) {
    aids.layer_rulers[id] = *ruler;
  } else {
    aids.layer_rulers.erase(id);
  }
}

// Exchanges one change's values with the ruler's; false when it cannot be applied.
bool apply_ruler_change(ViewAids& aids, RulerChange& change) {
  return std::visit(
      [&aids](auto& c) -> bool {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, RulerGeometryChange>) {
          // A layer without a ruler starts from the defaults, so the change can bring one back.
          // next takes the recorded values and the change takes the current ones, so applying it a
          // second time reverses the first.
          LayerEditState now = ruler_of(aids, c.layer_id).value_or(LayerEditState{});
          LayerEditState next = now;
          next.point_a = c.point_a;
          next.point_b = c.point_b;
          next.kind = c.kind;
          next.present = c.present;
          next.visible = c.visible;
          next.all_layers = c.all_layers;
          c.point_a = now.point_a;
          c.point_b = now.point_b;
          c.kind = now.kind;
          c.present = now.present;
          c.visible = now.visible;
          c.all_layers = now.all_layers;
          put_ruler(aids, c.layer_id, next);
          return true;
        } else if constexpr (std::is_same_v<C, WholeRulerChange>) {
          std::optional<LayerEditState> now = ruler_of(aids, c.layer_id);
          // A null previous means the layer had no ruler, and putting it removes the current one.
          // previous then receives what was there, so the same change works in both directions.
          put_ruler(aids, c.layer_id, c.previous ? std::optional<LayerEditState>(*c.previous) : std::nullopt);
          c.previous = now ? std::make_shared<const LayerEditState>(*now) : nullptr;
          return true;
        } else {
          std::optional<LayerEditState> now = ruler_of(aids, c.layer_id);
          // Flags need a ruler to sit on; apply_aids_undo drops a change that reports false.
          if (!now) return false;
          LayerEditState next = *now;
          if (c.kind) std::swap(next.kind, *c.kind);
          if (c.visible) std::swap(next.visible, *c.visible);
          if (c.all_layers) std::swap(next.all_layers, *c.all_layers);
          put_ruler(aids, c.layer_id, next);
          return true;
        }
      },
      change);
}

std::uint64_t change_layer(const RulerChange& change) {
  return std::visit([](const auto& c) { return c.layer_id; }, change);
}

bool record_empty(const AidsUndo& r) {
  return r.ruler_changes.empty() && !r.guides && !r.symmetry_angle && !r.eye_level && !r.symmetry_centre &&
         std::none_of(r.vanishing_points.begin(), r.vanishing_points.end(), [](const auto& v) { return v.has_value(); });
}

// Two absent points are equal whatever coordinates they hold, so a transform that shifts unplaced
// points makes no record for them.
bool same_point(const VanishingPoint& a, const VanishingPoint& b) {
  if (!a.present && !b.present) return true;
  return a.present && b.present && a.x == b.x && a.y == b.y;
}

template <class V>
void exchange(std::optional<V>& stored, V& live) {
  if (stored) std::swap(*stored, live);
}

}  // namespace

void prune_layer_edit_states(ViewAids& aids, const DocumentLayers& layers) {
  std::erase_if(aids.layer_rulers, [&layers](const auto& entry) { return !layer_exists(layers, entry.first); });
}

// Hands live_ruler over when the active layer has changed: the old owner's ruler is stored, then
// the new layer's is loaded. With no owner yet, the current live ruler is given to the active
// layer as it is; with no active layer, an existing owner stays.
void swap_layer_edit_state(ViewAids& aids, const DocumentLayers& layers) {
  const std::optional<std::uint64_t> active = active_id(layers);
  if (aids.ruler_owner && active && *aids.ruler_owner != *active) {
    if (stored_ruler(aids.live_ruler)) {
      aids.layer_rulers[*aids.ruler_owner] = aids.live_ruler;
    } else {
      aids.layer_rulers.erase(*aids.ruler_owner);
    }
    const auto it = aids.layer_rulers.find(*active);
    if (it != aids.layer_rulers.end()) {
      aids.live_ruler = it->second;
      aids.layer_rulers.erase(it);
    } else {
      aids.live_ruler = no_ruler(aids.live_ruler);
    }
    aids.ruler_owner = active;
    aids.drag = {};  // a held handle of the other layer's ruler is let go
  } else if (!aids.ruler_owner) {
    aids.ruler_owner = active;
  }
  // Comes last so that the ruler just stored for a deleted former owner is dropped too.
  prune_layer_edit_states(aids, layers);
}

std::optional<LayerEditState> layer_edit_state(const ViewAids& aids, const DocumentLayers& layers,
                                               std::uint64_t layer_id) {
  if (active_id(layers) == layer_id) return aids.live_ruler;
  const auto it = aids.layer_rulers.find(layer_id);
  if (it == aids.layer_rulers.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::uint64_t, LayerEditState>> collect_layer_edit_states(const ViewAids& aids,
                                                                               const DocumentLayers& layers) {
  std::vector<std::pair<std::uint64_t, LayerEditState>> out(aids.layer_rulers.begin(), aids.layer_rulers.end());
  if (const auto active = active_id(layers); active && stored_ruler(aids.live_ruler)) {
    std::erase_if(out, [&](const auto& e) { return e.first == *active; });
    out.emplace_back(*active, aids.live_ruler);
  }
  return out;
}

// Replaces rulers and guides with the given ones. Guides past kMaxGuides are cut off, rulers that
// are absent, of kind 0 or above kMaxRulerKind are skipped, and map entries for unknown layers are
// removed by the prune at the end.
void restore_layer_edit_states(ViewAids& aids, const DocumentLayers& layers,
                               const std::vector<std::pair<std::uint64_t, LayerEditState>>& rulers,
                               std::vector<Guide> guides) {
  aids.layer_rulers.clear();
  if (guides.size() > kMaxGuides) guides.resize(kMaxGuides);
  aids.guides = std::move(guides);
  // Cleared before the loop, or an active layer missing from rulers would keep the ruler it had
  // before.
  aids.live_ruler = no_ruler(aids.live_ruler);
  const std::optional<std::uint64_t> active = active_id(layers);
  for (const auto& [id, ruler] : rulers) {
    if (!stored_ruler(ruler) || ruler.kind > kMaxRulerKind) continue;
    if (id == active) {
      aids.live_ruler = ruler;
    } else {
      aids.layer_rulers[id] = ruler;
    }
  }
  aids.ruler_owner = active;
  prune_layer_edit_states(aids, layers);
  aids.changed = true;
}

bool add_guide(ViewAids& aids, bool vertical, float position) {
  if (aids.guides.size() >= kMaxGuides || !std::isfinite(position)) return false;
  aids.guides.push_back(Guide{position, vertical, true});
  aids.changed = true;
  return true;
}

bool add_guide_at_point(ViewAids& aids, bool vertical, float x, float y, std::uint32_t width, std::uint32_t height) {
  const float at = vertical ? x : y;
  // Tested before the clamp, which would turn an infinite position into a guide on the canvas
  // edge.
  if (!std::isfinite(at)) return false;
  return add_guide(aids, vertical, std::clamp(at, 0.0f, float(vertical ? width : height)));
}

void transform_view_aids(ViewAids& aids, const CanvasMap& map) {
  if (map == CanvasMap{}) return;
  const auto point = [&map](std::array<float, 2>& p) {
    // Both inputs are read before p is overwritten. With swap_axes, scale_x = -1, offset_x = 100,
    // scale_y = 1 and offset_y = 0, the point (10, 20) gives u = 20, v = 10 and lands on (80, 10).
    const float u = map.swap_axes ? p[1] : p[0], v = map.swap_axes ? p[0] : p[1];
    p = {u * map.scale_x + map.offset_x, v * map.scale_y + map.offset_y};
  };
  for (Guide& g : aids.guides) {
    // A vertical guide sits on x; after a swap that coordinate becomes the y of a horizontal one.
    const bool on_x_after = g.vertical != map.swap_axes;
    g.position = on_x_after ? g.position * map.scale_x + map.offset_x : g.position * map.scale_y + map.offset_y;
    g.vertical = on_x_after;
  }
  point(aids.live_ruler.point_a);
  point(aids.live_ruler.point_b);
  for (auto& [id, r] : aids.layer_rulers) {
    point(r.point_a);
    point(r.point_b);
  }
  point(aids.symmetry_centre);
  for (VanishingPoint& v : aids.vanishing_points) {
    std::array<float, 2> p{v.x, v.y};
    point(p);
    v.x = p[0];
    v.y = p[1];
  }
  aids.eye_level = aids.eye_level * map.scale_y + map.offset_y;
  aids.changed = true;
}

// Transforms the aids and returns the record that undoes it. The snapshots cover the live ruler
// but not the map, so the rulers of other layers are compared one by one against a copy taken
// beforehand.
std::optional<AidsUndo> transform_view_aids_recorded(ViewAids& aids, const DocumentLayers& layers,
                                                     const CanvasMap& map) {
  const AidsSnapshot before = capture_aids_snapshot(aids, layers);
  const std::map<std::uint64_t, LayerEditState> rulers_before = aids.layer_rulers;
  transform_view_aids(aids, map);
  AidsUndo record = diff_aids_snapshots(before, capture_aids_snapshot(aids, layers)).value_or(AidsUndo{});
  for (const auto& [id, a] : rulers_before) {
    const auto now = aids.layer_rulers.find(id);
    if (now == aids.layer_rulers.end() || (now->second.point_a == a.point_a && now->second.point_b == a.point_b)) continue;
    record.ruler_changes.push_back(RulerGeometryChange{id, a.point_a, a.point_b, a.kind, a.present, a.visible, a.all_layers});
  }
  if (record_empty(record)) return std::nullopt;
  return record;
}

AidsSnapshot capture_aids_snapshot(const ViewAids& aids, const DocumentLayers& layers) {
  AidsSnapshot s;
  // Falls back to the active layer while no owner is set, since the diff skips a ruler without an
  // owner.
  s.ruler_owner = aids.ruler_owner ? aids.ruler_owner : active_id(layers);
  s.ruler = aids.live_ruler;
  s.guides = aids.guides;
  s.vanishing_points = aids.vanishing_points;
  s.symmetry_centre = aids.symmetry_centre;
  s.symmetry_angle = aids.symmetry_angle;
  s.symmetry_segments = aids.symmetry_segments;
  // Symmetry switched off is captured as mode 0, whatever mode is stored.
  s.symmetry_mode = aids.symmetry_on ? aids.symmetry_mode : 0;
  s.symmetry_option = aids.symmetry_option;
  s.eye_level = aids.eye_level;
  return s;
}

// Records the before value of whatever differs, or nothing when the compared parts match. Symmetry
// mode, segments and option are not compared.
std::optional<AidsUndo> diff_aids_snapshots(const AidsSnapshot& before, const AidsSnapshot& after) {
  AidsUndo r;
  const LayerEditState& a = before.ruler;
  const LayerEditState& b = after.ruler;
  // Compared only when both snapshots have the same owner, as otherwise two layers' rulers would
  // be mixed. A change in kind, visibility or scope alone makes no record here;
  // record_ruler_change handles those.
  if (before.ruler_owner && before.ruler_owner == after.ruler_owner &&
      (a.point_a != b.point_a || a.point_b != b.point_b || a.present != b.present)) {
    r.ruler_changes.push_back(
        RulerGeometryChange{*before.ruler_owner, a.point_a, a.point_b, a.kind, a.present, a.visible, a.all_layers});
  }
  if (before.guides != after.guides) r.guides = before.guides;
  for (std::size_t i = 0; i < 3; ++i)
    if (!same_point(before.vanishing_points[i], after.vanishing_points[i]))
      r.vanishing_points[i] = before.vanishing_points[i];
  if (before.symmetry_centre != after.symmetry_centre) r.symmetry_centre = before.symmetry_centre;
  if (before.symmetry_angle != after.symmetry_angle) r.symmetry_angle = before.symmetry_angle;
  if (before.eye_level != after.eye_level) r.eye_level = before.eye_level;
  if (record_empty(r)) return std::nullopt;
  return r;
}

AidsUndo whole_ruler_change(std::uint64_t layer_id, std::optional<LayerEditState> previous) {
  AidsUndo r;
  r.ruler_changes.push_back(
      WholeRulerChange{layer_id, previous ? std::make_shared<const LayerEditState>(*previous) : nullptr});
  return r;
}

// Compares previous with the ruler as it is now, so it has to be called after the edit is written.
// Hiding a ruler gives a record with visible = true and the other flags empty.
std::optional<AidsUndo> record_ruler_change(const ViewAids& aids, const DocumentLayers& layers,
                                            std::uint64_t layer_id, const std::optional<LayerEditState>& previous) {
  const std::optional<LayerEditState> now = layer_edit_state(aids, layers, layer_id);
  if (!previous || !now || !previous->present) return std::nullopt;
  // Going to or from kind 0 changes whether the ruler counts as stored, so the whole ruler is
  // recorded; a flags change would find no ruler to apply to once the map entry is gone.
  if ((previous->kind == 0) != (now->kind == 0)) return whole_ruler_change(layer_id, previous);
  RulerFlagsChange flags{layer_id, std::nullopt, std::nullopt, std::nullopt};
  if (previous->kind != now->kind) flags.kind = previous->kind;
  if (previous->visible != now->visible) flags.visible = previous->visible;
  if (previous->all_layers != now->all_layers) flags.all_layers = previous->all_layers;
  if (!flags.kind && !flags.visible && !flags.all_layers) return std::nullopt;
  AidsUndo r;
  r.ruler_changes.push_back(flags);
  return r;
}

// Changes for layers that no longer exist are dropped, and if nothing remains the aids stay as
// they are. The returned record holds the replaced values; passing it back in redoes the step.
std::optional<AidsUndo> apply_aids_undo(AidsUndo record, const DocumentLayers& layers, ViewAids& aids) {
  std::vector<RulerChange> applied;
  for (RulerChange& change : record.ruler_changes)
    if (layer_exists(layers, change_layer(change)) && apply_ruler_change(aids, change))
      applied.push_back(std::move(change));
  record.ruler_changes = std::move(applied);
  if (record_empty(record)) return std::nullopt;
  exchange(record.guides, aids.guides);
  exchange(record.symmetry_centre, aids.symmetry_centre);
  exchange(record.symmetry_angle, aids.symmetry_angle);
  for (std::size_t i = 0; i < 3; ++i) exchange(record.vanishing_points[i], aids.vanishing_points[i]);
  exchange(record.eye_level, aids.eye_level);
  aids.changed = true;
  return record;
}

// ---- edits of the rulers

LayerEditState default_ruler(std::uint8_t kind, std::uint32_t width, std::uint32_t height) {
  const float w = float(width), h = float(height);
  LayerEditState r;
  r.kind = kind;
  r.present = true;
  // On an 800 by 600 canvas kinds 3 and up start at (400, 300), lower kinds at (200, 300); point_b
  // is (600, 300) for both.
  r.point_a = kind >= 3 ? std::array<float, 2>{0.5f * w, 0.5f * h} : std::array<float, 2>{0.25f * w, 0.5f * h};
  r.point_b = {0.75f * w, 0.5f * h};
  return r;
}

std::optional<AidsUndo> set_ruler_kind(ViewAids& aids, const DocumentLayers& layers, std::uint8_t kind,
                                       std::uint32_t width, std::uint32_t height) {
  swap_layer_edit_state(aids, layers);
  const std::optional<std::uint64_t> active = active_id(layers);
  if (!active || kind == 0 || kind > kMaxRulerKind) return std::nullopt;
  const LayerEditState previous = aids.live_ruler;
  aids.live_ruler.kind = kind;
  // Compared before the points are filled in. Without a ruler present beforehand
  // record_ruler_change returns nothing, so making a new ruler yields no record.
  auto record = record_ruler_change(aids, layers, *active, previous);
  if (!previous.present) {
    const LayerEditState made = default_ruler(kind, width, height);
    aids.live_ruler.point_a = made.point_a;
    aids.live_ruler.point_b = made.point_b;
    aids.live_ruler.present = true;
  }
  aids.changed = true;
  return record;
}

// The active layer's ruler is just marked absent, with kind and points kept, and the diff records
// the change in presence. Another layer's entry is erased, so the record carries a full copy of
// it.
std::optional<AidsUndo> delete_ruler(ViewAids& aids, const DocumentLayers& layers, std::uint64_t layer_id) {
  swap_layer_edit_state(aids, layers);
  if (active_id(layers) == layer_id) {
    const AidsSnapshot before = capture_aids_snapshot(aids, layers);
    aids.live_ruler.present = false;
    aids.drag = {};
    aids.changed = true;
    return diff_aids_snapshots(before, capture_aids_snapshot(aids, layers));
  }
  const auto it = aids.layer_rulers.find(layer_id);
  if (it == aids.layer_rulers.end()) return std::nullopt;
  const LayerEditState previous = it->second;
  aids.layer_rulers.erase(it);
  aids.changed = true;
  return whole_ruler_change(layer_id, previous);
}

namespace {

// Shared path of the visibility and scope edits: set changes a copy, which is written back only if
// it differs. The write comes before record_ruler_change, which reads the new state from aids.
template <class F>
std::optional<AidsUndo> ruler_flag_edit(ViewAids& aids, const DocumentLayers& layers, std::uint64_t layer_id, F&& set) {
  swap_layer_edit_state(aids, layers);
  const std::optional<LayerEditState> previous = layer_edit_state(aids, layers, layer_id);
  if (!previous || !previous->present) return std::nullopt;
  LayerEditState next = *previous;
  set(next);
  if (next == *previous) return std::nullopt;
  put_ruler(aids, layer_id, next);
  aids.changed = true;
  return record_ruler_change(aids, layers, layer_id, previous);
}

}  // namespace

std::optional<AidsUndo> set_ruler_visible(ViewAids& aids, const DocumentLayers& layers, std::uint64_t layer_id,
                                          bool visible) {
  return ruler_flag_edit(aids, layers, layer_id, [visible](LayerEditState& r) { r.visible = visible; });
}

std::optional<AidsUndo> set_ruler_scope(ViewAids& aids, const DocumentLayers& layers, std::uint64_t layer_id,
                                        bool all_layers) {
  return ruler_flag_edit(aids, layers, layer_id, [all_layers](LayerEditState& r) { r.all_layers = all_layers; });
}

std::optional<AidsUndo> move_ruler_to_active(ViewAids& aids, const DocumentLayers& layers, std::uint64_t layer_id) {
  swap_layer_edit_state(aids, layers);
  const std::optional<std::uint64_t> active = active_id(layers);
  if (!active || *active == layer_id || stored_ruler(aids.live_ruler)) return std::nullopt;
  const auto it = aids.layer_rulers.find(layer_id);
  if (it == aids.layer_rulers.end()) return std::nullopt;
  // Two changes make one record: one brings the ruler back to its former layer, the other restores
  // the active layer's earlier state, which counts as no ruler but holds its own points.
  AidsUndo record = whole_ruler_change(layer_id, it->second);
  record.ruler_changes.push_back(WholeRulerChange{*active, std::make_shared<const LayerEditState>(aids.live_ruler)});
  aids.live_ruler = it->second;
  aids.layer_rulers.erase(it);
  aids.drag = {};
  aids.changed = true;
  return record;
}

// ---- perspective placement

namespace {

void arm_first_unplaced(ViewAids& aids) {
  aids.perspective_placing.reset();
  for (std::uint8_t i = 0; i < aids.perspective_points && i < 3; ++i)
    if (!aids.vanishing_points[i].present) {
      aids.perspective_placing = i;
      return;
    }
}

}  // namespace

void set_perspective_points(ViewAids& aids, std::uint8_t count) {
  if (count > 3) return;
  // Lowering the count leaves the stored points alone, so going from 3 to 1 and back finds them
  // again.
  aids.perspective_points = count;
  arm_first_unplaced(aids);
  aids.changed = true;
}

void arm_vanishing_point(ViewAids& aids, std::uint64_t index) {
  if (index >= aids.perspective_points) return;
  aids.perspective_placing = static_cast<std::uint8_t>(index);
}

void clear_vanishing_points(ViewAids& aids) {
  aids.vanishing_points = {};
  aids.perspective_placing.reset();
  if (aids.perspective_points != 0) aids.perspective_placing = 0;
  aids.changed = true;
}

// Places the armed point and arms the next gap: with two empty points in use, placing 0 arms 1,
// and placing 1 leaves none armed.
bool place_armed_vanishing_point(ViewAids& aids, std::array<float, 2> at) {
  if (!aids.perspective_placing || *aids.perspective_placing >= std::min<std::uint8_t>(aids.perspective_points, 3))
    return false;
  aids.vanishing_points[*aids.perspective_placing] = VanishingPoint{true, at[0], at[1]};
  arm_first_unplaced(aids);
  aids.changed = true;
  return true;
}

// ---- aid drags

void begin_aid_drag(ViewAids& aids, const DocumentLayers& layers) {
  // end_aid_drag compares against this snapshot, so it has to be taken before the first movement.
  // drag is cleared here, so a handle is set after this call.
  aids.pending = capture_aids_snapshot(aids, layers);
  aids.drag = {};
}

std::optional<AidsUndo> end_aid_drag(ViewAids& aids, const DocumentLayers& layers) {
  aids.drag = {};
  if (!aids.pending) return std::nullopt;
  // Taken out of pending, which is then reset, so a second end without a new begin returns
  // nothing. The whole drag becomes one record, however many steps it had.
  const AidsSnapshot before = std::move(*aids.pending);
  aids.pending.reset();
  return diff_aids_snapshots(before, capture_aids_snapshot(aids, layers));
}

// Copies just the DrawingAidsSetup part of aids, which is its base class.
DrawingAidsSetup drawing_aids_setup(const ViewAids& aids) { return aids; }

void apply_drawing_aids_setup(ViewAids& aids, const DrawingAidsSetup& setup) {
  static_cast<DrawingAidsSetup&>(aids) = setup;
  // The count is already copied by the assignment; for counts up to 3 this call re-arms the first
  // unplaced point and raises changed.
  set_perspective_points(aids, setup.perspective_points);
}

}  // namespace quoril
