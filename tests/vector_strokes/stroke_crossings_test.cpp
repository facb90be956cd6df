#include "brush/strokes/stroke_crossings.h"

#include <gtest/gtest.h>

#include "vector_strokes/stroke_fixtures.h"

namespace quoril {
namespace {

using test::at;
using test::line;

TEST(StrokeCrossings, LinesAgainstEachOther) {
  // Neither line has a point at the crossing, so it lies inside one piece of each.
  const VectorStroke across = line({at(0, 10), at(7, 10), at(20, 10)});
  const VectorStroke down = line({at(10, 0), at(10, 6), at(10, 20)});
  const VectorStroke parallel = line({at(0, 10), at(10, 10), at(30, 10)});
  const VectorStroke far = line({at(500, 0), at(600, 0)});
  struct Case {
    const char* name;
    const VectorStroke* searched;
    const VectorStroke* other;
    std::size_t crossings;
  };
  const Case cases[] = {
      {"across meets down", &across, &down, 1},
      {"down meets across", &down, &across, 1},
      {"parallel overlap", &across, &parallel, 0},
      {"bounds apart", &across, &far, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrossingBudget budget = kEraserCrossingBudget;
    const auto found = find_stroke_crossings(*c.searched, *c.other, CrossingMode::Other, budget);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), c.crossings);
  }
  CrossingBudget budget = kEraserCrossingBudget;
  const auto found = find_stroke_crossings(across, down, CrossingMode::Other, budget);
  const StrokePoint p = stroke_point_at(across, (*found)[0].param);
  EXPECT_NEAR(p.x, 10, 0.01);
  EXPECT_FLOAT_EQ((*found)[0].cover, 5 - 5 - 0.5f);  // equal widths, square crossing
  EXPECT_EQ(budget.crossings, kEraserCrossingBudget.crossings - 1);
}

TEST(StrokeCrossings, SelfCrossings) {
  // Out along one diagonal, back along the other: one pass through (10, 10) each way.
  const VectorStroke eight = line({at(0, 0), at(20, 20), at(20, 0), at(0, 20)});
  CrossingBudget budget = kEraserCrossingBudget;
  const auto found = find_stroke_crossings(eight, eight, CrossingMode::Self, budget);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(budget.crossings, kEraserCrossingBudget.crossings - 2);
  // Both are the same place, once on the way out and once on the way back.
  const StrokePoint out = stroke_point_at(eight, (*found)[0].param);
  const StrokePoint back = stroke_point_at(eight, (*found)[1].param);
  EXPECT_LT((*found)[0].param, 1);
  EXPECT_GT((*found)[1].param, 2);
  EXPECT_NEAR(out.x, back.x, 0.05);
  EXPECT_NEAR(out.y, back.y, 0.05);
  // Neighbouring pieces, and the pieces meeting at a closed line's closing point, never count.
  const VectorStroke square = line({at(0, 0), at(20, 0), at(20, 20), at(0, 20)}, true);
  budget = kEraserCrossingBudget;
  EXPECT_EQ(find_stroke_crossings(square, square, CrossingMode::Self, budget)->size(), 0u);
}

TEST(StrokeCrossings, CloseCrossingsMerge) {
  const StrokeArcTable table{{0, 1}, {0, 100}};
  std::vector<StrokeCrossing> three{{0.1f, 1}, {0.10004f, 3}, {0.10008f, 2}};
  merge_close_crossings(three, table);
  EXPECT_EQ(three, (std::vector<StrokeCrossing>{{0.1f, 3}}));
  std::vector<StrokeCrossing> apart{{0.1f, 1}, {0.1001f, 1}};
  merge_close_crossings(apart, table);
  EXPECT_EQ(apart.size(), 2u);

  // A line through a closed square's closing corner crosses the last and the first piece there:
  // one crossing at parameter 0.
  const VectorStroke square = line({at(0, 0), at(20, 0), at(20, 20), at(0, 20)}, true);
  const VectorStroke corner = line({at(-5, 5), at(0, 0), at(5, -5)});
  CrossingBudget budget = kEraserCrossingBudget;
  const auto found = find_stroke_crossings(square, corner, CrossingMode::Other, budget);
  ASSERT_TRUE(found.has_value());
  ASSERT_FALSE(found->empty());
  EXPECT_EQ(found->front().param, 0);
  EXPECT_LT(found->back().param, 3.9f);
}

TEST(StrokeCrossings, BudgetsAndShallowAngles) {
  VectorStroke long_line = line({});
  for (int i = 0; i < 70000; ++i) long_line.points.push_back(at(float(i), float(i % 2)));
  long_line = new_vector_stroke(long_line.points, 1, false, long_line.brush, {0, 0, 0}, 1);
  CrossingBudget budget = kEraserCrossingBudget;
  EXPECT_FALSE(find_stroke_crossings(long_line, long_line, CrossingMode::Self, budget).has_value());
  EXPECT_EQ(budget.pieces, kEraserCrossingBudget.pieces);  // refused before any work

  // A zigzag that crosses a line a thousand times runs out of crossings to pay for.
  VectorStroke zigzag = line({});
  for (int i = 0; i < 2000; ++i) zigzag.points.push_back(at(float(i) * 2, i % 2 ? 5.0f : -5.0f));
  zigzag = new_vector_stroke(zigzag.points, 1, false, zigzag.brush, {0, 0, 0}, 1);
  const VectorStroke rule = line({at(-1, 0), at(2000, 0), at(4001, 0)});
  budget = kEraserCrossingBudget;
  budget.crossings = 100;
  EXPECT_FALSE(find_stroke_crossings(rule, zigzag, CrossingMode::Other, budget).has_value());

  // Nearly parallel lines: the sine counts as 0.25, so the cover is 4 g - h - 0.5 at most.
  const VectorStroke flat = line({at(0, 0), at(50, 0), at(100, 0)}, false, 2);
  const VectorStroke shallow = line({at(0, -1), at(50, 0), at(100, 1)}, false, 2);
  budget = kEraserCrossingBudget;
  const auto found = find_stroke_crossings(flat, shallow, CrossingMode::Other, budget);
  ASSERT_TRUE(found.has_value());
  ASSERT_FALSE(found->empty());
  for (const StrokeCrossing& c : *found) EXPECT_FLOAT_EQ(c.cover, 4 * 1 - 1 - 0.5f);
  const VectorStroke wide = line({at(0, -1), at(50, 0), at(100, 1)}, false, 40);
  budget = kEraserCrossingBudget;
  const auto covered = find_stroke_crossings(flat, wide, CrossingMode::Other, budget);
  ASSERT_TRUE(covered.has_value());
  for (const StrokeCrossing& c : *covered) EXPECT_EQ(c.cover, 6);
}

}  // namespace
}  // namespace quoril
