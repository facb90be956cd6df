#include "color/filters/spatial_filters.h"

#include "common/zero_pages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quoril {

namespace {

std::size_t clamp_index(std::int64_t v, std::uint32_t size) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, std::int64_t{size} - 1));
}

bool uniform(const std::vector<std::uint8_t>& plane) {
  return std::all_of(plane.begin(), plane.end(), [&](std::uint8_t v) { return v == plane[0]; });
}

// Runs a plane kernel on each non-uniform plane and merges the results back.
template <class PlaneFn>
void filter_planes(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask, PlaneFn&& fn) {
  PremultipliedPlanes src = split_premultiplied_planes(px, width, height);
  PremultipliedPlanes out;
  out.width = width, out.height = height;
  for (int p = 0; p < 4; ++p) out.planes[p] = uniform(src.planes[p]) ? src.planes[p] : fn(src.planes[p]);
  const std::size_t rows = height;
  run_filter_chunks(rows, std::size_t{width} * height, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y)
      merge_premultiplied_planes_row(out, mask, static_cast<std::uint32_t>(y),
                                     px.data() + y * width * 4);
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

// Output rows [y0, y1) of the column pass, out[y][x] = sum_j w[j] * src[clamp(y - half + j)][x].
// The rows are worked in strips of columns narrow enough that a strip of every tap's row stays
// in the first-level cache while the strip moves down, each output block in registers over
// all the taps.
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
    // Two output rows at once: each source row read is tap k of the first and tap k - 1 of
    // the second, and each output still sums its taps in order.
    for (; y + 2 <= y1; y += 2) {
     for (std::size_t x = xs; x < xe; x += kStrip) {
      const float* const* r = rows.data() + (y - y0);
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
      float* out = dst + y * width + x;
      store_lanes<N>(out, a0);
      store_lanes<N>(out + N, a1);
      store_lanes<N>(out + 2 * N, a2);
      store_lanes<N>(out + 3 * N, a3);
      out += width;
      store_lanes<N>(out, b0);
      store_lanes<N>(out + N, b1);
      store_lanes<N>(out + 2 * N, b2);
      store_lanes<N>(out + 3 * N, b3);
     }
    }
    for (; y < y1; ++y) {
     for (std::size_t x = xs; x < xe; x += kStrip) {
      const float* const* r = rows.data() + (y - y0);
      FloatLanes<N> a0{}, a1{}, a2{}, a3{};
      for (std::size_t j = 0; j < taps; ++j) {
        const FloatLanes<N> wj = FloatLanes<N>{} + w[j];
        const float* in = r[j] + x;
        add_tap<N>(a0, wj, in);
        add_tap<N>(a1, wj, in + N);
        add_tap<N>(a2, wj, in + 2 * N);
        add_tap<N>(a3, wj, in + 3 * N);
      }
      float* out = dst + y * width + x;
      store_lanes<N>(out, a0);
      store_lanes<N>(out + N, a1);
      store_lanes<N>(out + 2 * N, a2);
      store_lanes<N>(out + 3 * N, a3);
     }
    }
  }
  std::size_t x = blocked;
  for (; x + N <= width; x += N) {
    for (std::size_t y = y0; y < y1; ++y) {
      const float* const* r = rows.data() + (y - y0);
      FloatLanes<N> acc{};
      for (std::size_t j = 0; j < taps; ++j) add_tap<N>(acc, FloatLanes<N>{} + w[j], r[j] + x);
      store_lanes<N>(dst + y * width + x, acc);
    }
  }
  for (; x < width; ++x) {
    for (std::size_t y = y0; y < y1; ++y) {
      const float* const* r = rows.data() + (y - y0);
      float sum = 0;
      for (std::size_t j = 0; j < taps; ++j) sum += w[j] * r[j][x];
      dst[y * width + x] = sum;
    }
  }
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

void gaussian_blur(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask, float radius) {
  if (width == 0 || height == 0) return;
  const float sigma = radius == radius ? std::max(radius, 0.0f) : 0.0f;
  if (sigma < 0.5f) return;
  const GaussianKernel k = gaussian_kernel_1d(sigma);
  const std::size_t n = std::size_t{width} * height;
  std::array<WorkPageVector<float>, 4> planes;
  for (auto& p : planes) fresh_zero_pages(p, n);
  run_filter_chunks(height, n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin * width; i < end * width; ++i) {
      const std::uint8_t* p = px.data() + i * 4;
      const float a = p[3] / 255.0f;
      for (int c = 0; c < 3; ++c) planes[c][i] = p[c] / 255.0f * a;
      planes[3][i] = a;
    }
  });
  WorkPageVector<float> scratch;
  fresh_zero_pages(scratch, n);
  for (auto& p : planes) {
    convolve_rows_1d(p.data(), scratch.data(), width, height, k);
    convolve_columns_1d(scratch.data(), p.data(), width, height, k);
  }
  run_filter_chunks(height, n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin * width; i < end * width; ++i) {
      const std::uint8_t m = mask.empty() ? 255 : mask[i];
      if (m == 0) continue;
      const float a = planes[3][i];
      std::array<std::uint8_t, 4> out{0, 0, 0, 0};
      if (a > 0.000001f) {
        for (int c = 0; c < 3; ++c) out[c] = unit_to_byte(std::max(planes[c][i] / a, 0.0f));
        out[3] = unit_to_byte(a);
      }
      blend_filtered_pixel(px.data() + i * 4, out, m);
    }
  });
}

void gaussian_blur_plane(std::vector<float>& plane, std::uint32_t width, std::uint32_t height,
                         float sigma) {
  if (width == 0 || height == 0 || !(sigma >= 0.5f) ||
      plane.size() != std::size_t{width} * height)
    return;
  const GaussianKernel k = gaussian_kernel_1d(sigma);
  std::vector<float> scratch(plane.size(), 0.0f);
  convolve_rows_1d(plane.data(), scratch.data(), width, height, k);
  convolve_columns_1d(scratch.data(), plane.data(), width, height, k);
}

PremultipliedPlanes split_premultiplied_planes(std::span<const std::uint8_t> px,
                                               std::uint32_t width, std::uint32_t height) {
  PremultipliedPlanes out;
  out.width = width, out.height = height;
  const std::size_t n = std::size_t{width} * height;
  for (auto& p : out.planes) zeroed_on_large_pages(p, n);
  run_filter_chunks(height, n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin * width; i < end * width; ++i) {
      const unsigned a = px[i * 4 + 3];
      for (int c = 0; c < 3; ++c) out.planes[c][i] = static_cast<std::uint8_t>((px[i * 4 + c] * a + 127) / 255);
      out.planes[3][i] = static_cast<std::uint8_t>(a);
    }
  });
  return out;
}

void merge_premultiplied_planes_row(const PremultipliedPlanes& planes, Mask mask,
                                    std::uint32_t row, std::uint8_t* canvas_row) {
  const std::size_t base = std::size_t{row} * planes.width;
  for (std::size_t x = 0; x < planes.width; ++x) {
    const std::size_t i = base + x;
    const std::uint8_t m = mask.empty() ? 255 : mask[i];
    if (m == 0) continue;
    const unsigned a = planes.planes[3][i];
    std::array<std::uint8_t, 4> out{0, 0, 0, 0};
    if (a != 0) {
      for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(std::min(255u, (planes.planes[c][i] * 255u + a / 2) / a));
      out[3] = static_cast<std::uint8_t>(a);
    }
    blend_filtered_pixel(canvas_row + x * 4, out, m);
  }
}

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

std::vector<DiscRow> disc_rows(const std::vector<std::uint8_t>& plane, std::uint32_t width,
                               std::uint32_t height, std::uint32_t r,
                               const std::vector<std::uint32_t>& hw, std::size_t y) {
  std::vector<DiscRow> rows;
  rows.reserve(2 * r + 1);
  for (std::int64_t dy = -std::int64_t(r); dy <= std::int64_t(r); ++dy) {
    const std::size_t sy = clamp_index(std::int64_t(y) + dy, height);
    rows.push_back({plane.data() + sy * width, std::int64_t(hw[static_cast<std::size_t>(std::abs(dy))])});
  }
  return rows;
}

}  // namespace

std::vector<std::uint8_t> disc_mean_plane(const std::vector<std::uint8_t>& plane, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t r, std::uint32_t n,
                                          const std::vector<std::uint32_t>& hw) {
  std::vector<std::uint8_t> out(plane.size(), 0);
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
    const V candidate = result | (V{} + std::uint8_t(1u << bit));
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

[[gnu::target("avx512bw")]] void select_rank_row_avx512(const std::uint8_t* const* taps, std::size_t n,
                                                        std::uint32_t rank, std::size_t from, std::size_t to,
                                                        std::uint8_t* out) {
  for (std::size_t x = from; x + 64 <= to; x += 64) select_rank_lanes<64>(taps, n, rank, x, out + x);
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
std::vector<std::uint8_t> disc_rank_plane(const std::vector<std::uint8_t>& plane, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t r, std::uint32_t rank,
                                          std::uint32_t n, const std::vector<std::uint32_t>& hw) {
  std::vector<std::uint8_t> out;
  zeroed_on_large_pages(out, plane.size());
  if (rank >= n) {
    std::fill(out.begin(), out.end(), std::uint8_t{255});
    return out;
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
      std::uint8_t* o = out.data() + y * width;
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
        const std::size_t done = from + (to - from) / vector_lanes * vector_lanes;
        select_rows(taps.data(), taps.size(), rank, from, done, o);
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
  return out;
}

void median_filter(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
                   float percentile, std::uint32_t radius) {
  if (width == 0 || height == 0 || radius == 0) return;
  const std::uint32_t r = std::min<std::uint32_t>(radius, 100);
  const auto hw = disc_half_widths(r);
  const std::uint32_t n = disc_size(hw);
  const std::uint32_t k = percentile_rank(percentile, n);
  filter_planes(px, width, height, mask, [&](const std::vector<std::uint8_t>& plane) {
    return disc_rank_plane(plane, width, height, r, k, n, hw);
  });
}

void lens_blur(Pixels px, std::uint32_t width, std::uint32_t height, Mask mask,
               std::uint32_t radius) {
  if (width == 0 || height == 0 || radius == 0) return;
  const std::uint32_t r = std::min<std::uint32_t>(radius, 100);
  const auto hw = disc_half_widths(r);
  const std::uint32_t n = disc_size(hw);
  filter_planes(px, width, height, mask, [&](const std::vector<std::uint8_t>& plane) {
    return disc_mean_plane(plane, width, height, r, n, hw);
  });
}

}  // namespace quoril
