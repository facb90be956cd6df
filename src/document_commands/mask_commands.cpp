/*
 * Adds, switches, removes and applies the masks of the active layer and of folders, recording undo
 * entries for the changes. New layer masks all pass through `install_new_mask` and removals
 * through `drop_layer_masks_with_undo`, which also turn mask painting on and off; folder masks
 * change through `replace_folder_mask`. Whatever undo needs is read back from the tile store
 * before the document is altered, so a failed read leaves the mask in place. Applying a mask joins
 * its removal and the new layer pixels in one undo group.
 */
#include "document_commands/mask_commands.h"

#include "common/pixel_resize.h"
#include "document/canvas_raster.h"
#include "document_commands/command_support.h"
#include "document/layer_props.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"

namespace quoril {

using namespace command_support;

namespace {

LayerMask blank_mask(const DocumentLayers& doc) { return LayerMask{TileGrid(doc.tile_count), true}; }

void set_paint_target(LayerCommandContext& ctx, bool on) { call(ctx.hooks.set_mask_paint_target, on); }

// Everything that puts a layer's masks back, as the removal entry holds it.
std::expected<LayerMaskRemovedEntry, GpuTileError> snapshot_mask_state(LayerCommandContext& ctx, const Layer& l) {
  LayerMaskRemovedEntry e;
  e.layer_id = l.id;
  e.vector_mask = l.vector_mask;
  e.mask_enabled = l.mask->enabled ? 1 : 0;
  auto tiles = snapshot_tiles_by_index(*ctx.tiles, l.mask->tiles);
  if (!tiles) return std::unexpected(tiles.error());
  e.mask_tiles = std::move(*tiles);
  if (l.painted_mask) {
    auto painted = snapshot_tiles_by_index(*ctx.tiles, l.painted_mask->tiles);
    if (!painted) return std::unexpected(painted.error());
    e.painted_tiles = std::move(*painted);
    e.painted_flag = l.painted_mask->enabled ? 1 : 0;
  }
  return e;
}

// Finds the layer by the id in the snapshot and does nothing if it is gone. The snapshot has to be
// taken beforehand, because all three mask fields are cleared before it moves into the history.
void drop_layer_masks_with_undo(LayerCommandContext& ctx, LayerMaskRemovedEntry snapshot) {
  auto at = layer_index_of(ctx.doc, snapshot.layer_id);
  if (!at) return;
  Layer& l = ctx.doc.layers[*at];
  l.mask.reset();
  l.vector_mask.reset();
  l.painted_mask.reset();
  push_undo_entry(ctx.history, std::move(snapshot));
  ++ctx.doc.revision;
  set_paint_target(ctx, false);
  invalidate(ctx);
}

// Call only with an active layer that has no mask: the undo entry holds just the layer id, so a
// mask overwritten here could not be restored.
void install_new_mask(LayerCommandContext& ctx, LayerMask mask) {
  Layer& l = active_layer(ctx.doc);
  l.mask = std::move(mask);
  ++ctx.doc.revision;
  push_undo_entry(ctx.history, LayerMaskAddedEntry{l.id});
  set_paint_target(ctx, true);
  invalidate(ctx);
}

std::optional<std::vector<std::uint8_t>> selection(LayerCommandContext& ctx) {
  if (!ctx.hooks.selection_plane) return std::nullopt;
  auto plane = ctx.hooks.selection_plane();
  // A plane of another size counts as no selection, since its bytes would not line up with the
  // canvas pixels. Widening to `size_t` keeps the product from overflowing 32 bits.
  if (plane && plane->size() != std::size_t{ctx.width} * ctx.height) return std::nullopt;
  return plane;
}

}  // namespace

LayerMask mask_tiles_from_coverage(const std::shared_ptr<TileStore>& store, std::span<const std::uint8_t> coverage,
                                   std::uint32_t width, std::uint32_t height, bool enabled) {
  return LayerMask{mask_grid_from_plane(store, coverage, width, height), enabled};
}

void add_blank_layer_mask(LayerCommandContext& ctx) {
  if (ctx.doc.layers.empty()) return;
  const Layer& l = active_layer(ctx.doc);
  if (l.mask || l.locked) return;
  install_new_mask(ctx, blank_mask(ctx.doc));
}

// Returns false with nothing changed when there is no layer or path, the layer is locked, or it
// already has a mask or vector mask.
bool install_traced_vector_mask(LayerCommandContext& ctx, LayerMask mask, SharedRecord<VectorMask> path) {
  if (ctx.doc.layers.empty() || !path) return false;
  Layer& l = active_layer(ctx.doc);
  if (l.mask || l.vector_mask || l.locked) return false;
  l.vector_mask = std::move(path);
  install_new_mask(ctx, std::move(mask));
  return true;
}

void add_mask_from_selection(LayerCommandContext& ctx, bool hide) {
  if (ctx.doc.layers.empty()) return;
  const Layer& l = active_layer(ctx.doc);
  if (l.mask || l.locked) return;
  auto plane = selection(ctx);
  // Without a selection nothing is added, unlike `add_folder_mask`, which falls back to a blank
  // mask.
  if (!plane) return;
  // Inverts the coverage, soft edges included: 255 becomes 0 and 200 becomes 55.
  if (hide)
    for (auto& v : *plane) v = static_cast<std::uint8_t>(255 - v);
  install_new_mask(ctx, mask_tiles_from_coverage(ctx.tiles, *plane, ctx.width, ctx.height, true));
}

void add_folder_mask(LayerCommandContext& ctx, std::uint64_t folder_id) {
  if (ctx.doc.folder_masks.contains(folder_id))
    return status(ctx, "This folder already has a mask", "Delete the existing folder mask first to replace it.", 1);
  if (!find_folder(ctx.doc, folder_id)) return;
  auto plane = selection(ctx);
  LayerMask mask = plane ? mask_tiles_from_coverage(ctx.tiles, *plane, ctx.width, ctx.height, true) : blank_mask(ctx.doc);
  replace_folder_mask(ctx.doc, folder_id, std::move(mask));
  push_undo_entry(ctx.history, FolderMaskAddedEntry{folder_id});
  invalidate(ctx);
}

void delete_folder_mask(LayerCommandContext& ctx, std::uint64_t folder_id) {
  auto it = ctx.doc.folder_masks.find(folder_id);
  if (it == ctx.doc.folder_masks.end()) return;
  // Taken while the folder still owns the mask; if the read fails, the mask stays and no undo
  // entry is made.
  auto tiles = snapshot_tiles_by_index(*ctx.tiles, it->second.tiles);
  if (!tiles) return;
  // Read before the mask is replaced, after which `it` may no longer be valid.
  const std::uint8_t enabled = it->second.enabled ? 1 : 0;
  replace_folder_mask(ctx.doc, folder_id, std::nullopt);
  push_undo_entry(ctx.history, FolderMaskRemovedEntry{std::move(*tiles), folder_id, enabled});
  invalidate(ctx);
}

void toggle_folder_mask(LayerCommandContext& ctx, std::uint64_t folder_id) {
  if (!ctx.doc.folder_masks.contains(folder_id)) return;
  // The mask is taken out, flipped and put back, so both changes go through `replace_folder_mask`.
  auto mask = replace_folder_mask(ctx.doc, folder_id, std::nullopt);
  if (!mask) return;
  const std::uint8_t before = mask->enabled ? 1 : 0;
  mask->enabled = !mask->enabled;
  replace_folder_mask(ctx.doc, folder_id, std::move(mask));
  push_undo_entry(ctx.history, FolderMaskToggleEntry{folder_id, before});
  invalidate(ctx);
}

void toggle_layer_mask(LayerCommandContext& ctx) {
  if (ctx.doc.layers.empty()) return;
  Layer& l = active_layer(ctx.doc);
  if (l.locked || !l.mask) return;
  call(ctx.hooks.settle_composite_stroke);
  // Captured before the flip, so the undo entry holds the old state.
  LayerProps before = snapshot_layer_properties(l);
  l.mask->enabled = !l.mask->enabled;
  push_undo_entry(ctx.history, LayerPropertiesEntry{std::move(before), l.id});
  ++ctx.doc.revision;
  invalidate(ctx);
}

void delete_active_layer_mask(LayerCommandContext& ctx) {
  if (ctx.doc.layers.empty() || active_layer(ctx.doc).locked) return;
  // Runs before the layer reference is taken and the mask is tested, so both reflect the state the
  // hook leaves.
  prepare(ctx);
  const Layer& l = active_layer(ctx.doc);
  if (!l.mask) return;
  auto snapshot = snapshot_mask_state(ctx, l);
  if (!snapshot) return;
  drop_layer_masks_with_undo(ctx, std::move(*snapshot));
}

// Multiplies the mask into the layer's alpha, then removes the mask. A disabled mask is removed
// without touching the pixels. The steps that can fail or refuse come before the undo group opens,
// so an early return leaves mask and pixels as they were.
void bake_layer_mask(LayerCommandContext& ctx) {
  if (ctx.doc.layers.empty()) return;
  if (frame_count(ctx) > 1)
    return notice(ctx, "Unavailable with a multi-frame animation",
                  "Apply Layer Mask cannot preserve the document's other animation frames. The mask has been kept.");
  if (active_layer(ctx.doc).locked) return;
  {
    const Layer& l = active_layer(ctx.doc);
    // Only an enabled mask needs plain pixels to write into; a disabled one may be dropped from a
    // generated layer too.
    if (l.mask && l.mask->enabled && !layer_is_plain(l))
      return notice(ctx, "Rasterize the layer first",
                    "This layer generates its pixels from editable content. Rasterize it before applying its mask; "
                    "the mask has been kept.");
  }
  prepare(ctx);
  if (tile_store_fault(*ctx.tiles)) return;
  const Layer& l = active_layer(ctx.doc);
  if (!l.mask) return;
  auto plane = read_grid_mask_plane(ctx.tiles, l.mask->tiles, ctx.width, ctx.height);
  if (!plane) return;
  if (ctx.hooks.check_generated_layers_editable && !ctx.hooks.check_generated_layers_editable(l.id)) return;
  auto snapshot = snapshot_mask_state(ctx, l);
  if (!snapshot) return;
  std::optional<TileGrid> baked;
  std::optional<std::vector<TileSnapshot>> old_tiles;
  if (l.mask->enabled) {
    auto px = read_grid_pixels(ctx.tiles, l.tiles, ctx.width, ctx.height);
    if (!px) return;
    bool changed = false;
    const std::size_t n = std::min(plane->size(), px->size() / 4);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* p = px->data() + i * 4;
      const unsigned m = (*plane)[i], a = p[3];
      // Full coverage or a transparent pixel leaves nothing to scale.
      if (m == 255 || a == 0) continue;
      // Adding 127 rounds to the nearest value: alpha 100 under mask 129 gives 13027 / 255 = 51,
      // where plain division would give 50.
      const auto scaled = static_cast<std::uint8_t>((a * m + 127) / 255);
      // Rounding can leave alpha as it was: 1 under mask 200 gives 327 / 255 = 1. Skipping the
      // pixel avoids a needless colour round trip.
      if (scaled == a) continue;
      // The stored form is premultiplied: go to straight colour, scale alpha, premultiply
      // again, so translucent pixels keep their colour rather than brightening.
      unpremultiply_linear_pixels({p, 4});
      p[3] = scaled;
      premultiply_linear_pixels({p, 4});
      changed = true;
    }
    // If no pixel changed, the layer keeps its tiles and the group holds only the mask removal.
    if (changed) {
      baked = grid_from_rgba(ctx.tiles, *px, ctx.width, ctx.height);
      baked->resize(ctx.doc.tile_count);
      auto cells = identity_index_list(ctx.doc.tile_count);
      // All cells are captured, since the whole grid is replaced below. This has to happen while
      // the layer still holds its old tiles.
      auto snaps = capture_tile_snapshots(*ctx.tiles, l.tiles, cells);
      if (!snaps) return;
      old_tiles = std::move(*snaps);
    }
  }
  const std::uint64_t id = l.id;
  // Groups the mask removal and the pixel change, so one undo brings back both.
  begin_undo_group(ctx.history);
  drop_layer_masks_with_undo(ctx, std::move(*snapshot));
  if (baked) {
    Layer& target = *std::find_if(ctx.doc.layers.begin(), ctx.doc.layers.end(), [&](const Layer& x) { return x.id == id; });
    push_undo_entry(ctx.history, LayerTilesEntry{std::move(*old_tiles), ctx.history.current_edit_frame, id});
    target.tiles = std::move(*baked);
    // Derived from the tiles, so it has to be computed again after the new grid is in place.
    target.occupancy = tile_occupancy(target.tiles, ctx.doc.tiles_across);
    call(ctx.hooks.mark_layer_changed, id);
  }
  end_undo_group(ctx.history);
  invalidate(ctx);
}

}  // namespace quoril
