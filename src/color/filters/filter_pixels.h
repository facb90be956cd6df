// What every filter driver shares, and the per-pixel filters. A canvas buffer is RGBA8,
// row-major, sRGB-encoded colour with straight alpha; a selection mask has one byte per
// pixel (0 untouched, 255 full effect, between: a blend of old and new); an empty mask span
// means every pixel is fully selected. Work goes to the data-parallel pool from 32,768
// pixels when the pool has two threads or more; the serial path gives the same bytes.
#pragma once

#include "color/adjustments/tone_tables.h"
#include "records/fill_adjustment_records.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace quoril {

inline constexpr std::size_t kParallelFilterPixels = 32768;

// Preview lets the slow neighbourhood filters work on reduced planes of large canvases;
// Final always works at full resolution.
enum class FilterMode : std::uint8_t { Final, Preview };

using Pixels = std::span<std::uint8_t>;
using Mask = std::span<const std::uint8_t>;

// Runs fn(begin, end) over 0..count, on the pool when `work_pixels` reaches the threshold.
void run_filter_chunks(std::size_t count, std::size_t work_pixels,
                       const std::function<void(std::size_t, std::size_t)>& fn);

// Stores a filtered RGBA value with coverage by the alpha-weighted rule.
void blend_filtered_pixel(std::uint8_t* px, const std::array<std::uint8_t, 4>& filtered,
                          std::uint8_t coverage);
// (n*m + o*(255 - m) + 127) / 255, or n when m is 255.
inline std::uint8_t mask_blend(std::uint8_t o, std::uint8_t n, std::uint8_t m) {
  return m == 255 ? n : static_cast<std::uint8_t>((n * m + o * (255 - m) + 127) / 255);
}

// Float in byte units to a byte: clamp, round half away from zero, clamp.
std::uint8_t byte_units_to_byte(float v);

std::uint8_t srgb_encode_byte(float linear);
float srgb_decode_byte(std::uint8_t v);

// Hue (turns), saturation, lightness of a colour in 0..1, ties going to red, then green.
std::array<float, 3> rgb_to_hsl(float r, float g, float b);
// The colour of a hue, saturation and lightness, in 0..1, unrounded and to the byte.
std::array<float, 3> hsl_to_rgb(float h, float s, float l);
std::array<std::uint8_t, 3> hsl_to_rgb8(float h, float s, float l);

void apply_tone_table_masked(Pixels px, Mask mask, const ByteTable& table);
void apply_channel_tables(Pixels px, Mask mask, const std::array<ByteTable, 3>& tables);
void invert_colors(Pixels px, Mask mask);
void threshold_filter(Pixels px, Mask mask, float level);
void apply_posterize(Pixels px, Mask mask, std::uint32_t levels);
void apply_brightness_contrast(Pixels px, Mask mask, float brightness, float contrast);
void apply_gradient_map(Pixels px, Mask mask, const std::array<Rgb8, 256>& table);
void apply_color_balance(Pixels px, Mask mask, const ColorBalanceData& balance);
void apply_hue_saturation(Pixels px, Mask mask, const HslData& hsl);
void apply_color_to_alpha(Pixels px, Mask mask, float transparency, float opacity, Rgb8 color);

enum class HalftoneShape : std::uint8_t { Round = 0, Square = 1, Line = 2 };
struct HalftoneParams {
  float frequency = 85, angle = 45, density = 1;
  std::uint8_t shape = 0;  // HalftoneShape; any other value draws lines
  bool operator==(const HalftoneParams&) const = default;
};
void halftone_filter(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                     float resolution_dpi, const HalftoneParams& params);

// The gradient map's 256 colours at j / 255.
std::array<Rgb8, 256> gradient_map_table(const GradientMapData& map);

}  // namespace quoril
