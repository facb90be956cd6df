// The drawing symmetry's copies: copy 0 is the sample itself, mirrors turn the angle over and
// say so, the four-way mode's extra copies are half turns, and the radial mode treats fewer
// than three sectors as two, with the kaleidoscope's second half mirrored.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vector/symmetry_map.h"

namespace quoril {
namespace {

constexpr float kSymPi = std::numbers::pi_v<float>;

SymmetrySettings symmetry_of(std::uint8_t mode, std::array<float, 2> centre, std::uint32_t sectors = 0,
                             bool kaleidoscope = false) {
  SymmetrySettings s;
  s.mode = mode;
  s.centre = centre;
  s.sectors = sectors;
  s.mirror = kaleidoscope ? 1 : 0;
  return s;
}

TEST(SymmetryMap, CopiesOfEachModeLandWhereTheyShould) {
  struct Case {
    SymmetrySettings s;
    std::uint32_t copy;
    std::array<float, 2> point;
    float angle;
    std::array<float, 2> at;
    float turned;
    bool mirrored;
  };
  const Case cases[] = {
      // Every mode gives copy 0 unchanged.
      {symmetry_of(3, {50, 50}), 0, {10, 20}, 0.7f, {10, 20}, 0.7f, false},
      {symmetry_of(4, {50, 50}, 6, true), 0, {10, 20}, 0.7f, {10, 20}, 0.7f, false},
      // Vertical about x = 100: left and right swap, the angle turns over.
      {symmetry_of(1, {100, 0}), 1, {130, 40}, 0.3f, {70, 40}, kSymPi - 0.3f, true},
      {symmetry_of(2, {0, 100}), 1, {40, 130}, 0.3f, {40, 70}, -0.3f, true},
      // Both: index 5 is still the half turn.
      {symmetry_of(3, {100, 100}), 5, {130, 140}, 0.2f, {70, 60}, 0.2f + kSymPi, false},
      // Radial with one sector behaves as two: a half turn.
      {symmetry_of(4, {100, 100}, 1), 1, {130, 100}, 0.0f, {70, 100}, kSymPi, false},
      // Six sectors: the second copy is 60 degrees on.
      {symmetry_of(4, {0, 0}, 6), 1, {10, 0}, 0.0f, {5, 8.660254f}, kSymPi / 3, false},
      // With the kaleidoscope copy 6 is the mirror of the sample across the axis.
      {symmetry_of(4, {0, 0}, 6, true), 6, {10, 5}, 0.25f, {10, -5}, -0.25f, true},
  };
  for (const Case& c : cases) {
    const SymmetricPoint m = map_point_through_symmetry(c.s, c.copy, c.point, c.angle);
    EXPECT_NEAR(m.position[0], c.at[0], 1e-4f) << int(c.s.mode) << " copy " << c.copy;
    EXPECT_NEAR(m.position[1], c.at[1], 1e-4f) << int(c.s.mode) << " copy " << c.copy;
    EXPECT_NEAR(m.angle, c.turned, 1e-5f) << int(c.s.mode) << " copy " << c.copy;
    EXPECT_EQ(m.mirrored, c.mirrored) << int(c.s.mode) << " copy " << c.copy;
  }
}

// The radial turn is (index * 2 pi) / sectors in single precision, which differs in the last
// bit from index * (2 pi / sectors) for copy 5 of 6; an index past the sectors without the
// kaleidoscope still only turns.
TEST(SymmetryMap, RadialTurnsAreWorkedOutInOneOrder) {
  const float two_pi = 2.0f * kSymPi;
  volatile float five = 5.0f, six = 6.0f;
  const float turn = five * two_pi / six;
  EXPECT_EQ(map_point_through_symmetry(symmetry_of(4, {0, 0}, 6), 5, {10, 0}, 0.0f).angle, turn);
  EXPECT_EQ(map_point_through_symmetry(symmetry_of(4, {0, 0}, 6, true), 11, {10, 0}, 0.0f).angle, turn)
      << "the mirrored half turns the same, from the mirrored angle 0";
  const SymmetricPoint past = map_point_through_symmetry(symmetry_of(4, {0, 0}, 6), 7, {10, 0}, 0.0f);
  EXPECT_FALSE(past.mirrored);
  EXPECT_NEAR(past.angle, 7.0f * two_pi / 6.0f, 1e-6f);
}

TEST(SymmetryMap, CopyCountsFollowTheMode) {
  EXPECT_EQ(symmetry_copy_count(symmetry_of(0, {})), 1u);
  EXPECT_EQ(symmetry_copy_count(symmetry_of(1, {})), 2u);
  EXPECT_EQ(symmetry_copy_count(symmetry_of(3, {})), 4u);
  EXPECT_EQ(symmetry_copy_count(symmetry_of(4, {}, 2)), 2u);
  EXPECT_EQ(symmetry_copy_count(symmetry_of(4, {}, 6)), 6u);
  EXPECT_EQ(symmetry_copy_count(symmetry_of(4, {}, 6, true)), 12u);
}

}  // namespace
}  // namespace quoril
