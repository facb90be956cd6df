// A click that closes an open menu, in the real window on a private virtual display with
// synthetic input (xdotool): pressed on the canvas with the Brush, it only closes the menu:
// no paint shows and the document stays unchanged (no undo step, no unsaved mark); the next
// click paints as ever. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

// The tool strip's Brush, the menu bar's Help menu, and a point of the white document on
// the canvas beside the menu; the patch of the canvas round that point, and a resting place
// for the pointer on the strip (the brush outline at the pointer is no paint).
constexpr std::array<int, 2> kBrushButton{21, 90};
constexpr std::array<int, 2> kHelpMenu{325, 14};
constexpr std::array<int, 2> kOnCanvas{666, 300};
constexpr std::array<int, 4> kCanvasPatch{636, 270, 60, 60};
constexpr std::array<int, 2> kRest{21, 300};
// The View menu, its Show entry and that submenu's Grid toggle.
constexpr std::array<int, 2> kViewMenu{251, 14};
constexpr std::array<int, 2> kShowEntry{280, 150};
constexpr std::array<int, 2> kGridToggle{480, 154};

bool painted(int r, int g, int b) { return r < 200 || g < 200 || b < 200; }

struct MenuDismissWindow : test::ProgramWindow {
  MenuDismissWindow() : ProgramWindow("quoril-menu-dismiss-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  int painted_points(test::Screen& screen) {
    return test::count_window_points(screen.display, window, kCanvasPatch, painted);
  }
  bool unsaved() { return test::run(display.name, "xdotool getwindowname " + window).find("\u2022") != std::string::npos; }
};

TEST_F(MenuDismissWindow, AClickThatClosesAMenuOverTheCanvasNeverPaints) {
  const auto path = folder.path / "white.quoril";
  test::write_solid_document(path, 256, 256, 255, 255, 255);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  start_with(path);
  click(kBrushButton[0], kBrushButton[1]);
  hover(kRest[0], kRest[1]);
  ASSERT_TRUE(test::eventually([&] { return painted_points(screen) == 0; })) << "the white document shows";
  ASSERT_FALSE(unsaved());

  click(kHelpMenu[0], kHelpMenu[1]);
  settle_or_drawing();
  shot("menu-dismiss-open");
  click(kOnCanvas[0], kOnCanvas[1]);
  hover(kRest[0], kRest[1]);
  settle_or_drawing();
  shot("menu-dismiss-closed");
  EXPECT_EQ(painted_points(screen), 0) << "the click that closed the menu painted";
  EXPECT_FALSE(unsaved()) << "the click that closed the menu changed the document";

  // With no menu open the same click paints: the checks above see paint where there is some.
  click(kOnCanvas[0], kOnCanvas[1]);
  hover(kRest[0], kRest[1]);
  shot("menu-dismiss-painted");
  EXPECT_TRUE(test::eventually([&] { return painted_points(screen) > 0; })) << "a click on the canvas paints";
  EXPECT_TRUE(test::eventually([&] { return unsaved(); }));
  EXPECT_EQ(program->terminate(), 0);
}

// A toggle in the View menu's Show submenu leaves the menu open for the next one; Escape then
// closes the menu, not only the submenu: the panel under the menu shows again.
TEST_F(MenuDismissWindow, EscapeClosesTheViewMenuAfterAToggle) {
  const auto path = folder.path / "white.quoril";
  test::write_solid_document(path, 256, 256, 255, 255, 255);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  start_with(path);
  hover(kRest[0], kRest[1]);
  // Under the View menu's lower entries: the tool settings panel, clear of the canvas.
  const std::array<int, 4> under_menu{240, 200, 110, 60};
  const auto look = [&] {
    return test::count_window_points(screen.display, window, under_menu, [](int r, int g, int b) { return r + g + b > 60; });
  };
  const int plain = look();
  click(kViewMenu[0], kViewMenu[1]);
  hover(kShowEntry[0], kShowEntry[1]);
  hover(kShowEntry[0] + 50, kShowEntry[1]);
  click(kGridToggle[0], kGridToggle[1]);
  shot("view-menu-toggled");
  ASSERT_GT(std::abs(look() - plain), 100) << "the View menu shows over the panel";
  key("Escape");
  shot("view-menu-escape");
  EXPECT_TRUE(test::eventually([&] { return std::abs(look() - plain) < 20; }))
      << "the View menu stayed open after Escape: " << look() << " light points against " << plain;
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
