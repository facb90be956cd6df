/*
 * Runs stacks of live effects over simple paths and checks the geometry that comes out. Effects
 * are chosen by a numeric kind: 0 waves, 1 twists, 2 displaces by a seed and 3 makes copies. The
 * whole stack is validated first, and disabled entries are not exempt from that.
 */
#include "vector/geometry/live_effects.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vector_geometry/geometry_fixtures.h"

namespace quoril {
namespace {

// Frequency defaults to 1 because a frequency of 0 is refused, even for a disabled effect.
AdvEffect effect(std::uint32_t kind, float amount, float frequency = 1, float angle = 0, std::uint16_t copies = 0,
                 std::uint32_t seed = 0, bool enabled = true) {
  AdvEffect e;
  e.kind = kind, e.amount = amount, e.frequency = frequency, e.angle = angle, e.copies = copies, e.seed = seed;
  e.enabled = enabled;
  return e;
}

TEST(LiveEffects, Table) {
  const std::vector<SubPath> sq = {test::square_path(0, 0, 100)};
  const Appearance look;
  // All nine effects are disabled and still count towards the limit of eight.
  EXPECT_EQ(apply_live_effects(sq, std::vector<AdvEffect>(9, effect(0, 0, 1, 0, 0, 0, false)), look).error(),
            "At most eight live effects can be stacked.");
  EXPECT_EQ(apply_live_effects(sq, std::vector{effect(0, 5, 0, 0, 0, 0, false)}, look).error(),
            "Live-effect parameters exceed their supported range.");

  const auto idle = apply_live_effects(sq, std::vector{effect(0, 0)}, look);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->geometry, sq) << "a Wave of amount 0 neither densifies nor moves";

  const auto r0 = apply_live_effects(sq, std::vector{effect(2, 3, 1, 0, 0, 0)}, look);
  const auto r1 = apply_live_effects(sq, std::vector{effect(2, 3, 1, 0, 0, 1)}, look);
  ASSERT_TRUE(r0 && r1);
  EXPECT_EQ(r0->geometry, r1->geometry) << "seed 0 acts as seed 1";
  // The square was densified before being displaced, so it has more than its 4 corners.
  EXPECT_GT(r0->geometry[0].anchors.size(), 4u);

  const auto copies = apply_live_effects(sq, std::vector{effect(3, 10, 1, 0, 3)}, look);
  ASSERT_TRUE(copies);
  // Three copies and the original make four. Each is 10 further along angle 0, so the last starts
  // at x = 30, and there is one item per subpath.
  ASSERT_EQ(copies->geometry.size(), 4u);
  EXPECT_EQ(copies->items.size(), 4u);
  EXPECT_EQ(copies->geometry[3].anchors[0].pos, (VectorPoint{30, 0}));

  // Twist: the corners (at distance R) stay; a point at R/2 turns by half the angle.
  const auto twisted = apply_live_effects(sq, std::vector{effect(1, 0, 1, 90)}, look);
  ASSERT_TRUE(twisted);
  // The match is exact: at distance R the turn has dropped to zero, so the corner may not drift at
  // all.
  bool corner_kept = false;
  for (const Anchor& a : twisted->geometry[0].anchors) corner_kept |= a.pos == VectorPoint{100, 100};
  EXPECT_TRUE(corner_kept);

  const auto wave = apply_live_effects(std::vector{test::polygon_path({{0, 0}, {100, 0}, {100, 10}}, false)},
                                       std::vector{effect(0, 5, 1)}, look);
  ASSERT_TRUE(wave);
  float max_y = 0;
  // The last edge climbs to y = 10 by itself, so anchors near x = 100 are left out to measure only
  // the wave.
  for (const Anchor& a : wave->geometry[0].anchors)
    if (a.pos[0] < 99) max_y = std::max(max_y, std::fabs(a.pos[1]));
  // The anchors merely sample the wave, so its crest of 5 may fall between two of them.
  EXPECT_NEAR(max_y, 5, 0.1);
}

}  // namespace
}  // namespace quoril
