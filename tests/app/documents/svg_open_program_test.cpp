// An SVG named on the command line opens in the program as a user sees it: its shapes drawn
// on the canvas as editable vector objects, their colours where the file put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/app_fixture.h"
#include "app/program_harness.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::close_to;
using test::Display_;
using test::HomeProgram;

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool found() const { return right >= left; }
};

// The box of the window's pixels in the file's background colour, left of the right-hand dock.
Box red_box(Display* d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  Box box{a.width, a.height, -1, -1};
  for (int y = 0; y < a.height; y += 4)
    for (int x = 0; x < a.width - 320; x += 4) {
      if (!close_to(test::pixel_at(d, w, x, y), 220, 30, 30)) continue;
      box.left = std::min(box.left, x), box.top = std::min(box.top, y);
      box.right = std::max(box.right, x), box.bottom = std::max(box.bottom, y);
    }
  return box;
}

// The red box once it stops moving (the document shown and fitted); a note opened over the
// canvas is closed on the way.
Box settled_red_box(Display* d, Window w) {
  Box box, last;
  for (int i = 0; i < 100 && !(box.found() && box.left == last.left && box.top == last.top &&
                               box.right == last.right && box.bottom == last.bottom);
       ++i) {
    std::this_thread::sleep_for(300ms);
    if (i % 10 == 5 && !box.found()) std::system("xdotool key --clearmodifiers Escape");
    last = box;
    box = red_box(d, w);
  }
  return box;
}

TEST(SvgOpenProgram, ShowsTheShapesOfAnSvgNamedOnTheCommandLine) {
  Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  test::TempFolder folder("quoril-svg-program");
  const auto path = folder.path / "shapes.svg";
  std::ofstream(path) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\" viewBox=\"0 0 30 20\">"
                         "<rect width=\"30\" height=\"20\" fill=\"rgb(220,30,30)\"/>"
                         "<g transform=\"translate(15 10)\"><circle r=\"5\" fill=\"#1e1edc\"/></g></svg>";
  HomeProgram program({path.string()});
  const Window win = test::wait_for_main_window(x.display, program.pid);
  ASSERT_NE(win, 0u);
  const Box box = settled_red_box(x.display, win);
  ASSERT_TRUE(box.found()) << "the document never showed";
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  const unsigned long centre = test::pixel_at(x.display, win, cx, cy);
  EXPECT_TRUE(close_to(centre, 30, 30, 220)) << "the circle in the middle, " << std::hex << centre;
  const unsigned long corner = test::pixel_at(x.display, win, box.left + 4, box.top + 4);
  EXPECT_TRUE(close_to(corner, 220, 30, 30)) << std::hex << corner;
}

// A drop shadow filter comes in as the layer's live Drop Shadow: the program draws it on the
// canvas below and beside the shape, where the file's shadow falls.
TEST(SvgOpenProgram, ShowsADropShadowFilterAsTheLayersShadow) {
  Display_ x;
  if (!x.display) GTEST_SKIP() << "no X display";
  test::TempFolder folder("quoril-svg-shadow");
  const auto path = folder.path / "shadow.svg";
  std::ofstream(path) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"200\">"
                         "<filter id=\"s\" x=\"-50%\" y=\"-50%\" width=\"200%\" height=\"200%\">"
                         "<feDropShadow dx=\"20\" dy=\"20\" stdDeviation=\"0\" flood-color=\"#1e1edc\"/></filter>"
                         "<rect x=\"100\" y=\"50\" width=\"100\" height=\"80\" fill=\"rgb(220,30,30)\" "
                         "filter=\"url(#s)\"/></svg>";
  HomeProgram program({path.string()});
  const Window win = test::wait_for_main_window(x.display, program.pid);
  ASSERT_NE(win, 0u);
  // The import's note about the shadow opens over the canvas first.
  const Box box = settled_red_box(x.display, win);
  ASSERT_TRUE(box.found()) << "the document never showed";
  // 20 units beyond a 100-unit-wide shape: a tenth of its width past its corner.
  const int step_x = (box.right - box.left) / 10, step_y = (box.bottom - box.top) / 8;
  const unsigned long shadow = test::pixel_at(x.display, win, box.right + step_x, box.bottom + step_y);
  EXPECT_TRUE(close_to(shadow, 30, 30, 220)) << "the shadow past the corner, " << std::hex << shadow;
  const unsigned long clear = test::pixel_at(x.display, win, box.left + step_x, box.bottom + step_y);
  EXPECT_FALSE(close_to(clear, 30, 30, 220)) << "no shadow left of its offset, " << std::hex << clear;
}

}  // namespace
}  // namespace quoril
