/*
 * Walks the residency list by index, one live slot per call, with `cursor` carrying the position
 * between calls.
 */
#include "tiles/live_slots.h"

#include <algorithm>
#include <mutex>

namespace quoril {

std::optional<LiveSlot> next_live_slot_page(const TileStoreState& state, std::size_t& cursor) {
  cursor = std::max<std::size_t>(cursor, 1);
  while (cursor < state.residency.size()) {
    TileRef tile = state.residency[cursor++].tile.lock();
    if (!tile) continue;
    std::optional<TileSlot> slot;
    {
      std::lock_guard lock(tile->mutex);
      slot = tile->state.slot;
    }
    // The bounds test must precede the indexing: with 3 pages, a slot on page 3 is passed over.
    if (!slot || slot->epoch != state.epoch || slot->page >= state.pages.size() || !state.pages[slot->page]) continue;
    return LiveSlot{std::move(tile), *slot, state.pages[slot->page]->texture};
  }
  return std::nullopt;
}

}  // namespace quoril
