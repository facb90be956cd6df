// The pixel clipboard of the raster modes: one record shared by every open document, filled
// by a copy from the selected layers (or from the active layer's mask) inside the selection,
// offered to other programs through the system clipboard, and refreshed from it before each
// paste. This file holds the record and the pixel arithmetic; reading layers, the system
// clipboard and the tiles stay with the caller, so everything here runs headless.
//
// Pixels are RGBA8 with straight (not premultiplied) alpha, sRGB, row-major.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/pixel_rect.h"

namespace quoril {

struct SelectionMask;

struct CopiedLayer {
  std::string name;
  std::vector<std::uint8_t> pixels;  // width x height x 4, the record's rectangle
};

struct PixelClipboard {
  std::vector<std::uint8_t> pixels;  // the flattened content
  std::vector<CopiedLayer> layers;   // empty, or two or more
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t x = 0;  // canvas position of the top-left pixel
  std::uint64_t y = 0;
};

// What the program last wrote to the system clipboard.
struct PublishedClipboardImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t hash = 0;
  friend bool operator==(const PublishedClipboardImage&, const PublishedClipboardImage&) = default;
};

// Past this many pixels a copy stays inside the program.
inline constexpr std::uint64_t kMaxSharedClipboardPixels = 8'300'000;
// A foreign image with a longer edge is refused.
inline constexpr std::uint64_t kMaxPastedImageEdge = 8192;

inline constexpr const char* kCopiedInsideOnlyTitle = "Copied inside Quoril only";
inline constexpr const char* kClipboardTooLargeTitle = "Clipboard image is too large";

// 64-bit FNV-1a over the bytes in order.
std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes);

// One selected layer read whole as a canvas-sized straight RGBA8 buffer.
struct LayerForCopy {
  std::string name;
  std::span<const std::uint8_t> straight_rgba;
};

// The selection box's pixels of each layer, alpha scaled by the coverage; layers without a
// written pixel are left out. None when the selection is empty, a buffer does not fit the
// canvas, or no layer contributed. Two or more contributions keep their layers and are
// flattened in list order.
std::optional<PixelClipboard> copy_layers_inside_selection(const SelectionMask& selection,
                                                           std::span<const LayerForCopy> layers);

// The layer mask inside the selection: grey = the mask value, alpha = the coverage. None
// when the selection is empty, the plane does not fit, or no pixel was written.
std::optional<PixelClipboard> copy_mask_inside_selection(const SelectionMask& selection,
                                                         std::span<const std::uint8_t> mask_plane);

// Lays `src` over `dst` (same size) with the straight-alpha over operator.
void composite_straight_over(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src);

// The width x height product, none when it overflows 64 bits.
std::optional<std::uint64_t> clipboard_pixel_count(std::uint64_t width, std::uint64_t height);
// The status detail when the record is too large to share; none when it may be published.
std::optional<std::string> too_large_to_share(const PixelClipboard& clip);

// An image read from the system clipboard. Its pixels are absent when the reader knew it
// without decoding: the program's own copy (named by its hash) or an image refused from its
// header.
struct ForeignImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgba;
  std::optional<std::uint64_t> hash;  // given by the reader; else computed from the pixels
};

struct ClipboardRefresh {
  bool go_on = false;                     // a paste may use the record as it now stands
  std::optional<std::string> notice_body;  // shown under kClipboardTooLargeTitle
};

// Decides what a paste uses: the program's own published copy keeps the record (its layers
// and position); any other well-formed image up to 8192 pixels an edge replaces it, centred
// on the canvas; a larger one stops the paste with a notice.
ClipboardRefresh refresh_pixel_clipboard(std::optional<PixelClipboard>& clip,
                                         std::optional<PublishedClipboardImage>& published,
                                         std::optional<ForeignImage> image, std::uint64_t canvas_width,
                                         std::uint64_t canvas_height);

// Writes one image into a canvas-sized straight RGBA8 scratch buffer the way a paste places
// it: at (x, y), or centred when it does not fit there; the rectangle it covers is zeroed
// first and transparent pixels stay zero. Returns the inclusive rectangle, none when the
// canvas or the buffer has no room.
std::optional<PixelRect> place_clipboard_pixels(std::span<std::uint8_t> scratch, std::uint64_t canvas_width,
                                                std::uint64_t canvas_height, std::uint64_t x, std::uint64_t y,
                                                std::uint64_t width, std::uint64_t height,
                                                std::span<const std::uint8_t> pixels);

// Fills the rectangle of a canvas-sized RGBA8 buffer with the erase coverage of the
// selection: alpha = the coverage (Delete Inside) or 255 - coverage (Delete Outside), so an
// erase that scales each pixel by 1 - alpha removes the selected (or unselected) part.
void selection_erase_coverage(const SelectionMask& selection, bool outside, std::span<std::uint8_t> scratch,
                              const PixelRect& rect);

// The mask erase: each value m with coverage s becomes ((255 - s) m + 127) / 255 (inside)
// or (s m + 127) / 255 (outside). False when nothing changed or the sizes differ.
bool erase_mask_plane(std::span<std::uint8_t> plane, std::span<const std::uint8_t> selection, bool outside);

}  // namespace quoril
