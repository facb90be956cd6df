// Drawing symmetry: the settings a stroke carries and the mapping of one point (with its
// direction) to each of its symmetric copies. Copy 0 is always the point itself.
//
// Kinds: 0 off; 1 mirror across the line through the centre at axis_angle + 90 degrees; 2
// mirror across the line at axis_angle; 3 four-way (copy 1 as kind 1, copy 2 as kind 2,
// copy 3 the half turn); 4 radial with g = max(sectors, 2) rotated copies (sectors below 3
// count as 2), and with `mirror` on g more copies mirrored across the axis line first.
#pragma once

#include <array>
#include <cstdint>

namespace quoril {

struct SymmetrySettings {
  std::array<float, 2> centre{};
  float axis_angle = 0.0f;
  uint32_t sectors = 0;
  uint8_t mode = 0;
  uint8_t mirror = 0;
  uint8_t mirror_dab_shape = 0;
  bool operator==(const SymmetrySettings&) const = default;
};

// How many copies each dab has, itself included; modes above 4 count as off.
uint32_t symmetry_copy_count(const SymmetrySettings& s);

struct SymmetricPoint {
  std::array<float, 2> position{};
  float angle = 0.0f;
  bool mirrored = false;
};

SymmetricPoint map_point_through_symmetry(const SymmetrySettings& s, uint32_t copy,
                                          std::array<float, 2> position, float angle);

// The angle of a mirrored copy whose tip is turned over: wrapped into -pi..pi.
float wrap_mirrored_angle(float angle);

}  // namespace quoril
