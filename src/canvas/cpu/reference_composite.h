// The CPU reference compositor: the document composited tile by tile with the same render
// list, stack levels, clip bases, masks, adjustment lookups and window filters as the GPU
// compositor, and the same blend formulas (blend_formulas.glsl). Exporters use it where no
// GPU is at hand; the GPU tests compare the screen composite against it.
//
// Output: RGBA8, width x height x 4 bytes, premultiplied colour in linear light stored with
// the sRGB transfer function (the composite texture's own form). Onion ghosts and keyed
// layer targets are screen and animation features and are not drawn here.
#pragma once

#include "canvas/cpu/compositor_inputs.h"
#include "tiles/tile_store.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace quoril {

struct DocumentLayers;

struct ReferenceInputs {
  const DocumentLayers* doc = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const AdjustmentMap* adjustments = nullptr;  // may be null: no adjustment layers
  const AnimationInputs* animation = nullptr;  // may be null: not animating
  // Document background: bit 0 set when present, red in bits 8..15, green 16..23, blue
  // 24..31, sRGB.
  std::uint32_t background = 0;
  // Looked at before each row of tiles: once a stop is asked for, the composite ends there and
  // its result holds only the rows made so far (the caller drops it).
  std::stop_token stop;
  // Only these cells, an inclusive range: first column, first row, last column, last row. The
  // output then holds only their pixels, cut at the canvas edge, rows as wide as that.
  std::optional<std::array<std::uint64_t, 4>> cells;
  // Off the main thread no tile may be read back from the GPU: a tile whose GPU copy is newer
  // than its blob then fails the composite (the caller read back what it needs beforehand).
  bool read_back = true;
};

// Held by a caller that composites many times in a row (an export's bands, an animation's
// frames): the tile buffers one composite is done with are kept for the next until the last
// scope ends, instead of being given back to the system and faulted in again.
class CompositeBufferScope {
 public:
  CompositeBufferScope();
  ~CompositeBufferScope();
  CompositeBufferScope(const CompositeBufferScope&) = delete;
  CompositeBufferScope& operator=(const CompositeBufferScope&) = delete;
  // The tile buffers (a megabyte each) made since the outermost scope opened: every one goes
  // back to the pool when its composite is done with it, so this is the most held at once.
  static std::size_t buffers_made();
  // Their bytes (a tile's buffer is a megabyte, a strip's a fraction of one), with any block
  // a thread made to unpack a packed tile into.
  static std::size_t bytes_made();
};

// The pixel rectangle (x, y, width, height) the composite of `in` covers.
std::array<std::uint32_t, 4> reference_composite_rect(const ReferenceInputs& in);

std::expected<std::vector<std::uint8_t>, GpuTileError> reference_composite(
    const ReferenceInputs& in);
// The same written into `out`, its rows `stride` bytes apart (at least the rect's width x 4),
// so a caller that joins composites side by side writes them straight into its own block.
std::expected<void, GpuTileError> reference_composite_into(const ReferenceInputs& in, std::span<std::uint8_t> out,
                                                           std::size_t stride);

// One pixel of a level (premultiplied colour in linear light) with `src` composited onto it
// by the compositor's formula for `blend_code` (the stored layer blend code) at coverage `k`;
// (px, py) is the canvas pixel, for Dissolve. Other CPU renderers composite through this.
using LevelPixel = std::array<float, 4>;
LevelPixel composite_level_pixel(std::uint32_t blend_code, const LevelPixel& dst, const LevelPixel& src, float k,
                                 std::uint32_t px, std::uint32_t py);
// The sRGB transfer function and its inverse, as the compositor applies them.
float srgb_encode_value(float linear);
float srgb_decode_value(float encoded);
// How far below 1 a straight encoded channel of a translucent pixel still reads as full colour
// in the blend modes (the formulas' white_tolerance, which depends on the alpha's nearest byte
// alone), by that byte.
const float* mode_white_tolerances();
// The byte std::lround(srgb_encode_value(linear) * 255) gives, clamped to [0, 255], for every
// float, without a power per call: what a mean of linear colour is stored as.
std::uint8_t srgb_encode_rounded_byte(float linear);
// Entry i: srgb_decode_value of the byte i, built once.
const std::array<float, 256>& srgb_decode_byte_table();
// A level pixel as premultiplied sRGB-encoded colour (the form a document that mixes on its
// stored values mixes in), and back, as the compositor's formulas take them.
LevelPixel level_to_stored_form(const LevelPixel& p);
LevelPixel level_from_stored_form(const LevelPixel& e);

// Linear RGBA of the packed background colour; transparent when bit 0 is clear.
std::array<double, 4> background_clear_color(std::uint32_t packed);
// Linear RGBA (alpha 1) of red in bits 0..7, green 8..15, blue 16..23.
std::array<double, 4> packed_rgb_to_linear(std::uint32_t packed);

}  // namespace quoril
