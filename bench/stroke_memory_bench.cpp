// Resident memory of one brush stroke on a 16384 x 16384 canvas: the paint engine and the
// stamp worker started for the canvas, one stroke of a radius-20 brush across a corner of it,
// merged into the layer's tiles with its undo entry. Reported against the canvas's pixel bytes
// (the baseline: what one canvas-sized RGBA buffer costs) and the bytes of the tiles the
// stroke touched (what the stroke must cost at most).
#include "tiles/tile.h"
#include "document/layers.h"
#include "document/tile_grid.h"
#include "edit/undo_history.h"
#include "tools/paint_engine.h"
#include "tools/stroke_commit.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace stroke_memory_bench {

namespace {

using namespace quoril;

constexpr uint32_t kCanvas = 16384;
constexpr double kTileBytes = 256.0 * 256.0 * 4.0;

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double size = 0, resident = 0;
  statm >> size >> resident;
  return resident * double(sysconf(_SC_PAGESIZE));
}

struct Canvas {
  std::shared_ptr<TileStore> store = make_tile_store(nullptr, kMinCachePages);
  DocumentLayers doc;
  UndoHistory history;
  Canvas() {
    const GridSize g = grid_size_for_canvas(kCanvas, kCanvas);
    doc.tile_count = g.tile_count;
    doc.tiles_across = g.tiles_across;
    Layer l;
    l.id = 1;
    l.tiles.resize(g.tile_count);
    l.occupancy = new_tile_occupancy(g.tile_count, g.tiles_across);
    doc.layers.push_back(std::move(l));
    doc.next_layer_id = 2;
  }
};

// A wavy stroke from (x0, y0) to (x1, y1), 400 samples.
void draw_stroke(PaintEngine& engine, const BrushPreset& preset, float x0, float y0, float x1, float y1) {
  StrokeRequest::Begin begin;
  begin.preset = preset;
  begin.x = x0, begin.y = y0;
  begin.color = {200, 40, 40};
  begin_paint_stroke(engine, std::move(begin), {});
  constexpr int kSamples = 400;
  for (int i = 1; i < kSamples; ++i) {
    const float t = float(i) / kSamples;
    const StrokeRequest::Point p{{0, 0}, i / 120.0, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t + 60 * std::sin(t * 12), 0.8f};
    paint_stroke_sample(engine, p);
  }
  end_paint_stroke(engine, {{0, 0}, kSamples / 120.0, x1, y1, 0.8f});
  wait_for_stamp_worker(engine);
}

void BM_StrokeResidentMemory(benchmark::State& state) {
  for (auto _ : state) {
    Canvas canvas;
    PaintEngine engine;
    engine.wait_limit = std::chrono::minutes(2);  // measured here, not timed
    std::size_t touched_tiles = 0;
    engine.hooks.finish_stroke = [&](const StrokeCommitKey& key, StrokeResult::Finished& f) {
      auto changed = commit_raster_stroke({canvas.doc, canvas.history, canvas.store, kCanvas, kCanvas}, engine, key, f);
      if (changed) touched_tiles += changed->size();
    };
    // The brush's tip images are made before measuring: they are the brush's, not the canvas's.
    BrushPreset preset = default_brush_preset();
    preset.size = 40.0f;
    const double before = resident_bytes();
    start_paint_engine(engine, kCanvas, kCanvas);
    draw_stroke(engine, preset, 1000, 1000, 3000, 1800);
    const double after_one = resident_bytes();
    const std::size_t first_tiles = touched_tiles;
    draw_stroke(engine, preset, 9000, 12000, 11000, 12800);
    const double after_two = resident_bytes();
    const double canvas_bytes = double(kCanvas) * kCanvas * 4;
    state.counters["canvas MB"] = canvas_bytes / 1e6;
    state.counters["stroke tiles MB"] = double(first_tiles) * kTileBytes / 1e6;
    state.counters["after 1 stroke MB"] = (after_one - before) / 1e6;
    state.counters["after 2 strokes MB"] = (after_two - before) / 1e6;
    state.counters["x canvas"] = (after_one - before) / canvas_bytes;
    state.counters["x stroke tiles"] = first_tiles ? (after_one - before) / (double(first_tiles) * kTileBytes) : 0.0;
    if (engine.restarts != 0) state.SkipWithError("the stamp worker was restarted");
  }
}
BENCHMARK(BM_StrokeResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

}  // namespace stroke_memory_bench
