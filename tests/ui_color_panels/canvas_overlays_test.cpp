/*
 * Records the placeholder's shapes in a list instead of drawing them, then reads the two texts
 * back.
 */
#include <gtest/gtest.h>

#include "ui/color_panels/canvas_overlays.h"

namespace quoril {
namespace {

TEST(CanvasOverlays, PlaceholderIsCentredOnTheCanvas) {
  RecordingPainter p;
  no_project_placeholder(p, dark_palette(), UiRect::from_min_size(100, 100, 400, 200));
  ASSERT_EQ(p.shapes.size(), 2u);
  const auto& title = std::get<paint::Text>(p.shapes[0]);
  EXPECT_EQ(title.text, "No project open");
  // The centre is 100 + 400 / 2 across and 100 + 200 / 2 down.
  EXPECT_EQ(title.pos, (UiPoint{300, 200}));
  EXPECT_EQ(title.style.size_pt, 20);
  EXPECT_EQ(std::get<paint::Text>(p.shapes[1]).pos, (UiPoint{300, 226}));
}

}  // namespace
}  // namespace quoril
