// The walk over the tiles that hold a GPU slot right now, as the memory-warning release and
// similar sweeps need it: the residency list's weak tile references, each upgraded (a tile
// that is gone is passed over), kept when the tile holds a slot whose page is live in the
// current slot epoch. The caller holds the store's state mutex; each tile's own mutex is
// taken while its slot is read (state, then tile: the store's lock order).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "tiles/tile.h"
#include "tiles/tile_store.h"

namespace quoril {

struct LiveSlot {
  TileRef tile;
  TileSlot slot;
  std::shared_ptr<gpu::Texture> texture;  // a new reference to the slot page's texture
};

// One step from `cursor` (a residency node index; start at 1, node 0 is the sentinel): the
// next live slot, the cursor moved past it; none at the end of the list.
std::optional<LiveSlot> next_live_slot_page(const TileStoreState& state, std::size_t& cursor);

}  // namespace quoril
