#include "edit/selection_outline.h"

#include "edit/selection_mask.h"

namespace quoril {

std::vector<OutlineRun> selection_outline(const SelectionMask& mask, std::size_t max_runs) {
  std::vector<OutlineRun> runs;
  if (!mask.non_empty || !mask.selection_box || mask.selection_plane.size() != mask.width * mask.height) return runs;
  const PixelRect b = *mask.selection_box;
  auto inside = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || std::uint64_t(x) >= mask.width || std::uint64_t(y) >= mask.height) return false;
    return mask.selection_plane[std::uint64_t(y) * mask.width + std::uint64_t(x)] >= 128;
  };
  const auto x0 = std::int64_t(b.x0), x1 = std::int64_t(b.x1), y0 = std::int64_t(b.y0), y1 = std::int64_t(b.y1);
  // Horizontal edges: between row y - 1 and row y.
  for (std::int64_t y = y0; y <= y1 + 1 && runs.size() < max_runs; ++y) {
    std::int64_t start = -1;
    for (std::int64_t x = x0; x <= x1 + 1; ++x) {
      const bool edge = x <= x1 && inside(x, y - 1) != inside(x, y);
      if (edge && start < 0) start = x;
      if (!edge && start >= 0) {
        runs.push_back({std::uint32_t(start), std::uint32_t(y), std::uint32_t(x), std::uint32_t(y)});
        start = -1;
      }
    }
  }
  // Vertical edges: between column x - 1 and column x.
  for (std::int64_t x = x0; x <= x1 + 1 && runs.size() < max_runs; ++x) {
    std::int64_t start = -1;
    for (std::int64_t y = y0; y <= y1 + 1; ++y) {
      const bool edge = y <= y1 && inside(x - 1, y) != inside(x, y);
      if (edge && start < 0) start = y;
      if (!edge && start >= 0) {
        runs.push_back({std::uint32_t(x), std::uint32_t(start), std::uint32_t(x), std::uint32_t(y)});
        start = -1;
      }
    }
  }
  if (runs.size() > max_runs) runs.resize(max_runs);
  return runs;
}

}  // namespace quoril
