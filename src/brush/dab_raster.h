// The dab rasteriser: turns one Dab into coverage and colour in a pair of equally sized
// stroke buffers. Coverage is one f32 per pixel (the stroke's accumulated opacity before grain
// and tooth); colour is straight RGBA8 whose A is the displayed coverage with grain and tooth.
// Rows of the two buffers are always handled as pairs, so large dabs split by rows over the
// task pool give the same bytes as an inline stamp.
#pragma once

#include "brush/brush_preset.h"
#include "common/pixel_rect.h"
#include "common/tiled_pixels.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quoril {

struct Dab {
  float x = 0.0f;  // centre in buffer pixels; pixel (i, j) covers [i, i+1) x [j, j+1)
  float y = 0.0f;
  float radius = 0.0f;
  float opacity = 0.0f;
  float hardness = 0.0f;
  float angle = 0.0f;  // radians
  float roundness = 1.0f;
  float edge = 0.0f;  // soft rim width in pixels
  std::array<uint8_t, 3> color{};
  uint8_t flip_x = 0;
  uint8_t flip_y = 0;
  bool operator==(const Dab&) const = default;
};

struct StampContext {
  uint64_t width = 0;
  uint64_t height = 0;
  SharedGrain grain;
  SharedGrain dual_tip;
  float grain_rotation = 0.0f;
  float tooth_amount = 0.0f;
  std::array<uint8_t, 3> fixed_color{};
  uint8_t per_dab_color = 0;
  uint8_t darken_overlap = 0;
  // The widest vector lanes (4, 8 or 16) small round dabs may use; the processor may offer
  // fewer. Every width gives the same bytes: tests and benchmarks compare them.
  uint8_t max_lanes = 16;
  // How the buffers hold the canvas's pixels: 0 plain rows, else in tiles (PixelLayout).
  uint8_t layout_shift = 0;
  PixelLayout layout() const {
    return {static_cast<uint32_t>(width), static_cast<uint32_t>(height), layout_shift};
  }
};

// Dabs whose clipped box has at least this many pixels go to the task pool.
inline constexpr uint64_t kParallelDabPixels = 32768;

// True when a dab box of rows x cols is split by rows on a pool of `pool_threads` threads.
bool dab_rows_split(uint64_t rows, uint64_t cols, int pool_threads);

// Stamp a round (procedural, possibly elliptical) dab. The result is the clipped dab box, or
// none when the dab was refused, lies outside the buffer or changed no pixel. A radius or
// opacity that is not finite, or not above 0, is refused.
std::optional<PixelRect> stamp_round_dab(const Dab& dab, const StampContext& ctx,
                                         std::span<float> coverage, std::span<uint8_t> color);

// Stamp a bitmap-tip dab: the tip's larger side spans the dab diameter.
std::optional<PixelRect> stamp_tip_dab(const Dab& dab, const TipImage& tip,
                                       const StampContext& ctx, std::span<float> coverage,
                                       std::span<uint8_t> color);

float sample_tip_bilinear(const TipImage& tip, float x, float y);

// A bitmap tip's shape alone (no opacity, grain or second tip), 0..1, at offset (dx, dy) from
// the dab's centre, in the frame of stamp_tip_dab (angle, roundness, flips); 0 outside it.
float tip_shape_at(const Dab& dab, const TipImage& tip, float dx, float dy);
// How far from the dab's centre that shape reaches, in pixels.
float tip_shape_reach(const Dab& dab, const TipImage& tip);
float sample_grain_texture(const GrainTexture& texture, float x, float y);
float sample_dual_tip(const GrainTexture& texture, float a, float b);

// --- Row kernels of the GPU stroke path -------------------------------------------------
// Each composites a paint colour of alpha a over row `row` of a straight RGBA8 buffer and its
// float alpha row, over columns x0..x1 (inclusive, within the rows given), and reports
// whether any pixel was written. `rgba_row` and `alpha_row` are the whole row.

// Bitmap tip in the frame of stamp_tip_dab; paint is three f32 in 0..255.
bool stamp_dab_rows_soft(uint64_t row, uint64_t x0, uint64_t x1, const Dab& dab,
                         const TipImage& tip, std::array<float, 3> paint,
                         std::span<uint8_t> rgba_row, std::span<float> alpha_row);

// Colour-mixing path: two opacities o1, o2 combine; `weight_row` tracks the paint weight.
bool stamp_dab_rows_tip(uint64_t row, uint64_t x0, uint64_t x1, const Dab& dab,
                        const TipImage& tip, std::array<float, 3> paint, float o1, float o2,
                        std::span<uint8_t> rgba_row, std::span<float> alpha_row,
                        std::span<float> weight_row);

// A straight-or-premultiplied RGBA8 source image read at canvas positions.
struct SourceImage {
  std::span<const uint8_t> rgba;  // premultiplied RGBA8, row-major
  uint64_t width = 0;
  uint64_t height = 0;
};

// Round shape; paint and alpha come from the source pixel at the same position.
bool stamp_dab_rows_round(uint64_t row, uint64_t x0, uint64_t x1, const Dab& dab,
                          const SourceImage& source, std::span<uint8_t> rgba_row,
                          std::span<float> alpha_row);

// Round shape reading the source at an integer offset, with a per-channel colour shift;
// pixels whose source lies outside the image are skipped.
bool stamp_dab_rows_preview(uint64_t row, uint64_t x0, uint64_t x1, const Dab& dab,
                            const SourceImage& source, int64_t offset_x, int64_t offset_y,
                            std::array<float, 3> shift, std::span<uint8_t> rgba_row,
                            std::span<float> alpha_row);

}  // namespace quoril
