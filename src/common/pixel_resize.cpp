/*
 * Moves, shifts and resamples dense RGBA8 and one-byte rasters, and converts colour between
 * premultiplied and straight form in place. The filtering resamplers check the source size, settle
 * any zero size first, then go through resample_rows to bilinear or box, which fill a buffer that
 * starts uninitialised. Each output row depends on nothing but its own index and the source, so
 * rows can be spread over the pool or made in separate bands without changing a byte. Large work
 * goes to the pool in blocks that write disjoint parts of the output; smaller work stays on the
 * calling thread.
 */
#include "common/pixel_resize.h"

#include <sys/mman.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/numeric.h"
#include "common/process_values.h"

namespace quoril {

namespace {

// Per-pixel passes go to the pool from this many bytes on.
constexpr std::size_t kParallelBytes = 131072;

// Asks the arena the caller runs in, so inside a one-thread arena the passes take the plain loop
// and skip the cost of splitting.
bool pool_parallel() { return tbb::this_task_arena::max_concurrency() > 1; }

// One factor is widened before the multiplication: 70000 x 70000 is 4.9 billion, which would wrap
// in 32 bits.
std::size_t area(std::uint32_t w, std::uint32_t h) { return std::size_t{w} * h; }

// fn may run for several rows at once and in no fixed order, so it must write to its own row y
// alone and only read what it shares with other rows.
template <typename RowFn>
void for_each_row(std::uint32_t rows, std::size_t row_bytes, RowFn fn) {
  if (std::size_t{rows} * row_bytes >= kParallelBytes && pool_parallel()) {
    tbb::parallel_for(std::uint32_t{0}, rows, [&](std::uint32_t y) { fn(y); });
  } else {
    for (std::uint32_t y = 0; y < rows; ++y) fn(y);
  }
}

// Rounds a non-negative value half away from zero and caps it at 255. The conversion
// truncates, which is the floor for the non-negative sums here, without a call to floor.
inline std::uint8_t round_byte(float v) {
  // Adding the half before truncating gives 127.5 -> 128 and 127.4 -> 127. Float error can push a
  // sum slightly above 255, and the cap keeps that from wrapping to 0 in the byte.
  const int r = static_cast<int>(v + 0.5f);
  return static_cast<std::uint8_t>(r < 255 ? r : 255);
}

// Each source pixel goes to a computed destination. For a 3 x 2 source and code 0 the result is 2
// wide and 3 high: pixel (0, 0) lands at (1, 0) and pixel (2, 1) at (0, 2).
template <std::size_t N>
PixelBuffer orient(std::span<const std::uint8_t> src, std::uint32_t w,
                                 std::uint32_t h, std::uint8_t code) {
  QUORIL_ASSERT(src.size() == area(w, h) * N, "a raster holds width x height pixels");
  PixelBuffer out(src.size());  // a permutation: every byte is written
  // The quarter turns swap the sides, so a destination row is h pixels long there; the index
  // computed below depends on this stride.
  const std::size_t dst_w = (code == 0 || code == 1) ? h : w;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = src.data() + std::size_t{y} * w * N;
    // A vertical flip keeps the order inside a row, so whole rows are copied and the per-pixel
    // switch is never reached for code 4.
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
        // Codes outside 0..4 copy the raster unmoved.
        default: dx = x, dy = y; break;
      }
      std::memcpy(out.data() + (dy * dst_w + dx) * N, row + std::size_t{x} * N, N);
    }
  }
  return out;
}

// The overlap of the shifted old canvas with the new one, in destination columns or rows.
struct Span1 {
  // Signed 64-bit, because the ends are compared with and offset by shifts that may be negative or
  // very large.
  std::int64_t begin = 0, end = 0;
};
// With 4 old and 5 new pixels, offset 3 gives [3, 5) and offset -2 gives [0, 2). Offset 10 starts
// past the new end, so the end is raised to the start and the range is empty, never reversed.
Span1 overlap(std::int64_t offset, std::uint32_t old_len, std::uint32_t new_len) {
  std::int64_t b = std::max<std::int64_t>(0, offset);
  // map_offset_int can saturate an offset to INT64_MAX; adding old_len to that would overflow, so
  // the sum is capped instead.
  std::int64_t e = std::min<std::int64_t>(new_len, offset > INT64_MAX - old_len ? INT64_MAX : offset + old_len);
  return {b, std::max(b, e)};
}

template <std::size_t N>
PixelBuffer shift(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                                std::uint32_t nw, std::uint32_t nh, std::int64_t dx,
                                std::int64_t dy, std::uint8_t fill, bool repeat_edge) {
  QUORIL_ASSERT(src.size() == area(w, h) * N, "a raster holds width x height pixels");
  // The whole buffer gets the fill first, so the overlap copy below has to touch only covered
  // pixels.
  PixelBuffer out(area(nw, nh) * N, fill);
  // Must come before the edge repeat, where w - 1 and h - 1 would wrap for an empty source and
  // leave no edge pixel to clamp to.
  if (w == 0 || h == 0 || nw == 0 || nh == 0) return out;
  // Every destination pixel has a source here, so nothing of the fill remains.
  if (repeat_edge) {
    // The clamped source column is the same in every row and is worked out once. With w = 3, nw =
    // 5 and dx = 1 the columns are 0, 0, 1, 2, 2.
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
  // An old canvas shifted wholly off to one side leaves just the fill. An empty row range needs no
  // test, as the loop below then does not run.
  if (cols.begin >= cols.end) return out;
  for (std::int64_t y = rows.begin; y < rows.end; ++y) {
    // overlap has clipped both ranges to the old canvas, so y - dy and cols.begin - dx are
    // non-negative and the casts to unsigned keep their value.
    const std::uint8_t* from = src.data() + (static_cast<std::size_t>(y - dy) * w +
                                              static_cast<std::size_t>(cols.begin - dx)) * N;
    std::memcpy(out.data() + (static_cast<std::size_t>(y) * nw + static_cast<std::size_t>(cols.begin)) * N,
                from, static_cast<std::size_t>(cols.end - cols.begin) * N);
  }
  return out;
}

// Bilinear taps along one axis.
struct Tap {
  // The sample is i0 * (1 - f) + i1 * f. At the far edge i0 and i1 are the same index, so reading
  // i1 stays inside the source.
  std::uint32_t i0 = 0, i1 = 0;
  float f = 0;
};
// Needs both lengths above zero: new_len divides, and old_len - 1 would wrap.
std::vector<Tap> bilinear_taps(std::uint32_t old_len, std::uint32_t new_len) {
  std::vector<Tap> taps(new_len);
  const float ratio = static_cast<float>(old_len) / static_cast<float>(new_len);
  const float hi = static_cast<float>(old_len - 1);
  for (std::uint32_t x = 0; x < new_len; ++x) {
    // Pixel centres are matched, not corners. Growing 2 pixels to 4 gives -0.25, 0.25, 0.75 and
    // 1.25, which the clamp turns into 0, 0.25, 0.75 and 1, so the outer pixels repeat the edge.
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
// Ceil takes in a source pixel that the box covers partly, so neighbouring boxes may overlap.
// Floor ends a box where the next begins, so when shrinking each source pixel counts once.
enum class BoxEnd : std::uint8_t { Ceil, Floor };
std::vector<Box> box_ranges(std::uint32_t old_len, std::uint32_t new_len, BoxEnd rule) {
  std::vector<Box> boxes(new_len);
  for (std::uint32_t x = 0; x < new_len; ++x) {
    // Shrinking 5 to 3 gives [0, 2), [1, 4), [3, 5) with Ceil and [0, 1), [1, 3), [3, 5) with
    // Floor. The products are taken in 64 bits, as two lengths multiplied can pass 32.
    std::uint64_t b = std::uint64_t{x} * old_len / new_len;
    std::uint64_t num = std::uint64_t{x + 1} * old_len;
    std::uint64_t e = rule == BoxEnd::Ceil ? (num + new_len - 1) / new_len : num / new_len;
    // Keeps a box at least one pixel wide when the axis grows: from 2 to 4 with Floor, the first
    // end would be 2 / 4 = 0 and the box empty.
    e = std::min<std::uint64_t>(std::max(e, b + 1), old_len);
    boxes[x] = {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(e)};
  }
  return boxes;
}

// floor(num / den) through one double division. Exact for the sums here: both operands are
// below 2^53, and a quotient below 2^11 that is not whole lies at least 1 / den (den < 2^45)
// below the next integer, far more than the division's rounding error.
inline std::uint64_t floor_div(std::uint64_t num, std::uint64_t den) {
  return static_cast<std::uint64_t>(static_cast<double>(num) / static_cast<double>(den));
}
// Integer division rounded half away from zero (non-negative operands).
inline std::uint64_t div_round(std::uint64_t num, std::uint64_t den) { return floor_div(2 * num + den, 2 * den); }
// The same with the reciprocal of 2 * den given: the product's floor is corrected by one
// integer step either way, so the result is exact.
inline std::uint64_t div_round_by(std::uint64_t num, std::uint64_t den, double inv_twice_den) {
  // Doubling both operands brings in the half without fractions: 5 / 2 becomes (10 + 2) / 4 = 3.
  const std::uint64_t n = 2 * num + den, d = 2 * den;
  std::uint64_t q = static_cast<std::uint64_t>(static_cast<double>(n) * inv_twice_den);
  if (q * d > n) --q;
  else if ((q + 1) * d <= n) ++q;
  return q;
}

// How a resampler turns its weighted sums into bytes.
enum class Pixels : std::uint8_t {
  AlphaWeighted,  // RGBA, colour weighted by alpha, results rounded half away from zero
  Plain,          // every byte on its own, results truncated (timelapse frames, byte planes)
};

// The output rows a resampler makes, [first, end), and whether it may share them out over the
// pool (false: a caller that already runs bands of rows on the pool makes each band alone).
struct OutputRows {
  // Row numbers count from the top of the full new raster, while the output buffer begins at
  // `first`; writers subtract it.
  std::uint32_t first = 0, end = 0;
  bool pool = true;
};

// Runs fn(first, end) over blocks of the output rows, on the pool for large outputs. Blocks
// keep their scratch rows, so nothing is allocated per row or pixel.
template <typename BlockFn>
void for_each_row_block(OutputRows rows, std::size_t row_bytes, BlockFn fn) {
  const std::uint32_t count = rows.end - rows.first;
  if (rows.pool && std::size_t{count} * row_bytes >= kParallelBytes && pool_parallel()) {
    // Aims at about 128 KiB of output per block: rows of 16384 bytes give 8 rows. Short rows stop
    // at 64 so that enough blocks remain to share, and very long ones still give the 1 that a
    // range needs.
    const std::uint32_t grain = static_cast<std::uint32_t>(std::clamp<std::size_t>(kParallelBytes / std::max<std::size_t>(row_bytes, 1), 1, 64));
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(rows.first, rows.end, grain),
                      [&](const tbb::blocked_range<std::uint32_t>& r) { fn(r.begin(), r.end()); });
  } else {
    // One call covers every row, so its scratch memory is allocated once.
    fn(rows.first, rows.end);
  }
}

// Bilinear resampling in two passes: each source row a block needs is filtered along x once
// into floats (two rows kept), then every output row blends its two rows along y. Alpha
// weighted pixels carry colour times alpha through both passes and divide by the blended
// alpha at the end, as the four-tap formula does.
// `out` holds the rows asked for, from the first on.
template <std::size_t N, Pixels kind>
void bilinear(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::span<std::uint8_t> out,
              std::uint32_t nw, std::uint32_t nh, OutputRows asked) {
  // Taps are made for the full new size even when a band is asked for, so a row gets the same
  // weights whichever band it falls in.
  const auto tx = bilinear_taps(w, nw), ty = bilinear_taps(h, nh);
  const std::size_t row_floats = std::size_t{nw} * N;
  for_each_row_block(asked, row_floats, [&](std::uint32_t first, std::uint32_t end) {
    std::vector<float> rows[2] = {std::vector<float>(row_floats), std::vector<float>(row_floats)};
    // -1 matches no source row, so the first request of each block always filters.
    std::int64_t held[2] = {-1, -1};
    auto filter_row = [&](std::uint32_t sy, int slot) {
      const std::uint8_t* s = src.data() + std::size_t{sy} * w * N;
      float* o = rows[slot].data();
      for (std::uint32_t x = 0; x < nw; ++x, o += N) {
        const Tap& t = tx[x];
        const std::uint8_t* p0 = s + std::size_t{t.i0} * N;
        const std::uint8_t* p1 = s + std::size_t{t.i1} * N;
        const float w0 = 1 - t.f, w1 = t.f;
        if constexpr (kind == Pixels::AlphaWeighted) {
          // Alpha is folded into the weight, so a clear neighbour adds no colour. Halfway between
          // colour 200 at alpha 255 and a clear pixel, the sums are 25500 for colour and 127.5 for
          // alpha.
          const float a0 = static_cast<float>(p0[3]) * w0, a1 = static_cast<float>(p1[3]) * w1;
          for (std::size_t c = 0; c < 3; ++c) o[c] = static_cast<float>(p0[c]) * a0 + static_cast<float>(p1[c]) * a1;
          o[3] = a0 + a1;
        } else {
          for (std::size_t c = 0; c < N; ++c) o[c] = static_cast<float>(p0[c]) * w0 + static_cast<float>(p1[c]) * w1;
        }
      }
      held[slot] = sy;
    };
    // The filtered row sy, made in the slot that does not hold `keep` when it is not held yet.
    auto row_of = [&](std::uint32_t sy, std::uint32_t keep) -> const float* {
      for (int k = 0; k < 2; ++k)
        if (held[k] == sy) return rows[k].data();
      // Overwrites the slot that the current output row does not need. As y grows, the lower
      // source row of one step often becomes the upper row of the next and is reused without
      // filtering.
      const int slot = held[0] == keep ? 1 : 0;
      filter_row(sy, slot);
      return rows[slot].data();
    };
    for (std::uint32_t y = first; y < end; ++y) {
      const Tap& t = ty[y];
      // Each call names the other row as the one to keep; otherwise the second call could
      // overwrite the floats r0 points to. When both indices are equal, both pointers share one
      // slot.
      const float* r0 = row_of(t.i0, t.i1);
      const float* r1 = row_of(t.i1, t.i0);
      const float w0 = 1 - t.f, w1 = t.f;
      std::uint8_t* d = out.data() + std::size_t{y - asked.first} * row_floats;
      for (std::uint32_t x = 0; x < nw; ++x, d += N, r0 += N, r1 += N) {
        float v[N];
        for (std::size_t c = 0; c < N; ++c) v[c] = r0[c] * w0 + r1[c] * w1;
        if constexpr (kind == Pixels::AlphaWeighted) {
          // Colour over the blended alpha; a clear pixel keeps colour 0.
          const float a = v[3];
          // Dividing by the blended alpha undoes the weighting: 25500 / 127.5 returns colour 200,
          // while alpha itself rounds to 128.
          const float inv = a > 0 ? 1.0f / a : 0.0f;
          d[3] = round_byte(a);
          for (std::size_t c = 0; c < 3; ++c) d[c] = round_byte(v[c] * inv);
        } else {
          // The added half makes this filter round plain bytes to nearest, so 99.6 gives 100; the
          // box filter drops the fraction and gives 99.
          for (std::size_t c = 0; c < N; ++c) d[c] = static_cast<std::uint8_t>(std::clamp(v[c] + 0.5f, 0.0f, 255.0f));
        }
      }
    }
  });
}

// Box averaging in two passes: the source rows of an output row's box are summed per column
// (Acc wide enough for the box height), then each output pixel sums its box's columns. All
// in integers, so the result is exactly the per-pixel box sum.
template <std::size_t N, Pixels kind, typename Acc>
void box(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::span<std::uint8_t> out,
         std::uint32_t nw, std::uint32_t nh, BoxEnd rule, OutputRows rows) {
  // Computed from the full sizes, as in bilinear, so bands agree with the whole result.
  const auto bx = box_ranges(w, nw, rule), by = box_ranges(h, nh, rule);
  const std::size_t row_units = std::size_t{w} * N;
  for_each_row_block(rows, std::size_t{nw} * N, [&](std::uint32_t first, std::uint32_t end) {
    // One sum per source column and channel, reused for every output row of the block and
    // therefore cleared at the start of each.
    std::vector<Acc> columns(row_units);
    for (std::uint32_t y = first; y < end; ++y) {
      std::fill(columns.begin(), columns.end(), Acc{0});
      for (std::uint32_t sy = by[y].begin; sy < by[y].end; ++sy) {
        const std::uint8_t* s = src.data() + std::size_t{sy} * row_units;
        Acc* col = columns.data();
        if constexpr (kind == Pixels::AlphaWeighted) {
          for (std::size_t x = 0; x < w; ++x, s += 4, col += 4) {
            // Widened to Acc before multiplying. One row adds at most 255 * 255 = 65025 to a
            // colour sum, the figure box_any uses to choose Acc.
            const Acc a = s[3];
            col[0] += s[0] * a, col[1] += s[1] * a, col[2] += s[2] * a, col[3] += a;
          }
        } else {
          for (std::size_t i = 0; i < row_units; ++i) col[i] += s[i];
        }
      }
      const std::uint64_t rows_in_box = by[y].end - by[y].begin;
      std::uint8_t* d = out.data() + std::size_t{y - rows.first} * nw * N;
      for (std::uint32_t x = 0; x < nw; ++x, d += N) {
        // Always 64 bits: box_any bounds the box height only, and adding the columns of a wide box
        // can exceed what one column sum holds.
        std::uint64_t sum[N] = {};
        for (std::uint32_t sx = bx[x].begin; sx < bx[x].end; ++sx)
          for (std::size_t c = 0; c < N; ++c) sum[c] += columns[std::size_t{sx} * N + c];
        const std::uint64_t n = rows_in_box * (bx[x].end - bx[x].begin);
        if constexpr (kind == Pixels::AlphaWeighted) {
          // Colour is divided by the alpha sum, not by the pixel count. Colour 200 at alpha 255
          // beside a clear pixel gives 51000 / 255 = 200, while alpha gives 255 / 2, rounded to
          // 128.
          const std::uint64_t a = sum[3];
          // The reciprocal of 2 * a that div_round_by expects, computed once for the three
          // colours.
          const double inv = a > 0 ? 0.5 / static_cast<double>(a) : 0.0;
          for (std::size_t c = 0; c < 3; ++c)
            d[c] = a > 0 ? static_cast<std::uint8_t>(std::min<std::uint64_t>(255, div_round_by(sum[c], a, inv))) : 0;
          d[3] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, div_round(a, std::max<std::uint64_t>(n, 1))));
        } else {
          for (std::size_t c = 0; c < N; ++c) d[c] = static_cast<std::uint8_t>(floor_div(sum[c], std::max<std::uint64_t>(n, 1)));
        }
      }
    }
  });
}

// The tallest box of the axis decides whether 32-bit column sums can hold it.
template <std::size_t N, Pixels kind>
void box_any(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::span<std::uint8_t> out,
             std::uint32_t nw, std::uint32_t nh, BoxEnd rule, OutputRows rows) {
  // An upper bound for both end rules: the height ratio rounded up, plus one for a box that starts
  // inside a source pixel. From 5 rows to 3 it gives 3, the height of the middle Ceil box.
  const std::uint64_t tallest = (std::uint64_t{h} + nh - 1) / nh + 1;
  const std::uint64_t per_row = kind == Pixels::AlphaWeighted ? 255u * 255u : 255u;
  // Weighted pixels stay in the faster-to-scan 32-bit sums up to a bound of 66051 rows, since
  // 66051 * 65025 is the last multiple below 2^32.
  if (tallest * per_row <= UINT32_MAX)
    box<N, kind, std::uint32_t>(src, w, h, out, nw, nh, rule, rows);
  else
    box<N, kind, std::uint64_t>(src, w, h, out, nw, nh, rule, rows);
}

// The filters' shared entry: N units a pixel, the kind of pixels, the filter and the rows.
template <std::size_t N, Pixels kind>
void resample_rows(ResampleFilter filter, BoxEnd rule, std::span<const std::uint8_t> src, std::uint32_t w,
                   std::uint32_t h, std::uint32_t nw, std::uint32_t nh, OutputRows rows, std::span<std::uint8_t> out) {
  // The box end rule matters to the box filter only; bilinear ignores it.
  if (filter == ResampleFilter::Bilinear)
    bilinear<N, kind>(src, w, h, out, nw, nh, rows);
  else
    box_any<N, kind>(src, w, h, out, nw, nh, rule, rows);
}

// Callers test this before they resample, because the tap and box tables divide by the new lengths
// and count down from the old ones.
bool any_zero(std::uint32_t w, std::uint32_t h, std::uint32_t nw, std::uint32_t nh) {
  return w == 0 || h == 0 || nw == 0 || nh == 0;
}

// Indexed by alpha * 256 + colour. The function-local static is built on first use, and the
// language makes concurrent first callers wait until it is complete.
const std::array<std::uint8_t, 65536>& unpremultiply_table() {
  static const auto table = [] {
    std::array<std::uint8_t, 65536> t{};
    const auto& linear = srgb_to_linear_table();
    for (int a = 0; a < 256; ++a) {
      for (int c = 0; c < 256; ++c) {
        // Alpha 255 has nothing to undo, and alpha 0 cannot be divided by, so both rows hold the
        // colour unchanged.
        if (a == 0 || a == 255) {
          t[a * 256 + c] = static_cast<std::uint8_t>(c);
          continue;
        }
        // The division happens in linear light. A colour stored brighter than its alpha permits
        // would exceed 1, so it is limited to full brightness before encoding.
        const double v = std::min(1.0, static_cast<double>(linear[c]) / (a / 255.0));
        // The sRGB encoding curve: a straight line near black and a power curve above it.
        const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        t[a * 256 + c] = static_cast<std::uint8_t>(std::clamp(std::round(e * 255.0), 0.0, 255.0));
      }
    }
    return t;
  }();
  return table;
}

// fn gets a pointer to one pixel and may run on several pixels at once, so it must stay within
// those 4 bytes. Pool blocks are split down to at most 4096 pixels.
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

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = std::size_t{4} << 20;
}  // namespace

void* allocate_pixel_bytes(std::size_t bytes) {
  if (bytes < kHugeFrom) return ::operator new(bytes);
  // Rounds up to whole huge pages, so the last part of the buffer can be backed by one too: 5 MiB
  // becomes 6 MiB.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = ::operator new(rounded, std::align_val_t{kHugePage});
  madvise(p, rounded, MADV_HUGEPAGE);  // advice only: a refusal leaves ordinary pages
  return p;
}

// `bytes` must be the size given to allocate_pixel_bytes, because it alone tells which form of new
// was used; memory from the aligned form has to go back through the aligned delete.
void free_pixel_bytes(void* p, std::size_t bytes) noexcept {
  if (bytes < kHugeFrom) return ::operator delete(p);
  ::operator delete(p, std::align_val_t{kHugePage});
}

// An exact comparison of magnitudes: -1 is a flip and does not resample, while 0.999 does.
bool map_resamples(const CanvasMap& m) { return std::fabs(m.scale_x) != 1.0f || std::fabs(m.scale_y) != 1.0f; }

// Reads the swap flag and the signs only, so it is meaningful once map_resamples has returned
// false. Under a swap one negative scale makes a quarter turn; none or both yields the shift code.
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

// -2.7 gives -2, and 1e20 gives INT64_MAX.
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
  // Planes have no edge repeat: uncovered bytes take the fill, 255 or 0.
  return shift<1>(src, w, h, nw, nh, dx, dy, fill == PlaneFill::Full ? 255 : 0, false);
}

// One growing axis decides for both: 100 x 100 to 200 x 50 is bilinear, so the shrinking axis is
// also sampled from two rows.
ResampleFilter resample_filter_for(std::uint32_t w, std::uint32_t h, std::uint32_t nw, std::uint32_t nh) {
  return (nw > w || nh > h) ? ResampleFilter::Bilinear : ResampleFilter::Box;
}

Rgba8Buffer resample_rgba_with(ResampleFilter filter, std::span<const std::uint8_t> src, std::uint32_t w,
                               std::uint32_t h, std::uint32_t nw, std::uint32_t nh) {
  QUORIL_ASSERT(src.size() == area(w, h) * 4, "a raster holds width x height pixels");
  // Comes before the plain allocation below, whose bytes are uninitialised until the resampler
  // writes them.
  if (any_zero(w, h, nw, nh)) return Rgba8Buffer(area(nw, nh) * 4, 0);
  Rgba8Buffer out(area(nw, nh) * 4);
  resample_rows<4, Pixels::AlphaWeighted>(filter, BoxEnd::Ceil, src, w, h, nw, nh, {0, nh}, out);
  return out;
}

void resample_rgba_rows(ResampleFilter filter, std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                        std::uint32_t nw, std::uint32_t nh, std::uint32_t first, std::uint32_t end,
                        std::span<std::uint8_t> out) {
  QUORIL_ASSERT(src.size() == area(w, h) * 4, "a raster holds width x height pixels");
  QUORIL_ASSERT(first <= end && end <= nh && out.size() == area(nw, end - first) * 4,
                "the rows asked for lie in the new raster and fill the buffer");
  if (any_zero(w, h, nw, nh)) return std::fill(out.begin(), out.end(), std::uint8_t{0});
  // The last flag keeps the work off the pool. The caller must pass the same filter for every
  // band, since nothing here derives it from the sizes.
  resample_rows<4, Pixels::AlphaWeighted>(filter, BoxEnd::Ceil, src, w, h, nw, nh, {first, end, false}, out);
}

Rgba8Buffer resample_rgba(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::uint32_t nw,
                          std::uint32_t nh) {
  return resample_rgba_with(resample_filter_for(w, h, nw, nh), src, w, h, nw, nh);
}

BytePlane resample_byte_plane(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                              std::uint32_t nw, std::uint32_t nh) {
  QUORIL_ASSERT(src.size() == area(w, h), "a plane holds width x height bytes");
  if (any_zero(w, h, nw, nh)) return BytePlane(area(nw, nh), 0);
  BytePlane out(area(nw, nh));
  resample_rows<1, Pixels::Plain>(resample_filter_for(w, h, nw, nh), BoxEnd::Ceil, src, w, h, nw, nh, {0, nh}, out);
  return out;
}

void resample_byte_plane_rows(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::uint32_t nw,
                              std::uint32_t nh, std::uint32_t first, std::uint32_t end, std::span<std::uint8_t> out) {
  QUORIL_ASSERT(src.size() == area(w, h), "a plane holds width x height bytes");
  QUORIL_ASSERT(first <= end && end <= nh && out.size() == area(nw, end - first),
                "the rows asked for lie in the new plane and fill the buffer");
  if (any_zero(w, h, nw, nh)) return std::fill(out.begin(), out.end(), std::uint8_t{0});
  // The filter is chosen from the full new height, not the band's, so every band uses the same one
  // as resample_byte_plane.
  resample_rows<1, Pixels::Plain>(resample_filter_for(w, h, nw, nh), BoxEnd::Ceil, src, w, h, nw, nh,
                                  {first, end, false}, out);
}

Rgba8Buffer resample_rgba_plain(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                                std::uint32_t nw, std::uint32_t nh) {
  QUORIL_ASSERT(src.size() == area(w, h) * 4, "a raster holds width x height pixels");
  if (any_zero(w, h, nw, nh)) return Rgba8Buffer(area(nw, nh) * 4, 0);
  Rgba8Buffer out(area(nw, nh) * 4);
  // Alpha is averaged like any other channel here, so the colour of clear pixels does affect the
  // result.
  resample_rows<4, Pixels::Plain>(resample_filter_for(w, h, nw, nh), BoxEnd::Floor, src, w, h, nw, nh, {0, nh}, out);
  return out;
}

Rgba8Buffer resample_rgba_nearest(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t nw, std::uint32_t nh) {
  QUORIL_ASSERT(src.size() == area(w, h) * 4, "a raster holds width x height pixels");
  if (any_zero(w, h, nw, nh)) return Rgba8Buffer(area(nw, nh) * 4, 0);
  Rgba8Buffer out(area(nw, nh) * 4);
  std::vector<std::uint32_t> columns(nw);
  for (std::uint32_t c = 0; c < nw; ++c)
    columns[c] = static_cast<std::uint32_t>(std::min<std::uint64_t>((2 * std::uint64_t{c} + 1) * w / (2 * std::uint64_t{nw}), w - 1));
  // The column list is complete before the rows are shared out, and the jobs only read it.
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
  // Must be tested first: the orientation code looks at signs alone and would take a scale of -0.5
  // for a plain flip.
  if (map_resamples(map)) return resample_byte_plane(src, w, h, nw, nh);
  std::uint8_t code = map_orientation_code(map);
  // The new sizes are not used on this path; the result takes its sides from w and h, swapped for
  // the quarter turns.
  if (code != kOrientShift) return orient_byte_plane(src, w, h, code);
  return shift_byte_plane(src, w, h, nw, nh, map_offset_int(map.offset_x), map_offset_int(map.offset_y),
                          PlaneFill::Full);
}

void unpremultiply_linear_pixels(std::span<std::uint8_t> rgba) {
  // Fetched before the loop, so the table is built on the calling thread and not inside a pool
  // job.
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
    // This table is indexed colour first and alpha second, the reverse of the unpremultiply table,
    // so the two index expressions cannot be exchanged.
    for (int k = 0; k < 3; ++k) p[k] = t[p[k] * 256u + a];
  });
}

}  // namespace quoril
