// The Line Edit tool's work on lines: drags start again from the line as pressed (so moving
// back gives the press-time values), keep width and strength in range and leave Pinch's ends in
// place; picks of ends and points prefer the strictly closer; click edits leave open pieces;
// Connect reverses the two lines so the dragged end meets the found one; double taps and the
// overlay's point budget; the Object tool's corner scale with and without a kept aspect.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/strokes/line_edit.h"
#include "tools/strokes/line_eraser.h"
#include "tools/strokes/recorded_lines.h"

namespace quoril {
namespace {

VStrokeData line_through(std::initializer_list<Vec2> points) {
  VStrokeData line;
  for (const Vec2& p : points) line.points.push_back(recorded_line_sample(p.x, p.y, 1.0f, {0, 0}, 0));
  return line;
}

VStrokeData straight_edit_line(Vec2 a, Vec2 b, int steps) {
  VStrokeData line;
  for (int i = 0; i <= steps; ++i) {
    const float f = float(i) / float(steps);
    line.points.push_back(recorded_line_sample(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), 1.0f, {0, 0}, 0));
  }
  return line;
}

const std::vector<BrushPreset> kLineEditBrushes = [] {
  BrushPreset brush = default_brush_preset();
  brush.size = 6;
  brush.scatter = 0;
  return std::vector<BrushPreset>{brush};
}();

VStrokeData drag(const VStrokeData& line, LineEditMode mode, std::uint32_t sample, Vec2 press, Vec2 pointer, float zoom,
                 float grab = 0, float range = 60) {
  return dragged_line(line, kLineEditBrushes, LineEditDragStart{mode, sample, press, grab, range}, pointer, zoom, std::nullopt);
}

// A document's auto-spacing entries reach the brushes its lines replay through, also when only
// a stretch of the table is made into presets; brushes without an entry keep it off.
TEST(LineBrushes, AutoSpacingEntriesSwitchOnTheBrushesTheyName) {
  const std::vector<BrushData> brushes(3);
  const std::vector<VectorAutoSpacingData> entries = {{2, 1.5f}, {0, 0.25f}};
  const auto all = line_brush_presets(brushes, entries);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[0].auto_spacing);
  EXPECT_EQ(all[0].auto_spacing_coefficient, 0.25f);
  EXPECT_FALSE(all[1].auto_spacing);
  EXPECT_TRUE(all[2].auto_spacing);
  EXPECT_EQ(all[2].auto_spacing_coefficient, 1.5f);
  const auto third = line_brush_presets(std::span(brushes).subspan(2, 1), entries, 2);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_TRUE(third[0].auto_spacing);
  EXPECT_EQ(third[0].auto_spacing_coefficient, 1.5f);
  EXPECT_FALSE(line_brush_presets(std::span(brushes).subspan(1, 1), entries, 1)[0].auto_spacing);
}

// A brush goes into a document's table with its auto-spacing: an equal brush with other
// auto-spacing is a brush of its own, and a new one with auto-spacing gets its entry. An
// opacity restyle keeps a line's auto-spacing; Apply Brush brings the applied brush's.
TEST(LineBrushes, BrushesKeepTheirAutoSpacingInTheDocumentsTable) {
  std::vector<BrushData> brushes(1);
  std::vector<VectorAutoSpacingData> spacing;
  EXPECT_EQ(intern_line_brush(brushes, spacing, BrushData{}, std::nullopt), 0u);
  EXPECT_EQ(intern_line_brush(brushes, spacing, BrushData{}, 1.5f), 1u);
  EXPECT_EQ(intern_line_brush(brushes, spacing, BrushData{}, 1.5f), 1u);
  EXPECT_EQ(intern_line_brush(brushes, spacing, BrushData{}, 9.0f), 2u);
  EXPECT_EQ(brushes.size(), 3u);
  EXPECT_EQ(spacing, (std::vector<VectorAutoSpacingData>{{1, 1.5f}, {2, 2.0f}}));
  EXPECT_EQ(line_brush_auto_spacing(spacing, 0), std::nullopt);
  EXPECT_EQ(line_brush_auto_spacing(spacing, 1), 1.5f);

  VStrokeSet set;
  set.strokes = {line_through({{0, 0}, {10, 0}}), line_through({{0, 5}, {10, 5}})};
  set.strokes[0].brush_index = 1;
  const std::vector<std::uint32_t> both = {0, 1};
  const auto faded = restyled_lines(set, both, LineRestyle{LineRestyleKind::Opacity, {}, 0.5f, std::nullopt}, brushes, spacing);
  EXPECT_EQ(line_brush_auto_spacing(spacing, faded[0].brush_index), 1.5f);
  EXPECT_EQ(line_brush_auto_spacing(spacing, faded[1].brush_index), std::nullopt);
  EXPECT_NE(faded[0].brush_index, faded[1].brush_index);
  const auto applied =
      restyled_lines(set, both, LineRestyle{LineRestyleKind::ApplyBrush, {1, 2, 3}, 0, BrushData{}, 0.5f}, brushes, spacing);
  EXPECT_EQ(applied[0].brush_index, applied[1].brush_index);
  EXPECT_EQ(line_brush_auto_spacing(spacing, applied[0].brush_index), 0.5f);
  EXPECT_TRUE(line_brush_presets(brushes, spacing)[applied[0].brush_index].auto_spacing);
}

TEST(LineEditDrag, WidthAndOpacityFollowTheViewRunAndComeBackAtThePress) {
  const VStrokeData line = straight_edit_line({0, 0}, {100, 0}, 10);
  struct Case {
    float zoom, run_view;  // view pixels right of the press
    float width;           // the picked point's width factor
  };
  // 120 view pixels double the width at any zoom; the factor stays within 0.02..20.
  for (const Case c : {Case{1, 120, 2}, Case{2, 120, 2}, Case{0.5f, 120, 2}, Case{1, -120, 0.5f}, Case{1, 0, 1},
                       Case{1, 1200, 20}, Case{1, -1200, 0.02f}}) {
    const Vec2 press{50, 0};
    const VStrokeData out = drag(line, LineEditMode::AdjustWidth, 5, press, {press.x + c.run_view / c.zoom, 0}, c.zoom);
    EXPECT_NEAR(out.points[5].size_factor, c.width, 1e-4f) << c.zoom << " " << c.run_view;
    EXPECT_EQ(out.points[4], line.points[4]);
  }
  // 240 view pixels span the whole opacity range; a drag is never cumulative.
  VStrokeData faded = line;
  faded.points[5].sample_5 = 0.5f;
  EXPECT_NEAR(drag(faded, LineEditMode::AdjustOpacity, 5, {50, 0}, {110, 0}, 1).points[5].sample_5, 0.75f, 1e-5f);
  EXPECT_NEAR(drag(faded, LineEditMode::AdjustOpacity, 5, {50, 0}, {50 - 60, 0}, 2).points[5].sample_5, 0.0f, 1e-5f);
  EXPECT_EQ(drag(faded, LineEditMode::AdjustOpacity, 5, {50, 0}, {50, 30}, 1), faded);
  // A point index past the line changes nothing.
  EXPECT_EQ(drag(line, LineEditMode::MovePoint, 40, {0, 0}, {9, 9}, 1), line);
}

TEST(LineEditDrag, MovePointLandsOnThePointerOrTheSnappedEnd) {
  const VStrokeData line = straight_edit_line({0, 0}, {100, 0}, 10);
  const VStrokeData moved = drag(line, LineEditMode::MovePoint, 3, {30, 0}, {31, 12}, 1);
  EXPECT_EQ(moved.points[3].x, 31);
  EXPECT_EQ(moved.points[3].y, 12);
  const VStrokeData snapped = dragged_line(line, kLineEditBrushes, LineEditDragStart{LineEditMode::MovePoint, 3, {30, 0}, 3, 60},
                                           {31, 12}, 1, Vec2{40, 20});
  EXPECT_EQ(snapped.points[3].x, 40);
  EXPECT_EQ(snapped.points[3].y, 20);
}

TEST(LineEditDrag, PinchPullsTheMiddleAndNeverTheEnds) {
  // A line shorter than twice the range, grabbed at its middle: the middle moves most.
  const VStrokeData line = straight_edit_line({0, 0}, {100, 0}, 10);
  const VStrokeData out = drag(line, LineEditMode::Pinch, 0, {50, 0}, {50, 20}, 1, 5.0f, 60);
  EXPECT_EQ(out.points.front(), line.points.front());
  EXPECT_EQ(out.points.back(), line.points.back());
  EXPECT_NEAR(out.points[5].y, 20.0f, 0.5f);
  for (std::size_t i = 1; i < 5; ++i) EXPECT_LT(out.points[i].y, out.points[i + 1].y) << i;
  // A one-sample line stays put.
  const VStrokeData dot = line_through({{10, 10}});
  EXPECT_EQ(drag(dot, LineEditMode::Pinch, 0, {10, 10}, {40, 40}, 1), dot);
}

TEST(LineEditPick, EndsAndPointsGoToTheStrictlyCloserAndSkipTheDraggedLine) {
  const std::vector<VStrokeData> lines{line_through({{0, 0}, {50, 0}}), line_through({{60, 0}, {100, 0}}),
                                       line_through({{55, 3}})};
  // 55 is 5 from both line 0's last and line 1's first: the earlier stays; one-sample lines never count.
  EXPECT_EQ(nearest_line_end(lines, {55, 0}, std::nullopt, 10), (LineEnd{0, false}));
  EXPECT_EQ(nearest_line_end(lines, {55, 0}, 0u, 10), (LineEnd{1, true}));
  EXPECT_EQ(nearest_line_end(lines, {55, 30}, std::nullopt, 10), std::nullopt);
  const std::vector<std::uint32_t> both{0, 1};
  const auto point = nearest_line_point(lines, both, {58, 1}, 10);
  ASSERT_TRUE(point);
  EXPECT_EQ(point->line, 1u);
  EXPECT_EQ(point->sample, 0u);
  // Only eligible lines are picked.
  EXPECT_FALSE(nearest_line_point(lines, std::vector<std::uint32_t>{0}, {100, 0}, 10));
  const auto place = nearest_line_place(lines, both, kLineEditBrushes, {25, 2}, 6);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->line, 0u);
  EXPECT_NEAR(place->param, 0.5f, 0.05f);
}

TEST(LineEditClicks, PiecesAreOpenAndShortLinesGoWhole) {
  VStrokeData closed = line_through({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
  closed.closed = true;
  const VStrokeData added = line_from_piece(closed, line_with_point_added(closed, kLineEditBrushes, 0.5f));
  EXPECT_EQ(added.points.size(), 5u);
  EXPECT_FALSE(added.closed);
  EXPECT_FALSE(added.starts_at_first);
  // Delete point: three samples keep two; two samples leave no line.
  const auto rest = line_without_point(line_through({{0, 0}, {10, 0}, {20, 0}}), 1);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->size(), 2u);
  EXPECT_FALSE(line_without_point(line_through({{0, 0}, {10, 0}}), 0));
  // Split in the middle gives two halves; at a very end nothing.
  const VStrokeData straight = straight_edit_line({0, 0}, {100, 0}, 10);
  const auto halves = line_split(straight, kLineEditBrushes, 5.0f);
  ASSERT_TRUE(halves);
  EXPECT_NEAR((*halves)[0].back().x, 50.0f, 0.01f);
  EXPECT_NEAR((*halves)[1].front().x, 50.0f, 0.01f);
  EXPECT_FALSE(line_split(straight, kLineEditBrushes, 0.0f));
  // A line ending on a repeated sample (the pen lifted where it stopped) keeps its own end.
  VStrokeData lifted = straight;
  lifted.points.push_back(lifted.points.back());
  lifted.points.back().pressure = 0;
  const auto lifted_halves = line_split(lifted, kLineEditBrushes, 5.0f);
  ASSERT_TRUE(lifted_halves);
  EXPECT_EQ((*lifted_halves)[1].back(), lifted.points.back());
  EXPECT_EQ((*lifted_halves)[1].size(), 7u);
  // So does what the Eraser leaves of it.
  const LineEraseOutcome erased = erase_lines_along(std::vector<VStrokeData>{lifted}, kLineEditBrushes, {20, 0}, {20, 0}, 3,
                                                    LineEraseMode::TouchedAreas);
  ASSERT_EQ(erased.lines.size(), 2u);
  EXPECT_EQ(erased.lines[1].points.back(), lifted.points.back());
  EXPECT_TRUE(erased.lines[1].ends_at_last);
  // Simplify drops the straight run's inner points, and a too small tolerance changes nothing.
  const auto fewer = line_simplified(straight, 1.5f);
  ASSERT_TRUE(fewer);
  EXPECT_EQ(fewer->size(), 2u);
  EXPECT_FALSE(line_simplified(line_through({{0, 0}, {10, 8}, {20, 0}}), 0.2f));
}

TEST(LineEditConnect, TheDraggedEndMeetsTheFoundEndAndTheJoinedLineKeepsItsPlace) {
  const std::vector<VStrokeData> lines{line_through({{0, 0}, {10, 0}}), line_through({{50, 0}, {40, 0}}),
                                       line_through({{0, 90}, {5, 90}})};
  // Line 1's first sample dragged onto line 0's last: line 1 reversed, then line 0 reversed.
  const auto joined = lines_connected(lines, LineEnd{1, true}, LineEnd{0, false});
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->size(), 2u);
  std::vector<float> xs;
  for (const VPoint& p : (*joined)[0].points) xs.push_back(p.x);
  EXPECT_EQ(xs, (std::vector<float>{40, 50, 10, 0}));
  EXPECT_EQ((*joined)[1], lines[2]);
  EXPECT_FALSE(lines_connected(lines, LineEnd{0, true}, LineEnd{0, false}));
}

TEST(LineEditTaps, PairsNeedQuickNearPressesAndAThirdStartsAgain) {
  struct Case {
    double gap;
    float distance;
    bool pair;
  };
  for (const Case c : {Case{0.3, 5, true}, Case{0.4, 5, false}, Case{0.3, 9, false}, Case{-1.0, 0, true}}) {
    std::optional<LineTap> last;
    EXPECT_FALSE(completes_double_tap(last, 10.0, {100, 100}));
    EXPECT_EQ(completes_double_tap(last, 10.0 + c.gap, {100 + c.distance, 100}), c.pair) << c.gap << " " << c.distance;
  }
  std::optional<LineTap> last;
  completes_double_tap(last, 1.0, {0, 0});
  EXPECT_TRUE(completes_double_tap(last, 1.1, {0, 0}));
  EXPECT_FALSE(completes_double_tap(last, 1.2, {0, 0}));
}

TEST(LineEditOverlay, ControlPointsShareABudgetOfFourThousand) {
  const std::vector<std::size_t> sizes{3000, 2000, 50, 10};
  const bool shown[] = {true, true, true, false};
  EXPECT_EQ(line_edit_point_counts(sizes, shown), (std::vector<std::size_t>{3000, 1000, 0, 0}));
  const bool second_only[] = {false, true, true, true};
  EXPECT_EQ(line_edit_point_counts(sizes, second_only), (std::vector<std::size_t>{0, 2000, 50, 10}));
}

// The Object tool's corner drag: the opposite corner holds; past it the lines mirror, but
// with Shift or the aspect lock (uniform) both factors stay equal and positive.
TEST(LineObjectDrag, ACornerScaleMirrorsUnlessUniform) {
  const StrokeBox box{10, 10, 50, 30};
  struct Case {
    Vec2 pointer;
    bool uniform;
    float a, e;
  };
  // The bottom right corner (2) from (50, 30); the top left (10, 10) holds.
  for (const Case c : {Case{{90, 50}, false, 2, 2}, Case{{90, 30}, false, 2, 1}, Case{{90, 30}, true, 1.8439f, 1.8439f},
                       Case{{-30, 30}, false, -1, 1}, Case{{10, 10}, true, 0.01f, 0.01f}}) {
    const LineDragAffine m = line_drag_affine(LineDragKind::Scale, 2, box, {50, 30}, c.pointer, c.uniform);
    EXPECT_NEAR(m.a, c.a, 1e-3f) << c.pointer.x << " " << c.uniform;
    EXPECT_NEAR(m.e, c.e, 1e-3f) << c.pointer.x << " " << c.uniform;
    EXPECT_NEAR(m.a * 10 + m.tx, 10, 1e-3f);
    EXPECT_NEAR(m.e * 10 + m.ty, 10, 1e-3f);
  }
  const LineDragAffine moved = line_drag_affine(LineDragKind::Move, 0, box, {20, 20}, {25, 12}, true);
  EXPECT_EQ(moved.a, 1);
  EXPECT_EQ(moved.tx, 5);
  EXPECT_EQ(moved.ty, -8);
}

}  // namespace
}  // namespace quoril
