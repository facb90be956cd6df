// Painting with a selection as a user does it in the real window, on a private virtual
// display with synthetic input (xdotool): a brush stroke across the canvas lands only inside
// the rectangle selected first, and under Quick Mask a stroke paints no layer but takes its
// path out of the selection, so a later stroke along it leaves the canvas white. Layer Move
// drags the whole active layer and gives the brush back; cancelled by Escape it leaves the
// selection as it was. The options bar's More popup closes on a canvas press (which paints
// nothing) and on Escape. The canvas is read back from the window. Set QUORIL_TEST_SHOTS to a
// folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;

// The canvas on the window, in window pixels.
struct CanvasBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int x(double f) const { return x0 + int((x1 - x0) * f); }
  int y(double f) const { return y0 + int((y1 - y0) * f); }
};

struct SelectionPaintWindow : test::ProgramWindow {
  SelectionPaintWindow() : ProgramWindow("quoril-selection-paint-window") {}
  std::array<int, 3> canvas_rgb{255, 255, 255};

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto path = folder.path / "white.quoril";
    test::write_solid_document(path, 256, 256, 255, 255, 255);
    start_with(path);
  }

  // One row or column of the window as (r, g, b) sums and reds.
  template <class F>
  void read_line(bool row, int at, F&& each) {
    Display* d = XOpenDisplay(display.name.c_str());
    if (!d) return;
    const Window w = std::stoul(window);
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    const int length = row ? a.width : a.height;
    XImage* image = row ? XGetImage(d, w, 0, at, a.width, 1, AllPlanes, ZPixmap)
                        : XGetImage(d, w, at, 0, 1, a.height, AllPlanes, ZPixmap);
    for (int i = 0; image && i < length; ++i) {
      const unsigned long p = row ? XGetPixel(image, i, 0) : XGetPixel(image, 0, i);
      each(i, int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
    }
    if (image) XDestroyImage(image);
    XCloseDisplay(d);
  }

  // The longest run of the canvas colour along a line: the canvas's extent there.
  std::optional<std::pair<int, int>> canvas_run(bool row, int at) {
    std::optional<std::pair<int, int>> best;
    int start = -1;
    read_line(row, at, [&](int i, int r, int g, int b) {
      const bool in = std::abs(r - canvas_rgb[0]) < 24 && std::abs(g - canvas_rgb[1]) < 24 &&
                      std::abs(b - canvas_rgb[2]) < 24;
      if (in && start < 0) start = i;
      if (!in && start >= 0) {
        if (!best || i - 1 - start > best->second - best->first) best = std::pair{start, i - 1};
        start = -1;
      }
    });
    return best;
  }

  std::optional<CanvasBox> canvas_box() {
    const auto across = canvas_run(true, 450);
    if (!across) return std::nullopt;
    const auto down = canvas_run(false, (across->first + across->second) / 2);
    if (!down) return std::nullopt;
    return CanvasBox{across->first, down->first, across->second, down->second};
  }

  // The canvas once it shows at a working size; none when it never does.
  std::optional<CanvasBox> shown_canvas() {
    std::optional<CanvasBox> found;
    if (!eventually([&] { return (found = canvas_box()) && found->x1 - found->x0 > 100; })) return std::nullopt;
    return found;
  }

  // Dark pixels on the row between two window x positions.
  int dark_between(int y, int from, int to) {
    int n = 0;
    read_line(true, y, [&](int i, int r, int g, int b) {
      if (i >= from && i <= to && r + g + b < 200) ++n;
    });
    return n;
  }

  void drag(int x0, int y0, int x1, int y1) {
    std::string cmd = "xdotool mousemove --window " + window + " " + std::to_string(x0) + " " + std::to_string(y0) +
                      " mousedown 1";
    for (int i = 1; i <= 12; ++i) {
      const int x = x0 + (x1 - x0) * i / 12, y = y0 + (y1 - y0) * i / 12;
      cmd += " mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.03";
    }
    cmd += " mouseup 1";
    test::run(display.name, cmd);
    std::this_thread::sleep_for(700ms);
  }

  // The left half of the canvas selected with the marquee; then `between`, and a brush stroke
  // across the whole canvas along its middle row.
  void select_left_half_then_stroke(const CanvasBox& c, const std::function<void()>& between) {
    key("m");
    drag(c.x(0.1), c.y(0.1), c.x(0.5), c.y(0.9));
    between();
    key_drawing("b");  // the selection's outline marches: the window does not idle
    drag(c.x(0.03), c.y(0.5), c.x(0.97), c.y(0.5));
  }

  void palette(const std::string& command) {
    key("ctrl+k");
    test::run(display.name, "xdotool type --delay 60 '" + command + "'");
    std::this_thread::sleep_for(500ms);
    key("Return");
  }
};

TEST_F(SelectionPaintWindow, StrokesStayInsideTheSelectionAndQuickMaskStrokesEditIt) {
  const std::optional<CanvasBox> found = shown_canvas();
  ASSERT_TRUE(found) << "the white canvas shows";
  const CanvasBox c = *found;
  click(200, 450);  // the window takes the keyboard (a panel: a click on the canvas paints)

  select_left_half_then_stroke(c, [] {});
  shot("selection_paint_clipped");
  EXPECT_TRUE(eventually([&] { return dark_between(c.y(0.5), c.x(0.15), c.x(0.45)) > 10; }))
      << "the stroke shows inside the selection";
  EXPECT_EQ(dark_between(c.y(0.5), c.x(0.55), c.x(0.97)), 0) << "nothing lands outside it";
  EXPECT_EQ(dark_between(c.y(0.5), c.x(0.0), c.x(0.08)), 0) << "nothing lands left of it";

  // Under Quick Mask a stroke paints no layer: its path turns red, protected.
  palette("quick mask");
  drag(c.x(0.03), c.y(0.3), c.x(0.97), c.y(0.3));
  shot("selection_paint_quick_mask");
  int red = 0;
  EXPECT_TRUE(eventually([&] {
    red = 0;
    read_line(true, c.y(0.3), [&](int i, int r, int g, int b) {
      if (i > c.x(0.15) && i < c.x(0.45) && r > 200 && g < 170 && b < 170) ++red;
    });
    return red > 10;
  })) << "the Quick Mask stroke shows red";
  EXPECT_EQ(dark_between(c.y(0.3), c.x(0.0), c.x(1.0)), 0) << "the layer is not painted";
  palette("quick mask");

  // The stroke's path left the selection: painting along it changes nothing, while a stroke
  // lower down still paints inside the selection.
  drag(c.x(0.03), c.y(0.3), c.x(0.97), c.y(0.3));
  drag(c.x(0.03), c.y(0.7), c.x(0.97), c.y(0.7));
  shot("selection_paint_after_quick_mask");
  EXPECT_TRUE(eventually([&] { return dark_between(c.y(0.7), c.x(0.15), c.x(0.45)) > 10; }))
      << "the selection still takes paint";
  EXPECT_EQ(dark_between(c.y(0.3), c.x(0.0), c.x(1.0)), 0) << "the protected path takes none";
}

// The red layer over the blue one shows purple; where the red has moved away, blue.
struct LayerMoveWindow : SelectionPaintWindow {
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    canvas_rgb = {188, 0, 188};
    const auto path = folder.path / "layers.quoril";
    test::write_blue_under_half_red(path);
    start_with(path);
  }
  int blue_on_row(int y, int from, int to) {
    int n = 0;
    read_line(true, y, [&](int i, int r, int g, int b) {
      if (i >= from && i <= to && r < 40 && g < 40 && b > 215) ++n;
    });
    return n;
  }
};

TEST_F(LayerMoveWindow, DragsTheWholeLayerAndGivesTheBrushBack) {
  const std::optional<CanvasBox> found = shown_canvas();
  ASSERT_TRUE(found) << "the purple canvas shows";
  const CanvasBox c = *found;
  click(200, 450);
  ASSERT_EQ(blue_on_row(c.y(0.5), c.x(0.0), c.x(1.0)), 0);

  key("v");
  drag(c.x(0.5), c.y(0.5), c.x(0.8), c.y(0.5));
  key("Return");
  shot("layer_move_after");
  EXPECT_TRUE(eventually([&] { return blue_on_row(c.y(0.5), c.x(0.05), c.x(0.25)) > 10; }))
      << "the red layer moved right and uncovered the blue";
  EXPECT_EQ(blue_on_row(c.y(0.5), c.x(0.4), c.x(0.95)), 0) << "the rest is still covered";

  // The brush is back: a stroke paints instead of starting another transform.
  drag(c.x(0.4), c.y(0.2), c.x(0.9), c.y(0.2));
  shot("layer_move_then_brush");
  EXPECT_TRUE(eventually([&] { return dark_between(c.y(0.2), c.x(0.45), c.x(0.85)) > 10; }))
      << "the brush paints after the move";
}

// The active row's vector-mask button (the path glyph right of the mask thumbnail) in the
// layers panel at the window's default size.
constexpr int kVectorMaskThumbX = 1130, kVectorMaskThumbY = 211;

// Vector Mask from Selection in the real window: the half-red layer keeps its colour inside the
// marquee and shows the blue under it everywhere else.
TEST_F(LayerMoveWindow, VectorMaskFromSelectionMasksTheLayerToTheMarquee) {
  const std::optional<CanvasBox> found = shown_canvas();
  ASSERT_TRUE(found) << "the purple canvas shows";
  const CanvasBox c = *found;
  click(200, 450);
  key("m");
  drag(c.x(0.1), c.y(0.1), c.x(0.5), c.y(0.9));
  palette("vector mask from selection");
  shot("vector_mask_from_selection");
  EXPECT_TRUE(eventually([&] { return blue_on_row(c.y(0.5), c.x(0.6), c.x(0.95)) > 20; }))
      << "outside the marquee the masked layer lets the blue through";
  EXPECT_EQ(blue_on_row(c.y(0.5), c.x(0.15), c.x(0.45)), 0) << "inside it the red layer stays";

  // The mask's points are edited on the canvas: the vector-mask button in the layers panel
  // takes Direct Selection, and dragging the upper right corner up and out to the right takes
  // a wedge of the row above the marquee into the mask. One undo puts the corner back.
  key("ctrl+d");
  click(kVectorMaskThumbX, kVectorMaskThumbY);
  shot("vector_mask_editing");
  const int high = c.y(0.05);
  const int blue_before = blue_on_row(high, c.x(0.55), c.x(0.85));
  ASSERT_GT(blue_before, 100) << "above the marquee the row is blue";
  drag(c.x(0.5), c.y(0.1), c.x(0.9), c.y(0.0));
  shot("vector_mask_corner_dragged");
  EXPECT_TRUE(eventually([&] { return blue_on_row(high, c.x(0.55), c.x(0.85)) < blue_before - 25; }))
      << "the dragged corner takes part of the row into the mask";
  EXPECT_GT(blue_on_row(c.y(0.5), c.x(0.6), c.x(0.95)), 20) << "the right edge stayed where it was";
  key("ctrl+z");
  shot("vector_mask_corner_undone");
  EXPECT_TRUE(eventually([&] { return blue_on_row(high, c.x(0.55), c.x(0.85)) > blue_before - 5; }))
      << "one undo puts the corner back";

  // Escape while the corner is held drops the drag: the release changes nothing.
  std::string held = "xdotool mousemove --window " + window + " " + std::to_string(c.x(0.5)) + " " +
                     std::to_string(c.y(0.1)) + " mousedown 1";
  for (int i = 1; i <= 6; ++i)
    held += " mousemove --window " + window + " " + std::to_string(c.x(0.5 + 0.4 * i / 6)) + " " +
            std::to_string(c.y(0.1 - 0.1 * i / 6)) + " sleep 0.03";
  test::run(display.name, held);
  settle();
  test::run(display.name, "xdotool key Escape");  // not key(): clearing the modifiers would let the button go
  settle();
  test::run(display.name, "xdotool mouseup 1");
  settle();
  shot("vector_mask_drag_escaped");
  std::this_thread::sleep_for(300ms);
  EXPECT_GT(blue_on_row(high, c.x(0.55), c.x(0.85)), blue_before - 5) << "the escaped drag changed the mask";
}

// Layer Move selects the whole canvas for its session only: Escape cancels the move, and the
// selection made before it still keeps the next stroke inside.
// Free Transform of a selected square moved down and right: once committed, the marching
// ants run around the square where it went and no longer where it was.
TEST_F(SelectionPaintWindow, TheAntsFollowAFreeTransformOfTheSelection) {
  const std::optional<CanvasBox> found = shown_canvas();
  ASSERT_TRUE(found) << "the white canvas shows";
  const CanvasBox c = *found;
  // Ant dashes within two rows of `y`, between two fractions of the canvas width: points
  // darker than `below` (r + g + b). Dashes that fall between two screen rows show grey on
  // the white; the hole left behind shows the transparent page's dark grey field, so the old
  // place counts only near-black.
  const auto ants = [&](double y, double from, double to, int below = 200) {
    int n = 0;
    for (int dy = -2; dy <= 2; ++dy)
      read_line(true, c.y(y) + dy, [&](int i, int r, int g, int b) {
        if (i >= c.x(from) && i <= c.x(to) && r + g + b < below) ++n;
      });
    return n;
  };
  key("m");
  drag(c.x(0.1), c.y(0.1), c.x(0.4), c.y(0.4));
  ASSERT_TRUE(eventually([&] { return ants(0.1, 0.15, 0.35) > 0; })) << "the ants outline the selection";
  // The marching outline keeps the window drawing: keys wait for frames drawn after them.
  key_drawing("ctrl+t");
  std::this_thread::sleep_for(500ms);
  drag(c.x(0.25), c.y(0.25), c.x(0.65), c.y(0.65));
  key_drawing("Return");
  std::this_thread::sleep_for(700ms);
  settle_or_drawing();
  shot("ants_after_free_transform");
  // The new square's bottom edge: its top edge may lie under the selection's action bar,
  // which follows the selection from below.
  EXPECT_TRUE(eventually([&] { return ants(0.8, 0.55, 0.75, 500) > 10; })) << "no ants where the square went";
  EXPECT_EQ(ants(0.1, 0.15, 0.35, 100), 0) << "the ants stayed where the square was";
}

TEST_F(SelectionPaintWindow, LayerMoveCancelledByEscapeKeepsTheSelection) {
  const std::optional<CanvasBox> found = shown_canvas();
  ASSERT_TRUE(found) << "the white canvas shows";
  const CanvasBox c = *found;
  click(200, 450);
  // The selection's marching outline keeps the window drawing: the keys wait for frames
  // drawn after them.
  select_left_half_then_stroke(c, [&] {
    key_drawing("v");
    key_drawing("Escape");
  });
  shot("layer_move_escape_then_stroke");
  EXPECT_TRUE(eventually([&] { return dark_between(c.y(0.5), c.x(0.15), c.x(0.45)) > 10; }))
      << "the stroke shows inside the selection";
  EXPECT_EQ(dark_between(c.y(0.5), c.x(0.55), c.x(0.97)), 0) << "the selection from before still clips it";
}

// The options bar's More popup: the press on the canvas that closes it paints nothing, and
// Escape closes it as well, so the next press paints.
TEST_F(SelectionPaintWindow, MorePopupClosesOnACanvasPressOrOnEscape) {
  const std::optional<CanvasBox> found = shown_canvas();
  ASSERT_TRUE(found) << "the white canvas shows";
  const CanvasBox c = *found;
  constexpr int kMoreX = 1249, kMoreY = 48;  // the options bar's last button, at the window's right end
  click(200, 450);
  key("b");
  click(kMoreX, kMoreY);
  shot("more_popup_open");
  drag(c.x(0.1), c.y(0.3), c.x(0.9), c.y(0.3));
  drag(c.x(0.1), c.y(0.5), c.x(0.9), c.y(0.5));
  EXPECT_TRUE(eventually([&] { return dark_between(c.y(0.5), c.x(0.2), c.x(0.8)) > 10; }))
      << "with the popup closed the canvas paints";
  EXPECT_EQ(dark_between(c.y(0.3), c.x(0.0), c.x(1.0)), 0) << "the press that closed the popup painted nothing";

  click(kMoreX, kMoreY);
  key("Escape");
  shot("more_popup_after_escape");
  drag(c.x(0.1), c.y(0.7), c.x(0.9), c.y(0.7));
  EXPECT_TRUE(eventually([&] { return dark_between(c.y(0.7), c.x(0.2), c.x(0.8)) > 10; }))
      << "Escape closed the popup: the next press paints";
}

// A turned and mirrored view: the canvas shows turned, a stroke lands under the pointer, and
// undo takes it away again.
using ViewTurnWindow = SelectionPaintWindow;

TEST_F(ViewTurnWindow, TurnedMirroredCanvasPaintsUnderThePointer) {
  const std::optional<CanvasBox> found = shown_canvas();
  ASSERT_TRUE(found) << "the white canvas shows";
  const CanvasBox c = *found;
  click(200, 450);
  const auto white_at = [&](int x, int y) {
    bool white = false;
    read_line(true, y, [&](int i, int r, int g, int b) {
      if (i == x) white = r > 230 && g > 230 && b > 230;
    });
    return white;
  };
  ASSERT_TRUE(white_at(c.x(0.04), c.y(0.04))) << "the upright canvas reaches its corner";

  for (int i = 0; i < 3; ++i) palette("rotate view clockwise");
  palette("mirror view horizontally");
  shot("view_turned");
  // Turned by 45 degrees the canvas corner swings away, while its middle stays.
  EXPECT_TRUE(eventually([&] { return !white_at(c.x(0.04), c.y(0.04)); })) << "the canvas shows turned";
  EXPECT_TRUE(white_at(c.x(0.5), c.y(0.5)));

  key("b");
  drag(c.x(0.3), c.y(0.5), c.x(0.7), c.y(0.5));
  shot("view_turned_stroke");
  EXPECT_TRUE(eventually([&] { return dark_between(c.y(0.5), c.x(0.35), c.x(0.65)) > (c.x(0.65) - c.x(0.35)) / 2; }))
      << "the stroke shows along the pointer's path";
  EXPECT_EQ(dark_between(c.y(0.3), c.x(0.0), c.x(1.0)), 0) << "and nowhere off it";

  key("ctrl+z");
  EXPECT_TRUE(eventually([&] { return dark_between(c.y(0.5), c.x(0.0), c.x(1.0)) == 0; })) << "undo takes it away";
}

}  // namespace
}  // namespace quoril
