// One "Erase up to intersection" application on an editable stroke layer: the touched line's
// crossings with itself and with 40 other lines that cross it of the layer, against a plain pass that only
// flattens the same lines into centerline pieces (the part of the search every line pays).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "brush/strokes/stroke_crossings.h"

namespace quoril::vector_strokes_bench {
namespace {

std::shared_ptr<const BrushPreset> bench_brush() {
  BrushPreset p = default_brush_preset();
  p.size = 8;
  return std::make_shared<const BrushPreset>(std::move(p));
}

// A wavy line of `points` points across a 2000 px page, shifted by `offset`.
VectorStroke wavy_line(int points, float offset, bool vertical) {
  std::vector<StrokePoint> pts;
  for (int i = 0; i < points; ++i) {
    const float along = 2000.0f * float(i) / float(points - 1);
    const float across = offset + 30 * std::sin(along / 40);
    StrokePoint p;
    p.x = vertical ? across : along;
    p.y = vertical ? along : across;
    p.pressure = 0.5f + 0.5f * std::sin(float(i) * 0.1f);
    pts.push_back(p);
  }
  return new_vector_stroke(std::move(pts), 1, false, bench_brush(), {0, 0, 0}, 1);
}

struct Layer {
  VectorStroke touched = wavy_line(400, 1000, false);
  std::vector<VectorStroke> others;
  Layer() {
    for (int k = 0; k < 40; ++k) others.push_back(wavy_line(200, 50.0f * float(k), true));
  }
};

const Layer& layer() {
  static const Layer l;
  return l;
}

void BM_EraserCrossingSearch(benchmark::State& state) {
  const Layer& l = layer();
  for (auto _ : state) {
    CrossingBudget budget = kEraserCrossingBudget;
    std::size_t found = 0;
    bool complete = true;
    if (auto self = find_stroke_crossings(l.touched, l.touched, CrossingMode::Self, budget)) {
      found += self->size();
    } else {
      complete = false;
    }
    for (const VectorStroke& other : l.others) {
      if (auto c = find_stroke_crossings(l.touched, other, CrossingMode::Other, budget)) {
        found += c->size();
      } else {
        complete = false;
      }
    }
    benchmark::DoNotOptimize(found);
    state.counters["crossings"] = double(found);
    state.counters["within_budget"] = complete ? 1 : 0;
  }
}
BENCHMARK(BM_EraserCrossingSearch)->Unit(benchmark::kMillisecond);

void BM_CrossingBaselineFlattenOnly(benchmark::State& state) {
  const Layer& l = layer();
  for (auto _ : state) {
    std::size_t pieces = flatten_stroke_centerline(l.touched).size();
    for (const VectorStroke& other : l.others) pieces += flatten_stroke_centerline(other).size();
    benchmark::DoNotOptimize(pieces);
  }
}
BENCHMARK(BM_CrossingBaselineFlattenOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quoril::vector_strokes_bench
