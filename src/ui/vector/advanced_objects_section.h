// The Advanced Authoring tab: the buttons that make a blend, mesh gradient, envelope,
// perspective or live effects object of the selection, the rows that edit the selected
// advanced object's parameters on a copy (posted whole, once a frame, when a row changed),
// and Release Source and Expand Geometry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui/commands/app_action.h"
#include "ui/vector/object_properties_summary.h"

namespace quoril {

inline constexpr std::size_t kLiveEffectLimit = 8;

// What the tab is drawn from: how many selected paths an advanced object can be made from,
// and the parameters of the selected advanced object when the selection is one.
struct AdvancedObjectsView {
  std::uint64_t qualifying_paths = 0;
  std::optional<AdvParameters> advanced;
};

void advanced_objects_panel(const AdvancedObjectsView& view, std::vector<AppAction>& actions);

// Whether the create button of `kind` (0 Blend .. 4 Live Effects) can be pressed: a blend
// needs exactly two qualifying paths, the others exactly one.
bool advanced_make_enabled(std::uint8_t kind, std::uint64_t qualifying_paths);

// The control grid of a mesh or envelope (row-major points), fitted into a box at most 280
// points wide and 180 high; each node is a handle that drags its point in place. The view
// keeps its bounds while a drag is held. True when a point moved.
bool mesh_grid_editor(std::uint8_t rows, std::uint8_t columns, std::vector<std::array<float, 2>>& points);
// Where the editor shows point `p` for the given point bounds (min x, min y, max x, max y) in
// a box of `width` x `height` at `origin`: a 12-point margin, one scale for both axes, and
// at least one unit of extent so that coinciding points still map.
std::array<float, 2> mesh_editor_position(std::array<float, 2> p, const std::array<float, 4>& bounds,
                                          std::array<float, 2> origin, float width, float height);

// A label and one number field that edits `value` in place, clamped to lo..hi, dragged at
// 0.25 per point; true when it changed.
bool labelled_value_row(const char* label, float& value, const char* suffix, float lo, float hi);
// The Add Effect menu's list: Wave, Twist, Roughen, Transform Copies; a pick appends one.
void live_effect_kind_list(std::vector<AdvEffect>& effects, bool& changed);
// The "Add Effect" menu's body: the kind list above.
void add_effect_menu_body(std::vector<AdvEffect>& effects, bool& changed);

// A new effect of `kind` (0 Wave .. 3 Copies) as the list adds it.
AdvEffect new_live_effect(std::uint32_t kind);
// The row requests of one frame over the stack: a removal wins over a move; a move needs
// both indices inside the stack. True when the stack changed.
bool apply_live_effect_requests(std::vector<AdvEffect>& effects, std::optional<std::size_t> remove,
                                std::optional<std::pair<std::size_t, std::size_t>> move);
// The grid sampled again at a new size from the old one (row-major, rows outermost); the
// envelope's points are evaluated as uncoloured nodes.
AdvMesh resample_mesh(const AdvMesh& mesh, std::uint8_t rows, std::uint8_t columns);
AdvEnvelope resample_envelope(const AdvEnvelope& envelope, std::uint8_t rows, std::uint8_t columns);

}  // namespace quoril
