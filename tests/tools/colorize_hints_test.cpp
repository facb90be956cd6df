#include "tools/colorize/colorize_hints.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

TEST(ColorizeHints, StrokeAndValidation) {
  std::vector<Vec2f> pts;
  EXPECT_TRUE(append_colorize_hint_point(pts, {0, 0}));
  EXPECT_FALSE(append_colorize_hint_point(pts, {0.5f, 0.5f}));  // under one pixel away
  EXPECT_TRUE(append_colorize_hint_point(pts, {1, 0}));
  const auto hint = make_colorize_hint(pts, {10, 20, 30}, false, 12);
  EXPECT_EQ(hint.color, (Rgba8{10, 20, 30, 255}));
  EXPECT_EQ(make_colorize_hint(pts, {10, 20, 30}, true, 12).color, (Rgba8{0, 0, 0, 0}));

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
  rec.hints.resize(kColorizeHintsMax - 1);
  auto added = add_colorize_hint_to(rec, make_colorize_hint({{1, 1}}, {0, 0, 0}, false, 4));
  ASSERT_TRUE(added);
  EXPECT_FALSE(add_colorize_hint_to(*added, make_colorize_hint({{1, 1}}, {0, 0, 0}, false, 4)));

  std::vector<ColorizeHintData> hints{make_colorize_hint({{0, 0}, {100, 0}}, {1, 1, 1}, false, 20),
                                      make_colorize_hint({{50, 0}}, {2, 2, 2}, false, 2)};
  EXPECT_EQ(colorize_hint_at(hints, {50, 1}, 3), 1u);      // the newest wins
  EXPECT_EQ(colorize_hint_at(hints, {80, 9}, 3), 0u);      // within half the width of the older
  EXPECT_FALSE(colorize_hint_at(hints, {80, 11}, 3));
  EXPECT_FLOAT_EQ(colorize_pick_radius(2), 3);
  EXPECT_FLOAT_EQ(colorize_pick_radius(NAN), 6);
  EXPECT_FLOAT_EQ(colorize_pick_radius(0.001f), 600);
}

}  // namespace
}  // namespace quoril
