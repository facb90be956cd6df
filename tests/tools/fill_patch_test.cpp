#include "tools/fill/enclose_fill.h"
#include "tools/fill/fill_patch.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

struct PatchCanvas {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  PatchCanvas(std::uint32_t w_, std::uint32_t h_) : w(w_), h(h_), px(std::size_t{w_} * h_ * 4, 255) {}
  void rect(int x0, int y0, int x1, int y1, std::array<std::uint8_t, 4> c = {0, 0, 0, 255}) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) std::copy(c.begin(), c.end(), px.begin() + (std::size_t(y) * w + x) * 4);
  }
};

std::vector<std::uint8_t> square_region(std::uint32_t w, std::uint32_t h, RegionBounds b) {
  std::vector<std::uint8_t> m(std::size_t{w} * h, 0);
  for (auto y = b.y0; y <= b.y1; ++y)
    for (auto x = b.x0; x <= b.x1; ++x) m[std::size_t{y} * w + x] = 1;
  return m;
}


TEST(FillPatch, ExpandTable) {
  PatchCanvas c(60, 60);
  const RegionBounds b{20, 20, 39, 39};
  FillSource src{c.px, c.w, c.h, true, 30, 30, 0, 1};
  struct Case {
    std::int32_t expand;
    RegionBounds expected;
  } cases[] = {{0, b}, {3, {17, 17, 42, 42}}, {25, {0, 0, 59, 59}}, {-3, {23, 23, 36, 36}}};
  for (const Case& k : cases) {
    auto region = square_region(c.w, c.h, b);
    FillPatchOptions o;
    o.expand = k.expand;
    const auto out = expand_fill_region(region, b, src, o);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, k.expected) << k.expand;
  }
  // Expand 25 acts as 20: a 20-pixel ring is the furthest growth.
  auto region = square_region(c.w, c.h, {25, 25, 26, 26});
  FillPatchOptions o;
  o.expand = 25;
  EXPECT_EQ(*expand_fill_region(region, {25, 25, 26, 26}, src, o), (RegionBounds{5, 5, 46, 46}));
  // Shrinking counts the canvas border as outside.
  region = square_region(c.w, c.h, {0, 0, 59, 59});
  o.expand = -3;
  EXPECT_EQ(*expand_fill_region(region, {0, 0, 59, 59}, src, o), (RegionBounds{3, 3, 56, 56}));
}

TEST(FillPatch, UnderLineStopsAtTheLineMiddle) {
  // A region left of a dark line 30 pixels wide: it grows 5 pixels into the line only.
  PatchCanvas c(100, 20);
  c.rect(40, 0, 69, 19);
  auto region = square_region(c.w, c.h, {0, 0, 39, 19});
  FillSource src{c.px, c.w, c.h, true, 5, 5, 0, 1};
  FillPatchOptions o;
  o.expand = 5;
  o.expand_mode = 2;
  const auto b = expand_fill_region(region, {0, 0, 39, 19}, src, o);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->x1, 44u);
  // A thin line of 4 pixels: growth stops at its middle.
  PatchCanvas t(100, 20);
  t.rect(40, 0, 43, 19);
  region = square_region(t.w, t.h, {0, 0, 39, 19});
  FillSource ts{t.px, t.w, t.h, true, 5, 5, 0, 1};
  EXPECT_EQ(expand_fill_region(region, {0, 0, 39, 19}, ts, o)->x1, 41u);
  // Mode 0 grows into the white on both sides of the line as well.
  o.expand_mode = 0;
  region = square_region(t.w, t.h, {0, 0, 39, 19});
  EXPECT_EQ(expand_fill_region(region, {0, 0, 39, 19}, ts, o)->x1, 44u);
}

TEST(FillPatch, AntiAliasingAndColour) {
  PatchCanvas c(40, 40);
  const RegionBounds b{10, 10, 29, 29};
  FillSource src{c.px, c.w, c.h, true, 15, 15, 0, 1};
  FillPatchOptions o;
  o.main_color = {10, 20, 30};
  o.anti_alias = 1;
  auto region = square_region(c.w, c.h, b);
  auto p = build_fill_patch(region, b, src, o, {});
  const std::uint32_t pw = 20;
  auto alpha = [&](std::uint32_t x, std::uint32_t y) { return p.rgba[(std::size_t{y} * pw + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 5), 128);  // an outside neighbour to the left
  EXPECT_EQ(alpha(0, 0), 128);
  EXPECT_EQ(alpha(5, 5), 255);
  EXPECT_EQ(p.rgba[(5 * pw + 5) * 4 + 0], 10);

  // The whole canvas gets full alpha whatever the anti-aliasing.
  region.assign(region.size(), 1);
  p = build_fill_patch(region, {0, 0, 39, 39}, src, o, {});
  for (std::size_t i = 3; i < p.rgba.size(); i += 4) ASSERT_EQ(p.rgba[i], 255);

  // A gradient over a one-pixel-wide region paints the colour at t = 0.
  ToolGradient g;
  g.stops = {{0.0f, {255, 0, 0}, 255, false}, {1.0f, {0, 0, 255}, 255, false}};
  o.gradient_fill = true;
  o.gradient = &g;
  o.anti_alias = 0;
  region = square_region(c.w, c.h, {5, 0, 5, 39});
  p = build_fill_patch(region, {5, 0, 5, 39}, src, o, {});
  EXPECT_EQ(p.rgba[0], 255);
  EXPECT_EQ(p.rgba[2], 0);
  // The colour of a pixel halfway across a wider region.
  region = square_region(c.w, c.h, {0, 0, 2, 0});
  p = build_fill_patch(region, {0, 0, 2, 0}, src, o, {});
  EXPECT_EQ(p.rgba[4], 128);
  EXPECT_EQ(p.rgba[6], 128);
}

TEST(FillPatch, LightnessOverWhite) {
  const std::uint8_t clear[4] = {0, 0, 0, 0}, black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
  EXPECT_FLOAT_EQ(pixel_lightness_over_white(clear, true), 1.0f);
  EXPECT_FLOAT_EQ(pixel_lightness_over_white(clear, false), 1.0f);
  EXPECT_FLOAT_EQ(pixel_lightness_over_white(black, false), 0.0f);
  EXPECT_NEAR(pixel_lightness_over_white(white, true), 1.0f, 1e-6f);
}

// Hatching: specks fully surrounded by lines are filled; the background touching the
// selection outline and the lines stay.
TEST(EncloseFill, FillsOnlyEnclosedSpecks) {
  PatchCanvas c(40, 40);
  c.rect(5, 10, 29, 10);  // hatching lines that cross the selection's outline
  c.rect(5, 14, 29, 14);
  c.rect(10, 10, 10, 14);
  c.rect(20, 10, 20, 14);  // a closed cell whose inside (11..19, 11..13) is a speck
  std::vector<std::uint8_t> sel(40 * 40, 0);
  for (int y = 5; y < 30; ++y)
    for (int x = 5; x < 30; ++x) sel[y * 40 + x] = 1;
  auto budget = start_enclose_fill_budget();
  auto r = enclose_and_fill_regions(c.px, 40, 40, 10, sel, {5, 5, 29, 29}, true, 1, budget);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 9u * 3u);
  EXPECT_EQ(r->mask[(12 - 5) * 25 + (15 - 5)], 1);
  EXPECT_EQ(r->mask[(10 - 5) * 25 + (15 - 5)], 0);

  // Every area touching the outline: nothing to fill.
  PatchCanvas open(40, 40);
  budget = start_enclose_fill_budget();
  EXPECT_EQ(enclose_and_fill_regions(open.px, 40, 40, 10, sel, {5, 5, 29, 29}, true, 1, budget)->count, 0u);

  // The whole canvas selected has no contour: everything is filled.
  std::vector<std::uint8_t> all(40 * 40, 1);
  budget = start_enclose_fill_budget();
  EXPECT_EQ(enclose_and_fill_regions(open.px, 40, 40, 10, all, {0, 0, 39, 39}, true, 1, budget)->count, 1600u);
}

TEST(EncloseFill, LimitsAndBadInput) {
  PatchCanvas c(40, 40);
  std::vector<std::uint8_t> sel(40 * 40, 0);
  for (int y = 5; y < 30; ++y)
    for (int x = 5; x < 30; ++x) sel[y * 40 + x] = 1;
  auto budget = start_enclose_fill_budget();
  budget.contour_limit = 10;
  EXPECT_EQ(enclose_and_fill_regions(c.px, 40, 40, 10, sel, {5, 5, 29, 29}, true, 1, budget).error(),
            EncloseFillError::Contour);
  budget = start_enclose_fill_budget();
  budget.memory_limit = 100;
  EXPECT_EQ(enclose_and_fill_regions(c.px, 40, 40, 10, sel, {5, 5, 29, 29}, true, 1, budget).error(),
            EncloseFillError::Memory);
  budget = start_enclose_fill_budget();
  budget.step_limit = 1000;
  EXPECT_EQ(enclose_and_fill_regions(c.px, 40, 40, 10, sel, {5, 5, 29, 29}, true, 1, budget).error(),
            EncloseFillError::Steps);
  budget = start_enclose_fill_budget();
  budget.deadline = std::chrono::steady_clock::now();
  EXPECT_EQ(enclose_and_fill_regions(c.px, 40, 40, 10, sel, {5, 5, 29, 29}, true, 1, budget).error(),
            EncloseFillError::Time);
  budget = start_enclose_fill_budget();
  EXPECT_EQ(enclose_and_fill_regions(c.px, 40, 40, 10, sel, {5, 5, 40, 29}, true, 1, budget).error(),
            EncloseFillError::InputInvalid);
  EXPECT_EQ(enclose_and_fill_regions(std::span(c.px).first(10), 40, 40, 10, sel, {5, 5, 29, 29}, true, 1, budget)
                .error(),
            EncloseFillError::InputInvalid);
  EXPECT_EQ(enclose_fill_error_text(EncloseFillError::Time), enclose_fill_error_text(EncloseFillError::Steps));
}

}  // namespace
}  // namespace quoril
