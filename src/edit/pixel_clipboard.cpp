/*
 * Moves pixels between layers, masks, the clipboard record and a canvas-sized scratch buffer.
 * Copying crops to the selection box and puts the coverage into alpha, and several contributing
 * layers are also flattened into one image. Before a paste, the refresh step compares the system
 * image with what was last published to decide whether the record stays or is replaced; placement
 * then writes an image into the scratch buffer. The erase helpers work from the same selection
 * coverage.
 */
#include "edit/pixel_clipboard.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "edit/selection_mask.h"

namespace quoril {

namespace {

struct Box {
  std::uint64_t x0 = 0, y0 = 0, w = 0, h = 0;
};

// Converts the inclusive selection box into an origin and size, so columns 3 to 5 give a width of
// 3. An inverted box or one past the canvas yields none, which lets the copy loops index without
// further checks.
std::optional<Box> selection_box_of(const SelectionMask& s) {
  if (!s.non_empty || !s.selection_box) return std::nullopt;
  const PixelRect& b = *s.selection_box;
  if (b.x1 < b.x0 || b.y1 < b.y0 || b.x1 >= s.width || b.y1 >= s.height) return std::nullopt;
  return Box{b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1};
}

std::uint8_t scaled_alpha(std::uint32_t s, std::uint32_t a) {
  // round(s x a / 255), halves away from zero.
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (2 * s * a + 255) / 510));
}

}  // namespace

std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : bytes) {
    // The xor comes before the multiply; swapping them would give different hashes, which would no
    // longer match those made in FNV-1a order.
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

void composite_straight_over(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src) {
  // Rounded down to whole pixels of the shorter buffer.
  const std::size_t n = std::min(dst.size(), src.size()) / 4 * 4;
  for (std::size_t i = 0; i < n; i += 4) {
    // Besides saving work, this keeps the result alpha a above 0, so the division below is
    // defined.
    if (src[i + 3] == 0) continue;
    const double as = src[i + 3] / 255.0, ad = dst[i + 3] / 255.0;
    const double a = (1.0 - as) * ad + as;
    for (std::size_t c = 0; c < 3; ++c) {
      // Colours are weighted by their alpha and divided by the result's, because stored colours
      // are not premultiplied. Over an opaque 100, a source of 200 with alpha 51 gives 100 x 0.8 +
      // 200 x 0.2 = 120.
      const double v = std::round((dst[i + c] * ad * (1.0 - as) + src[i + c] * as) / a);
      dst[i + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
    dst[i + 3] = static_cast<std::uint8_t>(std::clamp(std::round(a * 255.0), 0.0, 255.0));
  }
}

std::optional<PixelClipboard> copy_layers_inside_selection(const SelectionMask& selection,
                                                           std::span<const LayerForCopy> layers) {
  const auto box = selection_box_of(selection);
  if (!box) return std::nullopt;
  const std::uint64_t cw = selection.width;
  const std::size_t canvas_bytes = selection.selection_plane.size() * 4;
  std::vector<CopiedLayer> parts;
  for (const LayerForCopy& layer : layers) {
    // One buffer of the wrong size refuses the whole copy, even if earlier layers already
    // contributed.
    if (layer.straight_rgba.size() != canvas_bytes) return std::nullopt;
    std::vector<std::uint8_t> out(box->w * box->h * 4, 0);
    bool written = false;
    for (std::uint64_t y = 0; y < box->h; ++y) {
      for (std::uint64_t x = 0; x < box->w; ++x) {
        const std::uint64_t at = (box->y0 + y) * cw + box->x0 + x;
        const std::uint8_t s = selection.selection_plane[at];
        const std::uint8_t* px = &layer.straight_rgba[at * 4];
        if (s == 0 || px[3] == 0) continue;
        std::uint8_t* o = &out[(y * box->w + x) * 4];
        o[0] = px[0];
        o[1] = px[1];
        o[2] = px[2];
        o[3] = scaled_alpha(s, px[3]);
        written = true;
      }
    }
    if (written) parts.push_back(CopiedLayer{layer.name, std::move(out)});
  }
  if (parts.empty()) return std::nullopt;
  PixelClipboard clip;
  clip.width = box->w;
  clip.height = box->h;
  clip.x = box->x0;
  clip.y = box->y0;
  // A lone contribution is already the flattened image, so its pixels are moved and the layer list
  // stays empty.
  if (parts.size() == 1) {
    clip.pixels = std::move(parts.front().pixels);
    return clip;
  }
  clip.pixels.assign(box->w * box->h * 4, 0);
  // Starts from transparent pixels and lays each part over the earlier ones, so later layers in
  // the list end up on top. The parts are moved into the record only afterwards.
  for (const CopiedLayer& part : parts) composite_straight_over(clip.pixels, part.pixels);
  clip.layers = std::move(parts);
  return clip;
}

std::optional<PixelClipboard> copy_mask_inside_selection(const SelectionMask& selection,
                                                         std::span<const std::uint8_t> mask_plane) {
  const auto box = selection_box_of(selection);
  if (!box || mask_plane.size() != selection.selection_plane.size()) return std::nullopt;
  std::vector<std::uint8_t> out(box->w * box->h * 4, 0);
  bool written = false;
  for (std::uint64_t y = 0; y < box->h; ++y) {
    for (std::uint64_t x = 0; x < box->w; ++x) {
      const std::uint64_t at = (box->y0 + y) * selection.width + box->x0 + x;
      const std::uint8_t s = selection.selection_plane[at];
      // Only the coverage decides whether a pixel is written; a mask value of 0 still copies as
      // black.
      if (s == 0) continue;
      std::uint8_t* o = &out[(y * box->w + x) * 4];
      o[0] = o[1] = o[2] = mask_plane[at];
      o[3] = s;
      written = true;
    }
  }
  if (!written) return std::nullopt;
  return PixelClipboard{std::move(out), {}, box->w, box->h, box->x0, box->y0};
}

std::optional<std::uint64_t> clipboard_pixel_count(std::uint64_t width, std::uint64_t height) {
  // Tests against the largest 64-bit value divided by width, so the product is never formed when
  // it would wrap. A zero width skips the division and gives 0.
  if (width != 0 && height > ~std::uint64_t{0} / width) return std::nullopt;
  return width * height;
}

std::optional<std::string> too_large_to_share(const PixelClipboard& clip) {
  const auto count = clipboard_pixel_count(clip.width, clip.height);
  // A count that overflowed falls through to the message as well. 3840 x 2160 = 8,294,400 pixels
  // still fits.
  if (count && *count <= kMaxSharedClipboardPixels) return std::nullopt;
  return fmt::format(
      "This selection is {}x{} pixels, past the size Quoril shares with other applications. Pasting inside "
      "Quoril works normally.",
      clip.width, clip.height);
}

ClipboardRefresh refresh_pixel_clipboard(std::optional<PixelClipboard>& clip,
                                         std::optional<PublishedClipboardImage>& published,
                                         std::optional<ForeignImage> image, std::uint64_t canvas_width,
                                         std::uint64_t canvas_height) {
  const ClipboardRefresh keep{clip.has_value(), std::nullopt};
  if (!image || image->width == 0 || image->height == 0) return keep;
  const auto count = clipboard_pixel_count(image->width, image->height);
  // The bound on the count keeps *count * 4 from wrapping before it is compared with the buffer
  // size.
  const bool whole = count && *count <= ~std::uint64_t{0} / 4 && image->rgba.size() == *count * 4;
  const std::optional<std::uint64_t> hash = image->hash ? image->hash
                                            : whole     ? std::optional(fnv1a_64(image->rgba))
                                                        : std::nullopt;
  // Tested before the edge limit, so the program's own copy is kept even when an edge exceeds that
  // limit, and before the pixel check, since a hash from the reader may come without pixels.
  if (hash && published && clip && *published == PublishedClipboardImage{image->width, image->height, *hash})
    return keep;
  if (image->width > kMaxPastedImageEdge || image->height > kMaxPastedImageEdge) {
    return {false, fmt::format("The image on the clipboard is {}x{} pixels. Quoril pastes images up to {} pixels "
                               "on either edge. Scale it down and copy it again.",
                               image->width, image->height, kMaxPastedImageEdge)};
  }
  // An image with missing or mismatched pixels changes nothing; the paste goes on if a record
  // already exists.
  if (!whole) return keep;
  PixelClipboard taken;
  taken.width = image->width;
  taken.height = image->height;
  // A 400 wide image on a 1000 wide canvas lands at 300; one at least as wide as the canvas starts
  // at 0.
  taken.x = canvas_width > image->width ? (canvas_width - image->width) / 2 : 0;
  taken.y = canvas_height > image->height ? (canvas_height - image->height) / 2 : 0;
  taken.pixels = std::move(image->rgba);
  clip = std::move(taken);
  // The published image described the replaced record. Left in place, it could match that older
  // image later and keep the wrong record.
  published.reset();
  return {true, std::nullopt};
}

std::optional<PixelRect> place_clipboard_pixels(std::span<std::uint8_t> scratch, std::uint64_t canvas_width,
                                                std::uint64_t canvas_height, std::uint64_t x, std::uint64_t y,
                                                std::uint64_t width, std::uint64_t height,
                                                std::span<const std::uint8_t> pixels) {
  if (canvas_width == 0 || canvas_height == 0 || width == 0 || height == 0) return std::nullopt;
  const auto canvas_pixels = clipboard_pixel_count(canvas_width, canvas_height);
  const auto image_pixels = clipboard_pixel_count(width, height);
  if (!canvas_pixels || !image_pixels || scratch.size() / 4 < *canvas_pixels || pixels.size() / 4 < *image_pixels)
    return std::nullopt;
  // Subtracting from the canvas size avoids overflow in x + width. Missing on one axis recentres
  // both: at x = 50, a width of 60 on a canvas of 100 moves to x = 20. An oversized image starts
  // at 0 and loses its right or bottom part.
  if (x > canvas_width || width > canvas_width - x || y > canvas_height || height > canvas_height - y) {
    x = canvas_width > width ? (canvas_width - width) / 2 : 0;
    y = canvas_height > height ? (canvas_height - height) / 2 : 0;
  }
  const PixelRect rect{std::min(x, canvas_width - 1), std::min(y, canvas_height - 1),
                       std::min(canvas_width, x + width) - 1, std::min(canvas_height, y + height) - 1};
  // Clearing the rectangle first matters because transparent source pixels are skipped below and
  // would otherwise leave old scratch content showing.
  for (std::uint64_t row = rect.y0; row <= rect.y1; ++row)
    std::fill_n(scratch.begin() + static_cast<std::ptrdiff_t>((row * canvas_width + rect.x0) * 4),
                (rect.x1 - rect.x0 + 1) * 4, std::uint8_t{0});
  for (std::uint64_t i = 0; i < height && y + i < canvas_height; ++i) {
    for (std::uint64_t j = 0; j < width && x + j < canvas_width; ++j) {
      const std::uint8_t* src = &pixels[(i * width + j) * 4];
      if (src[3] == 0) continue;
      std::copy_n(src, 4, &scratch[((y + i) * canvas_width + x + j) * 4]);
    }
  }
  return rect;
}

void selection_erase_coverage(const SelectionMask& selection, bool outside, std::span<std::uint8_t> scratch,
                              const PixelRect& rect) {
  // A buffer or rectangle that does not match the selection leaves the scratch untouched.
  if (scratch.size() != selection.selection_plane.size() * 4 || rect.x1 >= selection.width ||
      rect.y1 >= selection.height || rect.x1 < rect.x0 || rect.y1 < rect.y0)
    return;
  for (std::uint64_t y = rect.y0; y <= rect.y1; ++y) {
    for (std::uint64_t x = rect.x0; x <= rect.x1; ++x) {
      const std::uint64_t at = y * selection.width + x;
      const std::uint8_t s = selection.selection_plane[at];
      std::uint8_t* px = &scratch[at * 4];
      px[0] = px[1] = px[2] = 0;
      // Every pixel of the rectangle is written, including those with coverage 0, so nothing from
      // earlier use of the buffer remains there.
      px[3] = outside ? static_cast<std::uint8_t>(255 - s) : s;
    }
  }
}

bool erase_mask_plane(std::span<std::uint8_t> plane, std::span<const std::uint8_t> selection, bool outside) {
  if (plane.size() != selection.size()) return false;
  bool changed = false;
  for (std::size_t i = 0; i < plane.size(); ++i) {
    const std::uint32_t s = selection[i], m = plane[i];
    // Adding 127 rounds to nearest. Inside, s = 128 and m = 200 give (127 x 200 + 127) / 255 =
    // 100; s = 0 returns m exactly and s = 255 gives 0.
    const auto v = static_cast<std::uint8_t>(((outside ? s : 255 - s) * m + 127) / 255);
    changed = changed || v != plane[i];
    plane[i] = v;
  }
  return changed;
}

}  // namespace quoril
