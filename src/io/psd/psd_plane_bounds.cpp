// Layer and mask planes kept within the bounds of what they show, and widened back to the
// canvas. A layer shows where its alpha is not zero (a transparent pixel's colour bytes are
// nothing the document keeps); a mask shows where it differs from the value all around it.
#include <algorithm>
#include <array>
#include <new>

#include "io/psd/psd_reader.h"

namespace quoril {

namespace {

struct ContentBox {
  std::uint32_t left, top, right, bottom;  // right and bottom exclusive; empty when left >= right
};

// The smallest box holding every pixel `shows` picks out, scanning rows from both ends.
template <class Shows>
ContentBox content_box(std::uint32_t width, std::uint32_t height, Shows shows) {
  ContentBox box{width, height, 0, 0};
  std::uint32_t top = 0;
  const auto row_span = [&](std::uint32_t y, std::uint32_t& first, std::uint32_t& last) {
    first = width;
    for (std::uint32_t x = 0; x < width; ++x)
      if (shows(std::size_t(y) * width + x)) {
        first = x;
        break;
      }
    if (first == width) return false;
    last = first;
    for (std::uint32_t x = width; x-- > first;)
      if (shows(std::size_t(y) * width + x)) {
        last = x;
        break;
      }
    return true;
  };
  std::uint32_t first = 0, last = 0;
  for (; top < height; ++top)
    if (row_span(top, first, last)) break;
  if (top == height) return box;
  box.top = top;
  box.left = first;
  box.right = last + 1;
  std::uint32_t bottom = height;
  while (bottom-- > top)
    if (row_span(bottom, first, last)) break;
  box.bottom = bottom + 1;
  box.left = std::min(box.left, first);
  box.right = std::max(box.right, last + 1);
  // Rows between: only their parts outside the box so far need looking at.
  for (std::uint32_t y = top + 1; y < bottom; ++y) {
    for (std::uint32_t x = 0; x < box.left; ++x)
      if (shows(std::size_t(y) * width + x)) {
        box.left = x;
        break;
      }
    for (std::uint32_t x = width; x-- > box.right;)
      if (shows(std::size_t(y) * width + x)) {
        box.right = x + 1;
        break;
      }
  }
  return box;
}

// The box's rows of a canvas plane of `bpp` bytes a pixel, in a plane of their own.
std::vector<std::uint8_t> cut_to_box(const std::vector<std::uint8_t>& plane, std::uint32_t width, const ContentBox& box,
                              std::size_t bpp) {
  const std::size_t w = box.right - box.left;
  std::vector<std::uint8_t> out(w * (box.bottom - box.top) * bpp);
  for (std::uint32_t y = box.top; y < box.bottom; ++y)
    std::copy_n(plane.data() + (std::size_t(y) * width + box.left) * bpp, w * bpp,
                out.data() + std::size_t(y - box.top) * w * bpp);
  return out;
}

// A plane of `bounds` placed on a canvas plane of `fill`.
std::vector<std::uint8_t> widen_to_canvas(const std::vector<std::uint8_t>& plane, const PsdPlaneBounds& b, std::uint32_t width,
                                std::uint32_t height, std::size_t bpp, std::uint8_t fill) {
  std::vector<std::uint8_t> out(std::size_t{width} * height * bpp, fill);
  for (std::uint32_t y = 0; y < b.height; ++y)
    std::copy_n(plane.data() + std::size_t(y) * b.width * bpp, std::size_t{b.width} * bpp,
                out.data() + (std::size_t(b.top + y) * width + b.left) * bpp);
  return out;
}

bool covers_canvas(const ContentBox& box, std::uint32_t width, std::uint32_t height) {
  return box.left == 0 && box.top == 0 && box.right == width && box.bottom == height;
}

PsdPlaneBounds plane_bounds_of(const ContentBox& box) {
  if (box.left >= box.right || box.top >= box.bottom) return {};
  return {box.left, box.top, box.right - box.left, box.bottom - box.top};
}

bool within_bounds(const std::optional<PsdPlaneBounds>& b, std::uint32_t x, std::uint32_t y) {
  return x >= b->left && y >= b->top && x - b->left < b->width && y - b->top < b->height;
}

}  // namespace

void crop_psd_mask(PsdMaskPlane& mask, std::uint32_t width, std::uint32_t height) {
  const std::size_t n = std::size_t{width} * height;
  if (mask.bounds || mask.plane.size() != n || n == 0) return;
  const auto& p = mask.plane;
  // The value around the content: the one most corners hold.
  const std::array<std::uint8_t, 4> corners{p[0], p[width - 1], p[n - width], p[n - 1]};
  std::uint8_t around = corners[0];
  for (const std::uint8_t c : corners)
    if (std::ranges::count(corners, c) > std::ranges::count(corners, around)) around = c;
  const ContentBox box = content_box(width, height, [&](std::size_t i) { return p[i] != around; });
  if (covers_canvas(box, width, height)) return;
  const PsdPlaneBounds b = plane_bounds_of(box);
  try {
    mask.plane = b.width ? cut_to_box(p, width, box, 1) : std::vector<std::uint8_t>{};
  } catch (const std::bad_alloc&) {
    return;  // kept whole: the plane it would have been cut from stays
  }
  mask.bounds = b;
  mask.outside = around;
}

void crop_psd_layer(PsdImportLayer& layer, std::uint32_t width, std::uint32_t height) {
  if (layer.mask) crop_psd_mask(*layer.mask, width, height);
  if (layer.painted_mask) crop_psd_mask(*layer.painted_mask, width, height);
  const std::size_t n = std::size_t{width} * height;
  if (layer.bounds || layer.pixels.size() != n * 4 || n == 0) return;
  const auto& p = layer.pixels;
  const ContentBox box = content_box(width, height, [&](std::size_t i) { return p[i * 4 + 3] != 0; });
  if (covers_canvas(box, width, height)) return;
  const PsdPlaneBounds b = plane_bounds_of(box);
  try {
    layer.pixels = b.width ? cut_to_box(p, width, box, 4) : std::vector<std::uint8_t>{};
  } catch (const std::bad_alloc&) {
    return;
  }
  layer.bounds = b;
}

bool widen_psd_mask(PsdMaskPlane& mask, std::uint32_t width, std::uint32_t height) {
  if (!mask.bounds) return true;
  try {
    mask.plane = widen_to_canvas(mask.plane, *mask.bounds, width, height, 1, mask.outside);
  } catch (const std::bad_alloc&) {
    return false;
  }
  mask.bounds.reset();
  mask.outside = 255;
  return true;
}

bool widen_psd_layer(PsdImportLayer& layer, std::uint32_t width, std::uint32_t height) {
  if (layer.mask && !widen_psd_mask(*layer.mask, width, height)) return false;
  if (layer.painted_mask && !widen_psd_mask(*layer.painted_mask, width, height)) return false;
  if (!layer.bounds) return true;
  try {
    layer.pixels = widen_to_canvas(layer.pixels, *layer.bounds, width, height, 4, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  layer.bounds.reset();
  return true;
}

std::uint64_t psd_layer_bytes(const PsdImportLayer& layer) {
  std::uint64_t n = layer.pixels.size();
  if (layer.later && layer.bounds) n += std::uint64_t{layer.bounds->width} * layer.bounds->height * 4;
  if (layer.mask) n += layer.mask->plane.size();
  if (layer.painted_mask) n += layer.painted_mask->plane.size();
  return n;
}

std::uint8_t psd_alpha_at(const PsdImportLayer& layer, std::uint32_t x, std::uint32_t y, std::uint32_t width) {
  if (!layer.bounds) {
    const std::size_t i = (std::size_t(y) * width + x) * 4 + 3;
    return i < layer.pixels.size() ? layer.pixels[i] : 0;
  }
  if (!within_bounds(layer.bounds, x, y)) return 0;
  return layer.pixels[((std::size_t(y) - layer.bounds->top) * layer.bounds->width + (x - layer.bounds->left)) * 4 + 3];
}

std::uint8_t psd_mask_at(const PsdMaskPlane& mask, std::uint32_t x, std::uint32_t y, std::uint32_t width) {
  if (!mask.bounds) {
    const std::size_t i = std::size_t(y) * width + x;
    return i < mask.plane.size() ? mask.plane[i] : 255;
  }
  if (!within_bounds(mask.bounds, x, y)) return mask.outside;
  return mask.plane[(std::size_t(y) - mask.bounds->top) * mask.bounds->width + (x - mask.bounds->left)];
}

}  // namespace quoril
