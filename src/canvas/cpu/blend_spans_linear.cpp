// The mode loops of a document whose blend modes work on linear values: a family of its own,
// which compiles beside the other blending loops and shares their per-target steps.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "canvas/cpu/blend_spans_linear.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "canvas/cpu/blend_spans_inl.h"
#include "canvas/cpu/blend_spans_linear.h"
#include "common/assert.h"

HWY_BEFORE_NAMESPACE();
namespace quoril::HWY_NAMESPACE {

#if HWY_TARGET != HWY_SCALAR
// linear_mode_input on every lane: the straight linear colour, its ends snapped. The top end
// is never wider than 0.042: below 0.94 no colour reaches it, and the tolerance need not be
// looked up.
template <class D, class V>
HWY_INLINE Rgb<V> LinearModeInput(D d, V r, V g, V b, V a) {
  const V one = hn::Set(d, 1.0f);
  const auto clear = hn::Le(a, hn::Zero(d));
  const auto straight = [&](V c) { return hn::IfThenZeroElse(clear, Clamp(d, hn::Div(c, a), 0.0f, 1.0f)); };
  const Rgb<V> u{straight(r), straight(g), straight(b)};
  constexpr float kHalfLevel = 0.5f / 255.0f;
  constexpr float kSlope = 2.2749f;  // the formulas' kDecodeSlopeAtWhite
  const auto tolerant = hn::AndNot(hn::Ge(a, one), hn::Ge(StdMax(StdMax(u.r, u.g), u.b), hn::Set(d, 0.94f)));
  const V tolerance = hn::AllFalse(d, tolerant) ? hn::Zero(d) : WhiteTolerance(d, a, tolerant);
  const V top = hn::IfThenElse(tolerant, hn::Mul(tolerance, hn::Set(d, kSlope)), hn::Set(d, kHalfLevel * kSlope));
  const V high = hn::Sub(one, top), low = hn::Set(d, kHalfLevel / 12.92f);
  const auto snapped = [&](V v) { return hn::IfThenElse(hn::Ge(v, high), one, hn::IfThenZeroElse(hn::Le(v, low), v)); };
  return {snapped(u.r), snapped(u.g), snapped(u.b)};
}
#endif

template <std::uint32_t Code>
void LinearModeSpan(float* HWY_RESTRICT dst, const float* HWY_RESTRICT src, const float* HWY_RESTRICT k4, float k,
                    std::size_t pixels) {
  k = clamp_unit(k);
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<float> d;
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
    const V below = hn::Sub(one, ba), over = hn::Sub(one, as);
    const Rgb<V> m = Mode<Code>(d, LinearModeInput(d, br, bg, bb, ba), LinearModeInput(d, pr, pg, pb, pa));
    // half(source kept + backdrop kept + mixed x weight), as the formula adds them.
    const auto channel = [&](V p, V b, V mixed) {
      return RoundToHalf(d, hn::Add(hn::Add(hn::Mul(hn::Mul(p, kv), below), hn::Mul(b, over)), hn::Mul(mixed, weight)));
    };
    hn::StoreInterleaved4(channel(pr, br, m.r), channel(pg, bg, m.g), channel(pb, bb, m.b),
                          RoundToHalf(d, hn::Sub(hn::Add(as, ba), weight)), d, dst + i * 4);
  }
#endif
  for (; i < pixels; ++i) {
    float* px = dst + i * 4;
    const float* s = src + i * 4;
    const LevelPixel out = composite_level_pixel(Code + kLinearModesCode, {px[0], px[1], px[2], px[3]},
                                                 {s[0], s[1], s[2], s[3]}, k4 ? k4[i * 4] : k, 0, 0);
    for (int c = 0; c < 4; ++c) px[c] = round_to_half(out[c]);
  }
}

void BlendLinearModeSpan(std::uint32_t code, float* HWY_RESTRICT dst, const float* HWY_RESTRICT src,
                         const float* HWY_RESTRICT k4, float k, std::size_t pixels) {
  switch (code) {
#define QUORIL_MODE(n) \
  case n: return LinearModeSpan<n>(dst, src, k4, k, pixels);
    QUORIL_EACH_SPAN_MODE(QUORIL_MODE)
#undef QUORIL_MODE
    default: QUORIL_ASSERT(false, "the linear mode loop is asked only for the modes it has");
  }
}

}  // namespace quoril::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace quoril {

HWY_EXPORT(BlendLinearModeSpan);

bool blend_linear_mode_spans(std::uint32_t code) { return code >= 1 && code <= kLastBlendModeCode && code != 26; }

void blend_linear_mode_span(std::uint32_t code, float* dst, const float* src, const float* k4, float k,
                            std::size_t pixels) {
  HWY_DYNAMIC_DISPATCH(BlendLinearModeSpan)(code, dst, src, k4, k, pixels);
}

}  // namespace quoril
#endif  // HWY_ONCE
