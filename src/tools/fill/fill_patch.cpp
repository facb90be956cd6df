/*
 * Turns a fill mask into a coloured patch in two steps that share one canvas-sized region. The
 * first rewrites the mask in place and returns its new bounds; the second sizes and indexes the
 * patch by those bounds, so it has to run after. Both measure with a chamfer distance in which a
 * straight step costs 3 and a diagonal one 4, so m pixels read as 3 * m. The soft edge needs the
 * mask as it was before expansion, so that copy must be taken first.
 */
#include "tools/fill/fill_patch.h"

#include "color/paint/gradient.h"
#include "common/process_values.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace quoril {

namespace {

constexpr std::uint32_t kMaxExpand = 20;

// Coordinates passed in are relative to the crop; the row is widened to size_t before the
// multiplication, so the index of a large canvas does not wrap at 32 bits.
struct Crop {
  std::uint32_t x0, y0, w, h;
  std::size_t canvas(std::uint32_t x, std::uint32_t y, std::uint32_t cw) const {
    return std::size_t{y0 + y} * cw + x0 + x;
  }
};

}  // namespace

// The weights turn linear RGB into luminance. Premultiplied channels already carry alpha, so only
// the white showing through, 1 - a, is added; a fully transparent black pixel gives 1 and an
// opaque black one 0.
float pixel_lightness_over_white(const std::uint8_t* p, bool premultiplied) {
  const auto& lut = srgb_to_linear_table();
  const float l = 0.2126f * lut[p[0]] + 0.7152f * lut[p[1]] + 0.0722f * lut[p[2]];
  const float a = p[3] / 255.0f;
  return premultiplied ? std::min(1.0f, 1.0f - a + l) : 1.0f - a * (1.0f - l);
}

std::optional<RegionBounds> expand_fill_region(std::vector<std::uint8_t>& region, const RegionBounds& b,
                                               const FillSource& src, const FillPatchOptions& o) {
  if (o.expand == 0) return b;
  // Widened to 64 bits first, because the magnitude of the lowest int32 does not fit in an int32.
  const std::uint32_t m = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::abs(std::int64_t{o.expand})), kMaxExpand);
  const std::uint32_t cw = src.width, ch = src.height;
  // Keeps the region m + 2 pixels from each crop side that the canvas does not cut, so growth by m
  // stays inside.
  const std::uint32_t pad = m + 2;
  const std::uint32_t x0 = b.x0 > pad ? b.x0 - pad : 0, y0 = b.y0 > pad ? b.y0 - pad : 0;
  const std::uint32_t x1 = std::min(cw - 1, b.x1 + pad), y1 = std::min(ch - 1, b.y1 + pad);
  const Crop crop{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  const std::size_t n = std::size_t{crop.w} * crop.h;
  BytePlane local(n, 0);
  for (std::uint32_t y = 0; y < crop.h; ++y)
    for (std::uint32_t x = 0; x < crop.w; ++x) local[std::size_t{y} * crop.w + x] = region[crop.canvas(x, y, cw)];
  const std::uint32_t reach = 3 * m;
  const float click_light =
      pixel_lightness_over_white(src.pixels.data() + (std::size_t{src.y} * cw + src.x) * 4, src.premultiplied);
  auto light = [&](std::uint32_t x, std::uint32_t y) {
    return pixel_lightness_over_white(src.pixels.data() + crop.canvas(x, y, cw) * 4, src.premultiplied);
  };
  auto out = local;
  if (o.expand < 0) {
    BytePlane outside(n, 0);
    for (std::size_t i = 0; i < n; ++i) outside[i] = local[i] ? 0 : 1;
    const auto d = chamfer_distance_map(outside, crop.w, crop.h);
    for (std::uint32_t y = 0; y < crop.h; ++y) {
      for (std::uint32_t x = 0; x < crop.w; ++x) {
        const std::size_t i = std::size_t{y} * crop.w + x;
        if (!local[i]) continue;
        // The crop's sides act as if outside pixels lay just beyond them. With m = 1, reach is 3:
        // a pixel on the canvas border has edge 0, 3 > 3 fails and it is dropped, while edge 1
        // gives 6 and passes.
        const std::uint32_t edge = std::min({x, y, crop.w - 1 - x, crop.h - 1 - y});
        out[i] = (d[i] > reach && 3 * edge + 3 > reach) ? 1 : 0;
      }
    }
  } else if (o.expand_mode != 2) {
    const auto d = chamfer_distance_map(local, crop.w, crop.h);
    for (std::uint32_t y = 0; y < crop.h; ++y) {
      for (std::uint32_t x = 0; x < crop.w; ++x) {
        const std::size_t i = std::size_t{y} * crop.w + x;
        // With m = 2, reach is 6: two straight steps (6) are taken, a straight and a diagonal one
        // (7) are not, which rounds the corners.
        if (local[i] || d[i] > reach) continue;
        out[i] = (o.expand_mode == 0 || light(x, y) < click_light) ? 1 : 0;
      }
    }
  } else {
    // Under line: grow into dark line pixels toward the middle of the line, at most m deep.
    BytePlane line(n, 0);
    // The 0.06 margin keeps slight shading from counting as line: for a click on white (1.0), a
    // pixel has to be darker than 0.94.
    for (std::uint32_t y = 0; y < crop.h; ++y)
      for (std::uint32_t x = 0; x < crop.w; ++x)
        if (!local[std::size_t{y} * crop.w + x] && light(x, y) < click_light - 0.06f) line[std::size_t{y} * crop.w + x] = 1;
    BytePlane non_line(n, 0);
    for (std::size_t i = 0; i < n; ++i) non_line[i] = line[i] ? 0 : 1;
    // Filled pixels are non-line too, so depth counts from both sides of a stroke: five pixels
    // across read 3, 6, 9, 6, 3.
    const auto depth = chamfer_distance_map(non_line, crop.w, crop.h);
    std::deque<std::size_t> queue;
    for (std::uint32_t y = 0; y < crop.h; ++y) {
      for (std::uint32_t x = 0; x < crop.w; ++x) {
        const std::size_t i = std::size_t{y} * crop.w + x;
        if (!line[i] || depth[i] > reach) continue;
        const bool touches = (x > 0 && local[i - 1]) || (x + 1 < crop.w && local[i + 1]) ||
                             (y > 0 && local[i - crop.w]) || (y + 1 < crop.h && local[i + crop.w]);
        if (!touches) continue;
        out[i] = 1;
        queue.push_back(i);
      }
    }
    while (!queue.empty()) {
      const std::size_t i = queue.front();
      queue.pop_front();
      const std::uint32_t x = static_cast<std::uint32_t>(i % crop.w), y = static_cast<std::uint32_t>(i / crop.w);
      // n is one past the last index and marks a neighbour beyond the crop.
      const std::size_t next[4] = {x > 0 ? i - 1 : n, x + 1 < crop.w ? i + 1 : n, y > 0 ? i - crop.w : n,
                                   y + 1 < crop.h ? i + crop.w : n};
      for (const std::size_t j : next) {
        // Depth must rise strictly, so growth climbs to the middle of the stroke and does not
        // descend the far side: of 3, 6, 9, 6, 3 it takes the first three when m is 3 or more.
        if (j == n || !line[j] || out[j] || depth[j] <= depth[i] || depth[j] > reach) continue;
        out[j] = 1;
        queue.push_back(j);
      }
    }
  }
  for (std::uint32_t y = 0; y < crop.h; ++y)
    for (std::uint32_t x = 0; x < crop.w; ++x) region[crop.canvas(x, y, cw)] = out[std::size_t{y} * crop.w + x];
  return mask_bounds(region, cw, RegionBounds{x0, y0, x1, y1});
}

FillPatch build_fill_patch(std::vector<std::uint8_t>& region, const RegionBounds& b, const FillSource& src,
                           const FillPatchOptions& o, std::span<const std::uint8_t> soft_copy) {
  FillPatch patch;
  patch.bounds = b;
  const std::uint32_t w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1, cw = src.width;
  // Pixels outside the region keep these zeros and stay fully transparent.
  patch.rgba.assign(std::size_t{w} * h * 4, 0);
  BytePlane coverage(std::size_t{w} * h, 0);
  const bool whole = std::all_of(region.begin(), region.end(), [&](std::uint8_t v) { return v == region.front(); });
  if (o.anti_alias == 0 || whole) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        if (region[std::size_t{b.y0 + y} * cw + b.x0 + x]) coverage[std::size_t{y} * w + x] = 255;
  } else {
    // Distance to the nearest outside pixel over the bounds plus one pixel; the canvas border
    // does not count as outside.
    const float radius = static_cast<float>(std::min<std::uint8_t>(o.anti_alias, 3));
    const std::uint32_t pad = 4;
    const std::uint32_t x0 = b.x0 > pad ? b.x0 - pad : 0, y0 = b.y0 > pad ? b.y0 - pad : 0;
    const std::uint32_t x1 = std::min(cw - 1, b.x1 + pad), y1 = std::min(src.height - 1, b.y1 + pad);
    const std::uint32_t lw = x1 - x0 + 1, lh = y1 - y0 + 1;
    BytePlane outside(std::size_t{lw} * lh, 0);
    for (std::uint32_t y = 0; y < lh; ++y)
      for (std::uint32_t x = 0; x < lw; ++x)
        outside[std::size_t{y} * lw + x] = region[std::size_t{y0 + y} * cw + x0 + x] ? 0 : 1;
    const auto d = chamfer_distance_map(outside, lw, lh);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        if (!region[std::size_t{b.y0 + y} * cw + b.x0 + x]) continue;
        const float dist = d[std::size_t{b.y0 + y - y0} * lw + (b.x0 + x - x0)];
        // The ramp runs inward from the edge. An edge pixel has dist 3 and gives 0.5 / radius: at
        // radius 1 that is coverage 128 and the next pixel is full; at radius 3 the steps are
        // about 0.17, 0.5 and 0.83, full from the fourth pixel.
        const float c = std::clamp((dist / 3.0f - 1.0f + 0.5f) / radius, 0.0f, 1.0f);
        coverage[std::size_t{y} * w + x] = static_cast<std::uint8_t>(255.0f * c + 0.5f);
      }
    }
  }
  if (!soft_copy.empty()) {
    const auto soft = color_match_mask_in_rect(src.pixels, src.width, src.height, std::uint64_t{src.y} * cw + src.x,
                                               src.tolerance, src.premultiplied, src.sample, b, region, soft_copy);
    // The smaller value wins, so neither softening undoes the other. Pixels that only Expand added
    // are 0 in soft_copy and get 255 here, which leaves their coverage as it was.
    for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = std::min(coverage[i], soft[i]);
  }
  // A transparent fill gets the main colour with coverage as alpha, so the patch itself does not
  // tell clearing from painting.
  const bool ramp = o.gradient_fill && !o.transparent && o.gradient;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = std::size_t{y} * w + x;
      if (!region[std::size_t{b.y0 + y} * cw + b.x0 + x]) continue;
      std::uint8_t* p = patch.rgba.data() + i * 4;
      if (ramp) {
        // Runs from 0 at the left column of the bounds to 1 at the right one; a region one pixel
        // wide stays at 0 instead of dividing by zero.
        const float t = static_cast<float>(x) / static_cast<float>(std::max<std::uint32_t>(w - 1, 1));
        const auto c = sample_gradient(o.gradient->stops, o.main_color, t);
        p[0] = c[0];
        p[1] = c[1];
        p[2] = c[2];
        // Only alpha is scaled, as the patch is straight: coverage 128 with a stop alpha of 128
        // gives 64.
        p[3] = static_cast<std::uint8_t>(std::uint32_t{coverage[i]} * c[3] / 255);
      } else {
        p[0] = o.main_color[0];
        p[1] = o.main_color[1];
        p[2] = o.main_color[2];
        p[3] = coverage[i];
      }
    }
  }
  return patch;
}

}  // namespace quoril
