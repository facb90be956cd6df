// Blend modes in float lanes, for the mode loops compiled per instruction set: each pixel's
// channels in lanes of their own, every branch computed and chosen by mask, and min and max as
// the C++ library's (which keep their first argument on a tie, so a signed zero comes out where
// it did), so that a loop gives the per-pixel formulas' bits. Included once per target after
// hwy/foreach_target.h, as Highway's own -inl headers are.
#if defined(QUORIL_CANVAS_CPU_MODE_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef QUORIL_CANVAS_CPU_MODE_LANES_INL_H_
#undef QUORIL_CANVAS_CPU_MODE_LANES_INL_H_
#else
#define QUORIL_CANVAS_CPU_MODE_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

// Every code the mode loops take (the named modes but Normal and Dissolve): M(n) for each.
#ifndef QUORIL_EACH_LANE_MODE
#define QUORIL_EACH_LANE_MODE(M)                                                                              \
  M(1) M(2) M(3) M(4) M(5) M(6) M(7) M(8) M(9) M(10) M(11) M(12) M(13) M(14) M(15) M(16) M(17) M(18) M(19) \
  M(20) M(21) M(22) M(23) M(24) M(25) M(27) M(28) M(29) M(30)
#endif

HWY_BEFORE_NAMESPACE();
namespace quoril::HWY_NAMESPACE {
namespace lanes {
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

#if HWY_TARGET != HWY_SCALAR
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
#endif

}  // namespace lanes
}  // namespace quoril::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // QUORIL_CANVAS_CPU_MODE_LANES_INL_H_
