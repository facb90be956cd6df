// Tracing a 4096 x 4096 black-and-white scan (scaled to the tracer's 2.4-megapixel working
// size) and a colour image, against a plain pass that reads every pixel once and writes its
// threshold field value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vector/trace/trace_image.h"

namespace quoril::vector_trace_bench {
namespace {

constexpr std::size_t kSide = 4096;

// Discs, rings and bars of ink on paper, like a page of drawings.
const std::vector<std::uint8_t>& scan() {
  static const std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> p(kSide * kSide * 4, 255);
    for (std::size_t y = 0; y < kSide; ++y) {
      for (std::size_t x = 0; x < kSide; ++x) {
        const double cx = double(x % 512) - 256, cy = double(y % 512) - 256;
        const double r = std::hypot(cx, cy);
        const bool ink = (r < 180 && r > 120) || (r < 60) || (std::fabs(cx - cy) < 10 && r < 240);
        if (!ink) continue;
        std::uint8_t* q = &p[(y * kSide + x) * 4];
        q[0] = q[1] = q[2] = 0;
        if ((x / 512 + y / 512) % 3 == 1) q[0] = 200;  // some colour for the colour trace
      }
    }
    return p;
  }();
  return px;
}

void BM_TraceBlackAndWhite(benchmark::State& state) {
  TraceSettings s;
  s.mode = 1;
  for (auto _ : state) benchmark::DoNotOptimize(trace_image(scan(), kSide, kSide, s));
}
BENCHMARK(BM_TraceBlackAndWhite)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TraceColour(benchmark::State& state) {
  TraceSettings s;
  s.colors = 8;
  for (auto _ : state) benchmark::DoNotOptimize(trace_image(scan(), kSide, kSide, s));
}
BENCHMARK(BM_TraceColour)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TraceBaselineThresholdPass(benchmark::State& state) {
  std::vector<float> field(kSide * kSide);
  for (auto _ : state) {
    const auto& px = scan();
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = threshold_field_value(&px[i * 4], 128);
    benchmark::DoNotOptimize(field.data());
  }
}
BENCHMARK(BM_TraceBaselineThresholdPass)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quoril::vector_trace_bench
