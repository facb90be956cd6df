#include "brush/recorded_strokes.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

VStrokeData stroke_at(std::vector<std::array<float, 2>> points, std::uint32_t brush = 0) {
  VStrokeData s;
  for (const auto& p : points) {
    VPoint v;
    v.x = p[0];
    v.y = p[1];
    v.pressure = 0.7f;
    v.size_factor = 1.0f;
    s.points.push_back(v);
  }
  s.brush_index = brush;
  return s;
}

BrushPreset plain_brush(float size) {
  BrushPreset b = default_brush_preset();
  b.size = size;
  b.taper_out = 0;
  b.scatter = 0;
  b.edge_softness = 0;
  b.size_dynamics = Dynamics{};
  return b;
}

// Samples move with the canvas (exchanging x and y first on a quarter turn), their other values
// stay, and the sets without strokes are passed over.
TEST(RecordedStrokes, SamplesFollowTheCanvas) {
  std::vector<VStrokeSet> sets(3);
  sets[0].layer_id = 7;  // no strokes: no result
  sets[1].layer_id = 8;
  sets[1].next_stroke_id = 4;
  sets[1].strokes = {stroke_at({{10, 20}})};
  sets[2].layer_id = 9;
  sets[2].strokes = {stroke_at({{1, 2}, {3, 4}})};
  const std::vector<BrushPreset> brushes{plain_brush(10)};
  const CanvasMap quarter{-1, 1, 300, 0, true};
  std::size_t next = 0;
  auto first = transform_recorded_strokes(sets, next, quarter, false, brushes);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->set.layer_id, 8u);
  EXPECT_EQ(first->set.next_stroke_id, 4u);
  const VPoint& p = first->set.strokes[0].points[0];
  EXPECT_FLOAT_EQ(p.x, 280.0f);
  EXPECT_FLOAT_EQ(p.y, 10.0f);
  EXPECT_FLOAT_EQ(p.pressure, 0.7f);
  EXPECT_FLOAT_EQ(first->set.strokes[0].size_scale, 1.0f) << "without content scaling the brush keeps its size";
  auto second = transform_recorded_strokes(sets, next, quarter, false, brushes);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->set.layer_id, 9u);
  EXPECT_FALSE(transform_recorded_strokes(sets, next, quarter, false, brushes)) << "no layer left";
}

// The bounds wrap the moved samples with the brush's reach: half the size times the largest
// sample radius (never below 0.01) times 1.5, plus 2.
TEST(RecordedStrokes, BoundsAndContentScaling) {
  std::vector<VStrokeSet> sets(1);
  sets[0].strokes = {stroke_at({{10, 10}, {30, 20}})};
  for (VPoint& v : sets[0].strokes[0].points) v.size_factor = 0;
  const std::vector<BrushPreset> brushes{plain_brush(20)};
  std::size_t next = 0;
  auto out = transform_recorded_strokes(sets, next, CanvasMap{1, 1, 5, 0, false}, false, brushes);
  ASSERT_TRUE(out);
  const float pad = 20 * 0.5f * 0.01f * 1.5f + 2;
  EXPECT_EQ(out->bounds[0], (StrokeBox{15 - pad, 10 - pad, 35 + pad, 20 + pad}));

  // Shrunk to a tenth with its content, a brush of 0.5 pixel becomes 0.1, not 0.05.
  const std::vector<BrushPreset> tiny{plain_brush(0.5f)};
  next = 0;
  out = transform_recorded_strokes(sets, next, CanvasMap{0.1f, 0.1f, 0, 0, false}, true, tiny);
  ASSERT_TRUE(out);
  EXPECT_NEAR(0.5f * out->set.strokes[0].size_scale, 0.1f, 1e-6f);
  EXPECT_FLOAT_EQ(out->set.strokes[0].points[1].x, 3.0f);
}

}  // namespace
}  // namespace quoril
