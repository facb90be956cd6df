// Packing and unpacking the 4,096 tiles of a 16k x 16k layer on the task pool, against a
// memcpy of the same bytes in the same run. As in a read-back, the tiles already hold their
// packed pixels and are packed again; the unpacked blocks are the caller's, kept from one
// round to the next as the memcpy keeps its blocks.
#include "tiles/tile.h"
#include "tiles/tile_blob.h"

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <vector>

namespace tile_pack_bench {

namespace {

constexpr std::size_t kLayerTiles = 4096;

// A brush-like mix: a quarter of the tiles are empty, a quarter flat, half painted with
// gradients and noise (these fall back to the raw form).
std::vector<quoril::TilePixels> make_layer() {
  std::vector<quoril::TilePixels> tiles(kLayerTiles, quoril::TilePixels(quoril::kTileBytes, 0));
  for (std::size_t t = 0; t < kLayerTiles; ++t) {
    auto& p = tiles[t];
    if (t % 4 == 1) {
      for (std::size_t i = 0; i < p.size(); i += 4) p[i] = 200, p[i + 3] = 255;
    } else if (t % 4 >= 2) {
      uint32_t x = static_cast<uint32_t>(t) * 2654435761u + 1;
      for (std::size_t i = 0; i < p.size(); ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        p[i] = static_cast<uint8_t>((i / 1024) + (x & 7));
      }
    }
  }
  return tiles;
}

const std::vector<quoril::TilePixels>& layer() {
  static const auto tiles = make_layer();
  return tiles;
}

void BM_PackUnpackLayerParallel(benchmark::State& state) {
  const auto& pixels = layer();
  auto store = quoril::make_tile_store(nullptr, 32);
  std::vector<quoril::TileRef> tiles;
  for (std::size_t i = 0; i < kLayerTiles; ++i)
    tiles.push_back(quoril::tile_from_pixels(store, pixels[i]));
  std::vector<quoril::TilePixels> out(kLayerTiles, quoril::TilePixels(quoril::kTileBytes));
  std::vector<quoril::PackItem> items;
  for (auto _ : state) {
    // Handing the pixel blocks over, and freeing them after, is the caller's work, not the
    // packer's.
    state.PauseTiming();
    items.clear();
    items.reserve(kLayerTiles);
    for (std::size_t i = 0; i < kLayerTiles; ++i) items.push_back({i, pixels[i]});
    state.ResumeTiming();
    quoril::pack_tiles_parallel(tiles, items);
    quoril::unpack_tiles_parallel_into(tiles, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kLayerTiles);
  state.SetBytesProcessed(state.iterations() * kLayerTiles * quoril::kTileBytes * 2);
  state.counters["tiles_per_second"] = benchmark::Counter(
      static_cast<double>(kLayerTiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PackUnpackLayerParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same bytes copied there and back with memcpy, also one tile per task.
void BM_MemcpyLayerParallel(benchmark::State& state) {
  const auto& pixels = layer();
  std::vector<quoril::TilePixels> a(kLayerTiles, quoril::TilePixels(quoril::kTileBytes)),
      b(kLayerTiles, quoril::TilePixels(quoril::kTileBytes));
  for (auto _ : state) {
    tbb::parallel_for(std::size_t{0}, kLayerTiles, [&](std::size_t i) {
      std::memcpy(a[i].data(), pixels[i].data(), quoril::kTileBytes);
      std::memcpy(b[i].data(), a[i].data(), quoril::kTileBytes);
    });
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(state.iterations() * kLayerTiles);
  state.SetBytesProcessed(state.iterations() * kLayerTiles * quoril::kTileBytes * 2);
  state.counters["tiles_per_second"] = benchmark::Counter(
      static_cast<double>(kLayerTiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemcpyLayerParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Not a baseline for the target, a diagnosis: the same copies into blocks allocated as the
// packer and unpacker allocate theirs (one new blob and one new pixel block per tile). The
// gap between this and the plain memcpy is what fresh memory costs on the machine at hand.
void BM_MemcpyIntoNewBlocksParallel(benchmark::State& state) {
  const auto& pixels = layer();
  for (auto _ : state) {
    std::vector<quoril::TilePixels> a(kLayerTiles), b(kLayerTiles);
    tbb::parallel_for(std::size_t{0}, kLayerTiles, [&](std::size_t i) {
      a[i].assign(pixels[i].begin(), pixels[i].end());
      b[i].assign(a[i].begin(), a[i].end());
    });
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(state.iterations() * kLayerTiles);
  state.SetBytesProcessed(state.iterations() * kLayerTiles * quoril::kTileBytes * 2);
}
BENCHMARK(BM_MemcpyIntoNewBlocksParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace tile_pack_bench
