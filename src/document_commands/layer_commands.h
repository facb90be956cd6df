// Layer and folder commands that record undo steps: the small commands of the layers panel
// and the keyboard, and the property edits (opacity, blend mode, visibility, clipping).
// Each is one undo step; a command that changes nothing records nothing, except where a
// folder edit always records.
//
// The commands reach the rest of the application through `LayerCommandHooks`; an unset
// hook does nothing (the document then counts as idle and no layer has an effect owner).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "common/rgb8.h"
#include "document/layer_tree.h"

namespace quoril {

struct UndoHistory;

struct EffectOwner {
  enum class Kind : std::uint8_t { None, Owner, Ambiguous };
  Kind kind = Kind::None;
  std::uint64_t owner_id = 0;
};

// What the effect renderer says of one live effect stack: the layers that show its generated
// output, in order, and how many its effects need.
struct LiveEffectOutputs {
  std::vector<std::uint64_t> outputs;
  std::size_t expected = 0;
};

// Gives each copy (old layer id -> new layer id) the animation of the layer it copies.
using LayerAnimationGift = std::function<void(const std::map<std::uint64_t, std::uint64_t>& copies)>;

struct LayerCommandHooks {
  std::function<bool()> layer_command_guard;  // false while the document is busy
  // True while a filter dialog, a live preview or the layer-effects editor is open.
  std::function<bool()> editor_slot_open;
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
  std::function<void(std::string_view title, std::string_view detail, std::uint8_t level)> show_status;
  // Frames of the document's animation timeline (0 without one).
  std::function<std::uint32_t()> timeline_frame_count;
  // The drawings, holds and keys of layers about to be copied, taken before the copies are
  // made; a failed read-back of their tiles is the error.
  std::function<std::expected<LayerAnimationGift, GpuTileError>(const std::vector<std::uint64_t>& layer_ids)>
      capture_layer_animation;
  std::function<LiveEffectOutputs(const LayerEffects&)> live_effect_outputs;
  // A copy of the stack naming other output layers (a duplicated styled layer).
  std::function<SharedRecord<LayerEffects>(const LayerEffects&, std::vector<std::uint64_t>)>
      rebind_live_effects;
  // Composites a prepared copy of the document (only the layers to merge visible, their
  // folders neutralised, no page colour) into one canvas-sized buffer in the tiles' form.
  std::function<std::expected<std::vector<std::uint8_t>, std::string>(const DocumentLayers&)>
      composite_layers;
  // Brings clone and colour layers up to date before layers move or are read.
  std::function<void()> resolve_colorize_layers;
  // Forgets every pending refresh of the layer (clone refresh, colour solve, effect renders).
  std::function<void(std::uint64_t layer_id)> drop_pending_layer_work;
  // The layer's pixels changed as a whole (change tracking, dependants queued).
  std::function<void(std::uint64_t layer_id)> mark_layer_changed;
  // The active selection as a canvas-sized byte plane; none without a selection.
  std::function<std::optional<std::vector<std::uint8_t>>()> selection_plane;
  std::function<void(bool)> set_mask_paint_target;
  // Ids of the colour layers whose colorize link solves over the layer.
  std::function<std::vector<std::uint64_t>(std::uint64_t layer_id)> colorize_layers_of;
  // True in an Animation document (clone layers are refused there).
  std::function<bool()> animation_mode;
  // The current main (paint) colour; gradient fills take it for their follow-the-main stops.
  std::function<Rgb8()> main_color;
};

struct LayerCommandContext {
  DocumentLayers& doc;
  UndoHistory& history;
  std::shared_ptr<TileStore> tiles;
  const LayerCommandHooks& hooks;
  std::uint32_t width = 0;  // the canvas size, for commands that read or write pixels
  std::uint32_t height = 0;
};

inline constexpr std::string_view kAmbiguousOwnerBody =
    "This generated effect layer is shared by ambiguous owners.";
inline constexpr std::string_view kStructureNoticeTitle = "Layer structure could not be changed";

// Small commands.
void add_layer_below(LayerCommandContext& ctx);
// The bottom layer is a paper base: a full, opaque, Normal, unclipped top-level raster layer.
bool bottom_is_paper_base(const DocumentLayers& doc);
// Add Paper Layer: an opaque white paper under all layers (one undo step), unless the bottom
// layer already is a paper base.
void add_paper_layer(LayerCommandContext& ctx);
void add_folder(LayerCommandContext& ctx);
void rename_layer(LayerCommandContext& ctx, std::uint64_t index, std::string name);
void rename_folder(LayerCommandContext& ctx, std::uint64_t folder_id, std::string name);
void set_folder_opacity(LayerCommandContext& ctx, std::uint64_t folder_id, float opacity);
// The folder's Fill, clamped to 0..1; edits in a row merge into one undo step, as opacity's do.
void set_folder_fill(LayerCommandContext& ctx, std::uint64_t folder_id, float fill);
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
