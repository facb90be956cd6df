// The gradient fill kernels: a 4096 x 4096 RGBA buffer filled with each shape, dithered, on
// the task pool and on one thread, beside the baseline of a plain memset of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "color/paint/gradient_fill.h"

namespace gradient_fill_bench {

namespace {

using namespace quoril;

constexpr std::uint32_t kSide = 4096;
constexpr std::size_t kBytes = std::size_t{kSide} * kSide * 4;

GradientRamp rainbow_ramp() {
  return build_gradient_ramp(builtin_gradient_presets()[5].gradient.stops, {0, 0, 0}, false);
}

void BM_Memset(benchmark::State& state) {
  std::vector<std::uint8_t> px(kBytes);
  for (auto _ : state) {
    std::memset(px.data(), 0x5A, px.size());
    benchmark::DoNotOptimize(px.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_Memset)->Unit(benchmark::kMillisecond);

void BM_GradientFill(benchmark::State& state) {
  const auto shape = static_cast<ToolGradientShape>(state.range(0));
  const bool parallel = state.range(1) != 0;
  const GradientRamp ramp = rainbow_ramp();
  const GradientGeometry g{shape, 1024.5f, 2048.0f, 3500.0f, 900.0f};
  std::vector<std::uint8_t> px(kBytes);
  for (auto _ : state) {
    if (parallel) {
      fill_gradient(px, kSide, kSide, g, ramp, true);
    } else {
      gradient_fill_rows(px.data(), 0, kSide, kSide, g, ramp, true);
    }
    benchmark::DoNotOptimize(px.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
// Shapes 0..4: Linear, Radial, Reflected, Conical, Diamond; then pool (1) or one thread (0).
BENCHMARK(BM_GradientFill)->ArgsProduct({{0, 1, 2, 3, 4}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace gradient_fill_bench
