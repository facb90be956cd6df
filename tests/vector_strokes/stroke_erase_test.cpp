/*
 * Checks erasing parts of a stroke by parameter intervals. Intervals are sorted, merged and
 * clamped to the stroke, their complement gives the stretches to keep, and each kept stretch
 * becomes a run of points. Lengths in pixels come from an arc table built from the stroke, which
 * converts both ways between parameter and distance.
 */
#include "brush/strokes/stroke_erase.h"

#include <gtest/gtest.h>

#include "brush/strokes/stroke_edits.h"
#include "vector_strokes/stroke_fixtures.h"

namespace quoril {
namespace {

using test::at;
using test::line;

TEST(StrokeErase, IntervalsOfAnOpenLine) {
  const VectorStroke s = line({at(0, 0), at(10, 0), at(20, 0), at(30, 0), at(40, 0)});
  struct Case {
    const char* name;
    std::vector<ParamInterval> erase;
    std::size_t runs;
    // Holds what was really removed, which can exceed the request: leftovers too short to be a
    // line are erased too. Here one parameter unit is 10 px, so 0.075 units, 0.75 px, survive
    // while 0.69 px do not.
    std::vector<ParamInterval> removed;
  };
  const Case cases[] = {
      {"nothing", {}, 1, {}},
      {"overlapping pair", {{1.35f, 2.0f}, {1.2f, 1.4f}}, 2, {{1.2f, 2.0f}}},
      {"gap within the join distance", {{1.0f, 1.00005f}, {1.0001f, 2}}, 2, {{1.0f, 2}}},
      // 0.069 of a 10 px segment leaves 0.69 px: too short to be a line.
      {"short stretch between", {{0.5f, 1.2f}, {1.269f, 2.5f}}, 2, {{0.5f, 2.5f}}},
      {"long enough stretch", {{0.5f, 1.2f}, {1.275f, 2.5f}}, 3, {{0.5f, 1.2f}, {1.275f, 2.5f}}},
      {"everything", {{-1, 9}}, 0, {{0, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StrokeEraseResult r = erase_stroke_intervals(s, c.erase);
    EXPECT_EQ(r.runs.size(), c.runs);
    ASSERT_EQ(r.removed.size(), c.removed.size());
    for (std::size_t i = 0; i < c.removed.size(); ++i) {
      EXPECT_NEAR(r.removed[i].start, c.removed[i].start, 1e-4);
      EXPECT_NEAR(r.removed[i].end, c.removed[i].end, 1e-4);
    }
  }
  // With nothing to erase, the run equals a cut over the full range, 0 to 4.
  EXPECT_EQ(erase_stroke_intervals(s, {}).runs[0], *stroke_points_between(s, 0, 4));
}

// Parameters 0 and 4 are the same corner. Erasing 1.5 to 2.5 leaves 0 to 1.5 and 2.5 to 4, which
// must come back as one run starting at 2.5, or the stroke would gain a break at its seam.
TEST(StrokeErase, ClosedLineJoinsAcrossItsSeam) {
  const VectorStroke square = line({at(0, 0), at(20, 0), at(20, 20), at(0, 20)}, true);
  const std::vector<ParamInterval> erase{{1.5f, 2.5f}};
  const StrokeEraseResult r = erase_stroke_intervals(square, erase);
  ASSERT_EQ(r.runs.size(), 1u);
  const auto tail = *stroke_points_between(square, 2.5f, 4);
  const auto head = *stroke_points_between(square, 0, 1.5f);
  EXPECT_EQ(r.runs[0].size(), tail.size() + head.size() - 1);  // the corner at the seam once
  EXPECT_EQ(r.runs[0].front(), tail.front());
  EXPECT_EQ(r.runs[0].back(), head.back());
  EXPECT_EQ(r.removed, (std::vector<ParamInterval>{{1.5f, 2.5f}}));
}

TEST(StrokeErase, IntervalArithmetic) {
  const std::vector<ParamInterval> shuffled{{3, 4}, {0.5f, 1}, {0.9f, 1.5f}, {-0.0f, 0.2f}};
  // Both variants must agree, on input with disorder, overlap and a negative zero.
  EXPECT_EQ(sort_and_merge_intervals(shuffled), sort_and_merge_intervals_owned(shuffled));
  const std::vector<ParamInterval> merged{{0.5f, 1.5f}, {3, 4}};
  EXPECT_EQ(sort_and_merge_intervals(merged), merged);
  // The complement is taken within 0 to 5, so it includes the stretches before the first and after
  // the last interval.
  EXPECT_EQ(complement_param_intervals(merged, 5), (std::vector<ParamInterval>{{0, 0.5f}, {1.5f, 3}, {4, 5}}));
  EXPECT_EQ(complement_param_intervals({}, 3), (std::vector<ParamInterval>{{0, 3}}));
}

TEST(StrokeErase, ArcLengthTable) {
  const VectorStroke s = line({at(0, 0), at(10, 0), at(20, 0), at(30, 0)});
  const StrokeArcTable t = build_stroke_arc_table(s);
  EXPECT_EQ(arc_length_at_param(t, -1), 0);
  // Parameters out of range clamp: -1 gives 0 and 10 gives the full 30.
  EXPECT_NEAR(arc_length_at_param(t, 10), 30, 1e-4);
  EXPECT_NEAR(arc_length_at_param(t, 1), 10, 1e-3);
  // Going to a length and back must return the same parameter.
  for (float s_ : {0.3f, 1.0f, 2.7f}) EXPECT_NEAR(param_at_arc_length(t, arc_length_at_param(t, s_)), s_, 1e-4);
  EXPECT_EQ(arc_length_at_param(build_stroke_arc_table(line({})), 1), 0);
}

}  // namespace
}  // namespace quoril
