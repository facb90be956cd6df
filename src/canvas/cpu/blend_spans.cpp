// Compiled once per instruction set the machine may have (Highway's foreach_target), the best
// one chosen when first called. Contraction stays off (the project's flags): a fused
// multiply-add would round differently from the per-pixel formulas. The mode loops, most of the
// compiling, are in blend_spans_modes.cpp and blend_spans_stored.cpp, which compile beside this
// file; here are Normal, the pass-through level, the powers and the stored form both ways.
#undef HWY_TARGET_INCLUDE
// Highway re-includes this file under this name for each target, so the define must come before
// foreach_target.h and must change if the file moves.
#define HWY_TARGET_INCLUDE "canvas/cpu/blend_spans.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "canvas/cpu/blend_spans.h"
#include "canvas/cpu/blend_spans_inl.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"
#include "common/assert.h"

HWY_BEFORE_NAMESPACE();
namespace quoril::HWY_NAMESPACE {

// The tail (and a one-lane target) pixel by pixel, as the formulas are written.
inline void normal_pixels(float* dst, const float* src, const float* k4, float k, std::size_t from, std::size_t to) {
  // `from` and `to` count floats, not pixels, and `from` must fall on a pixel boundary because i +
  // 3 is read as the alpha. One read of k4[i] serves the pixel, as its four entries are equal. For
  // example, source (0.5, 0, 0, 0.5) at k 0.5 gives sa 0.25, so a backdrop of (0, 0, 1, 1) becomes
  // (0.25, 0, 0.75, 1).
  for (std::size_t i = from; i < to; i += 4) {
    const float kk = k4 ? k4[i] : k;
    const float sa = src[i + 3] * kk;
    for (std::size_t c = 0; c < 4; ++c) dst[i + c] = round_to_half(src[i + c] * kk + dst[i + c] * (1.0f - sa));
  }
}
inline void pass_through_pixels(float* dst, const float* src, const float* k4, float k, std::size_t from,
                                std::size_t to) {
  // Alpha moves towards the level like the colours do, so no channel needs singling out and the
  // loop runs float by float.
  for (std::size_t i = from; i < to; ++i) dst[i] = round_to_half(dst[i] + (src[i] - dst[i]) * (k4 ? k4[i] : k));
}

// The loop both blends share: `op(d, dst, src, k)` is the vector step, `tail` finishes the
// pixels that do not fill a vector.
template <class Op, class Tail>
HWY_INLINE void BlendSpan(float* HWY_RESTRICT dst, const float* HWY_RESTRICT src, const float* HWY_RESTRICT k4,
                          float k, std::size_t pixels, [[maybe_unused]] Op op, Tail tail) {
  // Only the uniform coverage is clamped here; values from k4 are used as they come.
  k = clamp_unit(k);
  const std::size_t n = pixels * 4;
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<float> d;
  const std::size_t lanes = hn::Lanes(d);
  const auto uniform = hn::Set(d, k);
  // The step counts floats with the channels still interleaved, and whatever is left from i to n
  // goes to the tail, which does nothing when i equals n.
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
    // Broadcast<3> copies the fourth lane of each 128-bit block. A block holds exactly one RGBA
    // pixel here, so that lane is the pixel's alpha already scaled by coverage.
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

// A span of pixels through `op(d, r, g, b, a, out)`, a vector of pixels at a time, and the
// pixels that do not fill a vector through the per-pixel formula `f`.
template <class Op>
HWY_INLINE void PixelSpan(const float* in, float* out, std::size_t pixels, LevelPixel (*f)(const LevelPixel&),
                          [[maybe_unused]] Op op) {
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<float> d;
  // Unlike BlendSpan, this counts whole pixels: one step reads and writes four vectors, or 4 x
  // Lanes floats.
  for (; i + hn::Lanes(d) <= pixels; i += hn::Lanes(d)) {
    hn::Vec<decltype(d)> r, g, b, a;
    hn::LoadInterleaved4(d, in + i * 4, r, g, b, a);
    op(d, r, g, b, a, out + i * 4);
  }
#endif
  for (; i < pixels; ++i) {
    // The result is complete before any channel is written, so `in` and `out` may be the same
    // buffer.
    const LevelPixel p = f({in[i * 4], in[i * 4 + 1], in[i * 4 + 2], in[i * 4 + 3]});
    for (std::size_t c = 0; c < 4; ++c) out[i * 4 + c] = p[c];
  }
}

void StoredFormToLevelSpan(const float* in, float* out, std::size_t pixels) {
  PixelSpan(in, out, pixels, level_from_stored_form, [](auto d, auto r, auto g, auto b, auto a, float* to) {
    a = Clamp(d, a, 0.0f, 1.0f);
    const auto clear = hn::Le(a, hn::Zero(d));
    // This leaves only the lambda, so the span goes on with its next vector. A fully transparent
    // vector skips the three decodes.
    if (hn::AllTrue(d, clear)) return hn::StoreInterleaved4(hn::Zero(d), hn::Zero(d), hn::Zero(d), a, d, to);
    const auto back = [&](auto c) {
      // Where alpha is zero the division gives NaN or infinity. Zeroing those lanes before Decode
      // keeps them on its straight line and out of the slow library power.
      return hn::Mul(Decode(d, hn::IfThenZeroElse(clear, Clamp(d, hn::Div(c, a), 0.0f, 1.0f))), a);
    };
    hn::StoreInterleaved4(back(r), back(g), back(b), a, d, to);
  });
}

void LevelToStoredFormSpan(const float* in, float* out, std::size_t pixels) {
  PixelSpan(in, out, pixels, level_to_stored_form, [](auto d, auto r, auto g, auto b, auto a, float* to) {
    // The colour is encoded straight and then multiplied by alpha again. A linear 0.25 at alpha
    // 0.5 is 0.5 straight, about 0.735 encoded and about 0.368 stored.
    const auto e = TabledEncoded(d, r, g, b, a);
    hn::StoreInterleaved4(hn::Mul(e.r, a), hn::Mul(e.g, a), hn::Mul(e.b, a), a, d, to);
  });
}

void TransferPowerSpan(std::uint32_t which, const float* HWY_RESTRICT in, float* HWY_RESTRICT out, std::size_t n) {
  // Both 1 and 3 end at the decode power. For 3 that matters only to the tail, which takes the
  // library's power while the vectors take the quick one.
  const PowerRange& p = which == 0 ? kEncodePower : which == 2 ? kTolerancePower : kDecodePower;
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<float> d;
  for (; i + hn::Lanes(d) <= n; i += hn::Lanes(d)) {
    const auto x = hn::LoadU(d, in + i);
    hn::StoreU(which == 3 ? QuickDecodePower(d, x) : PowerOf(d, x, hn::Eq(x, x), p), d, out + i);
  }
#endif
  for (; i < n; ++i) out[i] = std::pow(in[i], p.exponent);
}

}  // namespace quoril::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quoril {

// Each export builds the table of per-target versions that HWY_DYNAMIC_DISPATCH picks from, so it
// belongs in the part compiled once and ahead of the wrapper that uses it.
HWY_EXPORT(BlendNormalSpan);
HWY_EXPORT(BlendPassThroughSpan);
HWY_EXPORT(TransferPowerSpan);
HWY_EXPORT(StoredFormToLevelSpan);
HWY_EXPORT(LevelToStoredFormSpan);

bool blend_mode_spans(std::uint32_t code) {
  // The gap at 26 matches the one in QUORIL_EACH_SPAN_MODE; the two must change together.
  return code >= 1 && code <= kLastBlendModeCode && code != 26;
}

bool blend_stored_spans(std::uint32_t code) {
  return code == 0 || code == 51 || (code > kLastBlendModeCode && code != 50) || blend_mode_spans(code);
}

void stored_form_to_level_span(const float* in, float* out, std::size_t pixels) {
  HWY_DYNAMIC_DISPATCH(StoredFormToLevelSpan)(in, out, pixels);
}

void level_to_stored_form_span(const float* in, float* out, std::size_t pixels) {
  HWY_DYNAMIC_DISPATCH(LevelToStoredFormSpan)(in, out, pixels);
}

void transfer_power_span(TransferPower which, const float* in, float* out, std::size_t n) {
  // The enum's numeric order is what TransferPowerSpan compares against, so reordering
  // TransferPower would silently select another power.
  HWY_DYNAMIC_DISPATCH(TransferPowerSpan)(static_cast<std::uint32_t>(which), in, out, n);
}

namespace {

float float_of_half(std::uint32_t h) {
  const std::uint32_t sign = (h & 0x8000u) << 16, exponent = (h >> 10) & 31u, mantissa = h & 1023u;
  // A zero exponent means a multiple of 2^-24. The sign is put in as a bit, so negative zero
  // survives.
  if (exponent == 0) return std::bit_cast<float>(std::bit_cast<std::uint32_t>(float(mantissa) * (1.0f / 16777216.0f)) | sign);
  // Adding 112 moves the exponent from a bias of 15 to one of 127: 0x3c00 has exponent 15, which
  // becomes 127, giving 1.0. Exponent 31 would not come out as infinity or NaN, so callers must
  // keep to finite halves.
  return std::bit_cast<float>(sign | (exponent + 112u) << 23 | mantissa << 13);
}

}  // namespace

namespace encode_tables {

namespace {

struct Tables {
  std::vector<float> encoded = std::vector<float>(std::size_t(kOpaqueHalves + kHalfOne + 1));
  // Empty buckets need -1 because 0 is a real entry, that of byte 0.
  std::vector<std::int32_t> byte_of_bucket = std::vector<std::int32_t>((0x3f800000u >> 15) + 1, -1);
};

// Built once from the per-pixel formula: the channel as unpremultiply leaves it, then encoded.
const Tables& tables() {
  // The static is filled on the first call, and the language makes concurrent first calls wait for
  // it.
  static const Tables t = [] {
    Tables t;
    const auto encode = [](float c, float a) {
      return srgb_encode_value(a <= 0.0f ? 0.0f : std::min(std::max(c / a, 0.0f), 1.0f));
    };
    const auto& dec = srgb_decode_byte_table();
    for (std::uint32_t a8 = 0; a8 < 256; ++a8)
      for (std::uint32_t c8 = 0; c8 < 256; ++c8) t.encoded[a8 * 256 + c8] = encode(dec[c8], float(a8) / 255.0f);
    for (std::int32_t h = 0; h <= kHalfOne; ++h)
      t.encoded[std::size_t(kOpaqueHalves + h)] = encode(float_of_half(std::uint32_t(h)), 1.0f);
    for (std::uint32_t c8 = 0; c8 < 256; ++c8) {
      const auto bits = std::bit_cast<std::uint32_t>(dec[c8]);
      // The bucket index holds the float's upper bits and the entry its lowest 15, so a reader
      // comparing those 15 bits knows the match is exact. The largest entry, 255 << 15 plus 32767,
      // still fits a positive int32.
      std::int32_t& slot = t.byte_of_bucket[bits >> 15];
      QUORIL_ASSERT(slot < 0, "no two decoded bytes share a bucket");
      slot = std::int32_t(c8 << 15 | (bits & 0x7fffu));
    }
    return t;
  }();
  return t;
}

}  // namespace

// The pointer goes into the static tables, so it stays valid and the caller must not free it.
const float* encoded() { return tables().encoded.data(); }
const std::int32_t* byte_of_bucket() { return tables().byte_of_bucket.data(); }

}  // namespace encode_tables

void blend_normal_span(float* dst, const float* src, const float* k4, float k, std::size_t pixels) {
  HWY_DYNAMIC_DISPATCH(BlendNormalSpan)(dst, src, k4, k, pixels);
}

void blend_pass_through_span(float* dst, const float* src, const float* k4, float k, std::size_t pixels) {
  HWY_DYNAMIC_DISPATCH(BlendPassThroughSpan)(dst, src, k4, k, pixels);
}

namespace {

// Clamping first keeps the cast in range, and adding 0.5 rounds to nearest: 0.5 becomes 128.
std::uint8_t unit_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The encoded byte of every finite half value, by its bits: three powers a pixel become
// three lookups.
const std::array<std::uint8_t, 65536>& encoded_bytes_of_halves() {
  // Infinities and NaNs keep a zero entry, which encoded_byte never reads.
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
  // From 2^-14 up, rebasing the exponent and dropping 13 bits gives the half's bits: 0x3f800000
  // becomes 0x3c00. Smaller values are counted in units of 2^-24.
  if (mag >= 0x38800000u) h = (mag - 0x38000000u) >> 13;
  else h = static_cast<std::uint32_t>(std::bit_cast<float>(mag) * 16777216.0f);
  // Below this bound h stays at or under 0x7bff, the largest finite half, so the table index is
  // valid.
  if (mag < 0x477ff000u) {
    h |= (bits >> 16) & 0x8000u;
    // The conversion above truncates, so converting back and comparing all bits shows whether v
    // really was a half. A value such as 0.1f fails this and takes the formula.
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
    // Alpha is linear coverage, so it becomes a byte without the sRGB curve or the table.
    out[i + 3] = unit_byte(px[i + 3]);
  }
}

}  // namespace quoril
#endif  // HWY_ONCE
