#include "tools/tile_restore.h"

#include "tiles/tile.h"
#include "tiles/tile_blob.h"
#include "document/layers.h"
#include "document/tile_grid.h"

namespace quoril {

void restore_layer_tiles_from_blobs(DocumentLayers& doc, const std::shared_ptr<TileStore>& store,
                                    std::uint64_t layer_id, std::span<const SavedTileSlot> slots) {
  Layer* layer = nullptr;
  for (Layer& l : doc.layers)
    if (l.id == layer_id) layer = &l;
  if (!layer) return;
  for (const SavedTileSlot& s : slots) {
    if (s.slot >= layer->tiles.size()) continue;
    if (s.blob) {
      // The lenient decoder always yields one whole tile, transparent where the blob falls short.
      set_layer_cell(*layer, s.slot, tile_from_pixels(store, unpack_tile_blob(*s.blob)));
    } else {
      set_layer_cell(*layer, s.slot, TileRef{});
    }
  }
  ++doc.revision;
}

}  // namespace quoril
