// The graph editor's geometry: where a value sits in the plot, which key the pointer takes,
// what a drag beyond the plot sets, and the channel the row edits.
#include "ui/timeline/timeline_graph.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

// Columns of 20 points from x 100; values between y 30 (high) and 130 (low).
constexpr GraphPlot kGraphTestPlot{100, 20, 30, 130, 300};

ChannelCurveView flat_curve(std::uint8_t channel, std::vector<GraphKeyView> keys) {
  ChannelCurveView c;
  c.channel = channel;
  c.keys = std::move(keys);
  for (const GraphKeyView& k : c.keys) c.values.push_back(k.value);
  return c;
}

TEST(GraphEditor, TheKeyWithinEightPointsNearestThePointerIsTaken) {
  // Two keys at value 0 on neighbouring frames, 20 points apart.
  const ChannelCurveView curve = flat_curve(12, {{2, 0.0f}, {3, 0.0f}});
  const auto range = curve_value_range(curve);
  const float y = graph_value_y(kGraphTestPlot, range, 0.0f);
  const float x2 = 100 + 2.5f * 20, x3 = 100 + 3.5f * 20;
  // 5 points from frame 2's key and 15 from frame 3's: frame 2.
  EXPECT_EQ(pick_channel_key(curve, kGraphTestPlot, x2 + 5, y)->frame, 2u);
  // Exactly 8 points still takes it; 8.01 does not.
  EXPECT_TRUE(pick_channel_key(curve, kGraphTestPlot, x2, y + 8));
  EXPECT_FALSE(pick_channel_key(curve, kGraphTestPlot, x2 - 8.01f, y));
  // Halfway between two keys 20 points apart, both are 10 away: none is near enough.
  EXPECT_FALSE(pick_channel_key(curve, kGraphTestPlot, (x2 + x3) / 2, y));
  // Two keys equally near: the earlier one.
  const ChannelCurveView close = flat_curve(12, {{2, 0.0f}, {3, 0.0f}});
  const GraphPlot narrow{100, 10, 30, 130, 300};
  EXPECT_EQ(pick_channel_key(close, narrow, 100 + 3.0f * 10, graph_value_y(narrow, curve_value_range(close), 0))->frame, 2u);
}

TEST(GraphEditor, ADragAboveOrBelowThePlotSetsTheRangesEnds) {
  const ChannelCurveView curve = flat_curve(2, {{0, 1.0f}, {4, 2.0f}});
  const auto [lo, hi] = curve_value_range(curve);
  EXPECT_FLOAT_EQ(graph_y_value(kGraphTestPlot, {lo, hi}, -50), hi);
  EXPECT_FLOAT_EQ(graph_y_value(kGraphTestPlot, {lo, hi}, 500), lo);
  EXPECT_NEAR(graph_y_value(kGraphTestPlot, {lo, hi}, graph_value_y(kGraphTestPlot, {lo, hi}, 1.5f)), 1.5f, 1e-4f);
  // The plot's top is the range's high end, its bottom the low end.
  EXPECT_FLOAT_EQ(graph_value_y(kGraphTestPlot, {lo, hi}, hi), 30);
  EXPECT_FLOAT_EQ(graph_value_y(kGraphTestPlot, {lo, hi}, lo), 130);
}

TEST(GraphEditor, ValuesPastTheEndAreTheDefaultAndTheSelectedChannelIsEdited) {
  ChannelCurveView curve;
  curve.values.assign(10, 0.3f);
  curve.default_value = 1.0f;
  EXPECT_FLOAT_EQ(curve_value_at(curve, 9), 0.3f);
  EXPECT_FLOAT_EQ(curve_value_at(curve, 11), 1.0f);

  GraphView view;
  EXPECT_EQ(active_graph_curve(view), nullptr);
  view.curves = {flat_curve(0, {}), flat_curve(4, {})};
  view.selected = 4;
  EXPECT_EQ(active_graph_curve(view)->channel, 4);
  view.selected = 8;  // not among them: the first
  EXPECT_EQ(active_graph_curve(view)->channel, 0);
}

TEST(GraphEditor, ChannelColoursFollowTheirTypeAndCycleForAdjustments) {
  EXPECT_EQ(graph_channel_colour(3), (std::array<std::uint8_t, 3>{222, 200, 90}));
  EXPECT_EQ(graph_channel_colour(9), (std::array<std::uint8_t, 3>{170, 120, 230}));
  EXPECT_EQ(graph_channel_colour(13), (std::array<std::uint8_t, 3>{120, 160, 230}));  // 13 mod 5 = 3
  EXPECT_EQ(graph_channel_colour(15), graph_channel_colour(10));
}

}  // namespace
}  // namespace quoril
