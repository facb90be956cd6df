// Tiling a pattern image over an RGBA8 buffer: scaled, offset, wrapping in both directions,
// with bilinear blending between pattern pixels. A pattern or placement outside the limits
// (pattern 1..8192 pixels a side with exactly width x height x 4 bytes, scale 1..1000 %,
// offsets of magnitude at most 1,000,000) leaves the buffer exactly as it was.
#pragma once

#include <cstdint>
#include <span>

namespace quoril {

struct PatternTile {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;  // same channel order as the output
};
struct PatternPlacement {
  double scale_percent = 100;
  double offset_x = 0;
  double offset_y = 0;
};

void fill_with_pattern_tile(std::span<std::uint8_t> out, std::uint32_t width, std::uint32_t height,
                            const PatternTile& pattern, const PatternPlacement& placement);

}  // namespace quoril
