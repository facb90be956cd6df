// Resize kernels over dense canvas-sized rasters: RGBA8 buffers (width x height x 4 bytes,
// rows back to back) and byte planes (width x height bytes). Three kinds of mapping:
// orientation (quarter turns, half turn, flips; exact moves), shift (integer offset with a
// fill or an edge repeat) and resample (bilinear growth, box-average shrink). The canvas
// resize, the transform tools and importers share them; they sit here, below both the
// document model and the canvas, so every caller can reach them.
//
// The caller guarantees that a source holds exactly width x height pixel units; a mismatch is
// a broken invariant. Resamplers split their output rows over the shared worker pool, each
// row written by exactly one job.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace quoril {

// How an old canvas point lands on the new canvas: (u * scale_x + offset_x,
// v * scale_y + offset_y) with (u, v) = (y, x) when swap_axes is set, else (x, y).
struct CanvasMap {
  float scale_x = 1, scale_y = 1;
  float offset_x = 0, offset_y = 0;
  bool swap_axes = false;
  friend bool operator==(const CanvasMap&, const CanvasMap&) = default;
};

// 0 rotate 90 clockwise, 1 rotate 90 counter-clockwise, 2 rotate 180, 3 flip horizontally,
// 4 flip vertically, 255 shift by the integer offsets.
inline constexpr std::uint8_t kOrientShift = 255;

bool map_resamples(const CanvasMap& map);
// The orientation code of a map that does not resample (from the swap flag and the scale signs).
std::uint8_t map_orientation_code(const CanvasMap& map);
// The map's offsets as integers: truncated toward zero, NaN as 0, saturated to 64 bits.
std::int64_t map_offset_int(float offset);

// Large pixel buffers: aligned to 2 MiB and marked for transparent huge pages, so a fresh
// 256 MiB result takes about a hundred page faults instead of sixty thousand (on a virtual
// machine those faults cost more than the resampling). Small ones come from plain new.
void* allocate_pixel_bytes(std::size_t bytes);
void free_pixel_bytes(void* p, std::size_t bytes) noexcept;

// The kernels write every byte of what they return, so their buffers are allocated without
// the zero fill a std::vector would do: on a 256 MiB result that fill (one more pass over
// memory, on one thread) cost more than the resampling itself.
template <class T>
struct UninitializedAllocator {
  using value_type = T;
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_pixel_bytes(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { free_pixel_bytes(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const UninitializedAllocator&, const UninitializedAllocator&) { return true; }
};
using PixelBuffer = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;
using Rgba8Buffer = PixelBuffer;
using BytePlane = PixelBuffer;

Rgba8Buffer orient_rgba(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                        std::uint8_t code);
BytePlane orient_byte_plane(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                            std::uint8_t code);

enum class EdgeMode : std::uint8_t { Fill, RepeatEdge };
enum class PlaneFill : std::uint8_t { Zero, Full };

// Destination (x, y) takes source (x - dx, y - dy). With RepeatEdge the source coordinate is
// clamped into the old canvas, so a grown canvas repeats the nearest edge pixel; otherwise
// uncovered pixels are transparent zero.
Rgba8Buffer shift_rgba(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                       std::uint32_t new_w, std::uint32_t new_h, std::int64_t dx, std::int64_t dy,
                       EdgeMode edge);
BytePlane shift_byte_plane(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                           std::uint32_t new_w, std::uint32_t new_h, std::int64_t dx,
                           std::int64_t dy, PlaneFill fill);

// The two resampling filters. `resample_filter_for` picks bilinear when either axis grows,
// box averaging otherwise (one choice for both axes).
enum class ResampleFilter : std::uint8_t { Bilinear, Box };
ResampleFilter resample_filter_for(std::uint32_t w, std::uint32_t h, std::uint32_t new_w,
                                   std::uint32_t new_h);

// RGBA: colour weighted by alpha, so transparent neighbours do not darken edges. Expects
// straight (un-premultiplied) colour. Any zero size gives the zero-filled new buffer.
Rgba8Buffer resample_rgba(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                          std::uint32_t new_w, std::uint32_t new_h);
Rgba8Buffer resample_rgba_with(ResampleFilter filter, std::span<const std::uint8_t> src,
                               std::uint32_t w, std::uint32_t h, std::uint32_t new_w,
                               std::uint32_t new_h);
BytePlane resample_byte_plane(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                              std::uint32_t new_w, std::uint32_t new_h);
// Rows [first, end) of what `resample_rgba_with` and `resample_byte_plane` return, into `out`
// (new_w x (end - first) pixel units), made on the calling thread: a caller that runs bands of
// rows on the pool gets the whole result's bytes however it cuts them.
void resample_rgba_rows(ResampleFilter filter, std::span<const std::uint8_t> src, std::uint32_t w,
                        std::uint32_t h, std::uint32_t new_w, std::uint32_t new_h, std::uint32_t first,
                        std::uint32_t end, std::span<std::uint8_t> out);
void resample_byte_plane_rows(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                              std::uint32_t new_w, std::uint32_t new_h, std::uint32_t first,
                              std::uint32_t end, std::span<std::uint8_t> out);
// Channels independent, no alpha weighting; shrinking uses truncating box averages whose box
// end is floor((x + 1) * W / new width). For timelapse frames.
Rgba8Buffer resample_rgba_plain(std::span<const std::uint8_t> src, std::uint32_t w,
                                std::uint32_t h, std::uint32_t new_w, std::uint32_t new_h);

// Whole pixels copied from source row min(floor((2r + 1) h / 2H), h - 1) and the column alike,
// in integer arithmetic; only where a caller asks for hard pixel edges.
Rgba8Buffer resample_rgba_nearest(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t new_w, std::uint32_t new_h);

// Masks (255 = shown): resample when the map scales, orient for codes 0..4, else shift with
// the uncovered area 255.
BytePlane map_mask_plane(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                         std::uint32_t new_w, std::uint32_t new_h, const CanvasMap& map);

// Pixels premultiplied in linear light and stored sRGB-encoded, to straight sRGB colour and
// back, in place, through tables built once (alpha 0 and 255 leave colour alone on the way
// out; alpha 0 clears it on the way in). Large buffers run on the worker pool.
void unpremultiply_linear_pixels(std::span<std::uint8_t> rgba);
void premultiply_linear_pixels(std::span<std::uint8_t> rgba);

}  // namespace quoril
