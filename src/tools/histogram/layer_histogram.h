// The histogram an adjustment dialog shows for what it will change: the active layer's
// pixels (counted straight, transparent pixels left out) or its mask plane.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quoril {

// Luminance, red, green, blue; 256 counts each. The same type the Levels dialog's Auto reads
// (declared again here so this header stays light).
using LayerHistogram = std::array<std::array<std::uint32_t, 256>, 4>;

// Layer pixels as the tiles hold them (premultiplied in linear light, sRGB-encoded), width x
// height x 4 bytes, taken by value: they are made straight in place. Tables: luminance (0.299 R + 0.587 G + 0.114 B, truncated), red, green, blue;
// fewer than 4 bytes give empty tables.
LayerHistogram layer_pixel_histogram(std::vector<std::uint8_t> pixels);
// A mask plane (one byte per pixel): every table holds the same counts.
LayerHistogram mask_plane_histogram(std::span<const std::uint8_t> plane);

}  // namespace quoril
