// Saving and reopening a 16-layer 4096 x 4096 document of noisy content through the native
// container (assembly with CRC-32, staged write with read-back and sync, whole-file read,
// extraction with CRC check, tile stream parsing), against zlib compressing and CRC-ing the
// same tile bytes in the same run.
#include "tiles/tile_blob.h"
#include "files/bounded_read.h"
#include "io/native/container/container_reader.h"
#include "io/native/container/container_writer.h"
#include "io/native/save/save_native.h"
#include "io/native/container/zip_layout.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <vector>

namespace {

using quoril::TileOwner;
using quoril::TileOwnerLists;
using quoril::TileSlotList;

constexpr std::size_t kLayers = 16;
constexpr std::size_t kTilesPerLayer = (4096 / 256) * (4096 / 256);

struct Document {
  std::vector<TileSlotList> grids;
  std::vector<TileOwner> owners;
  std::uint64_t tile_bytes = 0;
};

Document& document() {
  static Document doc = [] {
    Document d;
    d.grids.assign(kLayers, TileSlotList(kTilesPerLayer));
    std::vector<std::uint8_t> pixels(quoril::kTileBytes);
    std::uint32_t x = 0x9E3779B9u;
    for (std::size_t layer = 0; layer < kLayers; ++layer) {
      for (std::size_t cell = 0; cell < kTilesPerLayer; ++cell) {
        for (auto& p : pixels) {
          x ^= x << 13, x ^= x >> 17, x ^= x << 5;
          p = static_cast<std::uint8_t>(x);
        }
        d.grids[layer][cell] = quoril::pack_tile(pixels);
        d.tile_bytes += d.grids[layer][cell]->size();
      }
      d.owners.push_back({layer + 1, &d.grids[layer]});
    }
    return d;
  }();
  return doc;
}

std::vector<std::uint8_t> manifest() {
  std::vector<std::uint8_t> m{'M', 'O', 'R', 'V', 'I', 'N', 'E', 'L', 70, 0, 0, 0};
  m.resize(4096, 0);
  return m;
}

std::filesystem::path scratch_file() {
  static const std::filesystem::path path = [] {
    char tmpl[] = "/tmp/quoril-bench-XXXXXX";
    return std::filesystem::path(::mkdtemp(tmpl)) / "document.quoril";
  }();
  return path;
}

void BM_SaveAndReopenContainer(benchmark::State& state) {
  Document& doc = document();
  const TileOwnerLists owners{doc.owners, {}, {}};
  const auto m = manifest();
  for (auto _ : state) {
    auto streams = quoril::detach_container_tile_streams(owners);
    auto archive = quoril::assemble_native_container(m, streams, std::nullopt);
    quoril::restore_container_tile_streams(std::move(streams), owners);
    if (!archive) return state.SkipWithError(archive.error().c_str());
    auto saved = quoril::save_native_document_staged(quoril::SaveBody{std::move(*archive)},
                                                     scratch_file());
    if (!saved) return state.SkipWithError(saved.error().c_str());

    auto bytes = quoril::read_bounded_file(scratch_file(), 4ull << 30);
    if (!bytes) return state.SkipWithError("could not read the saved file back");
    auto opened = quoril::open_native_container(*bytes);
    if (!opened) return state.SkipWithError(opened.error().c_str());
    bytes->clear();
    std::vector<TileSlotList> grids(kLayers, TileSlotList(kTilesPerLayer));
    std::vector<TileOwner> reopened;
    for (std::size_t i = 0; i < kLayers; ++i) reopened.push_back({i + 1, &grids[i]});
    quoril::attach_container_tile_streams(*opened, {reopened, {}, {}});
    benchmark::DoNotOptimize(grids.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.tile_bytes));
}

// The baseline: zlib's fastest deflate and a CRC-32 over the same tile bytes.
void BM_ZlibCompressAndCrcBaseline(benchmark::State& state) {
  Document& doc = document();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    std::uint32_t crc = 0;
    for (const auto& grid : doc.grids) {
      for (const auto& tile : grid) {
        out.resize(compressBound(static_cast<uLong>(tile->size())));
        uLongf out_size = out.size();
        compress2(out.data(), &out_size, tile->data(), static_cast<uLong>(tile->size()),
                  Z_BEST_SPEED);
        crc ^= quoril::zip_crc32(*tile);
      }
    }
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.tile_bytes));
}

BENCHMARK(BM_SaveAndReopenContainer)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZlibCompressAndCrcBaseline)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
