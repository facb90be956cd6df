// Layer and folder commands that record undo steps: the small commands of the layers panel
// and the keyboard, and the property edits (opacity, blend mode, visibility, clipping).
// Each is one undo step; a command that changes nothing records nothing, except where a
// folder edit always records.
//
// The commands reach the rest of the application through `LayerCommandHooks`; an unset
// hook does nothing (the document then counts as idle and no layer has an effect owner).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "document/layer_tree.h"

namespace quoril {

struct UndoHistory;

struct EffectOwner {
  enum class Kind : std::uint8_t { None, Owner, Ambiguous };
  Kind kind = Kind::None;
  std::uint64_t owner_id = 0;
};

struct LayerCommandHooks {
  std::function<bool()> layer_command_guard;  // false while the document is busy
  std::function<void()> prepare_layer_command;
  std::function<void()> settle_composite_stroke;
  std::function<void()> invalidate_canvas;
  std::function<void(std::string_view title, std::string_view body)> show_notice;
  std::function<bool(std::uint64_t layer_id)> check_generated_layers_editable;
  std::function<EffectOwner(std::uint64_t layer_id)> find_effect_owner;
  // Cuts the live-effect binding between an owner and one of its generated layers.
  std::function<void(std::uint64_t owner_id, std::uint64_t layer_id)> release_owner_binding;
  std::function<void(std::uint64_t layer_id, std::uint8_t bits)> mark_layer_effects_dirty;
  std::function<void()> request_timelapse_capture;
};

struct LayerCommandContext {
  DocumentLayers& doc;
  UndoHistory& history;
  std::shared_ptr<TileStore> tiles;
  const LayerCommandHooks& hooks;
};

inline constexpr std::string_view kAmbiguousOwnerBody =
    "This generated effect layer is shared by ambiguous owners.";
inline constexpr std::string_view kStructureNoticeTitle = "Layer structure could not be changed";

// Small commands.
void add_layer_below(LayerCommandContext& ctx);
void add_folder(LayerCommandContext& ctx);
void rename_layer(LayerCommandContext& ctx, std::uint64_t index, std::string name);
void rename_folder(LayerCommandContext& ctx, std::uint64_t folder_id, std::string name);
void set_folder_opacity(LayerCommandContext& ctx, std::uint64_t folder_id, float opacity);
void cycle_blend_mode(LayerCommandContext& ctx);

// Layer property edits. A NaN opacity or step is refused: a stored opacity is never NaN.
void set_layer_opacity(LayerCommandContext& ctx, float opacity);
void nudge_layer_opacity(LayerCommandContext& ctx, float step);
void set_layer_blend_mode(LayerCommandContext& ctx, BlendMode mode);
void toggle_active_layer_visibility(LayerCommandContext& ctx);
void toggle_layer_visibility(LayerCommandContext& ctx, std::uint64_t index);
void toggle_layer_clipping(LayerCommandContext& ctx, std::uint64_t index);
void reset_layer_blend_and_opacity(LayerCommandContext& ctx, std::uint64_t layer_id);

// Folder property edits: always recorded, even without a change.
void set_folder_blend_mode(LayerCommandContext& ctx, std::uint64_t folder_id, BlendMode mode);
void toggle_folder_visibility(LayerCommandContext& ctx, std::uint64_t folder_id);

// Takes the layer-tree snapshot, or shows "Layer structure could not be changed" with the
// tile store's error and returns none.
std::optional<LayerTreeSnapshot> snapshot_layer_tree_or_notify(LayerCommandContext& ctx);

}  // namespace quoril
