/*
 * Stamps single dabs into a coverage buffer and a colour buffer and compares the pixels with
 * values worked out by hand or by a plain scalar formula. Coverage accumulates from dab to dab,
 * while the colour bytes hold what is shown, with grain applied to their alpha alone. The formula
 * is written twice: once with a small tolerance, and once in the rasteriser's own order of float
 * operations for comparison bit for bit. Other tests require identical bytes whatever the thread
 * count, vector width or memory layout, so a faster path must not change a single result.
 */
#include "brush/dab_raster.h"

#include "brush/brush_math.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

using namespace quoril;

namespace {

// Holds one coverage float and four colour bytes for each pixel in plain rows, all starting at
// zero. The context must carry the same width and height as the vectors, because the stamping
// calls receive them separately.
struct Buffers {
  StampContext ctx;
  std::vector<float> cov;
  std::vector<uint8_t> col;
  Buffers(uint64_t w, uint64_t h) : cov(w * h), col(4 * w * h) {
    ctx.width = w;
    ctx.height = h;
    ctx.fixed_color = {10, 20, 30};
  }
  float at(uint64_t x, uint64_t y) const { return cov[y * ctx.width + x]; }
};

// A hard, fully opaque dab with a half-pixel edge. Tests change only the fields they are about, so
// these defaults decide the expected numbers elsewhere.
Dab round_dab(float x, float y, float r) {
  Dab d;
  d.x = x;
  d.y = y;
  d.radius = r;
  d.opacity = 1.0f;
  d.hardness = 1.0f;
  d.edge = 0.5f;
  return d;
}

// Every texel has the same value, so scale and rotation cannot affect what is sampled. A width of
// 0 gives a texture without pixels.
SharedGrain grain_of(uint64_t w, uint64_t h, uint8_t value, GrainMode mode, float strength) {
  GrainTexture g;
  g.width = w;
  g.height = h;
  g.pixels.assign(w * h, value);
  g.mode = mode;
  g.strength = strength;
  return std::make_shared<const GrainTexture>(std::move(g));
}

// Pixels whose centre lies at least `r` from (cx, cy) but that received coverage.
int covered_outside(const Buffers& b, float cx, float cy, float r) {
  int n = 0;
  for (uint64_t y = 0; y < b.ctx.height; ++y) {
    for (uint64_t x = 0; x < b.ctx.width; ++x) {
      // Distances are taken from pixel centres, hence the added half: pixel 4 is sampled at 4.5.
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      if (std::sqrt(dx * dx + dy * dy) >= r && b.at(x, y) > 0.0f) ++n;
    }
  }
  return n;
}

}  // namespace

TEST(DabRaster, RefusedDabsStampNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y, radius, opacity;
  };
  // The first six cases have a zero or non-finite radius or opacity. The last four lie wholly
  // beyond one side of the 20 by 20 buffer: x = -20 with radius 4 reaches only to -16.
  const Case cases[] = {
      {10, 10, 0, 1},   {10, 10, 4, 0},   {10, 10, nan, 1}, {10, 10, inf, 1},
      {10, 10, 4, nan}, {10, 10, 4, inf}, {-20, 10, 4, 1},  {10, -20, 4, 1},
      {50, 10, 4, 1},   {10, 50, 4, 1},
  };
  for (const Case& c : cases) {
    Buffers b(20, 20);
    Dab d = round_dab(c.x, c.y, c.radius);
    d.opacity = c.opacity;
    EXPECT_FALSE(stamp_round_dab(d, b.ctx, b.cov, b.col))
        << c.x << "," << c.y << " r=" << c.radius << " o=" << c.opacity;
  }
  Buffers b(20, 20);
  // A tip with no width has no pixels to sample, so it has to be refused before any lookup.
  const TipImage empty_tip{0, 4, {}};
  EXPECT_FALSE(stamp_tip_dab(round_dab(10, 10, 4), empty_tip, b.ctx, b.cov, b.col));
}

TEST(DabRaster, PartlyOutsideDabReturnsClippedBox) {
  Buffers b(20, 20);
  const auto rect = stamp_round_dab(round_dab(1.0f, 18.0f, 4.0f), b.ctx, b.cov, b.col);
  ASSERT_TRUE(rect);
  // The box includes its last pixel. Unclipped it would run over x -3..5 and y 14..22, and the
  // buffer cuts that to 0..5 and 14..19.
  EXPECT_EQ(*rect, (PixelRect{0, 14, 5, 19}));
}

TEST(DabRaster, HardDabHasItsEdgeAsMinimumRim) {
  Buffers b(32, 32);
  ASSERT_TRUE(stamp_round_dab(round_dab(16, 16, 10), b.ctx, b.cov, b.col));
  for (uint64_t y = 0; y < 32; ++y) {
    for (uint64_t x = 0; x < 32; ++x) {
      const float dx = x + 0.5f - 16, dy = y + 0.5f - 16;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Full hardness would put the core at the rim, but the 0.5 edge pulls it back to 10 - 0.5 =
      // 9.5. Pixels between 9.5 and 10 are on the ramp and are left unchecked here.
      if (d <= 9.5f) {
        EXPECT_EQ(b.at(x, y), 1.0f) << x << "," << y;
      } else if (d >= 10.0f) {
        EXPECT_EQ(b.at(x, y), 0.0f) << x << "," << y;
      }
    }
  }
}

TEST(DabRaster, MultisamplingOnlyForSoftEdgedSmallDabs) {
  struct Case {
    float radius, edge;
    bool antialiased;
  };
  // Multisampling needs both a radius below 5 and an edge above 0, so the second and third cases
  // each miss one condition.
  const Case cases[] = {{4.9f, 0.5f, true}, {5.0f, 0.5f, false}, {4.9f, 0.0f, false}};
  for (const Case& c : cases) {
    Buffers b(16, 16);
    Dab d = round_dab(8.0f, 8.0f, c.radius);
    d.edge = c.edge;
    ASSERT_TRUE(stamp_round_dab(d, b.ctx, b.cov, b.col));
    // The sample grid reaches a third of a pixel to each side, so a pixel whose centre lies
    // outside the radius can still catch coverage. With a single sample this is impossible, which
    // makes the count a test for multisampling.
    EXPECT_EQ(covered_outside(b, 8.0f, 8.0f, c.radius) > 0, c.antialiased) << c.radius;
    if (c.edge == 0.0f) {
      for (float v : b.cov) EXPECT_TRUE(v == 0.0f || v == 1.0f);
    }
  }
}

// The round dab's shape straight from its definition: smoothstep from the solid core to the
// rim, the mean of nine samples on a third-pixel grid for small soft-edged dabs.
float disc_shape(float dx, float dy, float radius, float hardness, float edge) {
  // The core ends at the smaller of two limits. With radius 8 and edge 1.5, hardness 0.8 gives
  // min(6.4, 6.5) = 6.4, but hardness 1 gives 6.5, so the ramp is never narrower than the edge
  // unless the radius is smaller still.
  const float inner = std::fmin(hardness * radius, std::fmax(radius - edge, 0.0f));
  // The floor keeps the divisor from vanishing when the core comes within a thousandth of the rim.
  const float falloff = std::fmax(radius - inner, 0.001f);
  const auto at = [&](float x, float y) {
    const float d = std::sqrt(x * x + y * y);
    if (d <= inner) return 1.0f;
    if (d >= radius) return 0.0f;
    const float t = (d - inner) / falloff;
    return 1.0f - t * t * (3.0f - 2.0f * t);
  };
  if (!(edge > 0.0f && radius < 5.0f)) return at(dx, dy);
  float sum = 0.0f;
  for (int a = -1; a <= 1; ++a)
    for (int b = -1; b <= 1; ++b) sum += at(dx + static_cast<float>(a) / 3.0f, dy + static_cast<float>(b) / 3.0f);
  return sum / 9.0f;
}

TEST(DabRaster, RoundDabFollowsTheDiscAtEveryPixel) {
  const float radii[] = {0.6f, 2.0f, 3.3f, 4.0f, 4.9f, 5.0f, 8.0f, 13.7f};
  const float hardness[] = {0.0f, 0.5f, 0.8f, 1.0f};
  const float edges[] = {0.0f, 0.5f, 1.5f};
  // One centre lies off the pixel grid, one exactly on a pixel corner, and one near the buffer's
  // corner so that the box is clipped.
  const std::pair<float, float> centres[] = {{24.37f, 23.81f}, {24.0f, 24.0f}, {1.2f, 46.9f}};
  for (float radius : radii) {
    for (float h : hardness) {
      for (float edge : edges) {
        for (auto [cx, cy] : centres) {
          Buffers b(48, 48);
          Dab d = round_dab(cx, cy, radius);
          d.hardness = h;
          d.edge = edge;
          d.opacity = 0.7f;
          stamp_round_dab(d, b.ctx, b.cov, b.col);
          for (uint64_t y = 0; y < 48; ++y) {
            for (uint64_t x = 0; x < 48; ++x) {
              const float want = 0.7f * disc_shape(x + 0.5f - cx, y + 0.5f - cy, radius, h, edge);
              // The tolerance allows for a different order of float operations, since this formula
              // divides by 9 and applies the opacity last.
              ASSERT_NEAR(b.at(x, y), want, 2e-6f) << "r=" << radius << " h=" << h << " edge=" << edge << " at "
                                                    << x << "," << y << " centre " << cx << "," << cy;
              // The alpha byte must come from the stored coverage, rounded to nearest, and not
              // from a separate calculation that could round the other way.
              ASSERT_EQ(b.col[4 * (y * 48 + x) + 3], static_cast<uint8_t>(b.at(x, y) * 255.0f + 0.5f));
            }
          }
        }
      }
    }
  }
}

TEST(DabRaster, RoundnessBelowMinimumActsAsMinimum) {
  Buffers a(40, 40), b(40, 40);
  Dab d = round_dab(20, 20, 15);
  d.angle = 0.3f;
  // Roundness 0.01 is raised to 0.05, so an almost flat dab keeps some width. Separate buffers are
  // used because stamping twice into one would build up coverage.
  d.roundness = 0.01f;
  stamp_round_dab(d, a.ctx, a.cov, a.col);
  d.roundness = 0.05f;
  stamp_round_dab(d, b.ctx, b.cov, b.col);
  EXPECT_EQ(a.cov, b.cov);
  EXPECT_EQ(a.col, b.col);
}

TEST(DabRaster, RowSplitRule) {
  // The limit falls between 181 × 181 = 32761 and 182 × 181 = 32942 pixels. Work of the larger
  // size still stays in one piece when the last argument is 1.
  EXPECT_FALSE(dab_rows_split(181, 181, 8));
  EXPECT_TRUE(dab_rows_split(182, 181, 2));
  EXPECT_FALSE(dab_rows_split(182, 181, 1));
}

TEST(DabRaster, InlineAndParallelStampsAreByteIdentical) {
  TipImage tip{3, 2, {0, 128, 255, 64, 200, 10}};
  auto render = [&](int threads) {
    Buffers b(400, 300);
    b.ctx.grain = grain_of(5, 7, 90, GrainMode::Height, 0.8f);
    b.ctx.dual_tip = grain_of(4, 4, 120, GrainMode::Multiply, 0.5f);
    b.ctx.tooth_amount = 0.6f;
    b.ctx.grain_rotation = 0.4f;
    b.ctx.per_dab_color = 1;
    // The arena limits how many threads the stamping inside it may use, so one render runs alone
    // and the other may split its rows.
    tbb::task_arena arena(threads);
    arena.execute([&] {
      // A radius of 120 gives a box well above the split limit even at roundness 0.7, so the arena
      // with four threads does take the split path.
      Dab d = round_dab(200.3f, 150.7f, 120.0f);
      d.hardness = 0.4f;
      d.roundness = 0.7f;
      d.angle = 0.9f;
      d.opacity = 0.6f;
      d.color = {200, 40, 10};
      stamp_round_dab(d, b.ctx, b.cov, b.col);
      d.color = {0, 90, 250};
      // The second dab overlaps the first in another colour. Mixing depends on the coverage
      // already there, so a row stamped twice or out of turn would change the bytes.
      d.x += 30.0f;
      stamp_tip_dab(d, tip, b.ctx, b.cov, b.col);
    });
    return b;
  };
  const Buffers one = render(1), many = render(4);
  EXPECT_EQ(one.cov, many.cov);
  EXPECT_EQ(one.col, many.col);
}

TEST(DabRaster, OverlapBuildsUpOrKeepsTheStrongest) {
  for (uint8_t darken : {0, 1}) {
    Buffers b(20, 20);
    b.ctx.darken_overlap = darken;
    Dab d = round_dab(10, 10, 8);
    d.opacity = 0.5f;
    stamp_round_dab(d, b.ctx, b.cov, b.col);
    stamp_round_dab(d, b.ctx, b.cov, b.col);
    // Normal overlap fills half of what is still open, 0.5 + 0.5 × 0.5 = 0.75, while the darken
    // rule keeps the maximum, 0.5. As bytes these are 191.25 rounded to 191 and 127.5 rounded to
    // 128.
    EXPECT_FLOAT_EQ(b.at(10, 10), darken ? 0.5f : 0.75f);
    EXPECT_EQ(b.col[4 * (10 * 20 + 10) + 3], darken ? 128 : 191);
  }
}

TEST(DabRaster, FixedColourFillsTheWholeBoxAndPerDabColourMixes) {
  Buffers b(20, 20);
  ASSERT_TRUE(stamp_round_dab(round_dab(10, 10, 6), b.ctx, b.cov, b.col));
  const uint8_t* corner = &b.col[4 * (4 * 20 + 4)];  // inside the box, outside the disc
  // The centre of pixel (4, 4) is about 7.8 from the dab's centre, beyond the radius of 6. Its
  // colour is written all the same, with alpha 0.
  EXPECT_EQ(b.at(4, 4), 0.0f);
  EXPECT_EQ(corner[0], 10);
  EXPECT_EQ(corner[2], 30);
  EXPECT_EQ(corner[3], 0);

  Buffers m(20, 20);
  m.ctx.per_dab_color = 1;
  Dab d = round_dab(10, 10, 6);
  d.opacity = 0.5f;
  d.color = {200, 0, 0};
  stamp_round_dab(d, m.ctx, m.cov, m.col);
  d.color = {0, 0, 200};
  stamp_round_dab(d, m.ctx, m.cov, m.col);
  const uint8_t* centre = &m.col[4 * (10 * 20 + 10)];
  // Second dab gains 0.25 of 0.75 coverage: one third of the way to its colour.
  EXPECT_EQ(centre[0], 133);
  // Blue reaches a third of 200, which is 66.7 and rounds to 67, while red keeps two thirds,
  // 133.3.
  EXPECT_EQ(centre[2], 67);
  EXPECT_EQ(m.col[4 * (4 * 20 + 4) + 2], 200);  // uncovered pixels take the dab colour
}

TEST(DabRaster, GrainShapesTheShownAlphaOnly) {
  struct Case {
    uint64_t width;
    uint8_t texel;
    GrainMode mode;
    uint8_t alpha;
  };
  const Case cases[] = {
      {4, 0, GrainMode::Height, 0},       // factor 0: divisor clamped, nothing shown
      {4, 255, GrainMode::Height, 255},   // factor 1 passes coverage unchanged
      {4, 0, GrainMode::Subtract, 0},
      {4, 51, GrainMode::Multiply, 51},
      {0, 0, GrainMode::Multiply, 255},   // an empty texture is no grain
  };
  for (const Case& c : cases) {
    Buffers b(20, 20);
    b.ctx.grain = grain_of(c.width, 4, c.texel, c.mode, 1.0f);
    stamp_round_dab(round_dab(10, 10, 8), b.ctx, b.cov, b.col);
    // Grain must not touch the stored coverage, since later dabs build on it. Only the alpha byte
    // changes: texel 51 is 51 / 255 = 0.2, so full coverage shows as 51.
    EXPECT_EQ(b.at(10, 10), 1.0f);
    EXPECT_EQ(b.col[4 * (10 * 20 + 10) + 3], c.alpha) << int(c.mode) << " texel " << int(c.texel);
  }
}

TEST(DabRaster, TipFlipMirrorsTheStamp) {
  // Left column opaque, right column clear.
  const TipImage tip{2, 2, {255, 0, 255, 0}};
  Buffers plain(20, 20), flipped(20, 20);
  Dab d = round_dab(10, 10, 8);
  stamp_tip_dab(d, tip, plain.ctx, plain.cov, plain.col);
  d.flip_x = 1;
  stamp_tip_dab(d, tip, flipped.ctx, flipped.cov, flipped.col);
  // The tip is stretched over the dab's box, about x 2 to 18, so pixel 4 falls in the opaque left
  // column and pixel 15 in the clear right one.
  EXPECT_GT(plain.at(4, 10), 0.9f);
  EXPECT_EQ(plain.at(15, 10), 0.0f);
  for (uint64_t y = 0; y < 20; ++y) {
    // The dab is centred at 10 in a buffer 20 wide, so pixel x mirrors onto 19 - x. Exact equality
    // holds the flipped lookup to the same rounding as the plain one.
    for (uint64_t x = 0; x < 20; ++x) EXPECT_EQ(plain.at(x, y), flipped.at(19 - x, y));
  }
}

TEST(DabRaster, GpuPathKernelsCompositeStraightColour) {
  const TipImage tip{1, 1, {255}};
  std::vector<uint8_t> rgba(4 * 8);
  std::vector<float> alpha(8);
  Dab d = round_dab(4, 0.5f, 3);
  d.opacity = 0.5f;
  // The one-pixel opaque tip makes the deposit equal to the opacity. The colour is stored
  // straight, so red stays 100 at half alpha and is not scaled down to 50.
  EXPECT_TRUE(stamp_dab_rows_soft(0, 0, 7, d, tip, {100, 50, 25}, rgba, alpha));
  EXPECT_FLOAT_EQ(alpha[4], 0.5f);
  EXPECT_EQ(rgba[4 * 4 + 0], 100);
  EXPECT_EQ(rgba[4 * 4 + 3], 128);

  // The colour-mixing kernel: o1 carries the paint, o2 only alpha; the weight row follows.
  for (auto [o1, o2, weight] : {std::tuple{1.0f, 0.0f, 1.0f}, std::tuple{0.0f, 1.0f, 0.0f}}) {
    std::vector<uint8_t> mix(4 * 8);
    std::vector<float> mix_alpha(8), weights(8);
    EXPECT_TRUE(stamp_dab_rows_tip(0, 0, 7, d, tip, {200, 200, 200}, o1, o2, mix, mix_alpha, weights));
    // The weight records how much of the deposit carried paint. With o1 at 0 there is none, and
    // the colour bytes stay at zero.
    EXPECT_FLOAT_EQ(weights[4], weight);
    EXPECT_EQ(mix[4 * 4], weight > 0 ? 200 : 0);
  }

  // A premultiplied half-alpha source of (50, 50, 50) paints straight (100, 100, 100).
  std::vector<uint8_t> src(4 * 8 * 1);
  for (int i = 0; i < 8; ++i) src[4 * i] = src[4 * i + 1] = src[4 * i + 2] = 50, src[4 * i + 3] = 128;
  std::vector<uint8_t> out(4 * 8);
  std::vector<float> out_alpha(8);
  d.opacity = 1.0f;
  EXPECT_TRUE(stamp_dab_rows_round(0, 0, 7, d, SourceImage{src, 8, 1}, out, out_alpha));
  // Straight colour is recovered by dividing by alpha: 50 × 255 / 128 = 99.6. The tolerance of 1
  // leaves room for rounding on the way.
  EXPECT_NEAR(out[4 * 4], 100, 1);
  EXPECT_FALSE(stamp_dab_rows_preview(0, 0, 7, d, SourceImage{src, 8, 1}, 0, 5, {0, 0, 0}, out,
                                      out_alpha));
}

namespace {

// One pixel's deposit of a round dab, straight from the definition and in the rasteriser's
// float operations: smoothstep from the solid core to the rim, the mean of nine samples on a
// third-pixel grid for small soft-edged dabs, times the opacity.
float round_deposit_by_definition(const Dab& d, float dx, float dy) {
  // Hardness and edge are limited first, so the core can never extend past the rim. This repeats
  // the formula of disc_shape, but as the reference for an exact comparison, so its operations
  // must keep their order.
  const float edge = std::fmax(d.edge, 0.0f);
  const float inner = std::fmin(std::clamp(d.hardness, 0.0f, 1.0f) * d.radius, std::fmax(d.radius - edge, 0.0f));
  const float falloff = std::fmax(d.radius - inner, 0.001f);
  const auto at = [&](float x, float y) {
    const float dist = std::sqrt(x * x + y * y);
    if (dist <= inner) return 1.0f;
    if (dist >= d.radius) return 0.0f;
    const float t = (dist - inner) / falloff;
    return 1.0f - t * t * (3.0f - 2.0f * t);
  };
  if (!(d.edge > 0.0f && d.radius < 5.0f)) return at(dx, dy) * d.opacity;
  const float third = 1.0f / 3.0f;
  const float offsets[3] = {-third, 0.0f, third};
  float sum = 0.0f;
  for (float a : offsets) {
    for (float b : offsets) sum += at(dx + a, dy + b);
  }
  // Multiplying by 1/9 and dividing by 9 can differ in the last bit, so this line must not be
  // simplified while results are compared bit for bit. The same goes for the order in which the
  // nine samples are added.
  return sum * (1.0f / 9.0f) * d.opacity;
}

}  // namespace

// Thousands of random round dabs, mostly small and soft-edged, some partly off the buffer,
// a few overlapping at a time (the buffers are compared and cleared every 16 dabs, before
// coverage saturates): coverage and colour must equal the definition bit for bit, at every
// vector width the processor offers.
TEST(DabRaster, RandomRoundDabsMatchTheDefinitionExactly) {
  constexpr uint64_t kW = 61, kH = 47;
  // The seed is fixed, so a dab number in a failure message points to the same dab on the next
  // run.
  std::mt19937 rng(2212);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Dab> dabs(24000);
  for (Dab& d : dabs) {
    // Centres range from 5 pixels before the buffer to 5 beyond it, which gives dabs clipped at
    // every side and some that miss the buffer.
    d.x = unit(rng) * (kW + 10.0f) - 5.0f;
    d.y = unit(rng) * (kH + 10.0f) - 5.0f;
    d.radius = unit(rng) < 0.85f ? 0.2f + 4.8f * unit(rng) : 5.0f + 4.0f * unit(rng);
    d.hardness = unit(rng) < 0.2f ? 1.0f : unit(rng);
    const float rim = unit(rng);  // none, under a thousandth of a pixel, or up to two
    d.edge = rim < 0.1f ? 0.0f : rim < 0.15f ? 0.002f * unit(rng) : 2.0f * unit(rng);
    d.opacity = 0.01f + 0.99f * unit(rng);
  }
  struct Case {
    uint8_t darken, lanes, per_dab_color;
  };
  // The lane counts 16, 8 and 4 cap the vector width, so the narrower code paths run on a
  // processor that would otherwise choose the widest.
  for (const Case& k : {Case{0, 16, 0}, Case{1, 16, 0}, Case{0, 8, 0}, Case{0, 4, 0}, Case{0, 16, 1}}) {
    SCOPED_TRACE(testing::Message() << "darken " << int(k.darken) << ", " << int(k.lanes) << " lanes, per-dab colour "
                                    << int(k.per_dab_color));
    const bool darken = k.darken != 0;
    Buffers got(kW, kH), want(kW, kH);
    got.ctx.darken_overlap = k.darken;
    got.ctx.max_lanes = k.lanes;
    got.ctx.per_dab_color = k.per_dab_color;  // colours mix elsewhere: only coverage is compared
    for (std::size_t n = 0; n < dabs.size(); ++n) {
      const Dab& d = dabs[n];
      stamp_round_dab(d, got.ctx, got.cov, got.col);
      // The dab's box, clamped at the buffer's edges as the rasteriser clamps it.
      const auto edge = [](float v, float hi) { return static_cast<uint64_t>(std::clamp(v, 0.0f, hi)); };
      // The start may clamp to kW or kH, one past the last pixel, while the end stops at the last
      // pixel. A dab wholly beyond the right or bottom side therefore visits nothing.
      const uint64_t x0 = edge(std::floor(d.x - d.radius), kW), y0 = edge(std::floor(d.y - d.radius), kH);
      const uint64_t x1 = edge(std::ceil(d.x + d.radius), kW - 1.0f), y1 = edge(std::ceil(d.y + d.radius), kH - 1.0f);
      for (uint64_t y = y0; x0 < kW && y <= y1; ++y) {
        for (uint64_t x = x0; x <= x1; ++x) {
          const float m = round_deposit_by_definition(d, x + 0.5f - d.x, y + 0.5f - d.y);
          float& c = want.cov[y * kW + x];
          // Pixels without a deposit keep their coverage untouched, but the lines below still
          // write their colour, because the whole box takes it.
          if (m > 0.0f) c = darken ? std::max(c, m) : c + (1.0f - c) * m;
          uint8_t* px = &want.col[4 * (y * kW + x)];
          std::copy(want.ctx.fixed_color.begin(), want.ctx.fixed_color.end(), px);
          px[3] = unit_to_byte(c);
        }
      }
      // The number of dabs, 24000, is a multiple of 16, so the last group ends on a comparison and
      // no dab goes unchecked.
      if (n % 16 != 15) continue;
      for (uint64_t i = 0; i < kW * kH; ++i) {
        // Comparing bit patterns is stricter than comparing floats, which would accept 0 and -0 as
        // equal.
        ASSERT_EQ(std::bit_cast<uint32_t>(got.cov[i]), std::bit_cast<uint32_t>(want.cov[i]))
            << "dab " << n << ", pixel " << i % kW << "," << i / kW;
      }
      if (!k.per_dab_color) {
        ASSERT_EQ(got.col, want.col) << "dab " << n;
      }
      std::fill(got.cov.begin(), got.cov.end(), 0.0f);
      std::fill(want.cov.begin(), want.cov.end(), 0.0f);
      std::fill(got.col.begin(), got.col.end(), uint8_t{0});
      std::fill(want.col.begin(), want.col.end(), uint8_t{0});
    }
  }
}

// A stroke buffer may hold the canvas in tiles (what a stroke across a large canvas keeps
// resident then follows what it touches): every dab stamps the same bytes there as in plain
// rows, whatever its shape, texture or size, on a canvas whose edges cut tiles.
TEST(DabRaster, ATiledBufferHoldsTheSameBytesAsPlainRows) {
  constexpr uint64_t kW = 203, kH = 157;
  const TipImage tip{3, 2, {0, 128, 255, 64, 200, 10}};
  struct Case {
    const char* name;
    bool textured, per_dab, darken;
  };
  for (const Case& c : {Case{"plain", false, false, false}, Case{"darken", false, false, true},
                        Case{"textured", true, false, false}, Case{"per-dab colour", true, true, false}}) {
    const auto render = [&](uint8_t shift, uint64_t threads) {
      StampContext ctx;
      ctx.width = kW;
      ctx.height = kH;
      ctx.fixed_color = {10, 20, 30};
      ctx.layout_shift = shift;
      ctx.darken_overlap = c.darken ? 1 : 0;
      ctx.per_dab_color = c.per_dab ? 1 : 0;
      if (c.textured) {
        ctx.grain = grain_of(5, 7, 90, GrainMode::Height, 0.8f);
        ctx.dual_tip = grain_of(4, 4, 120, GrainMode::Multiply, 0.5f);
        ctx.tooth_amount = 0.6f;
        ctx.grain_rotation = 0.4f;
      }
      // Buffer sizes come from the layout and not from kW × kH, because a layout in whole tiles
      // can need room beyond the canvas edges.
      const std::size_t n = ctx.layout().pixels();
      std::vector<float> cov(n);
      std::vector<uint8_t> col(4 * n);
      std::vector<std::optional<PixelRect>> boxes;
      tbb::task_arena arena(static_cast<int>(threads));
      arena.execute([&] {
        // The generator is created inside each render, so every layout and thread count receives
        // the same 60 dabs.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-20.0f, 220.0f), unit(0.0f, 1.0f);
        for (int i = 0; i < 60; ++i) {
          // Small multisampled, middling and large (split over the pool) dabs, some elliptical.
          const float r = i % 3 == 0 ? 1.0f + 3.5f * unit(rng) : i % 3 == 1 ? 6.0f + 30.0f * unit(rng) : 110.0f;
          Dab d = round_dab(pos(rng), pos(rng) * 0.75f, r);
          d.hardness = unit(rng);
          d.edge = 2.0f * unit(rng);
          d.opacity = 0.2f + 0.8f * unit(rng);
          d.roundness = i % 4 == 0 ? 0.5f : 1.0f;
          d.angle = 6.0f * unit(rng);
          // The conversions wrap modulo 256, for example 7 × 40 = 280 becomes 24, which is enough
          // to give neighbouring dabs clearly different colours.
          d.color = {uint8_t(i * 40), uint8_t(255 - i * 3), uint8_t(i * 7)};
          boxes.push_back(i % 5 == 4 ? stamp_tip_dab(d, tip, ctx, cov, col) : stamp_round_dab(d, ctx, cov, col));
        }
      });
      return std::tuple{ctx.layout(), std::move(cov), std::move(col), std::move(boxes)};
    };
    // Plain rows on one thread are the reference; the tiled renders, on one thread and on four,
    // are measured against it.
    const auto [rows, rows_cov, rows_col, rows_boxes] = render(0, 1);
    for (const uint64_t threads : {1u, 4u}) {
      const auto [tiles, tiled_cov, tiled_col, tiled_boxes] = render(kScratchTileShift, threads);
      EXPECT_EQ(tiled_boxes, rows_boxes) << c.name;
      std::size_t differ = 0;
      for (uint64_t y = 0; y < kH; ++y)
        for (uint64_t x = 0; x < kW; ++x) {
          // The same pixel sits at different indices in the two layouts, so each buffer is read
          // through its own. Comparing the vectors directly would compare unrelated pixels.
          const std::size_t a = rows.at(x, y), b = tiles.at(x, y);
          differ += std::bit_cast<uint32_t>(rows_cov[a]) != std::bit_cast<uint32_t>(tiled_cov[b]) ||
                    !std::equal(&rows_col[4 * a], &rows_col[4 * a] + 4, &tiled_col[4 * b]);
        }
      // Differences are counted and reported once per render, so a broken layout does not print a
      // failure for every pixel.
      EXPECT_EQ(differ, 0u) << c.name << " on " << threads << " threads";
    }
  }
}
