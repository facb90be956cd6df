/*
 * Works out how far each rectangle must move along x or y to be aligned or spread evenly, and
 * leaves the moving to the caller. Both entry points start from zero offsets, write one component
 * per item on the chosen axis, and pass the result through zero_non_finite. The spreading modes
 * visit items in the order of their positions but write through the sorted indices, so results
 * keep the input order. Spreading needs at least three items.
 */
#include "vector/geometry/align.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quoril {

namespace {

// Stable order of item indices by key under the total order of floats (NaN sorted apart).
std::vector<std::size_t> order_by(std::span<const float> keys) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // A plain less-than on floats is no valid sort order once a NaN is present, and stable_sort
    // requires one.
    return std::strong_order(keys[a], keys[b]) < 0;
  });
  return order;
}

void zero_non_finite(std::vector<AlignOffset>& offsets) {
  for (AlignOffset& o : offsets) {
    for (float& v : o) {
      if (!std::isfinite(v)) v = 0;
    }
  }
}

}  // namespace

std::vector<AlignOffset> distribute_spacing_offsets(std::span<const AlignRect> items, std::uint8_t axis,
                                                    SpacingMode spacing, float gap) {
  std::vector<AlignOffset> out(items.size(), AlignOffset{0, 0});
  // With fewer than three items there is nothing between the outer two to spread, so even a Fixed
  // gap moves nothing.
  if (items.size() < 3) return out;
  const std::size_t lo = axis == 0 ? 0 : 1, hi = lo + 2;
  std::vector<float> mins;
  for (const AlignRect& r : items) mins.push_back(r[lo]);
  const std::vector<std::size_t> order = order_by(mins);
  float start = INFINITY, end = -INFINITY, sizes = 0;
  for (const AlignRect& r : items) {
    if (r[lo] == r[lo]) start = std::min(start, r[lo]);
    if (r[hi] == r[hi]) end = std::max(end, r[hi]);
    const float size = r[hi] - r[lo];
    // An inverted or NaN extent counts as size zero here and again in the placement loop, so the
    // gap and the positions agree.
    sizes += size > 0 ? size : 0.0f;
  }
  // Equal shares out the space left inside the overall extent: x ranges 0-10, 20-30 and 50-60 give
  // (60 - 0 - 30) / 2 = 15, hence offsets 0, 5 and 0. The gap turns negative when the items are
  // too wide to fit. Fixed treats a negative or NaN gap as 0.
  const float step_gap = spacing == SpacingMode::Fixed ? (gap > 0 ? gap : 0.0f)
                                                        : (end - start - sizes) / float(items.size() - 1);
  float p = start;
  for (std::size_t i : order) {
    out[i][lo] = p - items[i][lo];
    const float size = items[i][hi] - items[i][lo];
    p += (size > 0 ? size : 0.0f) + step_gap;
  }
  zero_non_finite(out);
  return out;
}

std::vector<AlignOffset> alignment_offsets(std::span<const AlignRect> items, std::uint8_t mode,
                                           const AlignRect& ref) {
  std::vector<AlignOffset> out(items.size(), AlignOffset{0, 0});
  if (items.empty()) return out;
  switch (mode) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
      const std::size_t axis = mode < 3 ? 0 : 1, lo = axis, hi = axis + 2;
      // Mode 4, for example, gives axis 1 and edge 1, so vertical centres are matched.
      const int edge = mode % 3;  // 0 min, 1 centre, 2 max
      for (std::size_t i = 0; i < items.size(); ++i) {
        const AlignRect& r = items[i];
        out[i][axis] = edge == 0   ? ref[lo] - r[lo]
                       : edge == 2 ? ref[hi] - r[hi]
                                   : (ref[lo] + ref[hi]) / 2 - (r[lo] + r[hi]) / 2;
      }
      break;
    }
    case 6: case 7: {
      if (items.size() < 3) break;
      const std::size_t axis = mode == 6 ? 0 : 1;
      std::vector<float> centres;
      for (const AlignRect& r : items) centres.push_back((r[axis] + r[axis + 2]) / 2);
      const std::vector<std::size_t> order = order_by(centres);
      const float first = centres[order.front()], last = centres[order.back()];
      const float step = (last - first) / float(items.size() - 1);
      // The outer centres stay put and the others land on equal steps: centres 0, 10 and 40 give
      // step 20, so the middle item moves by +10.
      for (std::size_t t = 0; t < order.size(); ++t) out[order[t]][axis] = first + float(t) * step - centres[order[t]];
      break;
    }
    case 8: case 9:
      return distribute_spacing_offsets(items, mode == 8 ? 0 : 1, SpacingMode::Equal, 0);
    default:
      break;
  }
  zero_non_finite(out);
  return out;
}

}  // namespace quoril
