// The per-pixel steps every blending loop shares (the rounding to half, the transfer powers,
// the encoded colour by table, the mode functions) and the loops of the two mode families, for
// each instruction set: blend_spans.cpp, blend_spans_modes.cpp and blend_spans_stored.cpp include
// it inside Highway's foreach_target, so its second half is read once per target (the toggle
// guard).
#ifndef QUORIL_CANVAS_CPU_BLEND_SPANS_INL_ONCE
#define QUORIL_CANVAS_CPU_BLEND_SPANS_INL_ONCE
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "canvas/cpu/blend_spans.h"
#include "canvas/cpu/compositor_inputs.h"
#include "canvas/cpu/reference_composite.h"
#include "canvas/cpu/render_list.h"

namespace quoril::encode_tables {
// Where the opaque levels' entries start in `encoded`, and the bits of a half float's 1.
constexpr std::int32_t kOpaqueHalves = 65536;
constexpr std::int32_t kHalfOne = 0x3c00;
// The straight sRGB-encoded value of a channel (encode(clamp(c / a))): at [a8 x 256 + c8] for a
// raster tile's channel (colour the decoded byte c8, alpha a8 / 255), at [kOpaqueHalves + h]
// for each half float h from 0 to 1 at alpha 1.
const float* encoded();
// By a float's bits >> 15, for floats from 0 to 1: the byte whose decoded value lies there
// (never two do: the decoded bytes lie further apart than 2^-8 of their own size), shifted up
// 15 bits, with that value's lowest 15 bits; -1 where none does.
const std::int32_t* byte_of_bucket();
}  // namespace quoril::encode_tables

// Every code the mode loops take (the named modes but Normal and Dissolve): M(n) for each.
#define QUORIL_EACH_SPAN_MODE(M)                                                                              \
  M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9) M(10) M(11) M(12) M(13) M(14) M(15) M(16) M(17) M(18) M(19) \
  M(20) M(21) M(22) M(23) M(24) M(25) M(27) M(28) M(29) M(30)
#endif  // QUORIL_CANVAS_CPU_BLEND_SPANS_INL_ONCE

#if defined(QUORIL_CANVAS_CPU_BLEND_SPANS_INL_TARGET) == defined(HWY_TARGET_TOGGLE)
#ifdef QUORIL_CANVAS_CPU_BLEND_SPANS_INL_TARGET
#undef QUORIL_CANVAS_CPU_BLEND_SPANS_INL_TARGET
#else
#define QUORIL_CANVAS_CPU_BLEND_SPANS_INL_TARGET
#endif

#include <hwy/highway.h>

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

// ---- the blend modes
//
// A mode pixel is the per-pixel formula step for step in float lanes: each pixel's channels
// deinterleaved into lanes of their own, every branch computed and chosen by mask, and min and
// max as the C++ library's (which keep their first argument on a tie, so a signed zero comes
// out where it did). Only the transfer powers are not float operations: they are computed in
// double precision and rounded to float, which gives the library's float power except where
// the exact power lies within a sliver of a rounding midpoint (a 256th of a last place; the
// library's float power keeps within a 500th of one of the exact power). Those lanes, and any
// outside the range a power was proven over, take the library's power itself;
// TransferPowersAreTheLibrarysOverTheirWholeRange proves the whole on every float of each range.

// A sliver of a float's last place, as the count of the 29 double bits a float drops: lanes
// whose dropped bits lie this close to half of them are computed by the library.
constexpr std::int64_t kRoundingSliver = std::int64_t{1} << 21;

struct PowerRange {
  float exponent, lo, hi;
};
constexpr PowerRange kEncodePower{1.0f / 2.4f, 0.0031308f, 1.0f};
constexpr PowerRange kDecodePower{2.4f, 0.0625f, 1.0f};
constexpr PowerRange kTolerancePower{-5.0f / 12.0f, 1.0f / 255.0f, 1.0f};

inline bool near_midpoint(double r) {
  const std::int64_t low = std::bit_cast<std::int64_t>(r) & ((std::int64_t{1} << 29) - 1);
  return low > (std::int64_t{1} << 28) - kRoundingSliver && low < (std::int64_t{1} << 28) + kRoundingSliver;
}

#if HWY_TARGET != HWY_SCALAR
// The power as 2^(y log2 x) in double lanes, to about 2^-40 of the result (the rounding sliver
// is 2^-32 of it), in series alone (a table's gathers cost more than the terms): log z from
// the series of atanh((z - 1) / (z + 1)) for a mantissa z between 0.699 and 1.398 (eight
// terms, the first left out below 2^-45), 2^f for |f| <= 1/2 from the series of e^(f ln 2)
// to its tenth power (the first term left out below 2^-42).
constexpr std::uint32_t kLogBase = 0x3f330000u;

// Both halves of a vector's lanes at once, so that the two chains of multiply-adds overlap.
template <class DD, class VD = hn::Vec<DD>>
HWY_INLINE void PowerLanes(DD dd, VD& lo, VD& hi, VD k_lo, VD k_hi, double y) {
  const hn::RebindToSigned<DD> di;
  constexpr double kLn2 = 0.69314718055994530942;
  const VD one = hn::Set(dd, 1.0);
  const VD s_lo = hn::Div(hn::Sub(lo, one), hn::Add(lo, one)), t_lo = hn::Mul(s_lo, s_lo);
  const VD s_hi = hn::Div(hn::Sub(hi, one), hn::Add(hi, one)), t_hi = hn::Mul(s_hi, s_hi);
  // 1 + t/3 + ... + t^7/15, by Estrin's scheme: pairs joined by powers of t, a chain of three
  // multiply-adds instead of seven.
  const auto odd = [&](VD t) {
    const VD t2 = hn::Mul(t, t), t4 = hn::Mul(t2, t2);
    const VD a = hn::MulAdd(hn::Set(dd, 1.0 / 3), t, one), b = hn::MulAdd(hn::Set(dd, 1.0 / 7), t, hn::Set(dd, 1.0 / 5));
    const VD c = hn::MulAdd(hn::Set(dd, 1.0 / 11), t, hn::Set(dd, 1.0 / 9));
    const VD e = hn::MulAdd(hn::Set(dd, 1.0 / 15), t, hn::Set(dd, 1.0 / 13));
    return hn::MulAdd(hn::MulAdd(e, t2, c), t4, hn::MulAdd(b, t2, a));
  };
  const VD series_lo = odd(t_lo), series_hi = odd(t_hi);
  const VD scale = hn::Set(dd, 2.0 / kLn2 * y), ky = hn::Set(dd, y);
  const VD e_lo = hn::MulAdd(hn::Mul(series_lo, s_lo), scale, hn::Mul(k_lo, ky));
  const VD e_hi = hn::MulAdd(hn::Mul(series_hi, s_hi), scale, hn::Mul(k_hi, ky));
  // e = n + f, n whole and |f| <= 1/2; 2^n goes into the exponent.
  const VD shift = hn::Set(dd, 0x1.8p52), ln2 = hn::Set(dd, kLn2);
  const VD shifted_lo = hn::Add(e_lo, shift), shifted_hi = hn::Add(e_hi, shift);
  const VD f_lo = hn::Mul(hn::Sub(e_lo, hn::Sub(shifted_lo, shift)), ln2);
  const VD f_hi = hn::Mul(hn::Sub(e_hi, hn::Sub(shifted_hi, shift)), ln2);
  // 1 + f + f^2/2! + ... + f^10/10!, by Estrin's scheme too.
  const auto exp = [&](VD f) {
    const VD f2 = hn::Mul(f, f), f4 = hn::Mul(f2, f2), f8 = hn::Mul(f4, f4);
    const VD p0 = hn::MulAdd(f, one, one), p2 = hn::MulAdd(hn::Set(dd, 1.0 / 6), f, hn::Set(dd, 1.0 / 2));
    const VD p4 = hn::MulAdd(hn::Set(dd, 1.0 / 120), f, hn::Set(dd, 1.0 / 24));
    const VD p6 = hn::MulAdd(hn::Set(dd, 1.0 / 5040), f, hn::Set(dd, 1.0 / 720));
    const VD p8 = hn::MulAdd(hn::Set(dd, 1.0 / 362880), f, hn::Set(dd, 1.0 / 40320));
    const VD low = hn::MulAdd(hn::MulAdd(p6, f2, p4), f4, hn::MulAdd(p2, f2, p0));
    return hn::MulAdd(hn::MulAdd(hn::Set(dd, 1.0 / 3628800), f2, p8), f8, low);
  };
  const VD exp_lo = exp(f_lo), exp_hi = exp(f_hi);
  lo = hn::BitCast(dd, hn::Add(hn::BitCast(di, exp_lo), hn::ShiftLeft<52>(hn::BitCast(di, shifted_lo))));
  hi = hn::BitCast(dd, hn::Add(hn::BitCast(di, exp_hi), hn::ShiftLeft<52>(hn::BitCast(di, shifted_hi))));
}

// std::pow(x, p.exponent) on the lanes of `active` (the others are left meaningless).
template <class D, class V = hn::Vec<D>, class M = hn::Mask<D>>
HWY_INLINE V PowerOf(D d, V x, M active, const PowerRange& p) {
  if (hn::AllFalse(d, active)) return x;
  const hn::Half<D> dh;
  const hn::Rebind<double, decltype(dh)> dd;
  const hn::RebindToSigned<decltype(dd)> di;
  const hn::RebindToSigned<D> d32;
  const hn::RebindToSigned<decltype(dh)> dh32;
  const auto inside = hn::And(active, hn::And(hn::Ge(x, hn::Set(d, p.lo)), hn::Le(x, hn::Set(d, p.hi))));
  const auto xs = hn::IfThenElse(inside, x, hn::Set(d, 1.0f));
  // x = z 2^k, z from 0.699 to 1.398.
  const auto from_base = hn::Sub(hn::BitCast(d32, xs), hn::Set(d32, std::int32_t(kLogBase)));
  const auto top = hn::And(from_base, hn::Set(d32, std::int32_t(0xff800000u)));
  const V z = hn::BitCast(d, hn::Sub(hn::BitCast(d32, xs), top));
  const auto k = hn::ShiftRight<23>(top);
  const double y = double(p.exponent);
  auto lo = hn::PromoteTo(dd, hn::LowerHalf(dh, z)), hi = hn::PromoteTo(dd, hn::UpperHalf(dh, z));
  PowerLanes(dd, lo, hi, hn::PromoteTo(dd, hn::LowerHalf(dh32, k)), hn::PromoteTo(dd, hn::UpperHalf(dh32, k)), y);
  const auto unsure = [&](auto r) {
    const auto off = hn::Sub(hn::And(hn::BitCast(di, r), hn::Set(di, (std::int64_t{1} << 29) - 1)),
                             hn::Set(di, (std::int64_t{1} << 28) - kRoundingSliver));
    return hn::And(hn::Gt(off, hn::Zero(di)), hn::Lt(off, hn::Set(di, 2 * kRoundingSliver)));
  };
  V out = hn::Combine(d, hn::DemoteTo(dh, hi), hn::DemoteTo(dh, lo));
  if (HWY_LIKELY(hn::AllFalse(d, hn::AndNot(inside, active)) && hn::AllFalse(di, hn::Or(unsure(lo), unsure(hi)))))
    return out;
  constexpr std::size_t kMax = HWY_MAX_BYTES / sizeof(float);
  alignas(HWY_MAX_BYTES) float xv[kMax], ov[kMax], av[kMax], iv[kMax];
  alignas(HWY_MAX_BYTES) double rv[kMax];
  const std::size_t n = hn::Lanes(d), half = n / 2;
  hn::Store(x, d, xv);
  hn::Store(out, d, ov);
  hn::Store(hn::IfThenElseZero(active, hn::Set(d, 1.0f)), d, av);
  hn::Store(hn::IfThenElseZero(inside, hn::Set(d, 1.0f)), d, iv);
  hn::Store(lo, dd, rv);
  hn::Store(hi, dd, rv + half);
  for (std::size_t j = 0; j < n; ++j)
    if (av[j] != 0.0f && (iv[j] == 0.0f || near_midpoint(rv[j]))) ov[j] = std::pow(xv[j], p.exponent);
  return hn::Load(d, ov);
}

template <class V>
struct Rgb {
  V r, g, b;
};

// std::min and std::max: the first argument unless the second is strictly beyond it.
template <class V>
HWY_INLINE V StdMin(V a, V b) { return hn::IfThenElse(hn::Lt(b, a), b, a); }
template <class V>
HWY_INLINE V StdMax(V a, V b) { return hn::IfThenElse(hn::Lt(a, b), b, a); }
template <class D, class V>
HWY_INLINE V Clamp(D d, V v, float lo, float hi) { return StdMin(StdMax(v, hn::Set(d, lo)), hn::Set(d, hi)); }

// The straight sRGB-encoded colour of a level pixel (srgb_encode(unpremultiply(p))).
template <class D, class V>
HWY_INLINE Rgb<V> Encoded(D d, V r, V g, V b, V a) {
  const auto clear = hn::Le(a, hn::Zero(d));
  const auto encoded = [&](V c) {
    const V u = hn::IfThenZeroElse(clear, Clamp(d, hn::Div(c, a), 0.0f, 1.0f));
    const auto linear = hn::Le(u, hn::Set(d, 0.0031308f));
    const V curve = hn::Sub(hn::Mul(hn::Set(d, 1.055f), PowerOf(d, u, hn::Not(linear), kEncodePower)),
                            hn::Set(d, 0.055f));
    return hn::IfThenElse(linear, hn::Mul(u, hn::Set(d, 12.92f)), curve);
  };
  return {encoded(r), encoded(g), encoded(b)};
}

// white_tolerance on the lanes of `tolerant`, by the alpha's nearest byte (the others, whatever
// their alpha, read the first entry).
template <class D, class V, class M>
HWY_INLINE V WhiteTolerance(D d, V a, M tolerant) {
  const hn::RebindToSigned<D> di;
  const V a8 = Clamp(d, hn::Floor(hn::Add(hn::Mul(a, hn::Set(d, 255.0f)), hn::Set(d, 0.5f))), 1.0f, 255.0f);
  return hn::GatherIndex(d, mode_white_tolerances(), hn::ConvertTo(di, hn::IfThenElseZero(tolerant, a8)));
}

// That colour as the mode functions see it (mode_input): its ends snapped.
template <class D, class V>
HWY_INLINE Rgb<V> Snapped(D d, const Rgb<V>& e, V a) {
  const V one = hn::Set(d, 1.0f);
  const float half_level = 0.5f / 255.0f;
  // The top end is never wider than 0.019 (at the faintest alpha): below 0.97 no colour
  // reaches it, and the tolerance need not be looked up.
  const auto tolerant = hn::AndNot(hn::Ge(a, one), hn::Ge(StdMax(StdMax(e.r, e.g), e.b), hn::Set(d, 0.97f)));
  const V tolerance = hn::AllFalse(d, tolerant) ? hn::Zero(d) : WhiteTolerance(d, a, tolerant);
  const V top = hn::Sub(one, hn::IfThenElse(tolerant, tolerance, hn::Set(d, half_level)));
  const auto snapped = [&](V v) {
    return hn::IfThenElse(hn::Ge(v, top), one, hn::IfThenZeroElse(hn::Le(v, hn::Set(d, half_level)), v));
  };
  return {snapped(e.r), snapped(e.g), snapped(e.b)};
}

// The encoded colour by lookup. Most pixels the loops read come in one of two forms whose
// encoded channel (which depends on the channel and its alpha alone) a table holds: a raster
// tile's pixel (colour a decoded byte, alpha a byte over 255) and an opaque level pixel (a half
// float). Lanes in neither form take Encoded; the bits are the same either way.
template <class D, class V>
HWY_INLINE Rgb<V> TabledEncoded(D d, V r, V g, V b, V a) {
  const hn::RebindToSigned<D> di;
  using VI = hn::Vec<decltype(di)>;
  using M = hn::Mask<D>;
  const float* table = encode_tables::encoded();
  const VI zero = hn::Zero(di), top = hn::Set(di, 0x3f800000), smallest_normal = hn::Set(di, 0x38800000);
  const M opaque = hn::Eq(a, hn::Set(d, 1.0f));
  // The alpha byte, where the alpha is one of the 256 a tile holds.
  const V a255 = hn::Round(hn::Mul(a, hn::Set(d, 255.0f)));
  const M alpha_byte = hn::And(hn::And(hn::Ge(a, hn::Zero(d)), hn::Le(a, hn::Set(d, 1.0f))),
                               hn::Eq(hn::Div(a255, hn::Set(d, 255.0f)), a));
  const VI a8 = hn::ShiftLeft<8>(hn::ConvertTo(di, hn::IfThenZeroElse(hn::Not(alpha_byte), a255)));
  const auto lookup = [&](V c, M& known) {
    const VI bits = hn::BitCast(di, c);
    const M in_range = hn::RebindMask(d, hn::AndNot(hn::Lt(bits, zero), hn::Not(hn::Gt(bits, top))));
    // A half float: a normal one has 13 bits less, a smaller one is a whole multiple of 2^-24.
    const V scaled = hn::Mul(c, hn::Set(d, 16777216.0f));
    const auto normal = hn::Not(hn::Lt(bits, smallest_normal));
    const M whole_normal = hn::RebindMask(d, hn::And(normal, hn::Eq(hn::And(bits, hn::Set(di, 0x1fff)), zero)));
    const M whole_small = hn::AndNot(hn::RebindMask(d, normal), hn::Eq(hn::Trunc(scaled), scaled));
    const M half = hn::And(in_range, hn::Or(whole_normal, whole_small));
    const VI h = hn::IfThenElse(normal, hn::ShiftRight<13>(hn::Sub(bits, hn::Set(di, 0x38000000))),
                                hn::ConvertTo(di, hn::IfThenZeroElse(hn::Not(half), scaled)));
    known = hn::And(opaque, half);
    VI index = hn::Add(h, hn::Set(di, encode_tables::kOpaqueHalves));
    if (!hn::AllTrue(d, known)) {
      const VI entry = hn::GatherIndex(di, encode_tables::byte_of_bucket(),
                                       hn::IfThenElseZero(hn::RebindMask(di, in_range), hn::ShiftRight<15>(bits)));
      const auto low = hn::Set(di, 0x7fff);
      const M by_byte = hn::And(hn::And(in_range, alpha_byte),
                                hn::RebindMask(d, hn::AndNot(hn::Lt(entry, zero), hn::Eq(hn::And(entry, low), hn::And(bits, low)))));
      index = hn::IfThenElse(hn::RebindMask(di, known), index, hn::Add(a8, hn::ShiftRight<15>(entry)));
      known = hn::Or(known, by_byte);
    }
    return hn::GatherIndex(d, table, hn::IfThenElseZero(hn::RebindMask(di, known), index));
  };
  M kr, kg, kb;
  const Rgb<V> looked{lookup(r, kr), lookup(g, kg), lookup(b, kb)};
  if (HWY_LIKELY(hn::AllTrue(d, hn::And(kr, hn::And(kg, kb))))) return looked;
  const Rgb<V> e = Encoded(d, r, g, b, a);
  return {hn::IfThenElse(kr, looked.r, e.r), hn::IfThenElse(kg, looked.g, e.g), hn::IfThenElse(kb, looked.b, e.b)};
}

template <class D, class V>
HWY_INLINE Rgb<V> ModeInput(D d, V r, V g, V b, V a) {
  return Snapped(d, TabledEncoded(d, r, g, b, a), a);
}

// The same for a raster tile's pixels given by their bytes (RGBA, colour decoded by the byte
// table, alpha `a` their alpha byte over 255): the table entry by the bytes themselves, with
// no search for the byte a float came from.
template <class D, class V>
HWY_INLINE Rgb<V> ByteModeInput(D d, const std::uint8_t* HWY_RESTRICT bytes, V a) {
  const hn::RebindToSigned<D> di;
  const hn::Rebind<std::uint8_t, D> d8;
  hn::Vec<decltype(d8)> r8, g8, b8, a8;
  hn::LoadInterleaved4(d8, bytes, r8, g8, b8, a8);
  const auto row = hn::ShiftLeft<8>(hn::PromoteTo(di, a8));
  const float* table = encode_tables::encoded();
  const auto at = [&](hn::Vec<decltype(d8)> c8) { return hn::GatherIndex(d, table, hn::Add(row, hn::PromoteTo(di, c8))); };
  return Snapped(d, Rgb<V>{at(r8), at(g8), at(b8)}, a);
}

template <class D, class V>
HWY_INLINE V Decode(D d, V c) {
  const auto linear = hn::Le(c, hn::Set(d, 0.04045f));
  const V x = hn::Div(hn::Add(c, hn::Set(d, 0.055f)), hn::Set(d, 1.055f));
  return hn::IfThenElse(linear, hn::Div(c, hn::Set(d, 12.92f)), PowerOf(d, x, hn::Not(linear), kDecodePower));
}

// The decode's power in float lanes alone, for x from kQuickDecodeLo to 1 (the curve's foot,
// (0.04045 + 0.055) / 1.055, lies just above it): within kQuickDecodeUlps last places of the
// library's power. Not the library's bits: a mode loop takes it where a result rounded to half
// cannot tell it from the library's.
template <class D, class V>
HWY_INLINE V QuickDecodePower(D d, V x) {
  const hn::RebindToSigned<D> di;
  const V one = hn::Set(d, 1.0f);
  // x = z 2^k, z from 0.699 to 1.398, k from -4 to 0.
  const auto from_base = hn::Sub(hn::BitCast(di, x), hn::Set(di, std::int32_t(kLogBase)));
  const auto top = hn::And(from_base, hn::Set(di, std::int32_t(0xff800000u)));
  const V z = hn::BitCast(d, hn::Sub(hn::BitCast(di, x), top));
  const auto k = hn::ShiftRight<23>(top);
  // log2 z from the series of atanh(s), s = (z - 1) / (z + 1), |s| <= 0.177.
  const V s = hn::Div(hn::Sub(z, one), hn::Add(z, one)), t = hn::Mul(s, s);
  constexpr double kTwoOverLn2 = 2.0 / 0.69314718055994530942;
  V series = hn::Set(d, float(kTwoOverLn2 / 9));
  series = hn::MulAdd(series, t, hn::Set(d, float(kTwoOverLn2 / 7)));
  series = hn::MulAdd(series, t, hn::Set(d, float(kTwoOverLn2 / 5)));
  series = hn::MulAdd(series, t, hn::Set(d, float(kTwoOverLn2 / 3)));
  series = hn::MulAdd(series, t, hn::Set(d, float(kTwoOverLn2)));
  const V log2z = hn::Mul(series, s);
  // x^y = 2^(2k) 2^((y - 2) k + y log2 z): (y - 2) k is exact in a float for these k, so the
  // only error of the exponent is that of y log2 z, a value under 1.3.
  const float y = 2.4f;
  const V r = hn::Add(hn::Mul(hn::ConvertTo(d, k), hn::Set(d, y - 2.0f)), hn::Mul(hn::Set(d, y), log2z));
  const V n = hn::Round(r);
  const V f = hn::Sub(r, n);  // |f| <= 1/2, exact
  // 2^f from the series of e^(f ln 2) to its seventh power.
  constexpr double kLn2 = 0.69314718055994530942;
  V e = hn::Set(d, float(kLn2 * kLn2 * kLn2 * kLn2 * kLn2 * kLn2 * kLn2 / 5040));
  e = hn::MulAdd(e, f, hn::Set(d, float(kLn2 * kLn2 * kLn2 * kLn2 * kLn2 * kLn2 / 720)));
  e = hn::MulAdd(e, f, hn::Set(d, float(kLn2 * kLn2 * kLn2 * kLn2 * kLn2 / 120)));
  e = hn::MulAdd(e, f, hn::Set(d, float(kLn2 * kLn2 * kLn2 * kLn2 / 24)));
  e = hn::MulAdd(e, f, hn::Set(d, float(kLn2 * kLn2 * kLn2 / 6)));
  e = hn::MulAdd(e, f, hn::Set(d, float(kLn2 * kLn2 / 2)));
  e = hn::MulAdd(e, f, hn::Set(d, float(kLn2)));
  e = hn::MulAdd(e, f, one);
  const auto scale = hn::Add(hn::ConvertTo(di, n), hn::Add(k, k));
  return hn::BitCast(d, hn::Add(hn::BitCast(di, e), hn::ShiftLeft<23>(scale)));
}

// Floats below and above the decoded value of every lane, between which the per-pixel
// formula's lies (the straight line's lanes exact, the curve's within the quick power's
// reach); false when a lane lies where the quick power was not proven (over 1, or NaN).
template <class D, class V>
HWY_INLINE bool DecodeBounds(D d, V c, V& lo, V& hi) {
  const hn::RebindToSigned<D> di;
  const auto linear = hn::Le(c, hn::Set(d, 0.04045f));
  const V x = hn::Div(hn::Add(c, hn::Set(d, 0.055f)), hn::Set(d, 1.055f));
  const V one = hn::Set(d, 1.0f);
  const auto proven = hn::And(hn::Ge(x, hn::Set(d, kQuickDecodeLo)), hn::Le(x, one));
  if (!hn::AllFalse(d, hn::AndNot(linear, hn::Not(proven)))) return false;
  const auto p = hn::BitCast(di, QuickDecodePower(d, hn::IfThenElse(linear, one, x)));
  const auto reach = hn::Set(di, kQuickDecodeUlps);
  const V straight = hn::Div(c, hn::Set(d, 12.92f));
  lo = hn::IfThenElse(linear, straight, hn::BitCast(d, hn::Sub(p, reach)));
  hi = hn::IfThenElse(linear, straight, hn::BitCast(d, hn::Add(p, reach)));
  return true;
}

template <class D, class V>
HWY_INLINE V Lum(D d, const Rgb<V>& c) {
  return hn::Add(hn::Add(hn::Mul(hn::Set(d, 0.3f), c.r), hn::Mul(hn::Set(d, 0.59f), c.g)),
                 hn::Mul(hn::Set(d, 0.11f), c.b));
}

// The separable mode functions B(d, s), d the backdrop, as blend_formulas.glsl writes them.
template <class D, class V>
HWY_INLINE V HardLight(D d, V b, V s) {
  const V one = hn::Set(d, 1.0f), two = hn::Set(d, 2.0f);
  return hn::IfThenElse(hn::Le(s, hn::Set(d, 0.5f)), hn::Mul(hn::Mul(two, s), b),
                        hn::Sub(one, hn::Mul(hn::Mul(two, hn::Sub(one, s)), hn::Sub(one, b))));
}

template <std::uint32_t Code, class D, class V>
HWY_INLINE V SeparableMode(D d, V b, V s) {
  const V one = hn::Set(d, 1.0f), two = hn::Set(d, 2.0f), zero = hn::Zero(d), half = hn::Set(d, 0.5f);
  const V tiny = hn::Set(d, 1e-6f);
  if constexpr (Code == 1) return hn::Mul(b, s);
  if constexpr (Code == 2) return hn::Sub(hn::Add(b, s), hn::Mul(b, s));
  if constexpr (Code == 3) return HardLight(d, s, b);
  if constexpr (Code == 4) return StdMin(b, s);
  if constexpr (Code == 5) return StdMax(b, s);
  if constexpr (Code == 6)
    return hn::IfThenZeroElse(hn::Le(b, zero), hn::IfThenElse(hn::Ge(s, hn::Set(d, 0.999999f)), one,
                                                              StdMin(one, hn::Div(b, StdMax(hn::Sub(one, s), tiny)))));
  if constexpr (Code == 7)
    return hn::IfThenElse(hn::Ge(b, hn::Set(d, 0.999999f)), one,
                          hn::IfThenZeroElse(hn::Le(s, zero),
                                             hn::Sub(one, StdMin(one, hn::Div(hn::Sub(one, b), StdMax(s, tiny))))));
  if constexpr (Code == 8) return StdMin(hn::Add(b, s), one);
  if constexpr (Code == 9) return StdMax(hn::Sub(hn::Add(b, s), one), zero);
  if constexpr (Code == 10) return HardLight(d, b, s);
  if constexpr (Code == 11 || Code == 30) {
    const V lower = hn::Sub(b, hn::Mul(hn::Mul(hn::Sub(one, hn::Mul(two, s)), b), hn::Sub(one, b)));
    V dd = hn::Sqrt(b);
    if constexpr (Code == 11) {
      const V poly = hn::Mul(hn::Add(hn::Mul(hn::Sub(hn::Mul(hn::Set(d, 16.0f), b), hn::Set(d, 12.0f)), b),
                                     hn::Set(d, 4.0f)), b);
      dd = hn::IfThenElse(hn::Le(b, hn::Set(d, 0.25f)), poly, dd);
    }
    return hn::IfThenElse(hn::Le(s, half), lower, hn::Add(b, hn::Mul(hn::Sub(hn::Mul(two, s), one), hn::Sub(dd, b))));
  }
  if constexpr (Code == 12) return hn::Abs(hn::Sub(b, s));
  if constexpr (Code == 13) return hn::Sub(hn::Add(b, s), hn::Mul(hn::Mul(b, two), s));
  if constexpr (Code == 18) return StdMax(hn::Sub(b, s), zero);
  if constexpr (Code == 19) return StdMin(hn::Div(b, StdMax(s, tiny)), one);
  if constexpr (Code == 20)
    return hn::IfThenElse(hn::Le(s, half), hn::Sub(one, StdMin(hn::Div(hn::Sub(one, b), StdMax(hn::Mul(two, s), tiny)), one)),
                          StdMin(hn::Div(b, StdMax(hn::Mul(two, hn::Sub(one, s)), tiny)), one));
  if constexpr (Code == 21) return Clamp(d, hn::Sub(hn::Add(b, hn::Mul(s, two)), one), 0.0f, 1.0f);
  if constexpr (Code == 22)
    return hn::IfThenElse(hn::Le(s, half), StdMin(b, hn::Mul(two, s)), StdMax(b, hn::Sub(hn::Mul(two, s), one)));
  if constexpr (Code == 23)
    return hn::IfThenElse(hn::Ge(b, hn::Set(d, 0.999999f)), one,
                          hn::IfThenElseZero(hn::And(hn::Gt(b, zero), hn::Ge(hn::Add(s, b), hn::Set(d, 1.0f - 0.5f / 255.0f))),
                                             one));
  if constexpr (Code == 27) return Clamp(d, hn::Sub(hn::Add(b, s), half), 0.0f, 1.0f);
  if constexpr (Code == 28) return Clamp(d, hn::Add(hn::Sub(b, s), half), 0.0f, 1.0f);
  if constexpr (Code == 29)
    return Clamp(d, hn::Sub(hn::Mul(b, hn::Set(d, 3.0f)), hn::Mul(two, hn::Sub(one, s))), 0.0f, 1.0f);
}

// The non-separable modes' pieces: colour moved to a lightness and brought back into range,
// and a colour's spread set.
template <class D, class V>
HWY_INLINE Rgb<V> ClipColor(D d, const Rgb<V>& c) {
  const V one = hn::Set(d, 1.0f), tiny = hn::Set(d, 1e-6f);
  const V l = Lum(d, c);
  const V n = StdMin(StdMin(c.r, c.g), c.b), x = StdMax(StdMax(c.r, c.g), c.b);
  const auto low = hn::Lt(n, hn::Zero(d)), high = hn::Gt(x, one);
  const V up = hn::Div(l, StdMax(hn::Sub(l, n), tiny));
  const V down = hn::Div(hn::Sub(one, l), StdMax(hn::Sub(x, l), tiny));
  const auto channel = [&](V v) {
    v = hn::IfThenElse(low, hn::Add(l, hn::Mul(hn::Sub(v, l), up)), v);
    return hn::IfThenElse(high, hn::Add(l, hn::Mul(hn::Sub(v, l), down)), v);
  };
  return {channel(c.r), channel(c.g), channel(c.b)};
}
template <class D, class V>
HWY_INLINE Rgb<V> SetLum(D d, const Rgb<V>& c, V l) {
  const V delta = hn::Sub(l, Lum(d, c));
  return ClipColor(d, Rgb<V>{hn::Add(c.r, delta), hn::Add(c.g, delta), hn::Add(c.b, delta)});
}
template <class V>
HWY_INLINE V Sat(const Rgb<V>& c) {
  return hn::Sub(StdMax(StdMax(c.r, c.g), c.b), StdMin(StdMin(c.r, c.g), c.b));
}
template <class V>
HWY_INLINE Rgb<V> SetSat(const Rgb<V>& c, V s) {
  const V n = StdMin(StdMin(c.r, c.g), c.b), x = StdMax(StdMax(c.r, c.g), c.b);
  const auto flat = hn::Le(x, n);
  const V scale = hn::Div(s, hn::Sub(x, n));
  const auto channel = [&](V v) { return hn::IfThenZeroElse(flat, hn::Mul(hn::Sub(v, n), scale)); };
  return {channel(c.r), channel(c.g), channel(c.b)};
}

template <std::uint32_t Code, class D, class V>
HWY_INLINE Rgb<V> Mode(D d, const Rgb<V>& b, const Rgb<V>& s) {
  if constexpr (Code == 14) return SetLum(d, SetSat(s, Sat(b)), Lum(d, b));
  else if constexpr (Code == 15) return SetLum(d, SetSat(b, Sat(s)), Lum(d, b));
  else if constexpr (Code == 16) return SetLum(d, s, Lum(d, b));
  else if constexpr (Code == 17) return SetLum(d, b, Lum(d, s));
  else if constexpr (Code == 24 || Code == 25) {
    const auto keep = Code == 24 ? hn::Le(Lum(d, b), Lum(d, s)) : hn::Ge(Lum(d, b), Lum(d, s));
    return {hn::IfThenElse(keep, b.r, s.r), hn::IfThenElse(keep, b.g, s.g), hn::IfThenElse(keep, b.b, s.b)};
  } else {
    return {SeparableMode<Code>(d, b.r, s.r), SeparableMode<Code>(d, b.g, s.g), SeparableMode<Code>(d, b.b, s.b)};
  }
}

// blend_encoded: Mode on what ModeInput gave, the modes that divide near the ends taking whole
// levels there.
template <std::uint32_t Code, class D, class V>
HWY_INLINE Rgb<V> EncodedMode(D d, const Rgb<V>& b, const Rgb<V>& s) {
  if constexpr (Code == 6 || Code == 7 || Code == 19 || Code == 20 || Code == 23 || Code == 30) {
    constexpr float kWholeLevelEnds = 8.5f / 255.0f;  // the formulas' kWholeLevelEnds
    const V low = hn::Set(d, kWholeLevelEnds), high = hn::Set(d, 1.0f - kWholeLevelEnds);
    const auto whole = [&](V v) {
      const V level = hn::Div(hn::Floor(hn::Add(hn::Mul(v, hn::Set(d, 255.0f)), hn::Set(d, 0.5f))), hn::Set(d, 255.0f));
      return hn::IfThenElse(hn::Or(hn::Lt(v, low), hn::Gt(v, high)), level, v);
    };
    return Mode<Code>(d, Rgb<V>{whole(b.r), whole(b.g), whole(b.b)}, Rgb<V>{whole(s.r), whole(s.g), whole(s.b)});
  } else {
    return Mode<Code>(d, b, s);
  }
}
#endif

template <std::uint32_t Code>
void ModeSpan(float* HWY_RESTRICT dst, const float* HWY_RESTRICT src, const float* HWY_RESTRICT k4, float k,
              std::size_t pixels, [[maybe_unused]] const std::uint8_t* HWY_RESTRICT src_bytes) {
  k = clamp_unit(k);
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<float> d;
  const hn::RebindToSigned<decltype(d)> di;
  using V = hn::Vec<decltype(d)>;
  const std::size_t lanes = hn::Lanes(d);
  const V one = hn::Set(d, 1.0f);
  for (; i + lanes <= pixels; i += lanes) {
    V br, bg, bb, ba, pr, pg, pb, pa, kv = hn::Set(d, k);
    hn::LoadInterleaved4(d, dst + i * 4, br, bg, bb, ba);
    hn::LoadInterleaved4(d, src + i * 4, pr, pg, pb, pa);
    if (k4) {
      V k1, k2, k3;
      hn::LoadInterleaved4(d, k4 + i * 4, kv, k1, k2, k3);
    }
    const V as = hn::Mul(pa, kv), weight = hn::Mul(as, ba);
    // The mixed colour counts by weight: where no lane has any, its value changes no bit and
    // its powers need not run, for the modes whose colour is never below zero (the
    // non-separable ones' can be, by a rounding, and a negative zero would then carry through).
    constexpr bool kNeverNegative = Code < 14 || Code > 17;
    const V below = hn::Sub(one, ba), over = hn::Sub(one, as);
    // Each channel is half(kept + mixed x weight), kept what the two pixels keep of themselves.
    const Rgb<V> kept{hn::Add(hn::Mul(hn::Mul(pr, kv), below), hn::Mul(br, over)),
                      hn::Add(hn::Mul(hn::Mul(pg, kv), below), hn::Mul(bg, over)),
                      hn::Add(hn::Mul(hn::Mul(pb, kv), below), hn::Mul(bb, over))};
    const auto channel = [&](V k, V m) { return RoundToHalf(d, hn::Add(k, hn::Mul(m, weight))); };
    const V alpha = RoundToHalf(d, hn::Sub(hn::Add(as, ba), weight));
    Rgb<V> mixed{hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    if (!kNeverNegative || !hn::AllTrue(d, hn::Eq(weight, hn::Zero(d)))) {
      const Rgb<V> m = EncodedMode<Code>(d, ModeInput(d, br, bg, bb, ba),
                                  src_bytes ? ByteModeInput(d, src_bytes + i * 4, pa) : ModeInput(d, pr, pg, pb, pa));
      // A channel rises or falls with its mixed colour alone (every step of it rounds
      // monotonically), so where the half of the lowest and of the highest the decoded colour can
      // be are the same bits, that is the channel's half, and the library's power need not run.
      // Only the few vectors with a lane at a half's edge take it.
      Rgb<V> lo, hi;
      if (DecodeBounds(d, m.r, lo.r, hi.r) && DecodeBounds(d, m.g, lo.g, hi.g) && DecodeBounds(d, m.b, lo.b, hi.b)) {
        const Rgb<V> low{channel(kept.r, lo.r), channel(kept.g, lo.g), channel(kept.b, lo.b)};
        const Rgb<V> high{channel(kept.r, hi.r), channel(kept.g, hi.g), channel(kept.b, hi.b)};
        const auto same = [&](V a, V b) { return hn::Eq(hn::BitCast(di, a), hn::BitCast(di, b)); };
        if (hn::AllTrue(di, hn::And(same(low.r, high.r), hn::And(same(low.g, high.g), same(low.b, high.b))))) {
          hn::StoreInterleaved4(low.r, low.g, low.b, alpha, d, dst + i * 4);
          continue;
        }
      }
      mixed = {Decode(d, m.r), Decode(d, m.g), Decode(d, m.b)};
    }
    hn::StoreInterleaved4(channel(kept.r, mixed.r), channel(kept.g, mixed.g), channel(kept.b, mixed.b), alpha, d,
                          dst + i * 4);
  }
#endif
  for (; i < pixels; ++i) {
    float* px = dst + i * 4;
    const float* s = src + i * 4;
    const LevelPixel out = composite_level_pixel(Code, {px[0], px[1], px[2], px[3]}, {s[0], s[1], s[2], s[3]},
                                                 k4 ? k4[i * 4] : k, 0, 0);
    for (int c = 0; c < 4; ++c) px[c] = round_to_half(out[c]);
  }
}


// A document mixed on its stored values (the formulas' kStoredMixing): both pixels taken to
// premultiplied encoded colour, Normal (0), a pass-through folder's level (51) or the mode
// `Code` mixed there, and the result back to a level pixel, step for step as composite_pixel.
template <std::uint32_t Code>
void StoredSpan(float* HWY_RESTRICT dst, const float* HWY_RESTRICT src, const float* HWY_RESTRICT k4, float k,
                std::size_t pixels) {
  k = clamp_unit(k);
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<float> d;
  const hn::RebindToSigned<decltype(d)> di;
  using V = hn::Vec<decltype(d)>;
  const std::size_t lanes = hn::Lanes(d);
  const V one = hn::Set(d, 1.0f), zero = hn::Zero(d);
  for (; i + lanes <= pixels; i += lanes) {
    V br, bg, bb, ba, pr, pg, pb, pa, kv = hn::Set(d, k);
    hn::LoadInterleaved4(d, dst + i * 4, br, bg, bb, ba);
    hn::LoadInterleaved4(d, src + i * 4, pr, pg, pb, pa);
    if (k4) {
      V k1, k2, k3;
      hn::LoadInterleaved4(d, k4 + i * 4, kv, k1, k2, k3);
    }
    // What the pass leaves as it was keeps its value, not taken through the stored form.
    const auto kept = Code == 51 ? hn::Le(kv, zero) : hn::Le(hn::Mul(pa, kv), zero);
    if (hn::AllTrue(d, kept)) {
      hn::StoreInterleaved4(RoundToHalf(d, br), RoundToHalf(d, bg), RoundToHalf(d, bb), RoundToHalf(d, ba), d,
                            dst + i * 4);
      continue;
    }
    const Rgb<V> eb = TabledEncoded(d, br, bg, bb, ba), ep = TabledEncoded(d, pr, pg, pb, pa);
    const Rgb<V> below{hn::Mul(eb.r, ba), hn::Mul(eb.g, ba), hn::Mul(eb.b, ba)};
    const Rgb<V> paint{hn::Mul(ep.r, pa), hn::Mul(ep.g, pa), hn::Mul(ep.b, pa)};
    Rgb<V> out;
    V out_a;
    if constexpr (Code == 51) {
      const auto toward = [&](V b, V level) { return hn::Add(b, hn::Mul(hn::Sub(level, b), kv)); };
      out = {toward(below.r, paint.r), toward(below.g, paint.g), toward(below.b, paint.b)};
      out_a = toward(ba, pa);
    } else {
      const Rgb<V> s{hn::Mul(paint.r, kv), hn::Mul(paint.g, kv), hn::Mul(paint.b, kv)};
      const V as = hn::Mul(pa, kv);
      if constexpr (Code == 0) {
        const V rest = hn::Sub(one, as);
        out = {hn::Add(s.r, hn::Mul(below.r, rest)), hn::Add(s.g, hn::Mul(below.g, rest)),
               hn::Add(s.b, hn::Mul(below.b, rest))};
        out_a = hn::Add(as, hn::Mul(ba, rest));
      } else {
        const V weight = hn::Mul(as, ba), under = hn::Sub(one, ba), over = hn::Sub(one, as);
        const Rgb<V> m = EncodedMode<Code>(d, Snapped(d, eb, ba), Snapped(d, ep, pa));
        const auto channel = [&](V sc, V bc, V mc) {
          return hn::Add(hn::Add(hn::Mul(sc, under), hn::Mul(bc, over)), hn::Mul(mc, weight));
        };
        out = {channel(s.r, below.r, m.r), channel(s.g, below.g, m.g), channel(s.b, below.b, m.b)};
        out_a = hn::Sub(hn::Add(as, ba), weight);
      }
    }
    // Back to a level pixel: from_stored_form.
    const V a = Clamp(d, out_a, 0.0f, 1.0f);
    const auto clear = hn::Le(a, zero);
    const auto unit = [&](V c) { return hn::IfThenZeroElse(clear, Clamp(d, hn::Div(c, a), 0.0f, 1.0f)); };
    const Rgb<V> u{unit(out.r), unit(out.g), unit(out.b)};
    // A channel from its decoded colour: that times the alpha, unless the pixel kept its value
    // or (a pass-through folder at full coverage) took the level's, to half.
    const auto whole = hn::Ge(kv, one);
    const auto finish = [&](V decoded, V b, V p) {
      V v = hn::IfThenElse(kept, b, hn::Mul(decoded, a));
      if constexpr (Code == 51) v = hn::IfThenElse(whole, p, v);
      return RoundToHalf(d, v);
    };
    V ra = hn::IfThenElse(kept, ba, a);
    if constexpr (Code == 51) ra = hn::IfThenElse(whole, pa, ra);
    ra = RoundToHalf(d, ra);
    // As in the mode loop: where the halves of the lowest and the highest decoded colour are the
    // same bits, the library's power need not run.
    Rgb<V> lo, hi;
    if (DecodeBounds(d, u.r, lo.r, hi.r) && DecodeBounds(d, u.g, lo.g, hi.g) && DecodeBounds(d, u.b, lo.b, hi.b)) {
      const Rgb<V> low{finish(lo.r, br, pr), finish(lo.g, bg, pg), finish(lo.b, bb, pb)};
      const Rgb<V> high{finish(hi.r, br, pr), finish(hi.g, bg, pg), finish(hi.b, bb, pb)};
      const auto same = [&](V x, V y) { return hn::Eq(hn::BitCast(di, x), hn::BitCast(di, y)); };
      if (hn::AllTrue(di, hn::And(same(low.r, high.r), hn::And(same(low.g, high.g), same(low.b, high.b))))) {
        hn::StoreInterleaved4(low.r, low.g, low.b, ra, d, dst + i * 4);
        continue;
      }
    }
    hn::StoreInterleaved4(finish(Decode(d, u.r), br, pr), finish(Decode(d, u.g), bg, pg), finish(Decode(d, u.b), bb, pb),
                          ra, d, dst + i * 4);
  }
#endif
  for (; i < pixels; ++i) {
    float* px = dst + i * 4;
    const float* s = src + i * 4;
    const LevelPixel out = composite_level_pixel(Code + kStoredMixingCode, {px[0], px[1], px[2], px[3]},
                                                 {s[0], s[1], s[2], s[3]}, k4 ? k4[i * 4] : k, 0, 0);
    for (int c = 0; c < 4; ++c) px[c] = round_to_half(out[c]);
  }
}

}  // namespace quoril::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // the per-target guard
