/*
 * Checks how a width profile is read at a position along a path, and how the outline of a stroke
 * is built from it. The profile gives a factor on the stroke width, so the outline tests look at
 * distances from a straight line on y = 0, where half the width shows directly in y.
 */
#include "vector/geometry/variable_width.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

TEST(VariableWidth, ProfileFactorTable) {
  using P = std::vector<std::array<float, 2>>;
  struct Case {
    const char* name;
    P profile;
    float u, factor;
  } cases[] = {
      {"empty", {}, 0.3f, 1},
      {"single point", {{0.5f, 0.4f}}, 0.9f, 0.4f},
      {"between", {{1, 1}, {0, 0}}, 0.25f, 0.25f},
      {"capped", {{0, 3}}, 0.5f, 1.5f},
      {"non-finite points ignored", {{std::nanf(""), 0.2f}, {0.5f, 0.7f}}, 0.1f, 0.7f},
      {"only non-finite points", {{0, std::nanf("")}}, 0.1f, 1},
      {"NaN u is 0", {{0, 0.2f}, {1, 1}}, std::nanf(""), 0.2f},
  };
  // The "between" profile is listed from end to start and still gives 0.25 at 0.25, so callers
  // need not sort it.
  for (const Case& c : cases) EXPECT_NEAR(width_profile_factor_at(c.profile, c.u), c.factor, 1e-6) << c.name;
}

TEST(VariableWidth, OutlineTable) {
  const SubPath line = test::polygon_path({{0, 0}, {100, 0}}, false);
  const auto butt = variable_width_stroke_outline(line, kIdentityTransform, {}, 0, 10);
  ASSERT_EQ(butt.size(), 1u);
  for (const VectorPoint& p : butt[0]) EXPECT_NEAR(std::fabs(p[1]), 5, 1e-4);
  const auto round = variable_width_stroke_outline(line, kIdentityTransform, {}, 1, 10);
  EXPECT_GE(round[0].size(), butt[0].size() + 6);
  float max_x = 0;
  for (const VectorPoint& p : round[0]) max_x = std::max(max_x, p[0]);
  // The round cap adds half the width, 100 + 5; its polygon may fall slightly short of the true
  // arc.
  EXPECT_NEAR(max_x, 105, 0.2);
  const auto square = variable_width_stroke_outline(line, kIdentityTransform, {}, 2, 10);
  EXPECT_EQ(square[0].front()[0], -5.0f);
  const std::vector<std::array<float, 2>> big = {{0, 9}};
  const auto wide = variable_width_stroke_outline(line, kIdentityTransform, big, 0, 10);
  // Factor 9 is capped at 1.5, so half the width is 5 * 1.5 = 7.5.
  for (const VectorPoint& p : wide.at(0)) EXPECT_LE(std::fabs(p[1]), 7.5f + 1e-4f);
  // A closed path yields two rings, one for each side of the stroke.
  EXPECT_EQ(variable_width_stroke_outline(test::square_path(0, 0, 10), kIdentityTransform, {}, 1, 2).size(), 2u);
  EXPECT_TRUE(variable_width_stroke_outline(test::polygon_path({{3, 3}, {3, 3}, {3, 3}}, false), kIdentityTransform, {}, 0, 2).empty());
  EXPECT_TRUE(variable_width_stroke_outline(line, kIdentityTransform, {}, 0, std::nanf("")).empty());
}

}  // namespace
}  // namespace quoril
