// The Watermark window's arithmetic: where the watermark lands on the canvas, which place a
// click on the preview picks, the preview's size, the thumbnail size and the shown name.
#include <gtest/gtest.h>

#include "ui/dialogs/watermark_window.h"
#include "ui/gui/ui_context.h"

namespace quoril {
namespace {

TEST(WatermarkWindow, AClickPicksTheNearestPlace) {
  struct Case {
    float u, v;
    WatermarkCorner expected;
  };
  const Case cases[] = {
      {0.5f, 0.5f, WatermarkCorner::Center},      {0.5f, 0.0f, WatermarkCorner::TopLeft},  // ties go left
      {1.0f, 0.5f, WatermarkCorner::TopRight},    // ties go up
      {0.6f, 0.4f, WatermarkCorner::Center},      {0.2f, 0.25f, WatermarkCorner::TopLeft},
      {0.1f, 0.9f, WatermarkCorner::BottomLeft},  {0.95f, 0.9f, WatermarkCorner::BottomRight},
      {-3.0f, 7.0f, WatermarkCorner::BottomLeft},  // clamped into the preview
  };
  for (const Case& c : cases) EXPECT_EQ(watermark_corner_at(c.u, c.v), c.expected) << c.u << ", " << c.v;
}

TEST(WatermarkWindow, TheWatermarkSitsInItsCornerWithinTheCanvas) {
  WatermarkSettings s;
  s.scale_pct = 10;
  s.margin_px = 24;
  struct Case {
    WatermarkCorner corner;
    float x, y;
  };
  // A 100 × 50 mark on a 1000 × 1000 canvas.
  const Case cases[] = {{WatermarkCorner::TopLeft, 24, 24},
                        {WatermarkCorner::TopRight, 876, 24},
                        {WatermarkCorner::BottomLeft, 24, 926},
                        {WatermarkCorner::BottomRight, 876, 926},
                        {WatermarkCorner::Center, 450, 475}};
  for (const Case& c : cases) {
    s.corner = c.corner;
    const UiRect r = watermark_canvas_rect(s, 1000, 1000, 200, 100);
    EXPECT_FLOAT_EQ(r.min.x, c.x);
    EXPECT_FLOAT_EQ(r.min.y, c.y);
    EXPECT_FLOAT_EQ(r.width(), 100);
    EXPECT_FLOAT_EQ(r.height(), 50);
  }
  // 50 % of a 1000 × 200 canvas would make a square mark 500 tall: it is held to 200 × 200.
  s.scale_pct = 50;
  const UiRect tall = watermark_canvas_rect(s, 1000, 200, 64, 64);
  EXPECT_FLOAT_EQ(tall.width(), 200);
  EXPECT_FLOAT_EQ(tall.height(), 200);
  // A mark as wide as the canvas (at least one pixel) sits at x = 0 whatever the corner.
  for (WatermarkCorner corner : {WatermarkCorner::TopLeft, WatermarkCorner::TopRight, WatermarkCorner::BottomRight}) {
    s.corner = corner;
    EXPECT_FLOAT_EQ(watermark_canvas_rect(s, 1, 1000, 10, 1).min.x, 0) << static_cast<int>(corner);
  }
}

TEST(WatermarkWindow, PreviewAndThumbnailSizes) {
  EXPECT_EQ(watermark_preview_size(100, 400, 200), (UiPoint{200, 100}));  // at least 200 wide
  EXPECT_EQ(watermark_preview_size(500, 400, 200), (UiPoint{320, 160}));  // at most 320
  EXPECT_EQ(watermark_preview_size(300, 100, 200), (UiPoint{85, 170}));   // at most 170 tall
  EXPECT_EQ(watermark_preview_size(300, 0, 200), (UiPoint{}));
  EXPECT_EQ(watermark_thumbnail_size(100, 50), std::make_pair(512u, 256u));
  EXPECT_EQ(watermark_thumbnail_size(4000, 1000), std::make_pair(512u, 128u));
  EXPECT_EQ(watermark_thumbnail_size(1, 10000), std::make_pair(1u, 512u));
}

TEST(WatermarkWindow, TheShownNameIsThePathsLastComponent) {
  EXPECT_EQ(watermark_file_name(std::nullopt), std::nullopt);
  EXPECT_EQ(watermark_file_name(std::filesystem::path("/home/a/mark.png")), "mark.png");
  EXPECT_EQ(watermark_file_name(std::filesystem::path("/home/a/mark.png/")), "mark.png");
  EXPECT_EQ(watermark_file_name(std::filesystem::path("/home/a/..")), std::nullopt);
  EXPECT_EQ(watermark_file_name(std::filesystem::path("/")), std::nullopt);
}

TEST(WatermarkWindow, StaysUpUntilItsCloseButton) {
  UiContext context;
  context.install_fonts(FontDefinitions{}, false);
  WatermarkWindowInput in;
  in.canvas_width = 1920;
  in.canvas_height = 1080;
  in.image.state = WatermarkPreviewImage::State::Failed;
  bool open = true;
  std::vector<AppAction> actions;
  const int escape = gui_key_of_code("Escape");
  ASSERT_GE(escape, 0);
  for (int i = 0; i < 4; ++i) {
    if (i == 2) {
      context.input().push(gui_input::Key{escape, true, true});
      context.input().push(gui_input::Key{escape, false, true});
    }
    context.begin_frame({800, 600}, 0, InputBlocking::Open);
    watermark_window(context, in, open, actions);
    context.end_frame();
  }
  EXPECT_TRUE(open);  // Escape does not close it
  EXPECT_TRUE(actions.empty());
}

}  // namespace
}  // namespace quoril
