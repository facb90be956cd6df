#include "color/panels/tone_graphs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

constexpr float kGraphSide = 256;

GraphInput press(float x, float y) {
  GraphInput in;
  in.pointer = GraphPoint{x, y};
  in.drag_started = in.dragging = true;
  return in;
}
GraphInput drag(float x, float y) {
  GraphInput in;
  in.pointer = GraphPoint{x, y};
  in.dragging = true;
  return in;
}
GraphInput click(float x, float y) {
  GraphInput in;
  in.pointer = GraphPoint{x, y};
  in.clicked = true;
  return in;
}

AdjCurve curve_of(std::initializer_list<AdjCurvePoint> points) {
  AdjCurve c;
  for (const auto& p : points) c.points[c.count++] = p;
  return c;
}
CurvesData curves_of(AdjCurve curve) {
  CurvesData d;
  d.curves[0] = curve;
  return d;
}
// Screen position of a curve point.
GraphPoint at(AdjCurvePoint p) { return {p.x * kGraphSide, kGraphSide - p.y * kGraphSide}; }

TEST(CurvesGraph, AddsMovesAndRemovesPointsWithinTheirLimits) {
  CurvesData d = curves_of(curve_of({{0, 0}, {0.5f, 0.5f}, {1, 1}}));
  std::optional<std::size_t> dragged;

  // A press on the middle point grabs it; dragging sideways stops 1/512 short of a neighbour.
  EXPECT_FALSE(curves_graph_step(d, kGraphSide, press(128, 128), dragged));
  EXPECT_EQ(dragged, 1u);
  EXPECT_TRUE(curves_graph_step(d, kGraphSide, drag(-50, 64), dragged));
  EXPECT_FLOAT_EQ(d.curves[0].points[1].x, 1.0f / 512);
  EXPECT_FLOAT_EQ(d.curves[0].points[1].y, 0.75f);
  EXPECT_FALSE(curves_graph_step(d, kGraphSide, drag(-50, 64), dragged)) << "holding still is no change";

  // Dragged 17 points above the square, an inner point goes; the first point only pins at 1.
  EXPECT_TRUE(curves_graph_step(d, kGraphSide, drag(10, -17), dragged));
  EXPECT_EQ(d.curves[0].count, 2);
  EXPECT_FALSE(dragged);
  EXPECT_FALSE(curves_graph_step(d, kGraphSide, press(0, kGraphSide), dragged));
  EXPECT_EQ(dragged, 0u);
  EXPECT_TRUE(curves_graph_step(d, kGraphSide, drag(100, -40), dragged));
  EXPECT_EQ(d.curves[0].count, 2);
  EXPECT_FLOAT_EQ(d.curves[0].points[0].x, 0.0f) << "the first point moves only vertically";
  EXPECT_FLOAT_EQ(d.curves[0].points[0].y, 1.0f);

  // A click on empty space adds a point, but not within 1/255 of another point's x.
  d = curves_of(curve_of({{0, 0}, {1, 1}}));
  dragged.reset();
  EXPECT_FALSE(curves_graph_step(d, kGraphSide, click(0.5f, 20), dragged)) << "x within 1/255 of the first point";
  EXPECT_TRUE(curves_graph_step(d, kGraphSide, click(64, 20), dragged));
  ASSERT_EQ(d.curves[0].count, 3);
  EXPECT_FLOAT_EQ(d.curves[0].points[1].x, 0.25f);
  EXPECT_FALSE(dragged) << "a click does not grab the point it adds";

  // A secondary click removes inner points only; a double click likewise.
  GraphInput secondary;
  secondary.secondary_clicked = true;
  for (AdjCurvePoint p : {d.curves[0].points[0], d.curves[0].points[2]}) {
    secondary.pointer = at(p);
    EXPECT_FALSE(curves_graph_step(d, kGraphSide, secondary, dragged));
  }
  GraphInput twice;
  twice.double_clicked = true;
  twice.pointer = at(d.curves[0].points[1]);
  EXPECT_TRUE(curves_graph_step(d, kGraphSide, twice, dragged));
  EXPECT_EQ(d.curves[0].count, 2);
}

TEST(CurvesGraph, FullCurvesTiesAndAZeroSizedGraph) {
  AdjCurve full;
  for (int i = 0; i < 16; ++i) full.points[full.count++] = {i / 15.0f, i / 15.0f};
  CurvesData d = curves_of(full);
  std::optional<std::size_t> dragged;
  EXPECT_FALSE(curves_graph_step(d, kGraphSide, click(8, 10), dragged));
  EXPECT_EQ(d.curves[0].count, 16);

  // Equally near two points: the earlier is grabbed.
  d = curves_of(curve_of({{0, 0}, {0.5f, 0.5f}, {0.53125f, 0.5f}, {1, 1}}));
  (void)curves_graph_step(d, kGraphSide, press(132, 128), dragged);
  EXPECT_EQ(dragged, 1u);

  // The shown channel is the one edited.
  d.channel = 2;
  d.curves[2] = curve_of({{0, 0}, {1, 1}});
  EXPECT_TRUE(curves_graph_step(d, kGraphSide, click(128, 128), dragged));
  EXPECT_EQ(d.curves[2].count, 3);
  EXPECT_EQ(d.curves[0].count, 4);

  EXPECT_FALSE(curves_graph_step(d, 0, click(0, 0), dragged));
}

TEST(LevelsGraph, HandlesKeepTheirOrderAndGammaFollowsThePointer) {
  LevelsData l;
  const float w = 300;
  auto handles = levels_handle_centres(l, w);
  EXPECT_FLOAT_EQ(handles[2].x, 150) << "gamma 1 sits halfway";
  l.gamma = 2;
  EXPECT_FLOAT_EQ(levels_handle_centres(l, w)[2].x, 75) << "gamma 2 a quarter of the way";
  l.gamma = 20;
  EXPECT_NEAR(levels_graph_transfer(l, 0.5f), std::pow(0.5f, 1 / 9.99f), 1e-6);

  // Input black stops 0.001 below input white.
  l = LevelsData{};
  l.input_white = 0.6f;
  std::optional<int> grabbed;
  EXPECT_FALSE(levels_graph_step(l, w, press(0, kLevelsInputY), grabbed));
  EXPECT_TRUE(levels_graph_step(l, w, drag(280, kLevelsInputY), grabbed));
  EXPECT_FLOAT_EQ(l.input_black, 0.6f - 0.001f);

  // Dragging gamma to either end of the input range.
  struct Case {
    float x, gamma;
  };
  for (const Case c : {Case{300, 0.1f}, Case{0, std::log(0.01f) / -std::log(2.0f)}}) {
    l = LevelsData{};
    grabbed.reset();
    (void)levels_graph_step(l, w, press(150, kLevelsInputY), grabbed);
    EXPECT_EQ(grabbed, 2);
    (void)levels_graph_step(l, w, drag(c.x, kLevelsInputY), grabbed);
    EXPECT_NEAR(l.gamma, c.gamma, 1e-4);
  }

  // A press as near to two handles grabs the earlier; a double click resets the one hit.
  l = LevelsData{};
  l.output_black = l.output_white = 0.5f;  // as a loaded record may have them
  EXPECT_EQ(levels_handle_near(l, w, {150, kLevelsOutputY}), 3);
  GraphInput twice;
  twice.double_clicked = true;
  twice.pointer = GraphPoint{150, kLevelsOutputY};
  EXPECT_TRUE(levels_graph_step(l, w, twice, grabbed));
  EXPECT_FLOAT_EQ(l.output_black, 0.0f);
}

GradientMapData map_of(std::initializer_list<GradientMapStop> stops) {
  GradientMapData m;
  for (const auto& s : stops) m.stops[m.stop_count++] = s;
  return m;
}

TEST(GradientMapBar, SelectsAddsAndDragsStopsInOrder) {
  const float w = 200;
  GradientMapData m = map_of({{0, {0, 0, 0}}, {0.5f, {100, 100, 100}}, {1, {255, 255, 255}}});
  std::optional<std::size_t> dragged;
  // 7 points from a marker selects it; 8 points away adds a stop with the map's colour there.
  EXPECT_FALSE(gradient_bar_step(m, w, click(107, 5), dragged));
  EXPECT_EQ(m.selected_stop, 1);
  EXPECT_TRUE(gradient_bar_step(m, w, click(150, 5), dragged));
  ASSERT_EQ(m.stop_count, 4);
  EXPECT_EQ(m.selected_stop, 2);
  EXPECT_FLOAT_EQ(m.stops[2].position, 0.75f);
  EXPECT_EQ(m.stops[2].color, (Rgb8{178, 178, 178}));

  // Dragging a stop into its neighbour stops 1/512 short; the press frame moves nothing.
  dragged.reset();
  EXPECT_FALSE(gradient_bar_step(m, w, press(100, 5), dragged));
  EXPECT_EQ(dragged, 1u);
  EXPECT_TRUE(gradient_bar_step(m, w, drag(190, 5), dragged));
  EXPECT_FLOAT_EQ(m.stops[1].position, 0.75f - 1.0f / 512);

  // Full: a click on empty space adds nothing.
  while (m.stop_count < 8) m.stops[m.stop_count] = {1, {}}, ++m.stop_count;
  EXPECT_FALSE(gradient_bar_step(m, w, click(20, 5), dragged));
  EXPECT_EQ(m.stop_count, 8);
}

TEST(GradientMapBar, ReversedAndEmptyMapsTakeTheStoredColour) {
  GradientMapData m = map_of({{0, {10, 20, 30}}, {1, {250, 240, 230}}});
  m.reverse = true;
  std::optional<std::size_t> dragged;
  EXPECT_TRUE(gradient_bar_step(m, 200, click(8, 5), dragged));
  ASSERT_EQ(m.stop_count, 3);
  EXPECT_FLOAT_EQ(m.stops[1].position, 0.04f);
  EXPECT_EQ(m.stops[1].color, (Rgb8{20, 29, 38})) << "the stored map's colour there, not the one shown";
  EXPECT_EQ(m.selected_stop, 1);

  GradientMapData empty;
  EXPECT_TRUE(gradient_bar_step(empty, 200, click(50, 5), dragged));
  EXPECT_EQ(empty.stop_count, 1);
  EXPECT_EQ(empty.stops[0].color, (Rgb8{0, 0, 0}));
  EXPECT_FALSE(gradient_bar_step(empty, 0, click(0, 5), dragged));
}

}  // namespace
}  // namespace quoril
