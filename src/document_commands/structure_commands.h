// Structural layer commands: New Layer, Duplicate, Delete Layer and Delete Folder, Merge
// Down and Merge Visible, grouping, moves, reordering, folder moves and dissolving, with the
// live-effect bundle rules they share and the removal of a layer that others link to.
//
// Each command either refuses with its notice (or silently, where the user needs no
// explanation) and changes nothing, or finishes and leaves one undo entry (a group where it
// records several kinds). Live-effect stacks are opaque here: the effect renderer answers
// their output lists through `LayerCommandHooks`.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document_commands/layer_commands.h"

namespace quoril {

// ---- Live-effect bundles ----------------------------------------------------------------

// (layer index, layer id), sorted by index; the styled layer is a member.
using EffectBundle = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::vector<std::uint64_t> generated_outputs(const LayerCommandContext& ctx, const Layer& layer);
EffectOwner find_bundle_owner(const LayerCommandContext& ctx, std::uint64_t layer_id);
std::expected<EffectBundle, std::string> collect_effect_bundle(const LayerCommandContext& ctx,
                                                               std::uint64_t index);
std::expected<EffectBundle, std::string> check_bundle_block(const LayerCommandContext& ctx,
                                                            std::uint64_t index);
std::expected<std::vector<std::uint64_t>, std::string> collect_partial_bundle_owners(
    const LayerCommandContext& ctx, const std::set<std::uint64_t>& ids);
// A styled layer or a generated effect layer.
bool layer_in_live_effect(const LayerCommandContext& ctx, std::uint64_t layer_id);
// Where a new layer goes: above the active layer, or, when the active layer is a styled layer
// or one of its generated effect layers, above that whole bundle, so nothing lands between a
// styled layer and the layers its effects draw.
std::uint64_t new_layer_position(const LayerCommandContext& ctx);
// Removes the owner's live effects as an undoable edit.
void unbind_effect_owner(LayerCommandContext& ctx, std::uint64_t owner_id);

// ---- Commands ---------------------------------------------------------------------------

void new_layer_command(LayerCommandContext& ctx);
// A graphic layer without objects above the active layer, named "Graphic N".
void new_graphic_layer_command(LayerCommandContext& ctx);
void add_layer_above_bottom(LayerCommandContext& ctx);
void duplicate_layer(LayerCommandContext& ctx);
void delete_active_layer(LayerCommandContext& ctx);
void delete_folder(LayerCommandContext& ctx, std::uint64_t folder_id);
// Breaks the clone and colour links that point at the layer (each undoable), then removes it.
void remove_layer_at(LayerCommandContext& ctx, std::uint64_t index);

// True when the layer cannot receive merged pixels.
bool layer_blocks_merge_into(const Layer& layer);
void merge_down(LayerCommandContext& ctx);
void merge_visible(LayerCommandContext& ctx);
// The document as the merge composites it: only the listed layers visible, the target's
// enclosing folders neutralised (no mask, Normal, opacity 1, visible), no page colour.
DocumentLayers isolated_composite_document(const DocumentLayers& doc,
                                           const std::vector<std::uint64_t>& layer_ids,
                                           std::uint64_t target_id);

void group_selected_layers(LayerCommandContext& ctx);
void move_layer_to_folder(LayerCommandContext& ctx, std::uint64_t layer_id, bool into,
                          std::uint64_t folder_id);
void reorder_layer(LayerCommandContext& ctx, std::uint64_t dragged_id, std::uint64_t target_id,
                   std::uint8_t above);
void move_folder(LayerCommandContext& ctx, std::uint64_t folder_id, bool into,
                 std::uint64_t new_parent, std::optional<std::uint64_t> anchor_id,
                 std::uint8_t above);
void dissolve_active_folder(LayerCommandContext& ctx);

inline constexpr std::string_view kLiveEffectsRasterized = "Live effects rasterized";
inline constexpr std::string_view kNothingBelowStatus = "The bottom layer has nothing below it";
inline constexpr std::string_view kMergeLockedStatus = "Unlock this layer and the one below it to merge them";

}  // namespace quoril
