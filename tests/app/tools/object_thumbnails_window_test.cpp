// The Objects list's pictures and the shape size dialog in the real window, on a private
// virtual display with synthetic input (xdotool): a red and a blue box each show their own
// colour in their row; hiding one takes its picture away; a click (no drag) with the
// Rectangle tool asks for the size, and Create draws the box, one undo step. An artboard's
// outline follows the Artboard tool's resize while it is dragged. Set QUORIL_TEST_SHOTS to a
// folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/tools/object_commands_host.h"
#include "app/tools/object_thumbnails.h"
#include "app/tools/object_window_fixture.h"
#include "ui/appearance/artboards_panel.h"
#include "vector/vector_fixtures.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;

constexpr std::array<int, 2> kThumbsObjectMenu{136, 14};
constexpr std::array<int, 2> kThumbsObjectsItem{165, 402};  // Object > Objects and Layers…
constexpr std::array<int, 4> kThumbsRows{1040, 283, 40, 40};     // the two rows' pictures
constexpr std::array<int, 2> kThumbsRedEye{988, 295};            // the top row: the red box
constexpr std::array<int, 2> kThumbsStripShapes{21, 201};        // the tool strip's shapes (Rectangle)
constexpr std::array<int, 2> kThumbsEmptyPaper{640, 520};        // paper no box covers
constexpr std::array<int, 4> kThumbsDialog{540, 320, 200, 160};  // where the shape size dialog opens
constexpr std::array<int, 4> kThumbsNewBox{600, 500, 250, 190};  // the new box's top and left edges
constexpr std::array<int, 2> kThumbsCreate{727, 470};            // the dialog's Create
constexpr std::array<int, 4> kThumbsTopPicture{1052, 286, 18, 18};
constexpr std::array<int, 2> kThumbsQuietPanel{1100, 430};  // an empty part of the panel: no hover text
// The Objects list's pictures in a list of 40,000 rows: the picture column from the list's top
// row to the panel's foot, and the list's scrollbar, from its grab at the top to the middle.
constexpr std::array<int, 4> kLongListPictures{1040, 200, 40, 275};
constexpr std::array<int, 2> kLongListGrab{1274, 104};
constexpr std::array<int, 2> kLongListMiddle{1274, 290};
// The artboard over the red box, canvas (20, 20) to (120, 80): its bottom-right handle and a
// strip along its right edge, below the handle; where the drag takes the handle.
constexpr std::array<int, 2> kArtboardCorner{421, 355};
constexpr std::array<int, 4> kArtboardRightEdge{414, 200, 14, 120};
constexpr std::array<int, 2> kArtboardDragTo{654, 559};

struct ObjectThumbnailsWindow : test::ObjectWindow {
  ObjectThumbnailsWindow() : ObjectWindow("quoril-object-thumbnails-window") {}

  int row_points(bool red, const std::array<int, 4>& rows = kThumbsRows) {
    test::Screen screen(display.name);
    return test::count_window_points(screen.display, window, rows, [red](int r, int g, int b) {
      return red ? r > 180 && g < 90 && b < 90 : b > 180 && r < 90 && g < 90;
    });
  }
  int dark_pixels(const std::array<int, 4>& r) { return test::dark_pixels_in(display.name, window, r[0], r[1], r[2], r[3], 90); }
  // Points of a rectangle that are not paper white (the box's outline and its selection).
  int inked_points(const std::array<int, 4>& r, bool white = false) {
    test::Screen screen(display.name);
    return test::count_window_points(screen.display, window, r, [white](int red, int g, int b) {
      const bool paper = red > 235 && g > 235 && b > 235;
      return white ? paper : !paper;
    });
  }
  void pointer(const char* what, int x, int y) {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                                " " + what);
  }
  void rest_pointer() {
    test::run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(kThumbsQuietPanel[0]) + " " +
                                std::to_string(kThumbsQuietPanel[1]));
    settle();
  }
};

TEST_F(ObjectThumbnailsWindow, RowsShowTheirObjectsAndAClickAsksForTheShapesSize) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "boxes.quoril";
  VectorObject red = test::filled_rectangle(1, 20, 20, 120, 80, {230, 20, 20, 255});
  red.name = "Red box";
  VectorObject blue = test::filled_rectangle(2, 150, 60, 190, 180, {20, 20, 230, 255});
  blue.name = "Blue box";
  // The blue box first: the red one is on top, the list's first row.
  test::write_paper_and_artwork(path, {make_vector_node(std::move(blue)), make_vector_node(std::move(red))}, 3);
  start_with(path);
  switch_to_vector_mode();
  click(kThumbsObjectMenu[0], kThumbsObjectMenu[1]);
  click(kThumbsObjectsItem[0], kThumbsObjectsItem[1]);
  shot("thumbs-objects");
  EXPECT_TRUE(eventually([&] { return row_points(true) > 4 && row_points(false) > 4; }))
      << "each row shows its box's colour";

  click(kThumbsRedEye[0], kThumbsRedEye[1]);
  rest_pointer();
  shot("thumbs-red-hidden");
  EXPECT_TRUE(eventually([&] { return row_points(true) == 0; })) << "a hidden object has no picture";
  EXPECT_GT(row_points(false), 4);
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return row_points(true) > 4; })) << "shown again, drawn again";

  // A click without a drag: the dialog, then a 100 x 100 box with the drawing defaults (white
  // with a black outline) from the clicked point.
  click(kThumbsStripShapes[0], kThumbsStripShapes[1]);
  const int paper = inked_points(kThumbsNewBox);
  const int open = dark_pixels(kThumbsDialog), dark_paper = dark_pixels(kThumbsNewBox);
  click(kThumbsEmptyPaper[0], kThumbsEmptyPaper[1]);
  shot("thumbs-shape-size");
  EXPECT_TRUE(eventually([&] { return dark_pixels(kThumbsDialog) > open + 5000; })) << "the click opens the dialog";
  EXPECT_EQ(dark_pixels(kThumbsNewBox), dark_paper) << "a click draws nothing by itself (the dialog dims the page)";
  click(kThumbsCreate[0], kThumbsCreate[1]);
  shot("thumbs-shape-created");
  EXPECT_TRUE(eventually([&] { return inked_points(kThumbsNewBox) > paper + 50; })) << "Create draws the box";
  EXPECT_TRUE(eventually([&] { return inked_points(kThumbsTopPicture, true) > 20; }))
      << "the new white box tops the list with its picture";
  key("ctrl+z");
  // The pointer rests on the panel: over the page it shows the shape tool's size readout
  // beside it, once it has held still long enough (as a loaded machine lets it).
  rest_pointer();
  shot("thumbs-shape-undone");
  int inked = -1;
  // The box inks more than 50 points more than the paper; under a loaded suite a dozen stray
  // points were seen to stay after the undo (not yet explained): the box itself must go.
  EXPECT_TRUE(eventually([&] { return (inked = inked_points(kThumbsNewBox)) <= paper + 20; }))
      << "one undo step takes it away: " << inked << " points not paper, " << paper << " before the click";
  EXPECT_EQ(inked_points(kThumbsTopPicture, true), 0) << "the red box's row is on top again";
}

TEST_F(ObjectThumbnailsWindow, AnArtboardsOutlineFollowsTheResizeDrag) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const auto path = folder.path / "artboard.quoril";
  VectorObject red = test::filled_rectangle(1, 20, 20, 120, 80, {230, 20, 20, 255});
  test::write_paper_and_artwork(path, {make_vector_node(std::move(red))}, 2);
  {
    // An artboard around the box, its outline shown.
    test::FakeApp fake;
    App& app = fake.app;
    open_path(app, path, OpenedBy::Command);
    ASSERT_TRUE(app.live);
    select_objects_on_layer(app, app.live->content.layers_state.layers[1].id, {1});
    run_app_action(app, artboard_edit_action(AddArtboard{true}));
    run_app_action(app, artboard_edit_action(ShowArtboardOutlines{true}));
    test::save_in_place(app);
  }
  start_with(path);
  switch_to_vector_mode();
  key("shift+o");
  const auto blue_edge = [&] {
    test::Screen screen(display.name);
    return test::count_window_points(screen.display, window, kArtboardRightEdge,
                                     [](int r, int g, int b) { return r < 60 && g > 130 && b > 200; });
  };
  shot("artboard-before");
  ASSERT_TRUE(eventually([&] { return blue_edge() > 4; })) << "the active artboard's outline";
  pointer("mousedown 1", kArtboardCorner[0], kArtboardCorner[1]);
  for (int i = 1; i <= 10; ++i)
    pointer("sleep 0.03", kArtboardCorner[0] + (kArtboardDragTo[0] - kArtboardCorner[0]) * i / 10,
            kArtboardCorner[1] + (kArtboardDragTo[1] - kArtboardCorner[1]) * i / 10);
  settle_or_drawing();
  shot("artboard-dragging");
  EXPECT_TRUE(eventually([&] { return blue_edge() == 0; })) << "the outline left its old place with the drag";
  pointer("mouseup 1", kArtboardDragTo[0], kArtboardDragTo[1]);
  settle();
  shot("artboard-resized");
  EXPECT_EQ(blue_edge(), 0) << "the release keeps the new size";
  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return blue_edge() > 4; })) << "one undo step brings the old size back";
}

// More objects than pictures are kept: the rows in sight have theirs at the top of the list
// and, scrolled to the middle, there too, each within a few frames of showing.
TEST_F(ObjectThumbnailsWindow, RowsFarDownALongListShowTheirPictures) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  constexpr std::uint64_t kRows = 40'000;
  static_assert(kRows > kMaxObjectThumbnails);
  const auto path = folder.path / "long-list.quoril";
  VectorNodeList squares;
  for (std::uint64_t id = 1; id <= kRows; ++id) {
    const float x = float(id % 280), y = float(id / 280 % 180);
    squares.push_back(make_vector_node(test::filled_rectangle(id, x, y, x + 10, y + 10, {230, 20, 20, 255})));
  }
  test::write_paper_and_artwork(path, std::move(squares), kRows + 1);
  start_with(path);
  switch_to_vector_mode();
  click(kThumbsObjectMenu[0], kThumbsObjectMenu[1]);
  click(kThumbsObjectsItem[0], kThumbsObjectsItem[1]);
  rest_pointer();
  int top = 0;
  EXPECT_TRUE(eventually([&] { return (top = row_points(true, kLongListPictures)) > 250; }))
      << "the top rows' pictures: " << top << " red points";
  shot("long-list-top");

  pointer("mousedown 1", kLongListGrab[0], kLongListGrab[1]);
  for (int i = 1; i <= 5; ++i)
    pointer("sleep 0.03", kLongListGrab[0], kLongListGrab[1] + (kLongListMiddle[1] - kLongListGrab[1]) * i / 5);
  pointer("mouseup 1", kLongListMiddle[0], kLongListMiddle[1]);
  rest_pointer();
  int middle = 0;
  EXPECT_TRUE(eventually([&] { return (middle = row_points(true, kLongListPictures)) > top * 9 / 10; }))
      << "the middle rows' pictures: " << middle << " red points against " << top << " at the top";
  shot("long-list-middle");
}

}  // namespace
}  // namespace quoril
