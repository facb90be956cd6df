// Layer and folder masks: adding (blank or from the selection), enabling, deleting and
// applying them. A mask is a canvas-sized 8-bit plane held as tiles whose R, G and B carry
// the value; a missing tile reveals everything, so a mask that hides nothing holds no tiles.
// Every command is one undo step and changes nothing when it cannot run.
#pragma once

#include <cstdint>
#include <span>

#include "document_commands/layer_commands.h"

namespace quoril {

LayerMask mask_tiles_from_coverage(const std::shared_ptr<TileStore>& store,
                                   std::span<const std::uint8_t> coverage, std::uint32_t width,
                                   std::uint32_t height, bool enabled);

void add_blank_layer_mask(LayerCommandContext& ctx);
// A vector mask traced from the selection: its path, and the raster mask drawn from it, on
// an unlocked active layer with no mask of either kind; one undo step, and the mask becomes
// what the brushes paint. False, with nothing changed, when the layer cannot take it.
bool install_traced_vector_mask(LayerCommandContext& ctx, LayerMask mask, SharedRecord<VectorMask> path);
// hide: the selected region is hidden (Mask Selection); otherwise it stays visible.
void add_mask_from_selection(LayerCommandContext& ctx, bool hide);
void add_folder_mask(LayerCommandContext& ctx, std::uint64_t folder_id);
void delete_folder_mask(LayerCommandContext& ctx, std::uint64_t folder_id);
void toggle_folder_mask(LayerCommandContext& ctx, std::uint64_t folder_id);
void toggle_layer_mask(LayerCommandContext& ctx);
// Removes the raster mask together with any vector mask and its painted part.
void delete_active_layer_mask(LayerCommandContext& ctx);
// Apply Layer Mask: an enabled mask scales the pixels' alpha, then the masks go.
void bake_layer_mask(LayerCommandContext& ctx);

}  // namespace quoril
