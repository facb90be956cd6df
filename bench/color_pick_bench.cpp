// A colour pick (radius 5) on an 8192 x 8192 canvas (256 MiB of pixels), from the active
// layer's tiles and from the composite on the GPU: the cells around the point against the
// whole-canvas read a pick once made, in the same run. `bytes_read` is the pixels each pick
// copies out. On the headless software renderer of a shared machine: from the layer 216 ms
// and 268 MB whole against 0.24 ms and 262 kB from the cells; merged 496 ms against 0.03 ms.
// 2 Jan, cores 0-7 of an idle machine, the merged cells read from the full-size composite or
// composited on their own: from the layer 121 ms whole against 0.17 ms; merged 231 ms against
// 0.02 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "canvas/composite_region.h"
#include "canvas/compositor.h"
#include "document/canvas_raster.h"
#include "document/color_sample.h"
#include "document/tile_grid.h"
#include "headless_compositor.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

using namespace quoril;

namespace {

constexpr std::uint32_t kSide = 8192, kAtX = 4000, kAtY = 3000, kRadius = 5;

// Every cell a tile of its own colour.
TileGrid varied_grid(const std::shared_ptr<TileStore>& store) {
  const std::uint64_t cells = grid_size_for_canvas(kSide, kSide).tile_count;
  TileGrid grid;
  for (std::uint64_t c = 0; c < cells; ++c)
    grid.push_back(solid_color_tile(store, {double(c % 32) / 31, double(c / 32) / 31, 0.5, 0.25 + double(c % 3) / 4}));
  return grid;
}

const PixelRect kCells = widen_to_cells(pick_square(kSide, kSide, kAtX, kAtY, kRadius), kSide, kSide);

void BM_LayerPickWholeCanvas(benchmark::State& state) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  const TileGrid grid = varied_grid(store);
  for (auto _ : state) {
    auto px = read_grid_pixels(store, grid, kSide, kSide);
    if (!px) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sample_average_color(*px, kSide, kSide, kAtX, kAtY, kRadius, PixelForm::Premultiplied));
    state.counters["bytes_read"] = double(px->size());
  }
}

void BM_LayerPickCells(benchmark::State& state) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  const TileGrid grid = varied_grid(store);
  for (auto _ : state) {
    auto patch = read_grid_patch(store, grid, kSide, kSide, kCells);
    if (!patch) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sample_average_color(*patch, kSide, kSide, kAtX, kAtY, kRadius, PixelForm::Premultiplied));
    state.counters["bytes_read"] = double(patch->rgba.size());
  }
}

struct GpuScene {
  bench::HeadlessCompositor h;
  DocumentLayers doc;
};

// One layer of varied tiles, composited once.
GpuScene* gpu_scene() {
  static std::unique_ptr<GpuScene> scene = [] () -> std::unique_ptr<GpuScene> {
    auto h = bench::headless_compositor();
    if (!h) return nullptr;
    auto s = std::make_unique<GpuScene>();
    s->h = std::move(*h);
    Layer layer;
    layer.id = 1;
    layer.tiles = varied_grid(s->h.store);
    s->doc.layers.push_back(std::move(layer));
    reset_canvas(*s->h.compositor, kSide, kSide);
    if (!composite_canvas(*s->h.compositor, s->doc, {})) return nullptr;
    return s;
  }();
  return scene.get();
}

void BM_MergedPickWholeCanvas(benchmark::State& state) {
  GpuScene* s = gpu_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  for (auto _ : state) {
    auto px = composite_and_read_back(*s->h.compositor, s->doc, {});
    if (!px) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sample_average_color(*px, kSide, kSide, kAtX, kAtY, kRadius, PixelForm::Straight));
    state.counters["bytes_read"] = double(px->size());
  }
}

void BM_MergedPickCells(benchmark::State& state) {
  GpuScene* s = gpu_scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  for (auto _ : state) {
    auto px = read_composite_region(*s->h.compositor, s->doc, {}, kCells);
    if (!px) return state.SkipWithError("read failed");
    const CanvasPatch patch{kCells, std::move(*px)};
    benchmark::DoNotOptimize(sample_average_color(patch, kSide, kSide, kAtX, kAtY, kRadius, PixelForm::Straight));
    state.counters["bytes_read"] = double(patch.rgba.size());
  }
}

}  // namespace

BENCHMARK(BM_LayerPickWholeCanvas)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LayerPickCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergedPickWholeCanvas)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MergedPickCells)->Unit(benchmark::kMillisecond);
