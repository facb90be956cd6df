/*
 * Checks the pixel kernels for turning, shifting, resampling, packing and premultiplying against
 * small worked fixtures, and the resamplers also against slow reference code. noise_raster
 * supplies repeatable input, and reference_resample computes each output pixel on its own from
 * reference_tap or reference_box. Kernel results are then compared byte by byte, with a small
 * allowance when the image grows. A further test cuts the output into row bands and joins them, so
 * the bytes may depend neither on how the rows are divided nor on the thread count.
 */
#include "common/pixel_resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <tbb/task_arena.h>

#include "document/canvas_raster.h"

namespace quoril {
namespace {

using Pixels = PixelBuffer;  // the kernels' own buffer type, so results compare directly

// Alpha is 255 throughout, so alpha weighting cancels out and one number stands for a whole pixel.
// The buffer carries no dimensions: four values serve as 4 x 1 or as 2 x 2, as the caller says.
Pixels grey_row(std::initializer_list<std::uint8_t> values) {
  Pixels out;
  for (auto v : values) out.insert(out.end(), {v, v, v, 255});
  return out;
}

TEST(PixelResize, OrientationsMovePixelsExactly) {
  // 3 x 2: a b c / d e f, one byte each.
  const Pixels plane{'a', 'b', 'c', 'd', 'e', 'f'};
  // Operation 0 is a clockwise quarter turn, so the result is 2 wide and 3 high: its first row, d
  // a, is the left column read upwards. Operation 1 turns the other way, 2 is a half turn, 3
  // mirrors left to right and 4 top to bottom.
  EXPECT_EQ(orient_byte_plane(plane, 3, 2, 0), (Pixels{'d', 'a', 'e', 'b', 'f', 'c'}));
  EXPECT_EQ(orient_byte_plane(plane, 3, 2, 1), (Pixels{'c', 'f', 'b', 'e', 'a', 'd'}));
  EXPECT_EQ(orient_byte_plane(plane, 3, 2, 2), (Pixels{'f', 'e', 'd', 'c', 'b', 'a'}));
  EXPECT_EQ(orient_byte_plane(plane, 3, 2, 3), (Pixels{'c', 'b', 'a', 'f', 'e', 'd'}));
  EXPECT_EQ(orient_byte_plane(plane, 3, 2, 4), (Pixels{'d', 'e', 'f', 'a', 'b', 'c'}));
  Pixels rgba(5 * 3 * 4);
  // Sixty steps of 7 modulo 256 are all different, so a misplaced pixel or a swapped channel shows
  // up.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
  Pixels turned = rgba;
  std::uint32_t w = 5, h = 3;
  for (int k = 0; k < 4; ++k) {
    turned = orient_rgba(turned, w, h, 0);
    // A quarter turn exchanges the sides, and the next call needs the dimensions of its own input.
    std::swap(w, h);
  }
  EXPECT_EQ(turned, rgba);
}

TEST(PixelResize, ShiftFillsOrRepeatsTheEdge) {
  Pixels zeros(20 * 2, 0);
  // Moving 10 to the left leaves columns 10 to 19 without a source, and Full writes 255 there.
  auto shifted = shift_byte_plane(zeros, 20, 2, 20, 2, -10, 0, PlaneFill::Full);
  for (std::uint32_t x = 0; x < 20; ++x) EXPECT_EQ(shifted[x], x < 10 ? 0 : 255) << x;

  Pixels px = grey_row({10, 20, 30, 40});  // 2 x 2
  // The 2 x 2 source lands on columns and rows 5 and 6. The area above and left of it repeats the
  // corner value 10, and (7, 7) repeats the opposite corner, 40.
  auto grown = shift_rgba(px, 2, 2, 8, 8, 5, 5, EdgeMode::RepeatEdge);
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(grown[(y * 8 + x) * 4], 10);
  EXPECT_EQ(grown[(7 * 8 + 7) * 4], 40);
  auto clear = shift_rgba(px, 2, 2, 8, 8, 5, 5, EdgeMode::Fill);
  EXPECT_EQ(clear[0], 0);
  EXPECT_EQ(clear[(5 * 8 + 5) * 4], 10);
}

TEST(PixelResize, ResampleKernelsOnFixtures) {
  // Growth is bilinear; alpha-weighted colour.
  auto up = resample_rgba(grey_row({0, 255}), 2, 1, 4, 1);
  // The output centres map to source positions -0.25, 0.25, 0.75 and 1.25, and the outer two clamp
  // to 0 and 1. The inner two give 63.75 and 191.25, which round to 64 and 191.
  EXPECT_EQ(up, grey_row({0, 64, 191, 255}));
  EXPECT_EQ(resample_filter_for(2, 1, 4, 1), ResampleFilter::Bilinear);
  // Shrinking is a box average: colour weighted by alpha, alpha averaged.
  auto down = resample_rgba(grey_row({0, 64, 191, 255}), 4, 1, 2, 1);
  EXPECT_EQ(down, grey_row({32, 223}));
  auto half = resample_rgba(Pixels{255, 0, 0, 255, 0, 0, 0, 0}, 2, 1, 1, 1);
  // The clear pixel has no weight in the colour, so red stays 255, but it counts in the alpha: 255
  // / 2 is 127.5, rounded up to 128.
  EXPECT_EQ(half, (Pixels{255, 0, 0, 128}));
  // Transparent neighbours do not darken a growing edge.
  auto edge = resample_rgba(Pixels{200, 100, 50, 255, 0, 0, 0, 0}, 2, 1, 4, 1);
  // Output pixel 1 is three quarters opaque pixel and one quarter clear pixel: the colour stays
  // whole while the alpha falls to 191.25.
  EXPECT_EQ(edge[4], 200);
  EXPECT_EQ(edge[7], 191);
  EXPECT_EQ(resample_byte_plane(Pixels{0, 255}, 2, 1, 4, 1), (Pixels{0, 64, 191, 255}));
  EXPECT_EQ(resample_byte_plane(Pixels{0, 64, 191, 255}, 4, 1, 2, 1), (Pixels{32, 223}));
  EXPECT_TRUE(resample_rgba(grey_row({1}), 1, 1, 0, 5).empty());
  EXPECT_TRUE(resample_byte_plane(Pixels{1}, 1, 1, 3, 0).empty());
  // The plain variant averages each channel by itself and truncates, so red fades along with
  // alpha: 127.5 becomes 127 in both.
  EXPECT_EQ(resample_rgba_plain(Pixels{255, 0, 0, 255, 0, 0, 0, 0}, 2, 1, 1, 1), (Pixels{127, 0, 0, 127}));
}

// The resamplers' per-pixel definitions, written out plainly: four taps, or the whole box,
// for each output pixel. The fast kernels must give the same bytes (box sums are exact
// integers; bilinear sums may differ in the last float bit, so a byte off by one is allowed
// in rare half-way cases).
struct ReferenceTap {
  // Neighbouring source indices; f is the share of i1, and 1 - f that of i0.
  std::uint32_t i0, i1;
  float f;
};
// Maps the centre of output pixel x back to a source position. Clamping comes before the split
// into index and fraction, so positions outside the source take the edge pixel unmixed. On the
// last pixel i1 equals i0, which keeps both reads in range.
ReferenceTap reference_tap(std::uint32_t x, std::uint32_t old_len, std::uint32_t new_len) {
  float pos = (static_cast<float>(x) + 0.5f) * (static_cast<float>(old_len) / static_cast<float>(new_len)) - 0.5f;
  pos = std::clamp(pos, 0.0f, static_cast<float>(old_len - 1));
  auto i0 = static_cast<std::uint32_t>(pos);
  return {i0, std::min(i0 + 1, old_len - 1), pos - static_cast<float>(i0)};
}
// Returns the half-open source range [first, second) that output x averages. For 19 to 7 and x = 0
// it is [0, 3) with ceil_end and [0, 2) without; x = 1 starts at 2 either way, so rounded-up boxes
// can share a pixel. The products are 64-bit so that they can't overflow, and b + 1 keeps a box
// from being empty when new_len exceeds old_len.
std::pair<std::uint32_t, std::uint32_t> reference_box(std::uint32_t x, std::uint32_t old_len, std::uint32_t new_len,
                                                      bool ceil_end) {
  std::uint64_t b = std::uint64_t{x} * old_len / new_len, num = std::uint64_t{x + 1} * old_len;
  std::uint64_t e = ceil_end ? (num + new_len - 1) / new_len : num / new_len;
  return {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(e, b + 1), old_len))};
}
std::uint8_t reference_round(float v) {
  float r = std::floor(v + 0.5f);
  return r >= 255.0f ? 255 : (r <= 0.0f ? 0 : static_cast<std::uint8_t>(r));
}

// n channels per pixel; weighted: RGBA with colour weighted by alpha and rounded results.
Pixels reference_resample(const Pixels& src, std::uint32_t w, std::uint32_t h, std::uint32_t nw, std::uint32_t nh,
                         int n, bool weighted, bool ceil_end) {
  Pixels out(std::size_t{nw} * nh * n, 0);
  // One growing axis is enough to choose bilinear for both, so 13 x 9 to 5 x 20 never reaches the
  // box branch.
  const bool grow = nw > w || nh > h;
  for (std::uint32_t y = 0; y < nh; ++y)
    for (std::uint32_t x = 0; x < nw; ++x) {
      std::uint8_t* d = &out[(std::size_t{y} * nw + x) * n];
      if (grow) {
        auto tx = reference_tap(x, w, nw), ty = reference_tap(y, h, nh);
        const std::uint8_t* p[4] = {&src[(std::size_t{ty.i0} * w + tx.i0) * n], &src[(std::size_t{ty.i0} * w + tx.i1) * n],
                                    &src[(std::size_t{ty.i1} * w + tx.i0) * n], &src[(std::size_t{ty.i1} * w + tx.i1) * n]};
        const float wt[4] = {(1 - tx.f) * (1 - ty.f), tx.f * (1 - ty.f), (1 - tx.f) * ty.f, tx.f * ty.f};
        if (weighted) {
          float a = 0, c[3] = {0, 0, 0};
          for (int k = 0; k < 4; ++k) {
            // The alpha share serves twice: summed it is the new alpha, and it also weights the
            // colour, which is divided by that sum below. When the sum is 0 the colour is set to 0
            // instead of dividing.
            float aw = p[k][3] * wt[k];
            a += aw;
            for (int ch = 0; ch < 3; ++ch) c[ch] += p[k][ch] * aw;
          }
          d[3] = reference_round(a);
          for (int ch = 0; ch < 3; ++ch) d[ch] = a > 0 ? reference_round(c[ch] / a) : 0;
        } else {
          for (int ch = 0; ch < n; ++ch) {
            float v = 0;
            for (int k = 0; k < 4; ++k) v += p[k][ch] * wt[k];
            d[ch] = static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
          }
        }
        continue;
      }
      auto bx = reference_box(x, w, nw, ceil_end), by = reference_box(y, h, nh, ceil_end);
      std::uint64_t sum[4] = {0, 0, 0, 0}, count = 0;
      for (std::uint32_t sy = by.first; sy < by.second; ++sy)
        for (std::uint32_t sx = bx.first; sx < bx.second; ++sx, ++count) {
          const std::uint8_t* q = &src[(std::size_t{sy} * w + sx) * n];
          for (int ch = 0; ch < n; ++ch) sum[ch] += weighted && ch < 3 ? std::uint64_t{q[ch]} * q[3] : q[ch];
        }
      if (weighted) {
        // Adding half the divisor rounds to nearest in whole numbers: (2 * sum + d) / (2 * d). An
        // alpha sum of 255 over two pixels gives (510 + 2) / 4 = 128. No floats are involved,
        // which is why shrinking can demand exact equality.
        for (int ch = 0; ch < 3; ++ch)
          d[ch] = sum[3] > 0 ? static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (2 * sum[ch] + sum[3]) / (2 * sum[3]))) : 0;
        d[3] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (2 * sum[3] + count) / (2 * count)));
      } else {
        for (int ch = 0; ch < n; ++ch) d[ch] = static_cast<std::uint8_t>(sum[ch] / count);
      }
    }
  return out;
}

// Noise with runs of fully transparent and fully opaque pixels, so the alpha weighting and
// the empty-sum branches are both reached.
Pixels noise_raster(std::size_t bytes, std::uint32_t seed) {
  Pixels v(bytes);
  // The + 1 gives seed 0 a non-zero state; the xorshift steps below would stay at zero for ever.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  // Every fourth byte is the alpha when the buffer is read as RGBA. For a one-byte plane these are
  // just ordinary pixels pushed to the extremes.
  for (std::size_t i = 3; i < bytes; i += 4)
    if (v[i] < 60) v[i] = 0;
    else if (v[i] > 200) v[i] = 255;
  return v;
}

TEST(PixelResize, FastKernelsMatchThePerPixelDefinitions) {
  struct Case {
    std::uint32_t w, h, nw, nh;
  };
  // Growth, shrink by whole and uneven factors, mixed axes (bilinear), single rows and
  // columns, and a size large enough to run on the worker pool.
  const Case cases[] = {{7, 5, 19, 11}, {19, 11, 7, 5}, {64, 64, 32, 32}, {13, 9, 5, 20}, {300, 2, 100, 1},
                        {1, 1, 3, 3},   {5, 1, 1, 1},   {3, 7, 3, 2},     {97, 3, 97, 3}, {400, 300, 1023, 77},
                        {1021, 513, 333, 171}};
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh);
    const Pixels rgba = noise_raster(std::size_t{c.w} * c.h * 4, seed++);
    const Pixels plane = noise_raster(std::size_t{c.w} * c.h, seed++);
    const bool grow = c.nw > c.w || c.nh > c.h;
    // The ASSERT macros return only from this lambda, so after a mismatch the remaining
    // comparisons and cases still run.
    auto close = [&](const Pixels& got, const Pixels& want) {
      ASSERT_EQ(got.size(), want.size());
      std::size_t off = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        const int diff = std::abs(int(got[i]) - int(want[i]));
        ASSERT_LE(diff, grow ? 1 : 0) << "byte " << i;
        off += diff != 0;
      }
      // Allows one differing byte per thousand, rounded up: a 36-byte result may have one. When
      // shrinking, the check above already demands none.
      EXPECT_LE(off * 1000, got.size() + 999) << off << " bytes differ by one";
    };
    // The three kernels differ in their definitions: only this one weights by alpha, and only the
    // plain one below rounds the box end down.
    close(resample_rgba(rgba, c.w, c.h, c.nw, c.nh), reference_resample(rgba, c.w, c.h, c.nw, c.nh, 4, true, true));
    close(resample_byte_plane(plane, c.w, c.h, c.nw, c.nh),
          reference_resample(plane, c.w, c.h, c.nw, c.nh, 1, false, true));
    close(resample_rgba_plain(rgba, c.w, c.h, c.nw, c.nh),
          reference_resample(rgba, c.w, c.h, c.nw, c.nh, 4, false, false));
  }
}

// A caller making the new raster in bands gets the whole result's bytes however it cuts the
// rows, by either filter, and the whole result made on the pool is the one made on one thread.
TEST(PixelResize, RowsMadeInBandsAreTheWholeResultsRows) {
  struct Case {
    std::uint32_t w, h, nw, nh;
  };
  const Case cases[] = {{301, 259, 777, 515}, {777, 515, 123, 97}, {97, 301, 203, 77}, {5, 3, 1, 9}};
  std::uint32_t seed = 40;
  for (const Case& c : cases) {
    const Pixels rgba = noise_raster(std::size_t{c.w} * c.h * 4, seed++);
    const Pixels plane = noise_raster(std::size_t{c.w} * c.h, seed++);
    // The filter is forced here, so bilinear also runs on shrinking sizes and box on growing ones,
    // which the automatic choice would not do.
    for (const ResampleFilter filter : {ResampleFilter::Bilinear, ResampleFilter::Box}) {
      SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " -> " << c.nw << "x" << c.nh << " filter "
                                        << int(filter));
      Pixels whole;
      // An arena of one slot keeps the work on the calling thread, giving a serial result to
      // compare with.
      tbb::task_arena(1).execute([&] { whole = resample_rgba_with(filter, rgba, c.w, c.h, c.nw, c.nh); });
      EXPECT_EQ(resample_rgba_with(filter, rgba, c.w, c.h, c.nw, c.nh), whole) << "on the pool";
      // Bands of 1, 2, 3, ... rows: every band edge falls somewhere new.
      Pixels banded;
      // The step adds rows to first before raising rows, so the bands start at 0, 1, 3, 6 and so
      // on. With 9 rows the last band is cut from 4 rows to 3.
      for (std::uint32_t first = 0, rows = 1; first < c.nh; first += rows, ++rows) {
        const std::uint32_t end = std::min(c.nh, first + rows);
        // The buffer holds just this band, so row first is written at its start, not at its place
        // in the whole image.
        Pixels band(std::size_t{c.nw} * (end - first) * 4);
        resample_rgba_rows(filter, rgba, c.w, c.h, c.nw, c.nh, first, end, band);
        banded.insert(banded.end(), band.begin(), band.end());
      }
      EXPECT_EQ(banded, whole);
    }
    const Pixels plane_whole = resample_byte_plane(plane, c.w, c.h, c.nw, c.nh);
    Pixels plane_banded;
    for (std::uint32_t first = 0, rows = 3; first < c.nh; first += rows, rows += 2) {
      const std::uint32_t end = std::min(c.nh, first + rows);
      Pixels band(std::size_t{c.nw} * (end - first));
      resample_byte_plane_rows(plane, c.w, c.h, c.nw, c.nh, first, end, band);
      plane_banded.insert(plane_banded.end(), band.begin(), band.end());
    }
    EXPECT_EQ(plane_banded, plane_whole);
  }
}

TEST(PixelResize, MaskDispatchAndPacking) {
  CanvasMap flip{-1, 1, 3, 0, false};
  // A scale of -1 with offset 3 sends pixel 0, spanning 0 to 1, to the span 2 to 3, which is index
  // 2.
  EXPECT_EQ(map_mask_plane(Pixels{1, 2, 3}, 3, 1, 3, 1, flip), (Pixels{3, 2, 1}));
  CanvasMap shift{1, 1, 1, 0, false};
  // Column 0 has no source and becomes 255, the value that also counts as empty in a mask cell;
  // the old last pixel drops off.
  EXPECT_EQ(map_mask_plane(Pixels{1, 2, 3}, 3, 1, 3, 1, shift), (Pixels{255, 1, 2}));

  Pixels rgba(300 * 10 * 4, 0);
  // A width of 300 makes two cells, since a cell is 256 pixels wide. Only alpha decides whether a
  // cell is kept, so this colour leaves the first one empty.
  for (std::size_t i = 0; i < 256 * 4; i += 4) rgba[i] = 99;  // colour without alpha
  auto cells = pack_rgba_cells(rgba, 300, 10);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_FALSE(cells[0]);
  rgba[(299 * 4) + 3] = 1;
  EXPECT_TRUE(pack_rgba_cells(rgba, 300, 10)[1]);

  Pixels mask(300 * 10, 255);
  auto mcells = pack_mask_cells(mask, 300, 10);
  EXPECT_FALSE(mcells[0] || mcells[1]);
  // One pixel below 255 is enough to keep a mask cell.
  mask[5] = 254;
  mcells = pack_mask_cells(mask, 300, 10);
  EXPECT_TRUE(mcells[0]);
  EXPECT_FALSE(mcells[1]);
}

TEST(PixelResize, PremultiplyRoundTripKeepsOpaqueAndClearPixels) {
  Pixels px{10, 200, 30, 255, 40, 50, 60, 0, 100, 100, 100, 128};
  Pixels straight = px;
  unpremultiply_linear_pixels(straight);
  // Alpha 255 and alpha 0 pass through unpremultiplying unchanged, so even the hidden colour 40,
  // 50, 60 survives this direction.
  EXPECT_EQ(std::vector(straight.begin(), straight.begin() + 8), std::vector(px.begin(), px.begin() + 8));
  EXPECT_GT(straight[8], 100);  // straight colour of a half-covered pixel is brighter
  premultiply_linear_pixels(straight);
  EXPECT_EQ(straight[7], 0);
  EXPECT_EQ(straight[4], 0);  // alpha 0 clears the colour
  EXPECT_NEAR(straight[8], 100, 1);
  Pixels half{200, 100, 50, 128};
  premultiply_linear_pixels(half);
  // Scaling the stored bytes directly would give about 100, 50, 25. The multiplication happens in
  // linear light, so the encoded results are higher.
  EXPECT_EQ(half, (Pixels{147, 72, 34, 128}));
}

}  // namespace
}  // namespace quoril
