#include "common/pixel_resize.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "common/numeric.h"
#include "common/process_values.h"

namespace quoril {

namespace {

// Per-pixel passes go to the pool from this many bytes on.
constexpr std::size_t kParallelBytes = 131072;

bool pool_parallel() { return tbb::this_task_arena::max_concurrency() > 1; }

std::size_t area(std::uint32_t w, std::uint32_t h) { return std::size_t{w} * h; }

template <typename RowFn>
void for_each_row(std::uint32_t rows, std::size_t row_bytes, RowFn fn) {
  if (std::size_t{rows} * row_bytes >= kParallelBytes && pool_parallel()) {
    tbb::parallel_for(std::uint32_t{0}, rows, [&](std::uint32_t y) { fn(y); });
  } else {
    for (std::uint32_t y = 0; y < rows; ++y) fn(y);
  }
}

// Rounds a non-negative value half away from zero and caps it at 255.
std::uint8_t round_byte(float v) {
  float r = std::floor(v + 0.5f);
  return r >= 255.0f ? 255 : (r <= 0.0f ? 0 : static_cast<std::uint8_t>(r));
}

template <std::size_t N>
std::vector<std::uint8_t> orient(std::span<const std::uint8_t> src, std::uint32_t w,
                                 std::uint32_t h, std::uint8_t code) {
  QUORIL_ASSERT(src.size() == area(w, h) * N, "a raster holds width x height pixels");
  std::vector<std::uint8_t> out(src.size());
  const std::size_t dst_w = (code == 0 || code == 1) ? h : w;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = src.data() + std::size_t{y} * w * N;
    if (code == 4) {
      std::memcpy(out.data() + std::size_t{h - 1 - y} * w * N, row, std::size_t{w} * N);
      continue;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t dx = 0, dy = 0;
      switch (code) {
        case 0: dx = h - 1 - y, dy = x; break;
        case 1: dx = y, dy = w - 1 - x; break;
        case 2: dx = w - 1 - x, dy = h - 1 - y; break;
        case 3: dx = w - 1 - x, dy = y; break;
        default: dx = x, dy = y; break;
      }
      std::memcpy(out.data() + (dy * dst_w + dx) * N, row + std::size_t{x} * N, N);
    }
  }
  return out;
}

// The overlap of the shifted old canvas with the new one, in destination columns or rows.
struct Span1 {
  std::int64_t begin = 0, end = 0;
};
Span1 overlap(std::int64_t offset, std::uint32_t old_len, std::uint32_t new_len) {
  std::int64_t b = std::max<std::int64_t>(0, offset);
  std::int64_t e = std::min<std::int64_t>(new_len, offset > INT64_MAX - old_len ? INT64_MAX : offset + old_len);
  return {b, std::max(b, e)};
}

template <std::size_t N>
std::vector<std::uint8_t> shift(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                                std::uint32_t nw, std::uint32_t nh, std::int64_t dx,
                                std::int64_t dy, std::uint8_t fill, bool repeat_edge) {
  QUORIL_ASSERT(src.size() == area(w, h) * N, "a raster holds width x height pixels");
  std::vector<std::uint8_t> out(area(nw, nh) * N, fill);
  if (w == 0 || h == 0 || nw == 0 || nh == 0) return out;
  if (repeat_edge) {
    std::vector<std::uint32_t> sx(nw);
    for (std::uint32_t x = 0; x < nw; ++x)
      sx[x] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{x} - dx, 0, w - 1));
    for (std::uint32_t y = 0; y < nh; ++y) {
      auto syy = static_cast<std::size_t>(std::clamp<std::int64_t>(std::int64_t{y} - dy, 0, h - 1));
      const std::uint8_t* row = src.data() + syy * w * N;
      std::uint8_t* dst = out.data() + std::size_t{y} * nw * N;
      for (std::uint32_t x = 0; x < nw; ++x) std::memcpy(dst + std::size_t{x} * N, row + std::size_t{sx[x]} * N, N);
    }
    return out;
  }
  Span1 cols = overlap(dx, w, nw), rows = overlap(dy, h, nh);
  if (cols.begin >= cols.end) return out;
  for (std::int64_t y = rows.begin; y < rows.end; ++y) {
    const std::uint8_t* from = src.data() + (static_cast<std::size_t>(y - dy) * w +
                                              static_cast<std::size_t>(cols.begin - dx)) * N;
    std::memcpy(out.data() + (static_cast<std::size_t>(y) * nw + static_cast<std::size_t>(cols.begin)) * N,
                from, static_cast<std::size_t>(cols.end - cols.begin) * N);
  }
  return out;
}

// Bilinear taps along one axis.
struct Tap {
  std::uint32_t i0 = 0, i1 = 0;
  float f = 0;
};
std::vector<Tap> bilinear_taps(std::uint32_t old_len, std::uint32_t new_len) {
  std::vector<Tap> taps(new_len);
  const float ratio = static_cast<float>(old_len) / static_cast<float>(new_len);
  const float hi = static_cast<float>(old_len - 1);
  for (std::uint32_t x = 0; x < new_len; ++x) {
    float pos = (static_cast<float>(x) + 0.5f) * ratio - 0.5f;
    pos = std::clamp(pos, 0.0f, hi);
    auto i0 = static_cast<std::uint32_t>(pos);
    taps[x] = {i0, std::min(i0 + 1, old_len - 1), pos - static_cast<float>(i0)};
  }
  return taps;
}

// Box ranges along one axis: [begin, end).
struct Box {
  std::uint32_t begin = 0, end = 0;
};
enum class BoxEnd : std::uint8_t { Ceil, Floor };
std::vector<Box> box_ranges(std::uint32_t old_len, std::uint32_t new_len, BoxEnd rule) {
  std::vector<Box> boxes(new_len);
  for (std::uint32_t x = 0; x < new_len; ++x) {
    std::uint64_t b = std::uint64_t{x} * old_len / new_len;
    std::uint64_t num = std::uint64_t{x + 1} * old_len;
    std::uint64_t e = rule == BoxEnd::Ceil ? (num + new_len - 1) / new_len : num / new_len;
    e = std::min<std::uint64_t>(std::max(e, b + 1), old_len);
    boxes[x] = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(e)};
  }
  return boxes;
}

// Integer division rounded half away from zero (non-negative operands).
std::uint64_t div_round(std::uint64_t num, std::uint64_t den) { return (2 * num + den) / (2 * den); }

Rgba8Buffer bilinear_rgba(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                          std::uint32_t nw, std::uint32_t nh) {
  Rgba8Buffer out(area(nw, nh) * 4);
  auto tx = bilinear_taps(w, nw), ty = bilinear_taps(h, nh);
  for_each_row(nh, std::size_t{nw} * 4, [&](std::uint32_t y) {
    const Tap& t = ty[y];
    const std::uint8_t* r0 = src.data() + std::size_t{t.i0} * w * 4;
    const std::uint8_t* r1 = src.data() + std::size_t{t.i1} * w * 4;
    std::uint8_t* dst = out.data() + std::size_t{y} * nw * 4;
    for (std::uint32_t x = 0; x < nw; ++x) {
      const Tap& s = tx[x];
      const std::uint8_t* p[4] = {r0 + std::size_t{s.i0} * 4, r0 + std::size_t{s.i1} * 4,
                                  r1 + std::size_t{s.i0} * 4, r1 + std::size_t{s.i1} * 4};
      const float wts[4] = {(1 - s.f) * (1 - t.f), s.f * (1 - t.f), (1 - s.f) * t.f, s.f * t.f};
      float a_sum = 0;
      float c_sum[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        float aw = static_cast<float>(p[k][3]) * wts[k];
        a_sum += aw;
        for (int c = 0; c < 3; ++c) c_sum[c] += static_cast<float>(p[k][c]) * aw;
      }
      std::uint8_t* d = dst + std::size_t{x} * 4;
      d[3] = round_byte(a_sum);
      for (int c = 0; c < 3; ++c) d[c] = a_sum > 0 ? round_byte(c_sum[c] / a_sum) : 0;
    }
  });
  return out;
}

Rgba8Buffer box_rgba(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                     std::uint32_t nw, std::uint32_t nh) {
  Rgba8Buffer out(area(nw, nh) * 4);
  auto bx = box_ranges(w, nw, BoxEnd::Ceil), by = box_ranges(h, nh, BoxEnd::Ceil);
  for_each_row(nh, std::size_t{nw} * 4, [&](std::uint32_t y) {
    std::uint8_t* dst = out.data() + std::size_t{y} * nw * 4;
    for (std::uint32_t x = 0; x < nw; ++x) {
      std::uint64_t a_sum = 0, c_sum[3] = {0, 0, 0}, n = 0;
      for (std::uint32_t sy = by[y].begin; sy < by[y].end; ++sy) {
        const std::uint8_t* row = src.data() + std::size_t{sy} * w * 4;
        for (std::uint32_t sx = bx[x].begin; sx < bx[x].end; ++sx) {
          const std::uint8_t* p = row + std::size_t{sx} * 4;
          a_sum += p[3];
          for (int c = 0; c < 3; ++c) c_sum[c] += std::uint64_t{p[c]} * p[3];
          ++n;
        }
      }
      std::uint8_t* d = dst + std::size_t{x} * 4;
      for (int c = 0; c < 3; ++c)
        d[c] = a_sum > 0 ? static_cast<std::uint8_t>(std::min<std::uint64_t>(255, div_round(c_sum[c], a_sum))) : 0;
      d[3] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, div_round(a_sum, std::max<std::uint64_t>(n, 1))));
    }
  });
  return out;
}

bool any_zero(std::uint32_t w, std::uint32_t h, std::uint32_t nw, std::uint32_t nh) {
  return w == 0 || h == 0 || nw == 0 || nh == 0;
}

const std::array<std::uint8_t, 65536>& unpremultiply_table() {
  static const auto table = [] {
    std::array<std::uint8_t, 65536> t{};
    const auto& linear = srgb_to_linear_table();
    for (int a = 0; a < 256; ++a) {
      for (int c = 0; c < 256; ++c) {
        if (a == 0 || a == 255) {
          t[a * 256 + c] = static_cast<std::uint8_t>(c);
          continue;
        }
        const double v = std::min(1.0, static_cast<double>(linear[c]) / (a / 255.0));
        const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        t[a * 256 + c] = static_cast<std::uint8_t>(std::clamp(std::round(e * 255.0), 0.0, 255.0));
      }
    }
    return t;
  }();
  return table;
}

template <typename PixelFn>
void for_each_pixel(std::span<std::uint8_t> rgba, PixelFn fn) {
  const std::size_t n = rgba.size() / 4;
  if (rgba.size() >= kParallelBytes && pool_parallel()) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t i = r.begin(); i < r.end(); ++i) fn(rgba.data() + i * 4);
    });
  } else {
    for (std::size_t i = 0; i < n; ++i) fn(rgba.data() + i * 4);
  }
}

}  // namespace

bool map_resamples(const CanvasMap& m) { return std::fabs(m.scale_x) != 1.0f || std::fabs(m.scale_y) != 1.0f; }

std::uint8_t map_orientation_code(const CanvasMap& m) {
  const bool nx = m.scale_x < 0, ny = m.scale_y < 0;
  if (m.swap_axes) {
    if (nx && !ny) return 0;
    if (!nx && ny) return 1;
    return kOrientShift;
  }
  if (nx && ny) return 2;
  if (nx) return 3;
  if (ny) return 4;
  return kOrientShift;
}

float map_scale_measure(const CanvasMap& m) { return std::sqrt(std::fabs(m.scale_x * m.scale_y)); }

std::int64_t map_offset_int(float offset) { return saturating_cast<std::int64_t>(offset); }

Rgba8Buffer orient_rgba(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::uint8_t code) {
  return orient<4>(src, w, h, code);
}
BytePlane orient_byte_plane(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                            std::uint8_t code) {
  return orient<1>(src, w, h, code);
}

Rgba8Buffer shift_rgba(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::uint32_t nw,
                       std::uint32_t nh, std::int64_t dx, std::int64_t dy, EdgeMode edge) {
  return shift<4>(src, w, h, nw, nh, dx, dy, 0, edge == EdgeMode::RepeatEdge);
}
BytePlane shift_byte_plane(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                           std::uint32_t nw, std::uint32_t nh, std::int64_t dx, std::int64_t dy,
                           PlaneFill fill) {
  return shift<1>(src, w, h, nw, nh, dx, dy, fill == PlaneFill::Full ? 255 : 0, false);
}

ResampleFilter resample_filter_for(std::uint32_t w, std::uint32_t h, std::uint32_t nw, std::uint32_t nh) {
  return (nw > w || nh > h) ? ResampleFilter::Bilinear : ResampleFilter::Box;
}

Rgba8Buffer resample_rgba_with(ResampleFilter filter, std::span<const std::uint8_t> src, std::uint32_t w,
                               std::uint32_t h, std::uint32_t nw, std::uint32_t nh) {
  QUORIL_ASSERT(src.size() == area(w, h) * 4, "a raster holds width x height pixels");
  if (any_zero(w, h, nw, nh)) return Rgba8Buffer(area(nw, nh) * 4, 0);
  return filter == ResampleFilter::Bilinear ? bilinear_rgba(src, w, h, nw, nh) : box_rgba(src, w, h, nw, nh);
}

Rgba8Buffer resample_rgba(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::uint32_t nw,
                          std::uint32_t nh) {
  return resample_rgba_with(resample_filter_for(w, h, nw, nh), src, w, h, nw, nh);
}

BytePlane resample_byte_plane(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                              std::uint32_t nw, std::uint32_t nh) {
  QUORIL_ASSERT(src.size() == area(w, h), "a plane holds width x height bytes");
  BytePlane out(area(nw, nh), 0);
  if (any_zero(w, h, nw, nh)) return out;
  if (resample_filter_for(w, h, nw, nh) == ResampleFilter::Bilinear) {
    auto tx = bilinear_taps(w, nw), ty = bilinear_taps(h, nh);
    for_each_row(nh, nw, [&](std::uint32_t y) {
      const Tap& t = ty[y];
      const std::uint8_t* r0 = src.data() + std::size_t{t.i0} * w;
      const std::uint8_t* r1 = src.data() + std::size_t{t.i1} * w;
      for (std::uint32_t x = 0; x < nw; ++x) {
        const Tap& s = tx[x];
        float v = r0[s.i0] * (1 - s.f) * (1 - t.f) + r0[s.i1] * s.f * (1 - t.f) +
                  r1[s.i0] * (1 - s.f) * t.f + r1[s.i1] * s.f * t.f;
        out[std::size_t{y} * nw + x] = static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
      }
    });
    return out;
  }
  auto bx = box_ranges(w, nw, BoxEnd::Ceil), by = box_ranges(h, nh, BoxEnd::Ceil);
  for_each_row(nh, nw, [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < nw; ++x) {
      std::uint64_t sum = 0, n = 0;
      for (std::uint32_t sy = by[y].begin; sy < by[y].end; ++sy)
        for (std::uint32_t sx = bx[x].begin; sx < bx[x].end; ++sx, ++n) sum += src[std::size_t{sy} * w + sx];
      out[std::size_t{y} * nw + x] = static_cast<std::uint8_t>(sum / std::max<std::uint64_t>(n, 1));
    }
  });
  return out;
}

Rgba8Buffer resample_rgba_plain(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                                std::uint32_t nw, std::uint32_t nh) {
  QUORIL_ASSERT(src.size() == area(w, h) * 4, "a raster holds width x height pixels");
  Rgba8Buffer out(area(nw, nh) * 4, 0);
  if (any_zero(w, h, nw, nh)) return out;
  if (resample_filter_for(w, h, nw, nh) == ResampleFilter::Bilinear) {
    auto tx = bilinear_taps(w, nw), ty = bilinear_taps(h, nh);
    for_each_row(nh, std::size_t{nw} * 4, [&](std::uint32_t y) {
      const Tap& t = ty[y];
      const std::uint8_t* r0 = src.data() + std::size_t{t.i0} * w * 4;
      const std::uint8_t* r1 = src.data() + std::size_t{t.i1} * w * 4;
      for (std::uint32_t x = 0; x < nw; ++x) {
        const Tap& s = tx[x];
        for (int c = 0; c < 4; ++c) {
          float v = r0[s.i0 * 4 + c] * (1 - s.f) * (1 - t.f) + r0[s.i1 * 4 + c] * s.f * (1 - t.f) +
                    r1[s.i0 * 4 + c] * (1 - s.f) * t.f + r1[s.i1 * 4 + c] * s.f * t.f;
          out[(std::size_t{y} * nw + x) * 4 + c] = static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
        }
      }
    });
    return out;
  }
  auto bx = box_ranges(w, nw, BoxEnd::Floor), by = box_ranges(h, nh, BoxEnd::Floor);
  for_each_row(nh, std::size_t{nw} * 4, [&](std::uint32_t y) {
    for (std::uint32_t x = 0; x < nw; ++x) {
      std::uint64_t sum[4] = {0, 0, 0, 0}, n = 0;
      for (std::uint32_t sy = by[y].begin; sy < by[y].end; ++sy)
        for (std::uint32_t sx = bx[x].begin; sx < bx[x].end; ++sx, ++n)
          for (int c = 0; c < 4; ++c) sum[c] += src[(std::size_t{sy} * w + sx) * 4 + c];
      for (int c = 0; c < 4; ++c)
        out[(std::size_t{y} * nw + x) * 4 + c] = static_cast<std::uint8_t>(sum[c] / std::max<std::uint64_t>(n, 1));
    }
  });
  return out;
}

Rgba8Buffer resample_rgba_nearest(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t nw, std::uint32_t nh) {
  QUORIL_ASSERT(src.size() == area(w, h) * 4, "a raster holds width x height pixels");
  Rgba8Buffer out(area(nw, nh) * 4, 0);
  if (any_zero(w, h, nw, nh)) return out;
  std::vector<std::uint32_t> columns(nw);
  for (std::uint32_t c = 0; c < nw; ++c)
    columns[c] = static_cast<std::uint32_t>(std::min<std::uint64_t>((2 * std::uint64_t{c} + 1) * w / (2 * std::uint64_t{nw}), w - 1));
  for_each_row(nh, std::size_t{nw} * 4, [&](std::uint32_t r) {
    const std::uint64_t sy = std::min<std::uint64_t>((2 * std::uint64_t{r} + 1) * h / (2 * std::uint64_t{nh}), h - 1);
    const std::uint8_t* row = src.data() + sy * w * 4;
    std::uint8_t* dst = out.data() + std::size_t{r} * nw * 4;
    for (std::uint32_t c = 0; c < nw; ++c) std::memcpy(dst + std::size_t{c} * 4, row + std::size_t{columns[c]} * 4, 4);
  });
  return out;
}

BytePlane map_mask_plane(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::uint32_t nw,
                         std::uint32_t nh, const CanvasMap& map) {
  if (map_resamples(map)) return resample_byte_plane(src, w, h, nw, nh);
  std::uint8_t code = map_orientation_code(map);
  if (code != kOrientShift) return orient_byte_plane(src, w, h, code);
  return shift_byte_plane(src, w, h, nw, nh, map_offset_int(map.offset_x), map_offset_int(map.offset_y),
                          PlaneFill::Full);
}

void unpremultiply_linear_pixels(std::span<std::uint8_t> rgba) {
  const auto& t = unpremultiply_table();
  for_each_pixel(rgba, [&](std::uint8_t* p) {
    const unsigned a = p[3];
    if (a == 0 || a == 255) return;
    for (int k = 0; k < 3; ++k) p[k] = t[a * 256 + p[k]];
  });
}

void premultiply_linear_pixels(std::span<std::uint8_t> rgba) {
  const auto& t = linear_light_scale_table();
  for_each_pixel(rgba, [&](std::uint8_t* p) {
    const unsigned a = p[3];
    if (a == 255) return;
    if (a == 0) {
      p[0] = p[1] = p[2] = 0;
      return;
    }
    for (int k = 0; k < 3; ++k) p[k] = t[p[k] * 256u + a];
  });
}

}  // namespace quoril
