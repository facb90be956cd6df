#include "app/documents/detached_layers.h"

#include "document/tile_copy.h"
#include "tiles/tile_store.h"

namespace quoril {

namespace {

// Each grid gets new tiles that share the packed pixels (which are never changed while
// shared), so the main thread may paint on the originals while the worker reads the copies.
bool detach_grid(const std::shared_ptr<TileStore>& store, TileGrid& grid) {
  auto copy = copy_grid_through_packed(store, grid, false);
  if (!copy) return false;
  grid = std::move(*copy);
  return true;
}

bool detach_tiles(const std::shared_ptr<TileStore>& store, DocumentLayers& layers) {
  for (Layer& layer : layers.layers) {
    if (!detach_grid(store, layer.tiles)) return false;
    if (layer.mask && !detach_grid(store, layer.mask->tiles)) return false;
    if (layer.painted_mask && !detach_grid(store, layer.painted_mask->tiles)) return false;
  }
  for (auto& [id, mask] : layers.folder_masks)
    if (!detach_grid(store, mask.tiles)) return false;
  return true;
}

}  // namespace

std::optional<DocumentLayers> detach_page_layers(const std::shared_ptr<TileStore>& store, const DocumentLayers& layers) {
  if (!store) return std::nullopt;
  DocumentLayers copy = layers;  // the records are shared and never changed in place
  if (!detach_tiles(store, copy)) return std::nullopt;
  return copy;
}

}  // namespace quoril
