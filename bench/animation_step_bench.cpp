// Stepping the frames of a 1920 x 1080 animation with 20 layers and 200 frames on the
// headless GPU (Mesa's software renderer in CI): each step moves the leaving frame's
// drawings into their cels, the arriving frame's into the layers, and composites the
// canvas where the drawings changed. Baseline in the same run: a full composite of one
// frame, which is what every step would cost without that.
// Counters: the step time against the frame time of 12 fps, and the memory the cels hold
// against the cels drawn (each layer draws a new drawing every 4th frame and holds it), so a
// reader sees memory follow the drawings, not frames x layers. The drawings are paint like an
// artist's (grain over soft noise, crossed by soft-edged strokes), every tile its own.
//
// before: the drawings were tiles of one solid colour (54 bytes a cel packed, the cheapest
// content there is); the figures of that bench are printed as the labels.
//
// BM_NextFrameClicked: the same animation in the window's path (a headless App with the
// window's frame back end): Next Frame as the bar's button sends it, then the redraws until
// the canvas shows the frame, per click ("median_ms", "p90_ms", against "goal_ms", one and a
// half 24 fps frames). Arg: the time between clicks; 0 is a key held down (nothing made
// ahead in time: each step waits for the workers' picture of its frame), 250 a user clicking
// (the window at rest between the clicks, making the frames a step reaches).
#include "animation/frame_cels.h"
#include "animation/timeline_ops.h"
#include "app/animation/timeline_host.h"
#include "canvas/compositor.h"
#include "canvas/tile_residency.h"
#include "tiles/tile.h"
#include "document/layers.h"
#include "document/tile_grid.h"

#include <benchmark/benchmark.h>

#include "bench_content.h"
#include "bench_animation_app.h"
#include "headless_compositor.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>
#include <cstdlib>
#include <set>

namespace animation_step_bench {

using namespace quoril;

namespace {

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
constexpr std::size_t kLayers = 20;
constexpr std::uint32_t kFrames = 200;
constexpr std::uint32_t kHold = 4;       // a new drawing every 4th frame
constexpr std::size_t kCellsDrawn = 6;   // tiles a drawing covers, of the canvas's 40

// A layer's drawing at frame f (every kHold frames): a few cells that move along the canvas.
TileGrid drawing(const std::shared_ptr<TileStore>& store, std::size_t l, std::uint32_t f, std::uint64_t tile_count) {
  TileGrid cel(tile_count);
  for (std::size_t k = 0; k < kCellsDrawn; ++k) {
    const double shade = double((l * 7 + f + k) % 32) / 32.0;
    cel[(f / kHold + l + k * 3) % tile_count] = tile_from_pixels(
        store, bench::artist_tile_pixels(std::uint32_t((l * kFrames + f) * kCellsDrawn + k), {shade, 0.4, 1.0 - shade}, 0.8));
  }
  return cel;
}

struct Scene {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<TileStore> store;
  std::unique_ptr<Compositor> compositor;
  DocumentLayers doc;
  Timeline timeline;
  AnimationInputs animation;
};

Scene* scene() {
  static std::unique_ptr<Scene> made;
  if (made) return made.get();
  auto h = bench::headless_compositor();
  if (!h) return nullptr;
  auto s = std::make_unique<Scene>();
  s->device = h->device;
  s->store = h->store;
  s->compositor = std::move(h->compositor);
  const GridSize grid = grid_size_for_canvas(kWidth, kHeight);
  s->doc.tile_count = grid.tile_count;
  s->doc.tiles_across = grid.tiles_across;
  for (std::size_t l = 0; l < kLayers; ++l) {
    Layer layer;
    layer.id = l + 1;
    layer.tiles = TileGrid(grid.tile_count);
    s->doc.layers.push_back(std::move(layer));
  }
  // Every layer's drawings, one per hold, each on a few cells that move along the canvas.
  Timeline& t = s->timeline;
  t.frame_count = kFrames;
  t.tiles_per_cel = grid.tile_count;
  for (std::size_t l = 0; l < kLayers; ++l) {
    for (std::uint32_t f = 0; f < kFrames; f += kHold)
      insert_new_cel(t, s->doc.layers[l].id, f, drawing(s->store, l, f, grid.tile_count));
  }
  load_frame_into_layers(t, s->doc);
  s->animation.animation_mode = true;
  s->animation.frame_count = kFrames;
  s->animation.timeline = &s->timeline;
  reset_canvas(*s->compositor, kWidth, kHeight);
  return (made = std::move(s)).get();
}

bool composite_and_wait(Scene& s) {
  s.animation.current_frame = s.timeline.current_frame;
  if (!composite_canvas(*s.compositor, s.doc, {nullptr, &s.animation, 0xFFFFFF01u})) return false;
  return s.device->poll_wait().has_value();
}

using Clock = std::chrono::steady_clock;

void report(benchmark::State& state, Clock::time_point start) {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  state.counters["frame_ms"] = ms / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["budget_ms_12fps"] = 1000.0 / 12.0;
}

void BM_PlainComposite(benchmark::State& state) {
  Scene* s = scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  const auto start = Clock::now();
  for (auto _ : state) {
    mark_all_tiles_dirty(*s->compositor);
    if (!composite_and_wait(*s)) return state.SkipWithError("composite failed");
  }
  report(state, start);
  state.SetLabel("before: 238 ms a frame (solid tiles)");
}

void BM_StepFrame(benchmark::State& state) {
  Scene* s = scene();
  if (!s) return state.SkipWithError("no headless OpenGL 4.5 device");
  const auto start = Clock::now();
  for (auto _ : state) {
    const LayerTileIds before = layer_tile_ids(s->doc);
    store_frame_tiles(s->timeline, s->doc);
    s->timeline.current_frame = (s->timeline.current_frame + 1) % kFrames;
    load_frame_into_layers(s->timeline, s->doc);
    ++s->doc.revision;
    // As the application does: only the cells whose drawings changed are composited again.
    mark_tiles_dirty(*s->compositor, changed_cells(before, s->doc));
    if (!composite_and_wait(*s)) return state.SkipWithError("composite failed");
  }
  report(state, start);
  // What the drawings hold: distinct tiles and their packed bytes, against the cels drawn
  // and against one grid per frame and layer.
  std::set<const Tile*> tiles;
  std::uint64_t bytes = 0;
  auto count = [&](const TileGrid& grid) {
    for (const TileRef& tile : grid)
      if (tile && tiles.insert(tile.get()).second) bytes += packed_tile_size(*tile);
  };
  for (const auto& [id, pixels] : s->timeline.cels) count(pixels);
  for (const Layer& layer : s->doc.layers) count(layer.tiles);
  state.counters["cels_drawn"] = double(s->timeline.cels.size());
  state.counters["frames_x_layers"] = double(kFrames) * kLayers;
  state.counters["tiles_held"] = double(tiles.size());
  state.counters["packed_bytes"] = double(bytes);
  state.counters["bytes_per_cel"] = double(bytes) / double(std::max<std::size_t>(s->timeline.cels.size(), 1));
  state.SetLabel("before: 50.0 ms a step, 54 bytes a cel (solid tiles)");
}

void BM_NextFrameClicked(benchmark::State& state) {
  constexpr int kClicks = 40;
  const auto gap = std::chrono::milliseconds(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto p = bench::animation_app(kWidth, kHeight, kFrames, 24, PlaybackPolicy::RealTime, PlaybackMode::Loop,
                                  [](const std::shared_ptr<TileStore>& store) {
                                    const std::uint64_t cells = grid_size_for_canvas(kWidth, kHeight).tile_count;
                                    std::vector<bench::LayerCels> cels(kLayers);
                                    for (std::size_t l = 0; l < kLayers; ++l)
                                      for (std::uint32_t f = 0; f < kFrames; f += kHold)
                                        cels[l].emplace_back(f, drawing(store, l, f, cells));
                                    return cels;
                                  });
    if (!p) return state.SkipWithError("no headless OpenGL 4.5 device");
    state.ResumeTiming();
    std::vector<double> ms;
    for (int i = 0; i < kClicks; ++i) {
      const auto start = Clock::now();
      run_app_action(p->app, make_action<ActionTag::NextFrame>());
      bench::settle_step(*p);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      while (Clock::now() < start + gap) {  // the window at rest: the redraws the timeline asks for
        (void)timeline_repaint_delay(p->app);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
    state.counters["goal_ms"] = 1.5 * 1000.0 / 24.0;
  }
}

BENCHMARK(BM_PlainComposite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StepFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NextFrameClicked)->Arg(0)->Arg(250)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

}  // namespace animation_step_bench
