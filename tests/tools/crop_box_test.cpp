#include "tools/crop/crop_box.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quoril {
namespace {

CropBox box_of(Vec2 a, Vec2 b) {
  CropBox box;
  box.state = kCropIdle;
  box.a = a;
  box.b = b;
  return box;
}

TEST(CropBox, AppliedSizeAndOffset) {
  struct Case {
    Vec2 a, b;
    std::optional<CropResize> want;
  };
  const Case cases[] = {
      // Corners in either order: the content moves up-left by the box's top-left corner.
      {{300, 200}, {100, 50}, CropResize{200, 150, -100, -50}},
      {{10, 10}, {25, 131}, CropResize{16, 120, -10, -10}},     // 15 wide -> 16, 121 high -> 120
      {{0, 0}, {101, 400}, CropResize{100, 400, 0, 0}},         // odd edges round down to even
      {{-50, 0}, {20000, 400}, CropResize{16384, 400, 50, 0}},  // larger than the largest canvas
      {{0.4f, -0.3f}, {800.2f, 599.6f}, std::nullopt},           // within half a pixel: nothing
      {{0, 0}, {800, 600}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crop_resize_of(box_of(c.a, c.b), 800, 600), c.want) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
  }
  EXPECT_EQ(crop_resize_of(CropBox{}, 800, 600), std::nullopt) << "no box, no crop";
  EXPECT_EQ(crop_round(-2.5f), -3);
  EXPECT_EQ(crop_round(NAN), 0);
  EXPECT_EQ(crop_edge_length(0.0f, 1e30f), kCropMaxEdge);
}

TEST(CropBox, ChangedOnlyWithTheToolAndAnEdgeOff) {
  CropBox box;
  reset_crop_box(box, true, 800, 600);
  EXPECT_EQ(box.state, kCropIdle);
  EXPECT_FALSE(crop_box_changed(box, true, 800, 600));
  box.b.x = 799.4f;
  EXPECT_TRUE(crop_box_changed(box, true, 800, 600));
  EXPECT_FALSE(crop_box_changed(box, false, 800, 600)) << "another tool has no pending crop";
  reset_crop_box(box, false, 800, 600);
  EXPECT_EQ(box.state, kCropNoBox);
}

TEST(CropBox, PointerDrawsMovesAndResizes) {
  CropBox box;
  // A new box dragged up-left is put in order on release.
  crop_press(box, {300, 200}, 1.0f);
  EXPECT_EQ(box.state, kCropNew);
  EXPECT_TRUE(crop_move(box, {100, 50}));
  crop_release(box);
  EXPECT_EQ(box.state, kCropIdle);
  EXPECT_FLOAT_EQ(box.a.x, 100);
  EXPECT_FLOAT_EQ(box.a.y, 50);
  EXPECT_FLOAT_EQ(box.b.x, 300);
  EXPECT_FLOAT_EQ(box.b.y, 200);

  // The right edge dragged past the left one stops 8 pixels short of it.
  crop_press(box, {300, 125}, 1.0f);
  EXPECT_EQ(box.state, kCropResize);
  crop_move(box, {20, 125});
  EXPECT_FLOAT_EQ(box.b.x, 108);
  EXPECT_FLOAT_EQ(box.a.x, 100);
  crop_release(box);

  // Reach is measured on screen: at zoom 4 a press 5 canvas pixels off the corner misses it
  // and, inside the box, moves the box.
  crop_press(box, {103, 55}, 4.0f);
  EXPECT_EQ(box.state, kCropMove);
  crop_move(box, {113, 75});
  EXPECT_FLOAT_EQ(box.a.x, 110);
  EXPECT_FLOAT_EQ(box.a.y, 70);
  EXPECT_FLOAT_EQ(box.b.x, 118);
  crop_release(box);
  // At zoom 1 the same offset grabs the top-left corner.
  crop_press(box, {113, 75}, 1.0f);
  EXPECT_EQ(box.state, kCropResize);
  EXPECT_EQ(box.dx, -1);
  EXPECT_EQ(box.dy, -1);
  crop_release(box);

  // Outside the box a press starts a new one; the old box shows until the drag leaves the
  // click's slop.
  crop_press(box, {500, 500}, 1.0f);
  EXPECT_EQ(box.state, kCropNew);
  EXPECT_FALSE(crop_move(box, {500, 500}));
  EXPECT_FALSE(crop_move(box, {502, 501})) << "a click's jitter";
  EXPECT_TRUE(crop_move(box, {540, 530}));
  crop_release(box);
  EXPECT_FLOAT_EQ(box.a.x, 500);
  EXPECT_FLOAT_EQ(box.b.y, 530);
}

// A press and release without a drag, anywhere outside the handles, keeps the framed box:
// a stray click (or one a few pixels long on screen) never leaves a dot of a box to apply.
TEST(CropBox, AClickWithoutADragKeepsTheFrame) {
  struct Case {
    const char* what;
    Vec2 press, release;
    float zoom;
  };
  const Case cases[] = {
      {"a click below the frame", {400, 560}, {400, 560}, 1.0f},
      {"a slow click that jitters", {400, 560}, {402, 562}, 1.0f},
      {"a short drag zoomed out", {400, 700}, {420, 720}, 0.1f},  // 2.8 window pixels
      {"a click inside the canvas outside the frame", {20, 20}, {20, 20}, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CropBox box = box_of({100, 100}, {700, 500});
    crop_press(box, c.press, c.zoom);
    ASSERT_EQ(box.state, kCropNew);
    crop_move(box, c.release);
    EXPECT_FLOAT_EQ(box.a.x, 100) << "the frame shows until a drag replaces it";
    crop_release(box);
    EXPECT_EQ(box.state, kCropIdle);
    EXPECT_FLOAT_EQ(box.a.x, 100);
    EXPECT_FLOAT_EQ(box.a.y, 100);
    EXPECT_FLOAT_EQ(box.b.x, 700);
    EXPECT_FLOAT_EQ(box.b.y, 500);
  }
}

TEST(CropBox, DrawingGeometryFollowsTheCorners) {
  // A skewed quad: the thirds join points a third of the way along opposite edges.
  const CropQuad q{Vec2{0, 0}, Vec2{90, 30}, Vec2{120, 120}, Vec2{30, 90}};
  const auto thirds = crop_thirds(q);
  EXPECT_FLOAT_EQ(thirds[0][0].x, 30);
  EXPECT_FLOAT_EQ(thirds[0][0].y, 10);
  EXPECT_FLOAT_EQ(thirds[0][1].x, 60);
  EXPECT_FLOAT_EQ(thirds[0][1].y, 100);
  EXPECT_FLOAT_EQ(thirds[3][1].x, 90 + 30 * 2.0f / 3);
  const auto handles = crop_handles(q);
  EXPECT_FLOAT_EQ(handles[5].x, 105);  // midpoint of p1-p2
  EXPECT_FLOAT_EQ(handles[5].y, 75);

  // The toolbar hangs 14 points under the bottom edge's middle, pulled inside the margins.
  const Vec2 smin{0, 0}, smax{1600, 1000};
  struct Case {
    Vec2 p2, p3, want;
  };
  const Case cases[] = {
      {{600, 500}, {200, 500}, {400, 514}},
      {{600, 1200}, {200, 1200}, {400, 976}},  // bottom edge below the screen
      {{10, 500}, {-300, 500}, {40, 514}},     // box mostly off the left side
      {{2000, -90}, {1900, -90}, {1560, 40}},
  };
  for (const Case& c : cases) {
    const Vec2 at = crop_toolbar_position(c.p2, c.p3, smin, smax);
    EXPECT_FLOAT_EQ(at.x, c.want.x);
    EXPECT_FLOAT_EQ(at.y, c.want.y);
  }
  // A screen narrower than the margins centres the toolbar.
  EXPECT_FLOAT_EQ(crop_toolbar_position({600, 10}, {200, 10}, {0, 0}, {60, 1000}).x, 30);
}

}  // namespace
}  // namespace quoril
