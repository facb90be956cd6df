// The compositor's hottest loops over a tile's pixels, in vector registers: the same
// operations in the same order as the per-pixel formulas (glsl::composite_pixel for Normal, for
// a pass-through folder and for the blend modes, then round_to_half), and the modes' transfer
// powers proven to be the library's, so their results are the same bits; the per-pixel path
// stays the reference they are tested against. Pixels are RGBA floats, four a pixel,
// premultiplied in linear light.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoril {

// dst = half(src x k + dst x (1 - src.a x k)) per pixel: Normal at coverage k. `k4` holds
// each pixel's coverage four times (already clamped to 0..1); null: `k` (clamped here) for
// every pixel.
void blend_normal_span(float* dst, const float* src, const float* k4, float k, std::size_t pixels);
// dst = half(dst + (src - dst) x k): a pass-through folder's level back onto its parent.
void blend_pass_through_span(float* dst, const float* src, const float* k4, float k, std::size_t pixels);
// dst = half(the blend of `code` at coverage k) per pixel, for the modes blend_mode_spans
// takes: every named mode but Normal and Dissolve. `src_bytes`, when given, are the raster
// tile's RGBA bytes `src` was read from (colour through srgb_decode_byte_table, alpha over 255,
// exactly), which the loop looks the layer's encoded colour up by.
bool blend_mode_spans(std::uint32_t code);
void blend_mode_span(std::uint32_t code, float* dst, const float* src, const float* k4, float k, std::size_t pixels,
                     const std::uint8_t* src_bytes = nullptr);
// The same loops for a document that mixes on its stored values, `code` without the mixing's
// kStoredMixingCode: Normal (and the codes that blend as it does), a pass-through folder (51)
// and the modes blend_mode_spans takes.
bool blend_stored_spans(std::uint32_t code);
void blend_stored_span(std::uint32_t code, float* dst, const float* src, const float* k4, float k, std::size_t pixels);
// Pixels in the stored form (premultiplied sRGB-encoded colour) back to level pixels, the bits
// of the formulas' from_stored_form: a renderer that mixes a whole level on its stored values
// takes it back to linear light once, at its end. `in` and `out` may be the same.
void stored_form_to_level_span(const float* in, float* out, std::size_t pixels);
// The other way: level pixels to the stored form, the bits of the formulas' to_stored_form.
void level_to_stored_form_span(const float* in, float* out, std::size_t pixels);
// The transfer powers the mode loop takes in vectors, each std::pow(x, its exponent) on any x:
// the sRGB encode's (1/2.4), the decode's (2.4) and the white tolerance's (-5/12).
// QuickDecode is the decode's power computed in float alone, which the mode loop takes where a
// result rounded to half cannot tell it from the library's: on every x from kQuickDecodeLo to
// 1 it lies within kQuickDecodeUlps last places of std::pow(x, 2.4f).
enum class TransferPower : std::uint8_t { Encode, Decode, WhiteTolerance, QuickDecode };
inline constexpr float kQuickDecodeLo = 0.09f;
inline constexpr std::int32_t kQuickDecodeUlps = 4;
void transfer_power_span(TransferPower which, const float* in, float* out, std::size_t n);
// A level's pixels as the composite texture's bytes (sRGB-encoded colour, alpha as it is):
// the bytes the per-pixel encode gives, for levels whose values a half float holds (every
// level the compositor keeps); any other value is encoded by the formula.
void encode_level_span(const float* px, std::uint8_t* out, std::size_t pixels);

}  // namespace quoril
