// The Eraser's cut of an editable stroke layer's lines: where a pass touches a line, what each
// mode keeps, which ends stay the line's own, and how "Erase up to intersection" stops at the
// lines crossing the erased one and reaches a little into them.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/strokes/line_eraser.h"

namespace quoril {
namespace {

VStrokeData straight_line(Vec2 a, Vec2 b, int steps = 19) {
  VStrokeData line;
  for (int i = 0; i <= steps; ++i) {
    const float f = float(i) / float(steps);
    line.points.push_back(recorded_line_sample(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), 1.0f, {0, 0}, 0));
  }
  return line;
}

const std::vector<BrushPreset> kEraserTestBrushes = [] {
  BrushPreset brush = default_brush_preset();
  brush.size = 8;
  brush.scatter = 0;
  return std::vector<BrushPreset>{brush};
}();

LineEraseOutcome erase(const std::vector<VStrokeData>& lines, Vec2 from, Vec2 to, LineEraseMode mode, float r = 5) {
  return erase_lines_along(lines, kEraserTestBrushes, from, to, r, mode);
}

TEST(LineEraser, TouchedAreasCutsTheTouchedStretchAndKeepsOnlyTheDrawnEnds) {
  const std::vector<VStrokeData> lines{straight_line({30, 100}, {220, 100})};
  // A press without a move erases a disc.
  const LineEraseOutcome cut = erase(lines, {125, 100}, {125, 100}, LineEraseMode::TouchedAreas);
  ASSERT_EQ(cut.lines.size(), 2u);
  ASSERT_TRUE(cut.dirty);
  const VStrokeData& left = cut.lines[0];
  const VStrokeData& right = cut.lines[1];
  EXPECT_FLOAT_EQ(left.points.front().x, 30);
  EXPECT_LT(left.points.back().x, 125 - 5);
  EXPECT_GT(right.points.front().x, 125 + 5);
  EXPECT_FLOAT_EQ(right.points.back().x, 220);
  EXPECT_TRUE(left.starts_at_first);
  EXPECT_FALSE(left.ends_at_last);
  EXPECT_FALSE(right.starts_at_first);
  EXPECT_TRUE(right.ends_at_last);
  // Touched at one end only: the rest stays, that end no longer its own; a pass across the
  // whole line leaves nothing.
  const LineEraseOutcome end = erase(lines, {225, 90}, {225, 110}, LineEraseMode::TouchedAreas);
  ASSERT_EQ(end.lines.size(), 1u);
  EXPECT_TRUE(end.lines[0].starts_at_first);
  EXPECT_FALSE(end.lines[0].ends_at_last);
  EXPECT_TRUE(erase(lines, {20, 100}, {230, 100}, LineEraseMode::TouchedAreas).lines.empty());
}

TEST(LineEraser, EveryModeTakesADotAndLeavesWhatItMisses) {
  VStrokeData dot;
  dot.points.push_back(recorded_line_sample(50, 50, 1, {0, 0}, 0));
  const VStrokeData far = straight_line({30, 200}, {220, 200});
  for (LineEraseMode mode : {LineEraseMode::TouchedAreas, LineEraseMode::UpToIntersection, LineEraseMode::WholeLine}) {
    const LineEraseOutcome cut = erase({dot, far}, {52, 50}, {52, 50}, mode);
    ASSERT_EQ(cut.lines.size(), 1u) << int(mode);
    EXPECT_EQ(cut.lines[0], far);
    const LineEraseOutcome none = erase({dot, far}, {120, 120}, {130, 130}, mode);
    EXPECT_FALSE(none.dirty);
    EXPECT_EQ(none.lines, (std::vector<VStrokeData>{dot, far}));
  }
  // A radius below half a pixel still erases.
  EXPECT_TRUE(erase({far}, {100, 204.5f}, {100, 204.5f}, LineEraseMode::WholeLine, 0.0f).lines.empty());
}

TEST(LineEraser, UpToIntersectionStopsAtTheCrossingLines) {
  const VStrokeData across = straight_line({30, 100}, {220, 100});
  const VStrokeData first = straight_line({80, 40}, {80, 160}, 12);
  const VStrokeData second = straight_line({160, 40}, {160, 160}, 12);
  const LineEraseOutcome cut = erase({across, first, second}, {120, 100}, {120, 100}, LineEraseMode::UpToIntersection);
  ASSERT_EQ(cut.lines.size(), 4u);
  EXPECT_FALSE(cut.fell_back);
  // The pieces take the cut line's place. Lines of one width cross square: each kept end stops
  // half a pixel short of the crossing's centre, so its round cap ends just short of the
  // crossing line's far edge.
  EXPECT_FLOAT_EQ(cut.lines[0].points.front().x, 30);
  EXPECT_NEAR(cut.lines[0].points.back().x, 79.5f, 0.2f);
  EXPECT_NEAR(cut.lines[1].points.front().x, 160.5f, 0.2f);
  EXPECT_FLOAT_EQ(cut.lines[1].points.back().x, 220);
  EXPECT_EQ(cut.lines[2], first);
  EXPECT_EQ(cut.lines[3], second);
  // Nothing crosses a lone line: one touch takes all of it.
  EXPECT_TRUE(erase({across}, {120, 100}, {120, 100}, LineEraseMode::UpToIntersection).lines.empty());
}

// A closed square crossed by two lines: touched on one side, the loop keeps the other side as
// one open line between the crossings; crossed once, it goes whole.
TEST(LineEraser, UpToIntersectionKeepsTheUntouchedSideOfALoop) {
  VStrokeData loop;
  const Vec2 corners[4] = {{60, 60}, {180, 60}, {180, 180}, {60, 180}};
  for (int side = 0; side < 4; ++side) {
    const Vec2 a = corners[side], b = corners[(side + 1) % 4];
    for (int i = 0; i < 12; ++i) {
      const float f = float(i) / 12.0f;
      loop.points.push_back(recorded_line_sample(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), 1, {0, 0}, 0));
    }
  }
  loop.closed = true;
  const VStrokeData left = straight_line({100, 20}, {100, 220}, 20);
  const VStrokeData right = straight_line({140, 20}, {140, 220}, 20);
  // Touched on the top side between the two crossing lines.
  const LineEraseOutcome cut = erase({loop, left, right}, {120, 60}, {120, 60}, LineEraseMode::UpToIntersection);
  ASSERT_EQ(cut.lines.size(), 3u);
  const VStrokeData& kept = cut.lines[0];
  EXPECT_FALSE(kept.closed);
  EXPECT_FALSE(kept.starts_at_first);
  // The kept piece runs from the right crossing round the bottom to the left one.
  EXPECT_NEAR(kept.points.front().y, 60, 1);
  EXPECT_NEAR(kept.points.back().y, 60, 1);
  const auto lowest = std::max_element(kept.points.begin(), kept.points.end(),
                                       [](const VPoint& a, const VPoint& b) { return a.y < b.y; });
  EXPECT_NEAR(lowest->y, 180, 1);
  EXPECT_EQ(cut.lines[1], left);
  // Crossed once only (a short line over its top side), the touched loop goes whole.
  const VStrokeData stub = straight_line({100, 20}, {100, 100}, 8);
  EXPECT_EQ(erase({loop, stub}, {120, 60}, {120, 60}, LineEraseMode::UpToIntersection).lines,
            (std::vector<VStrokeData>{stub}));
}

}  // namespace
}  // namespace quoril
