/*
 * Recolours RGBA pixels in place, eight or sixteen per step, following the arithmetic of the
 * one-by-one code. Each public function first checks the processor and its arguments and returns 0
 * when it can't serve, which leaves the whole run to the caller. Otherwise a block loop loads
 * packed 32-bit pixels, works on one vector per channel and packs the new bytes back around the
 * untouched alpha. The lattice goes sixteen wide first where the processor allows, then eight wide
 * over what is left. The count returned tells the caller where to go on.
 */
#include "color/adjustments/color_lanes.h"

#include "color/adjustments/color_lattice.h"

#include <immintrin.h>

#include <cstring>

namespace quoril {

#if defined(__x86_64__) && defined(__GNUC__)

namespace {

// Forced inlining makes each helper part of the AVX2 function that calls it, so no 256-bit value
// passes through a call. The caller must carry the AVX2 target too, or GCC refuses to inline.
#define QUORIL_LANES __attribute__((target("avx2"), always_inline)) inline

using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));
using U8 = std::uint32_t __attribute__((vector_size(32)));

bool lanes_have_avx2() {
  // The processor is asked once, on the first call; later calls read the stored answer.
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

QUORIL_LANES F8 splat(float v) { return F8{} + v; }
// The operand order copies std::max and std::min: on a tie the first operand is kept.
QUORIL_LANES F8 vmax(F8 a, F8 b) { return a < b ? b : a; }
QUORIL_LANES F8 vmin(F8 a, F8 b) { return b < a ? b : a; }
// std::clamp(v, lo, hi).
QUORIL_LANES F8 vclamp(F8 v, float lo, float hi) { return v < lo ? splat(lo) : (hi < v ? splat(hi) : v); }

QUORIL_LANES F8 channel_of(U8 x, int shift) {
  // The mask leaves 0..255, so the cast to signed lanes loses nothing, and signed is the form AVX2
  // can convert to float.
  return __builtin_convertvector((I8)((x >> shift) & 255u), F8);
}

// unit_to_byte: NaN as 0, clamp to 0..1, times 255 plus a half, truncated.
QUORIL_LANES U8 unit_bytes(F8 v) {
  // A NaN passes both comparisons of the clamp below and would convert to 0x80000000, which spills
  // over the other bytes once the channels are packed.
  v = v == v ? v : splat(0.0f);
  const F8 c = v < 0.0f ? splat(0.0f) : (v > 1.0f ? splat(1.0f) : v);
  // 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, cut to 255. The result fits a byte, so the
  // caller can shift and OR it without a mask.
  return (U8)__builtin_convertvector(c * 255.0f + 0.5f, I8);
}

// hsl_to_rgb8's channel for one hue offset.
QUORIL_LANES F8 hsl_channel(F8 t, F8 p, F8 q) {
  // One wrap each way is enough: the hue lies in 0..1 and the offset is a third at most, so t
  // starts within -1/3..4/3.
  t = t < 0.0f ? t + 1.0f : t;
  t = t > 1.0f ? t - 1.0f : t;
  const F8 rise = p + (q - p) * 6.0f * t;
  const F8 fall = p + (q - p) * (2.0f / 3 - t) * 6.0f;
  // Both ramps are computed in every lane and the position picks one. With p = 0, q = 1 and t =
  // 0.6 the falling ramp applies: (2/3 - 0.6) * 6 = 0.4.
  return t < 1.0f / 6 ? rise : (t < 0.5f ? q : (t < 2.0f / 3 ? fall : p));
}

__attribute__((target("avx2"))) std::size_t hue_saturation_avx2(std::uint8_t* rgba, std::size_t pixels, float h0,
                                                                float saturation, float lightness) {
  // 21 pixels give 16 here; the last 5 are left to the caller, so no load or store passes the end
  // of the buffer.
  const std::size_t whole = pixels - pixels % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    U8 x;
    // memcpy serves as an unaligned load, since the pixel buffer need not start on a 32-byte
    // boundary.
    std::memcpy(&x, rgba + i * 4, sizeof x);
    const F8 r = channel_of(x, 0) / 255.0f, g = channel_of(x, 8) / 255.0f, b = channel_of(x, 16) / 255.0f;
    // rgb_to_hsl
    const F8 mx = vmax(vmax(r, g), b), mn = vmin(vmin(r, g), b);
    const F8 c = mx - mn, l = (mx + mn) / 2.0f;
    // Lanes can't branch, so the divisions below run for greys too and give NaN where c is 0. This
    // mask puts 0 into h and s afterwards.
    const auto grey = c < 0.000001f;
    F8 s = l > 0.5f ? c / (2.0f - mx - mn) : c / (mx + mn);
    F8 hr = (g - b) / c;
    hr = hr < 0.0f ? hr + 6.0f : hr;
    const F8 hg = (b - r) / c + 2.0f, hb = (r - g) / c + 4.0f;
    // Red is tested before green, which settles ties. Yellow (1, 1, 0) takes hr = 1 and so a hue
    // of 1/6.
    F8 h = (r == mx ? hr : (g == mx ? hg : hb)) / 6.0f;
    h = grey ? splat(0.0f) : h;
    s = grey ? splat(0.0f) : s;
    // The adjustment.
    const F8 s2 = vclamp((saturation + 1) * s, 0.0f, 1.0f);
    const F8 t = h + h0;
    const F8 whole_part = __builtin_convertvector(__builtin_convertvector(t, I8), F8);  // trunc(t)
    // Brings the turned hue back into one turn, keeping the sign as fmod does, so negatives need
    // the next line: -0.25 has whole part 0, stays -0.25 and becomes 0.75.
    F8 hh = t >= 0.0f && t < 1.0f ? t : (t >= 1.0f && t < 2.0f ? t - 1.0f : t - whole_part);
    hh = hh < 0.0f ? hh + 1.0f : hh;
    // The lightness is one value for all lanes, so this is an ordinary choice. With l = 0.4, a
    // lightness of 0.5 gives 0.7 and -0.5 gives 0.2.
    const F8 l2 = vclamp(lightness >= 0 ? l + (1.0f - l) * lightness : l * (lightness + 1), 0.0f, 1.0f);
    // hsl_to_rgb8
    const F8 q = l2 < 0.5f ? l2 * (1.0f + s2) : l2 + s2 - l2 * s2;
    const F8 p = 2.0f * l2 - q;
    // Without saturation all three channels take the same lightness byte, so a grey can't pick up
    // a tint from rounding in the hue formula.
    const auto flat = s2 <= 0.000001f;
    const U8 lv = unit_bytes(l2);
    const U8 ro = flat ? lv : unit_bytes(hsl_channel(hh + 1.0f / 3, p, q));
    const U8 go = flat ? lv : unit_bytes(hsl_channel(hh, p, q));
    const U8 bo = flat ? lv : unit_bytes(hsl_channel(hh - 1.0f / 3, p, q));
    const U8 out = ro | (go << 8) | (bo << 16) | (x & 0xff000000u);
    std::memcpy(rgba + i * 4, &out, sizeof out);
  }
  return whole;
}

// min(max(s + 0.5, 0), 255), truncated.
QUORIL_LANES __m256i sum_to_byte(__m256 s) {
  // Clamping before the conversion keeps each lane in 0..255, so the shifted channels can't
  // overlap when they are ORed together.
  const __m256 c =
      _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(s, _mm256_set1_ps(0.5f)), _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(c);
}

// Lattice byte offsets per step along each axis (see lattice_index).
constexpr int kStepR = 3, kStepB = static_cast<int>(kLatticeSide) * 3,
              kStepG = static_cast<int>(kLatticeSide * kLatticeSide) * 3;
// The largest offset a corner can have. Four bytes read from here would cover the last entry's
// three and one beyond the table.
constexpr int kLastOffset = static_cast<int>(kLatticePoints - 1) * 3;

// Per channel of eight pixels: the byte offset of the lower lattice point, the step to the
// upper one (0 at the last point) and the fraction between them, by the per-pixel code's
// single-precision steps.
struct LatticeAxis {
  __m256i off, step;
  __m256 f;
};
QUORIL_LANES LatticeAxis lattice_axis(__m256i x, int ch, int step) {
  const __m256i v = _mm256_and_si256(_mm256_srli_epi32(x, ch * 8), _mm256_set1_epi32(255));
  // Maps 0..255 onto lattice positions 0..32: byte 100 gives 12.549, so lower point 12 and
  // fraction 0.549.
  const __m256 pos = _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(0.1254902f));
  const __m256i i0 = _mm256_cvttps_epi32(pos);
  const __m256i last = _mm256_set1_epi32(static_cast<int>(kLatticeSide) - 1);
  // Byte 255 lands on the last point, where the upper index is held back and the step becomes 0,
  // so no corner leaves the table.
  const __m256i i1 = _mm256_min_epi32(_mm256_add_epi32(i0, _mm256_set1_epi32(1)), last);
  const __m256i s = _mm256_set1_epi32(step);
  return {_mm256_mullo_epi32(i0, s), _mm256_mullo_epi32(_mm256_sub_epi32(i1, i0), s),
          _mm256_sub_ps(pos, _mm256_cvtepi32_ps(i0))};
}

// One corner's entry (R, G, B in the low three bytes of a four-byte read) weighted into the
// sums. A read at the last point would pass the table's end by one byte: there it starts a
// byte earlier and is shifted back.
struct LatticeSums {
  __m256 r, g, b;
};
QUORIL_LANES void add_corner(const std::uint8_t* lut, __m256 wc, __m256i o, LatticeSums& s) {
  const __m256i at = _mm256_min_epi32(o, _mm256_set1_epi32(kLastOffset - 1));
  // The difference is 1 only for the last point, giving a shift of 8 bits; every other corner
  // shifts by 0.
  const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(o, at), 3);
  const __m256i e = _mm256_srlv_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(lut), at, 1), shift);
  const __m256i byte = _mm256_set1_epi32(255);
  s.r = _mm256_add_ps(s.r, _mm256_mul_ps(wc, _mm256_cvtepi32_ps(_mm256_and_si256(e, byte))));
  s.g = _mm256_add_ps(s.g, _mm256_mul_ps(wc, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(e, 8), byte))));
  s.b = _mm256_add_ps(s.b, _mm256_mul_ps(wc, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(e, 16), byte))));
}

QUORIL_LANES __m256i pick(__m256 when, __m256i yes, __m256i no) {
  // The blend looks at the top bit of each byte. Comparison masks are all ones or all zeros per
  // lane, so whole lanes are chosen.
  return _mm256_blendv_epi8(no, yes, _mm256_castps_si256(when));
}

// The four corners of each pixel's tetrahedron and their weights, as apply_lattice takes them.
__attribute__((target("avx2"))) std::size_t lattice_avx2(const std::uint8_t* lut, std::uint8_t* rgba,
                                                         std::size_t pixels) {
  const std::size_t whole = pixels - pixels % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba + i * 4));
    const LatticeAxis r = lattice_axis(x, 0, kStepR), g = lattice_axis(x, 1, kStepG), b = lattice_axis(x, 2, kStepB);
    const __m256 g_ge_b = _mm256_cmp_ps(g.f, b.f, _CMP_GE_OQ);
    const __m256 r_top = _mm256_and_ps(_mm256_cmp_ps(r.f, g.f, _CMP_GE_OQ), _mm256_cmp_ps(r.f, b.f, _CMP_GE_OQ));
    const __m256 b_bottom = _mm256_and_ps(_mm256_cmp_ps(b.f, r.f, _CMP_LE_OQ), _mm256_cmp_ps(b.f, g.f, _CMP_LE_OQ));
    // The axes with the largest and the smallest fraction. For fractions r 0.2, g 0.7, b 0.5, top
    // is green's step and bottom is red's. The tie rules must stay those of apply_lattice, or
    // equal fractions would pick other corners there.
    const __m256i top = pick(r_top, r.step, pick(g_ge_b, g.step, b.step));
    const __m256i bottom = pick(b_bottom, b.step, pick(_mm256_cmp_ps(g.f, r.f, _CMP_LE_OQ), g.step, r.step));
    const __m256 hi = _mm256_max_ps(_mm256_max_ps(r.f, g.f), b.f), lo = _mm256_min_ps(_mm256_min_ps(r.f, g.f), b.f);
    // The median of the three: max(min(0.2, 0.7), min(0.7, 0.5)) = 0.5 in that example. The
    // weights are then 0.3, 0.2, 0.3 and 0.2, which add up to 1.
    const __m256 mid = _mm256_max_ps(_mm256_min_ps(r.f, g.f), _mm256_min_ps(_mm256_max_ps(r.f, g.f), b.f));
    const __m256i o0 = _mm256_add_epi32(_mm256_add_epi32(r.off, g.off), b.off);
    const __m256i o3 = _mm256_add_epi32(o0, _mm256_add_epi32(_mm256_add_epi32(r.step, g.step), b.step));
    LatticeSums s{_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    // The corners are added in the order of the per-pixel loop, because float sums round
    // differently in another order.
    add_corner(lut, _mm256_sub_ps(_mm256_set1_ps(1.0f), hi), o0, s);
    add_corner(lut, _mm256_sub_ps(hi, mid), _mm256_add_epi32(o0, top), s);
    add_corner(lut, _mm256_sub_ps(mid, lo), _mm256_sub_epi32(o3, bottom), s);
    add_corner(lut, lo, o3, s);
    __m256i out = _mm256_and_si256(x, _mm256_set1_epi32(static_cast<int>(0xff000000u)));
    out = _mm256_or_si256(out, sum_to_byte(s.r));
    out = _mm256_or_si256(out, _mm256_slli_epi32(sum_to_byte(s.g), 8));
    out = _mm256_or_si256(out, _mm256_slli_epi32(sum_to_byte(s.b), 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + i * 4), out);
  }
  return whole;
}

// ---- sixteen pixels at a time (AVX-512) ------------------------------------------------
// The same steps as the eight-pixel lattice above, in the same order, over twice the lanes.

#define QUORIL_WIDE __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx2,bmi2"), always_inline)) inline

bool has_avx512() {
  // lattice_avx512 may use instructions of any of these families, so if one is missing the
  // eight-wide loop does the work.
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  return yes;
}

struct WideAxis {
  __m512i off, step;
  __m512 f;
};
QUORIL_WIDE WideAxis wide_axis(__m512i x, int ch, int step) {
  const __m512i v = _mm512_and_si512(_mm512_srli_epi32(x, ch * 8), _mm512_set1_epi32(255));
  const __m512 pos = _mm512_mul_ps(_mm512_cvtepi32_ps(v), _mm512_set1_ps(0.1254902f));
  const __m512i i0 = _mm512_cvttps_epi32(pos);
  const __m512i last = _mm512_set1_epi32(static_cast<int>(kLatticeSide) - 1);
  const __m512i i1 = _mm512_min_epi32(_mm512_add_epi32(i0, _mm512_set1_epi32(1)), last);
  const __m512i s = _mm512_set1_epi32(step);
  return {_mm512_mullo_epi32(i0, s), _mm512_mullo_epi32(_mm512_sub_epi32(i1, i0), s),
          _mm512_sub_ps(pos, _mm512_cvtepi32_ps(i0))};
}

struct WideSums {
  __m512 r, g, b;
};
QUORIL_WIDE void add_wide_corner(const std::uint8_t* lut, __m512 wc, __m512i o, WideSums& s) {
  const __m512i at = _mm512_min_epi32(o, _mm512_set1_epi32(kLastOffset - 1));
  const __m512i shift = _mm512_slli_epi32(_mm512_sub_epi32(o, at), 3);
  // This gather takes the index before the table, the reverse of the AVX2 one; scale 1 makes the
  // indices byte offsets.
  const __m512i e = _mm512_srlv_epi32(_mm512_i32gather_epi32(at, lut, 1), shift);
  const __m512i byte = _mm512_set1_epi32(255);
  s.r = _mm512_add_ps(s.r, _mm512_mul_ps(wc, _mm512_cvtepi32_ps(_mm512_and_si512(e, byte))));
  s.g = _mm512_add_ps(s.g, _mm512_mul_ps(wc, _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(e, 8), byte))));
  s.b = _mm512_add_ps(s.b, _mm512_mul_ps(wc, _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(e, 16), byte))));
}

QUORIL_WIDE __m512i wide_sum_to_byte(__m512 s) {
  const __m512 c = _mm512_min_ps(_mm512_max_ps(_mm512_add_ps(s, _mm512_set1_ps(0.5f)), _mm512_setzero_ps()),
                                 _mm512_set1_ps(255.0f));
  return _mm512_cvttps_epi32(c);
}

__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx2,bmi2"))) std::size_t lattice_avx512(
    const std::uint8_t* lut, std::uint8_t* rgba, std::size_t pixels) {
  const std::size_t whole = pixels - pixels % 16;
  for (std::size_t i = 0; i < whole; i += 16) {
    const __m512i x = _mm512_loadu_si512(rgba + i * 4);
    const WideAxis r = wide_axis(x, 0, kStepR), g = wide_axis(x, 1, kStepG), b = wide_axis(x, 2, kStepB);
    const __mmask16 g_ge_b = _mm512_cmp_ps_mask(g.f, b.f, _CMP_GE_OQ);
    const __mmask16 r_top = _mm512_cmp_ps_mask(r.f, g.f, _CMP_GE_OQ) & _mm512_cmp_ps_mask(r.f, b.f, _CMP_GE_OQ);
    const __mmask16 b_bottom = _mm512_cmp_ps_mask(b.f, r.f, _CMP_LE_OQ) & _mm512_cmp_ps_mask(b.f, g.f, _CMP_LE_OQ);
    // Comparisons give one bit per pixel here, and the blend takes its last operand where the bit
    // is set, so the choices read in the opposite order to pick.
    const __m512i top = _mm512_mask_blend_epi32(r_top, _mm512_mask_blend_epi32(g_ge_b, b.step, g.step), r.step);
    const __m512i bottom = _mm512_mask_blend_epi32(
        b_bottom, _mm512_mask_blend_epi32(_mm512_cmp_ps_mask(g.f, r.f, _CMP_LE_OQ), r.step, g.step), b.step);
    const __m512 hi = _mm512_max_ps(_mm512_max_ps(r.f, g.f), b.f), lo = _mm512_min_ps(_mm512_min_ps(r.f, g.f), b.f);
    const __m512 mid = _mm512_max_ps(_mm512_min_ps(r.f, g.f), _mm512_min_ps(_mm512_max_ps(r.f, g.f), b.f));
    const __m512i o0 = _mm512_add_epi32(_mm512_add_epi32(r.off, g.off), b.off);
    const __m512i o3 = _mm512_add_epi32(o0, _mm512_add_epi32(_mm512_add_epi32(r.step, g.step), b.step));
    WideSums s{_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
    add_wide_corner(lut, _mm512_sub_ps(_mm512_set1_ps(1.0f), hi), o0, s);
    add_wide_corner(lut, _mm512_sub_ps(hi, mid), _mm512_add_epi32(o0, top), s);
    add_wide_corner(lut, _mm512_sub_ps(mid, lo), _mm512_sub_epi32(o3, bottom), s);
    add_wide_corner(lut, lo, o3, s);
    __m512i out = _mm512_and_si512(x, _mm512_set1_epi32(static_cast<int>(0xff000000u)));
    out = _mm512_or_si512(out, wide_sum_to_byte(s.r));
    out = _mm512_or_si512(out, _mm512_slli_epi32(wide_sum_to_byte(s.g), 8));
    out = _mm512_or_si512(out, _mm512_slli_epi32(wide_sum_to_byte(s.b), 16));
    _mm512_storeu_si512(rgba + i * 4, out);
  }
  return whole;
}

#undef QUORIL_WIDE
#undef QUORIL_LANES

}  // namespace

std::size_t hue_saturation_lanes(std::uint8_t* rgba, std::size_t pixels, float hue_turns, float saturation,
                                 float lightness) {
  // The range test is written so that a NaN hue fails it too. The limit keeps the hue small enough
  // for the conversion to integer lanes that finds its whole part.
  if (!lanes_have_avx2() || !(hue_turns >= -1000.0f && hue_turns <= 1000.0f)) return 0;
  return hue_saturation_avx2(rgba, pixels, hue_turns, saturation, lightness);
}

std::size_t lattice_lanes(const ColorLattice& lattice, std::uint8_t* rgba, std::size_t pixels) {
  // The gathers read by computed offset with no bounds test, so the table must have exactly the
  // expected size.
  if (!lanes_have_avx2() || lattice.rgb.size() != kLatticePoints * 3) return 0;
  // 45 pixels go as 32 sixteen wide and 8 eight wide, so 40 is returned and 5 remain. Without
  // AVX-512 the eight-wide loop starts at pixel 0.
  const std::size_t wide = has_avx512() ? lattice_avx512(lattice.rgb.data(), rgba, pixels) : 0;
  return wide + lattice_avx2(lattice.rgb.data(), rgba + wide * 4, pixels - wide);
}

#else

// On other platforms nothing is done here, so callers need no condition of their own: their
// per-pixel loop starts at 0.
std::size_t hue_saturation_lanes(std::uint8_t*, std::size_t, float, float, float) { return 0; }
std::size_t lattice_lanes(const ColorLattice&, std::uint8_t*, std::size_t) { return 0; }

#endif

}  // namespace quoril
