// One Liquefy dab (Push and Twirl) at a small, a middle and the largest brush on a 4096 x 4096
// layer, against a plain pass that copies the dab's source area and rewrites its write area.
#include "tools/liquefy/liquefy_dab.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace liquefy_dab_bench {

namespace {

constexpr std::uint32_t kSide = 4096;

// Built on the first call and then shared by every benchmark here, so pixels changed by one run
// are the input of the next.
std::vector<std::uint8_t>& layer() {
  static std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> p(std::size_t{kSide} * kSide * 4);
    for (std::size_t i = 0; i < p.size(); i += 4) {
      p[i + 3] = 255;
      // `i >> 2` is the pixel's index, whose low byte is x mod 256 because a row is 4096 pixels;
      // `i >> 14` is the row y. Pixel (5, 300) gets red 5 and green 300 - 256 = 44, and blue stays
      // 0.
      p[i] = static_cast<std::uint8_t>(i >> 2);
      p[i + 1] = static_cast<std::uint8_t>(i >> 14);
    }
    return p;
  }();
  return px;
}

// Called before the timed loops, so planning is not part of any figure.
quoril::LiquefyDabPlan plan(float size, quoril::LiquefyMode mode) {
  quoril::LiquefyPress press;
  press.size = size;
  press.strength = 1;
  press.mode = mode;
  const auto stroke = quoril::start_liquefy_stroke(press);
  return *quoril::plan_liquefy_dab({2048, 2048, stroke.spacing, 0, 1, 1, false}, stroke, kSide, kSide);
}

void BM_PlainPass(benchmark::State& state) {
  auto& px = layer();
  const auto p = plan(float(state.range(0)), quoril::LiquefyMode::Push);
  std::vector<std::uint8_t> scratch;
  for (auto _ : state) {
    const std::uint32_t sw = p.src_x1 - p.src_x0, sh = p.src_y1 - p.src_y0;
    // Only the first pass allocates; later passes ask for the same size.
    scratch.resize(std::size_t{sw} * sh * 4);
    for (std::uint32_t y = 0; y < sh; ++y)
      std::memcpy(scratch.data() + std::size_t{y} * sw * 4, px.data() + (std::size_t{p.src_y0 + y} * kSide + p.src_x0) * 4,
                  std::size_t{sw} * 4);
    const std::uint32_t dw = p.dst_x1 - p.dst_x0;
    // Rows are taken from the scratch's top left corner, which relies on the write area being no
    // wider or taller than the source area.
    for (std::uint32_t y = p.dst_y0; y < p.dst_y1; ++y)
      std::memcpy(px.data() + (std::size_t{y} * kSide + p.dst_x0) * 4, scratch.data() + std::size_t{y - p.dst_y0} * sw * 4,
                  std::size_t{dw} * 4);
    benchmark::DoNotOptimize(px.data());
  }
}

void run(benchmark::State& state, quoril::LiquefyMode mode) {
  auto& px = layer();
  const auto p = plan(float(state.range(0)), mode);
  // Kept outside the loop so its storage can carry over between dabs.
  std::vector<std::uint8_t> scratch;
  for (auto _ : state) {
    quoril::apply_liquefy_dab(px, kSide, p, scratch);
    benchmark::DoNotOptimize(px.data());
  }
}
void BM_Push(benchmark::State& state) { run(state, quoril::LiquefyMode::Push); }
void BM_Twirl(benchmark::State& state) { run(state, quoril::LiquefyMode::Twirl); }

// The argument is the brush size, the same three in each row so that they compare directly.
BENCHMARK(BM_PlainPass)->Arg(96)->Arg(400)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Push)->Arg(96)->Arg(400)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Twirl)->Arg(96)->Arg(400)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace liquefy_dab_bench
