// The built-in width profiles of a stroke and their taper, the inverse of an object
// transform, and small list helpers the object commands share.
//
// A width profile is a list of (position 0..1 along the path, width factor) points. Every
// preset point is full (factor 1) or thin (factor max(1 - taper, 0.02)).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "vector/vector_node.h"

namespace quoril {

using WidthProfile = std::vector<std::array<float, 2>>;

enum class WidthProfilePreset : std::uint8_t {
  TaperEnd = 0,
  TaperStart = 1,
  TaperBoth = 2,
  Bulge = 3,
  Wave = 4,
  Uniform = 255,
};
inline constexpr float kMinThinWidth = 0.02f;

// The preset's points at a taper amount (clamped to 0..1; non-finite reads as 1).
WidthProfile build_width_profile(WidthProfilePreset kind, float taper);

struct PresetMatch {
  WidthProfilePreset kind = WidthProfilePreset::Uniform;
  float taper = 1.0f;
};
// The preset whose positions and full points the points have (every value within 0.001, the
// thin points equal to each other) and the taper 1 - thin, clamped to 0..1; none for a
// custom profile.
std::optional<PresetMatch> match_width_profile_preset(const WidthProfile& points);

// Replaces the row's profile by the preset, keeping the taper the present profile has (1
// without a recognised preset); Uniform removes the profile.
void set_width_profile_preset(WidthProfilePreset kind, AppearanceItem& row);
// Rebuilds the row's preset with a new taper; a uniform or custom profile stays as it is.
void set_width_profile_taper(AppearanceItem& row, float taper);

// None when the transform is singular (|det| < 1e-12).
std::optional<VectorTransform> invert_affine_2d(const VectorTransform& t);

// Adds one to the id's count when an id is given.
void count_id(std::map<std::uint64_t, std::uint64_t>& counts, std::optional<std::uint64_t> id);

// The largest element count of either list times 8 (the bytes of its ids); none when both
// lists are empty.
template <typename A, typename B, typename CountA, typename CountB>
std::optional<std::uint64_t> largest_list_size(const std::vector<A>& a, const std::vector<B>& b, CountA count_a,
                                               CountB count_b) {
  std::optional<std::uint64_t> largest;
  for (const A& x : a) largest = std::max(largest.value_or(0), std::uint64_t(count_a(x)) * 8);
  for (const B& x : b) largest = std::max(largest.value_or(0), std::uint64_t(count_b(x)) * 8);
  return largest;
}

}  // namespace quoril
