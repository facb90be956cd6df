// The main thread's share of a Save of a 4096 x 4096 painting (four layers of colour blocks,
// the upper three partly transparent, so the composite blends): the Save as it runs now (the
// stored form taken from the tiles and the worker started; the worker's composite, encoding
// and write are waited for outside the timing), against the same stored form with the
// whole-canvas composite and the Home picture's reduction the main thread made before the
// composite moved to the worker, in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/dialogs/dialogs_host.h"
#include "app/documents/document_open.h"
#include "app/documents/document_save.h"
#include "app/documents/document_tabs.h"
#include "app/documents/home_thumbnails.h"
#include "app/live_document.h"
#include "tiles/tile_blob.h"
#include "tiles/tile_store.h"
#include "io/native/load/doc_restore_load.h"
#include "io/native/save/save_document.h"
#include "io/native/save/save_model.h"
#include "io/native/save/save_native.h"
#include "io/raster/document_export.h"
#include "records/doc_file.h"

namespace {

using namespace quoril;

constexpr std::uint32_t kSaveBenchEdge = 4096;
constexpr std::size_t kSaveBenchLayers = 4;

const std::filesystem::path& save_bench_folder() {
  static const std::filesystem::path folder = [] {
    char tmpl[] = "/tmp/quoril-save-bench-XXXXXX";
    const std::filesystem::path made(::mkdtemp(tmpl));
    // The Home pictures the saves make go to a settings folder of the run's own.
    ::setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
    return made;
  }();
  return folder;
}

std::filesystem::path write_save_bench_painting() {
  const auto path = save_bench_folder() / "painting.quoril";
  DocFile doc;
  doc.width = doc.height = kSaveBenchEdge;
  doc.dpi = 72.0f;
  doc.tile_size = 256;
  std::vector<std::uint8_t> pixels(kTileBytes);
  const std::uint32_t across = kSaveBenchEdge / 256;
  for (std::size_t layer = 0; layer < kSaveBenchLayers; ++layer) {
    LayerData l;
    l.id = layer;
    l.name = "Layer";
    l.opacity = layer == 0 ? 1.0f : 0.7f;
    for (std::uint32_t cell = 0; cell < across * across; ++cell) {
      for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const std::uint32_t x = std::uint32_t(i / 4) % 256;
        pixels[i] = std::uint8_t(cell * 13 + layer * 50);
        pixels[i + 1] = std::uint8_t(x);
        pixels[i + 2] = std::uint8_t(cell * 7);
        pixels[i + 3] = layer == 0 ? 255 : std::uint8_t(128 + x / 2);
      }
      const TileBlob blob = pack_tile(pixels);
      l.tiles.push_back(std::vector<std::uint8_t>(blob.begin(), blob.end()));
    }
    doc.layers.push_back(std::move(l));
  }
  auto body = write_native_container(std::move(doc), std::nullopt);
  if (body) (void)save_native_document_staged(std::move(*body), path);
  return path;
}

// The App with the painting open, as the program has it without a window.
struct SaveBenchApp {
  App app;
  std::filesystem::path path;
  SaveBenchApp() {
    path = write_save_bench_painting();
    app.store = make_tile_store(nullptr, kDefaultCachePages);
    open_path(app, path, OpenedBy::Command);
  }
};

SaveBenchApp& save_bench_app() {
  static SaveBenchApp bench;
  return bench;
}

// The whole-canvas composite and its reduction to the Home picture, as the main thread made
// them before they moved to workers.
bool home_picture_composited_there(benchmark::State& state, const LoadedDocument& doc) {
  auto composite = composite_document_rgba(doc.layers_state, doc.width, doc.height, 0);
  if (!composite) {
    state.SkipWithError(composite.error().c_str());
    return false;
  }
  benchmark::DoNotOptimize(home_thumbnail_pixels(*composite, doc.width, doc.height));
  return true;
}

// The baseline: what the main thread did before the composite moved.
void BM_SaveMainThreadCompositingThere(benchmark::State& state) {
  App& app = save_bench_app().app;
  if (!app.live) return state.SkipWithError("the painting did not open");
  const LoadedDocument& doc = app.live->content;
  for (auto _ : state) {
    auto model = build_container_model(save_model_inputs(doc, app.store));
    if (!model) return state.SkipWithError("no stored form");
    if (!home_picture_composited_there(state, doc)) return;
  }
}
BENCHMARK(BM_SaveMainThreadCompositingThere)->Iterations(3)->Unit(benchmark::kMillisecond);

// The Save command's own path: only its start runs on the main thread.
void BM_SaveMainThreadNow(benchmark::State& state) {
  SaveBenchApp& bench = save_bench_app();
  App& app = bench.app;
  if (!app.live) return state.SkipWithError("the painting did not open");
  for (auto _ : state) {
    state.PauseTiming();
    app.live->failed_save = true;  // something to save
    queue_save_or_export(app, SaveOrExportJob{SaveOrExportJob::Kind::Save, bench.path, current_tab_id(app)});
    state.ResumeTiming();
    start_pending_save_or_export(app);
    state.PauseTiming();
    if (!app.running_save) return state.SkipWithError("the save did not start");
    while (app.running_save) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      report_save_outcome(app);
    }
    if (document_unsaved(*app.live)) return state.SkipWithError("the save failed");
    state.ResumeTiming();
  }
}
// Each round waits for its worker outside the timing: a few rounds, not a time budget.
BENCHMARK(BM_SaveMainThreadNow)->Iterations(3)->Unit(benchmark::kMillisecond);

// A Book's Home picture on its save and install, and an open's outside the window: before,
// the main thread composited the page and reduced it there (the baseline's body) ...
void BM_HomePictureCompositedThere(benchmark::State& state) {
  App& app = save_bench_app().app;
  if (!app.live) return state.SkipWithError("the painting did not open");
  const LoadedDocument& doc = app.live->content;
  for (auto _ : state)
    if (!home_picture_composited_there(state, doc)) return;
}
BENCHMARK(BM_HomePictureCompositedThere)->Iterations(3)->Unit(benchmark::kMillisecond);

// ... now it only hands tiles sharing the page's to a worker, waited for outside the timing.
void BM_HomePictureOnWorker(benchmark::State& state) {
  SaveBenchApp& bench = save_bench_app();
  App& app = bench.app;
  if (!app.live) return state.SkipWithError("the painting did not open");
  for (auto _ : state) {
    composite_home_picture_on_worker(app, bench.path);
    state.PauseTiming();
    for (int i = 0; i < 5000 && !app.home.live_pictures.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      quiet_open_for_thumbnail(app, Instant{});
    }
    if (!app.home.live_pictures.empty()) return state.SkipWithError("the picture never came");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HomePictureOnWorker)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
