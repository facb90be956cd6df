// Opening a painting of about 1.6 MB on disk (four 4096 x 4096 layers: flat colour blocks with
// a few tiles of grain, as a sketch compresses): the file decoded, and the file decoded and
// its layers restored into the tile store, which is all the open worker does before the main
// thread installs the document. The baseline in the same run reads the file's bytes. The window
// does not wait for either: it shows "Opening …" at once and the document when the worker ends.
#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"
#include "io/raster/document_export.h"
#include "records/doc_file.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace document_open_bench {

namespace {

constexpr std::uint32_t kOpenEdge = 4096;
constexpr std::size_t kOpenLayers = 4;

std::shared_ptr<quoril::TileStore> open_store() {
  static auto s = quoril::make_tile_store(nullptr, quoril::kDefaultCachePages);
  return s;
}

// The file, written once per run.
const std::filesystem::path& painting() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / "quoril_document_open_bench.quoril";
    quoril::DocFile doc;
    doc.width = doc.height = kOpenEdge;
    doc.dpi = 72.0f;
    doc.tile_size = 256;
    std::vector<std::uint8_t> pixels(quoril::kTileBytes);
    std::uint32_t noise = 0x9E3779B9u;
    const std::uint32_t across = kOpenEdge / 256;
    for (std::size_t layer = 0; layer < kOpenLayers; ++layer) {
      quoril::LayerData l;
      l.id = layer;
      l.name = "Layer";
      for (std::uint32_t cell = 0; cell < across * across; ++cell) {
        const std::uint32_t tx = cell % across, ty = cell / across;
        // Flat fills, as a sketch's colour blocks; two tiles of each layer carry grain.
        const bool grain = cell == (layer * 37) % 256 || cell == (layer * 37 + 100) % 256;
        for (std::uint32_t y = 0; y < 256; ++y) {
          for (std::uint32_t x = 0; x < 256; ++x) {
            std::uint8_t* px = pixels.data() + (y * 256 + x) * 4;
            std::uint8_t jitter = 0;
            if (grain) {
              noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
              jitter = std::uint8_t(noise & 7);
            }
            px[0] = std::uint8_t(tx * 16) + jitter;
            px[1] = std::uint8_t(ty * 16);
            px[2] = std::uint8_t(40 * layer);
            px[3] = 255;
          }
        }
        l.tiles.push_back(quoril::pack_tile(pixels));
      }
      doc.layers.push_back(std::move(l));
    }
    auto body = quoril::write_native_container(std::move(doc), std::nullopt);
    if (body) (void)quoril::save_native_document_staged(std::move(*body), p);
    return p;
  }();
  return path;
}

void report(benchmark::State& state) {
  std::error_code error;
  state.counters["file_bytes"] = double(std::filesystem::file_size(painting(), error));
}

void BM_ReadFileBytesBaseline(benchmark::State& state) {
  for (auto _ : state) {
    std::error_code error;
    std::vector<char> bytes(std::filesystem::file_size(painting(), error));
    std::ifstream(painting(), std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  report(state);
}

void BM_DecodeDocument(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = quoril::decode_document_at_path(painting());
    if (!decoded) return state.SkipWithError(decoded.error().display().c_str());
    benchmark::DoNotOptimize(decoded->record.layers.data());
  }
  report(state);
}

// What the open worker does: the file decoded and its layers restored.
void BM_DecodeAndRestoreDocument(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = quoril::decode_document_at_path(painting());
    if (!decoded) return state.SkipWithError(decoded.error().display().c_str());
    auto restored = quoril::restore_document(std::move(*decoded), open_store());
    if (!restored) return state.SkipWithError(restored.error().c_str());
    benchmark::DoNotOptimize(restored->layers_state.layers.data());
  }
  report(state);
}

// The picture of the whole document the Home screen keeps (composited on the CPU, then
// scaled down).
void BM_CompositeForHomeThumbnail(benchmark::State& state) {
  auto decoded = quoril::decode_document_at_path(painting());
  if (!decoded) return state.SkipWithError(decoded.error().display().c_str());
  auto restored = quoril::restore_document(std::move(*decoded), open_store());
  if (!restored) return state.SkipWithError(restored.error().c_str());
  for (auto _ : state) {
    auto rgba = quoril::composite_document_rgba(restored->layers_state, kOpenEdge, kOpenEdge, 0);
    if (!rgba) return state.SkipWithError(rgba.error().c_str());
    benchmark::DoNotOptimize(rgba->data());
  }
  report(state);
}

BENCHMARK(BM_ReadFileBytesBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeDocument)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAndRestoreDocument)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeForHomeThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace document_open_bench
