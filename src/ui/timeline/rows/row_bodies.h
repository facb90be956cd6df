// Small row bodies that other panels draw every frame: the active artboard's action buttons,
// an export set's format choice, a point row of the advanced-object point list, a live
// distort effect's header row with its Seed and Copies fields. Each either appends an action or writes its value in place and sets the
// panel's changed flag (which it never clears); none keeps state of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui/commands/app_action.h"

namespace quoril {

struct AdvEffect;

// A live effect row's requests, carried out by its panel after the rows are drawn; a later
// row of the same frame replaces an earlier request.
struct LiveEffectRequests {
  std::optional<std::pair<std::size_t, std::size_t>> move;  // from, to
  std::optional<std::size_t> remove;
};

// Duplicate, Fit to Selection, Up, Down, Delete: always enabled, each click one EditArtboards.
void artboard_action_buttons(std::uint64_t artboard_id, std::vector<AppAction>& actions);
// "PNG" (0) and "SVG" (1) over the set's format.
void export_set_format_choice(std::uint32_t& format, bool& changed);
// "X" and "Y" fields of one point: " px", -1,000,000..1,000,000, dragged at 0.5 per point;
// true when either changed.
bool point_xy_row(std::array<float, 2>& point);
// "Node {n}" (n counted from 1), then the point's X and Y fields.
void mesh_node_row(std::size_t number, std::array<float, 2>& point, bool& changed);
// The on switch under the effect's name (accent while on), up and down (disabled at the
// ends of the stack, saying so on hover) and Remove.
void live_effect_order_row(AdvEffect& effect, std::size_t position, std::size_t count, bool& changed,
                           LiveEffectRequests& requests);
void effect_seed_field(std::uint32_t& seed, bool& changed);
void effect_copies_field(std::uint16_t& copies, bool& changed);  // 0..64

}  // namespace quoril
