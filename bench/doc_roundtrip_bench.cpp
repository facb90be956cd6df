// Saving and reopening a whole 16-layer 4096 x 4096 document: the container model with its
// batched tile read-back, the container writer, the loader and the load tail (tile decoding,
// layer restoration), against zlib compressing and CRC-ing the same tile bytes in the same
// run. Peak memory (resident high-water mark) is reported next to the document's pixel size.
#include "canvas/tiles/tile_blob.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/load/upgrade_document.h"
#include "io/native/container/zip_layout.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <vector>

namespace {

constexpr std::uint32_t kEdge = 4096;
constexpr std::size_t kLayers = 16;
constexpr std::size_t kTilesPerLayer = (kEdge / 256) * (kEdge / 256);
constexpr double kPixelBytes = double{kEdge} * kEdge * 4 * kLayers;

std::shared_ptr<quoril::TileStore> store() {
  static auto s = quoril::make_tile_store(nullptr, quoril::kDefaultCachePages);
  return s;
}

quoril::DecodedDocument noisy_record() {
  quoril::DecodedDocument d;
  d.record.width = kEdge;
  d.record.height = kEdge;
  std::vector<std::uint8_t> pixels(quoril::kTileBytes);
  std::uint32_t x = 0x9E3779B9u;
  for (std::size_t layer = 0; layer < kLayers; ++layer) {
    quoril::LayerData l;
    l.id = layer + 1;
    l.name = "Layer";
    for (std::size_t cell = 0; cell < kTilesPerLayer; ++cell) {
      for (auto& p : pixels) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        p = static_cast<std::uint8_t>(x);
      }
      l.tiles.push_back(quoril::pack_tile(pixels));
    }
    d.record.layers.push_back(std::move(l));
  }
  return d;
}

quoril::LoadedDocument& document() {
  static quoril::LoadedDocument doc = std::move(*quoril::restore_document(noisy_record(), store()));
  return doc;
}

double peak_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixelBytes));
  state.counters["document_pixel_bytes"] = kPixelBytes;
  state.counters["peak_resident_bytes"] = peak_resident_bytes();
}

void BM_SaveAndReopenWholeDocument(benchmark::State& state) {
  quoril::LoadedDocument& doc = document();
  for (auto _ : state) {
    auto model = quoril::build_container_model(quoril::save_model_inputs(doc, store()));
    if (!model) return state.SkipWithError(quoril::save_model_error_text(model.error()).c_str());
    auto body = quoril::write_native_container(std::move(*model), std::nullopt,
                                               quoril::SaveForm::Container);
    if (!body) return state.SkipWithError(body.error().c_str());
    auto& bytes = std::get<std::vector<std::uint8_t>>(body->content);
    auto reopened = quoril::load_document_from_bytes(bytes, bytes.size(), store());
    if (!reopened) return state.SkipWithError(reopened.error().display().c_str());
    benchmark::DoNotOptimize(reopened->layers_state.layers.data());
  }
  report(state);
}

// The baseline: zlib's fastest deflate and a CRC-32 over the same tile bytes.
void BM_ZlibCompressAndCrcBaseline(benchmark::State& state) {
  quoril::LoadedDocument& doc = document();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    std::uint32_t crc = 0;
    for (const auto& layer : doc.layers_state.layers) {
      for (const auto& tile : layer.tiles) {
        std::lock_guard lock(tile->mutex);
        const auto& blob = tile->state.packed;
        out.resize(compressBound(static_cast<uLong>(blob.size())));
        uLongf out_size = out.size();
        compress2(out.data(), &out_size, blob.data(), static_cast<uLong>(blob.size()), Z_BEST_SPEED);
        crc ^= quoril::zip_crc32(blob);
      }
    }
    benchmark::DoNotOptimize(crc);
  }
  report(state);
}

BENCHMARK(BM_SaveAndReopenWholeDocument)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZlibCompressAndCrcBaseline)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
