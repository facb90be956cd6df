// The pointer's shape in the real window on a private virtual display, read back from the X
// server (XFixes) as a user sees it: the tool's cursor over the canvas (the text I-beam, the
// crosshair, the move arrows and a transform corner's resize arrows, the hidden pointer under
// the brush ring), the open and closed
// hands while Space pans, the I-beam over a text field and the resize arrows over both dock
// splitters; in the Vector mode, the Selection tool's resize arrows on a selected shape's
// corners and edges and the move arrows inside it. Each expected shape is the one the X cursor theme gives the same cursor made on a
// window of the test's own, so the test holds whatever theme the machine has.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace quoril {
namespace {

// A point of the white document on the canvas, the palette's search field (Ctrl+K), the
// splitters between the canvas and the left and right docks, and the menu bar.
constexpr std::array<int, 2> kOnCanvas{646, 418};
constexpr std::array<int, 2> kPaletteField{600, 100};
constexpr std::array<int, 2> kLeftSplitter{356, 361};
constexpr std::array<int, 2> kRightSplitter{975, 361};
constexpr std::array<int, 2> kMenuBar{29, 14};
// The document's top corners on the canvas (the 256 x 256 document fitted to the view).
constexpr std::array<int, 2> kTopLeftCorner{370, 123};
constexpr std::array<int, 2> kTopRightCorner{950, 123};

struct CursorLook {
  std::string name;  // the theme's cursor name, empty for a picture of the program's own
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::uint64_t pixels = 0;  // a hash of the picture
  bool blank = false;        // every pixel transparent
  bool operator==(const CursorLook&) const = default;
};

std::string describe(const CursorLook& c) {
  return "\"" + c.name + "\" " + std::to_string(c.width) + "x" + std::to_string(c.height) + " hot " +
         std::to_string(c.xhot) + "," + std::to_string(c.yhot) + (c.blank ? " blank" : "");
}

CursorLook current_cursor(Display* d) {
  CursorLook look;
  XFixesCursorImage* image = XFixesGetCursorImage(d);
  if (!image) return look;
  look.name = image->name ? image->name : "";
  look.width = image->width;
  look.height = image->height;
  look.xhot = image->xhot;
  look.yhot = image->yhot;
  look.blank = true;
  std::uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < image->width * image->height; ++i) {
    const auto p = static_cast<std::uint32_t>(image->pixels[i]);
    if (p >> 24) look.blank = false;
    h = (h ^ p) * 1099511628211ull;
  }
  look.pixels = h;
  XFree(image);
  return look;
}

struct PointerCursorWindow : test::ProgramWindow {
  PointerCursorWindow() : ProgramWindow("quoril-pointer-cursor-window") {}
  Display* x = nullptr;
  Window own = 0;
  int event_base = 0, error_base = 0;

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    x = XOpenDisplay(display.name.c_str());
    if (!x || !XFixesQueryExtension(x, &event_base, &error_base)) GTEST_SKIP() << "needs the XFixes extension";
    // A window of the test's own in the root's corner, beside the program's window.
    XSetWindowAttributes a{};
    a.override_redirect = True;
    own = XCreateWindow(x, DefaultRootWindow(x), 1500, 900, 100, 100, 0, CopyFromParent, InputOutput,
                        CopyFromParent, CWOverrideRedirect, &a);
    XMapRaised(x, own);
    XSync(x, False);
  }
  void TearDown() override {
    if (x) XCloseDisplay(x);
  }
  // The look the theme gives a cursor-font shape, shown over the test's own window.
  CursorLook theme_cursor(unsigned shape) {
    const Cursor c = XCreateFontCursor(x, shape);
    XDefineCursor(x, own, c);
    XWarpPointer(x, None, own, 0, 0, 0, 0, 50, 50);
    XSync(x, False);
    CursorLook look;
    test::eventually([&] {
      look = current_cursor(x);
      return look.width > 0;
    });
    XUndefineCursor(x, own);
    XFreeCursor(x, c);
    return look;
  }
  // Waits until the pointer at a point of the program's window shows `expected`.
  bool shows_at(std::array<int, 2> at, const CursorLook& expected, CursorLook& seen) {
    hover(at[0], at[1]);
    return test::eventually([&] {
      seen = current_cursor(x);
      return seen == expected;
    });
  }
};

TEST_F(PointerCursorWindow, ThePointerTakesTheShapeOfTheToolAndOfTheControlUnderIt) {
  const auto path = folder.path / "white.quoril";
  test::write_solid_document(path, 256, 256, 255, 255, 255);
  const CursorLook arrow = theme_cursor(XC_left_ptr), text = theme_cursor(XC_xterm),
                   crosshair = theme_cursor(XC_tcross), move = theme_cursor(XC_fleur),
                   resize_we = theme_cursor(XC_sb_h_double_arrow);
  ASSERT_NE(arrow, text) << "the theme gives the arrow and the I-beam one look";
  start_with(path);
  CursorLook seen;

  // The Brush draws its ring at the pointer: the system pointer hides under it.
  hover(kOnCanvas[0], kOnCanvas[1]);
  EXPECT_TRUE(test::eventually([&] { return (seen = current_cursor(x)).blank; }))
      << "over the canvas with the Brush the pointer shows " << describe(seen);
  shot("pointer-brush");

  // Three tools, each with its own cursor over the canvas.
  const std::array<std::pair<const char*, const CursorLook*>, 3> tools{
      {{"t", &text}, {"m", &crosshair}, {"ctrl+t", &move}}};
  for (const auto& [key_name, expected] : tools) {
    key(key_name);
    EXPECT_TRUE(shows_at({kOnCanvas[0] + 4, kOnCanvas[1] + 4}, *expected, seen))
        << "tool key " << key_name << ": the pointer shows " << describe(seen) << ", not " << describe(*expected);
    shot(std::string("pointer-tool-") + key_name);
  }
  // Free Transform's corners: the resize arrows along each corner's direction.
  EXPECT_TRUE(shows_at(kTopLeftCorner, theme_cursor(XC_top_left_corner), seen))
      << "the transform box's top left corner shows " << describe(seen);
  EXPECT_TRUE(shows_at(kTopRightCorner, theme_cursor(XC_top_right_corner), seen))
      << "the transform box's top right corner shows " << describe(seen);
  key("Escape");

  // Space held: the open hand; dragging with it: the closed hand, another picture.
  test::run(display.name, "xdotool keydown space");
  hover(kOnCanvas[0], kOnCanvas[1]);
  CursorLook grab;
  EXPECT_TRUE(test::eventually([&] {
    grab = current_cursor(x);
    return !grab.blank && grab != move && grab != arrow;
  })) << "with Space held the pointer shows "
      << describe(grab);
  test::run(display.name, "xdotool mousedown 1 mousemove_relative 10 10 sleep 0.1 mousemove_relative 10 10");
  settle_or_drawing();
  EXPECT_TRUE(test::eventually([&] {
    seen = current_cursor(x);
    return !seen.blank && seen != grab && seen != move && seen != arrow;
  })) << "dragging with Space the pointer shows "
      << describe(seen) << ", the same as before the press";
  shot("pointer-space-drag");
  test::run(display.name, "xdotool mouseup 1 keyup space");
  settle();

  // The interface's own cursors: the resize arrows on both splitters, the I-beam over a field.
  EXPECT_TRUE(shows_at(kLeftSplitter, resize_we, seen)) << "the left splitter shows " << describe(seen);
  EXPECT_TRUE(shows_at(kRightSplitter, resize_we, seen)) << "the right splitter shows " << describe(seen);
  EXPECT_TRUE(shows_at(kMenuBar, arrow, seen)) << "the menu bar shows " << describe(seen);
  key("ctrl+k");
  EXPECT_TRUE(shows_at(kPaletteField, text, seen)) << "the palette's search field shows " << describe(seen);
  shot("pointer-text-field");
  key("Escape");
  EXPECT_EQ(program->terminate(), 0);
}

// The Selection tool over a selected rectangle in the Vector mode: resize arrows along each
// handle's direction on its corners and edges, the move arrows inside it, the arrow away
// from it.
TEST_F(PointerCursorWindow, TheSelectionToolsHandlesShowResizeArrows) {
  const auto path = folder.path / "white.quoril";
  test::write_solid_document(path, 256, 256, 255, 255, 255);
  const CursorLook arrow = theme_cursor(XC_left_ptr), move = theme_cursor(XC_fleur),
                   nw_se = theme_cursor(XC_top_left_corner), ne_sw = theme_cursor(XC_top_right_corner),
                   resize_we = theme_cursor(XC_sb_h_double_arrow), resize_ns = theme_cursor(XC_sb_v_double_arrow);
  start_with(path);
  click(1128, 14);  // the mode bar's Vector
  click(604, 486);  // for this document
  key("m");
  drag(300, 300, 500, 500);
  key("v");
  click(400, 400);
  shot("pointer-selection-box");
  CursorLook seen;
  const struct {
    std::array<int, 2> at;
    const CursorLook* look;
    const char* where;
  } cases[] = {
      {{300, 300}, &nw_se, "the top left corner"},   {{500, 300}, &ne_sw, "the top right corner"},
      {{500, 500}, &nw_se, "the bottom right corner"}, {{500, 400}, &resize_we, "the right edge"},
      {{400, 500}, &resize_ns, "the bottom edge"},    {{400, 420}, &move, "the inside"},
      {{250, 650}, &arrow, "the page away from the shape"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(shows_at(c.at, *c.look, seen)) << c.where << " shows " << describe(seen) << ", not " << describe(*c.look);
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
