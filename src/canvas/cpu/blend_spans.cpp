// Compiled once per instruction set the machine may have (Highway's foreach_target), the best
// one chosen when first called. Contraction stays off (the project's flags): a fused
// multiply-add would round differently from the per-pixel formulas.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "canvas/cpu/blend_spans.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "canvas/cpu/blend_spans.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/reference_composite.h"

HWY_BEFORE_NAMESPACE();
namespace quoril::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// round_to_half on every lane: the float's 13 lowest mantissa bits dropped from 2^-14 up
// (capped at the largest half), a multiple of 2^-24 below it, infinities and NaNs kept.
template <class D, class V>
HWY_INLINE V RoundToHalf(D d, V v) {
  const hn::RebindToSigned<D> di;
  const auto bits = hn::BitCast(di, v);
  const auto sign = hn::And(bits, hn::Set(di, std::int32_t(0x80000000u)));
  const auto mag = hn::And(bits, hn::Set(di, 0x7fffffff));
  const auto normal = hn::Min(hn::BitCast(d, hn::And(mag, hn::Set(di, ~0x1fff))), hn::Set(d, 65504.0f));
  const auto tiny =
      hn::Mul(hn::Trunc(hn::Mul(hn::BitCast(d, mag), hn::Set(d, 16777216.0f))), hn::Set(d, 1.0f / 16777216.0f));
  const auto kept = hn::IfThenElse(hn::RebindMask(d, hn::Lt(mag, hn::Set(di, 0x38800000))), tiny, normal);
  const auto out = hn::BitCast(d, hn::Or(hn::BitCast(di, kept), sign));
  return hn::IfThenElse(hn::RebindMask(d, hn::Lt(mag, hn::Set(di, 0x7f800000))), out, v);
}

inline float clamp_unit(float k) { return std::min(std::max(k, 0.0f), 1.0f); }

// The tail (and a one-lane target) pixel by pixel, as the formulas are written.
inline void normal_pixels(float* dst, const float* src, const float* k4, float k, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; i += 4) {
    const float kk = k4 ? k4[i] : k;
    const float sa = src[i + 3] * kk;
    for (std::size_t c = 0; c < 4; ++c) dst[i + c] = round_to_half(src[i + c] * kk + dst[i + c] * (1.0f - sa));
  }
}
inline void pass_through_pixels(float* dst, const float* src, const float* k4, float k, std::size_t from,
                                std::size_t to) {
  for (std::size_t i = from; i < to; ++i) dst[i] = round_to_half(dst[i] + (src[i] - dst[i]) * (k4 ? k4[i] : k));
}

// The loop both blends share: `op(d, dst, src, k)` is the vector step, `tail` finishes the
// pixels that do not fill a vector.
template <class Op, class Tail>
HWY_INLINE void BlendSpan(float* HWY_RESTRICT dst, const float* HWY_RESTRICT src, const float* HWY_RESTRICT k4,
                          float k, std::size_t pixels, [[maybe_unused]] Op op, Tail tail) {
  k = clamp_unit(k);
  const std::size_t n = pixels * 4;
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<float> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto uniform = hn::Set(d, k);
  for (; i + lanes <= n; i += lanes) {
    const auto kv = k4 ? hn::LoadU(d, k4 + i) : uniform;
    hn::StoreU(RoundToHalf(d, op(d, hn::LoadU(d, dst + i), hn::LoadU(d, src + i), kv)), d, dst + i);
  }
#endif
  tail(dst, src, k4, k, i, n);
}

void BlendNormalSpan(float* HWY_RESTRICT dst, const float* HWY_RESTRICT src, const float* HWY_RESTRICT k4, float k,
                     std::size_t pixels) {
  BlendSpan(dst, src, k4, k, pixels, [](auto d, auto below, auto paint, auto kv) {
    const auto s = hn::Mul(paint, kv);
    return hn::Add(s, hn::Mul(below, hn::Sub(hn::Set(d, 1.0f), hn::Broadcast<3>(s))));
  }, normal_pixels);
}

void BlendPassThroughSpan(float* HWY_RESTRICT dst, const float* HWY_RESTRICT src, const float* HWY_RESTRICT k4,
                          float k, std::size_t pixels) {
  BlendSpan(dst, src, k4, k, pixels, [](auto, auto below, auto level, auto kv) {
    return hn::Add(below, hn::Mul(hn::Sub(level, below), kv));
  }, pass_through_pixels);
}

}  // namespace quoril::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quoril {

HWY_EXPORT(BlendNormalSpan);
HWY_EXPORT(BlendPassThroughSpan);

void blend_normal_span(float* dst, const float* src, const float* k4, float k, std::size_t pixels) {
  HWY_DYNAMIC_DISPATCH(BlendNormalSpan)(dst, src, k4, k, pixels);
}

void blend_pass_through_span(float* dst, const float* src, const float* k4, float k, std::size_t pixels) {
  HWY_DYNAMIC_DISPATCH(BlendPassThroughSpan)(dst, src, k4, k, pixels);
}

namespace {

std::uint8_t unit_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

float float_of_half(std::uint32_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16, exponent = (h >> 10) & 31u, mantissa = h & 1023u;
  if (exponent == 0) return std::bit_cast<float>(std::bit_cast<std::uint32_t>(float(mantissa) * (1.0f / 16777216.0f)) | sign);
  return std::bit_cast<float>(sign | (exponent + 112u) << 23 | mantissa << 13);
}

// The encoded byte of every finite half value, by its bits: three powers a pixel become
// three lookups.
const std::array<std::uint8_t, 65536>& encoded_bytes_of_halves() {
  static const auto table = [] {
    std::array<std::uint8_t, 65536> t{};
    for (std::uint32_t h = 0; h < 65536; ++h)
      if (((h >> 10) & 31u) != 31u) t[h] = unit_byte(srgb_encode_value(float_of_half(h)));
    return t;
  }();
  return table;
}

std::uint8_t encoded_byte(float v, const std::array<std::uint8_t, 65536>& table) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v), mag = bits & 0x7fffffffu;
  std::uint32_t h;
  if (mag >= 0x38800000u) h = (mag - 0x38000000u) >> 13;
  else h = static_cast<std::uint32_t>(std::bit_cast<float>(mag) * 16777216.0f);
  if (mag < 0x477ff000u) {
    h |= (bits >> 16) & 0x8000u;
    if (std::bit_cast<std::uint32_t>(float_of_half(h)) == bits) return table[h];
  }
  return unit_byte(srgb_encode_value(v));
}

}  // namespace

void encode_level_span(const float* px, std::uint8_t* out, std::size_t pixels) {
  const auto& table = encoded_bytes_of_halves();
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    out[i] = encoded_byte(px[i], table);
    out[i + 1] = encoded_byte(px[i + 1], table);
    out[i + 2] = encoded_byte(px[i + 2], table);
    out[i + 3] = unit_byte(px[i + 3]);
  }
}

}  // namespace quoril
#endif  // HWY_ONCE
