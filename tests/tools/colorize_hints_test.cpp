/*
 * Checks colorize hints from input to display. Points are thinned as they are collected, made into
 * a hint with a colour and width, and tested against limits that depend on the canvas size. Hints
 * are then added to a capped layer record and found again by position. The last test turns strokes
 * into a flat list of draws, whose order matters because later entries cover earlier ones.
 */
#include "tools/colorize/colorize_hints.h"
#include "tools/colorize/hint_overlay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

TEST(ColorizeHints, StrokeAndValidation) {
  std::vector<Vec2f> pts;
  EXPECT_TRUE(append_colorize_hint_point(pts, {0, 0}));
  EXPECT_FALSE(append_colorize_hint_point(pts, {0.5f, 0.5f}));  // under one pixel away
  // Exactly one pixel from {0, 0} is enough. Had the refused point been kept, this one would lie
  // only about 0.71 from it and be refused too.
  EXPECT_TRUE(append_colorize_hint_point(pts, {1, 0}));
  const auto hint = make_colorize_hint(pts, {10, 20, 30}, false, 12);
  EXPECT_EQ(hint.color, (Rgba8Bytes{10, 20, 30, 255}));
  // A clear hint drops the colour passed in and stores four zeros.
  EXPECT_EQ(make_colorize_hint(pts, {10, 20, 30}, true, 12).color, (Rgba8Bytes{0, 0, 0, 0}));

  // NaN compares false with everything, so the width and the point each need a row of their own
  // for it.
  struct Case {
    float width;
    Vec2f point;
    bool valid;
  } cases[] = {{12, {5, 5}, true},      {0.5f, {5, 5}, false},  {257, {5, 5}, false}, {NAN, {5, 5}, false},
               {12, {NAN, 0}, false},   {12, {4096 + 400, 0}, true}, {12, {4096 + 401, 0}, false}};
  for (const Case& c : cases) {
    ColorizeHintData h = make_colorize_hint({c.point}, {0, 0, 0}, false, c.width);
    EXPECT_EQ(colorize_hint_valid(h, 100, 50), c.valid) << c.width << " " << c.point[0];
  }
  EXPECT_FALSE(colorize_hint_valid(make_colorize_hint({}, {0, 0, 0}, false, 12), 100, 50));
}

TEST(ColorizeHints, AddAndPick) {
  ColorizeLayerData rec;
  // One below the cap, so the first add fills the record and the second is refused.
  rec.hints.resize(kColorizeHintsMax - 1);
  auto added = add_colorize_hint_to(rec, make_colorize_hint({{1, 1}}, {0, 0, 0}, false, 4));
  ASSERT_TRUE(added);
  EXPECT_FALSE(add_colorize_hint_to(*added, make_colorize_hint({{1, 1}}, {0, 0, 0}, false, 4)));

  std::vector<ColorizeHintData> hints{make_colorize_hint({{0, 0}, {100, 0}}, {1, 1, 1}, false, 20),
                                      make_colorize_hint({{50, 0}}, {2, 2, 2}, false, 2)};
  EXPECT_EQ(colorize_hint_at(hints, {50, 1}, 3), 1u);      // the newest wins
  EXPECT_EQ(colorize_hint_at(hints, {80, 9}, 3), 0u);      // within half the width of the older
  // The reach is the larger of half the width and the pick radius, not their sum: 11 misses 10,
  // though 10 + 3 would have caught it.
  EXPECT_FALSE(colorize_hint_at(hints, {80, 11}, 3));
  EXPECT_FLOAT_EQ(colorize_pick_radius(2), 3);
  EXPECT_FLOAT_EQ(colorize_pick_radius(NAN), 6);
  // Six over the zoom would be 6000 here, so the radius is capped; NaN counts as zoom 1.
  EXPECT_FLOAT_EQ(colorize_pick_radius(0.001f), 600);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

TEST(HintOverlay, HaloBodyDashesAndDots) {
  using Kind = HintDraw::Kind;
  HintStrokeOverlay thin{{{0, 0}, {10, 0}}, {200, 10, 10}, true, 0.5f, false};
  HintStrokeOverlay drawing = thin;
  drawing.in_progress = true;
  HintStrokeOverlay clear2{{{0, 0}, {4, 0}}, {}, false, 8, false};
  HintStrokeOverlay clear3{{{0, 0}, {4, 0}, {8, 0}}, {}, false, 8, false};
  HintStrokeOverlay dot{{{5, 5}}, {1, 2, 3}, false, 8, false};
  HintStrokeOverlay none{{}, {1, 2, 3}, true, 8, false};

  // A thin hint is drawn 1.5 points wide over a 3.5-point halo; the one being drawn is fainter.
  auto d = hint_overlay_draws(std::vector{thin, drawing}, 1.0f);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].width, 3.5f);
  EXPECT_EQ(d[0].rgba, (std::array<std::uint8_t, 4>{0, 0, 0, 140}));
  EXPECT_EQ(d[1].width, 1.5f);
  EXPECT_EQ(d[1].rgba, (std::array<std::uint8_t, 4>{200, 10, 10, 230}));
  EXPECT_EQ(d[3].rgba[3], 160) << "the hint in progress comes last and fainter";

  // A clear hint: grey body, every other segment dashed from the first.
  d = hint_overlay_draws(std::vector{clear2}, 1.0f);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[1].rgba, (std::array<std::uint8_t, 4>{235, 235, 235, 230}));
  EXPECT_EQ(d[2].rgba, (std::array<std::uint8_t, 4>{0, 0, 0, 180}));
  EXPECT_FLOAT_EQ(d[2].width, 2.4f);
  d = hint_overlay_draws(std::vector{clear3}, 1.0f);
  // Two halo segments, two body segments and one dash.
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[4].a, (std::array<float, 2>{0, 0})) << "only the first of two segments is dashed";

  // One point: a dot over a slightly larger dark one, never dashed; no point: nothing. Window
  // pixels become points.
  d = hint_overlay_draws(std::vector{dot, none}, 0.5f);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].kind, Kind::Dot);
  EXPECT_EQ(d[0].width, 3.0f);
  // A dot's width is its radius: 8 pixels at scale 0.5 span 4 points, so 2.
  EXPECT_EQ(d[1].width, 2.0f);
  EXPECT_EQ(d[1].a, (std::array<float, 2>{2.5f, 2.5f}));
}

}  // namespace
}  // namespace quoril
