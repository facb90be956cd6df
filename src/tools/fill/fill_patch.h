// The pixels a Fill Bucket click paints: the region (from fill_region.h) expanded, shrunk or
// extended under line art, given soft edges, and coloured with the main colour or the fill
// gradient, as a straight RGBA patch over the region's bounds. Pure CPU; the caller merges
// the patch into the target layers.
#pragma once

#include "common/rgb8.h"
#include "common/tool_gradient.h"
#include "tools/fill/fill_region.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

struct FillPatchOptions {
  std::int32_t expand = 0;        // pixels; the magnitude is used up to 20, negative shrinks
  std::uint8_t expand_mode = 0;   // 0 same distance, 1 keep only the darker margin, 2 under line
  std::uint8_t anti_alias = 0;    // 0 none, 1 weak, 2 middle, 3 strong
  bool soft_edge = false;         // blend into anti-aliased lines
  bool gradient_fill = false;
  bool transparent = false;       // clear the region instead of painting it
  Rgb8 main_color{0, 0, 0};
  const ToolGradient* gradient = nullptr;  // the fill gradient's stops (none: main colour)
};

// What the region computation used, so the soft edge and the line test read the same pixels.
struct FillSource {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  bool premultiplied = true;
  std::uint32_t x = 0, y = 0;  // the clicked pixel
  std::uint8_t tolerance = 0;
  std::uint8_t sample = 1;
};

struct FillPatch {
  RegionBounds bounds;
  BytePlane rgba;  // straight sRGB, (x1 - x0 + 1) x (y1 - y0 + 1) x 4
};

// Lightness of an RGBA8 pixel composited over white, 0..1. Layer pixels are premultiplied;
// the composite is straight.
float pixel_lightness_over_white(const std::uint8_t* rgba, bool premultiplied);

// Grows or shrinks `region` (canvas-sized) in place by the options' Expand; returns the new
// bounds, none when nothing is left.
std::optional<RegionBounds> expand_fill_region(std::vector<std::uint8_t>& region, const RegionBounds& bounds,
                                               const FillSource& src, const FillPatchOptions& options);

// The patch for a region. `soft_copy` is the region before Expand when the soft edge applies
// (empty otherwise).
FillPatch build_fill_patch(std::vector<std::uint8_t>& region, const RegionBounds& bounds, const FillSource& src,
                           const FillPatchOptions& options, std::span<const std::uint8_t> soft_copy);

}  // namespace quoril
