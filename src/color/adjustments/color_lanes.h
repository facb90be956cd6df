// Eight pixels at a time for the two colour maps that cost the most per pixel: the Hue /
// Saturation formula and the colour lattice. Each runs only where the processor has
// AVX2 and gives the very bytes of the per-pixel code (the same single-precision steps in the
// same order, no fused multiply-add); each returns how many leading pixels it did, a multiple
// of eight (0 without AVX2), and the caller does the rest one by one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoril {

struct ColorLattice;

// Hue shifted by `hue_turns` (within -1000..1000), saturation scaled by 1 + `saturation`,
// lightness moved by `lightness` towards white (above 0) or black (below); alpha is kept.
std::size_t hue_saturation_lanes(std::uint8_t* rgba, std::size_t pixels, float hue_turns, float saturation,
                                 float lightness);

// The lattice's colour for each pixel, interpolated in its cell's tetrahedron (apply_lattice).
std::size_t lattice_lanes(const ColorLattice& lattice, std::uint8_t* rgba, std::size_t pixels);

}  // namespace quoril
