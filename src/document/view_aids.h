// The drawing aids of an open document: one special ruler per layer, up to 16 guides, the
// symmetry setup and the perspective setup, and their undo.
//
// The active layer's ruler is kept live (`live_ruler`, owned by `ruler_owner`); every other
// layer's ruler waits in `layer_rulers`, whose entries are always present with a non-zero
// kind. Readers call `swap_layer_edit_state` first, so a change of the active layer moves the
// rulers lazily. An aid edit is undone through an `AidsUndo` record (the undo entry of the
// view aids): applying one exchanges its stored values with the live ones, so the applied
// record is the entry for the other direction.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "document/aids_undo.h"

namespace quoril {

struct DocumentLayers;
struct CanvasMap;

// Ruler kinds: 0 none, 1 linear, 2 parallel, 3 radial, 4 concentric.
inline constexpr std::uint8_t kMaxRulerKind = 4;
inline constexpr std::size_t kMaxGuides = 16;

struct LayerEditState {
  std::array<float, 2> point_a{}, point_b{};
  std::uint8_t kind = 0;
  bool present = false;
  bool visible = true;
  bool all_layers = false;
  friend bool operator==(const LayerEditState&, const LayerEditState&) = default;
};

// What an aid drag or action starts from.
struct AidsSnapshot {
  std::optional<std::uint64_t> ruler_owner;  // the active layer when there was no owner
  LayerEditState ruler;
  std::vector<Guide> guides;
  std::array<VanishingPoint, 3> vanishing_points{};
  std::array<float, 2> symmetry_centre{};
  float symmetry_angle = 0;
  std::uint32_t symmetry_segments = 2;
  std::uint8_t symmetry_mode = 0;  // 0 while symmetry is off
  bool symmetry_option = false;
  float eye_level = 0;
};

// The aid handle a drag holds: a point of the live ruler, a guide (by index), the symmetry
// centre or its angle handle, a vanishing point (by index) or the eye-level line.
enum class AidHandle : std::uint8_t { None, RulerA, RulerB, Guide, SymmetryCentre, SymmetryAngle, VanishingPoint, EyeLevel };
struct AidDrag {
  AidHandle held = AidHandle::None;
  std::size_t index = 0;
};

// The symmetry and perspective setup a document keeps from one session to the next (its
// rulers and guides travel in the document record itself).
struct DrawingAidsSetup {
  bool symmetry_on = false;
  std::uint8_t symmetry_mode = 0;
  std::array<float, 2> symmetry_centre{};
  float symmetry_angle = 0;
  std::uint32_t symmetry_segments = 2;
  bool symmetry_option = false;
  bool symmetry_visible = true;
  std::array<VanishingPoint, 3> vanishing_points{};
  float eye_level = 0;
  std::uint8_t perspective_points = 0;  // vanishing points in use, 0..3
  bool perspective_snap = true;
  bool perspective_visible = true;
  friend bool operator==(const DrawingAidsSetup&, const DrawingAidsSetup&) = default;
};

// The symmetry and perspective setup (the base) with the rulers, the guides and the state of
// aid edits in progress.
struct ViewAids : DrawingAidsSetup {
  LayerEditState live_ruler;
  std::optional<std::uint64_t> ruler_owner;
  std::map<std::uint64_t, LayerEditState> layer_rulers;
  std::vector<Guide> guides;  // creation order, at most kMaxGuides
  std::optional<std::uint8_t> perspective_placing;  // the point the next press places
  // An aid drag in progress and the snapshot its undo step starts from.
  AidDrag drag;
  std::optional<AidsSnapshot> pending;
  // Set by every change, cleared by whoever redraws or stores the aids.
  bool changed = false;
};

DrawingAidsSetup drawing_aids_setup(const ViewAids& aids);
// Puts a kept setup back; the perspective placement arms the first point still to place.
void apply_drawing_aids_setup(ViewAids& aids, const DrawingAidsSetup& setup);

// ---- rulers of the layers

// Files the live ruler under its owner and loads the active layer's (when the owner is
// another layer), then drops entries of layers that no longer exist.
void swap_layer_edit_state(ViewAids& aids, const DocumentLayers& layers);
// The ruler of a layer: the live one for the active layer, else its map entry.
std::optional<LayerEditState> layer_edit_state(const ViewAids& aids, const DocumentLayers& layers,
                                               std::uint64_t layer_id);
// Every stored ruler, then the live one under the active layer when it is present.
std::vector<std::pair<std::uint64_t, LayerEditState>> collect_layer_edit_states(const ViewAids& aids,
                                                                               const DocumentLayers& layers);
// Replaces the rulers and guides (a document being installed).
void restore_layer_edit_states(ViewAids& aids, const DocumentLayers& layers,
                               const std::vector<std::pair<std::uint64_t, LayerEditState>>& rulers,
                               std::vector<Guide> guides);
void prune_layer_edit_states(ViewAids& aids, const DocumentLayers& layers);

// ---- guides

// Appends a visible guide; false (nothing changed) when 16 exist or the position is not finite.
bool add_guide(ViewAids& aids, bool vertical, float position);
// A guide through the canvas point (x, y): at x for a vertical guide, at y for a horizontal
// one, clamped to the canvas; false when the coordinate is not finite or 16 guides exist.
bool add_guide_at_point(ViewAids& aids, bool vertical, float x, float y, std::uint32_t width, std::uint32_t height);

// Carries every aid along a canvas resize, turn or flip: guides (exchanged between
// horizontal and vertical when the axes swap), ruler points, the symmetry centre, the
// vanishing points and the eye level. The identity map changes nothing.
void transform_view_aids(ViewAids& aids, const CanvasMap& map);
// The same, returning the record that takes every aid back (the rulers of all layers
// included), for the resize's own undo step; none when nothing moved.
std::optional<AidsUndo> transform_view_aids_recorded(ViewAids& aids, const DocumentLayers& layers,
                                                     const CanvasMap& map);

// ---- undo

AidsSnapshot capture_aids_snapshot(const ViewAids& aids, const DocumentLayers& layers);
// The record that takes `after` back to `before`; none when nothing the undo keeps changed
// (segment counts and switches are not kept).
std::optional<AidsUndo> diff_aids_snapshots(const AidsSnapshot& before, const AidsSnapshot& after);
// A record holding one layer's whole previous ruler (none: it had no ruler).
AidsUndo whole_ruler_change(std::uint64_t layer_id, std::optional<LayerEditState> previous);
// The record of a change of a ruler's kind, visibility or scope, from its previous state;
// none when there is nothing to record.
std::optional<AidsUndo> record_ruler_change(const ViewAids& aids, const DocumentLayers& layers,
                                            std::uint64_t layer_id, const std::optional<LayerEditState>& previous);
// Exchanges the record's values with the live ones; returns the record for the other
// direction, none when nothing of it could be applied (a ruler of a layer that is gone).
std::optional<AidsUndo> apply_aids_undo(AidsUndo record, const DocumentLayers& layers, ViewAids& aids);

// ---- edits of the rulers (each returns the undo record of what it changed, none when nothing did)

// The ruler a ruler tool creates on a layer without one: linear and parallel across the middle
// half of the canvas, radial and concentric around its centre.
LayerEditState default_ruler(std::uint8_t kind, std::uint32_t width, std::uint32_t height);
// Choosing a ruler tool: the active layer's ruler takes the tool's kind (recorded), and a layer
// without a ruler gets the default one (not recorded on its own).
std::optional<AidsUndo> set_ruler_kind(ViewAids& aids, const DocumentLayers& layers, std::uint8_t kind,
                                       std::uint32_t width, std::uint32_t height);
std::optional<AidsUndo> delete_ruler(ViewAids& aids, const DocumentLayers& layers, std::uint64_t layer_id);
std::optional<AidsUndo> set_ruler_visible(ViewAids& aids, const DocumentLayers& layers, std::uint64_t layer_id,
                                          bool visible);
std::optional<AidsUndo> set_ruler_scope(ViewAids& aids, const DocumentLayers& layers, std::uint64_t layer_id,
                                        bool all_layers);
// Takes another layer's ruler onto the active layer, only when the active layer has none.
std::optional<AidsUndo> move_ruler_to_active(ViewAids& aids, const DocumentLayers& layers, std::uint64_t layer_id);

// ---- perspective placement

// The number of vanishing points in use; the first unplaced one among them is armed.
void set_perspective_points(ViewAids& aids, std::uint8_t count);
// Arms a point for the next press when it is in use; otherwise nothing.
void arm_vanishing_point(ViewAids& aids, std::uint64_t index);
// Removes every vanishing point and arms the first while points are in use.
void clear_vanishing_points(ViewAids& aids);
// Places the armed point and arms the next unplaced one (or none); false when none was armed.
bool place_armed_vanishing_point(ViewAids& aids, std::array<float, 2> at);

// ---- aid drags

// Opens the pending snapshot a drag's undo step starts from (replacing an open one).
void begin_aid_drag(ViewAids& aids, const DocumentLayers& layers);
// Closes the drag: nothing held, and the record of what the drag changed (none when nothing did
// or no drag was open).
std::optional<AidsUndo> end_aid_drag(ViewAids& aids, const DocumentLayers& layers);

}  // namespace quoril
