// The text block rasteriser: lays a block out, draws it upright into a scratch image (glyph
// coverage, boxes for missing glyphs, underline, outline by an exact distance transform) and
// then resamples that image rotated about the block's centre into a canvas-sized RGBA
// buffer. Each written canvas pixel is replaced, not blended.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/pixel_rect.h"
#include "text/text_block.h"
#include "text/text_layout.h"

namespace quoril {

// A block image larger than this on a side is not drawn.
inline constexpr std::uint64_t kMaxTextImageSide = 16384;

// The canvas pixels written, none when nothing was (blank text, a failed layout, an image
// over the side limit or beyond the memory available, or a block outside the canvas).
// `laid_out`, when given, is the block's layout with these runs, made by the caller (who may
// keep it between edits); otherwise the block is laid out here.
std::optional<PixelRect> render_text_block(std::span<std::uint8_t> canvas_rgba, std::uint64_t canvas_width,
                                           std::uint64_t canvas_height, const TextBlock& block,
                                           const FontRunList& runs, const TextBlockLayout* laid_out = nullptr);

// Exact squared Euclidean distance transform of a sampled function, in place (each value
// becomes the smallest (distance^2 + value) over the grid).
void distance_transform_2d(std::span<float> grid, std::size_t width, std::size_t height);
void distance_transform_1d(const float* f, float* d, std::size_t* v, float* z, std::size_t n);

}  // namespace quoril
