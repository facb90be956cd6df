#include "canvas/tile_residency.h"

#include "canvas/tile_readback.h"
#include "common/assert.h"
#include "document/tile_copy.h"
#include "platform/gpu/gpu.h"

namespace quoril {
namespace {

constexpr uint32_t kSlotColumns = kPageSize / kTileSize;  // 8

ResidentTile resident(TileStore& store, TileSlot slot) {
  return {clone_slot_page(store, slot.page), slot.slot % kSlotColumns, slot.slot / kSlotColumns};
}

// Packs a dirty victim's GPU pixels into its blob. The victim's mutex is held by the caller.
std::expected<void, GpuTileError> write_back(TileStore& store, Tile& victim,
                                             const std::shared_ptr<gpu::Texture>& page,
                                             TileSlot slot) {
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  const SlotSquare square{page, slot.slot % kSlotColumns, slot.slot / kSlotColumns};
  auto blocks = read_slot_squares(store, ReadbackPool::Tile, {&square, 1});
  if (!blocks) return std::unexpected(blocks.error());
  victim.state.packed = pack_tile((*blocks)[0]);
  victim.state.gpu_dirty = false;
  return {};
}

struct Taken {
  TileSlot slot;
  TileRef victim;  // released by the caller after the state mutex is unlocked
};

// Takes the least recently used tile's slot. Called with the state lock held in `lock`;
// returns with it held on success and released on failure. The victim's reference is handed
// back so that it is dropped after the state mutex is released (its destructor takes it).
std::expected<Taken, GpuTileError> evict_one(TileStore& store, std::unique_lock<std::mutex>& lock) {
  TileStoreState& s = store.state;
  for (;;) {
    const uint64_t m = s.residency[0].next;
    if (m == 0)
      return std::unexpected(
          record_tile_fault(store, GpuTileError::readback("no evictable resident tile")));
    TileRef victim = s.residency[m].tile.lock();
    if (!victim) {
      unlink_residency_node(s, m);
      s.residency[m].tile.reset();
      s.free_nodes.push_back(m);
      continue;
    }
    TileSlot slot;
    {
      std::lock_guard vlock(victim->mutex);
      if (!victim->state.slot) {
        lock.unlock();
        return std::unexpected(
            record_tile_fault(store, GpuTileError::readback("resident tile has no slot")));
      }
      slot = *victim->state.slot;
    }
    QUORIL_ASSERT(slot.page < s.pages.size() && s.pages[slot.page].has_value(),
                  "resident page live");
    std::shared_ptr<gpu::Texture> page = s.pages[slot.page]->texture;
    lock.unlock();
    {
      // The write-back waits for the GPU with only the victim's mutex held.
      std::lock_guard vlock(victim->mutex);
      if (victim->state.gpu_dirty) {
        if (auto wb = write_back(store, *victim, page, slot); !wb)
          return std::unexpected(wb.error());
      }
      victim->state.slot.reset();
      victim->state.residency_node.reset();
    }
    lock.lock();
    unlink_residency_node(s, m);
    s.residency[m].tile.reset();
    s.free_nodes.push_back(m);
    return Taken{slot, std::move(victim)};
  }
}

constexpr std::size_t kSparePages = 2;

gpu::TextureDesc slot_page_desc() {
  gpu::TextureDesc d;
  d.label = "tile slot page";
  d.size = {kPageSize, kPageSize, 1};
  d.format = gpu::TextureFormat::Rgba8UnormSrgb;
  d.usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst |
            gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment;
  d.view_formats = {gpu::TextureFormat::Rgba8Unorm};
  return d;
}

SlotPage slot_page_of(std::shared_ptr<gpu::Texture> texture) {
  SlotPage page;
  page.texture = std::move(texture);
  page.srgb_view = page.texture->create_view();
  gpu::TextureViewDesc raw;
  raw.format = gpu::TextureFormat::Rgba8Unorm;
  page.unorm_view = page.texture->create_view(raw);
  return page;
}

// Asks the storage worker for spares up to the count, within the page budget.
void request_spare_pages(TileStore& store) {
  TileStoreState& s = store.state;
  while (s.spare_pages.size() < kSparePages && s.live_pages + s.spare_pages.size() < s.page_capacity) {
    auto allocation = store.device->allocate_texture_off_thread(slot_page_desc(), true);
    if (!allocation) return;
    s.spare_pages.push_back(std::move(allocation));
  }
}

}  // namespace

std::shared_ptr<TileStore> make_gpu_tile_store(const std::shared_ptr<gpu::Device>& device,
                                               uint64_t page_capacity) {
  auto store = make_tile_store(device, page_capacity);
  store->device_lost = device->lost_flag();
  {
    // The first pages are on their way before any tile needs them: the first stroke on a new
    // large canvas made its first page while the worker was clearing the stroke's texture.
    std::lock_guard lock(store->state_mutex);
    request_spare_pages(*store);
  }
  // The document model copies tiles through their blobs; GPU-newer ones come back this way.
  set_tile_readback(&read_back_tiles);
  return store;
}

SlotPage take_slot_page(TileStore& store) {
  auto& spares = store.state.spare_pages;
  std::shared_ptr<gpu::Texture> made;
  for (auto it = spares.begin(); it != spares.end() && !made;) {
    const auto state = (*it)->poll();
    if (state == gpu::TextureAllocation::State::Allocating) {
      ++it;
      continue;
    }
    if (state == gpu::TextureAllocation::State::Ready) made = (*it)->texture();
    it = spares.erase(it);
  }
  SlotPage page = made ? slot_page_of(std::move(made)) : create_slot_page(*store.device);
  // The page taken counts as live by the time the next one is asked for.
  ++store.state.live_pages;
  request_spare_pages(store);
  --store.state.live_pages;
  return page;
}

std::size_t ready_spare_pages(TileStore& store) {
  std::lock_guard lock(store.state_mutex);
  std::size_t ready = 0;
  for (const auto& spare : store.state.spare_pages) ready += spare->poll() == gpu::TextureAllocation::State::Ready;
  return ready;
}

SlotPage create_slot_page(gpu::Device& device) {
  SlotPage page = slot_page_of(device.create_texture(slot_page_desc()));
  auto enc = device.create_command_encoder();
  {
    auto pass = enc.begin_render_pass({"clear slot page", page.srgb_view, gpu::LoadOp::Clear, {}});
  }
  device.queue().submit(enc.finish());
  return page;
}

std::expected<ResidentTile, GpuTileError> make_tile_resident(const TileRef& tile) {
  TileStore& store = *tile->store();
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);
  QUORIL_ASSERT(store.device != nullptr, "tiles are made resident only in a store with a GPU");

  std::optional<TileSlot> have;
  std::optional<uint64_t> node;
  {
    std::lock_guard tlock(tile->mutex);
    have = tile->state.slot;
    node = tile->state.residency_node;
  }
  if (have) {
    if (node) {
      std::lock_guard lock(store.state_mutex);
      relink_most_recent(store.state, *node);
    }
    return resident(store, *have);
  }
  if (auto f = tile_store_fault(store)) return std::unexpected(*f);

  TileRef victim;  // dropped only after the state mutex is released
  TileSlot slot;
  uint64_t new_node;
  {
    std::unique_lock lock(store.state_mutex);
    TileStoreState& s = store.state;
    if (!s.free_slots.empty()) {
      slot = s.free_slots.back();
      s.free_slots.pop_back();
      --s.free_counts[slot.page];
    } else if (s.live_pages < s.page_capacity) {
      SlotPage page = take_slot_page(store);
      uint64_t index = s.pages.size();
      for (uint64_t p = 0; p < s.pages.size(); ++p) {
        if (!s.pages[p]) {
          index = p;
          break;
        }
      }
      if (index == s.pages.size()) {
        s.pages.emplace_back();
        s.free_counts.push_back(0);
      }
      s.pages[index] = std::move(page);
      ++s.live_pages;
      for (uint32_t k = kSlotsPerPage - 1; k >= 1; --k) s.free_slots.push_back({index, k, s.epoch});
      s.free_counts[index] = kSlotsPerPage - 1;
      slot = {index, 0, s.epoch};
    } else {
      auto taken = evict_one(store, lock);
      if (!taken) return std::unexpected(taken.error());
      slot = taken->slot;
      victim = std::move(taken->victim);
    }
    new_node = link_residency_node(s, tile);
  }
  victim.reset();

  const SlotPage page = clone_slot_page(store, slot.page);
  const uint32_t column = slot.slot % kSlotColumns, row = slot.slot / kSlotColumns;
  {
    static thread_local TilePixels block(kTileBytes);
    std::lock_guard tlock(tile->mutex);
    unpack_tile_blob_into(tile->state.packed, block);
    store.device->queue().write_texture({page.texture, 0, {column * kTileSize, row * kTileSize, 0}},
                                        block, {0, kTileSize * 4, kTileSize},
                                        {kTileSize, kTileSize, 1});
    tile->state.slot = slot;
    tile->state.residency_node = new_node;
    tile->state.gpu_dirty = false;
  }
  return ResidentTile{page, column, row};
}

}  // namespace quoril
