// The composite backdrop of a Smudge stroke that smears every layer, on a 4096 x 4096 canvas:
// taking it and keeping 64 tiles (the GPU copies of the tiles a stroke first draws over,
// waited for here to time the copies themselves) and reading one chunk of 64 pickup tiles
// from it. Baselines in the same run: reading the whole
// composite back to the CPU, which the stroke used to pay at its first dab, and a memcpy of
// the bytes the 64 tiles hold.
#include "headless_compositor.h"
#include "canvas/mixing_pickup.h"
#include "canvas/tile_readback.h"
#include "document/layers.h"
#include "tiles/tile_blob.h"
#include "platform/gpu/gpu.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace composite_backdrop_bench {

using namespace quoril;

namespace {

constexpr std::uint32_t kSide = 4096;

struct Scene {
  bench::HeadlessCompositor gpu;
  DocumentLayers doc;
  CompositeInputs inputs;
};

// The composite's close level filled with noise, every tile held, as after a whole composite.
Scene* scene() {
  static std::unique_ptr<Scene> made = [] {
    auto h = bench::headless_compositor();
    if (!h) return std::unique_ptr<Scene>();
    auto s = std::make_unique<Scene>();
    s->gpu = std::move(*h);
    Compositor& c = *s->gpu.compositor;
    reset_canvas(c, kSide, kSide);
    std::vector<std::uint8_t> px(std::size_t{kSide} * kSide * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 2654435761u >> 24);
    s->gpu.device->queue().write_texture({c.close.texture, 0, {}}, px, {0, kSide * 4, kSide}, {kSide, kSide, 1});
    std::fill(c.dirty.begin(), c.dirty.end(), 0);
    std::fill(c.close_held.begin(), c.close_held.end(), 1);
    return s;
  }();
  return made.get();
}

// Taking the backdrop, then keeping 64 of its tiles as a stroke's first redraws would.
void BM_TakeBackdrop(benchmark::State& state) {
  Scene* s = scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  for (auto _ : state) {
    CompositeBackdrop backdrop(*s->gpu.compositor);
    for (std::uint64_t tile = 0; tile < 64; ++tile) backdrop.keep_tile(*s->gpu.device, *s->gpu.compositor, tile);
    if (!s->gpu.device->poll_wait()) return state.SkipWithError("the copy failed");
    benchmark::DoNotOptimize(backdrop);
  }
}

void BM_ReadWholeComposite(benchmark::State& state) {
  Scene* s = scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  for (auto _ : state) {
    auto pixels = read_back_texture_region(*s->gpu.device, s->gpu.compositor->close.texture, 0, 0, kSide, kSide);
    if (!pixels) return state.SkipWithError("the read-back failed");
    benchmark::DoNotOptimize(pixels->data());
  }
}

void BM_ReadBackdropChunk(benchmark::State& state) {
  Scene* s = scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  // Half the chunk kept (drawn over since the press), half read from the composite.
  for (auto _ : state) {
    // A stroke keeps what it reads: each round takes the backdrop again, as each stroke does.
    state.PauseTiming();
    CompositeBackdrop backdrop(*s->gpu.compositor);
    for (std::uint64_t tile = 0; tile < 64; tile += 2) backdrop.keep_tile(*s->gpu.device, *s->gpu.compositor, tile);
    std::vector<std::uint64_t> cells(64);
    std::iota(cells.begin(), cells.end(), 0);
    state.ResumeTiming();
    auto tiles = read_backdrop_tiles(*s->gpu.compositor, s->doc, s->inputs, backdrop, cells);
    if (!tiles) return state.SkipWithError("the read-back failed");
    benchmark::DoNotOptimize(tiles->data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(64 * kTileBytes));
}

void BM_MemcpyChunkBaseline(benchmark::State& state) {
  const std::vector<std::uint8_t> from(64 * kTileBytes, 7);
  std::vector<std::uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(from.size()));
}

}  // namespace

BENCHMARK(BM_TakeBackdrop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWholeComposite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBackdropChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyChunkBaseline)->Unit(benchmark::kMillisecond);

}  // namespace composite_backdrop_bench
