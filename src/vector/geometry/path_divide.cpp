/*
 * Builds a planar division one operand at a time: each new area splits the regions found so far
 * into the part it covers and the part it doesn't, then adds what nothing covered before. The
 * source lists gathered on the way drive the grouping that follows. Trim and crop pick one source
 * index as the key for each region they keep, and regions sharing a key are united into one area.
 */
#include "vector/geometry/path_divide.h"

#include <algorithm>
#include <map>

namespace quoril {

std::vector<DividedRegion> divide_paths(std::span<const BooleanOperand> operands) {
  std::vector<DividedRegion> regions;
  ContourList covered;
  for (std::size_t k = 0; k < operands.size(); ++k) {
    // The operand's own fill rule is applied just once, here; the result can then be read as
    // non-zero in all later overlays.
    const ContourList p =
        flatten_shapes(overlay_contours(operands[k].contours, {}, OverlayRule::SubjectOnly, operands[k].rule));
    // k still advances past an operand without area, so sources keep the caller's indices.
    if (p.empty()) continue;
    std::vector<DividedRegion> next;
    next.reserve(regions.size() * 2 + 1);
    for (const DividedRegion& r : regions) {
      for (OverlayShape& shape : overlay_contours(r.contours, p, OverlayRule::Intersection, FillRule::NonZero)) {
        DividedRegion inside{std::move(shape), r.sources};
        // k grows with each pass, so appending it keeps sources ascending.
        inside.sources.push_back(k);
        next.push_back(std::move(inside));
      }
      for (OverlayShape& shape : overlay_contours(r.contours, p, OverlayRule::Difference, FillRule::NonZero)) {
        next.push_back({std::move(shape), r.sources});
      }
    }
    // Must run before covered takes in p, or the difference would be empty and the area that only
    // k covers would be lost.
    for (OverlayShape& shape : overlay_contours(p, covered, OverlayRule::Difference, FillRule::NonZero)) {
      next.push_back({std::move(shape), {k}});
    }
    covered = flatten_shapes(overlay_contours(covered, p, OverlayRule::Union, FillRule::NonZero));
    regions = std::move(next);
  }
  return regions;
}

ContourList union_region_shapes(std::span<const DividedRegion* const> regions) {
  ContourList acc;
  for (const DividedRegion* r : regions) {
    acc = flatten_shapes(overlay_contours(acc, r->contours, OverlayRule::Union, FillRule::NonZero));
  }
  return flatten_shapes(overlay_contours(acc, {}, OverlayRule::SubjectOnly, FillRule::NonZero));
}

namespace {

GroupedRegions union_grouped_regions(const std::map<std::size_t, std::vector<const DividedRegion*>>& groups) {
  GroupedRegions out;
  for (const auto& [key, members] : groups) {
    ContourList area = union_region_shapes(members);
    if (!area.empty()) out.emplace_back(key, std::move(area));
  }
  return out;
}

}  // namespace

GroupedRegions trim_regions(std::span<const DividedRegion> regions) {
  std::map<std::size_t, std::vector<const DividedRegion*>> groups;
  for (const DividedRegion& r : regions) {
    if (r.sources.empty()) continue;
    // The highest covering index wins: a region with sources {0, 2} goes to operand 2.
    groups[*std::max_element(r.sources.begin(), r.sources.end())].push_back(&r);
  }
  return union_grouped_regions(groups);
}

GroupedRegions crop_regions(std::span<const DividedRegion> regions, std::size_t operand_count) {
  const std::size_t top = operand_count == 0 ? 0 : operand_count - 1;
  std::map<std::size_t, std::vector<const DividedRegion*>> groups;
  for (const DividedRegion& r : regions) {
    if (std::find(r.sources.begin(), r.sources.end(), top) == r.sources.end()) continue;
    bool found = false;
    std::size_t key = 0;
    // The key is the highest source below the top operand. With three operands, {0, 1, 2} goes to
    // 1, while {2} alone has no key and is dropped.
    for (std::size_t s : r.sources) {
      if (s != top && (!found || s > key)) key = s, found = true;
    }
    if (found) groups[key].push_back(&r);
  }
  return union_grouped_regions(groups);
}

}  // namespace quoril
