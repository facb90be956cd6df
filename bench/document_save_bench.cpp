// The main thread's share of a Save of a 4096 x 4096 painting (four layers of colour blocks,
// the upper three partly transparent, so the composite blends): the Save as it runs now (the
// stored form taken from the tiles and the worker started; the worker's composite, encoding
// and write are waited for outside the timing), against the same stored form with the
// whole-canvas composite and the Home picture's reduction the main thread made before the
// composite moved to the worker, in the same run.
//
// Those figures are the former ones, kept until the next release. What a user waits for
// comes last: Ctrl+S of a 4096 x 4096 painting of four layers of paint like an artist's
// (grain and strokes, bench_content.h) from the command to the file written and the title's
// mark gone (the stored form, the Home picture's composite and the write), against
// ImageMagick writing the same four layers (read from PNG) as a zip-compressed layered TIFF
// on the same cores; the saved file is opened again and its layers compared with the
// painting's ("layers_equal").
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>
#include <fstream>
#include <string>

#include "app/app.h"
#include "bench_content.h"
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
#include "io/raster/export_encoders.h"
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

// The artist's painting: four layers of paint tiles, the upper three partly transparent.
std::filesystem::path write_artist_painting(std::vector<std::vector<std::uint8_t>>& layers_rgba) {
  const auto path = save_bench_folder() / "artist.quoril";
  DocFile doc;
  doc.width = doc.height = kSaveBenchEdge;
  doc.dpi = 72.0f;
  doc.tile_size = 256;
  const std::uint32_t across = kSaveBenchEdge / 256;
  layers_rgba.assign(kSaveBenchLayers, std::vector<std::uint8_t>(std::size_t{kSaveBenchEdge} * kSaveBenchEdge * 4));
  for (std::size_t layer = 0; layer < kSaveBenchLayers; ++layer) {
    LayerData l;
    l.id = layer;
    l.name = "Layer";
    for (std::uint32_t cell = 0; cell < across * across; ++cell) {
      const std::vector<std::uint8_t> tile = bench::artist_tile_pixels(
          std::uint32_t(layer * 4096 + cell), {0.2 + 0.2 * double(layer), 0.5, 0.7 - 0.1 * double(layer)},
          layer == 0 ? 1.0 : 0.8);
      const TileBlob blob = pack_tile(tile);
      l.tiles.push_back(std::vector<std::uint8_t>(blob.begin(), blob.end()));
      // The same pixels, straight, for the peer's PNGs.
      const std::uint32_t x0 = cell % across * 256, y0 = cell / across * 256;
      for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) {
          const std::uint8_t* q = &tile[(std::size_t{y} * 256 + x) * 4];
          std::uint8_t* p = &layers_rgba[layer][((std::size_t{y0} + y) * kSaveBenchEdge + x0 + x) * 4];
          const unsigned a = q[3];
          for (int c = 0; c < 3; ++c) p[c] = a ? std::uint8_t(std::min(255u, (q[c] * 255u + a / 2) / a)) : 0;
          p[3] = q[3];
        }
    }
    doc.layers.push_back(std::move(l));
  }
  auto body = write_native_container(std::move(doc), std::nullopt);
  if (body) (void)save_native_document_staged(std::move(*body), path);
  return path;
}

double magick_layered_tiff_seconds(const std::vector<std::vector<std::uint8_t>>& layers_rgba) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) return 0;
  std::string inputs;
  for (std::size_t i = 0; i < layers_rgba.size(); ++i) {
    const auto png_path = save_bench_folder() / ("layer" + std::to_string(i) + ".png");
    if (!std::filesystem::exists(png_path)) {
      auto png = encode_png_rgba(layers_rgba[i], kSaveBenchEdge, kSaveBenchEdge);
      if (!png) return 0;
      std::ofstream(png_path, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
    inputs += " '" + png_path.string() + "'";
  }
  const std::string cmd = "convert -limit memory 2GiB -limit map 4GiB" + inputs + " -compress zip '" +
                          (save_bench_folder() / "peer.tif").string() + "' 2>/dev/null";
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Ctrl+S to the file written, the worker's composite and write included.
void BM_SaveCommandToFileWritten(benchmark::State& state) {
  static std::vector<std::vector<std::uint8_t>> layers_rgba;
  static const std::filesystem::path path = write_artist_painting(layers_rgba);
  App app;
  app.store = make_tile_store(nullptr, kDefaultCachePages);
  open_path(app, path, OpenedBy::Command);
  if (!app.live) return state.SkipWithError("the painting did not open");
  for (auto _ : state) {
    state.PauseTiming();
    app.live->failed_save = true;  // something to save
    state.ResumeTiming();
    queue_save_or_export(app, SaveOrExportJob{SaveOrExportJob::Kind::Save, path, current_tab_id(app)});
    start_pending_save_or_export(app);
    if (!app.running_save) return state.SkipWithError("the save did not start");
    while (app.running_save) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      report_save_outcome(app);
    }
    if (document_unsaved(*app.live)) return state.SkipWithError("the save failed");
  }
  // The file as saved, opened again: every layer's pixels as they were painted.
  App again;
  again.store = make_tile_store(nullptr, kDefaultCachePages);
  open_path(again, path, OpenedBy::Command);
  bool equal = again.live && again.live->content.layers_state.layers.size() == app.live->content.layers_state.layers.size();
  for (std::size_t i = 0; equal && i < again.live->content.layers_state.layers.size(); ++i) {
    const auto& a = again.live->content.layers_state.layers[i].tiles;
    const auto& b = app.live->content.layers_state.layers[i].tiles;
    equal = a.size() == b.size();
    for (std::size_t c = 0; equal && c < a.size(); ++c)
      equal = (a[c] == nullptr) == (b[c] == nullptr) && (!a[c] || a[c]->state.packed == b[c]->state.packed);
  }
  state.counters["layers_equal"] = equal ? 1 : 0;
  state.counters["file_mb"] = double(std::filesystem::file_size(path)) / 1e6;
  if (const double peer = magick_layered_tiff_seconds(layers_rgba); peer > 0) {
    state.counters["magick_tiff_seconds"] = peer;
    state.counters["magick_tiff_mb"] = double(std::filesystem::file_size(save_bench_folder() / "peer.tif")) / 1e6;
  }
}
BENCHMARK(BM_SaveCommandToFileWritten)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
