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
// mark gone (the stored form, the Home picture's composite and the write); the saved file is
// opened again and its layers compared with the painting's ("layers_equal"). Its peers do the
// same work, the layers stored as they are (run-length coded, not deflated, as ours): GIMP's
// Ctrl+S to its own XCF (GIMP may be on this machine only: the row skips without it) and
// ImageMagick writing a PackBits layered TIFF, each timed as its write alone (the same command
// without the write, subtracted; the layers read raw) and each file read back and compared.
// (Before, the peer deflated a zip TIFF from PNG inputs, its decode timed: not the same work.)
// The ImageMagick row had stopped giving figures: the system policy caps ImageMagick at 256 MiB
// of memory and 1 GiB of disk, below the four layers, so its write failed and the row skipped.
// It runs under a policy of the bench's own now. 2 Jan, cores 0-2 (load 14): ours 411 ms from
// Ctrl+S to the file written, ImageMagick's layered TIFF 793 ms, both files read back equal.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>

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

namespace document_save_bench {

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

// The painting's layers as raw straight RGBA, written once, for the peers to read without a
// decode to time.
std::vector<std::filesystem::path> raw_layers(const std::vector<std::vector<std::uint8_t>>& layers_rgba) {
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 0; i < layers_rgba.size(); ++i) {
    paths.push_back(save_bench_folder() / ("layer" + std::to_string(i) + ".rgba"));
    if (!std::filesystem::exists(paths.back()))
      std::ofstream(paths.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(layers_rgba[i].data()), static_cast<std::streamsize>(layers_rgba[i].size()));
  }
  return paths;
}

double command_seconds(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A peer's save: the seconds of the write alone (the same command reading the layers and
// writing nothing, subtracted; each the faster of two runs), the file's size, and whether the
// file read back holds every layer as painted.
struct PeerSave {
  double seconds = -1, mb = 0;
  bool layers_equal = false;
};

// Whether the file at `back` holds exactly `layer`'s bytes; the file is removed.
bool same_bytes_then_remove(const std::filesystem::path& back, const std::vector<std::uint8_t>& layer) {
  std::vector<char> bytes;
  {
    std::ifstream in(back, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(back);
  return bytes.size() == layer.size() && std::memcmp(bytes.data(), layer.data(), bytes.size()) == 0;
}

double faster_of_two(const std::string& command) {
  const double a = command_seconds(command), b = command_seconds(command);
  return a < 0 || b < 0 ? -1 : std::min(a, b);
}

// ImageMagick writing the four layers as a layered TIFF, each run-length coded (PackBits) as
// this program's tiles are, not deflated: the same work as our save.
PeerSave magick_layered_tiff(const std::vector<std::vector<std::uint8_t>>& layers_rgba) {
  PeerSave out;
  if (std::system("command -v convert >/dev/null 2>&1") != 0) return out;
  std::string inputs = " -size " + std::to_string(kSaveBenchEdge) + "x" + std::to_string(kSaveBenchEdge) + " -depth 8";
  for (const auto& raw : raw_layers(layers_rgba)) inputs += " 'rgba:" + raw.string() + "'";
  const std::string magick = bench::magick_convert_with_room(save_bench_folder() / "policy");
  const auto tif = save_bench_folder() / "peer.tif";
  const double read = faster_of_two(magick + inputs + " null:");
  const double write = faster_of_two(magick + inputs + " -compress RLE '" + tif.string() + "'");
  if (read < 0 || write < 0) return out;
  out.seconds = std::max(0.0, write - read);
  out.mb = double(std::filesystem::file_size(tif)) / 1e6;
  // Read back: each page as raw RGBA, against the layer it was made from.
  out.layers_equal = true;
  for (std::size_t i = 0; out.layers_equal && i < layers_rgba.size(); ++i) {
    const auto back = save_bench_folder() / "peer-back.rgba";
    const bool read = command_seconds(magick + " '" + tif.string() + "[" + std::to_string(i) + "]' -depth 8 'rgba:" +
                                      back.string() + "'") >= 0;
    out.layers_equal = same_bytes_then_remove(back, layers_rgba[i]) && read;
  }
  return out;
}

// GIMP's console, when this machine has it; empty without it.
std::string gimp_binary() {
  for (const char* name : {"gimp-console", "gimp-console-2.10", "gimp"})
    if (std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0) return name;
  return {};
}

// GIMP, the painter's peer: Ctrl+S of the same four layers as its own XCF file (tiles
// run-length coded, as ours), the layers opened from raw files in the batch before; timed as
// the save alone (the same batch without the save, subtracted). Read back by GIMP, every
// layer's pixels written out raw again and compared. GIMP 2.10's batch procedures; a GIMP
// whose procedures differ gives no figures.
PeerSave gimp_xcf(const std::vector<std::vector<std::uint8_t>>& layers_rgba) {
  PeerSave out;
  const std::string gimp = gimp_binary();
  if (gimp.empty()) return out;
  const auto xcf = save_bench_folder() / "peer.xcf";
  const std::string edge = std::to_string(kSaveBenchEdge);
  std::string load = "(let* ((image (car (gimp-image-new " + edge + " " + edge + " RGB))))";
  for (const auto& raw : raw_layers(layers_rgba))
    load += " (let ((layer (car (file-raw-load RUN-NONINTERACTIVE \"" + raw.string() + "\" \"" + raw.string() +
            "\")))) (gimp-image-insert-layer image layer 0 -1))";
  auto batch = [&](const std::string& body) {
    return "'" + gimp + "' -i -d -f -n -b '" + load + body + " (gimp-image-delete image))' -b '(gimp-quit 0)'";
  };
  const double read = faster_of_two(batch(""));
  const double write = faster_of_two(batch(" (gimp-xcf-save 0 image (car (gimp-image-get-active-drawable image)) \"" +
                                           xcf.string() + "\" \"" + xcf.string() + "\")"));
  if (read < 0 || write < 0 || !std::filesystem::exists(xcf)) return out;
  out.seconds = std::max(0.0, write - read);
  out.mb = double(std::filesystem::file_size(xcf)) / 1e6;
  // Each layer of the saved file written raw by GIMP (bottom layer first), then compared.
  std::string dump = "(let* ((image (car (gimp-xcf-load 0 \"" + xcf.string() + "\" \"" + xcf.string() +
                     "\"))) (layers (cadr (gimp-image-get-layers image))))";
  for (std::size_t i = 0; i < layers_rgba.size(); ++i) {
    const auto back = save_bench_folder() / ("peer-back" + std::to_string(i) + ".data");
    dump += " (file-raw-save RUN-NONINTERACTIVE image (vector-ref layers " + std::to_string(layers_rgba.size() - 1 - i) +
            ") \"" + back.string() + "\" \"" + back.string() + "\" 0 0)";
  }
  dump += " (gimp-image-delete image))";
  (void)command_seconds("'" + gimp + "' -i -d -f -n -b '" + dump + "' -b '(gimp-quit 0)'");
  out.layers_equal = true;
  for (std::size_t i = 0; i < layers_rgba.size(); ++i) {
    const auto back = save_bench_folder() / ("peer-back" + std::to_string(i) + ".data");
    out.layers_equal = same_bytes_then_remove(back, layers_rgba[i]) && out.layers_equal;
  }
  return out;
}

// The median seconds of our Ctrl+S in this run, for its peers.
double& our_save_seconds() {
  static double seconds = 0;
  return seconds;
}

// Ctrl+S to the file written, the worker's composite and write included.
void BM_SaveCommandToFileWritten(benchmark::State& state) {
  std::vector<double> runs;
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
    const auto t0 = std::chrono::steady_clock::now();
    queue_save_or_export(app, SaveOrExportJob{SaveOrExportJob::Kind::Save, path, current_tab_id(app)});
    start_pending_save_or_export(app);
    if (!app.running_save) return state.SkipWithError("the save did not start");
    while (app.running_save) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      report_save_outcome(app);
    }
    if (document_unsaved(*app.live)) return state.SkipWithError("the save failed");
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(runs.begin(), runs.end());
  if (!runs.empty()) our_save_seconds() = runs[runs.size() / 2];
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
}
BENCHMARK(BM_SaveCommandToFileWritten)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peers of the row above, each doing the same work (the layers written as they are, run-
// length coded, no deflate): "seconds" of the write, "file_mb", "layers_equal" of the file
// read back, "x_ours" the median of ours above over the peer's seconds (when it ran first).
void report_peer(benchmark::State& state, const PeerSave& peer, const char* missing) {
  for (auto _ : state) {
  }
  if (peer.seconds < 0) return state.SkipWithError(missing);
  state.counters["seconds"] = peer.seconds;
  state.counters["file_mb"] = peer.mb;
  state.counters["layers_equal"] = peer.layers_equal ? 1 : 0;
  if (our_save_seconds() > 0 && peer.seconds > 0) state.counters["x_ours"] = our_save_seconds() / peer.seconds;
}

std::vector<std::vector<std::uint8_t>>& peer_layers() {
  static std::vector<std::vector<std::uint8_t>> layers;
  if (layers.empty()) write_artist_painting(layers);
  return layers;
}

void BM_SavePeerGimpXcf(benchmark::State& state) {
  if (gimp_binary().empty()) return state.SkipWithError("GIMP is not installed");
  report_peer(state, gimp_xcf(peer_layers()), "GIMP could not save the layers (its batch procedures differ)");
}
BENCHMARK(BM_SavePeerGimpXcf)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SavePeerMagickLayeredTiff(benchmark::State& state) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) return state.SkipWithError("ImageMagick is not installed");
  report_peer(state, magick_layered_tiff(peer_layers()), "ImageMagick could not write the TIFF");
}
BENCHMARK(BM_SavePeerMagickLayeredTiff)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace document_save_bench
