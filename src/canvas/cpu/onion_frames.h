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
inline constexpr Affine2x3 kIdentityAffine{1, 0, 0, 1, 0, 0};

// One cel a ghost shows: the layer's drawing exposed at the ghost frame, its keyed transform
// there (none when the identity), and whether it is the drawing the layer shows now (then
// its pixels come from the layer's own tiles).
struct GhostCel {
  std::uint64_t layer_id = 0;
  std::uint64_t cel_id = 0;
  std::optional<Affine2x3> transform;
  bool live = false;
  bool operator==(const GhostCel&) const = default;
};

struct DocumentLayers;
struct RenderItem;

// One ghost with the cels it shows: of the layers the composite shows (hidden folders'
// contents left out), in render order, each drawing that differs from the one the layer
// shows now, and for the pose ghost the active layer (and those following it) where its
// keyed transform differs.
struct OnionGhostCels {
  OnionGhost ghost;
  std::vector<GhostCel> cels;
};
// None when the onion skin ghosts no frame here; the ghosts that show no cel are left out.
std::optional<std::vector<OnionGhostCels>> onion_ghost_cels(const DocumentLayers& doc,
                                                            const std::vector<RenderItem>& list,
                                                            const AnimationInputs& a);

// Where one side's ghosts are shown: shifted, turned and scaled about the canvas centre.
struct GhostPlacement {
  float shift_x = 0, shift_y = 0, rotation = 0, scale = 1;
  bool operator==(const GhostPlacement&) const = default;
};
bool is_identity_placement(const GhostPlacement& p);
// Rotation and scale (clamped to 0.05..64) about the centre of a canvas, then the shift.
Affine2x3 placement_transform(const GhostPlacement& p, float canvas_width, float canvas_height);
bool is_identity_transform(const Affine2x3& t);
// The inverse, or the identity when the determinant is not finite or below 1e-12.
Affine2x3 invert_affine(const Affine2x3& t);
// `outer` after `inner`.
Affine2x3 compose_affine(const Affine2x3& outer, const Affine2x3& inner);

}  // namespace quoril
