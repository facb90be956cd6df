// Dab stamping speed: 100,000 round dabs of radius 2, 4, 8, 32 and 256 into a 1024 x 1024 stroke
// buffer, reported as dabs and pixels per second, next to libmypaint stamping the same dabs
// into its own tiled surface in the same run. Small dabs are also timed on the narrower vector
// lanes (4 and 8) that processors without the widest ones take, and into the stamp worker's
// tiled buffers (32-pixel tiles) beside plain rows.
#include "brush/dab_raster.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <mypaint-fixed-tiled-surface.h>
#include <mypaint-surface.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace brush_stamp_bench {

namespace {

constexpr int kCanvas = 1024;
constexpr int64_t kDabs = 100000;
constexpr int kBatch = 64;  // libmypaint stamps queued dabs when an atomic section ends

// Deterministic dab centres spread over the canvas.
float centre(int64_t i, int axis) {
  const uint32_t h = static_cast<uint32_t>(i) * 2654435761u + static_cast<uint32_t>(axis) * 40503u;
  return static_cast<float>(h % kCanvas) + 0.37f;
}

// Pixels of the dab box clipped to the canvas, the work both stampers are charged with.
double box_pixels(float x, float y, float r) {
  const auto span = [r](float c) {
    const float lo = std::max(std::floor(c - r), 0.0f);
    const float hi = std::min(std::ceil(c + r), static_cast<float>(kCanvas - 1));
    return static_cast<double>(std::max(hi - lo + 1.0f, 0.0f));
  };
  return span(x) * span(y);
}

void report(benchmark::State& state, double pixels) {
  state.counters["dabs/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
  state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
}

void BM_QuorilRoundDab(benchmark::State& state) {
  const float radius = static_cast<float>(state.range(0));
  quoril::StampContext ctx;
  ctx.width = kCanvas;
  ctx.height = kCanvas;
  ctx.fixed_color = {20, 30, 40};
  if (state.range(1) != 0) ctx.max_lanes = static_cast<uint8_t>(state.range(1));
  ctx.layout_shift = static_cast<uint8_t>(state.range(2));
  std::vector<float> coverage(ctx.layout().pixels());
  std::vector<uint8_t> color(4 * ctx.layout().pixels());
  quoril::Dab dab;
  dab.radius = radius;
  dab.opacity = 0.05f;
  dab.hardness = 0.8f;
  dab.edge = 0.5f;
  int64_t i = 0;
  double pixels = 0.0;
  for (auto _ : state) {
    dab.x = centre(i, 0);
    dab.y = centre(i, 1);
    ++i;
    benchmark::DoNotOptimize(quoril::stamp_round_dab(dab, ctx, coverage, color));
    pixels += box_pixels(dab.x, dab.y, radius);
  }
  report(state, pixels);
}

void BM_MypaintRoundDab(benchmark::State& state) {
  const float radius = static_cast<float>(state.range(0));
  MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(kCanvas, kCanvas);
  MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(fixed);
  int64_t i = 0;
  double pixels = 0.0;
  mypaint_surface_begin_atomic(surface);
  for (auto _ : state) {
    const float x = centre(i, 0), y = centre(i, 1);
    ++i;
    mypaint_surface_draw_dab(surface, x, y, radius, 0.1f, 0.1f, 0.2f, 0.05f, 0.8f, 1.0f, 1.0f,
                             0.0f, 0.0f, 0.0f);
    if (i % kBatch == 0) {
      MyPaintRectangle roi;
      mypaint_surface_end_atomic(surface, &roi);
      mypaint_surface_begin_atomic(surface);
    }
    pixels += box_pixels(x, y, radius);
  }
  MyPaintRectangle roi;
  mypaint_surface_end_atomic(surface, &roi);
  mypaint_surface_unref(surface);
  report(state, pixels);
}

}  // namespace

// The third argument is the buffers' layout: 0 plain rows, 5 the stamp worker's 32-pixel tiles.
BENCHMARK(BM_QuorilRoundDab)->ArgsProduct({{2, 4, 8, 32, 256}, {0}, {0, 5}})->Iterations(kDabs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuorilRoundDab)->ArgsProduct({{2, 4}, {4, 8}, {0}})->Iterations(kDabs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MypaintRoundDab)->Arg(2)->Arg(4)->Arg(8)->Arg(32)->Arg(256)->Iterations(kDabs)->Unit(benchmark::kMillisecond);

}  // namespace brush_stamp_bench
