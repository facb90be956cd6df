// Saving and reopening a whole 16-layer 4096 x 4096 document (1 GiB of noise pixels) the way
// the program does: the container model with its batched tile read-back, the container
// streamed to a staging file, read back, synced and renamed, then the file opened again
// (the loader and the load tail) and the reopened document taking the place of the old one.
// The baseline in the same run writes the same tile bytes to a file, syncs it and reads it
// back. Peak memory (the resident high-water mark of the whole run) is reported next to the
// document's pixel size.
#include "tiles/tile_blob.h"
#include "files/staged_write.h"
#include "io/native/load/doc_file_loader.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_native.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace doc_roundtrip_bench {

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

// The open document; each save-and-reopen replaces it with what was read back.
std::optional<quoril::LoadedDocument>& document() {
  static std::optional<quoril::LoadedDocument> doc =
      std::move(*quoril::restore_document(noisy_record(), store()));
  return doc;
}

std::filesystem::path scratch(const char* name) {
  return std::filesystem::temp_directory_path() / name;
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
  state.counters["peak_per_pixel_byte"] = peak_resident_bytes() / kPixelBytes;
}

void BM_SaveAndReopenWholeDocument(benchmark::State& state) {
  auto& doc = document();
  const auto path = scratch("quoril_doc_roundtrip_bench.qdoc");
  for (auto _ : state) {
    {
      auto model = quoril::build_container_model(quoril::save_model_inputs(*doc, store()));
      if (!model) return state.SkipWithError(quoril::save_model_error_text(model.error()).c_str());
      auto body = quoril::write_native_container(std::move(*model), std::nullopt,
                                                 quoril::SaveForm::Container);
      if (!body) return state.SkipWithError(body.error().c_str());
      auto saved = quoril::save_native_document_staged(std::move(*body), path);
      if (!saved) return state.SkipWithError(saved.error().c_str());
    }
    // Reverting to the saved file: the open document goes, the file comes back in its place.
    doc.reset();
    auto decoded = quoril::decode_document_at_path(path);
    if (!decoded) return state.SkipWithError(decoded.error().display().c_str());
    auto reopened = quoril::restore_document(std::move(*decoded), store());
    if (!reopened) return state.SkipWithError(reopened.error().c_str());
    doc = std::move(*reopened);
    benchmark::DoNotOptimize(doc->layers_state.layers.data());
  }
  std::filesystem::remove(path);
  report(state);
}

// The baseline: the same tile bytes written to a file, synced, and read back in 64 MiB
// pieces.
void BM_WriteSyncAndReadBaseline(benchmark::State& state) {
  auto& doc = document();
  const auto path = scratch("quoril_doc_roundtrip_baseline.bin");
  std::vector<std::uint8_t> piece(64u << 20);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) return state.SkipWithError("could not create the baseline file");
    for (const auto& layer : doc->layers_state.layers) {
      for (const auto& tile : layer.tiles) {
        std::lock_guard lock(tile->mutex);
        if (quoril::write_all(fd, tile->state.packed)) {
          ::close(fd);
          return state.SkipWithError("baseline write failed");
        }
      }
    }
    if (quoril::sync_fully(fd) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
      ::close(fd);
      return state.SkipWithError("baseline sync failed");
    }
    std::uint64_t read_total = 0;
    for (ssize_t n; (n = ::read(fd, piece.data(), piece.size())) > 0;) read_total += n;
    ::close(fd);
    benchmark::DoNotOptimize(read_total);
  }
  std::filesystem::remove(path);
  report(state);
}

BENCHMARK(BM_WriteSyncAndReadBaseline)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SaveAndReopenWholeDocument)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

}  // namespace doc_roundtrip_bench
