// Dab rasteriser: clipping, the row split, the round and tip shapes (small soft round dabs
// on 4, 8 or 16 vector lanes, by what the processor offers), coverage accumulation, colour
// mixing, grain, paper tooth and the dual tip; then the GPU-path row kernels.
#include "brush/dab_raster.h"

#include "brush/brush_math.h"
#include "common/assert.h"
#include "common/numeric.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quoril {
namespace {

// ---------------------------------------------------------------------------------------
// Clipping and the row split

struct Box {
  uint64_t x0, y0, x1, y1;
};

std::optional<Box> clip_dab_box(float x, float y, float r, uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const uint64_t x0 = saturating_cast<uint64_t>(std::floor(x - r));
  const uint64_t y0 = saturating_cast<uint64_t>(std::floor(y - r));
  const uint64_t x1 = std::min(saturating_cast<uint64_t>(std::ceil(x + r)), width - 1);
  const uint64_t y1 = std::min(saturating_cast<uint64_t>(std::ceil(y + r)), height - 1);
  if (x0 >= width || y0 >= height || x1 < x0 || y1 < y0) return std::nullopt;
  return Box{x0, y0, x1, y1};
}

template <typename RowFn>
bool run_rows(const Box& box, RowFn&& row_fn) {
  const uint64_t rows = box.y1 - box.y0 + 1;
  const uint64_t cols = box.x1 - box.x0 + 1;
  // Small dabs (the most common) never ask the task arena.
  if (rows * cols < kParallelDabPixels || !dab_rows_split(rows, cols, tbb::this_task_arena::max_concurrency())) {
    bool any = false;
    for (uint64_t j = box.y0; j <= box.y1; ++j) any |= row_fn(j);
    return any;
  }
  std::atomic<bool> any{false};
  tbb::parallel_for(tbb::blocked_range<uint64_t>(box.y0, box.y1 + 1),
                    [&](const tbb::blocked_range<uint64_t>& range) {
                      bool local = false;
                      for (uint64_t j = range.begin(); j != range.end(); ++j) local |= row_fn(j);
                      if (local) any.store(true, std::memory_order_relaxed);
                    });
  return any.load();
}

// The box in pieces of rows, fn(j, x0, x1) for each: whole rows for plain-row buffers and
// narrow boxes (split over the pool as run_rows does), and for a box several tiles wide in a
// tiled buffer a tile's part of a row, tile after tile, so each tile's page is worked through
// at once (row after row across a wide dab, every run of a row on a page of its own, ran a
// tenth slower). Those split their tiles over the pool; every pixel's bytes are the same
// whichever order the pieces go in.
constexpr uint64_t kTilesForPieces = 4;

template <typename PieceFn>
bool run_pieces(const Box& box, const PixelLayout& layout, PieceFn&& fn) {
  if (layout.shift == 0 || box.x1 - box.x0 + 1 <= kTilesForPieces << layout.shift)
    return run_rows(box, [&](uint64_t j) { return fn(j, box.x0, box.x1); });
  const uint64_t tx0 = box.x0 >> layout.shift, tx1 = box.x1 >> layout.shift;
  const uint64_t ty0 = box.y0 >> layout.shift, ty1 = box.y1 >> layout.shift;
  const uint64_t across = tx1 - tx0 + 1, count = across * (ty1 - ty0 + 1);
  const auto tile = [&](uint64_t k) {
    const uint64_t tx = tx0 + k % across, ty = ty0 + k / across;
    const uint64_t x0 = std::max(box.x0, tx << layout.shift), x1 = std::min(box.x1, ((tx + 1) << layout.shift) - 1);
    const uint64_t y0 = std::max(box.y0, ty << layout.shift), y1 = std::min(box.y1, ((ty + 1) << layout.shift) - 1);
    bool any = false;
    for (uint64_t j = y0; j <= y1; ++j) any |= fn(j, x0, x1);
    return any;
  };
  const uint64_t rows = box.y1 - box.y0 + 1, cols = box.x1 - box.x0 + 1;
  if (count == 1 || rows * cols < kParallelDabPixels ||
      !dab_rows_split(rows, cols, tbb::this_task_arena::max_concurrency())) {
    bool any = false;
    for (uint64_t k = 0; k < count; ++k) any |= tile(k);
    return any;
  }
  std::atomic<bool> any{false};
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count), [&](const tbb::blocked_range<uint64_t>& range) {
    bool local = false;
    for (uint64_t k = range.begin(); k != range.end(); ++k) local |= tile(k);
    if (local) any.store(true, std::memory_order_relaxed);
  });
  return any.load();
}

void check_buffers(const StampContext& ctx, std::span<float> coverage, std::span<uint8_t> color) {
  const uint64_t pixels = ctx.layout().pixels();
  QUORIL_ASSERT(coverage.size() >= pixels && color.size() / 4 >= pixels,
                "stamp buffers are smaller than the stamp context");
}

// ---------------------------------------------------------------------------------------
// Per-pixel accumulation shared by both shapes

uint32_t dual_tip_bits(const Dab& dab) {
  uint32_t h = (float_bits(dab.x) ^ std::rotl(float_bits(dab.y), 13)) * 0x9E3779B9u;
  return h ^ (h >> 16);
}

float dual_tip_factor(const GrainTexture& dual, uint32_t bits, float U, float V) {
  float a = (bits & 4u) ? V : U;
  float b = (bits & 4u) ? U : V;
  if (bits & 1u) a = 1.0f - a;
  if (bits & 2u) b = 1.0f - b;
  return sample_dual_tip(dual, a, b);
}

// Writes one row given each pixel's deposit m (shape x opacity, dual tip applied).
template <typename DepositFn>
bool accumulate_row(uint64_t j, uint64_t x0, uint64_t x1, const Dab& dab, const StampContext& ctx,
                    std::span<float> coverage, std::span<uint8_t> color, DepositFn&& deposit) {
  const bool tooth = ctx.tooth_amount > 0.0f;
  const GrainTexture* grain = ctx.grain.get();
  const bool textured = tooth || grain != nullptr;
  ValueNoiseRow n9, n4;
  if (tooth) {
    const float row = static_cast<float>(j);
    n9 = prepare_value_noise_row(9.0f, row / 9.0f);
    n4 = prepare_value_noise_row(4.0f, row * 0.25f);
  }
  const bool rotated = grain != nullptr && ctx.grain_rotation != 0.0f;
  const float gc = rotated ? std::cos(ctx.grain_rotation) : 1.0f;
  const float gs = rotated ? std::sin(ctx.grain_rotation) : 0.0f;
  const float fj = static_cast<float>(j);

  const PixelLayout layout = ctx.layout();
  bool changed = false;
  // A run at a time: in a tiled buffer a row is contiguous only within a tile.
  for (uint64_t run = x0; run <= x1;) {
    const uint64_t run_last = layout.run_end(run, x1);
    const std::size_t at = layout.at(run, j);
    float* cov = coverage.data() + at;
    uint8_t* rgba = color.data() + 4 * at;
    for (uint64_t i = run; i <= run_last; ++i, ++cov, rgba += 4) {
      const float m = deposit(i);
      float c = *cov;
      uint8_t* px = rgba;
      if (m > 0.0f) {
        const float old = c;
        c = ctx.darken_overlap ? max_keep_nan(old, m) : old + (1.0f - old) * m;
        *cov = c;
        changed = true;
        if (ctx.per_dab_color && c > 0.0f) {
          const float g = (c - old) / c;
          for (int k = 0; k < 3; ++k) {
            const float prev = px[k];
            px[k] = clamp_to_byte(prev + (static_cast<float>(dab.color[k]) - prev) * g + 0.5f);
          }
        }
      }
      if (!ctx.per_dab_color) {
        px[0] = ctx.fixed_color[0];
        px[1] = ctx.fixed_color[1];
        px[2] = ctx.fixed_color[2];
      } else if (c == 0.0f) {
        px[0] = dab.color[0];
        px[1] = dab.color[1];
        px[2] = dab.color[2];
      }
      if (c == 0.0f) {
        px[3] = 0;
      } else if (!textured) {
        px[3] = unit_to_byte(c);
      } else {
        const float fi = static_cast<float>(i);
        float n = 1.0f;
        if (tooth) {
          const float noise = 0.6f * value_noise_2d(n9, fi) + 0.4f * value_noise_2d(n4, fi);
          n = clamp01f(1.0f - (1.0f - noise) * ctx.tooth_amount);
        }
        float shown = c;
        if (grain != nullptr) {
          const float gx = rotated ? fi * gc + fj * gs : fi;
          const float gy = rotated ? fj * gc - fi * gs : fj;
          const float g = sample_grain_texture(*grain, gx, gy);
          switch (grain->mode) {
            case GrainMode::Multiply: shown = shown * g; break;
            case GrainMode::Subtract: shown = std::fmax(shown + g - 1.0f, 0.0f); break;
            case GrainMode::Height:
              shown = clamp01f((shown - (1.0f - g)) / std::fmax(g, 0.05f));
              break;
          }
        }
        px[3] = unit_to_byte(n * shown);
      }
    }
    run = run_last + 1;
  }
  return changed;
}

// ---------------------------------------------------------------------------------------
// Round shape

struct RoundSetup {
  float radius, inner, falloff, edge;
  bool elliptical;
  float c, s, k;
  bool multisample;
};

float shape_from_distance(float d, float in, float fw, float radius) {
  if (d <= in) return 1.0f;
  if (d >= radius) return 0.0f;
  const float t = (d - in) / fw;
  return 1.0f - t * t * (3.0f - 2.0f * t);
}

struct EllipsePoint {
  float u, v;
};

float round_shape_at(const RoundSetup& r, float dx, float dy, EllipsePoint* frame) {
  if (!r.elliptical) {
    return shape_from_distance(std::sqrt(dx * dx + dy * dy), r.inner, r.falloff, r.radius);
  }
  const float u = dx * r.c + dy * r.s;
  const float v = (dy * r.c - dx * r.s) * r.k;
  if (frame != nullptr) *frame = {u, v};
  const float d2 = u * u + v * v;
  const float d = std::sqrt(d2);
  float in = r.inner;
  float fw = r.falloff;
  if (d2 > 0.0f) {
    const float vk = v * r.k;
    const float w = std::sqrt(u * u + vk * vk) * r.edge / d;
    fw = std::fmax(r.falloff, w);
    in = std::fmax(r.radius - fw, 0.0f);
    fw = std::fmax(r.radius - in, 0.001f);
  }
  return shape_from_distance(d, in, fw, r.radius);
}

// The plain round shape (not elliptical, no dual tip) times the opacity for a run of pixels of
// one row, four at a time where the processor allows. Each lane takes the same operations in
// the same order as the one-pixel formula, so the values match it bit for bit.
constexpr float kThird = 1.0f / 3.0f;
constexpr float kSampleOffsets[3] = {-kThird, 0.0f, kThird};
constexpr float kSampleReach = 0.48f;  // sqrt(2)/3 and a margin for rounding

float round_deposit_one(const RoundSetup& r, float inner2, float radius2, float opacity, float dx, float dy) {
  if (r.multisample) {
    // Every sample lies within 0.4714 px of the centre: pixels clearly outside the disc or
    // inside its solid core need no samples (the sum would be exactly 0 or 9/9).
    const float dc = std::sqrt(dx * dx + dy * dy);
    if (dc >= r.radius + kSampleReach) return 0.0f;
    if (dc + kSampleReach <= r.inner) return opacity;
    float sum = 0.0f;
    for (float a : kSampleOffsets) {
      for (float b : kSampleOffsets) {
        // Samples in the solid core or past the rim need no square root.
        const float sx = dx + a, sy = dy + b, d2 = sx * sx + sy * sy;
        if (d2 <= inner2) {
          sum += 1.0f;
        } else if (d2 < radius2) {
          sum += shape_from_distance(std::sqrt(d2), r.inner, r.falloff, r.radius);
        }
      }
    }
    return sum * (1.0f / 9.0f) * opacity;
  }
  const float d2 = dx * dx + dy * dy;
  const float shape =
      d2 <= inner2 ? 1.0f : d2 >= radius2 ? 0.0f : shape_from_distance(std::sqrt(d2), r.inner, r.falloff, r.radius);
  return shape * opacity;
}

#if defined(__SSE2__)
inline __m128 select4(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// shape_from_distance of four distances.
inline __m128 shape_from_distance4(__m128 d, __m128 in, __m128 fw, __m128 radius) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 t = _mm_div_ps(_mm_sub_ps(d, in), fw);
  const __m128 smooth =
      _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(t, t), _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_set1_ps(2.0f), t))));
  return select4(_mm_cmple_ps(d, in), one, select4(_mm_cmpge_ps(d, radius), _mm_setzero_ps(), smooth));
}
#endif

// The longest run of one row worked out at a time; `out` buffers hold it rounded up to four.
constexpr uint64_t kRun = 256;

#if defined(__SSE2__)
// The columns i0 + k .. i0 + k + 3 as offsets from the dab's centre, as the one-pixel formula
// computes them.
inline __m128 column_offsets4(uint64_t i0, uint64_t k, __m128 half, __m128 dab) {
  const __m128 column = _mm_set_ps(static_cast<float>(i0 + k + 3), static_cast<float>(i0 + k + 2),
                                   static_cast<float>(i0 + k + 1), static_cast<float>(i0 + k));
  return _mm_sub_ps(_mm_add_ps(column, half), dab);
}

#endif

// The plain round shape (not elliptical, no dual tip) times the opacity for a run of n <= kRun
// pixels of one row, four at a time where the processor allows. Each lane takes the same
// operations in the same order as the one-pixel formula, so the values match it bit for bit.
// Multisampled dabs come here only when the whole-box path below cannot take them (a box
// rounded wider at huge coordinates, a rim under 0.001 px), and take the one-pixel formula.
void round_row_deposits(const RoundSetup& r, float opacity, float dab_x, float dy, uint64_t i0, uint64_t n,
                        float* out) {
  const float inner2 = r.inner * r.inner, radius2 = r.radius * r.radius;
  uint64_t k = 0;
#if defined(__SSE2__)
  const __m128 in = _mm_set1_ps(r.inner), fw = _mm_set1_ps(r.falloff), rad = _mm_set1_ps(r.radius);
  const __m128 in2 = _mm_set1_ps(inner2), rad2 = _mm_set1_ps(radius2), one = _mm_set1_ps(1.0f);
  const __m128 zero = _mm_setzero_ps(), op = _mm_set1_ps(opacity), half = _mm_set1_ps(0.5f);
  const __m128 dab = _mm_set1_ps(dab_x), dyy = _mm_set1_ps(dy * dy);
  // Lanes past the run's end are scratch: `out` has room for them.
  for (; !r.multisample && k < n; k += 4) {
    const __m128 dx = column_offsets4(i0, k, half, dab);
    const __m128 dd = _mm_add_ps(_mm_mul_ps(dx, dx), dyy);
    const __m128 core = _mm_cmple_ps(dd, in2), outside = _mm_cmpge_ps(dd, rad2);
    __m128 shape = select4(core, one, zero);
    if (_mm_movemask_ps(_mm_or_ps(core, outside)) != 0xF) {
      shape = select4(core, one, select4(outside, zero, shape_from_distance4(_mm_sqrt_ps(dd), in, fw, rad)));
    }
    _mm_storeu_ps(out + k, _mm_mul_ps(shape, op));
  }
  if (k >= n) return;
#endif
  for (; k < n; ++k) {
    const float dx = static_cast<float>(i0 + k) + 0.5f - dab_x;
    out[k] = round_deposit_one(r, inner2, radius2, opacity, dx, dy);
  }
}

// ---------------------------------------------------------------------------------------
// Small soft-edged round dabs, the whole box at once
//
// A small soft dab spends its time on the nine samples of the pixels near its rim. Those
// pixels are gathered from every row of the box first, so the vector lanes stay full however
// few of them a row has, and the nine samples run 4, 8 or 16 pixels at a time, by what the
// processor offers. Every lane takes the one-pixel formula's operations in the same order
// (no fused multiply-add, correctly rounded root and quotient), so every width gives the
// same bytes.

// A multisampled dab (radius below 5) has a box of at most 11 x 11 pixels; rows of the
// deposit grid are this long so any lane width loads whole vectors.
constexpr uint64_t kSmallSide = 16;

// Offsets run the whole padded side, past the box as well, so every lane holds a number.
struct SmallBox {
  uint64_t cols, rows;
  float dx[kSmallSide];  // column centres less the dab's centre, as the one-pixel formula
  float dy[kSmallSide];
};

using Lanes4 = float __attribute__((vector_size(16)));

inline void lanes_sqrt(Lanes4& v) {
#if defined(__SSE2__)
  v = reinterpret_cast<Lanes4>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#else
  for (int l = 0; l < 4; ++l) v[l] = std::sqrt(v[l]);
#endif
}

// t clamped to 0..1. None of the callers' t is NaN or -0, where max and min would differ
// from the comparisons.
inline void lanes_clamp01(Lanes4& t) {
#if defined(__SSE2__)
  const __m128 x = reinterpret_cast<__m128>(t);
  t = reinterpret_cast<Lanes4>(_mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f)));
#else
  t = t < 0.0f ? Lanes4{} : t;
  t = t > 1.0f ? Lanes4{} + 1.0f : t;
#endif
}

// One bit per lane where a < b.
inline unsigned lanes_below(const Lanes4& a, const Lanes4& b) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(reinterpret_cast<__m128>(a), reinterpret_cast<__m128>(b))));
#else
  unsigned bits = 0;
  for (int l = 0; l < 4; ++l) bits |= (a[l] < b[l] ? 1u : 0u) << l;
  return bits;
#endif
}

#if defined(__x86_64__) && defined(__GNUC__)
using Lanes8 = float __attribute__((vector_size(32)));
using Lanes16 = float __attribute__((vector_size(64)));

[[gnu::target("avx2")]] inline void lanes_sqrt(Lanes8& v) {
  v = reinterpret_cast<Lanes8>(_mm256_sqrt_ps(reinterpret_cast<__m256>(v)));
}
[[gnu::target("avx2")]] inline void lanes_clamp01(Lanes8& t) {
  const __m256 x = reinterpret_cast<__m256>(t);
  t = reinterpret_cast<Lanes8>(_mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(1.0f)));
}
[[gnu::target("avx2")]] inline unsigned lanes_below(const Lanes8& a, const Lanes8& b) {
  return static_cast<unsigned>(
      _mm256_movemask_ps(_mm256_cmp_ps(reinterpret_cast<__m256>(a), reinterpret_cast<__m256>(b), _CMP_LT_OQ)));
}
[[gnu::target("avx512f,avx512dq")]] inline void lanes_sqrt(Lanes16& v) {
  const __m512 x = reinterpret_cast<__m512>(v);
  v = reinterpret_cast<Lanes16>(_mm512_mask_sqrt_ps(x, 0xFFFF, x));
}
[[gnu::target("avx512f,avx512dq")]] inline void lanes_clamp01(Lanes16& t) {
  const __m512 x = reinterpret_cast<__m512>(t);
  t = reinterpret_cast<Lanes16>(_mm512_min_ps(_mm512_max_ps(x, _mm512_setzero_ps()), _mm512_set1_ps(1.0f)));
}
[[gnu::target("avx512f,avx512dq")]] inline unsigned lanes_below(const Lanes16& a, const Lanes16& b) {
  return _mm512_cmp_ps_mask(reinterpret_cast<__m512>(a), reinterpret_cast<__m512>(b), _CMP_LT_OQ);
}
#endif

template <typename V>
void load_lanes(V& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}
template <typename V>
void store_lanes(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Deposits of a multisampled plain round dab over its box into out[row * kSmallSide + col].
// Pixels whose centre is clearly outside the disc or inside its solid core take 0 or the
// opacity outright: every sample lies within 0.4714 px of the centre, so their nine samples
// would sum to exactly 0 or 9/9.
// A sample's shape is the smoothstep of t = (d - inner) / falloff clamped to 0..1, without
// the one-pixel formula's tests of d and d^2 against the core and the rim. It is the same
// number as long as the falloff is exactly radius - inner (the caller sends other dabs to
// the one-pixel formula): t is then exactly 0 at d = inner and 1 at d = radius, and the
// squared tests agree with the plain ones because the root of a rounded square is the number
// squared (true of every float from 1e-18 up, far past any radius that comes here).
template <typename V>
void small_dab_deposits(const RoundSetup& r, float opacity, const SmallBox& box, float* out) {
  constexpr uint64_t N = sizeof(V) / sizeof(float);
  const V zero{}, one = zero + 1.0f, op = zero + opacity;
  const float outer = r.radius + kSampleReach, core = r.inner - kSampleReach;
  // Squared, and taken strictly, so a core of no size holds no pixel.
  const V outer2 = zero + outer * outer, core2 = zero + (core > 0.0f ? core * core : 0.0f);

  // Rim pixels in box order; the last vector's spare lanes are filled with zeros.
  float ring_dx[kSmallSide * kSmallSide + 16], ring_dy[kSmallSide * kSmallSide + 16];
  uint16_t ring_at[kSmallSide * kSmallSide];
  uint64_t rings = 0;
  for (uint64_t j = 0; j < box.rows; ++j) {
    const V dyy = zero + box.dy[j] * box.dy[j];
    for (uint64_t c = 0; c < box.cols; c += N) {
      V dx;
      load_lanes(dx, box.dx + c);
      const V dd = dx * dx + dyy;
      store_lanes(out + j * kSmallSide + c, dd < core2 ? op : zero);
      unsigned ring = lanes_below(dd, outer2) & ~lanes_below(dd, core2);
      if (c + N > box.cols) ring &= (1u << (box.cols - c)) - 1u;
      for (; ring != 0; ring &= ring - 1) {
        const uint64_t col = c + static_cast<uint64_t>(std::countr_zero(ring));
        ring_dx[rings] = box.dx[col];
        ring_dy[rings] = box.dy[j];
        ring_at[rings] = static_cast<uint16_t>(j * kSmallSide + col);
        ++rings;
      }
    }
  }
  for (uint64_t q = rings; q % N != 0; ++q) ring_dx[q] = ring_dy[q] = 0.0f;

  const V in = zero + r.inner, fw = zero + r.falloff;
  for (uint64_t q = 0; q < rings; q += N) {
    V dx, dy;
    load_lanes(dx, ring_dx + q);
    load_lanes(dy, ring_dy + q);
    V syy[3];
    for (int b = 0; b < 3; ++b) {
      const V sy = dy + kSampleOffsets[b];
      syy[b] = sy * sy;
    }
    V sum = zero;
    for (float a : kSampleOffsets) {
      const V sx = dx + a;
      const V sxx = sx * sx;
      for (int b = 0; b < 3; ++b) {
        V d = sxx + syy[b];
        lanes_sqrt(d);
        V t = (d - in) / fw;
        lanes_clamp01(t);
        sum += one - t * t * (3.0f - 2.0f * t);
      }
    }
    float m[N];
    store_lanes(m, sum * (1.0f / 9.0f) * op);
    for (uint64_t l = 0; l < N && q + l < rings; ++l) out[ring_at[q + l]] = m[l];
  }
}

using SmallDabKernel = void (*)(const RoundSetup&, float, const SmallBox&, float*);

void small_dab_deposits4(const RoundSetup& r, float opacity, const SmallBox& box, float* out) {
  small_dab_deposits<Lanes4>(r, opacity, box, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2"), gnu::flatten]] void small_dab_deposits8(const RoundSetup& r, float opacity,
                                                               const SmallBox& box, float* out) {
  small_dab_deposits<Lanes8>(r, opacity, box, out);
}
[[gnu::target("avx512f,avx512dq"), gnu::flatten]] void small_dab_deposits16(const RoundSetup& r, float opacity,
                                                                            const SmallBox& box, float* out) {
  small_dab_deposits<Lanes16>(r, opacity, box, out);
}
#endif

// The widest kernel both the processor and `max_lanes` allow.
SmallDabKernel small_dab_kernel(uint8_t max_lanes) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  if (max_lanes >= 16 && avx512) return small_dab_deposits16;
  if (max_lanes >= 8 && avx2) return small_dab_deposits8;
#else
  (void)max_lanes;
#endif
  return small_dab_deposits4;
}

// Coverage and colour of a run of n pixels given their deposits, for the common stroke buffer
// with one fixed colour and neither grain nor tooth: the same arithmetic as accumulate_row,
// four pixels at a time where the processor allows.
bool accumulate_plain_run(const float* deposit, float* cov, uint8_t* rgba, uint64_t n, const StampContext& ctx) {
  const bool darken = ctx.darken_overlap != 0;
  const uint32_t rgb = uint32_t{ctx.fixed_color[0]} | uint32_t{ctx.fixed_color[1]} << 8 |
                       uint32_t{ctx.fixed_color[2]} << 16;
  uint64_t k = 0;
  bool changed = false;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const __m128i colour = _mm_set1_epi32(static_cast<int>(rgb));
  int deposited = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128 m = _mm_loadu_ps(deposit + k);
    const __m128 old = _mm_loadu_ps(cov + k);
    const __m128 gains = _mm_cmpgt_ps(m, zero);
    const __m128 built = darken ? select4(_mm_or_ps(_mm_cmpgt_ps(m, old), _mm_cmpunord_ps(old, old)), m, old)
                                : _mm_add_ps(old, _mm_mul_ps(_mm_sub_ps(one, old), m));
    const __m128 c = select4(gains, built, old);
    _mm_storeu_ps(cov + k, c);
    // unit_to_byte: max() turns NaN into 0, the truncation does the rest.
    const __m128 s = _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_mul_ps(c, scale), half), zero), scale);
    const __m128i alpha = _mm_slli_epi32(_mm_cvttps_epi32(s), 24);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * k), _mm_or_si128(alpha, colour));
    deposited |= _mm_movemask_ps(gains);
  }
  changed = deposited != 0;
#endif
  for (; k < n; ++k) {
    const float m = deposit[k];
    float c = cov[k];
    if (m > 0.0f) {
      c = darken ? max_keep_nan(c, m) : c + (1.0f - c) * m;
      cov[k] = c;
      changed = true;
    }
    const uint32_t px = rgb | uint32_t{unit_to_byte(c)} << 24;
    std::memcpy(rgba + 4 * k, &px, 4);
  }
  return changed;
}

// The same over a row of a tiled buffer, a tile's run at a time.
[[gnu::noinline]] bool accumulate_plain_tiled(const float* deposit, uint64_t i0, uint64_t n, uint64_t j,
                                              std::span<float> coverage, std::span<uint8_t> color,
                                              const StampContext& ctx) {
  const PixelLayout layout = ctx.layout();
  bool changed = false;
  for (uint64_t i = i0, last = i0 + n - 1; i <= last;) {
    const uint64_t e = layout.run_end(i, last);
    const std::size_t at = layout.at(i, j);
    changed |= accumulate_plain_run(deposit + (i - i0), coverage.data() + at, color.data() + 4 * at, e - i + 1, ctx);
    i = e + 1;
  }
  return changed;
}

bool valid_dab_strength(const Dab& dab) {
  return std::isfinite(dab.radius) && std::isfinite(dab.opacity) && dab.radius > 0.0f &&
         dab.opacity > 0.0f;
}

// ---------------------------------------------------------------------------------------
// Tip shape

struct TipFrame {
  float hw, hh, W, H, s, c;
};

TipFrame tip_frame(const Dab& dab, const TipImage& tip) {
  const float tw = static_cast<float>(tip.width);
  const float th = static_cast<float>(tip.height);
  const float scale = 2.0f * dab.radius / std::fmax(tw, th);
  TipFrame f;
  f.hw = 0.5f * tw * scale;
  f.hh = 0.5f * clampf(dab.roundness, 0.05f, 1.0f) * th * scale;
  f.W = std::fmax(2.0f * f.hw, 0.001f);
  f.H = std::fmax(2.0f * f.hh, 0.001f);
  f.s = std::sin(dab.angle);
  f.c = std::cos(dab.angle);
  return f;
}

// The tip's (u, v) in 0..1 at a pixel, or false outside the tip.
bool tip_uv(const TipFrame& f, float dx, float dy, float& u, float& v) {
  u = (dx * f.c + dy * f.s + f.hw) / f.W;
  v = (dy * f.c - dx * f.s + f.hh) / f.H;
  return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f;
}

float tip_sample_at(const Dab& dab, const TipImage& tip, float u, float v) {
  const float us = dab.flip_x ? 1.0f - u : u;
  const float vs = dab.flip_y ? 1.0f - v : v;
  return sample_tip_bilinear(tip, us * static_cast<float>(tip.width) - 0.5f,
                             vs * static_cast<float>(tip.height) - 0.5f);
}

float bilinear_bytes(const uint8_t* px, uint64_t width, uint64_t ix, uint64_t iy, uint64_t ix1,
                     uint64_t iy1, float fx, float fy) {
  const float p00 = px[iy * width + ix];
  const float p10 = px[iy * width + ix1];
  const float p01 = px[iy1 * width + ix];
  const float p11 = px[iy1 * width + ix1];
  const float top = p00 + (p10 - p00) * fx;
  const float bottom = p01 + (p11 - p01) * fx;
  return top + (bottom - top) * fy;
}

float bilinear_clamped(const std::vector<uint8_t>& px, uint64_t width, uint64_t height, float x,
                       float y) {
  x = clampf(x, 0.0f, static_cast<float>(width - 1));
  y = clampf(y, 0.0f, static_cast<float>(height - 1));
  const float fxf = std::floor(x);
  const float fyf = std::floor(y);
  const uint64_t ix = saturating_cast<uint64_t>(fxf);
  const uint64_t iy = saturating_cast<uint64_t>(fyf);
  const uint64_t ix1 = std::min(ix + 1, width - 1);
  const uint64_t iy1 = std::min(iy + 1, height - 1);
  return bilinear_bytes(px.data(), width, ix, iy, ix1, iy1, x - fxf, y - fyf);
}

bool image_usable(uint64_t w, uint64_t h, std::size_t n) {
  return w > 0 && h > 0 && w <= n && h <= n / w;
}

}  // namespace

bool dab_rows_split(uint64_t rows, uint64_t cols, int pool_threads) {
  return pool_threads > 1 && rows * cols >= kParallelDabPixels;
}

float sample_tip_bilinear(const TipImage& tip, float x, float y) {
  return bilinear_clamped(tip.pixels, tip.width, tip.height, x, y) / 255.0f;
}

float tip_shape_at(const Dab& dab, const TipImage& tip, float dx, float dy) {
  if (!image_usable(tip.width, tip.height, tip.pixels.size())) return 0.0f;
  float u, v;
  if (!tip_uv(tip_frame(dab, tip), dx, dy, u, v)) return 0.0f;
  return tip_sample_at(dab, tip, u, v);
}

float tip_shape_reach(const Dab& dab, const TipImage& tip) {
  if (!image_usable(tip.width, tip.height, tip.pixels.size())) return 0.0f;
  const TipFrame f = tip_frame(dab, tip);
  return std::sqrt(f.hw * f.hw + f.hh * f.hh);
}

float sample_grain_texture(const GrainTexture& t, float x, float y) {
  if (!image_usable(t.width, t.height, t.pixels.size())) return 1.0f;
  const float sc = std::fmax(t.scale, 0.01f);
  const float fx = x / sc;
  const float fy = y / sc;
  const float flx = std::floor(fx);
  const float fly = std::floor(fy);
  const auto wrap = [](float v, uint64_t n) {
    const int64_t i = saturating_cast<int64_t>(v);
    const int64_t m = static_cast<int64_t>(n);
    const int64_t r = i % m;
    return static_cast<uint64_t>(r < 0 ? r + m : r);
  };
  const uint64_t ix = wrap(flx, t.width);
  const uint64_t ix1 = wrap(flx + 1.0f, t.width);
  const uint64_t iy = wrap(fly, t.height);
  const uint64_t iy1 = wrap(fly + 1.0f, t.height);
  const float v = bilinear_bytes(t.pixels.data(), t.width, ix, iy, ix1, iy1, fx - flx, fy - fly);
  return 1.0f - clamp01f(t.strength) * (1.0f - v / 255.0f);
}

float sample_dual_tip(const GrainTexture& t, float a, float b) {
  if (!image_usable(t.width, t.height, t.pixels.size())) return 1.0f;
  const float v = bilinear_clamped(t.pixels, t.width, t.height,
                                   a * static_cast<float>(t.width) - 0.5f,
                                   b * static_cast<float>(t.height) - 0.5f);
  return 1.0f - clamp01f(t.strength) * (1.0f - v / 255.0f);
}

std::optional<PixelRect> stamp_round_dab(const Dab& dab, const StampContext& ctx,
                                         std::span<float> coverage, std::span<uint8_t> color) {
  if (!valid_dab_strength(dab)) return std::nullopt;
  const auto box = clip_dab_box(dab.x, dab.y, dab.radius, ctx.width, ctx.height);
  if (!box) return std::nullopt;
  check_buffers(ctx, coverage, color);

  RoundSetup r;
  r.radius = dab.radius;
  r.edge = std::fmax(dab.edge, 0.0f);
  r.inner = std::fmin(clamp01f(dab.hardness) * dab.radius, std::fmax(dab.radius - r.edge, 0.0f));
  r.falloff = std::fmax(dab.radius - r.inner, 0.001f);
  const GrainTexture* dual = ctx.dual_tip.get();
  r.elliptical = dab.roundness < 1.0f || dual != nullptr;
  // The angle only turns an ellipse: a round dab skips the trigonometry.
  r.c = r.elliptical ? std::cos(dab.angle) : 1.0f;
  r.s = r.elliptical ? std::sin(dab.angle) : 0.0f;
  r.k = 1.0f / clampf(dab.roundness, 0.05f, 1.0f);
  r.multisample = dab.edge > 0.0f && dab.radius < 5.0f;

  if (!r.elliptical) {
    // The plain disc: deposits are worked out first, then accumulated a run at a time.
    const bool plain = !ctx.per_dab_color && ctx.tooth_amount <= 0.0f && ctx.grain == nullptr;
    const auto accumulate_run = [&](uint64_t j, uint64_t i0, uint64_t n, const float* run) {
      if (plain && ctx.layout_shift == 0) {
        return accumulate_plain_run(run, coverage.data() + j * ctx.width + i0,
                                    color.data() + 4 * (j * ctx.width + i0), n, ctx);
      }
      if (plain) return accumulate_plain_tiled(run, i0, n, j, coverage, color, ctx);
      return accumulate_row(j, i0, i0 + n - 1, dab, ctx, coverage, color,
                            [&](uint64_t i) { return run[i - i0]; });
    };
    const uint64_t cols = box->x1 - box->x0 + 1, rows = box->y1 - box->y0 + 1;
    bool any = false;
    // A rim narrower than 0.001 px has its falloff held at that, which the whole-box path's
    // shortcut does not reproduce: those take the one-pixel formula.
    if (r.multisample && cols <= kSmallSide && rows <= kSmallSide && r.falloff == r.radius - r.inner) {
      SmallBox small;
      small.cols = cols;
      small.rows = rows;
      for (uint64_t k = 0; k < kSmallSide; ++k) {
        small.dx[k] = static_cast<float>(box->x0 + k) + 0.5f - dab.x;
        small.dy[k] = static_cast<float>(box->y0 + k) + 0.5f - dab.y;
      }
      alignas(64) float grid[kSmallSide * kSmallSide];
      small_dab_kernel(ctx.max_lanes)(r, dab.opacity, small, grid);
      for (uint64_t j = 0; j < rows; ++j) any |= accumulate_run(box->y0 + j, box->x0, cols, grid + j * kSmallSide);
    } else {
      any = run_pieces(*box, ctx.layout(), [&](uint64_t j, uint64_t x0, uint64_t x1) {
        const float dy = static_cast<float>(j) + 0.5f - dab.y;
        float run[kRun + 4];
        bool changed = false;
        for (uint64_t i = x0; i <= x1; i += kRun) {
          const uint64_t n = std::min(kRun, x1 - i + 1);
          round_row_deposits(r, dab.opacity, dab.x, dy, i, n, run);
          changed |= accumulate_run(j, i, n, run);
        }
        return changed;
      });
    }
    if (!any) return std::nullopt;
    return PixelRect{box->x0, box->y0, box->x1, box->y1};
  }

  const uint32_t dual_bits = dual != nullptr ? dual_tip_bits(dab) : 0;
  const bool any = run_pieces(*box, ctx.layout(), [&](uint64_t j, uint64_t x0, uint64_t x1) {
    const float dy = static_cast<float>(j) + 0.5f - dab.y;
    return accumulate_row(j, x0, x1, dab, ctx, coverage, color, [&](uint64_t i) {
      const float dx = static_cast<float>(i) + 0.5f - dab.x;
      EllipsePoint centre{0.0f, 0.0f};
      float shape;
      if (r.multisample) {
        float sum = 0.0f;
        for (float a : kSampleOffsets) {
          for (float b : kSampleOffsets) sum += round_shape_at(r, dx + a, dy + b, nullptr);
        }
        shape = sum * (1.0f / 9.0f);
        if (dual != nullptr) round_shape_at(r, dx, dy, &centre);
      } else {
        shape = round_shape_at(r, dx, dy, &centre);
      }
      if (dual != nullptr && shape > 0.0f) {
        const float U = centre.u / dab.radius * 0.5f + 0.5f;
        const float V = centre.v / dab.radius * 0.5f + 0.5f;
        shape *= dual_tip_factor(*dual, dual_bits, U, V);
      }
      return shape * dab.opacity;
    });
  });
  if (!any) return std::nullopt;
  return PixelRect{box->x0, box->y0, box->x1, box->y1};
}

std::optional<PixelRect> stamp_tip_dab(const Dab& dab, const TipImage& tip,
                                       const StampContext& ctx, std::span<float> coverage,
                                       std::span<uint8_t> color) {
  if (!valid_dab_strength(dab)) return std::nullopt;
  if (!image_usable(tip.width, tip.height, tip.pixels.size())) return std::nullopt;
  const TipFrame f = tip_frame(dab, tip);
  const float R = std::sqrt(f.hw * f.hw + f.hh * f.hh);
  const auto box = clip_dab_box(dab.x, dab.y, R, ctx.width, ctx.height);
  if (!box) return std::nullopt;
  check_buffers(ctx, coverage, color);
  const GrainTexture* dual = ctx.dual_tip.get();
  const uint32_t dual_bits = dual != nullptr ? dual_tip_bits(dab) : 0;

  const bool any = run_pieces(*box, ctx.layout(), [&](uint64_t j, uint64_t x0, uint64_t x1) {
    const float dy = static_cast<float>(j) + 0.5f - dab.y;
    return accumulate_row(j, x0, x1, dab, ctx, coverage, color, [&](uint64_t i) {
      const float dx = static_cast<float>(i) + 0.5f - dab.x;
      float u, v;
      if (!tip_uv(f, dx, dy, u, v)) return 0.0f;
      float m = tip_sample_at(dab, tip, u, v) * dab.opacity;
      if (dual != nullptr && m > 0.0f) m *= dual_tip_factor(*dual, dual_bits, u, v);
      return m;
    });
  });
  if (!any) return std::nullopt;
  return PixelRect{box->x0, box->y0, box->x1, box->y1};
}

// ---------------------------------------------------------------------------------------
// GPU-path row kernels

namespace {

// Composites paint of alpha a over one pixel; false when skipped.
bool composite_pixel(uint8_t* px, float& alpha, float a, const float paint[3]) {
  if (!(a > 0.0f)) return false;
  const float old = alpha;
  const float nw = old + (1.0f - old) * a;
  if (!(nw > 0.00001f)) return false;
  for (int k = 0; k < 3; ++k) {
    const float prev = px[k];
    px[k] = clamp_to_byte((prev * old * (1.0f - a) + paint[k] * a) / nw + 0.5f);
  }
  px[3] = unit_to_byte(nw);
  alpha = nw;
  return true;
}

struct RoundRowShape {
  float inner, falloff, radius;
  explicit RoundRowShape(const Dab& dab) {
    const float edge = std::fmax(dab.edge, 0.0f);
    radius = dab.radius;
    inner = std::fmin(clamp01f(dab.hardness) * radius, std::fmax(radius - edge, 0.0f));
    falloff = std::fmax(radius - inner, 0.001f);
  }
  float at(const Dab& dab, uint64_t i, uint64_t j) const {
    const float dx = static_cast<float>(i) + 0.5f - dab.x;
    const float dy = static_cast<float>(j) + 0.5f - dab.y;
    return shape_from_distance(std::sqrt(dx * dx + dy * dy), inner, falloff, radius);
  }
};

template <typename Fn>
bool tip_row(uint64_t row, uint64_t x0, uint64_t x1, const Dab& dab, const TipImage& tip,
             std::span<uint8_t> rgba_row, std::span<float> alpha_row, Fn&& fn) {
  if (!image_usable(tip.width, tip.height, tip.pixels.size())) return false;
  QUORIL_ASSERT(x1 < alpha_row.size() && x1 < rgba_row.size() / 4, "row kernel past its row");
  const TipFrame f = tip_frame(dab, tip);
  const float dy = static_cast<float>(row) + 0.5f - dab.y;
  bool changed = false;
  for (uint64_t i = x0; i <= x1; ++i) {
    const float dx = static_cast<float>(i) + 0.5f - dab.x;
    float u, v;
    if (!tip_uv(f, dx, dy, u, v)) continue;
    changed |= fn(i, tip_sample_at(dab, tip, u, v));
  }
  return changed;
}

void unpremultiply(const uint8_t* src, float out[3], float& alpha) {
  alpha = static_cast<float>(src[3]) / 255.0f;
  for (int k = 0; k < 3; ++k) {
    out[k] = alpha > 0.0f ? static_cast<float>(src[k]) / alpha : 0.0f;
  }
}

}  // namespace

bool stamp_dab_rows_soft(uint64_t row, uint64_t x0, uint64_t x1, const Dab& dab,
                         const TipImage& tip, std::array<float, 3> paint,
                         std::span<uint8_t> rgba_row, std::span<float> alpha_row) {
  return tip_row(row, x0, x1, dab, tip, rgba_row, alpha_row, [&](uint64_t i, float sample) {
    const float a = clamp01f(sample * dab.opacity);
    return composite_pixel(&rgba_row[4 * i], alpha_row[i], a, paint.data());
  });
}

bool stamp_dab_rows_tip(uint64_t row, uint64_t x0, uint64_t x1, const Dab& dab,
                        const TipImage& tip, std::array<float, 3> paint, float o1, float o2,
                        std::span<uint8_t> rgba_row, std::span<float> alpha_row,
                        std::span<float> weight_row) {
  QUORIL_ASSERT(x1 < weight_row.size(), "row kernel past its row");
  return tip_row(row, x0, x1, dab, tip, rgba_row, alpha_row, [&](uint64_t i, float sample) {
    const float a1 = clamp01f(sample * o1);
    const float a2 = clamp01f(sample * o2);
    const float a = 1.0f - (1.0f - a1) * (1.0f - a2);
    if (!(a > 0.0f)) return false;
    const float q = a1 * (1.0f - a2) / a;
    const float weighted[3] = {paint[0] * q, paint[1] * q, paint[2] * q};
    const float old = alpha_row[i];
    if (!composite_pixel(&rgba_row[4 * i], alpha_row[i], a, weighted)) return false;
    const float nw = alpha_row[i];
    weight_row[i] = (q * a + old * weight_row[i] * (1.0f - a)) / nw;
    return true;
  });
}

bool stamp_dab_rows_round(uint64_t row, uint64_t x0, uint64_t x1, const Dab& dab,
                          const SourceImage& source, std::span<uint8_t> rgba_row,
                          std::span<float> alpha_row) {
  return stamp_dab_rows_preview(row, x0, x1, dab, source, 0, 0, {0.0f, 0.0f, 0.0f}, rgba_row,
                                alpha_row);
}

bool stamp_dab_rows_preview(uint64_t row, uint64_t x0, uint64_t x1, const Dab& dab,
                            const SourceImage& source, int64_t offset_x, int64_t offset_y,
                            std::array<float, 3> shift, std::span<uint8_t> rgba_row,
                            std::span<float> alpha_row) {
  QUORIL_ASSERT(x1 < alpha_row.size() && x1 < rgba_row.size() / 4, "row kernel past its row");
  const RoundRowShape shape(dab);
  const int64_t sy = static_cast<int64_t>(row) + offset_y;
  if (sy < 0 || static_cast<uint64_t>(sy) >= source.height) return false;
  bool changed = false;
  for (uint64_t i = x0; i <= x1; ++i) {
    const int64_t sx = static_cast<int64_t>(i) + offset_x;
    if (sx < 0 || static_cast<uint64_t>(sx) >= source.width) continue;
    const uint8_t* src = &source.rgba[4 * (static_cast<uint64_t>(sy) * source.width +
                                           static_cast<uint64_t>(sx))];
    float paint[3];
    float src_alpha;
    unpremultiply(src, paint, src_alpha);
    for (int k = 0; k < 3; ++k) paint[k] = clampf(paint[k] + shift[k], 0.0f, 255.0f);
    const float a = clamp01f(shape.at(dab, i, row) * dab.opacity * src_alpha);
    changed |= composite_pixel(&rgba_row[4 * i], alpha_row[i], a, paint);
  }
  return changed;
}

}  // namespace quoril
