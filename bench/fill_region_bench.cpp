// Flood fill on an 8192 x 8192 layer: one open region, a maze of 1-pixel walls, and gap closing
// at the largest gap, each against a plain pass that reads the same pixels and writes the same
// mask bytes.
#include "tools/fill/fill_region.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace fill_region_bench {

namespace {

constexpr std::uint32_t kSide = 8192;

const std::vector<std::uint8_t>& open_canvas() {
  static const std::vector<std::uint8_t> px(std::size_t{kSide} * kSide * 4, 255);
  return px;
}

// Horizontal walls every 8 rows, each with one opening, alternating ends: one long path.
const std::vector<std::uint8_t>& maze_canvas() {
  static const std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> p(std::size_t{kSide} * kSide * 4, 255);
    for (std::uint32_t y = 8; y < kSide; y += 8) {
      const std::uint32_t gap = (y / 8) % 2 ? kSide - 2 : 1;
      for (std::uint32_t x = 0; x < kSide; ++x) {
        if (x == gap) continue;
        std::memset(p.data() + (std::size_t{y} * kSide + x) * 4, 0, 3);
      }
    }
    return p;
  }();
  return px;
}

// The baseline: read every pixel once and write one mask byte for it.
void plain_pass(std::vector<std::uint8_t>& mask) {
  const auto& px = open_canvas();
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = px[i * 4 + 3] == 255;
  benchmark::DoNotOptimize(mask.data());
}

void BM_PlainPass(benchmark::State& state) {
  std::vector<std::uint8_t> mask(std::size_t{kSide} * kSide);
  for (auto _ : state) plain_pass(mask);
}

// The fastest of three plain passes, timed beside the fill so both see the same load.
double plain_pass_seconds() {
  std::vector<std::uint8_t> mask(std::size_t{kSide} * kSide);
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    plain_pass(mask);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond);

void run_fill(benchmark::State& state, const std::vector<std::uint8_t>& px, std::uint32_t gap) {
  // Mapped before timing, as the baseline's mask is: the fill is timed, not the first touch.
  std::vector<std::uint8_t> region(std::size_t{kSide} * kSide);
  quoril::FillRegionOptions o;
  o.close_gap = gap;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto b = quoril::flood_fill_region(region, px, kSide, kSide, 3, 3, 10, {}, o, true);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(b);
  }
  state.counters["x plain pass"] = seconds / double(state.iterations()) / plain_pass_seconds();
}

void BM_FloodOpen(benchmark::State& state) { run_fill(state, open_canvas(), 0); }
void BM_FloodMaze(benchmark::State& state) { run_fill(state, maze_canvas(), 0); }
void BM_CloseGap16Maze(benchmark::State& state) { run_fill(state, maze_canvas(), 16); }
BENCHMARK(BM_FloodOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodMaze)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseGap16Maze)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

}  // namespace fill_region_bench
