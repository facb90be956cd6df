// The Magic Wand's coverage for one click: the region of matching colour found from the seed
// (and from each symmetric copy of it while drawing symmetry is on), soft by colour distance
// along its edge and solid deeper inside.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quoril {

struct FillRegionOptions;
struct SymmetrySettings;

struct WandCoverage {
  std::vector<std::uint8_t> coverage;  // width x height, 0..255
  bool found = false;                  // some search found a region
};

// `pixels` are width x height RGBA8 (premultiplied or straight); the seed lies on the canvas.
WandCoverage magic_wand_coverage(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                 bool premultiplied, std::uint32_t seed_x, std::uint32_t seed_y,
                                 std::uint8_t tolerance, const FillRegionOptions& options,
                                 const SymmetrySettings& symmetry);

}  // namespace quoril
