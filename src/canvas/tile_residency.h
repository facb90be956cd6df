// Making tiles resident in GPU slot pages: free slots first, then a new page while the
// budget allows, then the least recently used tile's slot (its GPU pixels packed back first
// when they are newer than its blob, so eviction never loses painted pixels).
#pragma once

#include "tiles/tile.h"
#include "tiles/tile_store.h"

#include <cstdint>
#include <expected>

namespace quoril {

struct ResidentTile {
  SlotPage page;
  uint32_t column = 0;  // slot % 8
  uint32_t row = 0;     // slot / 8
};

// The application's store: pages on `device`, and a lost device counts as abandoned. Also
// installs the batched read-back that the document model's tile copies use.
// `page_capacity` is usually cache_page_budget().
std::shared_ptr<TileStore> make_gpu_tile_store(const std::shared_ptr<gpu::Device>& device,
                                               uint64_t page_capacity);

// Gives the tile a slot if it has none (uploading its pixels) and marks it most recently
// used. Main thread; the store must have a device.
std::expected<ResidentTile, GpuTileError> make_tile_resident(const TileRef& tile);

// The slot page texture: 2048 x 2048 sRGB RGBA8 with a plain RGBA8 view, cleared.
SlotPage create_slot_page(gpu::Device& device);
// The store's next page: a spare the storage worker has made, else one made here. Asks the
// worker for spares to replace those taken (a couple, within the page budget); without a
// worker every page is made here. Main thread, with the state mutex held.
SlotPage take_slot_page(TileStore& store);
// The spares the storage worker has finished; main thread.
std::size_t ready_spare_pages(TileStore& store);

}  // namespace quoril
