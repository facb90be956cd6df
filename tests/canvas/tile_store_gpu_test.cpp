#include "canvas/tile_readback.h"
#include "canvas/tile_residency.h"
#include "tiles/tile.h"
#include "document/tile_copy.h"
#include "platform/gpu/gpu.h"
#include "platform_gpu/headless_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

using namespace quoril;
using quoril::testing::shared_test_device;

namespace {

TilePixels pattern(uint32_t seed) {
  TilePixels p(kTileBytes);
  for (std::size_t i = 0; i < kTileBytes; ++i)
    p[i] = static_cast<uint8_t>((i * 7 + seed * 13) ^ (i >> 10));
  return p;
}

// Draws into the tile's GPU slot behind its blob's back, as the compositor and brushes do.
void paint_slot(gpu::Device& dev, const TileRef& tile, const TilePixels& pixels) {
  auto r = make_tile_resident(tile);
  ASSERT_TRUE(r.has_value());
  dev.queue().write_texture({r->page.texture, 0, {r->column * 256, r->row * 256, 0}}, pixels,
                            {0, 1024, 256}, {256, 256, 1});
  mark_tile_gpu_dirty(*tile);
}

TileSlot slot_of(const TileRef& t) {
  std::lock_guard lock(t->mutex);
  return t->state.slot.value_or(TileSlot{~0ull, ~0u, 0});
}

std::vector<TileRef> resident_blanks(const std::shared_ptr<TileStore>& store, std::size_t n) {
  std::vector<TileRef> tiles;
  for (std::size_t i = 0; i < n; ++i) {
    tiles.push_back(blank_tile(store));
    EXPECT_TRUE(make_tile_resident(tiles.back()).has_value());
  }
  return tiles;
}

}  // namespace

TEST(TileStoreGpu, SlotsFillPagesInRisingOrder) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_tile_store(dev, 8);
  auto tiles = resident_blanks(store, 65);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(slot_of(tiles[i]), (TileSlot{0, i, 0}));
  EXPECT_EQ(slot_of(tiles[64]), (TileSlot{1, 0, 0}));
  auto r = make_tile_resident(tiles[9]);
  EXPECT_EQ(r->column, 1u);
  EXPECT_EQ(r->row, 1u);
  // A dropped tile's slot is reused before any new page.
  const TileSlot freed = slot_of(tiles[5]);
  tiles[5].reset();
  tiles.push_back(blank_tile(store));
  ASSERT_TRUE(make_tile_resident(tiles.back()));
  EXPECT_EQ(slot_of(tiles.back()), freed);
  EXPECT_EQ(live_page_count(*store), 2u);
}

TEST(TileStoreGpu, FullBudgetEvictsLeastRecentlyUsedAndKeepsDirtyPixels) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_tile_store(dev, 8);
  auto tiles = resident_blanks(store, 512);
  // Tiles 0 and 1 are painted on the GPU; every other tile and then tile 0 are touched, so
  // tile 1 is the least recently used.
  paint_slot(*dev, tiles[0], pattern(1));
  paint_slot(*dev, tiles[1], pattern(2));
  for (std::size_t i = 2; i < tiles.size(); ++i) ASSERT_TRUE(make_tile_resident(tiles[i]));
  ASSERT_TRUE(make_tile_resident(tiles[0]));
  const TileSlot victim_slot = slot_of(tiles[1]);
  auto newcomer = blank_tile(store);
  ASSERT_TRUE(make_tile_resident(newcomer));
  EXPECT_EQ(slot_of(newcomer), victim_slot);
  EXPECT_EQ(slot_of(tiles[1]).page, ~0ull);  // evicted
  EXPECT_EQ(slot_of(tiles[0]).page, 0u);     // spared
  {
    std::lock_guard lock(tiles[1]->mutex);
    EXPECT_FALSE(tiles[1]->state.gpu_dirty);
    EXPECT_EQ(unpack_tile_blob(tiles[1]->state.packed), pattern(2));
  }
  // Made resident again, the evicted tile uploads the pixels it had on the GPU.
  ASSERT_TRUE(make_tile_resident(tiles[1]));
  const auto r = make_tile_resident(tiles[1]);
  EXPECT_EQ(
      read_back_texture_region(*dev, r->page.texture, r->column * 256, r->row * 256, 256, 256),
      pattern(2));
  EXPECT_EQ(live_page_count(*store), 8u);
}

TEST(TileStoreGpu, SecondFullyFreePageIsReleasedAndOneKept) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_tile_store(dev, 8);
  auto tiles = resident_blanks(store, 128);
  const uint64_t before = page_release_count(*store);
  for (std::size_t i = 0; i < 64; ++i) tiles[i].reset();
  EXPECT_EQ(live_page_count(*store), 2u);
  for (std::size_t i = 64; i < 127; ++i) tiles[i].reset();
  EXPECT_EQ(live_page_count(*store), 2u);
  tiles[127].reset();
  EXPECT_EQ(live_page_count(*store), 1u);
  EXPECT_EQ(page_release_count(*store), before + 1);
  std::lock_guard lock(store->state_mutex);
  EXPECT_EQ(store->state.free_slots.size(), 64u);
  for (const auto& s : store->state.free_slots) EXPECT_EQ(s.page, 0u);
  EXPECT_FALSE(store->state.pages[1].has_value());
}

TEST(TileStoreGpu, SixtyFiveDirtyTilesReadBackByteIdentical) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_tile_store(dev, 8);
  std::vector<TileRef> tiles;
  for (uint32_t i = 0; i < 65; ++i) {
    tiles.push_back(blank_tile(store));
    paint_slot(*dev, tiles.back(), pattern(i));
  }
  tiles.push_back(tiles[3]);                               // listed twice
  tiles.push_back(solid_color_tile(store, {1, 0, 0, 1}));  // never resident
  auto pixels = read_tile_pixels(*store, tiles);
  ASSERT_TRUE(pixels.has_value());
  for (uint32_t i = 0; i < 65; ++i) EXPECT_EQ((*pixels)[i], pattern(i)) << i;
  EXPECT_EQ((*pixels)[65], pattern(3));
  for (const auto& t : tiles) {
    std::lock_guard lock(t->mutex);
    EXPECT_FALSE(t->state.gpu_dirty);
  }
  // Slots stay; the packed copies now match.
  EXPECT_EQ(slot_of(tiles[0]), (TileSlot{0, 0, 0}));
  {
    std::lock_guard lock(tiles[1]->mutex);
    EXPECT_EQ(tiles[1]->state.packed.bytes(), pack_tile(pattern(1)));
  }
}

TEST(TileStoreGpu, DocumentTileCopiesReadGpuNewerPixelsBack) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_gpu_tile_store(dev, 8);
  const TileRef tile = blank_tile(store);
  paint_slot(*dev, tile, pattern(7));
  const TileGrid grid{tile, nullptr};
  auto copy = copy_grid_through_packed(store, grid, false);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(unpack_tile_blob((*copy)[0]->state.packed), pattern(7));
  EXPECT_EQ((*copy)[1], nullptr);
}

TEST(TileStoreGpu, MemoryWarningSyncsThenReleasesEveryPage) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_tile_store(dev, 8);
  auto tiles = resident_blanks(store, 70);
  paint_slot(*dev, tiles[69], pattern(5));
  auto released = release_all_tile_pages(*store);
  ASSERT_TRUE(released.has_value());
  EXPECT_EQ(*released, 2u);
  EXPECT_EQ(live_page_count(*store), 0u);
  EXPECT_EQ(unpack_tile_blob(tiles[69]->state.packed), pattern(5));
  // Tiles come back on demand into a fresh page 0.
  ASSERT_TRUE(make_tile_resident(tiles[69]));
  EXPECT_EQ(slot_of(tiles[69]).page, 0u);
  tiles.clear();
  EXPECT_EQ(live_page_count(*store), 1u);
}

TEST(TileStoreGpu, LostDeviceMakesEveryLaterCallReportAbandonment) {
  quoril::testing::FreshTestDevice fresh;  // outlives the store and tiles below
  auto dev = fresh.device;
  QUORIL_REQUIRE_GPU(dev);
  auto mailbox = std::make_shared<GpuFaultMailbox>();
  gpu::connect_fault_sink(*dev, {mailbox, {}});
  auto store = make_gpu_tile_store(dev, 8);
  auto resident = blank_tile(store);
  ASSERT_TRUE(make_tile_resident(resident));
  dev->destroy();
  const auto fault = take_gpu_fault(*mailbox);
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->kind, GpuFaultKind::DeviceLost);
  EXPECT_EQ(fault->detail.rfind("reason=Destroyed ", 0), 0u);
  const std::string abandoned = "GPU tile device has been abandoned";
  EXPECT_EQ(make_tile_resident(resident).error().message(), abandoned);
  EXPECT_EQ(make_tile_resident(blank_tile(store)).error().message(), abandoned);
  const TileRef list[] = {resident};
  EXPECT_EQ(read_tile_pixels(*store, list).error().message(), abandoned);
  EXPECT_EQ(sync_all_tiles_to_cpu(*store).error().message(), abandoned);
  EXPECT_FALSE(recorded_tile_fault(*store).has_value());
}

TEST(TileStoreGpu, RegionReadbackUsesPaddedRows) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto tex = make_canvas_texture(*dev, 100, 3);
  std::vector<uint8_t> bytes(100 * 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  dev->queue().write_texture({tex, 0, {}}, bytes, {0, 400, 3}, {100, 3, 1});
  EXPECT_EQ(make_region_readback_buffer(*dev, 100, 3)->size(), 512u * 3);
  EXPECT_EQ(read_back_texture_region(*dev, tex, 0, 0, 100, 3).value(), bytes);
}

// A caller that marks a tile after the store took its slot away breaks the dirty-implies-
// resident rule; the read-back reports that as the store's fault instead of ending the
// program, and the tile keeps its last packed pixels.
TEST(TileStoreGpu, DirtyTileWithoutSlotIsAReadbackFault) {
  auto store = make_tile_store(nullptr, 8);
  const TilePixels pixels = pattern(3);
  auto evicted = tile_from_pixels(store, pixels);
  auto clean = blank_tile(store);
  mark_tile_gpu_dirty(*evicted);
  EXPECT_TRUE(evicted->state.gpu_dirty);
  const TileRef list[] = {clean, evicted};
  const std::string fault = "GPU tile readback failed: dirty tile has no resident slot";
  EXPECT_EQ(read_tile_pixels(*store, list).error().message(), fault);
  ASSERT_TRUE(recorded_tile_fault(*store).has_value());
  EXPECT_EQ(recorded_tile_fault(*store)->message(), fault);
  // The fault is sticky: later read-backs report it without looking at the tiles again.
  const TileRef only_clean[] = {clean};
  EXPECT_EQ(read_back_tiles(*store, only_clean).error().message(), fault);
  EXPECT_EQ(unpack_tile_blob(evicted->state.packed), pixels);
}

// A page the residency needs is one the storage worker made ahead (made on the spot, it held
// a frame 30-50 ms while the worker cleared a canvas-sized texture), cleared, with the tile's
// pixels where they go, and another spare is asked for in its place.
TEST(TileStoreGpu, ANewPageIsASpareTheWorkerMadeAhead) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_gpu_tile_store(dev, 8);
  if (store->state.spare_pages.empty()) GTEST_SKIP() << "no storage worker on this device";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ready_spare_pages(*store) < store->state.spare_pages.size() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::set<const gpu::Texture*> spares;
  for (const auto& spare : store->state.spare_pages)
    if (spare->poll() == gpu::TextureAllocation::State::Ready) spares.insert(spare->texture().get());
  ASSERT_FALSE(spares.empty()) << "the worker made no spare page";

  const TilePixels pixels = pattern(3);
  const TileRef tile = tile_from_pixels(store, pixels);
  auto r = make_tile_resident(tile);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(spares.contains(r->page.texture.get())) << "the page was made on the spot while a spare was ready";
  EXPECT_EQ(quoril::testing::read_texture(*dev, r->page.texture, r->column * 256, r->row * 256, 256, 256), pixels);
  const auto rest = quoril::testing::read_texture(*dev, r->page.texture, 256, 0, 256, 256);
  EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0; })) << "a spare page was not clear";
  EXPECT_EQ(store->state.spare_pages.size(), 2u) << "the spare taken was not replaced";
}

// A frame's end lets go of the slots no composite asked for lately: clean tiles give theirs
// back (their pixels are in their blobs, and come back from there when next needed), a tile
// painted on the GPU keeps its slot and its pixels, and pages left wholly free go but one.
TEST(TileStoreGpu, IdleCleanTilesGiveTheirSlotsBackAndPaintedOnesKeepTheirs) {
  auto dev = shared_test_device();
  QUORIL_REQUIRE_GPU(dev);
  auto store = make_tile_store(dev, 8);
  auto tiles = resident_blanks(store, 190);
  tiles.push_back(tile_from_pixels(store, pattern(5)));  // a stored picture, to come back
  ASSERT_TRUE(make_tile_resident(tiles.back()));
  paint_slot(*dev, tiles[3], pattern(1));
  ASSERT_EQ(live_page_count(*store), 3u);

  EXPECT_EQ(release_idle_tile_slots(*store), 0u) << "tiles used this frame stay";
  ASSERT_TRUE(make_tile_resident(tiles[10]));  // used in the next frame
  EXPECT_EQ(release_idle_tile_slots(*store), 0u) << "tiles used the frame before stay";
  EXPECT_EQ(release_idle_tile_slots(*store), 189u);
  EXPECT_EQ(resident_tile_count(*store), 2u);
  EXPECT_EQ(slot_of(tiles[190]).page, ~0ull);
  EXPECT_NE(slot_of(tiles[10]).page, ~0ull) << "a tile used lately kept its slot";
  // Pages 1 and 2 emptied: one went, one is kept for the next tiles.
  EXPECT_EQ(live_page_count(*store), 2u);

  // Nothing painted is lost: the painted tile still holds its slot and reads back its pixels.
  const TileSlot painted = slot_of(tiles[3]);
  ASSERT_NE(painted.page, ~0ull);
  {
    std::lock_guard lock(tiles[3]->mutex);
    EXPECT_TRUE(tiles[3]->state.gpu_dirty);
  }
  auto r = make_tile_resident(tiles[3]);
  ASSERT_TRUE(r);
  EXPECT_EQ(read_back_texture_region(*dev, r->page.texture, r->column * 256, r->row * 256, 256, 256), pattern(1));
  // A clean tile let go uploads its blob's pixels when it is needed again.
  r = make_tile_resident(tiles[190]);
  ASSERT_TRUE(r);
  EXPECT_EQ(read_back_texture_region(*dev, r->page.texture, r->column * 256, r->row * 256, 256, 256), pattern(5));
  // Still painted after more idle frames: only its own eviction or a read-back packs it.
  for (int i = 0; i < 4; ++i) release_idle_tile_slots(*store);
  EXPECT_EQ(slot_of(tiles[3]), painted);
  EXPECT_EQ(resident_tile_count(*store), 1u);
}
