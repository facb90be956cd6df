// Free Transform commit of a 4096 x 4096 layer rotated by 30 degrees, bilinear and bicubic,
// against a plain pass that reads the same source bytes and writes the same destination bytes.
#include "tools/transform/transform_pass.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace transform_commit_bench {

namespace {

constexpr std::uint32_t kSide = 4096;

// Built on the first call and shared by every benchmark here; each one calls it before its timed
// loop, so filling the 64 MiB stays out of the figures.
const std::vector<std::uint8_t>& layer() {
  static const std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> p(std::size_t{kSide} * kSide * 4);
    for (std::size_t i = 0; i < p.size(); i += 4) {
      p[i + 3] = 255;
      // The shifts turn the byte offset into a pixel index and that index over 256: pixel (300, 2)
      // has index 8492, so red is 44 and green 33.
      p[i] = static_cast<std::uint8_t>(i >> 2);
      p[i + 1] = static_cast<std::uint8_t>(i >> 10);
      p[i + 2] = 128;
    }
    return p;
  }();
  return px;
}

quoril::TransformParams rotated() {
  auto s = quoril::start_transform_geometry(0, 0, kSide - 1, kSide - 1, {0, 0, float(kSide), float(kSide)},
                                            quoril::TransformMode::Free);
  // 30 degrees in radians, pi / 6.
  s.params.rotation = 0.5235988f;
  return s.params;
}

void BM_PlainPass(benchmark::State& state) {
  const auto& px = layer();
  const auto dest = *quoril::transform_dest_bounds(kSide, kSide, rotated());
  // The bounds are inclusive, hence the + 1; the cast comes first so the whole product is computed
  // in std::size_t.
  const std::size_t n = std::size_t(dest.x1 - dest.x0 + 1) * (dest.y1 - dest.y0 + 1) * 4;
  for (auto _ : state) {
    std::vector<std::uint8_t> out(n);
    // The rotated bounds hold nearly twice the layer's bytes, so the index wraps to the start; the
    // mask works because the size, 2^26, is a power of two.
    for (std::size_t i = 0; i < n; ++i) out[i] = px[i & (px.size() - 1)];
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

void run(benchmark::State& state, quoril::TransformFilter f) {
  const quoril::TransformSource src{layer(), 0, 0, kSide, kSide};
  const auto p = rotated();
  // Map and bounds are computed once, outside the timed loop, leaving only the render measured.
  const auto map = *quoril::transform_forward_map(p);
  const auto dest = *quoril::transform_dest_bounds(kSide, kSide, p);
  for (auto _ : state) {
    auto out = quoril::render_transform(src, map, dest, f);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_Rotate30Bilinear(benchmark::State& state) { run(state, quoril::TransformFilter::Bilinear); }
void BM_Rotate30Bicubic(benchmark::State& state) { run(state, quoril::TransformFilter::Bicubic); }
BENCHMARK(BM_Rotate30Bilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate30Bicubic)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace transform_commit_bench
