/*
 * Checks where drawn polylines cross an editable path, how an open path is divided at those
 * crossings, and how a Bézier path is flattened to points within a budget. The positions from
 * subpath_polyline_crossings go straight into split_open_subpath_at, while collect_cut_points
 * gathers the crossings of several strokes into one ordered list with near duplicates dropped.
 */
#include "vector/geometry/path_crossings.h"

#include <gtest/gtest.h>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

TEST(PathCrossings, Table) {
  // Handles at thirds: the segment's parameter runs evenly, t = x / 100.
  SubPath line = test::polygon_path({{0, 0}, {100, 0}}, false);
  line.anchors[0].out_handle = {100.0f / 3, 0};
  line.anchors[1].in_handle = {200.0f / 3, 0};
  auto gesture_at = [](float x) { return std::vector<VectorPoint>{{x, -10}, {x, 10}}; };
  // The gestures at 3.01 and 96.99 lie just inside the accepted range, so float rounding does not
  // decide them. Each zigzag meets the line halfway along its legs: at 40.25 and 40.75, only 0.005
  // apart in t, which count as one, and at 41.25 and 43.75, 0.025 apart, which stay two.
  struct Case {
    const char* name;
    std::vector<VectorPoint> gesture;
    std::size_t crossings;
  } cases[] = {
      {"middle", gesture_at(50), 1},   {"t 0.02", gesture_at(2), 0},  {"t 0.98", gesture_at(98), 0},
      {"t 0.03", gesture_at(3.01f), 1}, {"t 0.97", gesture_at(96.99f), 1},
      {"zigzag too close", {{40, -10}, {40.5f, 10}, {41, -10}}, 1},
      {"zigzag apart", {{40, -10}, {42.5f, 10}, {45, -10}}, 2},
      {"parallel overlap", {{10, 0}, {90, 0}}, 0},
      {"one point", {{50, 0}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(subpath_polyline_crossings(line, c.gesture).size(), c.crossings) << c.name;

  const auto apart = subpath_polyline_crossings(line, std::vector<VectorPoint>{{40, -10}, {42.5f, 10}, {45, -10}});
  const auto pieces = split_open_subpath_at(line, apart);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_NEAR(pieces[0].anchors.back().pos[0], 41.25f, 0.3f);
  EXPECT_NEAR(pieces[1].anchors.back().pos[0], 43.75f, 0.3f);
  EXPECT_EQ(pieces[2].anchors.back().pos, (VectorPoint{100, 0}));

  // Without cuts the path comes back whole as the only piece, but a path of one anchor has no
  // segment and gives no piece.
  EXPECT_EQ(split_open_subpath_at(line, {}), std::vector{line});
  EXPECT_TRUE(split_open_subpath_at(test::polygon_path({{1, 1}}, false), {}).empty());

  // The corner (10, 10) moves to (20, 20), but the radius stays 5, since the transform does not
  // scale it.
  std::vector<SubPath> scaled{test::square_path(0, 0, 10, 5)};
  transform_subpaths_in_place(scaled, VectorTransform{2, 0, 0, 2, 0, 0});
  EXPECT_EQ(scaled[0].anchors[2].pos, (VectorPoint{20, 20}));
  EXPECT_EQ(scaled[0].anchors[2].corner_radius, 5.0f);
}

TEST(FlattenForLasso, BudgetsAndLimits) {
  BezPath two;
  two.move_to({0, 0});
  two.line_to({10, 0});
  two.close_path();
  two.move_to({20, 0});
  two.curve_to({22, 0}, {28, 0}, {30, 0});  // controls on the chord: only the end
  std::uint64_t budget = 1000;
  const auto points = flatten_path_to_polyline(two, budget);
  ASSERT_TRUE(points);
  // Closing the first sub-path adds no return point to (0, 0), and nothing in the list marks where
  // the second one starts.
  EXPECT_EQ(*points, (std::vector<Vec2d>{{0, 0}, {10, 0}, {20, 0}, {30, 0}}));

  // Both are the same curve: the cubic's controls lie two thirds of the way from each end to the
  // quad's control, so (50, 100) gives (33.3, 66.7) and (66.7, 66.7).
  BezPath quad, cubic;
  quad.move_to({0, 0});
  quad.quad_to({50, 100}, {100, 0});
  cubic.move_to({0, 0});
  cubic.curve_to({100.0 / 3, 200.0 / 3}, {200.0 / 3, 200.0 / 3}, {100, 0});
  std::uint64_t b1 = 1000, b2 = 1000;
  const auto from_quad = flatten_path_to_polyline(quad, b1), from_cubic = flatten_path_to_polyline(cubic, b2);
  ASSERT_TRUE(from_quad && from_cubic);
  ASSERT_EQ(from_quad->size(), from_cubic->size());
  for (std::size_t i = 0; i < from_quad->size(); ++i) EXPECT_NEAR(length((*from_quad)[i] - (*from_cubic)[i]), 0, 1e-9);

  // An empty path needs no points, so even a budget of zero is enough for it.
  std::uint64_t none = 0;
  EXPECT_TRUE(flatten_path_to_polyline(BezPath{}, none));
  EXPECT_EQ(flatten_path_to_polyline(two, none).error(),
            "The selected area contains too much geometry. Use Object Layers or a smaller lasso.");

  BezPath huge;
  huge.move_to({0, 0});
  huge.curve_to({1e9, 1e9}, {-1e9, 1e9}, {1, 0});
  std::uint64_t big = 10000000;
  EXPECT_EQ(flatten_path_to_polyline(huge, big).error(),
            "This curve requires too much subdivision. Select it in Object Layers.");
}

TEST(PathCrossings, CutPointsOfSeveralStrokes) {
  SubPath line = test::polygon_path({{0, 0}, {100, 0}, {200, 0}}, false);
  line.anchors[0].out_handle = {100.0f / 3, 0};
  line.anchors[1].in_handle = {200.0f / 3, 0};
  line.anchors[1].out_handle = {100 + 100.0f / 3, 0};
  line.anchors[2].in_handle = {100 + 200.0f / 3, 0};
  auto stroke_at = [](float x) { return std::vector<VectorPoint>{{x, -10}, {x, 10}}; };
  // In "nearly one place" the stroke at 51 comes first, yet 0.50 is kept, so points are put in
  // path order before close ones are dropped. In the chain, 0.515 goes because it is 0.015 from
  // 0.50, and 0.53 stays because it is 0.03 from it.
  struct Case {
    const char* name;
    std::vector<std::vector<VectorPoint>> strokes;
    std::vector<std::pair<std::uint64_t, float>> points;
  } cases[] = {
      {"nearly one place", {stroke_at(51), stroke_at(50)}, {{0, 0.50f}}},
      {"apart", {stroke_at(53), stroke_at(50)}, {{0, 0.50f}, {0, 0.53f}}},
      // Each point is held against the last one kept, not its neighbour.
      {"a chain", {stroke_at(50), stroke_at(51.5f), stroke_at(53)}, {{0, 0.50f}, {0, 0.53f}}},
      {"neighbouring segments", {stroke_at(103.5f), stroke_at(96.5f)}, {{0, 0.965f}, {1, 0.035f}}},
      {"a stroke of one point", {{{50, 0}}, {}}, {}},
      {"no strokes", {}, {}},
  };
  for (const Case& c : cases) {
    const auto got = collect_cut_points(c.strokes, line);
    // The sizes must agree before the loop, which indexes the expected points by the position in
    // the result.
    ASSERT_EQ(got.size(), c.points.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].segment, c.points[i].first) << c.name;
      EXPECT_NEAR(got[i].t, c.points[i].second, 0.002f) << c.name;
    }
  }
  EXPECT_TRUE(collect_cut_points(std::vector<std::vector<VectorPoint>>{stroke_at(50)}, test::polygon_path({{1, 1}}, false)).empty());
}

}  // namespace
}  // namespace quoril
