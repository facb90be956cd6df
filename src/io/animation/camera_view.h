// The 2-D camera of an exported frame: the composited canvas seen through the camera's pan,
// zoom and rotation, resampled in linear light (bilinear, supersampled when zoomed out) so a
// moving camera neither darkens edges nor shimmers. Where the view leaves the canvas the
// frame is transparent.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quoril {

struct CameraView {
  float centre_x = 0.5f;  // fractions of the canvas width and height
  float centre_y = 0.5f;
  float zoom = 1.0f;
  float rotation = 0.0f;  // radians
};

// Samples per side for a zoom: 1 from zoom 1 up, else ceil(1 / zoom) within 2..4 (the zoom
// is first clamped to 0.05..64).
std::uint32_t camera_supersampling(float zoom);

// A new straight-RGBA frame of the same size.
std::vector<std::uint8_t> render_animation_frame(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                 std::uint32_t height, const CameraView& camera);

}  // namespace quoril
