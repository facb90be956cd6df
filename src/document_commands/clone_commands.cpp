#include "document_commands/clone_commands.h"

#include <algorithm>

#include <fmt/format.h>

#include "document_commands/canvas_resize.h"
#include "document_commands/command_support.h"
#include "edit/undo_history.h"

namespace quoril {

using namespace command_support;

std::uint64_t pack_clone_offset(std::int32_t dx, std::int32_t dy) {
  return std::uint64_t{static_cast<std::uint32_t>(dx)} | (std::uint64_t{static_cast<std::uint32_t>(dy)} << 32);
}

void create_clone_layer(LayerCommandContext& ctx) {
  if (ctx.doc.layers.empty()) return;
  if (editor_slot_open(ctx))
    return notice(ctx, "Finish the live preview first",
                  "Apply or cancel the open filter or layer effects editor before adding a clone layer.");
  if ((ctx.hooks.animation_mode && ctx.hooks.animation_mode()) || frame_count(ctx) > 1)
    return notice(ctx, "Clone layers are unavailable in Animation",
                  "A clone follows one drawing, and Animation cels do not yet carry per-frame clone bindings. Add "
                  "clone layers to a document without a frame timeline, in Illustration.");
  const Layer& source = active_layer(ctx.doc);
  if (!layer_is_plain(source) || source.clone_source)
    return status(ctx, "Clone Layer is not available here",
                  source.clone_source ? "A clone cannot be cloned again: clone the source layer instead."
                                      : "Only a raster layer with its own pixels can be cloned. Rasterize a text, "
                                        "vector, fill or adjustment layer first.",
                  1);
  prepare(ctx);
  resolve_links(ctx);
  const std::uint64_t source_index = ctx.doc.active_layer;
  const std::uint64_t source_id = ctx.doc.layers[source_index].id;
  const std::string name = ctx.doc.layers[source_index].name;
  auto copied = duplicate_layers(ctx.doc, ctx.tiles, source_index, source_index + 1);
  if (!copied) return notice(ctx, "Clone layer could not be added", copied.error().message());
  Layer& clone = ctx.doc.layers[*copied];
  clone.name = fmt::format("{} clone", name);
  clone.clone_source = CloneLink{source_id, 0, 0};
  clone.transparency_locked = false;
  clone.locked = false;
  clone.mask.reset();
  clone.vector_mask.reset();
  clone.painted_mask.reset();
  clone.live_effects.reset();
  ++ctx.doc.revision;
  close_merge_windows(ctx.history);
  push_undo_entry(ctx.history, LayerAddedEntry{*copied, clone.id});
  invalidate(ctx);
  call(ctx.hooks.mark_layer_changed, clone.id);
}

void break_clone_link(LayerCommandContext& ctx, std::uint64_t layer_id) {
  auto at = layer_index_of(ctx.doc, layer_id);
  if (!at || !ctx.doc.layers[*at].clone_source) return;
  if (ctx.doc.layers[*at].locked) return status(ctx, "Layer is locked", "Unlock the layer to break its clone link.", 1);
  resolve_links(ctx);
  Layer& l = ctx.doc.layers[*at];
  close_merge_windows(ctx.history);
  push_undo_entry(ctx.history, CloneLinkEntry{l.clone_source, layer_id});
  ctx.history.merge.adjustment_clone = true;
  l.clone_source.reset();
  call(ctx.hooks.drop_pending_layer_work, layer_id);
  ++ctx.doc.revision;
  call(ctx.hooks.mark_layer_changed, layer_id);
  status(ctx, "Clone link broken",
         fmt::format("'{}' keeps its pixels as an ordinary raster layer. Undo restores the link.", l.name), 0);
}

void set_clone_offset(LayerCommandContext& ctx, std::uint64_t packed) {
  if (ctx.doc.layers.empty()) return;
  Layer& l = active_layer(ctx.doc);
  if (!l.clone_source) return;
  auto clamp = [](std::int32_t v) { return std::clamp(v, -kCloneOffsetLimit, kCloneOffsetLimit); };
  const std::int32_t dx = clamp(static_cast<std::int32_t>(static_cast<std::uint32_t>(packed)));
  const std::int32_t dy = clamp(static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32)));
  if ((l.clone_source->offset_x == dx && l.clone_source->offset_y == dy) || l.locked) return;
  push_clone_link_undo(ctx.history, l.id, l.clone_source);
  l.clone_source->offset_x = dx;
  l.clone_source->offset_y = dy;
  ++ctx.doc.revision;
  call(ctx.hooks.mark_layer_changed, l.id);
}

void queue_clone_refresh(CloneRefreshMap& map, std::uint64_t clone_id, QueuedTiles cells, std::uint64_t tile_count,
                         bool animation_mode) {
  if (animation_mode) return;
  auto it = map.find(clone_id);
  if (it == map.end()) {
    if (cells && cells->size() > tile_count) cells.reset();
    map.emplace(clone_id, std::move(cells));
    return;
  }
  merge_tile_lists(it->second, std::move(cells), tile_count);
}

void queue_clones_refresh(CloneRefreshMap& map, const DocumentLayers& doc, std::uint64_t source_id,
                          const QueuedTiles& cells, bool animation_mode) {
  for (const Layer& l : doc.layers)
    if (l.clone_source && l.clone_source->source_id == source_id)
      queue_clone_refresh(map, l.id, cells, doc.tile_count, animation_mode);
}

void queue_all_clones_refresh(CloneRefreshMap& map, const DocumentLayers& doc, bool animation_mode) {
  for (const Layer& l : doc.layers)
    if (l.clone_source) queue_clone_refresh(map, l.id, std::nullopt, doc.tile_count, animation_mode);
}

std::pair<std::string, std::string> clone_refusal_status(const DocumentLayers& doc, std::string_view operation) {
  std::string source = "the source layer";
  if (!doc.layers.empty()) {
    const Layer& l = active_layer(doc);
    if (l.clone_source)
      if (auto at = layer_index_of(doc, l.clone_source->source_id)) source = doc.layers[*at].name;
  }
  return {fmt::format("{} is not available on a clone layer", operation),
          fmt::format("This layer shows '{}'. Paint on the source layer, or break the link (Layer > Break Link) to "
                      "edit this copy directly.",
                      source)};
}

}  // namespace quoril
