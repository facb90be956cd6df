#include "canvas/tiles/tile_store.h"
#include "canvas/tiles/tile.h"
#include "common/environment.h"

#include <gtest/gtest.h>

using namespace quoril;

// One definition of the page budget: the store's default is the environment setting's, and
// both headers can be included together.
TEST(TileStore, PageBudgetDefaultIsTheEnvironmentSettings) {
  EXPECT_EQ(TileStoreState{}.page_capacity, kDefaultCachePages);
  EXPECT_EQ(parse_cache_pages(std::nullopt), kDefaultCachePages);
  EXPECT_EQ(parse_cache_pages("4"), kMinCachePages);
}

TEST(TileStore, ReservationOnlyGrows) {
  auto store = make_tile_store(nullptr, 8);
  reserve_tile_pages(*store, 100);
  EXPECT_EQ(tile_slot_capacity(*store), 8u * 64);
  reserve_tile_pages(*store, 1000);
  EXPECT_EQ(tile_slot_capacity(*store), 16u * 64);
  reserve_tile_pages(*store, 10);
  EXPECT_EQ(tile_slot_capacity(*store), 16u * 64);
}

TEST(TileStore, FaultsAreStickyAndAbandonmentComesFirst) {
  auto store = make_tile_store(nullptr, 8);
  EXPECT_FALSE(tile_store_fault(*store));
  const auto first = GpuTileError::readback("device poll failed");
  EXPECT_EQ(record_tile_fault(*store, first), first);
  EXPECT_EQ(record_tile_fault(*store, GpuTileError::readback("buffer map failed")), first);
  EXPECT_EQ(tile_store_fault(*store)->message(), "GPU tile readback failed: device poll failed");
  abandon_tile_device(*store);
  EXPECT_EQ(tile_store_fault(*store)->message(), "GPU tile device has been abandoned");
  EXPECT_EQ(recorded_tile_fault(*store), first);
  EXPECT_EQ(GpuTileError::recovery_requires_abandonment().message(),
            "GPU recovery snapshots require deliberate device abandonment");
}

TEST(TileStore, DroppingTilesWithoutSlotsLeavesTheStoreAlone) {
  auto store = make_tile_store(nullptr, 8);
  { auto t = blank_tile(store); }
  EXPECT_EQ(live_page_count(*store), 0u);
  std::lock_guard lock(store->state_mutex);
  EXPECT_TRUE(store->state.free_slots.empty());
}

TEST(TileStore, ResidencyListKeepsLeastRecentFirst) {
  auto store = make_tile_store(nullptr, 8);
  auto a = blank_tile(store), b = blank_tile(store), c = blank_tile(store);
  std::lock_guard lock(store->state_mutex);
  TileStoreState& s = store->state;
  const uint64_t na = link_residency_node(s, a), nb = link_residency_node(s, b);
  link_residency_node(s, c);
  EXPECT_EQ(s.residency[0].next, na);
  relink_most_recent(s, na);
  EXPECT_EQ(s.residency[0].next, nb);
  EXPECT_EQ(s.residency[0].prev, na);
  unlink_residency_node(s, nb);
  s.free_nodes.push_back(nb);
  // A freed node is reused before the list grows.
  EXPECT_EQ(link_residency_node(s, b), nb);
  EXPECT_EQ(s.residency.size(), 4u);
}
