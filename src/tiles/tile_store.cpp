/*
 * Tracks which slot pages exist, which of their slots are free and which tiles used theirs least
 * recently, all of it in TileStoreState under `state_mutex`. Slots come back one by one through
 * return_tile_slot, in batches when release_idle_tile_slots ends a frame, or all at once in
 * drop_all_pages, which starts a new epoch so that older slots no longer count. The fault and the
 * two read-back pools have mutexes of their own, apart from the page state.
 */
#include "tiles/tile_store.h"

#include "tiles/tile.h"
#include "common/assert.h"

#include <fmt/format.h>

#include <algorithm>

namespace quoril {
namespace {

std::atomic<uint64_t> g_released_pages{0};

}  // namespace

std::string GpuTileError::message() const {
  switch (kind_) {
    case Kind::DeviceAbandoned:
      return "GPU tile device has been abandoned";
    case Kind::Readback:
      return fmt::format("GPU tile readback failed: {}", text_);
    case Kind::RecoveryRequiresAbandonment:
      return "GPU recovery snapshots require deliberate device abandonment";
  }
  return {};
}

std::shared_ptr<TileStore> make_tile_store(std::shared_ptr<gpu::Device> device,
                                           uint64_t page_capacity) {
  auto store = std::make_shared<TileStore>();
  store->device = std::move(device);
  store->state.page_capacity = page_capacity;
  return store;
}

// Abandonment outranks a recorded fault: a store with a Readback fault whose device is then lost
// reports DeviceAbandoned. The loss is copied into `abandoned`, so it sticks.
std::optional<GpuTileError> tile_store_fault(TileStore& store) {
  // A lost device holds no trustworthy pixels any more: only the packed blobs count, which
  // is what abandoning the device means.
  if (store.device_lost && store.device_lost->load()) store.abandoned.store(true);
  if (store.abandoned.load()) return GpuTileError::device_abandoned();
  return recorded_tile_fault(store);
}

// The first error wins. A later one is discarded, and the caller gets the stored error back, which
// may differ from the one passed in.
GpuTileError record_tile_fault(TileStore& store, GpuTileError error) {
  std::lock_guard lock(store.fault_mutex);
  if (!store.fault) store.fault = std::move(error);
  return *store.fault;
}

std::optional<GpuTileError> recorded_tile_fault(TileStore& store) {
  std::lock_guard lock(store.fault_mutex);
  return store.fault;
}

void abandon_tile_device(TileStore& store) { store.abandoned.store(true); }

void reserve_tile_pages(TileStore& store, uint64_t slots) {
  // Rounds up without forming slots + 63, which could wrap: 65 slots give 1 + 1 = 2 pages, 64 give
  // 1. This only raises the budget; no page is made here.
  const uint64_t pages = slots / kSlotsPerPage + (slots % kSlotsPerPage != 0);
  std::lock_guard lock(store.state_mutex);
  store.state.page_capacity = std::max(store.state.page_capacity, pages);
}

uint64_t tile_slot_capacity(TileStore& store) {
  std::lock_guard lock(store.state_mutex);
  return store.state.page_capacity * kSlotsPerPage;
}

uint64_t page_release_count(TileStore& store) {
  std::lock_guard lock(store.state_mutex);
  return store.state.page_releases;
}

uint64_t live_page_count(TileStore& store) {
  std::lock_guard lock(store.state_mutex);
  return store.state.live_pages;
}

// The copy shares ownership of the texture and views, so they outlive a release of the page.
SlotPage clone_slot_page(TileStore& store, uint64_t page) {
  std::lock_guard lock(store.state_mutex);
  QUORIL_ASSERT(page < store.state.pages.size() && store.state.pages[page].has_value(),
                "slot page live");
  return *store.state.pages[page];
}

uint64_t link_residency_node(TileStoreState& state, const std::shared_ptr<Tile>& tile) {
  uint64_t n;
  if (!state.free_nodes.empty()) {
    n = state.free_nodes.back();
    state.free_nodes.pop_back();
  } else {
    n = state.residency.size();
    state.residency.emplace_back();
  }
  state.residency[n].tile = tile;
  state.residency[n].last_use = state.residency_frame;
  // Appends before the sentinel, at the most recent end. In an empty list the sentinel's links are
  // both 0, so a first node 1 gets prev = next = 0 and the sentinel then points to 1 both ways.
  const uint64_t last = state.residency[0].prev;
  state.residency[n].prev = last;
  state.residency[n].next = 0;
  state.residency[last].next = n;
  state.residency[0].prev = n;
  return n;
}

void unlink_residency_node(TileStoreState& state, uint64_t node) {
  QUORIL_ASSERT(node != 0 && node < state.residency.size(), "residency node in the list");
  ResidencyNode& n = state.residency[node];
  state.residency[n.prev].next = n.next;
  state.residency[n.next].prev = n.prev;
  // A node linked to itself can be unlinked again without touching its old neighbours. Putting it
  // on `free_nodes` is left to the caller.
  n.prev = n.next = node;
}

// Stamping and moving to the end go together: they keep `last_use` from falling along the list,
// and release_idle_tile_slots stops at the first recent node on the strength of that.
void relink_most_recent(TileStoreState& state, uint64_t node) {
  unlink_residency_node(state, node);
  state.residency[node].last_use = state.residency_frame;
  const uint64_t last = state.residency[0].prev;
  state.residency[node].prev = last;
  state.residency[node].next = 0;
  state.residency[last].next = node;
  state.residency[0].prev = node;
}

void return_tile_slot(TileStore& store, TileSlot slot) {
  // The page is moved out under the lock and dropped after it, so a GPU handle's release
  // never runs with the state mutex held.
  std::optional<SlotPage> released;
  {
    std::lock_guard lock(store.state_mutex);
    TileStoreState& s = store.state;
    if (slot.epoch != s.epoch) return;  // its page went with an earlier release of all pages
    QUORIL_ASSERT(slot.page < s.pages.size() && slot.page < s.free_counts.size() &&
                      s.pages[slot.page].has_value(),
                  "a returned slot belongs to a live page");
    s.free_slots.push_back(slot);
    uint32_t& count = s.free_counts[slot.page];
    ++count;
    // The scan counts this page too, so a total of 2 means another page is also wholly free. A
    // lone free page stays, ready for the next tiles.
    if (count == kSlotsPerPage) {
      uint64_t fully_free = 0;
      for (std::size_t p = 0; p < s.pages.size(); ++p)
        if (s.pages[p] && s.free_counts[p] == kSlotsPerPage) ++fully_free;
      if (fully_free >= 2) {
        released.swap(s.pages[slot.page]);
        --s.live_pages;
        // Zero matches the erase below, which takes all 64 of the page's slots off `free_slots`;
        // one left there could be handed out for a page that is gone.
        count = 0;
        std::erase_if(s.free_slots, [&](const TileSlot& t) { return t.page == slot.page; });
        ++s.page_releases;
        g_released_pages.fetch_add(1);
      }
    }
  }
}

uint64_t release_idle_tile_slots(TileStore& store, uint64_t idle_frames) {
  // Slots are given back, and the tiles let go, after the state mutex is released: a page's
  // release and a tile's destructor both take it.
  std::vector<TileSlot> freed;
  std::vector<TileRef> held;
  {
    std::lock_guard lock(store.state_mutex);
    TileStoreState& s = store.state;
    // The list runs from the least recently used: the first node used lately ends the walk.
    for (uint64_t m = s.residency[0].next; m != 0;) {
      // Read before the node is unlinked, since unlinking makes it point to itself and the walk
      // would not advance.
      const uint64_t next = s.residency[m].next;
      // With `idle_frames` 2 in frame 10, a tile last used in frame 9 gives 11 > 10 and ends the
      // walk, while one from frame 8 gives 10 and may go.
      if (s.residency[m].last_use + idle_frames > s.residency_frame) break;
      TileRef tile = s.residency[m].tile.lock();
      bool release = !tile;  // a dying tile gives its slot back itself
      if (tile) {
        std::lock_guard tlock(tile->mutex);
        if (!tile->state.gpu_dirty && tile->state.slot && tile->state.slot->epoch == s.epoch) {
          freed.push_back(*tile->state.slot);
          tile->state.slot.reset();
          // The node is about to be reused, perhaps for another tile, so this tile must forget its
          // index.
          tile->state.residency_node.reset();
          release = true;
        }
      }
      if (release) {
        unlink_residency_node(s, m);
        s.residency[m].tile.reset();
        s.free_nodes.push_back(m);
        if (tile) held.push_back(std::move(tile));
      }
      m = next;
    }
    ++s.residency_frame;
  }
  // Should drop_all_pages run between the unlock and this loop, the epoch test in return_tile_slot
  // discards these slots.
  for (const TileSlot& slot : freed) return_tile_slot(store, slot);
  return freed.size();
}

uint64_t resident_tile_count(TileStore& store) {
  std::lock_guard lock(store.state_mutex);
  uint64_t count = 0;
  for (uint64_t m = store.state.residency[0].next; m != 0; m = store.state.residency[m].next)
    count += !store.state.residency[m].tile.expired();
  return count;
}

uint64_t drop_all_pages(TileStore& store) {
  std::vector<std::optional<SlotPage>> pages;
  std::vector<ResidencyNode> nodes;
  uint64_t live;
  {
    std::lock_guard lock(store.state_mutex);
    TileStoreState& s = store.state;
    live = s.live_pages;
    pages.swap(s.pages);
    nodes.swap(s.residency);
    // The list code reads node 0 without a check, so the sentinel must exist even when no tile is
    // resident.
    s.residency.assign(1, ResidencyNode{});
    s.free_counts.clear();
    s.free_slots.clear();
    s.free_nodes.clear();
    s.live_pages = 0;
    ++s.page_releases;
    // Page indices start again from 0, so without a new epoch an old slot of page 0 would pass for
    // one of the new page 0.
    ++s.epoch;
    g_released_pages.fetch_add(live);
  }
  return live;
}

std::shared_ptr<gpu::Buffer> take_pooled_readback_buffer(TileStore& store, ReadbackPool pool) {
  auto& mutex = pool == ReadbackPool::Tile ? store.tile_pool_mutex : store.batch_pool_mutex;
  auto& list = pool == ReadbackPool::Tile ? store.tile_readback_pool : store.batch_readback_pool;
  std::lock_guard lock(mutex);
  if (list.empty()) return nullptr;
  auto b = std::move(list.back());
  list.pop_back();
  return b;
}

void return_readback_buffer(TileStore& store, ReadbackPool pool,
                            std::shared_ptr<gpu::Buffer> buffer) {
  auto& mutex = pool == ReadbackPool::Tile ? store.tile_pool_mutex : store.batch_pool_mutex;
  auto& list = pool == ReadbackPool::Tile ? store.tile_readback_pool : store.batch_readback_pool;
  std::unique_lock lock(mutex);
  if (list.size() < kReadbackPoolKeep) list.push_back(std::move(buffer));
  lock.unlock();
  // A buffer not kept is released here, outside the pool lock.
}

// Takes the pool locks one after the other, never together, and frees the buffers on return with
// neither held. Buffers out on loan are untouched and may still be returned later.
void empty_readback_pools(TileStore& store) {
  std::vector<std::shared_ptr<gpu::Buffer>> a, b;
  {
    std::lock_guard lock(store.tile_pool_mutex);
    a.swap(store.tile_readback_pool);
  }
  {
    std::lock_guard lock(store.batch_pool_mutex);
    b.swap(store.batch_readback_pool);
  }
}

}  // namespace quoril
