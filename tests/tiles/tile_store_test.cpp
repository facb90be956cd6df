#include "tiles/tile_store.h"
#include "tiles/live_slots.h"
#include "tiles/tile.h"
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

TEST(TileStore, TheLiveSlotWalkPassesOverGoneSlotlessAndStaleTiles) {
  auto store = make_tile_store(nullptr, 8);
  auto live_a = blank_tile(store), slotless = blank_tile(store), released_page = blank_tile(store),
       old_epoch = blank_tile(store), gone = blank_tile(store), live_b = blank_tile(store);
  std::lock_guard lock(store->state_mutex);
  TileStoreState& s = store->state;
  s.epoch = 3;
  s.pages.resize(2);
  s.pages[0] = SlotPage{};  // page 1 was released: its entry stays empty
  const auto give = [](const TileRef& t, TileSlot slot) { t->state.slot = slot; };
  give(live_a, {0, 5, 3});
  give(released_page, {1, 2, 3});
  give(old_epoch, {0, 6, 2});
  give(live_b, {0, 9, 3});
  for (const TileRef& t : {live_a, slotless, released_page, old_epoch, gone, live_b}) link_residency_node(s, t);
  gone.reset();
  std::vector<std::pair<Tile*, uint32_t>> walked;
  std::size_t cursor = 0;
  while (auto next = next_live_slot_page(s, cursor)) walked.emplace_back(next->tile.get(), next->slot.slot);
  EXPECT_EQ(walked, (std::vector<std::pair<Tile*, uint32_t>>{{live_a.get(), 5}, {live_b.get(), 9}}));
  EXPECT_EQ(cursor, s.residency.size());
  // The slots were set by hand: take them back before the tiles go, so none is handed back.
  for (const TileRef& t : {live_a, released_page, old_epoch, live_b}) t->state.slot.reset();
}
