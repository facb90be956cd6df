// Color Lookup tables from .cube text (3D tables only). The adjustment keeps the text, never
// a parsed table: every consumer parses again. `build_color_lookup` is the one constructor
// of the record; it refuses oversized names, cubes and profiles and any text `parse_cube`
// refuses, with the parser's own sentence (which names the line).
#pragma once

#include "color/adjustments/color_lattice.h"
#include "records/fill_adjustment_records.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quoril {

inline constexpr std::uint32_t kCubeEdgeMax = 65;
inline constexpr std::size_t kCubeLineLimit = 4096;

struct CubeTable {
  std::vector<std::array<float, 3>> samples;  // red fastest, then green, then blue
  std::uint32_t edge = 0;
  std::array<float, 3> domain_min{0, 0, 0};
  std::array<float, 3> domain_max{1, 1, 1};
};

std::expected<CubeTable, std::string> parse_cube(std::span<const std::uint8_t> text);

std::expected<ColorLookupWire, std::string> build_color_lookup(
    std::string name, std::string file_name, std::vector<std::uint8_t> cube,
    std::optional<std::vector<std::uint8_t>> profile, bool dither, std::uint32_t data_order,
    std::uint32_t table_order);

// Re-validates a decoded record through `build_color_lookup`.
std::expected<void, std::string> check_color_lookup(const ColorLookupWire& lookup);

// Every Color Lookup among stored adjustment layers passes `build_color_lookup`; the first
// refusal is the document's decode error.
std::expected<void, std::string> check_color_lookups(
    const std::vector<AdjustmentLayerEntry>& adjustment_layers);

// The record a new Color Lookup layer starts with: the two-point identity cube.
ColorLookupWire identity_color_lookup();

// The lattice of a Color Lookup (tetrahedral interpolation of the table); a cube that does
// not parse gives the identity lattice.
ColorLattice build_color_lookup_lattice(const ColorLookupWire& lookup);

}  // namespace quoril
