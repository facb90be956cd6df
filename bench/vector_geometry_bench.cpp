// Path booleans and outline strokes on 10,000-anchor paths: the union of two wavy rings
// against Clipper uniting the same flattened polygons directly (the library's own cost, with
// no flattening or normalising around it), and the outline of a 10,000-anchor open path
// against a plain pass that only flattens it.
#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <numbers>
#include <vector>

#include "vector/geometry/cubic_runs.h"
#include "vector/geometry/outline_stroke.h"
#include "vector/geometry/path_boolean.h"

namespace quoril::vector_geometry_bench {
namespace {

constexpr int kAnchors = 10000;

// A closed ring of `kAnchors` smooth anchors whose radius ripples.
SubPath wavy_ring(float cx, float cy, float r) {
  SubPath s;
  s.closed = true;
  for (int i = 0; i < kAnchors; ++i) {
    const float a = 2 * std::numbers::pi_v<float> * float(i) / kAnchors;
    const float rr = r + 12 * std::sin(a * 97);
    const VectorPoint p{cx + rr * std::cos(a), cy + rr * std::sin(a)};
    // Handles a third of the way to the neighbours, so the ring does not loop on itself.
    const float h = std::numbers::pi_v<float> * r / float(kAnchors) * 2 / 3;
    const VectorPoint t{-std::sin(a) * h, std::cos(a) * h};
    s.anchors.push_back(Anchor{p, {p[0] - t[0], p[1] - t[1]}, {p[0] + t[0], p[1] + t[1]}, AnchorKind::Smooth, 0,
                               CornerStyle::Round});
  }
  return s;
}

std::vector<BooleanOperand> operands() {
  return {BooleanOperand{paths_to_overlay_contours(std::vector{wavy_ring(2000, 2000, 1500)}, kIdentityTransform)},
          BooleanOperand{paths_to_overlay_contours(std::vector{wavy_ring(2600, 2000, 1500)}, kIdentityTransform)}};
}

void BM_UnionOfTwoRings(benchmark::State& state) {
  const auto ops = operands();
  for (auto _ : state) benchmark::DoNotOptimize(combine_paths_boolean(ops, 0));
}
BENCHMARK(BM_UnionOfTwoRings)->Unit(benchmark::kMillisecond);

void BM_UnionBaselineClipperDirect(benchmark::State& state) {
  const auto ops = operands();
  ClipperLib::Paths subject, clip;
  for (int k = 0; k < 2; ++k) {
    for (const Contour& ring : ops[std::size_t(k)].contours) {
      ClipperLib::Path path;
      for (Vec2d p : ring) path.emplace_back(ClipperLib::cInt(p.x * kOverlayScale), ClipperLib::cInt(p.y * kOverlayScale));
      (k == 0 ? subject : clip).push_back(std::move(path));
    }
  }
  for (auto _ : state) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    benchmark::DoNotOptimize(tree.Total());
  }
}
BENCHMARK(BM_UnionBaselineClipperDirect)->Unit(benchmark::kMillisecond);

VectorObject open_wave() {
  VectorObject o;
  SubPath s = wavy_ring(2000, 2000, 1500);
  s.closed = false;
  o.subpaths.push_back(std::move(s));
  return o;
}

void BM_OutlineStrokeOpenPath(benchmark::State& state) {
  const VectorObject o = open_wave();
  for (auto _ : state) benchmark::DoNotOptimize(outline_stroke_geometry(o, 1, 1, 6, 4));
}
BENCHMARK(BM_OutlineStrokeOpenPath)->Unit(benchmark::kMillisecond);

void BM_OutlineStrokeClosedPath(benchmark::State& state) {
  VectorObject o;
  o.subpaths.push_back(wavy_ring(2000, 2000, 1500));
  for (auto _ : state) benchmark::DoNotOptimize(outline_stroke_geometry(o, 0, 0, 6, 4));
}
BENCHMARK(BM_OutlineStrokeClosedPath)->Unit(benchmark::kMillisecond);

void BM_OutlineBaselineFlattenOnly(benchmark::State& state) {
  const VectorObject o = open_wave();
  for (auto _ : state) {
    std::size_t points = 0;
    flatten_path(object_bezpath(o, kIdentityTransform), kStrokeTolerance, [&](Vec2d) { ++points; },
                 [&](Vec2d) { ++points; });
    benchmark::DoNotOptimize(points);
  }
}
BENCHMARK(BM_OutlineBaselineFlattenOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quoril::vector_geometry_bench
