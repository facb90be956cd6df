// The tile store's shared state: slot pages, free slots, the residency (least recently
// used) list, the sticky fault and the abandoned flag.
//
// This header and its library hold no GL code: GPU objects appear only as handles, so a
// document (and its tests) can make, share and drop tiles without a device. The GPU work
// (residency, uploads, read-back) lives in canvas/tile_residency.h and canvas/tile_readback.h.
//
// Invariants: a page holds 64 slots; `free_counts[p]` is the number of page p's slots on
// `free_slots`; a released page leaves an empty entry so page indices never shift; node 0 of
// `residency` is the sentinel of a circular list (next = least recently used).
// Lock order: state, then a tile; never a tile, then state.
#pragma once

#include "common/environment.h"  // kDefaultCachePages: the page budget
#include "common/gpu_fwd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quoril {

class Tile;

inline constexpr uint32_t kSlotsPerPage = 64;
inline constexpr uint32_t kPageSize = 2048;
inline constexpr std::size_t kReadbackPoolKeep = 2;

struct TileSlot {
  uint64_t page = 0;
  uint32_t slot = 0;  // 0..63: column slot % 8, row slot / 8
  // Which generation of pages the slot belongs to. Releasing every page starts a new one,
  // so a tile dying on another thread meanwhile cannot hand back a slot of a page that has
  // since been made again for other tiles.
  uint64_t epoch = 0;
  bool operator==(const TileSlot&) const = default;
};

struct SlotPage {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> srgb_view;
  std::shared_ptr<gpu::TextureView> unorm_view;
};

struct ResidencyNode {
  std::weak_ptr<Tile> tile;
  uint64_t prev = 0;
  uint64_t next = 0;
  uint64_t last_use = 0;  // the residency frame the tile was last made resident in
};

struct TileStoreState {
  std::vector<std::optional<SlotPage>> pages;
  std::vector<uint32_t> free_counts;
  std::vector<TileSlot> free_slots;  // a stack: taken from the back
  std::vector<ResidencyNode> residency{ResidencyNode{}};
  std::vector<uint64_t> free_nodes;
  uint64_t live_pages = 0;
  uint64_t page_capacity = kDefaultCachePages;
  uint64_t page_releases = 0;
  uint64_t epoch = 0;
  // Counted up by each release_idle_tile_slots: a node's `last_use` says how long ago its tile
  // was needed.
  uint64_t residency_frame = 0;
  // Pages on their way from the GPU's storage worker, taken before a page is made on the
  // spot: on a software renderer a page is 16 MB to fault in and clear, which took 30-50 ms
  // of a frame while the worker was clearing a canvas-sized texture. Outside the budget's
  // live pages; the main thread alone touches them.
  std::vector<std::shared_ptr<gpu::TextureAllocation>> spare_pages;
};

class GpuTileError {
 public:
  enum class Kind : uint8_t { DeviceAbandoned, Readback, RecoveryRequiresAbandonment };

  static GpuTileError device_abandoned() { return GpuTileError(Kind::DeviceAbandoned, {}); }
  static GpuTileError readback(std::string text) {
    return GpuTileError(Kind::Readback, std::move(text));
  }
  static GpuTileError recovery_requires_abandonment() {
    return GpuTileError(Kind::RecoveryRequiresAbandonment, {});
  }

  Kind kind() const { return kind_; }
  const std::string& readback_text() const { return text_; }
  std::string message() const;
  bool operator==(const GpuTileError&) const = default;

 private:
  GpuTileError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};

struct TileStore {
  // Null for a store without a GPU: tiles can be made, shared, read and dropped, but never
  // made resident.
  std::shared_ptr<gpu::Device> device;
  // Raised by the device when it is lost; a lost device counts as abandoned.
  std::shared_ptr<const std::atomic<bool>> device_lost;

  std::mutex state_mutex;
  TileStoreState state;

  std::mutex fault_mutex;
  std::optional<GpuTileError> fault;

  std::mutex tile_pool_mutex;
  std::vector<std::shared_ptr<gpu::Buffer>> tile_readback_pool;
  std::mutex batch_pool_mutex;
  std::vector<std::shared_ptr<gpu::Buffer>> batch_readback_pool;

  std::atomic<bool> abandoned{false};
};

enum class ReadbackPool : uint8_t { Tile, Batch };

// A store with the given page budget (usually cache_page_budget()); `device` may be null
// (see TileStore::device).
std::shared_ptr<TileStore> make_tile_store(std::shared_ptr<gpu::Device> device,
                                           uint64_t page_capacity);

std::optional<GpuTileError> tile_store_fault(TileStore& store);
GpuTileError record_tile_fault(TileStore& store, GpuTileError error);
std::optional<GpuTileError> recorded_tile_fault(TileStore& store);
// The device is given up for good (the user chose to stop drawing); never undone.
void abandon_tile_device(TileStore& store);

void reserve_tile_pages(TileStore& store, uint64_t slots);
uint64_t tile_slot_capacity(TileStore& store);
uint64_t page_release_count(TileStore& store);
uint64_t live_page_count(TileStore& store);

SlotPage clone_slot_page(TileStore& store, uint64_t page);

// Residency list helpers; the caller holds the state mutex.
uint64_t link_residency_node(TileStoreState& state, const std::shared_ptr<Tile>& tile);
void unlink_residency_node(TileStoreState& state, uint64_t node);
void relink_most_recent(TileStoreState& state, uint64_t node);

// Gives a slot back (the tile-destructor rule): when this leaves the page entirely free and
// another live page is entirely free too, the page is released. Caller holds no locks.
void return_tile_slot(TileStore& store, TileSlot slot);

// Ends a frame of residency. A tile whose slot no composite asked for in this frame or the
// `idle_frames` - 1 before it gives the slot back when its pixels are all in its blob (a clean
// tile is made resident again from the blob when next needed); a tile with newer pixels on the
// GPU keeps its slot. A page left wholly free goes as when tiles die (one such page is kept).
// Without this every tile a composite ever read stayed in a slot until the page budget was
// full: on a software renderer, where slot pages are the process's memory, a second copy of
// the whole painting. Main thread; returns how many tiles gave their slots back.
uint64_t release_idle_tile_slots(TileStore& store, uint64_t idle_frames = 2);
// Tiles holding a slot now (any thread).
uint64_t resident_tile_count(TileStore& store);

// Drops every page at once (after the caller has taken every tile's slot away): pages, free
// slots and the residency list are emptied and a new slot epoch begins. Returns how many
// pages were live.
uint64_t drop_all_pages(TileStore& store);

// Read-back buffer pools: at most two buffers of each pool's size are kept.
std::shared_ptr<gpu::Buffer> take_pooled_readback_buffer(TileStore& store, ReadbackPool pool);
void return_readback_buffer(TileStore& store, ReadbackPool pool,
                            std::shared_ptr<gpu::Buffer> buffer);
void empty_readback_pools(TileStore& store);

}  // namespace quoril
