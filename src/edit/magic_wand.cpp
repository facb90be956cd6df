#include "edit/magic_wand.h"

#include <algorithm>

#include "edit/selection_shapes.h"

namespace quoril {

std::vector<std::uint16_t> region_chamfer_distance(std::span<const std::uint8_t> region, std::uint64_t width,
                                                   std::uint64_t height) {
  if (width == 0 || height == 0 || region.size() / width != height || region.size() % width != 0) return {};
  constexpr std::uint32_t kFar = 65535;
  std::vector<std::uint16_t> d(region.size());
  for (std::size_t i = 0; i < region.size(); ++i) d[i] = region[i] == 1 ? kFar : 0;
  auto relax = [&](std::uint64_t at, std::int64_t x, std::int64_t y, std::uint32_t step) {
    if (x < 0 || y < 0 || std::uint64_t(x) >= width || std::uint64_t(y) >= height) return;
    const std::uint32_t via = std::min<std::uint32_t>(kFar, d[std::uint64_t(y) * width + std::uint64_t(x)] + step);
    if (via < d[at]) d[at] = static_cast<std::uint16_t>(via);
  };
  for (std::int64_t y = 0; y < std::int64_t(height); ++y) {
    for (std::int64_t x = 0; x < std::int64_t(width); ++x) {
      const std::uint64_t at = std::uint64_t(y) * width + std::uint64_t(x);
      if (d[at] == 0) continue;
      relax(at, x - 1, y, 3);
      relax(at, x, y - 1, 3);
      relax(at, x - 1, y - 1, 4);
      relax(at, x + 1, y - 1, 4);
    }
  }
  for (std::int64_t y = std::int64_t(height) - 1; y >= 0; --y) {
    for (std::int64_t x = std::int64_t(width) - 1; x >= 0; --x) {
      const std::uint64_t at = std::uint64_t(y) * width + std::uint64_t(x);
      if (d[at] == 0) continue;
      relax(at, x + 1, y, 3);
      relax(at, x, y + 1, 3);
      relax(at, x + 1, y + 1, 4);
      relax(at, x - 1, y + 1, 4);
    }
  }
  return d;
}

void solidify_region_interior(std::span<const std::uint8_t> region, std::span<std::uint8_t> coverage,
                              std::uint64_t width, std::uint64_t height) {
  if (coverage.size() != region.size()) return;
  const auto d = region_chamfer_distance(region, width, height);
  for (std::size_t i = 0; i < d.size(); ++i)
    if (region[i] == 1 && d[i] >= 7) coverage[i] = 255;
}

void apply_magic_wand(SelectionSession& s, UndoHistory& h, std::span<const std::uint8_t> coverage,
                      bool region_found, SelectionCombine mode) {
  const auto snapshot = s.mask.selection_plane;
  if (region_found) {
    set_selection_shape(s.mask, coverage, mode, snapshot);
  } else {
    erase_selection_shape(s.mask);
    combine_selection_shape(s.mask, mode, snapshot);
  }
  push_selection_delta_undo(h, s.mask, snapshot);
  update_selection_anchor(s);
}

}  // namespace quoril
