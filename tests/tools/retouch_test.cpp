#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tools/retouch/retouch_dabs.h"

namespace quoril {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A premultiplied canvas of one opaque colour.
std::vector<std::uint8_t> flat(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  return px;
}

const std::uint8_t* pixel(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  return px.data() + (std::size_t{y} * w + x) * 4;
}

Dab dab_at(float x, float y, float r, float hardness = 1.0f) {
  Dab d;
  d.x = x, d.y = y, d.radius = r, d.opacity = 1.0f, d.hardness = hardness;
  return d;
}

TEST(RetouchDabs, TipAndReachFollowTheirRules) {
  // A hard tip is a full disc to half a pixel from its rim; a soft one falls off from the centre.
  EXPECT_FLOAT_EQ(round_tip_weight(63.4f, 64.0f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(round_tip_weight(64.0f, 64.0f, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(round_tip_weight(0.0f, 64.0f, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(round_tip_weight(32.0f, 64.0f, 0.0f), 0.5f);
  EXPECT_FLOAT_EQ(round_tip_weight(kNaN, 64.0f, 0.5f), 0.0f);

  struct Reach { float blur_radius, size; std::uint32_t expected; };
  for (const Reach& c : {Reach{0, 30, 5}, Reach{0, 33, 6}, Reach{0, 2, 1}, Reach{100, 30, 24}, Reach{kNaN, kNaN, 1}})
    EXPECT_EQ(blur_reach(c.blur_radius, c.size), c.expected) << c.blur_radius << " " << c.size;
}

TEST(RetouchDabs, CloneCopiesFromTheSnapshotAndHealTakesOnTheDestinationsTone) {
  constexpr std::uint32_t w = 64, h = 16;
  // Blue on the left, red on the right, with one white dot on the blue side.
  auto px = flat(w, h, 255, 0, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) px[(y * w + x) * 4] = 0, px[(y * w + x) * 4 + 2] = 255;
  const std::vector<std::uint8_t> source = px;

  auto cloned = px;
  ASSERT_TRUE(clone_dab({cloned, w, h}, source, dab_at(48, 8, 5), -32, 0, false));
  EXPECT_EQ(pixel(cloned, w, 48, 8)[2], 255) << "clone copies the blue";
  EXPECT_EQ(pixel(cloned, w, 48, 8)[0], 0);

  auto healed = px;
  // Flat blue onto flat red: the shift cancels the difference and the area stays red.
  EXPECT_FALSE(clone_dab({healed, w, h}, source, dab_at(48, 8, 5), -32, 0, true));
  EXPECT_EQ(pixel(healed, w, 48, 8)[0], 255);

  // A source overlapping its destination reads the pixels as they were before the stroke.
  auto overlap = px;
  for (float x = 36; x <= 60; x += 2) clone_dab({overlap, w, h}, source, dab_at(x, 8, 3), -4, 0, false);
  EXPECT_EQ(pixel(overlap, w, 50, 8)[0], 255) << "no blue was dragged across from earlier dabs";
}

// Heal's shift is the difference of the straight colours under the dab's disc at the
// destination and at the source: a half-transparent red destination counts as the red it shows
// once un-premultiplied, and its clear pixels are not taken for black.
TEST(RetouchDabs, HealShiftsByTheStraightMeansOfTheCountedPixels) {
  constexpr std::uint32_t w = 64, h = 16;
  auto px = flat(w, h, 100, 0, 0);  // the source side, opaque red 100
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 32; x < w; ++x) {
      std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
      // Straight red 127.5 at half alpha, with one clear column under the dab.
      const bool clear = x == 45;
      p[0] = clear ? 0 : 64, p[1] = p[2] = 0, p[3] = clear ? 0 : 128;
    }
  const std::vector<std::uint8_t> source = px;
  auto healed = px;
  ASSERT_TRUE(clone_dab({healed, w, h}, source, dab_at(48, 8, 5), -32, 0, true));
  // The opaque red 100 copied at the dab's centre, shifted by 127.5 - 100.
  const std::uint8_t* centre = pixel(healed, w, 48, 8);
  EXPECT_EQ(centre[0], 128);
  EXPECT_EQ(centre[3], 255);
}

TEST(RetouchDabs, EveryKernelWorksUnderTheBrushsTipShape) {
  // One-pixel black and white stripes: every kernel changes every pixel it touches.
  constexpr std::uint32_t w = 48, h = 48;
  auto stripes = flat(w, h, 0, 0, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 1; x < w; x += 2) std::fill_n(stripes.begin() + (y * w + x) * 4, 3, 255);
  // A bitmap tip that is one thin horizontal bar, and the round tip squeezed to a flat ellipse.
  TipImage bar{16, 16, std::vector<std::uint8_t>(256, 0)};
  std::fill_n(bar.pixels.begin() + 7 * 16, 32, 255);
  Dab flat_ellipse = dab_at(24, 24, 12);
  flat_ellipse.roundness = 0.2f;
  using Kernel = std::function<void(RetouchCanvas, const Dab&, const TipImage*)>;
  const std::pair<const char*, Kernel> kernels[] = {
      {"clone", [&](RetouchCanvas c, const Dab& d, const TipImage* t) { clone_dab(c, stripes, d, 1, 0, false, t); }},
  };
  const auto changed = [&](const std::vector<std::uint8_t>& px, std::uint32_t x, std::uint32_t y) {
    return !std::equal(px.begin() + (y * w + x) * 4, px.begin() + (y * w + x) * 4 + 4, stripes.begin() + (y * w + x) * 4);
  };
  for (const auto& [name, run] : kernels) {
    auto round = stripes, barred = stripes, squeezed = stripes;
    run({round, w, h}, dab_at(24, 24, 12), nullptr);
    run({barred, w, h}, dab_at(24, 24, 12), &bar);
    run({squeezed, w, h}, flat_ellipse, nullptr);
    EXPECT_TRUE(changed(round, 24, 18)) << name << ": the round tip covers above its centre";
    EXPECT_TRUE(changed(barred, 30, 24)) << name << ": the bar covers along its length";
    EXPECT_FALSE(changed(barred, 24, 18)) << name << ": nothing above the bar";
    EXPECT_TRUE(changed(squeezed, 31, 24)) << name;
    EXPECT_FALSE(changed(squeezed, 24, 18)) << name << ": nothing outside the flat ellipse";
  }

  // Smudge's own round tip when the brush has none: a hard disc to 63.5 cells at hardness 1,
  // a smoothstep from the centre at hardness 0.
  const TipImage hard = smudge_round_tip(1.0f), soft = smudge_round_tip(0.0f);
  ASSERT_EQ(hard.pixels.size(), 128u * 128u);
  EXPECT_EQ(hard.pixels[64 * 128 + 127], 255) << "the hard disc reaches 63.5 cells out";
  EXPECT_EQ(hard.pixels[10 * 128 + 10], 0) << "the corners lie outside";
  EXPECT_EQ(soft.pixels[64 * 128 + 64], 255);
  EXPECT_NEAR(soft.pixels[64 * 128 + 64 + 31], 128, 3) << "half way out, half covered";
  EXPECT_EQ(soft.pixels[0], 0);
}

}  // namespace
}  // namespace quoril
