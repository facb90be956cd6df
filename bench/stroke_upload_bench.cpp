// The CPU side of showing and committing a Smudge or Blur stroke, on a 512 x 512 rectangle of a
// 4096 x 4096 canvas: packing the coverage into the one-byte rows the coverage texture takes
// (every frame in coverage mode), and laying the stroke over the layer (once, at the release),
// each next to a plain memcpy of the same rows as the baseline, in the same run.
#include "brush/mixing_stroke.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace stroke_upload_bench {

namespace {

constexpr std::uint32_t kCanvas = 4096;
constexpr quoril::PixelRect kRect{1000, 1000, 1511, 1511};
constexpr std::uint64_t kPixels = (kRect.x1 - kRect.x0 + 1) * (kRect.y1 - kRect.y0 + 1);

quoril::StrokePreviewBuffers& buffers() {
  static quoril::StrokePreviewBuffers b = [] {
    quoril::StrokePreviewBuffers s;
    quoril::reset_stroke_buffers(s, kCanvas, kCanvas);
    std::uint32_t h = 1;
    for (std::size_t i = 0; i < s.coverage.size(); ++i) {
      h ^= h << 13, h ^= h >> 17, h ^= h << 5;
      s.coverage[i] = float(h & 1023) / 1023.0f;
      for (int k = 0; k < 4; ++k) s.color[i * 4 + k] = std::uint8_t(h >> (8 * k));
    }
    s.coverage_mode = true;
    return s;
  }();
  return b;
}

// Copies the rectangle's rows of a canvas-sized buffer of `per_pixel` values per pixel.
template <typename T>
void copy_rows(std::span<const T> canvas, std::vector<T>& out, std::size_t per_pixel) {
  const std::size_t w = (kRect.x1 - kRect.x0 + 1) * per_pixel;
  for (std::uint64_t y = kRect.y0; y <= kRect.y1; ++y)
    std::memcpy(out.data() + (y - kRect.y0) * w, canvas.data() + (y * kCanvas + kRect.x0) * per_pixel, w * sizeof(T));
}

void BM_PackCoverage(benchmark::State& state) {
  auto& b = buffers();
  std::vector<std::uint8_t> packed;
  for (auto _ : state) {
    b.upload_rect = kRect;
    benchmark::DoNotOptimize(quoril::take_stroke_upload(b, packed));
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kPixels));
}
BENCHMARK(BM_PackCoverage);

void BM_CopyCoverageRows(benchmark::State& state) {
  auto& b = buffers();
  std::vector<float> out(kPixels);
  for (auto _ : state) {
    copy_rows<float>(b.coverage, out, 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kPixels));
}
BENCHMARK(BM_CopyCoverageRows);

void BM_LayStrokeOverLayer(benchmark::State& state) {
  auto& b = buffers();
  static const std::vector<std::uint8_t> layer(std::size_t{kCanvas} * kCanvas * 4, 128);
  static std::vector<std::uint8_t> out(layer.size());
  for (auto _ : state) {
    quoril::composite_stroke_rect(b, layer, out, kRect);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kPixels));
}
BENCHMARK(BM_LayStrokeOverLayer);

void BM_CopyLayerRows(benchmark::State& state) {
  auto& b = buffers();
  std::vector<std::uint8_t> out(kPixels * 4);
  for (auto _ : state) {
    copy_rows<std::uint8_t>(b.color, out, 4);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(kPixels));
}
BENCHMARK(BM_CopyLayerRows);

}  // namespace

}  // namespace stroke_upload_bench
