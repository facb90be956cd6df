// Snapping one move of a dragged object among N others (the smart guides on, the Edges snap
// on, two ruler guides): every candidate weighed on each move, against the candidates sorted
// once at the press and asked only about the moved box's positions; and the press's sorting.
// Then one point snapped (a dragged anchor, a shape's corner) among the N objects' anchors,
// four each: every anchor measured, against the anchors' grid of cells.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tools/vector/drag_snap.h"

namespace quoril::drag_snap_bench {
namespace {

// N objects scattered over a 4000-square canvas, as the press would gather them.
DragSnapInput scene(int objects) {
  std::mt19937 rng(5000);
  std::uniform_real_distribution<float> at(0, 3900), size(4, 100);
  DragSnapInput in;
  in.canvas_w = in.canvas_h = 4000;
  in.start_bounds = {10, 10, 60, 45};
  for (int i = 0; i < objects; ++i) {
    const float x = at(rng), y = at(rng);
    const BoundsRect b{x, y, x + size(rng), y + size(rng)};
    in.others.push_back(b);
    for (float v : {b[0], (b[0] + b[2]) / 2, b[2]}) in.targets.vertical.push_back({v, SnapKind::Edge});
    for (float v : {b[1], (b[1] + b[3]) / 2, b[3]}) in.targets.horizontal.push_back({v, SnapKind::Edge});
  }
  in.targets.vertical.push_back({1200, SnapKind::Guide});
  in.targets.horizontal.push_back({800, SnapKind::Guide});
  return in;
}

// A pointer path of small steps across the canvas.
std::vector<VectorPoint> moves() {
  std::vector<VectorPoint> out;
  for (int i = 0; i < 256; ++i) out.push_back({float(i) * 13.7f, float(i) * 9.3f});
  return out;
}

void BM_SnapMoveEveryCandidate(benchmark::State& state) {
  const DragSnapInput in = scene(int(state.range(0)));
  const std::vector<VectorPoint> path = moves();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(snap_drag_offset(in, path[i++ % path.size()]));
}
BENCHMARK(BM_SnapMoveEveryCandidate)->Arg(5)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_SnapMoveThroughTheIndex(benchmark::State& state) {
  const DragSnapInput in = scene(int(state.range(0)));
  const DragSnapIndex index(in);
  const std::vector<VectorPoint> path = moves();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(snap_drag_offset(in, index, path[i++ % path.size()]));
}
BENCHMARK(BM_SnapMoveThroughTheIndex)->Arg(5)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_SnapIndexAtThePress(benchmark::State& state) {
  const DragSnapInput in = scene(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(DragSnapIndex(in));
}
BENCHMARK(BM_SnapIndexAtThePress)->Arg(5)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The targets of N four-anchor objects as the point snap gathers them.
SnapTargets point_targets(int objects) {
  const DragSnapInput in = scene(objects);
  SnapTargets t = in.targets;
  for (const BoundsRect& b : in.others)
    for (VectorPoint q : {VectorPoint{b[0], b[1]}, VectorPoint{b[2], b[1]}, VectorPoint{b[2], b[3]}, VectorPoint{b[0], b[3]}})
      t.points.push_back(q);
  return t;
}

void BM_SnapPointEveryAnchor(benchmark::State& state) {
  const SnapTargets t = point_targets(int(state.range(0)));
  const std::vector<VectorPoint> path = moves();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(resolve_snap_point(t, path[i++ % path.size()], 8));
}
BENCHMARK(BM_SnapPointEveryAnchor)->Arg(5)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_SnapPointThroughTheIndex(benchmark::State& state) {
  const SnapTargets t = point_targets(int(state.range(0)));
  const SnapPointIndex index(t);
  const std::vector<VectorPoint> path = moves();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(resolve_snap_point(t, index, path[i++ % path.size()], 8));
}
BENCHMARK(BM_SnapPointThroughTheIndex)->Arg(5)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quoril::drag_snap_bench
