#include "document_commands/layer_commands.h"

#include <cmath>

#include "document_commands/command_support.h"
#include "document/layer_props.h"
#include "edit/undo_history.h"
#include "common/process_values.h"

namespace quoril {

namespace {

using command_support::call;
using command_support::invalidate;
using command_support::notice;

enum class EffectsMarking : std::uint8_t { Always, WhenNoOwner, Never };
enum class Recording : std::uint8_t { WhenChanged, Always };
enum class Merge : std::uint8_t { No, Yes };

struct LayerEdit {
  std::string_view title = "Layer properties could not be changed";
  Recording recording = Recording::WhenChanged;
  Merge merge = Merge::No;
  EffectsMarking marking = EffectsMarking::Always;
  bool raises_revision = false;
};

// The pattern every undoable layer property edit follows: settle, check ownership, capture,
// change, capture again, record the first capture when they differ.
template <typename Change>
void edit_layer_property(LayerCommandContext& ctx, std::uint64_t index, const LayerEdit& edit,
                         Change change) {
  call(ctx.hooks.settle_composite_stroke);
  if (index >= ctx.doc.layers.size()) return;
  std::uint64_t id = ctx.doc.layers[index].id;
  if (ctx.hooks.check_generated_layers_editable && !ctx.hooks.check_generated_layers_editable(id))
    return;
  EffectOwner owner = ctx.hooks.find_effect_owner ? ctx.hooks.find_effect_owner(id) : EffectOwner{};
  if (owner.kind == EffectOwner::Kind::Ambiguous) {
    notice(ctx, edit.title, kAmbiguousOwnerBody);
    return;
  }
  bool owned = owner.kind == EffectOwner::Kind::Owner;
  if (owned) begin_undo_group(ctx.history);
  Layer& layer = ctx.doc.layers[index];
  LayerProps before = snapshot_layer_properties(layer);
  change(layer);
  if (edit.raises_revision) ++ctx.doc.revision;
  LayerProps after = snapshot_layer_properties(layer);
  if (edit.recording == Recording::Always || !layer_props_equal(before, after))
    push_property_undo(ctx.history, LayerPropertiesEntry{std::move(before), id},
                       edit.merge == Merge::Yes);
  if (owned) {
    call(ctx.hooks.release_owner_binding, owner.owner_id, id);
    end_undo_group(ctx.history);
  }
  if (edit.marking == EffectsMarking::Always || (edit.marking == EffectsMarking::WhenNoOwner && !owned))
    call(ctx.hooks.mark_layer_effects_dirty, id, std::uint8_t{0});
  invalidate(ctx);
}

template <typename Change>
void edit_folder_property(LayerCommandContext& ctx, std::uint64_t folder_id, Merge merge,
                          Change change) {
  call(ctx.hooks.settle_composite_stroke);
  FolderNode* folder = find_folder(ctx.doc, folder_id);
  if (!folder) return;
  FolderProps before = folder_props_of(*folder);
  change(*folder);
  push_property_undo(ctx.history, FolderPropertiesEntry{std::move(before)}, merge == Merge::Yes);
  invalidate(ctx);
}

bool crosses_pass_through(BlendMode a, BlendMode b) {
  return (a == BlendMode::PassThrough) != (b == BlendMode::PassThrough);
}

float clamp_unit(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

}  // namespace

std::optional<LayerTreeSnapshot> snapshot_layer_tree_or_notify(LayerCommandContext& ctx) {
  auto snap = snapshot_layer_tree(ctx.doc, ctx.tiles, false);
  if (!snap) {
    notice(ctx, kStructureNoticeTitle, snap.error().message());
    return std::nullopt;
  }
  return std::move(*snap);
}

void add_layer_below(LayerCommandContext& ctx) {
  if (ctx.hooks.layer_command_guard && !ctx.hooks.layer_command_guard()) return;
  call(ctx.hooks.prepare_layer_command);
  if (tile_store_fault(*ctx.tiles)) return;
  std::uint64_t at = ctx.doc.active_layer == 0 ? 1 : ctx.doc.active_layer;
  std::uint64_t index = add_raster_layer(ctx.doc, at);
  push_undo_entry(ctx.history, LayerAddedEntry{index, ctx.doc.layers[index].id});
  invalidate(ctx);
}

bool bottom_is_paper_base(const DocumentLayers& doc) {
  if (doc.layers.empty()) return false;
  const Layer& b = doc.layers[0];
  if (!(b.opacity >= 0.999f) || b.blend_mode != BlendMode::Normal || b.folder || b.clipped) return false;
  if (b.fill || b.adjustment || b.graphic || b.text || b.vector_strokes || b.clone_source || b.colorize) return false;
  if (b.tiles.empty() || b.tiles.size() < doc.tile_count) return false;
  for (const TileRef& t : b.tiles) {
    if (!t) return false;
  }
  return true;
}

void add_paper_layer(LayerCommandContext& ctx) {
  if (bottom_is_paper_base(ctx.doc)) return;
  if (ctx.hooks.layer_command_guard && !ctx.hooks.layer_command_guard()) return;
  call(ctx.hooks.prepare_layer_command);
  if (tile_store_fault(*ctx.tiles)) return;
  // A page colour (bit 0 set, then red, green, blue bytes) becomes the Paper layer's colour
  // and is taken off the page, so the page keeps its look and lives in one place; undo puts
  // the colour back and takes the layer away in one step.
  const std::uint32_t page = ctx.doc.page_color;
  PaperColor paper;
  if ((page & 1u) != 0) {
    const auto& linear = srgb_to_linear_table();
    paper.rgba = {linear[(page >> 8) & 0xFFu], linear[(page >> 16) & 0xFFu], linear[(page >> 24) & 0xFFu], 1.0f};
  }
  insert_paper_layer(ctx.doc, ctx.tiles, paper.rgba);
  if (tile_store_fault(*ctx.tiles)) return;
  const bool from_page = (page & 1u) != 0;
  if (from_page) {
    begin_undo_group(ctx.history);
    push_undo_entry(ctx.history, PaperColorEntry{page});
    ctx.history.merge.page_color = false;
    ctx.doc.page_color = 0;
  }
  push_undo_entry(ctx.history, LayerAddedEntry{0, ctx.doc.layers[0].id});
  if (from_page) end_undo_group(ctx.history);
  invalidate(ctx);
}

void add_folder(LayerCommandContext& ctx) {
  auto snap = snapshot_layer_tree_or_notify(ctx);
  if (!snap) return;
  if (!new_folder_node(ctx.doc)) {
    notice(ctx, kStructureNoticeTitle, "This document has no folder ids left.");
    return;
  }
  push_undo_entry(ctx.history, LayerStructureEntry{std::move(*snap)});
  invalidate(ctx);
}

void rename_layer(LayerCommandContext& ctx, std::uint64_t index, std::string name) {
  if (index >= ctx.doc.layers.size()) return;
  Layer& layer = ctx.doc.layers[index];
  if (layer.name == name) return;
  LayerProps before = snapshot_layer_properties(layer);
  layer.name = std::move(name);
  push_property_undo(ctx.history, LayerPropertiesEntry{std::move(before), layer.id}, false);
}

void rename_folder(LayerCommandContext& ctx, std::uint64_t folder_id, std::string name) {
  FolderNode* folder = find_folder(ctx.doc, folder_id);
  if (!folder) return;
  FolderProps before = folder_props_of(*folder);
  folder->name = std::move(name);
  push_property_undo(ctx.history, FolderPropertiesEntry{std::move(before)}, false);
}

void set_folder_opacity(LayerCommandContext& ctx, std::uint64_t folder_id, float opacity) {
  if (std::isnan(opacity)) return;
  float value = clamp_unit(opacity);
  std::uint64_t& revision = ctx.doc.revision;
  edit_folder_property(ctx, folder_id, Merge::Yes, [&](FolderNode& f) {
    if (f.blend_mode == BlendMode::PassThrough && ((f.opacity >= 1) != (value >= 1))) ++revision;
    f.opacity = value;
  });
}

void set_folder_fill(LayerCommandContext& ctx, std::uint64_t folder_id, float fill) {
  if (std::isnan(fill)) return;
  const float value = clamp_unit(fill);
  std::uint64_t& revision = ctx.doc.revision;
  edit_folder_property(ctx, folder_id, Merge::Yes, [&](FolderNode& f) {
    // Fill decides whether a Pass Through folder gets a level of its own and how the layers in
    // it blend, both read from the render list, which follows the revision.
    if (f.fill != value) ++revision;
    f.fill = value;
  });
}

void cycle_blend_mode(LayerCommandContext& ctx) {
  edit_layer_property(ctx, ctx.doc.active_layer, LayerEdit{.marking = EffectsMarking::Never},
                      [](Layer& l) { l.blend_mode = next_layer_blend_mode(l.blend_mode); });
}

void set_layer_opacity(LayerCommandContext& ctx, float opacity) {
  if (std::isnan(opacity)) return;
  edit_layer_property(ctx, ctx.doc.active_layer, LayerEdit{.merge = Merge::Yes},
                      [&](Layer& l) { l.opacity = clamp_unit(opacity); });
}

void nudge_layer_opacity(LayerCommandContext& ctx, float step) {
  if (std::isnan(step) || ctx.doc.layers.empty()) return;
  float target = active_layer(ctx.doc).opacity + step;
  if (std::isnan(target)) return;
  edit_layer_property(ctx, ctx.doc.active_layer, LayerEdit{},
                      [&](Layer& l) { l.opacity = clamp_unit(target); });
}

void set_layer_blend_mode(LayerCommandContext& ctx, BlendMode mode) {
  edit_layer_property(ctx, ctx.doc.active_layer, LayerEdit{.marking = EffectsMarking::Never},
                      [&](Layer& l) { l.blend_mode = mode; });
}

void toggle_active_layer_visibility(LayerCommandContext& ctx) {
  edit_layer_property(ctx, ctx.doc.active_layer, LayerEdit{.raises_revision = true},
                      [](Layer& l) { l.visible = !l.visible; });
}

void toggle_layer_visibility(LayerCommandContext& ctx, std::uint64_t index) {
  if (index >= ctx.doc.layers.size()) return;
  edit_layer_property(ctx, index,
                      LayerEdit{.title = "Layer visibility could not be changed",
                                .marking = EffectsMarking::WhenNoOwner,
                                .raises_revision = true},
                      [](Layer& l) { l.visible = !l.visible; });
  call(ctx.hooks.request_timelapse_capture);
}

void toggle_layer_clipping(LayerCommandContext& ctx, std::uint64_t index) {
  edit_layer_property(ctx, index,
                      LayerEdit{.title = "Layer clipping could not be changed",
                                .recording = Recording::Always,
                                .marking = EffectsMarking::WhenNoOwner,
                                .raises_revision = true},
                      [](Layer& l) { l.clipped = !l.clipped; });
}

void reset_layer_blend_and_opacity(LayerCommandContext& ctx, std::uint64_t layer_id) {
  auto index = layer_index_of(ctx.doc, layer_id);
  if (!index) return;
  Layer& layer = ctx.doc.layers[*index];
  LayerProps before = snapshot_layer_properties(layer);
  layer.blend_mode = BlendMode::Normal;
  layer.opacity = 1.0f;
  push_property_undo(ctx.history, LayerPropertiesEntry{std::move(before), layer_id}, false);
}

void set_folder_blend_mode(LayerCommandContext& ctx, std::uint64_t folder_id, BlendMode mode) {
  std::uint64_t& revision = ctx.doc.revision;
  edit_folder_property(ctx, folder_id, Merge::No, [&](FolderNode& f) {
    if (crosses_pass_through(f.blend_mode, mode)) ++revision;
    f.blend_mode = mode;
  });
}

void toggle_folder_visibility(LayerCommandContext& ctx, std::uint64_t folder_id) {
  std::uint64_t& revision = ctx.doc.revision;
  edit_folder_property(ctx, folder_id, Merge::No, [&](FolderNode& f) {
    f.visible = !f.visible;
    ++revision;
  });
}

}  // namespace quoril
