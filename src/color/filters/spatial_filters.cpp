#include "color/filters/spatial_filters.h"

#include "common/pixel_resize.h"
#include "common/zero_pages.h"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace quoril {

namespace {

std::size_t clamp_index(std::int64_t v, std::uint32_t size) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, std::int64_t{size} - 1));
}

// Every byte equals the next one: a plane compared with itself one byte on.
bool uniform(std::span<const std::uint8_t> plane) {
  return plane.size() < 2 || std::memcmp(plane.data(), plane.data() + 1, plane.size() - 1) == 0;
}

using PlanePointers = std::array<std::uint8_t*, 4>;
void split_premultiplied_into(std::span<const std::uint8_t> px, std::uint32_t width, std::uint32_t height,
                              const PlanePointers& planes);
void merge_planes_row(const std::array<const std::uint8_t*, 4>& planes, std::uint32_t width, Mask mask,
                      std::uint32_t row, std::uint8_t* canvas_row);

// Runs a plane kernel, fn(plane, out), on each non-uniform plane and merges the results back.
// The planes are written whole, so they start uninitialised: clearing canvas-sized planes on
// one thread cost more than the merge.
template <class PlaneFn>
void filter_planes(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask, PlaneFn&& fn) {
  const std::size_t n = std::size_t{width} * height;
  std::array<PixelBuffer, 4> src;
  for (PixelBuffer& p : src) p.resize(n);
  split_premultiplied_into(px, width, height, {src[0].data(), src[1].data(), src[2].data(), src[3].data()});
  // A filtered plane takes its source's place, and the source's pages take the next result.
  PixelBuffer spare;
  std::array<const std::uint8_t*, 4> out{};
  for (int p = 0; p < 4; ++p) {
    if (!uniform(src[p])) {
      spare.resize(n);
      fn(src[p].data(), spare.data());
      std::swap(src[p], spare);
    }
    out[p] = src[p].data();
  }
  run_filter_chunks(height, n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y)
      merge_planes_row(out, width, mask, static_cast<std::uint32_t>(y), px.data() + y * width * 4);
  });
}

}  // namespace

GaussianKernel gaussian_kernel_1d(float sigma) {
  GaussianKernel k;
  k.half = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(3.0f * sigma)), 1);
  k.weights.resize(2 * k.half + 1);
  float sum = 0;
  for (std::size_t j = 0; j < k.weights.size(); ++j) {
    const float d = static_cast<float>(j) - static_cast<float>(k.half);
    k.weights[j] = std::exp(-(d * d) / (2 * sigma * sigma));
    sum += k.weights[j];
  }
  for (float& w : k.weights) w /= sum;
  return k;
}

// ---------------------------------------------------------------------------------------
// Gaussian passes
//
// Each output sums its taps in tap order, one rounded multiply and one rounded add per tap
// (no fused multiply-add: the build turns contraction off), so the lanes of a vector compute
// exactly what the plain loop would. A block of kLanes outputs stays in registers over all
// the taps; the AVX2 copy is picked at run time and gives the same bytes.

namespace {

typedef float FloatLanes4 __attribute__((vector_size(16)));
typedef float FloatLanes8 __attribute__((vector_size(32)));
typedef float FloatLanes16 __attribute__((vector_size(64)));
template <int N>
struct LanesOf;
template <>
struct LanesOf<4> {
  using type = FloatLanes4;
};
template <>
struct LanesOf<8> {
  using type = FloatLanes8;
};
template <>
struct LanesOf<16> {
  using type = FloatLanes16;
};
template <int N>
using FloatLanes = typename LanesOf<N>::type;
static_assert(sizeof(FloatLanes<8>) == 32);

// Vectors pass by reference: by value, a 32-byte vector would cross a function built without
// AVX (the helpers are always inlined, but the compiler still warns about that ABI).
template <int N>
[[gnu::always_inline]] inline void load_lanes(FloatLanes<N>& v, const float* p) {
  std::memcpy(&v, p, sizeof(v));
}

template <int N>
[[gnu::always_inline]] inline void store_lanes(float* p, const FloatLanes<N>& v) {
  std::memcpy(p, &v, sizeof(v));
}

// acc + w * (the lanes at p), rounded after the multiply and after the add.
template <int N>
[[gnu::always_inline]] inline void add_tap(FloatLanes<N>& acc, const FloatLanes<N>& w, const float* p) {
  FloatLanes<N> v;
  load_lanes<N>(v, p);
  acc = acc + w * v;
}

// Outputs [x0, x1) of one row whose taps never leave the row: out[x] = sum_j w[j] * in[x - half + j].
template <int N>
[[gnu::always_inline]] inline void row_block_pass(const float* row, float* out, std::int64_t x0, std::int64_t x1,
                                                  std::int64_t half, const float* w, std::size_t taps) {
  // Eight blocks in flight hide the latency of the adds.
  constexpr int kBlock = 8 * N;
  std::int64_t x = x0;
  for (; x + kBlock <= x1; x += kBlock) {
    FloatLanes<N> a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{};
    const float* in = row + x - half;
    for (std::size_t j = 0; j < taps; ++j) {
      const FloatLanes<N> wj = FloatLanes<N>{} + w[j];
      add_tap<N>(a0, wj, in + j);
      add_tap<N>(a1, wj, in + j + N);
      add_tap<N>(a2, wj, in + j + 2 * N);
      add_tap<N>(a3, wj, in + j + 3 * N);
      add_tap<N>(a4, wj, in + j + 4 * N);
      add_tap<N>(a5, wj, in + j + 5 * N);
      add_tap<N>(a6, wj, in + j + 6 * N);
      add_tap<N>(a7, wj, in + j + 7 * N);
    }
    store_lanes<N>(out + x, a0);
    store_lanes<N>(out + x + N, a1);
    store_lanes<N>(out + x + 2 * N, a2);
    store_lanes<N>(out + x + 3 * N, a3);
    store_lanes<N>(out + x + 4 * N, a4);
    store_lanes<N>(out + x + 5 * N, a5);
    store_lanes<N>(out + x + 6 * N, a6);
    store_lanes<N>(out + x + 7 * N, a7);
  }
  for (; x + N <= x1; x += N) {
    FloatLanes<N> acc{};
    const float* in = row + x - half;
    for (std::size_t j = 0; j < taps; ++j) add_tap<N>(acc, FloatLanes<N>{} + w[j], in + j);
    store_lanes<N>(out + x, acc);
  }
  for (; x < x1; ++x) {
    float sum = 0;
    for (std::size_t j = 0; j < taps; ++j) sum += w[j] * row[x - half + std::int64_t(j)];
    out[x] = sum;
  }
}

// Column-pass outputs from a table of tap rows: r[k] is tap k's row of the first output row,
// and r[k + 1] the same tap's row of the second. Each output block stays in registers over all
// the taps.
//
// Columns [xs, xe) of two output rows at once, in blocks of 4 N (xe - xs a multiple of that):
// each source row read is tap k of the first row and tap k - 1 of the second, and each output
// still sums its taps in order.
template <int N>
[[gnu::always_inline]] inline void column_pair_blocks(const float* const* r, const float* w, std::size_t taps,
                                                      float* out0, float* out1, std::size_t xs, std::size_t xe) {
  constexpr std::size_t kStrip = 4 * N;
  for (std::size_t x = xs; x < xe; x += kStrip) {
    FloatLanes<N> a0{}, a1{}, a2{}, a3{}, b0{}, b1{}, b2{}, b3{};
    const auto first = [&](const float* in, const FloatLanes<N>& wa) {
      add_tap<N>(a0, wa, in);
      add_tap<N>(a1, wa, in + N);
      add_tap<N>(a2, wa, in + 2 * N);
      add_tap<N>(a3, wa, in + 3 * N);
    };
    const auto second = [&](const float* in, const FloatLanes<N>& wb) {
      add_tap<N>(b0, wb, in);
      add_tap<N>(b1, wb, in + N);
      add_tap<N>(b2, wb, in + 2 * N);
      add_tap<N>(b3, wb, in + 3 * N);
    };
    first(r[0] + x, FloatLanes<N>{} + w[0]);
    for (std::size_t k = 1; k < taps; ++k) {
      const float* in = r[k] + x;
      first(in, FloatLanes<N>{} + w[k]);
      second(in, FloatLanes<N>{} + w[k - 1]);
    }
    second(r[taps] + x, FloatLanes<N>{} + w[taps - 1]);
    store_lanes<N>(out0 + x, a0);
    store_lanes<N>(out0 + x + N, a1);
    store_lanes<N>(out0 + x + 2 * N, a2);
    store_lanes<N>(out0 + x + 3 * N, a3);
    store_lanes<N>(out1 + x, b0);
    store_lanes<N>(out1 + x + N, b1);
    store_lanes<N>(out1 + x + 2 * N, b2);
    store_lanes<N>(out1 + x + 3 * N, b3);
  }
}

// Columns [xs, xe) of one output row, in blocks of 4 N.
template <int N>
[[gnu::always_inline]] inline void column_single_blocks(const float* const* r, const float* w, std::size_t taps,
                                                        float* out, std::size_t xs, std::size_t xe) {
  constexpr std::size_t kStrip = 4 * N;
  for (std::size_t x = xs; x < xe; x += kStrip) {
    FloatLanes<N> a0{}, a1{}, a2{}, a3{};
    for (std::size_t j = 0; j < taps; ++j) {
      const FloatLanes<N> wj = FloatLanes<N>{} + w[j];
      const float* in = r[j] + x;
      add_tap<N>(a0, wj, in);
      add_tap<N>(a1, wj, in + N);
      add_tap<N>(a2, wj, in + 2 * N);
      add_tap<N>(a3, wj, in + 3 * N);
    }
    store_lanes<N>(out + x, a0);
    store_lanes<N>(out + x + N, a1);
    store_lanes<N>(out + x + 2 * N, a2);
    store_lanes<N>(out + x + 3 * N, a3);
  }
}

// Columns [xs, width) of one output row: N at a time, then one by one.
template <int N>
[[gnu::always_inline]] inline void column_tail(const float* const* r, const float* w, std::size_t taps, float* out,
                                               std::size_t xs, std::size_t width) {
  std::size_t x = xs;
  for (; x + N <= width; x += N) {
    FloatLanes<N> acc{};
    for (std::size_t j = 0; j < taps; ++j) add_tap<N>(acc, FloatLanes<N>{} + w[j], r[j] + x);
    store_lanes<N>(out + x, acc);
  }
  for (; x < width; ++x) {
    float sum = 0;
    for (std::size_t j = 0; j < taps; ++j) sum += w[j] * r[j][x];
    out[x] = sum;
  }
}

// Columns [0, width) of one output row, or of two when out1 is given.
template <int N>
[[gnu::always_inline]] inline void column_rows(const float* const* r, const float* w, std::size_t taps, float* out0,
                                               float* out1, std::size_t width) {
  const std::size_t blocked = width / (4 * N) * (4 * N);
  if (out1) {
    column_pair_blocks<N>(r, w, taps, out0, out1, 0, blocked);
    column_tail<N>(r + 1, w, taps, out1, blocked, width);
  } else {
    column_single_blocks<N>(r, w, taps, out0, 0, blocked);
  }
  column_tail<N>(r, w, taps, out0, blocked, width);
}

// Output rows [y0, y1) of the column pass, out[y][x] = sum_j w[j] * src[clamp(y - half + j)][x].
// The rows are worked in strips of columns narrow enough that a strip of every tap's row stays
// in the first-level cache while the strip moves down.
template <int N>
[[gnu::always_inline]] inline void column_block_pass(const float* src, float* dst, std::size_t width,
                                                     std::size_t height, std::size_t y0, std::size_t y1,
                                                     std::int64_t half, const float* w, std::size_t taps) {
  constexpr std::size_t kStrip = 4 * N;
  // rows[k]: the source row of output y0's tap k, edges repeated.
  std::vector<const float*> rows(y1 - y0 + taps);
  for (std::size_t k = 0; k < rows.size(); ++k)
    rows[k] = src + clamp_index(std::int64_t(y0) - half + std::int64_t(k), static_cast<std::uint32_t>(height)) * width;
  // Spans of columns whose tap rows all stay in the second-level cache while the span moves
  // down the piece; inside a span, blocks of kStrip columns.
  constexpr std::size_t kSpan = 16 * kStrip;
  const std::size_t blocked = width / kStrip * kStrip;
  for (std::size_t xs = 0; xs < blocked; xs += kSpan) {
    const std::size_t xe = std::min(blocked, xs + kSpan);
    std::size_t y = y0;
    for (; y + 2 <= y1; y += 2)
      column_pair_blocks<N>(rows.data() + (y - y0), w, taps, dst + y * width, dst + (y + 1) * width, xs, xe);
    for (; y < y1; ++y) column_single_blocks<N>(rows.data() + (y - y0), w, taps, dst + y * width, xs, xe);
  }
  for (std::size_t y = y0; y < y1; ++y) column_tail<N>(rows.data() + (y - y0), w, taps, dst + y * width, blocked, width);
}

[[gnu::target("avx512f")]] void row_pass_avx512(const float* row, float* out, std::int64_t x0, std::int64_t x1,
                                              std::int64_t half, const float* w, std::size_t taps) {
  row_block_pass<16>(row, out, x0, x1, half, w, taps);
}
[[gnu::target("avx2")]] void row_pass_avx2(const float* row, float* out, std::int64_t x0, std::int64_t x1,
                                           std::int64_t half, const float* w, std::size_t taps) {
  row_block_pass<8>(row, out, x0, x1, half, w, taps);
}
void row_pass_sse(const float* row, float* out, std::int64_t x0, std::int64_t x1, std::int64_t half,
                  const float* w, std::size_t taps) {
  row_block_pass<4>(row, out, x0, x1, half, w, taps);
}
[[gnu::target("avx512f")]] void column_pass_avx512(const float* src, float* dst, std::size_t width,
                                                 std::size_t height, std::size_t y0, std::size_t y1,
                                                 std::int64_t half, const float* w, std::size_t taps) {
  column_block_pass<16>(src, dst, width, height, y0, y1, half, w, taps);
}
[[gnu::target("avx2")]] void column_pass_avx2(const float* src, float* dst, std::size_t width, std::size_t height,
                                              std::size_t y0, std::size_t y1, std::int64_t half, const float* w,
                                              std::size_t taps) {
  column_block_pass<8>(src, dst, width, height, y0, y1, half, w, taps);
}
void column_pass_sse(const float* src, float* dst, std::size_t width, std::size_t height, std::size_t y0,
                     std::size_t y1, std::int64_t half, const float* w, std::size_t taps) {
  column_block_pass<4>(src, dst, width, height, y0, y1, half, w, taps);
}
[[gnu::target("avx512f")]] void column_rows_avx512(const float* const* r, const float* w, std::size_t taps,
                                                 float* out0, float* out1, std::size_t width) {
  column_rows<16>(r, w, taps, out0, out1, width);
}
[[gnu::target("avx2")]] void column_rows_avx2(const float* const* r, const float* w, std::size_t taps, float* out0,
                                              float* out1, std::size_t width) {
  column_rows<8>(r, w, taps, out0, out1, width);
}
void column_rows_sse(const float* const* r, const float* w, std::size_t taps, float* out0, float* out1,
                     std::size_t width) {
  column_rows<4>(r, w, taps, out0, out1, width);
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

bool has_avx512f() {
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}

bool has_avx512bw() {
  static const bool yes = __builtin_cpu_supports("avx512bw");
  return yes;
}

}  // namespace

void convolve_rows_1d(const float* src, float* dst, std::uint32_t width, std::uint32_t height,
                      const GaussianKernel& k) {
  const std::int64_t half = k.half;
  const auto pass = has_avx512f() ? row_pass_avx512 : has_avx2() ? row_pass_avx2 : row_pass_sse;
  run_filter_chunks(height, std::size_t{width} * height * k.weights.size() / 16, [&](std::size_t begin, std::size_t end) {
    // Each row is read through a copy with the edge pixel repeated `half` times on either
    // side, so the clamped taps near the edges run in the same vector pass as the interior.
    std::vector<float> padded(std::size_t{width} + 2 * std::size_t(half));
    for (std::size_t y = begin; y < end; ++y) {
      const float* row = src + y * width;
      std::fill_n(padded.begin(), half, row[0]);
      std::copy_n(row, width, padded.begin() + half);
      std::fill_n(padded.begin() + half + width, half, row[width - 1]);
      pass(padded.data() + half, dst + y * width, 0, width, half, k.weights.data(), k.weights.size());
    }
  });
}

void convolve_columns_1d(const float* src, float* dst, std::uint32_t width, std::uint32_t height,
                         const GaussianKernel& k) {
  const std::int64_t half = k.half;
  const auto pass = has_avx512f() ? column_pass_avx512 : has_avx2() ? column_pass_avx2 : column_pass_sse;
  // Blocks of 64 rows, each one piece of work: a strip's tap rows are read from memory once a
  // block, and the rows go in pairs.
  constexpr std::size_t kBlockRows = 64;
  const std::size_t blocks = (std::size_t{height} + kBlockRows - 1) / kBlockRows;
  run_filter_chunks(blocks, blocks * kParallelFilterPixels, [&](std::size_t begin, std::size_t end) {
    pass(src, dst, width, height, begin * kBlockRows, std::min<std::size_t>(height, end * kBlockRows), half,
         k.weights.data(), k.weights.size());
  });
}

namespace {

// The premultiplied planes of `count` RGBA pixels at q: v / 255.0f as the plain passes divide,
// colour times alpha.
void premultiply_span(const std::uint8_t* q, std::size_t count, float* r, float* g, float* b, float* al) {
  for (std::size_t i = 0; i < count; ++i, q += 4) {
    const float a = float(q[3]) / 255.0f;
    r[i] = float(q[0]) / 255.0f * a;
    g[i] = float(q[1]) / 255.0f * a;
    b[i] = float(q[2]) / 255.0f * a;
    al[i] = a;
  }
}

// Straight RGBA bytes of `count` blurred pixels: colour divided by alpha, as unit_to_byte
// rounds it; none where alpha is (nearly) zero.
void straight_bytes_span(const float* cr, const float* cg, const float* cb, const float* ca, std::size_t count,
                         std::uint8_t* bytes) {
  for (std::size_t x = 0; x < count; ++x) {
    const float a = ca[x];
    const bool seen = a > 0.000001f;
    bytes[4 * x] = seen ? unit_to_byte(std::max(cr[x] / a, 0.0f)) : 0;
    bytes[4 * x + 1] = seen ? unit_to_byte(std::max(cg[x] / a, 0.0f)) : 0;
    bytes[4 * x + 2] = seen ? unit_to_byte(std::max(cb[x] / a, 0.0f)) : 0;
    bytes[4 * x + 3] = seen ? unit_to_byte(a) : 0;
  }
}

// The same sixteen pixels at a time: each lane divides, multiplies and adds as the plain
// loop does, one rounding per operation.

// Byte `shift / 8` of each pixel, over 255.
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512 byte_over_255(const __m512i& v, unsigned shift) {
  return _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, shift), _mm512_set1_epi32(0xff))),
                       _mm512_set1_ps(255.0f));
}

// unit_to_byte in lanes: NaN to 0, clamped to 0..1, times 255 plus a half, truncated.
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512i unit_byte_lanes(__m512 v) {
  const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
  v = _mm512_mask_mov_ps(v, _mm512_cmp_ps_mask(v, v, _CMP_UNORD_Q), zero);
  v = _mm512_mask_mov_ps(v, _mm512_cmp_ps_mask(v, zero, _CMP_LT_OQ), zero);
  v = _mm512_mask_mov_ps(v, _mm512_cmp_ps_mask(v, one, _CMP_GT_OQ), one);
  return _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(v, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f)));
}

// A colour lane's byte: std::max(c / a, 0.0f) keeps a NaN, which unit_to_byte makes 0.
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512i straight_byte_lanes(const float* c, const __m512& a) {
  const __m512 v = _mm512_div_ps(_mm512_loadu_ps(c), a), zero = _mm512_setzero_ps();
  return unit_byte_lanes(_mm512_mask_mov_ps(v, _mm512_cmp_ps_mask(v, zero, _CMP_LT_OQ), zero));
}

[[gnu::target("avx512f")]] void premultiply_span_avx512(const std::uint8_t* q, std::size_t count, float* r, float* g,
                                                      float* b, float* al) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i v = _mm512_loadu_si512(q + 4 * i);
    const __m512 a = byte_over_255(v, 24);
    _mm512_storeu_ps(r + i, _mm512_mul_ps(byte_over_255(v, 0), a));
    _mm512_storeu_ps(g + i, _mm512_mul_ps(byte_over_255(v, 8), a));
    _mm512_storeu_ps(b + i, _mm512_mul_ps(byte_over_255(v, 16), a));
    _mm512_storeu_ps(al + i, a);
  }
  premultiply_span(q + 4 * i, count - i, r + i, g + i, b + i, al + i);
}

[[gnu::target("avx512f")]] void straight_bytes_span_avx512(const float* cr, const float* cg, const float* cb,
                                                         const float* ca, std::size_t count, std::uint8_t* bytes) {
  const __m512 tiny = _mm512_set1_ps(0.000001f);
  std::size_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const __m512 a = _mm512_loadu_ps(ca + x);
    const __mmask16 seen = _mm512_cmp_ps_mask(a, tiny, _CMP_GT_OQ);
    const __m512i packed = _mm512_or_si512(
        _mm512_or_si512(straight_byte_lanes(cr + x, a), _mm512_slli_epi32(straight_byte_lanes(cg + x, a), 8)),
        _mm512_or_si512(_mm512_slli_epi32(straight_byte_lanes(cb + x, a), 16), _mm512_slli_epi32(unit_byte_lanes(a), 24)));
    _mm512_storeu_si512(bytes + 4 * x, _mm512_maskz_mov_epi32(seen, packed));
  }
  straight_bytes_span(cr + x, cg + x, cb + x, ca + x, count - x, bytes + 4 * x);
}

using PremultiplyFn = void (*)(const std::uint8_t*, std::size_t, float*, float*, float*, float*);
using StraightBytesFn = void (*)(const float*, const float*, const float*, const float*, std::size_t, std::uint8_t*);

// One thread's rows for a strip of the blur, kept from strip to strip.
struct BlurStripRows {
  std::vector<float> ring;    // per channel: `slots` row-pass rows of the strip
  std::vector<float> padded;  // per channel: one source row of the strip, edges repeated
  std::vector<float> out;     // per channel: two column-pass rows
  std::vector<std::uint8_t> bytes;  // one output row, RGBA
  std::vector<std::size_t> slot_of;  // each tap row's offset in a channel's ring
  std::vector<const float*> taps;    // per channel: each tap's row
};

using RowPassFn = void (*)(const float*, float*, std::int64_t, std::int64_t, std::int64_t, const float*, std::size_t);
using ColumnRowsFn = void (*)(const float* const*, const float*, std::size_t, float*, float*, std::size_t);

// The blur of columns [xs, xs + sw) for output rows [y0, y1), read from `src` (the layer as it
// was) and written into `px`. Every row the strip needs goes through the row pass once into a
// ring of taps + 1 rows, which the column pass reads while it is still in cache: no
// canvas-sized float plane is written or read back. Each output is the same sum, in the same
// order, as the whole-plane passes give.
void blur_strip(std::span<const std::uint8_t> src, Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                const GaussianKernel& k, std::size_t xs, std::size_t sw, std::size_t stride, std::size_t y0,
                std::size_t y1, BlurStripRows& rows, RowPassFn row_pass, ColumnRowsFn column_rows_fn,
                PremultiplyFn premultiply, StraightBytesFn straight_bytes) {
  const std::int64_t half = k.half;
  const std::size_t taps = k.weights.size(), slots = taps + 1, padded_len = sw + 2 * std::size_t(half);
  const float* w = k.weights.data();
  rows.ring.resize(4 * slots * stride);
  rows.padded.resize(4 * padded_len);
  rows.out.resize(8 * stride);
  rows.bytes.resize(4 * stride);
  rows.slot_of.resize(slots);
  rows.taps.resize(4 * slots);
  // Source columns [first, first + padded_len) of the strip, clamped to [0, width): the
  // padded row's entries [lo, hi) read the row itself, the rest repeat its edge pixels.
  const std::int64_t first = std::int64_t(xs) - half;
  const std::size_t lo = first < 0 ? std::size_t(-first) : 0;
  const std::size_t hi = std::size_t(std::min<std::int64_t>(std::int64_t(padded_len), std::int64_t(width) - first));
  // The premultiplied row s of the strip through the row pass, into its ring slot.
  const auto row_into_ring = [&](std::size_t s) {
    float* r = rows.padded.data();
    float* g = r + padded_len;
    float* b = g + padded_len;
    float* al = b + padded_len;
    const std::uint8_t* q = src.data() + (s * width + std::size_t(first + std::int64_t(lo))) * 4;
    premultiply(q, hi - lo, r + lo, g + lo, b + lo, al + lo);
    for (float* c : {r, g, b, al}) {
      std::fill(c, c + lo, c[lo]);
      std::fill(c + hi, c + padded_len, c[hi - 1]);
    }
    for (int c = 0; c < 4; ++c)
      row_pass(rows.padded.data() + c * padded_len, rows.ring.data() + (c * slots + s % slots) * stride, 0,
               std::int64_t(sw), 0, w, taps);
  };
  std::size_t next = std::size_t(std::max<std::int64_t>(0, std::int64_t(y0) - half));
  for (std::size_t y = y0; y < y1; y += 2) {
    const bool pair = y + 1 < y1;
    const std::size_t last = std::min<std::size_t>(height - 1, y + (pair ? 1 : 0) + std::size_t(half));
    for (; next <= last; ++next) row_into_ring(next);
    const std::size_t tap_rows = taps + (pair ? 1 : 0);
    for (std::size_t j = 0; j < tap_rows; ++j)
      rows.slot_of[j] = clamp_index(std::int64_t(y) - half + std::int64_t(j), height) % slots * stride;
    for (int c = 0; c < 4; ++c) {
      const float* ring = rows.ring.data() + c * slots * stride;
      const float** tap_row = rows.taps.data() + c * slots;
      for (std::size_t j = 0; j < tap_rows; ++j) tap_row[j] = ring + rows.slot_of[j];
      float* out = rows.out.data() + c * 2 * stride;
      column_rows_fn(tap_row, w, taps, out, pair ? out + stride : nullptr, sw);
    }
    for (std::size_t dy = 0; dy < (pair ? 2u : 1u); ++dy) {
      // Straight colour for the whole row first, in lanes; then each pixel by its mask.
      const float* cr = rows.out.data() + dy * stride;
      std::uint8_t* bytes = rows.bytes.data();
      straight_bytes(cr, cr + 2 * stride, cr + 4 * stride, cr + 6 * stride, sw, bytes);
      const std::size_t base = (y + dy) * width + xs;
      std::uint8_t* dst = px.data() + base * 4;
      if (mask.empty()) {
        std::memcpy(dst, bytes, 4 * sw);
        continue;
      }
      for (std::size_t x = 0; x < sw; ++x) {
        const std::uint8_t m = mask[base + x];
        if (m != 0) blend_filtered_pixel(dst + 4 * x, {bytes[4 * x], bytes[4 * x + 1], bytes[4 * x + 2], bytes[4 * x + 3]}, m);
      }
    }
  }
}

}  // namespace

void gaussian_blur(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask, float radius) {
  if (width == 0 || height == 0) return;
  const float sigma = radius == radius ? std::max(radius, 0.0f) : 0.0f;
  if (sigma < 0.5f) return;
  const GaussianKernel k = gaussian_kernel_1d(sigma);
  const std::size_t n = std::size_t{width} * height, taps = k.weights.size();
  // Strips read their neighbours' columns as they were: the blur reads a copy.
  PixelBuffer src(px.size());
  run_filter_chunks(height, n, [&](std::size_t begin, std::size_t end) {
    std::memcpy(src.data() + begin * width * 4, px.data() + begin * width * 4, (end - begin) * width * 4);
  });
  const bool wide = has_avx512f();
  const RowPassFn row_pass = wide ? row_pass_avx512 : has_avx2() ? row_pass_avx2 : row_pass_sse;
  const ColumnRowsFn column_rows_fn = wide ? column_rows_avx512 : has_avx2() ? column_rows_avx2 : column_rows_sse;
  const PremultiplyFn premultiply = wide ? premultiply_span_avx512 : premultiply_span;
  const StraightBytesFn straight_bytes = wide ? straight_bytes_span_avx512 : straight_bytes_span;
  // Strips as wide as the row pass's widest block; bands of rows when there are too few strips
  // to keep every thread busy, as long as a band is tall enough that the rows it shares with
  // its neighbours (each goes through the row pass twice) stay a small part of it.
  constexpr std::size_t kStripWidth = 128;
  const std::size_t strips = (std::size_t{width} + kStripWidth - 1) / kStripWidth;
  const std::size_t want = 4 * std::size_t(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t bands = std::clamp<std::size_t>((want + strips - 1) / strips, 1,
                                                    std::max<std::size_t>(1, height / (8 * taps)));
  const std::size_t band_rows = (std::size_t{height} + bands - 1) / bands;
  tbb::enumerable_thread_specific<BlurStripRows> scratch;
  run_filter_chunks(strips * bands, n * taps / 16, [&](std::size_t begin, std::size_t end) {
    BlurStripRows& rows = scratch.local();
    for (std::size_t t = begin; t < end; ++t) {
      const std::size_t xs = t % strips * kStripWidth, y0 = t / strips * band_rows;
      const std::size_t sw = std::min<std::size_t>(kStripWidth, width - xs);
      blur_strip(src, px, width, height, mask, k, xs, sw, kStripWidth, y0, std::min<std::size_t>(height, y0 + band_rows),
                 rows, row_pass, column_rows_fn, premultiply, straight_bytes);
    }
  });
}

namespace {

// The three boxes whose cascade stands in for a Gaussian of `sigma`: a box of d pixels where
// d = floor(sigma * 3 sqrt(2 pi) / 4 + 0.5); an odd d gives three centred boxes, an even one
// two boxes of d off centre by half a pixel either way and a centred one of d + 1, so the
// cascade stays centred. Each entry is the reach to the left and to the right.
struct BoxReach {
  std::uint32_t left = 0, right = 0;
};
std::array<BoxReach, 3> box_cascade(float sigma) {
  const auto d = static_cast<std::uint32_t>(std::floor(double(sigma) * 3.0 * std::sqrt(2.0 * 3.14159265358979) / 4.0 + 0.5));
  if (d % 2 == 1) return {BoxReach{d / 2, d / 2}, BoxReach{d / 2, d / 2}, BoxReach{d / 2, d / 2}};
  return {BoxReach{d / 2, d / 2 - 1}, BoxReach{d / 2 - 1, d / 2}, BoxReach{d / 2, d / 2}};
}

// One box over the `n` samples of `in` into `out`, the edge samples repeated beyond the ends. A running sum in double: adding and taking away a few
// thousand floats keeps the sum exact to far below a byte's step.
void box_line(const float* in, float* out, std::size_t n, BoxReach b) {
  const std::int64_t last = std::int64_t(n) - 1, l = b.left, r = b.right;
  const auto at = [&](std::int64_t i) { return double(in[std::clamp<std::int64_t>(i, 0, last)]); };
  const double inv = 1.0 / double(l + r + 1);
  double sum = 0;
  for (std::int64_t k = -l; k <= r; ++k) sum += at(k);
  for (std::int64_t x = 0; x <= last; ++x) {
    out[x] = static_cast<float>(sum * inv);
    sum += at(x + r + 1) - at(x - l);
  }
}

// The cascade along the rows, then along the columns (blocks of adjacent columns side by
// side, so each row of the plane is read a cache line at a time), ping-ponging with `scratch`.
void box_blur_plane(std::vector<float>& plane, std::vector<float>& scratch, std::uint32_t width, std::uint32_t height,
                    const std::array<BoxReach, 3>& boxes) {
  float* a = plane.data();
  float* b = scratch.data();
  run_filter_chunks(height, std::size_t{width} * height, [&](std::size_t begin, std::size_t end) {
    std::vector<float> tmp(width);
    for (std::size_t y = begin; y < end; ++y) {
      float* row = a + y * width;
      box_line(row, tmp.data(), width, boxes[0]);
      box_line(tmp.data(), row, width, boxes[1]);
      box_line(row, tmp.data(), width, boxes[2]);
      std::copy(tmp.begin(), tmp.end(), row);
    }
  });
  constexpr std::size_t kColumns = 16;
  const std::size_t blocks = (std::size_t{width} + kColumns - 1) / kColumns;
  run_filter_chunks(blocks, std::size_t{width} * height, [&](std::size_t begin, std::size_t end) {
    std::vector<float> lines(kColumns * std::size_t{height}), other(height);
    for (std::size_t blk = begin; blk < end; ++blk) {
      const std::size_t x0 = blk * kColumns, cols = std::min<std::size_t>(kColumns, width - x0);
      for (std::size_t y = 0; y < height; ++y)
        for (std::size_t c = 0; c < cols; ++c) lines[c * height + y] = a[y * width + x0 + c];
      for (std::size_t c = 0; c < cols; ++c) {
        float* line = lines.data() + c * height;
        box_line(line, other.data(), height, boxes[0]);
        box_line(other.data(), line, height, boxes[1]);
        box_line(line, other.data(), height, boxes[2]);
        std::copy(other.begin(), other.end(), line);
      }
      for (std::size_t y = 0; y < height; ++y)
        for (std::size_t c = 0; c < cols; ++c) b[y * width + x0 + c] = lines[c * height + y];
    }
  });
  plane.swap(scratch);
}

}  // namespace

bool gaussian_plane_uses_boxes(float sigma) { return sigma >= kBoxCascadeSigma; }

std::uint64_t gaussian_plane_samples_per_pixel(float sigma) {
  if (!(sigma >= 0.5f)) return 0;
  // Both directions: a tap each for the direct kernel, two reads a box for the cascade.
  if (gaussian_plane_uses_boxes(sigma)) return 2 * 3 * 2;
  return 2 * (2 * std::uint64_t{std::max<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(3.0f * sigma)), 1)} + 1);
}

void gaussian_blur_plane(std::vector<float>& plane, std::uint32_t width, std::uint32_t height,
                         float sigma) {
  if (width == 0 || height == 0 || !(sigma >= 0.5f) ||
      plane.size() != std::size_t{width} * height)
    return;
  std::vector<float> scratch(plane.size(), 0.0f);
  // A wide kernel costs its width in taps a pixel; the box cascade costs the same few reads
  // whatever the radius, within a few percent of the Gaussian once the boxes are this wide.
  if (gaussian_plane_uses_boxes(sigma)) {
    box_blur_plane(plane, scratch, width, height, box_cascade(sigma));
    return;
  }
  const GaussianKernel k = gaussian_kernel_1d(sigma);
  convolve_rows_1d(plane.data(), scratch.data(), width, height, k);
  convolve_columns_1d(scratch.data(), plane.data(), width, height, k);
}

PremultipliedPlanes split_premultiplied_planes(std::span<const std::uint8_t> px,
                                               std::uint32_t width, std::uint32_t height) {
  PremultipliedPlanes out;
  out.width = width, out.height = height;
  const std::size_t n = std::size_t{width} * height;
  for (auto& p : out.planes) zeroed_on_large_pages(p, n);
  split_premultiplied_into(px, width, height,
                           {out.planes[0].data(), out.planes[1].data(), out.planes[2].data(), out.planes[3].data()});
  return out;
}

namespace {

// Pixels [i, end) of the split, one by one.
void split_premultiplied_span(const std::uint8_t* px, std::size_t i, std::size_t end, const PlanePointers& planes) {
  for (; i < end; ++i) {
    const unsigned a = px[i * 4 + 3];
    for (int c = 0; c < 3; ++c) planes[c][i] = static_cast<std::uint8_t>((px[i * 4 + c] * a + 127) / 255);
    planes[3][i] = static_cast<std::uint8_t>(a);
  }
}

// The same sixteen pixels at a time: t / 255 is (t * 0x8081) >> 23 for every t up to
// 255 * 255 + 127, so each lane gives the byte the division does.
[[gnu::target("avx512f")]] void split_premultiplied_span_avx512(const std::uint8_t* px, std::size_t i, std::size_t end,
                                                              const PlanePointers& planes) {
  const __m512i low = _mm512_set1_epi32(0xff), round = _mm512_set1_epi32(127), magic = _mm512_set1_epi32(0x8081);
  for (; i + 16 <= end; i += 16) {
    const __m512i v = _mm512_loadu_si512(px + i * 4);
    const __m512i a = _mm512_srli_epi32(v, 24);
    for (int c = 0; c < 3; ++c) {
      const __m512i t = _mm512_add_epi32(
          _mm512_mullo_epi32(_mm512_and_si512(_mm512_srli_epi32(v, static_cast<unsigned>(8 * c)), low), a), round);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[c] + i),
                       _mm512_cvtepi32_epi8(_mm512_srli_epi32(_mm512_mullo_epi32(t, magic), 23)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[3] + i), _mm512_cvtepi32_epi8(a));
  }
  split_premultiplied_span(px, i, end, planes);
}

void split_premultiplied_into(std::span<const std::uint8_t> px, std::uint32_t width, std::uint32_t height,
                              const PlanePointers& planes) {
  const auto split = has_avx512f() ? split_premultiplied_span_avx512 : split_premultiplied_span;
  run_filter_chunks(height, std::size_t{width} * height, [&](std::size_t begin, std::size_t end) {
    split(px.data(), begin * width, end * width, planes);
  });
}

}  // namespace

namespace {

// min(255, (c * 255 + a / 2) / a) at [a * 256 + c] for every premultiplied byte c of alpha
// a > 0: a row of the merge looks its three quotients up instead of dividing.
const std::vector<std::uint8_t>& straight_from_premultiplied() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(256 * 256, 0);
    for (unsigned a = 1; a < 256; ++a)
      for (unsigned c = 0; c < 256; ++c) t[a * 256 + c] = static_cast<std::uint8_t>(std::min(255u, (c * 255u + a / 2) / a));
    return t;
  }();
  return table;
}

}  // namespace

void merge_premultiplied_planes_row(const PremultipliedPlanes& planes, Mask mask,
                                    std::uint32_t row, std::uint8_t* canvas_row) {
  merge_planes_row({planes.planes[0].data(), planes.planes[1].data(), planes.planes[2].data(), planes.planes[3].data()},
                   planes.width, mask, row, canvas_row);
}

namespace {

void merge_planes_row(const std::array<const std::uint8_t*, 4>& planes, std::uint32_t width, Mask mask,
                      std::uint32_t row, std::uint8_t* canvas_row) {
  const std::size_t base = std::size_t{row} * width;
  const std::uint8_t* straight = straight_from_premultiplied().data();
  for (std::size_t x = 0; x < width; ++x) {
    const std::size_t i = base + x;
    const std::uint8_t m = mask.empty() ? 255 : mask[i];
    if (m == 0) continue;
    const unsigned a = planes[3][i];
    std::array<std::uint8_t, 4> out{0, 0, 0, 0};
    if (a != 0) {
      for (int c = 0; c < 3; ++c) out[c] = straight[a * 256 + planes[c][i]];
      out[3] = static_cast<std::uint8_t>(a);
    }
    blend_filtered_pixel(canvas_row + x * 4, out, m);
  }
}

}  // namespace

std::uint64_t isqrt_floor(std::uint64_t x) {
  auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(x)));
  while (r > 0 && (r > x / r)) --r;  // r * r > x without overflow
  while ((r + 1) <= x / (r + 1)) ++r;
  return r;
}

std::vector<std::uint32_t> disc_half_widths(std::uint32_t r) {
  std::vector<std::uint32_t> hw(r + 1, 0);
  for (std::uint32_t i = 0; i < r; ++i)
    hw[i] = static_cast<std::uint32_t>(isqrt_floor(std::uint64_t{r + i} * (r - i)));
  return hw;
}

std::uint32_t disc_size(const std::vector<std::uint32_t>& hw) {
  std::uint32_t s = 0;
  for (std::uint32_t w : hw) s += 2 * w + 1;
  const auto r = static_cast<std::uint32_t>(hw.size() - 1);
  return 2 * s - 2 * r - 1;
}

std::uint32_t percentile_rank(float p, std::uint32_t n) {
  if (!(p == p) || n == 0) return 0;
  return static_cast<std::uint32_t>(std::floor(std::clamp(p, 0.0f, 100.0f) / 100.0f * float(n - 1) + 0.5f));
}

namespace {

struct DiscRow {
  const std::uint8_t* row;
  std::int64_t hw;
};

std::vector<DiscRow> disc_rows(const std::uint8_t* plane, std::uint32_t width,
                               std::uint32_t height, std::uint32_t r,
                               const std::vector<std::uint32_t>& hw, std::size_t y) {
  std::vector<DiscRow> rows;
  rows.reserve(2 * r + 1);
  for (std::int64_t dy = -std::int64_t(r); dy <= std::int64_t(r); ++dy) {
    const std::size_t sy = clamp_index(std::int64_t(y) + dy, height);
    rows.push_back({plane + sy * width, std::int64_t(hw[static_cast<std::size_t>(std::abs(dy))])});
  }
  return rows;
}

}  // namespace

namespace {

void disc_mean_into(const std::uint8_t* plane, std::uint32_t width, std::uint32_t height, std::uint32_t r,
                    std::uint32_t n, const std::vector<std::uint32_t>& hw, std::uint8_t* out) {
  run_filter_chunks(height, std::size_t{width} * height, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      const auto rows = disc_rows(plane, width, height, r, hw, y);
      std::uint32_t sum = 0;
      for (const DiscRow& d : rows)
        for (std::int64_t dx = -d.hw; dx <= d.hw; ++dx) sum += d.row[clamp_index(dx, width)];
      for (std::int64_t x = 0; x < width; ++x) {
        out[y * width + x] = static_cast<std::uint8_t>((sum + n / 2) / n);
        for (const DiscRow& d : rows)
          sum += d.row[clamp_index(x + d.hw + 1, width)] - d.row[clamp_index(x - d.hw, width)];
      }
    }
  });
}

}  // namespace

std::vector<std::uint8_t> disc_mean_plane(const std::vector<std::uint8_t>& plane, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t r, std::uint32_t n,
                                          const std::vector<std::uint32_t>& hw) {
  std::vector<std::uint8_t> out(plane.size(), 0);
  disc_mean_into(plane.data(), width, height, r, n, hw, out.data());
  return out;
}

namespace {

typedef std::uint8_t ByteLanes16 __attribute__((vector_size(16)));
typedef std::uint8_t ByteLanes32 __attribute__((vector_size(32)));
typedef std::uint8_t ByteLanes64 __attribute__((vector_size(64)));
template <int N>
struct ByteLanesOf;
template <>
struct ByteLanesOf<64> {
  using type = ByteLanes64;
};
template <>
struct ByteLanesOf<16> {
  using type = ByteLanes16;
};
template <>
struct ByteLanesOf<32> {
  using type = ByteLanes32;
};

// The rank-th smallest of the disc around each of N neighbouring pixels, found bit by bit from
// the top: the answer is the largest c with fewer than rank + 1 disc values below c. `taps`
// points at the disc's values for the first pixel; the next pixel's are one byte on.
template <int N>
[[gnu::always_inline]] inline void select_rank_lanes(const std::uint8_t* const* taps, std::size_t n,
                                                     std::uint32_t rank, std::size_t at, std::uint8_t* out) {
  using V = typename ByteLanesOf<N>::type;
  V result{};
  for (int bit = 7; bit >= 0; --bit) {
    // The lane value is named first: under -fsanitize=shift GCC 12 no longer sees the
    // checked shift's cast as a byte and refuses to spread it over the lanes.
    const std::uint8_t bit_value = std::uint8_t(1u << bit);
    const V candidate = result | (V{} + bit_value);
    // Counts stay below 256: the vector path only takes discs of at most 255 values.
    // Two running counts, so that consecutive taps do not wait on each other.
    V below{}, below_odd{};
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
      V v, u;
      std::memcpy(&v, taps[i] + at, sizeof(v));
      std::memcpy(&u, taps[i + 1] + at, sizeof(u));
      below -= (V)(v < candidate);
      below_odd -= (V)(u < candidate);
    }
    if (i < n) {
      V v;
      std::memcpy(&v, taps[i] + at, sizeof(v));
      below -= (V)(v < candidate);
    }
    below += below_odd;
    result = (below <= V{} + std::uint8_t(rank)) ? candidate : result;
  }
  std::memcpy(out, &result, sizeof(result));
}

// The same selection with the counts kept by masked adds (a compare gives a lane mask, which
// adds one where it is set: no mask turned into bytes), two blocks of 64 pixels at a time so
// each tap's address is read once for both.
[[gnu::target("avx512bw")]] void select_rank_row_avx512(const std::uint8_t* const* taps, std::size_t n,
                                                        std::uint32_t rank, std::size_t from, std::size_t to,
                                                        std::uint8_t* out) {
  const __m512i one = _mm512_set1_epi8(1), limit = _mm512_set1_epi8(static_cast<char>(rank));
  std::size_t x = from;
  for (; x + 128 <= to; x += 128) {
    __m512i r0 = _mm512_setzero_si512(), r1 = _mm512_setzero_si512();
    for (int bit = 7; bit >= 0; --bit) {
      const __m512i b = _mm512_set1_epi8(static_cast<char>(1u << bit));
      const __m512i c0 = _mm512_or_si512(r0, b), c1 = _mm512_or_si512(r1, b);
      __m512i below0 = _mm512_setzero_si512(), below1 = _mm512_setzero_si512();
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = taps[i] + x;
        below0 = _mm512_mask_add_epi8(below0, _mm512_cmplt_epu8_mask(_mm512_loadu_si512(p), c0), below0, one);
        below1 = _mm512_mask_add_epi8(below1, _mm512_cmplt_epu8_mask(_mm512_loadu_si512(p + 64), c1), below1, one);
      }
      r0 = _mm512_mask_mov_epi8(r0, _mm512_cmple_epu8_mask(below0, limit), c0);
      r1 = _mm512_mask_mov_epi8(r1, _mm512_cmple_epu8_mask(below1, limit), c1);
    }
    _mm512_storeu_si512(out + x, r0);
    _mm512_storeu_si512(out + x + 64, r1);
  }
  for (; x + 64 <= to; x += 64) select_rank_lanes<64>(taps, n, rank, x, out + x);
}
[[gnu::target("avx2")]] void select_rank_row_avx2(const std::uint8_t* const* taps, std::size_t n, std::uint32_t rank,
                                                  std::size_t from, std::size_t to, std::uint8_t* out) {
  for (std::size_t x = from; x + 32 <= to; x += 32) select_rank_lanes<32>(taps, n, rank, x, out + x);
}
void select_rank_row_sse(const std::uint8_t* const* taps, std::size_t n, std::uint32_t rank, std::size_t from,
                         std::size_t to, std::uint8_t* out) {
  for (std::size_t x = from; x + 16 <= to; x += 16) select_rank_lanes<16>(taps, n, rank, x, out + x);
}

}  // namespace

// A sliding histogram along each row: moving one pixel right takes the disc's left edge out
// and puts its new right edge in. The answer is tracked from the previous pixel's (with the
// count of values below it), since a rank moves little from one pixel to the next; the
// interior of the row reads without clamping.
namespace {

void disc_rank_into(const std::uint8_t* plane, std::uint32_t width, std::uint32_t height, std::uint32_t r,
                    std::uint32_t rank, std::uint32_t n, const std::vector<std::uint32_t>& hw, std::uint8_t* out) {
  if (rank >= n) {
    std::fill_n(out, std::size_t{width} * height, std::uint8_t{255});
    return;
  }
  const std::int64_t w = width, reach = hw.empty() ? 0 : std::int64_t(hw[0]);
  const std::size_t vector_lanes = n <= 255 ? (has_avx512bw() ? 64 : has_avx2() ? 32 : 16) : 0;
  const auto select_rows = vector_lanes == 64   ? select_rank_row_avx512
                           : vector_lanes == 32 ? select_rank_row_avx2
                                                : select_rank_row_sse;
  run_filter_chunks(height, std::size_t{width} * height * (2 * r + 1) / 8, [&](std::size_t begin, std::size_t end) {
    std::vector<DiscRow> rows;
    std::vector<const std::uint8_t*> taps;
    for (std::size_t y = begin; y < end; ++y) {
      rows = disc_rows(plane, width, height, r, hw, y);
      std::array<std::uint32_t, 256> count{};
      for (const DiscRow& d : rows)
        for (std::int64_t dx = -d.hw; dx <= d.hw; ++dx) ++count[d.row[clamp_index(dx, width)]];
      // value: the answer; below: how many disc values are smaller than it.
      std::uint32_t value = 0, below = 0;
      while (below + count[value] <= rank) below += count[value++];
      std::uint8_t* o = out + y * width;
      const auto settle = [&] {
        while (below > rank) below -= count[--value];
        while (below + count[value] <= rank) below += count[value++];
      };
      const auto move = [&](std::uint8_t gone, std::uint8_t come) {
        --count[gone];
        ++count[come];
        below += std::uint32_t(come < value) - std::uint32_t(gone < value);
      };
      std::int64_t x = 0;
      // Left edge, interior (no read leaves the row), right edge.
      const std::int64_t inner_end = w - reach - 1;
      // Small discs: the interior is selected directly, many pixels at once, and the histogram
      // only slides over the edges.
      if (vector_lanes > 0 && inner_end - reach >= std::int64_t(vector_lanes)) {
        taps.clear();
        for (const DiscRow& d : rows)
          for (std::int64_t dx = -d.hw; dx <= d.hw; ++dx) taps.push_back(d.row + dx);
        const std::size_t from = std::size_t(reach), to = std::size_t(inner_end);
        const std::size_t whole_blocks = from + (to - from) / vector_lanes * vector_lanes;
        select_rows(taps.data(), taps.size(), rank, from, whole_blocks, o);
        // The leftover pixels in one more block, overlapping the last: its pixels come out
        // the same again, and the histogram only slides over the right edge.
        if (whole_blocks < to) select_rows(taps.data(), taps.size(), rank, to - vector_lanes, to, o);
        const std::size_t done = to;
        for (; x < reach; ++x) {
          o[x] = std::uint8_t(value);
          for (const DiscRow& d : rows) move(d.row[clamp_index(x - d.hw, width)], d.row[clamp_index(x + d.hw + 1, width)]);
          settle();
        }
        // Restart the histogram at the first pixel the vector pass left.
        count.fill(0);
        for (const DiscRow& d : rows)
          for (std::int64_t dx = -d.hw; dx <= d.hw; ++dx) ++count[d.row[clamp_index(std::int64_t(done) + dx, width)]];
        value = 0, below = 0;
        while (below + count[value] <= rank) below += count[value++];
        x = std::int64_t(done);
      }
      for (; x < w - 1 && x < reach; ++x) {
        o[x] = std::uint8_t(value);
        for (const DiscRow& d : rows) move(d.row[clamp_index(x - d.hw, width)], d.row[clamp_index(x + d.hw + 1, width)]);
        settle();
      }
      for (; x < inner_end; ++x) {
        o[x] = std::uint8_t(value);
        for (const DiscRow& d : rows) move(d.row[x - d.hw], d.row[x + d.hw + 1]);
        settle();
      }
      for (; x < w - 1; ++x) {
        o[x] = std::uint8_t(value);
        for (const DiscRow& d : rows) move(d.row[clamp_index(x - d.hw, width)], d.row[clamp_index(x + d.hw + 1, width)]);
        settle();
      }
      o[w - 1] = std::uint8_t(value);
    }
  });
}

}  // namespace

std::vector<std::uint8_t> disc_rank_plane(const std::vector<std::uint8_t>& plane, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t r, std::uint32_t rank,
                                          std::uint32_t n, const std::vector<std::uint32_t>& hw) {
  std::vector<std::uint8_t> out;
  zeroed_on_large_pages(out, plane.size());
  disc_rank_into(plane.data(), width, height, r, rank, n, hw, out.data());
  return out;
}

void median_filter(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                   float percentile, std::uint32_t radius) {
  if (width == 0 || height == 0 || radius == 0) return;
  const std::uint32_t r = std::min<std::uint32_t>(radius, 100);
  const auto hw = disc_half_widths(r);
  const std::uint32_t n = disc_size(hw);
  const std::uint32_t k = percentile_rank(percentile, n);
  filter_planes(px, width, height, mask, [&](const std::uint8_t* plane, std::uint8_t* out) {
    disc_rank_into(plane, width, height, r, k, n, hw, out);
  });
}

void lens_blur(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
               std::uint32_t radius) {
  if (width == 0 || height == 0 || radius == 0) return;
  const std::uint32_t r = std::min<std::uint32_t>(radius, 100);
  const auto hw = disc_half_widths(r);
  const std::uint32_t n = disc_size(hw);
  filter_planes(px, width, height, mask, [&](const std::uint8_t* plane, std::uint8_t* out) {
    disc_mean_into(plane, width, height, r, n, hw, out);
  });
}

}  // namespace quoril
