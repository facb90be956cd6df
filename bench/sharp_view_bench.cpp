// A close view's redraw of a graphic layer: a 4096 x 4096 view at 800 % (the middle 512 x 512
// canvas pixels of 10,000 filled and stroked paths on a 4096 x 4096 canvas over white paper)
// drawn as the worker draws it, against the redraw at 100 %, the whole canvas drawn into the
// layer's tiles, and the same view picture at 100 %. The close view should stay within four
// times the 100 % redraw. The Stored rows draw the same pictures of a document that mixes on
// its stored values.
//
// Asking for a picture: the main thread's part of a request over a 2560 x 1440 screen at 150 %
// of a 4096 x 4096 canvas (a raster layer of distinct tiles under 1,000 paths), with the layers
// below composited on the main thread (Arg 0) or left to the worker (Arg 1), and the worker's
// composite of them. Tiles with no GPU copy: the read-back of tiles newer on the GPU is not in it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/canvas/sharp_view_host.h"
#include "app/live_document.h"
#include "canvas/cpu/render_list.h"
#include "canvas/cpu/sharp_view.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "graphic_layer_fixture.h"
#include "document/layer_tree.h"
#include "tiles/tile.h"

namespace sharp_view_bench {

namespace {

using namespace quoril;

constexpr std::uint32_t kSide = 4096;
constexpr std::size_t kPaths = 10'000;

const VectorNodeList& paths() {
  static const VectorNodeList nodes = bench::random_objects(7, kSide, kPaths, bench::RandomObjectKind::StrokedCurves);
  return nodes;
}

// The 100 % redraw: every tile of the layer drawn again.
void BM_RedrawAt100Percent(benchmark::State& state) {
  auto store = make_tile_store(nullptr, 64);
  for (auto _ : state) {
    Layer layer = bench::graphic_layer(paths(), kSide);
    benchmark::DoNotOptimize(render_vector_layer_tiles(layer, store, kSide, kSide, std::nullopt));
  }
}
BENCHMARK(BM_RedrawAt100Percent)->Unit(benchmark::kMillisecond)->Iterations(3);

SharpViewRequest view_request(double zoom) {
  SharpViewRequest r;
  r.width = r.height = kSide;
  const double seen = double(kSide) / zoom;  // canvas pixels across the view
  const double from = (double(kSide) - seen) / 2;
  r.scale = {zoom, -from * zoom, -from * zoom};
  auto content = std::make_shared<GraphicContent>();
  content->nodes = paths();
  r.layers = {{content, 1.0f}};
  // White paper under the artwork, over the canvas pixels the view shows.
  const auto at = std::uint32_t(from > 1 ? from - 1 : 0);
  const auto side = std::min(kSide - at, std::uint32_t(seen) + 2);
  r.below_rect = {at, at, side, side};
  r.below = std::make_shared<const std::vector<std::uint8_t>>(std::size_t(side) * side * 4, std::uint8_t(255));
  return r;
}

void BM_CloseViewPicture(benchmark::State& state) {
  const SharpViewRequest r = view_request(double(state.range(0)) / 100.0);
  for (auto _ : state) benchmark::DoNotOptimize(render_sharp_view(r));
}
BENCHMARK(BM_CloseViewPicture)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same pictures of a document that mixes on its stored values, as an opened SVG does.
void BM_CloseViewPictureStored(benchmark::State& state) {
  SharpViewRequest r = view_request(double(state.range(0)) / 100.0);
  r.mixing = ColorMixing::StoredValues;
  for (auto _ : state) {
    const std::vector<std::uint8_t> picture = render_sharp_view(r);
    if (picture.size() != std::size_t(r.width) * r.height * 4) return state.SkipWithError("no picture was drawn");
    benchmark::DoNotOptimize(picture.data());
  }
}
BENCHMARK(BM_CloseViewPictureStored)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(3);

const LoadedDocument& asked_document() {
  static const LoadedDocument doc = [] {
    LoadedDocument d;
    auto store = make_tile_store(nullptr, 64);
    d.layers_state = build_new_document(store, kSide, kSide, std::nullopt);
    d.width = d.height = kSide;
    Layer raster;
    raster.id = 1000;
    const std::uint64_t across = tiles_across_of(kSide);
    std::vector<std::uint8_t> px(kTileBytes);
    for (std::uint64_t c = 0; c < across * across; ++c) {
      for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i % 4 == 3 ? 255 : (i * 7 + c * 31) % 256);
      raster.tiles.push_back(tile_from_pixels(store, px));
    }
    d.layers_state.layers.push_back(std::move(raster));
    static const VectorNodeList nodes = bench::random_objects(11, kSide, 1'000, bench::RandomObjectKind::StrokedCurves);
    Layer graphic = bench::graphic_layer(nodes, kSide);
    graphic.id = 1001;
    d.layers_state.layers.push_back(std::move(graphic));
    return d;
  }();
  return doc;
}

constexpr std::array<float, 3> kAskMapping{1.5f, (2560.0f - kSide * 1.5f) / 2, (1440.0f - kSide * 1.5f) / 2};
constexpr std::array<std::uint32_t, 4> kAskRect{0, 0, 2560, 1440};

void BM_AskMainThread(benchmark::State& state) {
  const auto where = state.range(0) == 0 ? SharpBelowOn::main_thread : SharpBelowOn::worker;
  const LoadedDocument& doc = asked_document();
  for (auto _ : state) {
    auto ask = ask_sharp_view(doc, kAskMapping, kAskRect, where);
    if (!ask) return state.SkipWithError("no request");
    benchmark::DoNotOptimize(ask);
  }
}
BENCHMARK(BM_AskMainThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AskWorkerComposite(benchmark::State& state) {
  const LoadedDocument& doc = asked_document();
  for (auto _ : state) {
    state.PauseTiming();
    auto ask = ask_sharp_view(doc, kAskMapping, kAskRect);
    state.ResumeTiming();
    if (!ask || !finish_sharp_view_ask(*ask)) return state.SkipWithError("no request");
    benchmark::DoNotOptimize(ask);
  }
}
BENCHMARK(BM_AskWorkerComposite)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

}  // namespace sharp_view_bench
