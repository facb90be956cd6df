// A close view's redraw of a graphic layer: a 4096 x 4096 view at 800 % (the middle 512 x 512
// canvas pixels of 10,000 filled and stroked paths on a 4096 x 4096 canvas over white paper)
// drawn as the worker draws it, against the redraw at 100 %, the whole canvas drawn into the
// layer's tiles, and the same view picture at 100 %. The close view should stay within four
// times the 100 % redraw.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "canvas/cpu/sharp_view.h"
#include "canvas/cpu/vector_layer_tiles.h"
#include "graphic_layer_fixture.h"
#include "tiles/tile.h"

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

}  // namespace
