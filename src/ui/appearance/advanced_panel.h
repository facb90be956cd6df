// The Advanced Authoring panel: the buttons that turn the selected paths into a blend, a mesh
// gradient, an envelope, a perspective deformation or a live-effect stack, and the rows that
// edit the parameters of the one selected advanced object.
//
// The rows edit a copy of the parameters made at the start of the frame; when any row changed
// it, the frame queues one UpdateAdvancedObject carrying the whole copy, so a drag over several
// frames sends one update per frame that moved a value, and the handler joins them into one
// undo step. The panel keeps no document state: between frames only the selected mesh node and
// the grid editor's frozen view during a drag live in the GUI toolkit's storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "io/records/doc_extension_records.h"
#include "ui/commands/app_action.h"

namespace quoril {

// What the panel is shown of the selection.
struct AdvancedObjectsView {
  bool document_open = false;
  std::size_t selected = 0;                 // selected objects
  std::optional<AdvParameters> parameters;  // when the selection is one advanced object
};

void advanced_objects_panel(const AdvancedObjectsView& view, std::vector<AppAction>& actions);

// Whether the create button of `kind` (0 blend .. 4 live effects) takes `selected` objects:
// a blend needs two, every other kind one.
bool advanced_kind_enabled(std::uint8_t kind, std::size_t selected);

// The nodes of a mesh resized to rows x columns: each new node is the old grid evaluated at
// its place, position and colour. An old grid that does not hold rows x columns nodes gives
// nodes at the origin, transparent.
std::vector<MeshPoint> resampled_mesh_nodes(std::uint8_t old_rows, std::uint8_t old_columns,
                                            std::span<const MeshPoint> old_nodes, std::uint8_t rows,
                                            std::uint8_t columns);
// The same for an envelope's control points (positions only).
std::vector<Vec2f> resampled_control_points(std::uint8_t old_rows, std::uint8_t old_columns,
                                            std::span<const Vec2f> old_points, std::uint8_t rows,
                                            std::uint8_t columns);

// The move and remove requests the effect rows make in one frame.
struct EffectRequests {
  std::optional<std::pair<std::size_t, std::size_t>> move;
  std::optional<std::size_t> remove;
};
// Applies the frame's requests to the stack: a remove wins over a move made in the same frame;
// a move swaps two effects when both indices are inside the stack. True when the stack changed.
bool apply_effect_requests(std::vector<AdvEffect>& effects, const EffectRequests& requests);

// A new effect of `kind` (0 wave, 1 twist, 2 roughen, 3 transform copies) as the Add Effect
// menu appends it.
AdvEffect new_live_effect(std::uint32_t kind);
inline constexpr std::size_t kLiveEffectsMax = 8;

// The selected mesh node as the picker shows it: the remembered index limited to the last
// node, 0 for an empty list.
std::size_t clamped_node_index(int remembered, std::size_t count);

}  // namespace quoril
