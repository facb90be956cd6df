// The open block's frame, handles and drags: where the rotation handle goes near the canvas
// edges, which handle a press takes, and the limits every gesture keeps.
#include "text/text_block_handles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quoril {
namespace {

TextBlock block_at(float x, float y, float size = 48.0f) {
  TextBlock b;
  b.position = {x, y};
  b.size = size;
  return b;
}

void expect_near(CanvasPoint a, CanvasPoint b) {
  EXPECT_NEAR(a[0], b[0], 1e-3);
  EXPECT_NEAR(a[1], b[1], 1e-3);
}

TEST(TextBlockHandles, TheRotationHandleTakesTheFirstSideThatFitsTheCanvas) {
  struct Case {
    float x, y;
    std::array<double, 2> canvas;
    CanvasPoint expected;
  };
  // A 100 x 40 block: above at y - 70, below at y + 70, right at x + 100, left at x - 100.
  const Case cases[] = {
      {500, 500, {1000, 1000}, {500, 430}},  // room above
      {500, 60, {1000, 1000}, {500, 130}},   // near the top: below
      {60, 60, {200, 120}, {160, 60}},       // small canvas, top left: the right side
      {100, 60, {150, 120}, {100, 14}},      // nowhere fits: the spot above pulled inside
  };
  for (const Case& c : cases) {
    const TextBlockFrame frame = text_block_frame(block_at(c.x, c.y), {100, 40});
    expect_near(text_block_handles(frame, c.canvas, 1.0).rotation, c.expected);
  }
  // At zoom 2 the margin is 7 canvas pixels, so the spot above at y 10 fits.
  const TextBlockFrame frame = text_block_frame(block_at(500, 80), {100, 40});
  expect_near(text_block_handles(frame, {1000, 1000}, 2.0).rotation, {500, 10});
}

TEST(TextBlockHandles, APressTakesTheNearestHandleInReachAndTheEarlierOnATie) {
  // Four corners, rotation, side.
  const std::array<CanvasPoint, 6> screen{{{0, 0}, {100, 0}, {100, 40}, {0, 40}, {50, -50}, {100, 20}}};
  EXPECT_EQ(text_handle_at(screen, {3, 3}), TextBlockDragKind::Scale);
  EXPECT_EQ(text_handle_at(screen, {100, 9}), TextBlockDragKind::Scale);   // corner 9 away, side 11
  EXPECT_EQ(text_handle_at(screen, {100, 11}), TextBlockDragKind::Width);  // side 9 away, corner 11
  EXPECT_EQ(text_handle_at(screen, {100, 10}), TextBlockDragKind::Scale);  // a tie: the corner
  EXPECT_EQ(text_handle_at(screen, {50, -40}), TextBlockDragKind::Rotate);
  EXPECT_EQ(text_handle_at(screen, {50, 20}), std::nullopt);
  EXPECT_EQ(text_handle_at(screen, {114, 40}), std::nullopt) << "14 pixels is out of reach";

  EXPECT_TRUE(text_block_contains(text_block_frame(block_at(0, 0), {100, 40}), {50, 20})) << "the edge counts";
  TextBlock turned = block_at(0, 0);
  turned.rotation = std::numbers::pi_v<float> / 2;
  const TextBlockFrame frame = text_block_frame(turned, {100, 40});
  EXPECT_TRUE(text_block_contains(frame, {10, 40}));
  EXPECT_FALSE(text_block_contains(frame, {40, 10}));
}

TEST(TextBlockHandles, ScalingKeepsItsLimitsAndScalesWidthAndOutlineTogether) {
  TextBlock b = block_at(0, 0, 1000.0f);
  b.box_width = 2000.0f;
  b.outline = TextOutline{{}, 100.0f};
  const TextBlockFrame frame = text_block_frame(b, {300, 400});  // half diagonal 250
  const TextBlockDrag drag = begin_text_block_drag(TextBlockDragKind::Scale, b, frame, {150, 200});
  apply_text_block_drag(drag, {300, 400}, b);  // twice as far out
  EXPECT_FLOAT_EQ(b.size, 1024.0f);
  EXPECT_FLOAT_EQ(*b.box_width, 2048.0f);
  EXPECT_FLOAT_EQ(b.outline->width, 102.4f);
  apply_text_block_drag(drag, {0, 0}, b);  // onto the centre
  EXPECT_FLOAT_EQ(b.size, 4.0f);
  EXPECT_FLOAT_EQ(*b.box_width, 16.0f);
  EXPECT_FLOAT_EQ(b.outline->width, 0.5f);

  TextBlock tiny = block_at(0, 0, 30.0f);
  const TextBlockDrag none = begin_text_block_drag(TextBlockDragKind::Scale, tiny, text_block_frame(tiny, {1, 1}), {0, 0});
  apply_text_block_drag(none, {500, 500}, tiny);
  EXPECT_FLOAT_EQ(tiny.size, 30.0f) << "a half diagonal below 1 scales nothing";
  EXPECT_FALSE(tiny.box_width);
}

TEST(TextBlockHandles, MoveRotateAndWidthFollowThePressNotThePreviousStep) {
  TextBlock b = block_at(100, 100);
  const TextBlockFrame frame = text_block_frame(b, {200, 50});
  const TextBlockDrag move = begin_text_block_drag(TextBlockDragKind::Move, b, frame, {110, 100});
  apply_text_block_drag(move, {130, 90}, b);
  apply_text_block_drag(move, {120, 95}, b);
  EXPECT_EQ(b.position, (std::array<float, 2>{110, 95}));

  b = block_at(100, 100);
  const TextBlockDrag turn = begin_text_block_drag(TextBlockDragKind::Rotate, b, frame, {100, 30});
  apply_text_block_drag(turn, {170, 100}, b);
  EXPECT_NEAR(b.rotation, std::numbers::pi / 2, 1e-6);

  // The right edge dragged 50 further: the left edge (x 0) stays, the block becomes Area text.
  b = block_at(100, 100);
  const TextBlockDrag widen = begin_text_block_drag(TextBlockDragKind::Width, b, frame, {200, 100});
  apply_text_block_drag(widen, {250, 100}, b);
  EXPECT_FLOAT_EQ(*b.box_width, 250.0f);
  EXPECT_FLOAT_EQ(b.position[0], 125.0f);
  apply_text_block_drag(widen, {-300, 100}, b);  // past the left edge
  EXPECT_FLOAT_EQ(*b.box_width, 16.0f);
  EXPECT_FLOAT_EQ(b.position[0], 8.0f);
}

}  // namespace
}  // namespace quoril
