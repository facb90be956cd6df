// The region a Fill Bucket or Magic Wand click selects: the pixels whose colour lies within a
// tolerance of the clicked colour, connected to the click or anywhere on the canvas, with
// optional gap closing. Also the colour test itself, the soft coverage of a fill's edge and a
// 3-4 chamfer distance map.
//
// Everything works on one RGBA8 buffer of the whole canvas (width x height x 4 bytes, rows
// top to bottom) and on byte masks of width x height; nothing here touches the document.
// Layer pixels are premultiplied (linear light, stored sRGB-encoded); the composite is
// straight colour: the `premultiplied` flag tells them apart.
//
// Colours are compared in Oklab, composited over mid-grey and over white, so a transparent
// pixel never matches an opaque one of any colour.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/pixel_resize.h"  // BytePlane

namespace quoril {

// Canvas-sized scratch planes live in huge pages: a fresh 64 MiB plane then costs a few dozen
// page faults instead of sixteen thousand, which on a virtual machine outweighed the fill.
using DistancePlane = std::vector<std::uint16_t, UninitializedAllocator<std::uint16_t>>;

// The pixel tests of a gap-closing fill. A pixel within the gap threshold of line art (its
// distance at most `threshold`) sits in a possible gap; the sets are byte planes of one flag
// per pixel, and an empty span is the empty set.
struct GapFillPixels {
  std::span<const std::uint8_t> fillable;
  std::span<const std::uint16_t> distance;
  std::uint32_t threshold = 0;
};

// Whether the fill may step onto pixel i: it must be fillable, and a near-line pixel must not
// be sealed off (an empty sealed set never blocks).
inline bool fill_may_enter(std::size_t i, const GapFillPixels& px, std::span<const std::uint8_t> sealed) {
  if (!px.fillable[i]) return false;
  return !(px.distance[i] <= px.threshold && !sealed.empty() && sealed[i]);
}

// The region a pixel joins, 0 for none: a near-line pixel belongs only when it is a core pixel
// or admitted (an empty set admits nothing); any other fillable pixel takes its label, or 1
// without labels.
inline std::uint8_t fill_region_label(std::size_t i, const GapFillPixels& px, std::span<const std::uint8_t> core,
                                      std::span<const std::uint8_t> admitted, std::span<const std::uint8_t> labels) {
  if (!px.fillable[i]) return 0;
  if (px.distance[i] <= px.threshold && !(!core.empty() && core[i]) && !(!admitted.empty() && admitted[i])) return 0;
  return labels.empty() ? 1 : labels[i];
}

struct FillRegionOptions {
  std::uint32_t close_gap = 0;  // gap size in pixels, 0 = off
  std::uint8_t sample = 1;      // below 2: the clicked pixel; s: the (2 floor(s/2) + 1)^2 window
  bool contiguous = true;
  bool wall_canvas_edge = false;  // gap closing counts the canvas border as line art
};

// Inclusive pixel rectangle.
struct RegionBounds {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const RegionBounds&) const = default;
};

using Lab = std::array<float, 3>;

struct FillSeed {
  std::span<const std::uint8_t> restriction;  // empty: none
  std::span<const std::uint8_t> pixels;
  Lab seed_lab_grey{};
  Lab seed_lab_white{};
  std::uint32_t seed_rgba = 0;
  float tolerance_sq = 0;
  bool premultiplied = false;
  bool exact_allowed = true;
  bool seed_opaque = false;
};

// The state of one contiguous fill: the memoised colour test per pixel (0 untested, 1 no,
// 2 yes, 3 filled while a fill runs), switching to one parallel pass over the canvas after
// width x height / 64 tests. Once that pass has run (`complete`), the fill goes on over whole
// machine words of the cache. Move-only: `cache` may point into `owned`.
struct FillMatchCache {
  bool parallel_allowed = false;
  bool complete = false;
  std::uint64_t threshold = 0;
  std::span<std::uint8_t> cache;
  BytePlane owned;  // huge pages: a fresh canvas-sized cache costs few page faults
  std::uint64_t tests = 0;
  FillSeed seed;
  std::uint32_t width = 0, height = 0;

  FillMatchCache() = default;
  FillMatchCache(FillMatchCache&&) = default;
  FillMatchCache& operator=(FillMatchCache&&) = default;
  FillMatchCache(const FillMatchCache&) = delete;
  FillMatchCache& operator=(const FillMatchCache&) = delete;
};

// r(t)^2 with r(t) = (e^(0.04 t) - 1) / (e^4 - 1), t clamped to 0..100.
float fill_tolerance_sq(std::uint32_t tolerance);

FillSeed build_fill_seed(std::span<const std::uint8_t> pixels, std::uint64_t seed_index, std::uint32_t tolerance,
                         std::span<const std::uint8_t> restriction, bool premultiplied, std::uint32_t width,
                         std::uint32_t height, std::uint8_t sample);

struct LabPair {
  Lab grey, white;
};
LabPair pixel_oklab_pair(const FillSeed& seed, std::uint64_t index);
bool pixel_matches_fill_seed(const FillSeed& seed, std::uint64_t index);
// One byte per canvas pixel, 1 = matches; split over the worker pool on large canvases.
BytePlane fill_match_map(const FillSeed& seed, std::uint32_t width, std::uint32_t height);

// `storage` (width x height bytes), when given, holds the cache in place of a fresh plane,
// sparing a canvas-sized allocation; a scanline fill may then write its region over it.
FillMatchCache make_fill_match_cache(const FillSeed& seed, std::uint32_t width, std::uint32_t height,
                                     std::span<std::uint8_t> storage = {});
bool cached_fill_match(FillMatchCache& cache, std::uint64_t index);

// The 4-connected scanline fill from (x, y). Every byte of `region` (width x height, the
// cache's canvas) is written: 1 inside the fill, 0 elsewhere. Filled pixels are marked in the
// cache while the fill runs; on return the cache holds match values only again, unless the
// region was written over it.
std::optional<RegionBounds> scanline_flood_fill(std::span<std::uint8_t> region, FillMatchCache& cache,
                                                std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                                std::uint32_t y);

// Fills `region` (resized to width x height and cleared) and returns its bounds; none when
// the click is outside the canvas or nothing matches.
std::optional<RegionBounds> flood_fill_region(std::vector<std::uint8_t>& region, std::span<const std::uint8_t> pixels,
                                              std::uint32_t width, std::uint32_t height, std::uint64_t x,
                                              std::uint64_t y, std::uint8_t tolerance,
                                              std::span<const std::uint8_t> restriction,
                                              const FillRegionOptions& options, bool premultiplied);

// Distance to the nearest pixel whose mask byte is non-zero, in thirds of a pixel (3 per
// orthogonal step, 4 per diagonal), saturating at 65535.
DistancePlane chamfer_distance_map(std::span<const std::uint8_t> mask, std::uint32_t width,
                                                std::uint32_t height);
// The same into `out` (width x height entries), sparing a fresh plane.
void chamfer_distance_into(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height,
                           std::span<std::uint16_t> out);

// Soft coverage of the region inside the rectangle (row-major, rectangle width): full up to
// half the tolerance and falling to 0 at the tolerance; 255 where `soft` is 0.
BytePlane color_match_mask_in_rect(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                   std::uint32_t height, std::uint64_t seed_index,
                                                   std::uint32_t tolerance, bool premultiplied, std::uint8_t sample,
                                                   const RegionBounds& rect, std::span<const std::uint8_t> region,
                                                   std::span<const std::uint8_t> soft);

// The bounds of the non-zero bytes of `mask` inside `within`; none when there are none.
std::optional<RegionBounds> mask_bounds(std::span<const std::uint8_t> mask, std::uint32_t width,
                                        const RegionBounds& within);

// With gap closing: the plain contiguous region from the seed, shrunk where it leaks through
// openings in line art no wider than `options.close_gap` pixels. Never larger than the plain
// fill. `region` is width x height bytes; every byte is written.
std::optional<RegionBounds> close_gap_flood_fill(std::span<std::uint8_t> region, std::span<const std::uint8_t> pixels,
                                                 std::uint32_t width, std::uint32_t height, std::uint32_t x,
                                                 std::uint32_t y, std::uint8_t tolerance,
                                                 std::span<const std::uint8_t> restriction, bool premultiplied,
                                                 const FillRegionOptions& options);

}  // namespace quoril
