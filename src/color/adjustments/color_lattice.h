// The 33 x 33 x 33 colour lattice of the colour-mixing adjustments. Entry (ri, gi, bi) sits
// at ri + 33*bi + 1089*gi (red fastest, then blue, green slowest). Lattice point k of an
// axis stands for the input k/32 of full scale (255*k/32 in byte units), which is where every
// lookup puts it, so each point is worked out at that exact input: a point worked out at the
// nearest byte instead is read a fraction of a level away from where it was computed, which
// stacks once per adjustment.
#pragma once

#include "records/fill_adjustment_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quoril {

inline constexpr std::size_t kLatticeSide = 33;
inline constexpr std::size_t kLatticePoints = kLatticeSide * kLatticeSide * kLatticeSide;

struct ColorLattice {
  // Each point's colour to the nearest byte, for 8-bit pixels.
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kLatticePoints * 3);
  // The same colours unrounded, in byte units, for the compositors, whose pixels fall between
  // the bytes: an identity lattice there is exactly its inputs, which bytes cannot hold.
  std::vector<float> levels = std::vector<float>(kLatticePoints * 3);
  bool operator==(const ColorLattice&) const = default;
};

constexpr std::size_t lattice_index(std::size_t ri, std::size_t gi, std::size_t bi) {
  return ri + kLatticeSide * bi + kLatticeSide * kLatticeSide * gi;
}
// The input a lattice point stands for, in byte units, and the byte nearest it.
constexpr double lattice_level(std::size_t k) { return 255.0 * static_cast<double>(k) / 32.0; }
constexpr std::uint8_t lattice_byte(std::size_t k) {
  return static_cast<std::uint8_t>((255 * k + 16) / 32);
}

// Sets the point whose first entry is at `at` to a colour in byte units, limited to 0..255.
void set_lattice_point(ColorLattice& out, std::size_t at, const std::array<double, 3>& levels);

ColorLattice identity_lattice();
ColorLattice hsl_lattice(const HslData& a);
ColorLattice black_white_lattice(const BlackWhiteData& a);
ColorLattice vibrance_lattice(const VibranceData& a);
ColorLattice photo_filter_lattice(const PhotoFilterData& a);
// Color Balance keeping each colour's lightness (Preserve Luminosity), which mixes the
// channels; without the flag its per-channel tables are exact and cheaper.
ColorLattice color_balance_lattice(const ColorBalanceData& a);
ColorLattice selective_color_lattice(const SelectiveColorData& a);
ColorLattice channel_mixer_lattice(const ChannelMixerData& a);

// Every pixel's colour from the lattice by tetrahedral interpolation (RGBA8, alpha untouched).
void apply_lattice(const ColorLattice& lattice, std::uint8_t* rgba, std::size_t pixels);

}  // namespace quoril
