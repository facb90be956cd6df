/*
 * Turns layers driven by live records into plain raster layers. Graphic and clone layers take
 * short paths that just drop the objects or the link; fill and colorize layers lose their record
 * and keep their tiles. An adjustment layer is baked: the layers under it are composited from an
 * altered copy of the document, the adjustment is applied to that image, and the result becomes
 * the layer's tiles. The checks and the tile snapshot come before the undo group opens, so a
 * refusal on the baking path leaves the layer's records and tiles as they were.
 */
#include "document_commands/rasterize_layer.h"

#include <algorithm>

#include "document/canvas_raster.h"
#include "document_commands/clone_commands.h"
#include "document_commands/command_support.h"
#include "document/layer_props.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"

namespace quoril {

using namespace command_support;

namespace {

constexpr std::string_view kUnavailable = "Rasterize Layer unavailable";

// Ancestors of the layer's folder (not the folder itself), nearest first.
std::vector<std::uint64_t> ancestor_folders(const DocumentLayers& doc, std::uint64_t index) {
  const auto& folder = doc.layers[index].folder;
  if (!folder) return {};
  return folder_chain(doc.folders, *folder);
}

// The backdrop document: only the listed layers shown, the layer's ancestor folders neutral.
DocumentLayers backdrop_document(const DocumentLayers& doc, std::uint64_t index,
                                 const std::vector<std::uint64_t>& shown, bool keep_page) {
  DocumentLayers copy = doc;
  // The shown list holds layer indices, which fit the copy because it keeps the document's order.
  // Layers that are not listed are hidden even if the user had them visible.
  for (std::uint64_t i = 0; i < copy.layers.size(); ++i)
    copy.layers[i].visible = std::find(shown.begin(), shown.end(), i) != shown.end();
  for (std::uint64_t g : ancestor_folders(doc, index)) {
    if (FolderNode* f = find_folder(copy, g)) {
      f->opacity = 1.0f;
      f->fill = 1.0f;
      // A pass-through ancestor stays pass-through, because changing it to Normal would cut its
      // contents off from the layers beneath the folder.
      if (f->blend_mode != BlendMode::PassThrough) f->blend_mode = BlendMode::Normal;
      f->visible = true;
    }
    copy.folder_masks.erase(g);
  }
  if (!keep_page) copy.page_color = 0;
  return copy;
}

}  // namespace

// Up to three separate undo entries are pushed here, so the caller has to open an undo group if
// they are to form one step.
bool strip_generated_records(UndoHistory& history, DocumentLayers& doc, std::uint64_t layer_id) {
  auto at = layer_index_of(doc, layer_id);
  if (!at) return false;
  Layer& l = doc.layers[*at];
  if (l.adjustment && l.blend_mode != BlendMode::Normal) {
    // The properties are captured before the blend mode changes; the other way round, undo would
    // bring back Normal.
    push_undo_entry(history, LayerPropertiesEntry{snapshot_layer_properties(l), layer_id});
    l.blend_mode = BlendMode::Normal;
  }
  if (l.fill || l.adjustment)
    push_undo_entry(history, LayerFillAndAdjustmentEntry{layer_id, std::exchange(l.fill, {}), std::exchange(l.adjustment, {})});
  if (!l.colorize) return false;
  push_undo_entry(history, ColorizeLinkEntry{layer_id, std::exchange(l.colorize, {})});
  return true;
}

bool clipped_layer_above(const DocumentLayers& doc, std::uint64_t index) {
  if (index >= doc.layers.size() || doc.layers[index].clipped) return false;
  const auto& folder = doc.layers[index].folder;
  for (std::uint64_t i = index + 1; i < doc.layers.size(); ++i) {
    const Layer& l = doc.layers[i];
    // Example: over a base at index 0, an unclipped adjustment at 1 and a visible clipped layer at
    // 2 give true, because an adjustment does not end the search. An ordinary unclipped layer at 1
    // would be the new base and give false.
    if (l.folder != folder) continue;  // deeper levels do not break the chain at this level
    if (l.clipped && l.visible) return true;
    if (!l.clipped && !l.adjustment) return false;
  }
  return false;
}

std::optional<std::uint64_t> isolating_folder_of(const DocumentLayers& doc, std::uint64_t index) {
  if (index >= doc.layers.size() || !doc.layers[index].folder) return std::nullopt;
  std::vector<std::uint64_t> chain{*doc.layers[index].folder};
  for (std::uint64_t g : folder_chain(doc.folders, chain[0])) chain.push_back(g);
  if (chain.size() > kMaxFolderChain) chain.resize(kMaxFolderChain);
  // The layer's own folder is tried first, then its ancestors outward, so the result is the
  // nearest folder that does not pass through. A link to a folder that cannot be found ends the
  // search with none.
  for (std::uint64_t g : chain) {
    const FolderNode* f = find_folder(doc, g);
    if (!f) break;
    if (f->blend_mode != BlendMode::PassThrough) return g;
  }
  return std::nullopt;
}

std::vector<std::uint64_t> backdrop_layers(const DocumentLayers& doc, std::uint64_t index) {
  std::uint64_t start = 0;
  // Inside an isolating folder the backdrop starts at that folder's lowest member. With members 2
  // and 3 and index 3, layers 0 and 1 are left out and just layer 2 is returned, if visible. With
  // no member below, start equals index and the list is empty.
  if (auto g = isolating_folder_of(doc, index)) {
    start = index;
    for (std::uint64_t i = 0; i < index; ++i)
      if (layer_in_folder(doc, doc.layers[i], *g)) {
        start = i;
        break;
      }
  }
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = start; i < index; ++i)
    if (doc.layers[i].visible) out.push_back(i);
  return out;
}

bool detach_vector_tree(DocumentLayers& doc, UndoHistory& history, std::uint64_t layer_id) {
  const auto index = layer_index_of(doc, layer_id);
  if (!index) return false;
  Layer& layer = doc.layers[*index];
  if (layer.locked || !layer.graphic) return false;
  // The tiles already hold what the objects drew, so nothing is rendered here.
  push_undo_entry(history, GraphicContentEntry{std::move(layer.graphic), layer_id});
  layer.graphic = nullptr;
  ++doc.revision;
  return true;
}

void rasterize_layer(LayerCommandContext& ctx, const RasterizeHooks& hooks) {
  if (ctx.doc.layers.empty()) return;
  const Layer& l = active_layer(ctx.doc);
  if (l.graphic) {
    if (command_guard_passes(ctx) && detach_vector_tree(ctx.doc, ctx.history, l.id)) invalidate(ctx);
    return;
  }
  if (l.clone_source) {
    if (command_guard_passes(ctx)) break_clone_link(ctx, l.id);
    return;
  }
  const bool generated = l.fill || l.adjustment || l.colorize;
  if (generated && hooks.animation_mode && hooks.animation_mode())
    return notice(ctx, "Unavailable in Animation mode",
                  "Generated layers cannot be rasterized in Animation because only the active frame would be baked.");
  if (!command_guard_passes(ctx)) return;
  call(ctx.hooks.settle_composite_stroke);
  resolve_links(ctx);
  // Settling the stroke and resolving links can change the document, so the layer is fetched again
  // and its records and lock are tested on the fresh copy.
  const std::uint64_t index = ctx.doc.active_layer;
  const Layer& layer = ctx.doc.layers[index];
  if (!(layer.fill || layer.adjustment || layer.colorize) || layer.locked) return;
  const std::uint64_t id = layer.id;

  std::optional<TileGrid> baked;
  std::vector<TileSnapshot> old_tiles;
  if (layer.adjustment) {
    if (!ctx.hooks.composite_layers || !hooks.apply_adjustment) return;
    const bool spatial = hooks.adjustment_reach && hooks.adjustment_reach(*layer.adjustment) != 0;
    // A hidden layer counts as live because it shows nothing on the canvas that baking could
    // alter. A visible one needs the hook to confirm it; without the hook it counts as not live.
    const bool live = !layer.visible || (hooks.spatial_layer_draws_live && hooks.spatial_layer_draws_live(index));
    if (spatial && !live)
      return notice(ctx, kUnavailable,
                    "This layer's effect is not drawn on the canvas: only one Gaussian Blur, Motion Blur, Sharpen or "
                    "Median layer draws live, the lowest one outside a folder of its own. Rasterizing it would change "
                    "the picture.");
    if (clipped_layer_above(ctx.doc, index))
      return notice(ctx, kUnavailable,
                    "A layer above this one is clipped to the layers under it. Once rasterized, this layer would "
                    "become its clipping base and change the picture. Turn off Clip to Layer Below on that layer, or "
                    "move it, first.");
    // The page color belongs to the backdrop only when no isolating folder stands between the
    // layer and the page.
    const bool keep_page = !isolating_folder_of(ctx.doc, index);
    auto pixels = ctx.hooks.composite_layers(backdrop_document(ctx.doc, index, backdrop_layers(ctx.doc, index), keep_page));
    if (!pixels || pixels->size() != std::size_t{ctx.width} * ctx.height * 4) return;
    // The backdrop's alpha is saved first, because the adjustment overwrites the pixels in place.
    std::vector<std::uint8_t> alpha;
    if (spatial)
      for (std::size_t i = 3; i < pixels->size(); i += 4) alpha.push_back((*pixels)[i]);
    hooks.apply_adjustment(*layer.adjustment, *pixels);
    // Drawing the baked pixel over its backdrop raises alpha above the live result by (255 - new)
    // * old / 255. Products below 256 are let through as about one step: old 255 with new 254
    // gives 255 and passes, new 253 gives 510 and is refused.
    if (spatial)
      for (std::size_t i = 0; i < alpha.size(); ++i)
        if ((255u - (*pixels)[i * 4 + 3]) * alpha[i] >= 256)
          return notice(ctx, kUnavailable,
                        "This effect reaches transparent pixels, and a rasterized layer cannot make the pixels under it "
                        "more transparent the way the live effect does, so rasterizing it would change the picture. "
                        "Put an opaque layer or a page color under it first.");
    baked = grid_from_rgba(ctx.tiles, *pixels, ctx.width, ctx.height);
    baked->resize(ctx.doc.tile_count);
    auto snaps = capture_tile_snapshots(*ctx.tiles, layer.tiles, identity_index_list(ctx.doc.tile_count));
    if (!snaps) return;
    old_tiles = std::move(*snaps);
  } else if (tile_store_fault(*ctx.tiles)) {
    return;
  }
  begin_undo_group(ctx.history);
  if (strip_generated_records(ctx.history, ctx.doc, id)) call(ctx.hooks.drop_pending_layer_work, id);
  if (baked) {
    // The layer is looked up by id again for a writable reference; its old tiles go into the
    // history before the new ones replace them.
    Layer& target = ctx.doc.layers[*layer_index_of(ctx.doc, id)];
    push_undo_entry(ctx.history, LayerTilesEntry{std::move(old_tiles), ctx.history.current_edit_frame, id});
    target.tiles = std::move(*baked);
    target.occupancy = tile_occupancy(target.tiles, ctx.doc.tiles_across);
    call(ctx.hooks.mark_layer_changed, id);
  }
  end_undo_group(ctx.history);
  ++ctx.doc.revision;
  invalidate(ctx);
}

}  // namespace quoril
