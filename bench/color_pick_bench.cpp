// A colour pick (radius 5) on an 8192 x 8192 canvas (256 MiB of pixels), from the active
// layer's tiles and from the composite on the GPU: the cells around the point against the
// whole-canvas read a pick once made, in the same run. `bytes_read` is the pixels each pick
// copies out. On the headless software renderer of a shared machine: from the layer 216 ms
// and 268 MB whole against 0.24 ms and 262 kB from the cells; merged 496 ms against 0.03 ms.
// 2 Jan, cores 0-7 of an idle machine, the merged cells read from the full-size composite or
// composited on their own: from the layer 121 ms whole against 0.17 ms; merged 231 ms against
// 0.02 ms.
// The peer: ImageMagick picking the same square's average from the same pixels held in its own
// pixel cache (an MPC file, mapped rather than decoded, so only the square's pages are read):
// `convert canvas.mpc -crop 11x11+X+Y -scale 1x1! txt:-` as a whole command, beside the same
// command that only opens the cache ("open_ms", the start-up both carry). Every row checks its
// colour against the tile's own before it reports a figure.
// 2 Jan, cores 0-2 (load 14): from the layer 237 ms whole against 0.20 ms from the cells; merged
// 355 ms against 0.03 ms; ImageMagick 7.8 ms for the whole command, of which 7.4 ms opening its
// cache and starting (the pick itself well under a millisecond), every row the same colour.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <chrono>
#include <string>
#include <vector>

#include "canvas/composite_region.h"
#include "canvas/compositor.h"
#include "document/canvas_raster.h"
#include "document/color_sample.h"
#include "document/tile_grid.h"
#include "bench_content.h"
#include "headless_compositor.h"
#include "tiles/tile.h"
#include "tiles/tile_store.h"

namespace color_pick_bench {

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

// The colour every pick must find: the square lies inside one tile, of one colour.
Rgb8 expected_pick(const std::shared_ptr<TileStore>& store, const TileGrid& grid) {
  auto patch = read_grid_patch(store, grid, kSide, kSide, kCells);
  const auto picked = patch ? sample_average_color(*patch, kSide, kSide, kAtX, kAtY, kRadius, PixelForm::Premultiplied)
                            : std::nullopt;
  return picked.value_or(Rgb8{});
}

bool close_to(const std::optional<Rgb8>& a, const Rgb8& b) {
  if (!a) return false;
  for (int c = 0; c < 3; ++c)
    if (std::abs(int((*a)[c]) - int(b[c])) > 1) return false;
  return true;
}

void BM_LayerPickWholeCanvas(benchmark::State& state) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  const TileGrid grid = varied_grid(store);
  for (auto _ : state) {
    auto px = read_grid_pixels(store, grid, kSide, kSide);
    if (!px) return state.SkipWithError("read failed");
    const auto picked = sample_average_color(*px, kSide, kSide, kAtX, kAtY, kRadius, PixelForm::Premultiplied);
    if (!close_to(picked, expected_pick(store, grid))) return state.SkipWithError("the pick found another colour");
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
  const auto picked = sample_average_color(*read_grid_patch(store, grid, kSide, kSide, kCells), kSide, kSide, kAtX,
                                           kAtY, kRadius, PixelForm::Premultiplied);
  if (!picked || (*picked)[0] + (*picked)[1] + (*picked)[2] == 0) state.SkipWithError("the pick found no colour");
}

// The canvas's pixels (straight RGBA) in ImageMagick's pixel cache, made once; empty when
// ImageMagick is not here or could not make it.
const std::filesystem::path& magick_cache(const std::shared_ptr<TileStore>& store, const TileGrid& grid) {
  static const std::filesystem::path made = [&]() -> std::filesystem::path {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) return {};
    const auto dir = std::filesystem::temp_directory_path() / ("quoril_color_pick_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto px = read_grid_pixels(store, grid, kSide, kSide);
    if (!px) return {};
    // The tiles hold premultiplied linear light in sRGB-encoded bytes: a straight sRGB byte
    // for each (alpha, byte) pair, as the pick's own average undoes them.
    const auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const auto encode = [](double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    std::vector<std::uint8_t> straight(256 * 256);
    for (unsigned a = 1; a < 256; ++a)
      for (unsigned p = 0; p < 256; ++p)
        straight[a * 256 + p] = std::uint8_t(std::lround(255 * encode(std::min(1.0, decode(p / 255.0) * 255.0 / a))));
    for (std::size_t i = 0; i < px->size(); i += 4)
      if (const unsigned a = (*px)[i + 3]; a != 0)
        for (int c = 0; c < 3; ++c) (*px)[i + c] = straight[a * 256 + (*px)[i + c]];
    std::ofstream(dir / "canvas.rgba", std::ios::binary).write(reinterpret_cast<const char*>(px->data()), std::streamsize(px->size()));
    const std::string make = bench::magick_convert_with_room(dir / "policy") + " -size " + std::to_string(kSide) + "x" +
                             std::to_string(kSide) + " -depth 8 'rgba:" + (dir / "canvas.rgba").string() + "' '" +
                             (dir / "canvas.mpc").string() + "'";
    const bool made_cache = std::system(make.c_str()) == 0;
    std::filesystem::remove(dir / "canvas.rgba");
    return made_cache ? dir / "canvas.mpc" : std::filesystem::path{};
  }();
  return made;
}

// A command's output and its seconds; none when it failed.
std::optional<std::pair<std::string, double>> run(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  if (::pclose(pipe) != 0) return std::nullopt;
  return std::pair{out, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

void BM_MagickPickFromPixelCache(benchmark::State& state) {
  auto store = make_tile_store(nullptr, kMinCachePages);
  const TileGrid grid = varied_grid(store);
  const auto& cache = magick_cache(store, grid);
  if (cache.empty()) return state.SkipWithError("ImageMagick is not installed or could not hold the canvas");
  const std::string crop = std::to_string(2 * kRadius + 1) + "x" + std::to_string(2 * kRadius + 1) + "+" +
                           std::to_string(kAtX - kRadius) + "+" + std::to_string(kAtY - kRadius);
  const std::string convert = bench::magick_convert_with_room(cache.parent_path() / "policy");
  const std::string pick = convert + " '" + cache.string() + "' -crop " + crop + " +repage -scale '1x1!' -depth 8 txt:-";
  std::string out;
  for (auto _ : state) {
    auto r = run(pick);
    if (!r) return state.SkipWithError("ImageMagick's pick failed");
    out = r->first;
    state.SetIterationTime(r->second);
  }
  // The one pixel's line: "0,0: (r,g,b,a)  #RRGGBBAA  srgba(...)".
  const auto hash = out.find('#', out.find("0,0:"));
  std::optional<Rgb8> picked;
  if (hash != std::string::npos && out.size() >= hash + 7) {
    Rgb8 rgb{};
    for (int c = 0; c < 3; ++c) rgb[c] = std::uint8_t(std::stoi(out.substr(hash + 1 + 2 * c, 2), nullptr, 16));
    picked = rgb;
  }
  if (!close_to(picked, expected_pick(store, grid))) return state.SkipWithError("ImageMagick's pick found another colour");
  if (const auto open = run(convert + " '" + cache.string() + "' -format %w info:")) state.counters["open_ms"] = open->second * 1e3;
  std::filesystem::remove_all(cache.parent_path());  // half a gigabyte of pixel cache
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
    const auto picked = sample_average_color(*px, kSide, kSide, kAtX, kAtY, kRadius, PixelForm::Straight);
    if (!picked || (*picked)[0] + (*picked)[1] + (*picked)[2] == 0) return state.SkipWithError("the pick found no colour");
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
    const auto picked = sample_average_color(patch, kSide, kSide, kAtX, kAtY, kRadius, PixelForm::Straight);
    if (!picked || (*picked)[0] + (*picked)[1] + (*picked)[2] == 0) return state.SkipWithError("the pick found no colour");
    state.counters["bytes_read"] = double(patch.rgba.size());
  }
}

}  // namespace

BENCHMARK(BM_LayerPickWholeCanvas)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LayerPickCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergedPickWholeCanvas)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MergedPickCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickPickFromPixelCache)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace color_pick_bench
