// Comic panels written into a finished picture, as the page looks: each panel's fill under the
// artwork, paper outside every panel, and the border lines on top, all blended in linear
// light. Exports do it when asked to and document thumbnails always do. The outlines are
// rasterised with cairo (anti-aliased, non-zero fill, mitred strokes).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "document/layers.h"

namespace quoril {

using PanelPoint = std::array<float, 2>;

// The corners of the rotated rectangle: top-left, top-right, bottom-right, bottom-left of the
// unrotated rectangle turned about its centre (either corner order of the panel is allowed).
std::array<PanelPoint, 4> panel_corners(const Panel& p);

struct PanelPixelBox {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PanelPixelBox&) const = default;
};
// The pixels the scaled panel covers, widened by `margin` and cut to the image; none when empty.
std::optional<PanelPixelBox> panel_pixel_bounds(const Panel& p, float scale, float margin, std::uint32_t width,
                                                std::uint32_t height);

// A w x h anti-aliased coverage mask of the panels (non-zero rule), the corners scaled and then
// shifted by (-ox, -oy); none without panels, with an empty size, or when the rasteriser
// cannot make a surface that large.
std::optional<std::vector<std::uint8_t>> panel_coverage_mask(std::span<const Panel> panels, float scale, float ox,
                                                             float oy, std::uint32_t w, std::uint32_t h);

// Paper colour packed as R | G << 8 | B << 16.
inline constexpr std::uint32_t kWhitePaper = 0xFFFFFF;

// Writes the panels into a straight, sRGB-encoded RGBA8 image (rows of width x 4 bytes) in
// place. An empty size or a buffer shorter than the image changes nothing.
void burn_panels_into_image(std::span<std::uint8_t> image, std::uint32_t width, std::uint32_t height,
                            std::span<const Panel> panels, float scale, float min_border_width, std::uint32_t paper);

}  // namespace quoril
