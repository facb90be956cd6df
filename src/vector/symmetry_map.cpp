/*
 * Maps a dab's position and direction to one of its symmetric copies by mirrors and turns about
 * the settings' centre. The copy count and the mapping take their sectors from the same helper, so
 * the indexes below the count match the copies the mapping produces. Nothing is kept between
 * calls.
 */
#include "vector/symmetry_map.h"
#include "common/numeric.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quoril {
namespace {


uint32_t radial_sectors(const SymmetrySettings& s) { return s.sectors < 3 ? 2u : s.sectors; }

// Mirror across the line through the centre at angle `line`.
SymmetricPoint mirror_across(const SymmetrySettings& s, float line, std::array<float, 2> p, float angle) {
  const float dx = p[0] - s.centre[0], dy = p[1] - s.centre[1];
  // A reflection doubles the line's angle, hence 2 * line: a line at 90 degrees sends offset (3,
  // 1) to (-3, 1).
  const float c = std::cos(2.0f * line), sn = std::sin(2.0f * line);
  return {{s.centre[0] + dx * c + dy * sn, s.centre[1] + dx * sn - dy * c}, 2.0f * line - angle, true};
}

SymmetricPoint rotate_about(const SymmetrySettings& s, float turn, SymmetricPoint p) {
  const float dx = p.position[0] - s.centre[0], dy = p.position[1] - s.centre[1];
  const float c = std::cos(turn), sn = std::sin(turn);
  return {{s.centre[0] + dx * c - dy * sn, s.centre[1] + dx * sn + dy * c}, p.angle + turn, p.mirrored};
}

}  // namespace

uint32_t symmetry_copy_count(const SymmetrySettings& s) {
  switch (s.mode) {
    case 1:
    case 2: return 2;
    case 3: return 4;
    case 4: return radial_sectors(s) * (s.mirror ? 2u : 1u);
    default: return 1;
  }
}

SymmetricPoint map_point_through_symmetry(const SymmetrySettings& s, uint32_t copy,
                                          std::array<float, 2> position, float angle) {
  const SymmetricPoint same{position, angle, false};
  if (copy == 0) return same;
  const float axis = s.axis_angle;
  switch (s.mode) {
    case 1: return mirror_across(s, axis + kPi / 2.0f, position, angle);
    case 2: return mirror_across(s, axis, position, angle);
    case 3:
      if (copy == 1) return mirror_across(s, axis + kPi / 2.0f, position, angle);
      if (copy == 2) return mirror_across(s, axis, position, angle);
      // The two mirrors in a row equal a half turn, so this copy is not mirrored.
      return rotate_about(s, kPi, same);
    case 4: {
      // The turn is worked out as (index * 2 pi) / sectors, in that order, so every caller's
      // copies land on the same float angles; only the kaleidoscope's second round mirrors.
      const uint32_t g = radial_sectors(s);
      const bool kaleidoscope = s.mirror != 0;
      const float turn = static_cast<float>(kaleidoscope ? copy % g : copy) * (2.0f * kPi) / static_cast<float>(g);
      if (!kaleidoscope || copy < g) return rotate_about(s, turn, same);
      // With 6 sectors copy 8 turns by 8 % 6 = 2 steps, 120 degrees. Turning before the mirror
      // would reverse the turn.
      return rotate_about(s, turn, mirror_across(s, axis, position, angle));
    }
    default: return same;
  }
}

float wrap_mirrored_angle(float angle) {
  float r = std::fmod(angle + kPi, 2.0f * kPi);
  // fmod keeps its input's sign: -3 pi / 2 leaves -pi / 2, becomes 3 pi / 2 here and returns pi /
  // 2.
  if (r < 0.0f) r += 2.0f * kPi;
  return r - kPi;
}

}  // namespace quoril
