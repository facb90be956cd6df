// How long File > Export As holds the window's main thread, from the panel's answer to the
// file in place, on a headless App with a painting of noise layers (10 layers of 4096 x 4096,
// and two of 8000 x 8000): the command that starts the export is timed, then the export's share
// of every tick of the window (its poll, a millisecond apart) until the export ends; the rest
// of a tick (a recovery backup falling due on a loaded machine) is other work.
// `longest_ms` is the longest single stretch, against the 100 ms past which the window is felt
// to freeze (`limit_ms`); `main_ms` is the main thread's time in all, `wall_s` the time to the
// file. Baseline in the same run: the flattening the export did on the main thread before it
// moved to its worker (the CPU composite of the same layers, the stretch every export paid
// at least), measured on the calling thread as `longest_ms` too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/documents/export_job.h"
#include "bench_app_document.h"
#include "io/raster/document_export.h"
#include "tiles/tile.h"

namespace export_main_thread_bench {

namespace {

using namespace quoril;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Settings and recent files go to a folder of the bench's own, never the user's.
const fs::path& bench_folder() {
  static const fs::path folder = [] {
    fs::path p = fs::temp_directory_path() / ("quoril-export-main-thread-" + std::to_string(::getpid()));
    fs::create_directories(p / "config");
    setenv("XDG_CONFIG_HOME", (p / "config").c_str(), 1);
    setenv("HOME", p.c_str(), 1);
    return p;
  }();
  return folder;
}

// Sixteen distinct tiles of coloured noise with strokes of varying cover (what a painting's
// tiles compress like), spread over the canvas so that neighbours differ.
std::vector<TileRef> noise_tiles(const std::shared_ptr<TileStore>& store) {
  std::vector<TileRef> tiles;
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int k = 0; k < 16; ++k) {
    std::vector<std::uint8_t> pixels(kTileBytes);
    for (std::uint32_t y = 0; y < kTileSize; ++y)
      for (std::uint32_t x = 0; x < kTileSize; ++x) {
        std::uint8_t* p = &pixels[(std::size_t{y} * kTileSize + x) * 4];
        const bool stroke = ((x + y * (k + 1)) / 24) % 3 == 0;
        const std::uint8_t a = stroke ? 255 : static_cast<std::uint8_t>(next() >> 25);  // up to half cover
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(((next() >> 24) * a) / 255);  // premultiplied
        p[3] = a;
      }
    tiles.push_back(tile_from_pixels(store, pixels));
  }
  return tiles;
}

// The App with the painting open: paper and `layers` layers of noise of side x side.
void open_painting(App& app, std::uint32_t side, std::size_t layers) {
  Layer first;
  bench::open_bench_document(app, side, std::move(first));
  DocumentLayers& doc = app.live->content.layers_state;
  doc.layers.pop_back();
  const std::vector<TileRef> distinct = noise_tiles(app.store);
  const std::uint64_t columns = (side + kTileSize - 1) / kTileSize, cells = columns * columns;
  for (std::size_t l = 0; l < layers; ++l) {
    Layer layer = bench::painted_bench_layer(l, cells, [&](std::uint64_t k) { return distinct[k % distinct.size()]; });
    layer.blend_mode = l % 3 == 1 ? BlendMode::Multiply : BlendMode::Normal;
    doc.layers.push_back(std::move(layer));
  }
  doc.active_layer = doc.layers.size() - 1;
}

enum Kind : int { kPng, kJpeg, kPsd, kOra, kSvg, kPdf };
const char* kNames[] = {"png", "jpg", "psd", "ora", "svg", "pdf"};

void start(App& app, Kind kind, const fs::path& path) {
  switch (kind) {
    case kPng: return start_image_export(app, ImageExportKind::Png, path);
    case kJpeg: return start_image_export(app, ImageExportKind::Jpeg, path);
    case kPdf: return start_image_export(app, ImageExportKind::Pdf, path);
    case kPsd: return start_layered_export(app, LayeredExportKind::Psd, path);
    case kOra: return start_layered_export(app, LayeredExportKind::OpenRaster, path);
    case kSvg: return start_layered_export(app, LayeredExportKind::Svg, path);
  }
}

void report(benchmark::State& state, Clock::duration longest, Clock::duration main, Clock::duration wall) {
  using ms = std::chrono::duration<double, std::milli>;
  state.counters["longest_ms"] = ms(longest).count();
  state.counters["main_ms"] = ms(main).count();
  state.counters["wall_s"] = ms(wall).count() / 1000.0;
  state.counters["limit_ms"] = 100;
}

// The export as the window runs it: args are the format, the side and the layers.
void BM_ExportFromTheWindow(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const auto side = static_cast<std::uint32_t>(state.range(1));
  const auto layers = static_cast<std::size_t>(state.range(2));
  const fs::path path = bench_folder() / (std::string("art.") + kNames[kind]);
  state.SetLabel(kNames[kind]);
  for (auto _ : state) {
    state.PauseTiming();
    App app;
    open_painting(app, side, layers);
    fs::remove(path);
    state.ResumeTiming();
    const auto began = Clock::now();
    start(app, kind, path);
    Clock::duration longest = Clock::now() - began, main = longest, last{};
    state.counters["start_ms"] = std::chrono::duration<double, std::milli>(longest).count();
    while (app.running_export) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto tick = Clock::now();
      (void)poll_image_export(app);
      const auto spent = Clock::now() - tick;
      longest = std::max(longest, spent);
      main += spent;
      last = spent;
    }
    state.counters["end_ms"] = std::chrono::duration<double, std::milli>(last).count();
    const auto wall = Clock::now() - began;
    // A written file may come with a note (what the format cannot carry): only a missing file
    // is a failure.
    if (!fs::exists(path)) return state.SkipWithError(app.notice ? app.notice->body.c_str() : "no file was written");
    report(state, longest, main, wall);
  }
}

// The baseline: the document flattened where the export once did it, on the main thread.
void BM_FlattenOnTheMainThread(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(1));
  const auto layers = static_cast<std::size_t>(state.range(2));
  App app;
  open_painting(app, side, layers);
  const LoadedDocument& doc = app.live->content;
  for (auto _ : state) {
    const auto began = Clock::now();
    auto pixels = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
    const auto spent = Clock::now() - began;
    if (!pixels) return state.SkipWithError(pixels.error().c_str());
    benchmark::DoNotOptimize(pixels->data());
    report(state, spent, spent, spent);
  }
}

void painting_sizes(benchmark::internal::Benchmark* b, std::initializer_list<int> kinds) {
  for (const int kind : kinds) {
    b->Args({kind, 4096, 10});
    b->Args({kind, 8000, 2});
  }
}

BENCHMARK(BM_FlattenOnTheMainThread)
    ->Apply([](auto* b) { painting_sizes(b, {kPng}); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ExportFromTheWindow)
    ->Apply([](auto* b) { painting_sizes(b, {kPng, kJpeg, kPsd, kOra, kSvg, kPdf}); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

}  // namespace export_main_thread_bench
