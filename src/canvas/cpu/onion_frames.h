// Which frames an onion-skin composite ghosts, each with its tint, opacity and side: the
// nearest frames before and after the playhead (at most 12 a side, fading with distance),
// then the markers (fixed offsets, pinned frames, the active layer's last keyed pose).
#pragma once

#include "canvas/cpu/compositor_inputs.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quoril {

inline constexpr std::uint32_t kMaxGhostsPerSide = 12;

struct OnionGhost {
  std::uint32_t frame = 0;
  std::array<float, 3> tint{};
  float opacity = 0;
  bool is_before = false;
  bool is_pose = false;
};

// The onion opacity as used: clamped to 0.05..1 (NaN gives 0.05), so a damaged value
// cannot invert the falloff's clamp.
float usable_onion_opacity(float opacity);

// `pose_frame`: the greatest key frame of the active layer below the current frame.
std::vector<OnionGhost> onion_ghost_frames(const OnionSettings& onion,
                                           const std::vector<OnionMarker>& markers,
                                           std::uint32_t current,
                                           std::uint32_t frame_count,
                                           std::optional<std::uint32_t> pose_frame);

// Two-by-three affine, column-wise (a, b, c, d, tx, ty).
using Affine2x3 = std::array<float, 6>;
bool is_identity_transform(const Affine2x3& t);
// The inverse, or the identity when the determinant is not finite or below 1e-12.
Affine2x3 invert_affine(const Affine2x3& t);
// `outer` after `inner`.
Affine2x3 compose_affine(const Affine2x3& outer, const Affine2x3& inner);

}  // namespace quoril
