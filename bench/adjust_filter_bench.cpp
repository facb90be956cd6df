// Filters and table-driven adjustments on a 4096 x 4096 RGBA layer, each beside a plain pass
// over the same bytes (a per-byte table lookup, the floor any per-pixel filter pays).
#include "color/adjustments/color_lattice.h"
#include "color/adjustments/prepared_adjustment.h"
#include "color/adjustments/tone_tables.h"
#include "color/filters/filter_pixels.h"
#include "color/filters/spatial_filters.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace adjust_filter_bench {

namespace {

using namespace quoril;

constexpr std::uint32_t kSide = 4096;

const std::vector<std::uint8_t>& layer() {
  static const std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> v(std::size_t{kSide} * kSide * 4);
    std::mt19937 rng(7);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }();
  return px;
}

// The baseline: every colour byte through a 256-entry table, in the same parallel chunks.
void plain_pass(std::vector<std::uint8_t>& px) {
  static const ByteTable t = [] {
    ByteTable table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
    return table;
  }();
  run_filter_chunks(px.size() / 4, px.size() / 4, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b * 4; i < e * 4; ++i) px[i] = t[px[i]];
  });
  benchmark::DoNotOptimize(px.data());
}

void BM_PlainPass(benchmark::State& state) {
  std::vector<std::uint8_t> px = layer();
  for (auto _ : state) plain_pass(px);
  state.SetBytesProcessed(state.iterations() * std::int64_t(px.size()));
}

// The kernel's time as a multiple of the plain pass timed just before it (the fastest of five),
// so the ratio compares the two under the same load.
void report_plain_pass_ratio(benchmark::State& state, double kernel_seconds) {
  std::vector<std::uint8_t> px = layer();
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    plain_pass(px);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["x plain pass"] = kernel_seconds / best;
}

// Runs the kernel once per iteration on a fresh copy of the layer and reports its ratio.
template <typename Kernel>
void run_kernel(benchmark::State& state, Kernel&& kernel) {
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::uint8_t> px = layer();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    kernel(px);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(px.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(layer().size()));
  report_plain_pass_ratio(state, seconds / double(state.iterations()));
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurvesTables(benchmark::State& state) {
  std::vector<std::uint8_t> px = layer();
  CurvesData c;
  for (auto& curve : c.curves) curve = AdjCurve{{{{0, 0}, {0.4f, 0.6f}, {1, 1}}}, 3};
  for (auto _ : state) {
    apply_channel_tables(px, {}, curves_byte_tables(c));
    benchmark::DoNotOptimize(px.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(px.size()));
}
BENCHMARK(BM_CurvesTables)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hue / Saturation as an adjustment layer renders it: the prepared lattice, interpolated.
void BM_HueSaturationLattice(benchmark::State& state) {
  std::vector<std::uint8_t> px = layer();
  const ColorLattice lattice = hsl_lattice(HslData{30, 0.2f, 0.1f});
  for (auto _ : state) {
    run_filter_chunks(px.size() / 4, px.size() / 4, [&](std::size_t b, std::size_t e) {
      apply_lattice(lattice, px.data() + b * 4, e - b);
    });
    benchmark::DoNotOptimize(px.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(px.size()));
}
BENCHMARK(BM_HueSaturationLattice)->Unit(benchmark::kMillisecond)->UseRealTime();

// The destructive Hue / Saturation filter (HSL formula per pixel).
void BM_HueSaturationFilter(benchmark::State& state) {
  std::vector<std::uint8_t> px = layer();
  for (auto _ : state) {
    apply_hue_saturation(px, {}, HslData{30, 0.2f, 0.1f});
    benchmark::DoNotOptimize(px.data());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(px.size()));
}
BENCHMARK(BM_HueSaturationFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussianBlurR20(benchmark::State& state) {
  run_kernel(state, [](std::vector<std::uint8_t>& px) { gaussian_blur(px, kSide, kSide, {}, 20.0f); });
}
BENCHMARK(BM_GaussianBlurR20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MedianR5(benchmark::State& state) {
  run_kernel(state, [](std::vector<std::uint8_t>& px) { median_filter(px, kSide, kSide, {}, 50.0f, 5); });
}
BENCHMARK(BM_MedianR5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

}  // namespace adjust_filter_bench
