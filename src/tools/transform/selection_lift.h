// What a Free Transform or Mesh Warp session lifts off a layer: the pixels inside the
// selection, partial selection bytes scaling them, read over the selection's bounds grown by
// one pixel and kept over their own bounds grown by one; and what stays behind, the layer with those pixels cut out. Pixels are the tiles'
// stored form (premultiplied linear light, sRGB-encoded bytes), canvas-sized and row-major.
#pragma once

#include "common/pixel_rect.h"
#include "tools/transform/transform_geometry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quoril {

struct LiftedPixels {
  PixelBox area;                   // the source image area, inclusive: the lifted pixels' bounds grown by one
  std::vector<std::uint8_t> lifted;  // over `area`
  std::optional<PixelBox> bounds;  // the lifted pixels' bounding box; none when nothing was lifted
  // The layer with the lifted part cut out, canvas-sized; empty when nothing stays behind.
  std::vector<std::uint8_t> background;
};

// Without a selection (an empty plane) the whole layer is lifted. The selection box bounds
// the plane's non-zero bytes; none with a plane means nothing is selected.
LiftedPixels lift_selected_pixels(std::vector<std::uint8_t> layer, std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> plane, const std::optional<PixelRect>& selection_box);

// The selection's coverage carried through a Free Transform's forward map (bilinear), so the
// selection lands where the pixels it lifted went: a canvas-sized plane, empty where nothing
// maps. `box` bounds the plane's non-zero bytes.
std::vector<std::uint8_t> transform_selection_plane(std::span<const std::uint8_t> plane, std::uint32_t width,
                                                    std::uint32_t height, const PixelRect& box, const Projective& forward);

// `over` laid over `under` with the premultiplied over operator in linear light, both in the
// stored form; the result replaces `under`.
void stored_over(std::uint8_t* under, const std::uint8_t* over);

}  // namespace quoril
