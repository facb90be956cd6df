#include "ui/palette/palette_view.h"

#include <gtest/gtest.h>

namespace quoril {
namespace {

float chars(std::string_view t) {
  float n = 0;
  for (char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1.0f : 0.0f;
  return n;
}

TEST(PaletteRowLayout, RightTextGivesWayToAShortName) {
  const UiRect wide = UiRect::from_min_size(0, 0, 400, kPaletteRowHeight);
  const PaletteRowLayout a = layout_palette_row(wide, 60.0f);
  EXPECT_EQ(a.name_x, 8.0f);
  EXPECT_EQ(a.right_text_right, 356.0f);
  EXPECT_TRUE(a.right_text_drawn);
  EXPECT_EQ(a.name_room, 280.0f);
  EXPECT_EQ(a.star_zone, UiRect::from_min_max(364, 0, 384, kPaletteRowHeight));
  const PaletteRowLayout b = layout_palette_row(UiRect::from_min_size(0, 0, 150, kPaletteRowHeight), 60.0f);
  EXPECT_FALSE(b.right_text_drawn);  // the name would get 30 points, less than 48
  EXPECT_EQ(b.name_room, 98.0f);
  EXPECT_FALSE(layout_palette_row(wide, std::nullopt).right_text_drawn);
}

TEST(PaletteRowLayout, RightText) {
  PaletteRow r;
  r.group = "Edit";
  EXPECT_EQ(palette_right_text(r, false), std::nullopt);
  EXPECT_EQ(palette_right_text(r, true), "Edit");
  r.shortcut = "Ctrl+Z";
  EXPECT_EQ(palette_right_text(r, false), "Ctrl+Z");
}

struct PaintTest : ::testing::Test {
  RecordingPainter painter;
  UiPalette colors = dark_palette();
  void SetUp() override {
    painter.measure = [](std::string_view t, const TextStyle&) { return UiPoint{chars(t), 10}; };
  }
  template <class T>
  std::vector<T> shapes() const {
    std::vector<T> out;
    for (const PaintShape& s : painter.shapes) {
      if (const T* t = std::get_if<T>(&s)) out.push_back(*t);
    }
    return out;
  }
};

TEST_F(PaintTest, SelectedDisabledAndStarredRows) {
  PaletteRow row;
  row.title = "A very long command title";
  row.shortcut = "Ctrl+K";
  row.starred = true;
  const PaletteRowLayout layout = layout_palette_row(UiRect::from_min_size(0, 0, 60, kPaletteRowHeight), 6.0f);
  PaletteRowLook look;
  look.selected = true;
  const bool elided = paint_palette_row(painter, layout, row, look, colors, chars);
  EXPECT_TRUE(elided);
  ASSERT_EQ(shapes<paint::RectFilled>().size(), 1u);
  EXPECT_EQ(shapes<paint::RectFilled>()[0].fill, colors.accent_color);
  const auto texts = shapes<paint::Text>();
  ASSERT_EQ(texts.size(), 1u);  // 60 wide leaves the name too little room: no right text
  EXPECT_EQ(texts[0].style.color, colors.on_accent_color);
  EXPECT_EQ(shapes<paint::ConvexFilled>().size(), 6u);  // a filled star
  EXPECT_TRUE(shapes<paint::Polyline>().empty());

  painter.shapes.clear();
  row.starred = false;
  row.reason = "Nothing to undo";
  look = {};
  look.hovered = true;
  paint_palette_row(painter, layout_palette_row(UiRect::from_min_size(0, 0, 400, 22), 6.0f), row, look, colors,
                    chars);
  EXPECT_TRUE(shapes<paint::RectFilled>().empty());  // a disabled row shows no hover
  EXPECT_EQ(shapes<paint::Text>()[0].style.color, colors.text_weak_color);
  EXPECT_EQ(shapes<paint::Text>()[1].text, "Ctrl+K");
  ASSERT_EQ(shapes<paint::Polyline>().size(), 1u);
  EXPECT_EQ(shapes<paint::Polyline>()[0].stroke.width, 1.3f);
}

TEST(PaletteStar, TenCornersOnePointUp) {
  const auto p = palette_star_points({10, 10});
  EXPECT_NEAR(p[0].x, 10.0f, 1e-4);
  EXPECT_NEAR(p[0].y, 3.5f, 1e-4);
  EXPECT_NEAR(std::hypot(p[1].x - 10, p[1].y - 10), 2.73f, 1e-4);
}

}  // namespace
}  // namespace quoril
