// The 33 x 33 x 33 colour lattice of the colour-mixing adjustments. Entry (ri, gi, bi) sits
// at ri + 33*bi + 1089*gi (red fastest, then blue, green slowest) and holds three bytes;
// lattice point k of an axis stands for the input byte (255*k + 16) / 32.
#pragma once

#include "records/fill_adjustment_records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quoril {

inline constexpr std::size_t kLatticeSide = 33;
inline constexpr std::size_t kLatticePoints = kLatticeSide * kLatticeSide * kLatticeSide;

struct ColorLattice {
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kLatticePoints * 3);
  bool operator==(const ColorLattice&) const = default;
};

constexpr std::size_t lattice_index(std::size_t ri, std::size_t gi, std::size_t bi) {
  return ri + kLatticeSide * bi + kLatticeSide * kLatticeSide * gi;
}
constexpr std::uint8_t lattice_byte(std::size_t k) {
  return static_cast<std::uint8_t>((255 * k + 16) / 32);
}

ColorLattice identity_lattice();
ColorLattice hsl_lattice(const HslData& a);
ColorLattice black_white_lattice(const BlackWhiteData& a);
ColorLattice vibrance_lattice(const VibranceData& a);
ColorLattice photo_filter_lattice(const PhotoFilterData& a);
ColorLattice selective_color_lattice(const SelectiveColorData& a);
ColorLattice channel_mixer_lattice(const ChannelMixerData& a);

// Trilinear lookup of every pixel's colour (RGBA8, alpha untouched), serially.
void apply_lattice(const ColorLattice& lattice, std::uint8_t* rgba, std::size_t pixels);

}  // namespace quoril
