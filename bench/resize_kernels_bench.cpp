// The resize kernels of Image Size: a 4096 x 4096 RGBA layer resampled to 8192 x 8192 and
// back with each filter, beside the baseline of plainly copying the same bytes (the two
// output buffers written with memcpy). Also the alpha-blind timelapse resampler and the
// one-byte mask plane, which take the filter the sizes choose. The RGBA kernels also run on
// one thread: on a busy machine the pool's share of the cores decides the wall time, while
// the one-thread figure shows the kernels' own cost per byte against the copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <string>

#include <tbb/global_control.h>
#include <vector>

#include "common/pixel_resize.h"

namespace resize_kernels_bench {

namespace {

constexpr std::uint32_t kSmall = 4096;
constexpr std::uint32_t kLarge = 8192;

std::vector<std::uint8_t> noise(std::size_t bytes) {
  std::vector<std::uint8_t> v(bytes);
  std::uint32_t x = 0x9E3779B9u;
  for (auto& b : v) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return v;
}

const std::vector<std::uint8_t>& source_rgba() {
  static const auto v = noise(std::size_t{kSmall} * kSmall * 4);
  return v;
}

void set_bytes(benchmark::State& state, std::size_t unit) {
  const std::size_t per_round = (std::size_t{kLarge} * kLarge + std::size_t{kSmall} * kSmall) * unit;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * per_round));
}

void BM_PlainCopy(benchmark::State& state) {
  const auto& src = source_rgba();
  std::vector<std::uint8_t> large(std::size_t{kLarge} * kLarge * 4), back(src.size());
  for (auto _ : state) {
    for (std::size_t off = 0; off < large.size(); off += src.size()) std::memcpy(large.data() + off, src.data(), src.size());
    std::memcpy(back.data(), large.data(), back.size());
    benchmark::DoNotOptimize(back.data());
    benchmark::ClobberMemory();
  }
  set_bytes(state, 4);
}

// The range at `arg`: 1 runs the kernels on one thread, 0 on the whole pool.
std::optional<tbb::global_control> thread_limit(const benchmark::State& state, int arg) {
  if (state.range(arg) != 1) return std::nullopt;
  return std::optional<tbb::global_control>(std::in_place, tbb::global_control::max_allowed_parallelism, 1);
}

void BM_ResampleRgba(benchmark::State& state) {
  const auto filter = static_cast<quoril::ResampleFilter>(state.range(0));
  const auto& src = source_rgba();
  const auto limit = thread_limit(state, 1);
  for (auto _ : state) {
    auto up = quoril::resample_rgba_with(filter, src, kSmall, kSmall, kLarge, kLarge);
    auto down = quoril::resample_rgba_with(filter, up, kLarge, kLarge, kSmall, kSmall);
    benchmark::DoNotOptimize(down.data());
  }
  set_bytes(state, 4);
  state.SetLabel(std::string(filter == quoril::ResampleFilter::Bilinear ? "bilinear" : "box") +
                 (limit ? ", one thread" : ""));
}

void BM_ResampleRgbaPlain(benchmark::State& state) {
  const auto& src = source_rgba();
  const auto limit = thread_limit(state, 0);
  for (auto _ : state) {
    auto up = quoril::resample_rgba_plain(src, kSmall, kSmall, kLarge, kLarge);
    auto down = quoril::resample_rgba_plain(up, kLarge, kLarge, kSmall, kSmall);
    benchmark::DoNotOptimize(down.data());
  }
  set_bytes(state, 4);
}

void BM_ResampleBytePlane(benchmark::State& state) {
  static const auto plane = noise(std::size_t{kSmall} * kSmall);
  for (auto _ : state) {
    auto up = quoril::resample_byte_plane(plane, kSmall, kSmall, kLarge, kLarge);
    auto down = quoril::resample_byte_plane(up, kLarge, kLarge, kSmall, kSmall);
    benchmark::DoNotOptimize(down.data());
  }
  set_bytes(state, 1);
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResampleRgba)
    ->ArgsProduct({{static_cast<int>(quoril::ResampleFilter::Bilinear), static_cast<int>(quoril::ResampleFilter::Box)},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ResampleRgbaPlain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResampleBytePlane)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

}  // namespace resize_kernels_bench
