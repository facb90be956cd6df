#pragma once

// What the screen lays over the finished composite while a vector object is lifted by a drag.

#include <array>
#include <memory>
#include <vector>

namespace quoril {
namespace gpu {
class TextureView;
}

// The lifted object's picture when the screen lays it over the composite itself instead: its
// layer is the top of the visible stack, plain and fully opaque, so drawing the picture over
// the finished composite gives the same pixels as compositing it into the layer's tiles, and
// a frame of the drag then composites no tile at all. `view` is the canvas-sized picture
// (straight colour, sRGB bytes), `rect` the canvas pixels it holds the object in.
struct LiftedScreenPicture {
  std::shared_ptr<gpu::TextureView> view;
  std::array<float, 4> area;    // the canvas rectangle it covers: x0, y0, x1, y1
  std::array<float, 4> texels;  // the picture's part shown there, in texture coordinates
  // While the tiles under it are composited again, the canvas rectangles it shows in (x0, y0,
  // x1, y1); empty: all of it.
  std::vector<std::array<float, 4>> clips;
};

}  // namespace quoril
