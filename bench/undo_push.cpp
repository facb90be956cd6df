// Pushing undo entries: 10,000 small entries, and 100 whole-layer tile snapshots of a
// 4096 x 4096 canvas (256 tiles each), per push; beside plain vector appends of the same
// entries and one memcpy of the same blobs per push, the floor the history builds on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "document/document.h"
#include "edit/undo_history.h"
#include "edit/undo_snapshots.h"

namespace undo_push {

namespace {

using namespace quoril;

constexpr int kSmall = 10000;
constexpr int kSnapshots = 100;

void BM_PushSmallEntries(benchmark::State& state) {
  for (auto _ : state) {
    UndoHistory h;
    for (int i = 0; i < kSmall; ++i) push_undo_entry(h, LayerPropertiesEntry{LayerProps{}, std::uint64_t(i)});
    benchmark::DoNotOptimize(h.undo.data());
  }
  state.SetItemsProcessed(state.iterations() * kSmall);
}
BENCHMARK(BM_PushSmallEntries)->Unit(benchmark::kMillisecond);

void BM_BaselineAppendSmallEntries(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<UndoEntry> list;
    for (int i = 0; i < kSmall; ++i) list.push_back(LayerPropertiesEntry{LayerProps{}, std::uint64_t(i)});
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * kSmall);
}
BENCHMARK(BM_BaselineAppendSmallEntries)->Unit(benchmark::kMillisecond);

// A 4k layer whose tiles hold noise, so the blobs are raw (262,145 bytes each).
Layer noisy_layer(const std::shared_ptr<TileStore>& store) {
  GridSize g = grid_size_for_canvas(4096, 4096);
  Layer layer = make_layer(1, "noise", g.tile_count);
  std::mt19937 rng(7);
  std::vector<std::uint8_t> px(kTileBytes);
  for (auto& t : layer.tiles) {
    for (auto& b : px) b = std::uint8_t(rng());
    t = tile_from_pixels(store, px);
  }
  layer.occupancy = tile_occupancy(layer.tiles, g.tiles_across);
  return layer;
}

void BM_PushWholeLayerSnapshots(benchmark::State& state) {
  auto store = make_tile_store(nullptr, 8);
  Layer layer = noisy_layer(store);
  auto cells = identity_index_list(layer.tiles.size());
  for (auto _ : state) {
    UndoHistory h;
    for (int i = 0; i < kSnapshots; ++i)
      if (!push_layer_tiles_undo(h, *store, layer, cells)) state.SkipWithError("snapshot failed");
    benchmark::DoNotOptimize(h.undo.data());
  }
  state.SetItemsProcessed(state.iterations() * kSnapshots);
}
BENCHMARK(BM_PushWholeLayerSnapshots)->Unit(benchmark::kMillisecond);

void BM_BaselineCopyBlobs(benchmark::State& state) {
  auto store = make_tile_store(nullptr, 8);
  Layer layer = noisy_layer(store);
  std::vector<std::uint8_t> sink(layer.tiles.size() * (kTileBytes + 1));
  for (auto _ : state) {
    for (int i = 0; i < kSnapshots; ++i) {
      std::size_t at = 0;
      for (const auto& t : layer.tiles) {
        std::memcpy(sink.data() + at, t->state.packed.data(), t->state.packed.size());
        at += t->state.packed.size();
      }
      benchmark::DoNotOptimize(sink.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSnapshots);
}
BENCHMARK(BM_BaselineCopyBlobs)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace undo_push
