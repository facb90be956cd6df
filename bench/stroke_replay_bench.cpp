// A recorded stroke replayed through the whole raster path: 1,200 pen samples at 120 Hz
// (ten seconds of drawing) of a radius-20 brush with spacing 0.1 on a 4096 x 4096 layer, sent
// to the stamp worker (conditioning, placement, stamping), its patches gathered on the main
// thread's side, and the finished stroke merged into the layer's tiles with an undo entry.
// Reported as how many times faster than the stroke was drawn ("x realtime"); the baseline is
// one copy of the stroke's pixels, the least any path into tiles must move.
#include "animation/timeline.h"
#include "tiles/tile.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "tools/paint_engine.h"
#include "tools/stroke_commit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace stroke_replay_bench {

namespace {

using namespace quoril;

constexpr uint32_t kCanvas = 4096;
constexpr int kSamples = 1200;
constexpr double kRate = 120.0;

// A looping, pressure-varying path across the canvas.
std::vector<StrokeRequest::Point> recorded_stroke() {
  std::vector<StrokeRequest::Point> out;
  for (int i = 0; i < kSamples; ++i) {
    const double t = i / kRate;
    const float x = float(600 + 2800 * (i / double(kSamples)) + 180 * std::sin(t * 3.1));
    const float y = float(2048 + 1200 * std::sin(t * 0.7) + 160 * std::cos(t * 4.3));
    const float p = float(0.55 + 0.4 * std::sin(t * 2.0));
    out.push_back({{0, 0}, t, x, y, p});
  }
  return out;
}

BrushPreset replay_brush() {
  BrushPreset b = default_brush_preset();
  b.size = 40.0f;  // radius 20
  b.spacing = 0.1f;
  return b;
}

struct Layer1 {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc;
  UndoHistory history;
  Layer1() {
    const GridSize g = grid_size_for_canvas(kCanvas, kCanvas);
    doc.tile_count = g.tile_count;
    doc.tiles_across = g.tiles_across;
    Layer l;
    l.id = 1;
    l.tiles.resize(g.tile_count);
    l.occupancy = new_tile_occupancy(g.tile_count, g.tiles_across);
    doc.layers.push_back(std::move(l));
  }
};

void BM_StrokeReplay(benchmark::State& state) {
  const auto stroke = recorded_stroke();
  const double drawn_seconds = stroke.back().time - stroke.front().time;
  PaintEngine engine;
  start_paint_engine(engine, kCanvas, kCanvas);
  double busy = 0;
  uint64_t patched_pixels = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Layer1 layer;
    engine.hooks.finish_stroke = [&](const StrokeCommitKey& key, StrokeResult::Finished& f) {
      auto changed = commit_raster_stroke({layer.doc, layer.history, layer.store, kCanvas, kCanvas}, engine, key, f);
      benchmark::DoNotOptimize(changed);
    };
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    StrokeRequest::Begin begin;
    begin.preset = replay_brush();
    begin.x = stroke[0].x, begin.y = stroke[0].y, begin.pressure = stroke[0].pressure;
    begin.color = {30, 60, 200};
    begin_paint_stroke(engine, std::move(begin), {});
    for (int i = 1; i + 1 < kSamples; ++i) paint_stroke_sample(engine, stroke[i]);
    end_paint_stroke(engine, stroke.back());
    wait_for_stamp_worker(engine);
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (engine.stroke_rect)
      patched_pixels = (engine.stroke_rect->x1 - engine.stroke_rect->x0 + 1) * (engine.stroke_rect->y1 - engine.stroke_rect->y0 + 1);
  }
  state.counters["x realtime"] = busy > 0 ? drawn_seconds * double(state.iterations()) / busy : 0.0;
  state.counters["stroke box px"] = double(patched_pixels);
  if (engine.restarts != 0) state.SkipWithError("the stamp worker was restarted");
}
BENCHMARK(BM_StrokeReplay)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: one copy of a 4096 x 4096 RGBA buffer, about the stroke's bounding box.
void BM_CopyCanvasBaseline(benchmark::State& state) {
  std::vector<uint8_t> from(std::size_t{kCanvas} * kCanvas * 4, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}
BENCHMARK(BM_CopyCanvasBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace stroke_replay_bench
