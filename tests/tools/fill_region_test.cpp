#include "tools/fill/fill_region.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <deque>
#include <random>
#include <tuple>

namespace quoril {
namespace {

struct RegionCanvas {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  RegionCanvas(std::uint32_t w_, std::uint32_t h_, std::array<std::uint8_t, 4> c = {255, 255, 255, 255}) : w(w_), h(h_) {
    px.resize(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) std::copy(c.begin(), c.end(), px.begin() + i);
  }
  void set(std::int64_t x, std::int64_t y, std::array<std::uint8_t, 4> c = {0, 0, 0, 255}) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    std::copy(c.begin(), c.end(), px.begin() + (std::size_t(y) * w + x) * 4);
  }
  void rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::array<std::uint8_t, 4> c = {0, 0, 0, 255}) {
    for (auto y = y0; y <= y1; ++y)
      for (auto x = x0; x <= x1; ++x) set(x, y, c);
  }
  // A square outline `t` pixels thick with an opening of `gap` pixels in the middle of its right side.
  void box_outline(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, int t, int gap) {
    rect(x0, y0, x1, y0 + t - 1);
    rect(x0, y1 - t + 1, x1, y1);
    rect(x0, y0, x0 + t - 1, y1);
    rect(x1 - t + 1, y0, x1, y1);
    const auto mid = (y0 + y1) / 2;
    if (gap > 0) rect(x1 - t + 1, mid - gap / 2, x1, mid - gap / 2 + gap - 1, {255, 255, 255, 255});
  }
  std::uint8_t at(const std::vector<std::uint8_t>& m, std::int64_t x, std::int64_t y) const { return m[std::size_t(y) * w + x]; }
};

std::size_t count(const std::vector<std::uint8_t>& m) {
  std::size_t n = 0;
  for (auto v : m) n += v != 0;
  return n;
}

// The plain 4-connected breadth-first reference over the colour test.
std::vector<std::uint8_t> reference_fill(const RegionCanvas& c, std::uint32_t x, std::uint32_t y, std::uint8_t tol,
                                         std::span<const std::uint8_t> restrict_mask = {}) {
  const FillSeed seed = build_fill_seed(c.px, std::uint64_t{y} * c.w + x, tol, restrict_mask, true, c.w, c.h, 1);
  std::vector<std::uint8_t> out(std::size_t{c.w} * c.h, 0);
  if (!pixel_matches_fill_seed(seed, std::uint64_t{y} * c.w + x)) return out;
  std::deque<std::pair<std::uint32_t, std::uint32_t>> q{{x, y}};
  out[std::size_t{y} * c.w + x] = 1;
  while (!q.empty()) {
    auto [px, py] = q.front();
    q.pop_front();
    const std::int64_t n[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
    for (auto& p : n) {
      if (p[0] < 0 || p[1] < 0 || p[0] >= c.w || p[1] >= c.h) continue;
      const std::size_t i = std::size_t(p[1]) * c.w + p[0];
      if (out[i] || !pixel_matches_fill_seed(seed, i)) continue;
      out[i] = 1;
      q.emplace_back(static_cast<std::uint32_t>(p[0]), static_cast<std::uint32_t>(p[1]));
    }
  }
  return out;
}

TEST(FillRegion, ToleranceAndContiguityTable) {
  // Two red squares apart, a darker red square touching the first, a white background.
  RegionCanvas c(40, 20);
  c.rect(2, 2, 9, 9, {200, 0, 0, 255});
  c.rect(10, 2, 15, 9, {190, 10, 0, 255});
  c.rect(25, 2, 32, 9, {200, 0, 0, 255});
  struct Case {
    std::uint8_t tol;
    bool contiguous;
    std::size_t expected;
  } cases[] = {
      {0, true, 64},             // the exact colour, connected
      {0, false, 128},           // the exact colour anywhere
      {20, true, 64 + 48},       // close reds join
      {20, false, 128 + 48},     // and every red anywhere
      {100, true, 40u * 20u},    // everything
      {255, false, 40u * 20u},   // above 100 acts as 100
  };
  for (const Case& k : cases) {
    std::vector<std::uint8_t> region;
    FillRegionOptions o;
    o.contiguous = k.contiguous;
    const auto b = flood_fill_region(region, c.px, c.w, c.h, 4, 4, k.tol, {}, o, true);
    ASSERT_TRUE(b) << int(k.tol);
    EXPECT_EQ(count(region), k.expected) << int(k.tol) << " contiguous " << k.contiguous;
  }
  EXPECT_NEAR(fill_tolerance_sq(100), 1.0f, 1e-6f);
  EXPECT_EQ(fill_tolerance_sq(0), 0.0f);
}

TEST(FillRegion, EdgeCases) {
  RegionCanvas c(10, 10);
  c.set(3, 3);
  c.set(4, 4);  // touches (3,3) only at a corner
  std::vector<std::uint8_t> region(7, 9);
  EXPECT_FALSE(flood_fill_region(region, c.px, c.w, c.h, 10, 0, 0, {}, {}, true));
  EXPECT_EQ(region.size(), 100u);
  EXPECT_EQ(count(region), 0u);

  auto b = flood_fill_region(region, c.px, c.w, c.h, 3, 3, 0, {}, {}, true);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (RegionBounds{3, 3, 3, 3}));

  // A restriction mask keeps the fill out even where colours are equal; a seed outside it fills nothing.
  std::vector<std::uint8_t> sel(100, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 5; ++x) sel[y * 10 + x] = 1;
  b = flood_fill_region(region, c.px, c.w, c.h, 0, 0, 0, sel, {}, true);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->x1, 4u);
  EXPECT_FALSE(flood_fill_region(region, c.px, c.w, c.h, 8, 0, 0, sel, {}, true));

  // Transparent and opaque white differ although both look white over white.
  RegionCanvas t(4, 1);
  t.set(0, 0, {0, 0, 0, 0});
  const FillSeed s = build_fill_seed(t.px, 0, 30, {}, true, 4, 1, 1);
  EXPECT_FALSE(pixel_matches_fill_seed(s, 1));
  const LabPair clear = pixel_oklab_pair(s, 0), white = pixel_oklab_pair(s, 1);
  EXPECT_NEAR(clear.white[0], white.white[0], 1e-5f);
  EXPECT_GT(std::abs(clear.grey[0] - white.grey[0]), 0.2f);

  // sample 3 on a corner averages the 2 x 2 pixels inside the canvas.
  RegionCanvas q(5, 5);
  q.rect(0, 0, 0, 0, {0, 0, 0, 255});
  const FillSeed avg = build_fill_seed(q.px, 0, 0, {}, true, 5, 5, 3);
  EXPECT_FALSE(avg.exact_allowed);
  EXPECT_TRUE(avg.seed_opaque);
  EXPECT_LT(avg.seed_lab_grey[0], pixel_oklab_pair(avg, 1).grey[0]);
  EXPECT_GT(avg.seed_lab_grey[0], pixel_oklab_pair(avg, 0).grey[0]);
}

// The scanline fill with its memoised and parallel colour test against the breadth-first
// reference, on a maze large enough to switch to the parallel pass.
TEST(FillRegion, MatchesScalarReferenceOnMaze) {
  RegionCanvas c(300, 260);
  std::mt19937 rng(7);
  for (int y = 0; y < 260; y += 4)
    for (int x = 0; x < 300; ++x)
      if (rng() % 7 != 0) c.set(x, y);
  for (int i = 0; i < 4000; ++i) c.set(rng() % 300, rng() % 260, {120, 120, 120, 255});
  // A grey speck makes a fill too small to switch to the parallel pass. The region comes in
  // holding stale bytes: every one must be rewritten.
  c.set(150, 2, {120, 120, 120, 255});
  const std::pair<std::uint32_t, std::uint32_t> seeds[] = {{1, 1}, {150, 2}};
  for (std::uint8_t tol : {0, 10, 40}) {
    for (const auto& [x, y] : seeds) {
      std::vector<std::uint8_t> region(std::size_t{c.w} * c.h, 1);
      const auto bounds = flood_fill_region(region, c.px, c.w, c.h, x, y, tol, {}, {}, true);
      const auto want = reference_fill(c, x, y, tol);
      EXPECT_EQ(region, want) << int(tol) << " from " << x << "," << y;
      EXPECT_EQ(bounds, mask_bounds(want, c.w, RegionBounds{0, 0, c.w - 1, c.h - 1})) << int(tol);
    }
  }
  const FillSeed seed = build_fill_seed(c.px, 0, 10, {}, true, c.w, c.h, 1);
  const auto map = fill_match_map(seed, c.w, c.h);
  for (std::size_t i = 0; i < map.size(); i += 97) EXPECT_EQ(map[i], pixel_matches_fill_seed(seed, i) ? 1 : 0);
}

TEST(FillRegion, ChamferDistanceMatchesBruteForce) {
  // Two seeds far apart, and scattered seeds (a row, a column and a single pixel included).
  std::mt19937 rng(4);
  for (const auto& [w, h, scattered] : {std::tuple{23u, 17u, false}, {31u, 19u, true}, {1u, 9u, true}, {9u, 1u, true}}) {
    std::vector<std::uint8_t> m(w * h, 0);
    if (scattered) {
      for (auto& v : m) v = rng() % 19 == 0;
      m[w * h / 2] = 1;
    } else {
      m[5 * w + 4] = 1;
      m[12 * w + 19] = 1;
    }
    const auto d = chamfer_distance_map(m, w, h);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        int want = 65535;
        for (std::uint32_t i = 0; i < m.size(); ++i) {
          if (!m[i]) continue;
          const int dx = std::abs(int(x) - int(i % w)), dy = std::abs(int(y) - int(i / w));
          want = std::min(want, 4 * std::min(dx, dy) + 3 * (std::max(dx, dy) - std::min(dx, dy)));
        }
        EXPECT_EQ(d[y * w + x], want) << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(chamfer_distance_map(std::vector<std::uint8_t>(6, 0), 3, 2)[0], 65535);
}

TEST(FillRegion, SoftCoverageFallsToZeroAtTolerance) {
  RegionCanvas c(3, 1);
  c.set(0, 0, {100, 100, 100, 255});
  c.set(1, 0, {104, 100, 100, 255});
  c.set(2, 0, {160, 100, 100, 255});
  std::vector<std::uint8_t> region(3, 1), soft(3, 1);
  const auto cov = color_match_mask_in_rect(c.px, 3, 1, 0, 30, true, 1, {0, 0, 2, 0}, region, soft);
  EXPECT_EQ(cov[0], 255);
  EXPECT_GT(cov[1], 0);
  EXPECT_EQ(cov[2], 0);
  soft[2] = 0;
  EXPECT_EQ(color_match_mask_in_rect(c.px, 3, 1, 0, 30, true, 1, {0, 0, 2, 0}, region, soft)[2], 255);
}

// Gap closing on outlines with openings of several widths: small openings hold, wide ones leak
// as the plain fill does, and the result never exceeds the plain fill.
TEST(CloseGapFill, OpeningsTable) {
  struct Case {
    int thickness, gap;
    std::uint32_t close_gap;
    bool holds;
  } cases[] = {{2, 3, 4, true}, {3, 4, 4, true}, {2, 1, 1, true}, {2, 12, 4, false}, {2, 6, 16, true}};
  for (const Case& k : cases) {
    RegionCanvas c(80, 60);
    c.box_outline(15, 10, 55, 50, k.thickness, k.gap);
    std::vector<std::uint8_t> plain, closed;
    FillRegionOptions o;
    flood_fill_region(plain, c.px, c.w, c.h, 30, 30, 10, {}, o, true);
    o.close_gap = k.close_gap;
    const auto b = flood_fill_region(closed, c.px, c.w, c.h, 30, 30, 10, {}, o, true);
    ASSERT_TRUE(b);
    for (std::size_t i = 0; i < closed.size(); ++i) ASSERT_LE(closed[i], plain[i]);
    const bool outside = c.at(closed, 70, 30) != 0;
    EXPECT_EQ(!outside, k.holds) << "gap " << k.gap << " close " << k.close_gap;
    if (k.holds) {
      // The inside is filled right up to the lines, all but the very corner pixels.
      const int t = k.thickness;
      EXPECT_TRUE(c.at(closed, 15 + t + 1, 10 + t));
      EXPECT_TRUE(c.at(closed, 55 - t, 50 - t - 1));
      EXPECT_TRUE(c.at(closed, 15 + t, 30));
      EXPECT_TRUE(c.at(closed, 35, 50 - t));
      EXPECT_EQ(b->x0, 15u + t);
    }
  }
}

TEST(CloseGapFill, NoLineArtNearbyEqualsPlain) {
  // Slightly varied colours within the tolerance, no line art at all.
  RegionCanvas c(60, 40);
  c.rect(10, 20, 30, 30, {250, 250, 250, 255});
  for (bool edge : {false, true}) {
    std::vector<std::uint8_t> plain, closed;
    FillRegionOptions o;
    o.wall_canvas_edge = edge;
    flood_fill_region(plain, c.px, c.w, c.h, 15, 25, 20, {}, o, true);
    o.close_gap = 3;
    flood_fill_region(closed, c.px, c.w, c.h, 15, 25, 20, {}, o, true);
    EXPECT_EQ(plain, closed);
    EXPECT_EQ(count(closed), 60u * 40u);
  }
}

TEST(CloseGapFill, CanvasEdgeAsWall) {
  // An arc against the left border whose ends stop 2 pixels short of it.
  RegionCanvas c(70, 50);
  c.rect(2, 10, 30, 11);
  c.rect(2, 38, 30, 39);
  c.rect(29, 10, 30, 39);
  std::vector<std::uint8_t> region;
  FillRegionOptions o;
  o.close_gap = 4;
  flood_fill_region(region, c.px, c.w, c.h, 15, 25, 10, {}, o, true);
  EXPECT_TRUE(c.at(region, 60, 25)) << "without the edge wall the fill leaks";
  o.wall_canvas_edge = true;
  flood_fill_region(region, c.px, c.w, c.h, 15, 25, 10, {}, o, true);
  EXPECT_FALSE(c.at(region, 60, 25));
  EXPECT_TRUE(c.at(region, 0, 25)) << "the fill reaches the canvas edge";
  EXPECT_TRUE(c.at(region, 20, 12));
}

TEST(CloseGapFill, NarrowChannelUsesTipBridges) {
  // A channel 3 pixels wide, closed at the left; its two lines stop 3 pixels short of a wall
  // on the right, so it opens above and below through two gaps.
  RegionCanvas c(60, 30);
  c.rect(5, 10, 40, 10);
  c.rect(5, 14, 40, 14);
  c.rect(5, 10, 5, 14);
  c.rect(44, 0, 44, 29);
  std::vector<std::uint8_t> plain, region;
  FillRegionOptions o;
  flood_fill_region(plain, c.px, c.w, c.h, 10, 12, 10, {}, o, true);
  EXPECT_TRUE(c.at(plain, 20, 3));
  o.close_gap = 4;
  const auto b = flood_fill_region(region, c.px, c.w, c.h, 10, 12, 10, {}, o, true);
  ASSERT_TRUE(b);
  EXPECT_TRUE(c.at(region, 10, 12));
  EXPECT_TRUE(c.at(region, 42, 12));
  EXPECT_FALSE(c.at(region, 20, 3));
  EXPECT_FALSE(c.at(region, 20, 25));
}

// Gap closing over line art taller than one band of rows: the pool splits the work across
// threads, and each click's region must be the same bytes as one thread alone gives, both
// for a click in open space and for one in channels too narrow for it (the bridged tips).
TEST(CloseGapFill, PoolAndOneThreadGiveTheSameRegion) {
  RegionCanvas c(230, 420);
  std::mt19937 rng(9);
  for (int i = 0; i < 40; ++i) {
    const auto x0 = std::int64_t(rng() % c.w), y0 = std::int64_t(rng() % c.h);
    const auto x1 = std::int64_t(rng() % c.w), y1 = std::int64_t(rng() % c.h);
    const int steps = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
    for (int k = 0; k <= steps; ++k) c.set(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps);
  }
  // Upright strokes crossing many rows, broken by openings narrower than the gaps closed.
  for (std::int64_t x = 40; x < 200; x += 37) {
    c.rect(x, 0, x + 1, 290);
    c.rect(x, 60 + x, x + 1, 63 + x, {255, 255, 255, 255});
  }
  // Channels 7 rows apart, each open at one end, the ends alternating: a long narrow path.
  for (std::int64_t y = 300; y < 420; y += 8) c.rect(y / 8 % 2 ? 0 : 2, y, y / 8 % 2 ? c.w - 3 : c.w - 1, y);
  for (const auto& [x, y, gap] : {std::array<std::uint32_t, 3>{100, 100, 8}, {20, 350, 6}, {200, 410, 16}}) {
    FillRegionOptions o;
    o.close_gap = gap;
    std::vector<std::uint8_t> pool, single;
    const auto pooled = flood_fill_region(pool, c.px, c.w, c.h, x, y, 10, {}, o, true);
    std::optional<RegionBounds> alone;
    tbb::task_arena one(1);
    one.execute([&] { alone = flood_fill_region(single, c.px, c.w, c.h, x, y, 10, {}, o, true); });
    EXPECT_EQ(pooled, alone) << "click " << x << ", " << y;
    EXPECT_EQ(pool, single) << "click " << x << ", " << y;
    EXPECT_GT(count(pool), 0u);
  }
}

// Gap-closing regions of many clicks over line art with openings, tips, channels and a
// clear hole (the lines above, the channels below, so that one region spans the canvas), with
// and without the canvas edge as a wall, against a hash of the regions and
// bounds this fill gave when it was written: a faster pass must keep every byte.
TEST(CloseGapFill, ManyClicksKeepTheirRegions) {
  RegionCanvas c(230, 160);
  std::mt19937 rng(21);
  for (int i = 0; i < 25; ++i) {
    const auto x0 = std::int64_t(rng() % c.w), y0 = std::int64_t(rng() % 96);
    const auto x1 = std::int64_t(rng() % c.w), y1 = std::int64_t(rng() % 96);
    const int steps = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
    for (int k = 0; k <= steps; ++k) c.set(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps);
  }
  c.box_outline(10, 10, 60, 60, 2, 5);
  for (std::int64_t y = 100; y < 160; y += 6) c.rect(y / 6 % 2 ? 0 : 3, y, y / 6 % 2 ? c.w - 4 : c.w - 1, y);
  c.rect(120, 20, 140, 30, {0, 0, 0, 0});  // transparent pixels: another colour to the fill
  std::uint64_t hash = 1469598103934665603ull;
  const auto mix = [&](std::uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
  std::vector<std::uint8_t> region;
  for (const bool edge : {false, true}) {
    for (const std::uint32_t gap : {2u, 5u, 9u, 16u}) {
      for (std::uint32_t y = 3; y < c.h; y += 17) {
        for (std::uint32_t x = 5; x < c.w; x += 23) {
          FillRegionOptions o;
          o.close_gap = gap;
          o.wall_canvas_edge = edge;
          const auto b = flood_fill_region(region, c.px, c.w, c.h, x, y, 10, {}, o, true);
          mix(b ? (std::uint64_t{b->x0} << 48 | std::uint64_t{b->y0} << 32 | b->x1 << 16 | b->y1) : 0xffff);
          for (const std::uint8_t v : region) mix(v);
        }
      }
    }
  }
  EXPECT_EQ(hash, 471082048416753453ull);
}

// Four pixels: 0 not fillable, 1 near a line (distance 2), 2 near a line, 3 far from lines.
struct GapPixelFixture {
  std::vector<std::uint8_t> fillable{0, 1, 1, 1};
  std::vector<std::uint16_t> distance{0, 2, 2, 9};
  GapFillPixels pixels() const { return {fillable, distance, 3}; }
};

TEST(GapFillPixelTests, MayEnterBlocksOnlySealedNearLinePixels) {
  const GapPixelFixture f;
  const std::vector<std::uint8_t> none, sealed{1, 1, 0, 1};
  struct Case {
    std::size_t pixel;
    const std::vector<std::uint8_t>* sealed;
    bool enters;
  };
  const Case cases[] = {
      {0, &none, false}, {1, &none, true}, {2, &none, true}, {3, &none, true},  // an empty set never blocks
      {0, &sealed, false}, {1, &sealed, false}, {2, &sealed, true},
      {3, &sealed, true},  // sealed but far from the lines
  };
  for (const Case& c : cases)
    EXPECT_EQ(fill_may_enter(c.pixel, f.pixels(), *c.sealed), c.enters) << c.pixel << (c.sealed->empty() ? " none" : "");
}

TEST(GapFillPixelTests, RegionLabelAdmitsNearLinePixelsOnlyByCoreOrAdmission) {
  const GapPixelFixture f;
  const std::vector<std::uint8_t> none, core{0, 1, 0, 0}, admitted{0, 0, 1, 0}, labels{7, 4, 5, 6};
  struct Case {
    std::size_t pixel;
    const std::vector<std::uint8_t> *core, *admitted, *labels;
    std::uint8_t label;
  };
  const Case cases[] = {
      {0, &core, &admitted, &labels, 0},  // not fillable, whatever its label
      {1, &none, &none, &none, 0},        // an empty admitted set admits nothing
      {1, &core, &none, &labels, 4},      {2, &none, &admitted, &labels, 5},
      {2, &core, &none, &none, 0},        {3, &none, &none, &none, 1},  // no labels: region 1
      {3, &none, &none, &labels, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fill_region_label(c.pixel, f.pixels(), *c.core, *c.admitted, *c.labels), c.label) << c.pixel;
}

}  // namespace
}  // namespace quoril
