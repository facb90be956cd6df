// The parameter blocks and pass rectangles of the spatial filters that run over a 768 x 768
// window (a tile with its eight neighbours), shared by the GPU filter passes and the CPU
// reference. The window's valid rectangle (inclusive, window pixels) marks where canvas
// pixels are; no filter reads outside it.
#pragma once

#include "canvas/cpu/render_list.h"

#include <array>
#include <cstdint>

namespace quoril {

inline constexpr std::uint32_t kWindowSize = 768;

struct ValidRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};
ValidRect window_valid_rect(std::uint64_t tile_index, std::uint64_t tiles_across,
                            std::uint32_t canvas_width, std::uint32_t canvas_height);

struct ScissorRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScissorRect&) const = default;
};
inline constexpr ScissorRect kCentreScissor{256, 256, 256, 256};
// The horizontal blur pass also covers the rows within `margin` above and below the tile.
ScissorRect horizontal_blur_scissor(std::uint32_t margin);

// Twelve words each (48 bytes). The horizontal pass runs twice, for red and green and for
// blue and alpha (word 10: 0 or 1).
enum class BlurChannels : std::uint32_t { RedGreen = 0, BlueAlpha = 1 };
std::array<std::uint32_t, 12> gaussian_block(bool horizontal, float radius, std::uint32_t margin,
                                             const ValidRect& valid,
                                             BlurChannels channels = BlurChannels::RedGreen);
// Eight words each (32 bytes).
std::array<std::uint32_t, 8> motion_block(float angle_deg, std::uint32_t distance,
                                          const ValidRect& valid);
std::array<std::uint32_t, 8> median_block(float radius, const ValidRect& valid);
std::array<std::uint32_t, 8> sharpen_block(float amount, std::uint8_t threshold,
                                           std::uint8_t mode);

// The blur radius the Sharpen filter uses.
float sharpen_blur_radius(std::uint32_t radius_bits);
// The median neighbourhood radius sent to the shader: 1 or 2.
std::uint32_t median_send_radius(float radius);

}  // namespace quoril
