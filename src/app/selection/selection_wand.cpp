/*
 * Builds a selection mask for one click by flood filling from the seed and from its symmetric
 * copies, then merging the results. Each search writes two shared canvas-sized buffers: the soft
 * coverage, and a hard union of the regions found. The solid pass has to wait until the last
 * search is in, because it measures depth inside the union, so a seam between two touching regions
 * does not count as an edge.
 */
#include "app/selection/selection_wand.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/fill/fill_click_points.h"
#include "tools/fill/fill_region.h"
#include "vector/symmetry_map.h"

namespace quoril {

namespace {

// Deep inside the region (this many chamfer units from the outside) everything is selected.
constexpr std::uint32_t kSolidDistance = 7;

}  // namespace

WandCoverage magic_wand_coverage(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                 bool premultiplied, std::uint32_t seed_x, std::uint32_t seed_y,
                                 std::uint8_t tolerance, const FillRegionOptions& options,
                                 const SymmetrySettings& symmetry) {
  WandCoverage out;
  const std::size_t count = std::size_t{width} * height;
  // Bad input gives an empty coverage vector, whereas a search that finds nothing gives a
  // full-sized one of zeros.
  if (count == 0 || pixels.size() != count * 4 || seed_x >= width || seed_y >= height) return out;
  out.coverage.assign(count, 0);
  std::vector<std::uint8_t> region_all(count, 0);

  // One search from a seed: its soft coverage merged by the larger byte, its region added.
  auto search = [&](std::uint32_t sx, std::uint32_t sy) {
    std::vector<std::uint8_t> region;
    const auto bounds = flood_fill_region(region, pixels, width, height, sx, sy, tolerance, {}, options, premultiplied);
    if (region.size() != count) return;
    if (bounds) {
      out.found = true;
      const auto soft = color_match_mask_in_rect(pixels, width, height, std::uint64_t{sy} * width + sx, tolerance,
                                                 premultiplied, options.sample, *bounds, region, region);
      // The bounds are inclusive: x0 = 10 and x1 = 14 make rows of 5, so pixel (12, y0 + 1) reads
      // soft[1 * 5 + 2].
      const std::uint32_t rw = bounds->x1 - bounds->x0 + 1;
      for (std::uint32_t y = bounds->y0; y <= bounds->y1; ++y)
        for (std::uint32_t x = bounds->x0; x <= bounds->x1; ++x) {
          std::uint8_t& c = out.coverage[std::size_t{y} * width + x];
          // Taking the larger byte keeps the order of the searches from mattering where their
          // regions overlap.
          c = std::max(c, soft[std::size_t{y - bounds->y0} * rw + (x - bounds->x0)]);
        }
    }
    for (std::size_t i = 0; i < count; ++i)
      if (region[i] == 1) region_all[i] = 1;
  };

  // Each symmetric copy of the click searches once from its own pixel.
  for (const auto& [px, py] : symmetric_click_pixels(symmetry, seed_x, seed_y, width, height)) search(px, py);

  if (out.found) {
    std::vector<std::uint8_t> outside(count);
    for (std::size_t i = 0; i < count; ++i) outside[i] = region_all[i] != 1;
    const auto distance = chamfer_distance_map(outside, width, height);
    // Only pixels of the union are raised to 255; those nearer the outside keep their soft value.
    for (std::size_t i = 0; i < count; ++i)
      if (region_all[i] == 1 && distance[i] >= kSolidDistance) out.coverage[i] = 255;
  }
  return out;
}

}  // namespace quoril
