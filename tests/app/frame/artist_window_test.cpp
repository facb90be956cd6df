// What a new user meets in the real window, on a private virtual display with synthetic input
// (xdotool): a modal dialog holds the pointer away from the canvas, two open documents show
// a tab each and a click on a tab switches to it, the command palette finds adjustments and
// filters by their menu names, and Ctrl+= zooms in. The canvas is read back from the screen.
// Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"
#include "ui/window_layout.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;
using test::Screen;

struct ArtistWindow : test::ProgramWindow {
  ArtistWindow() : ProgramWindow("quoril-artist-window") {}

  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
  // Starts on a blue 256 x 256 document, waits for it and gives the window the keyboard with
  // a click on a panel (a click on the canvas would paint).
  void start_blue(Screen& screen) {
    const auto path = folder.path / "blue.quoril";
    test::write_solid_document(path, 256, 256, 0, 0, 255);
    start_with(path);
    ASSERT_NE(screen.display, nullptr);
    ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 1000; })) << "the blue canvas shows";
    click(200, 450);
  }
  std::string title() {
    std::string t = run(display.name, "xdotool getwindowname " + window);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
  }
};

// A press and drag on a modal's backdrop, with the Fill Bucket as the tool, reaches neither
// the canvas nor the dialog, and New Document stays up; a click below the dialog closes it as
// its Cancel does, and the canvas is as it was.
TEST_F(ArtistWindow, ADragOnAModalsBackdropLeavesTheDocumentUnchanged) {
  Screen screen(display.name);
  start_blue(screen);
  if (HasFatalFailure()) return;
  key("shift+g");   // the Fill Bucket: one click that leaked through would fill the whole layer
  const int blue = screen.count(0, 0, 255);
  key("ctrl+n");
  // The backdrop dims the canvas: its blue no longer matches.
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) < blue / 4; })) << "the New Document dialog opens";
  shot("modal_up");
  drag(420, 130, 900, 150);  // across the canvas, above the dialog
  std::this_thread::sleep_for(500ms);
  shot("modal_after_backdrop_drag");
  ASSERT_LT(screen.count(0, 0, 255), blue / 4) << "the drag closed the dialog";
  click(500, 700);  // a click below it
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > blue - 40; })) << "the click closes the dialog";
  shot("modal_closed");
  std::this_thread::sleep_for(500ms);
  EXPECT_NEAR(screen.count(0, 0, 255), blue, 40) << "nothing was painted or filled by the click";
  EXPECT_EQ(program->terminate(), 0);
}

// The "Record a timelapse?" prompt a new canvas shows: a drag on its dimmed backdrop leaves
// it up and paints nothing, so the click on "Not now" that follows reaches the button, not
// the blank canvas beneath it.
TEST_F(ArtistWindow, ADragOnTheTimelapsePromptsBackdropThenNotNowPaintsNothing) {
  Screen screen(display.name);
  start_blue(screen);
  if (HasFatalFailure()) return;
  key("ctrl+n");
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) < 1000; })) << "the New Document dialog opens";
  click(787, 570);  // Create: a white 2048 x 2048 canvas shown at about 29%
  // The page of the new canvas lies between x 368 and 952, y 137 and 721 (under the tab
  // strip of the two documents); the prompt's backdrop dims its white.
  const auto page_white = [&] { return screen.count(255, 255, 255); };
  ASSERT_TRUE(eventually([&] { return screen.count(215, 215, 215) > 2000 && page_white() < 500; }))
      << "the timelapse prompt dims the new canvas";
  shot("timelapse_prompt_up");
  drag(390, 140, 395, 680);  // down the page, left of the dialog
  std::this_thread::sleep_for(500ms);
  shot("timelapse_prompt_after_backdrop_drag");
  ASSERT_LT(page_white(), 500) << "the drag on the backdrop closed the prompt";
  click(740, 601);  // "Not now"
  hover(1100, 300);  // the brush outline away from the page
  ASSERT_TRUE(eventually([&] { return page_white() > 15000; })) << "Not now closes the prompt";
  std::this_thread::sleep_for(300ms);
  shot("timelapse_prompt_closed");
  EXPECT_EQ(test::dark_pixels_in(display.name, window, 380, 150, 560, 560), 0) << "something was painted on the page";
  EXPECT_EQ(program->terminate(), 0);
}

// Two documents show a strip with two tabs; a click on the first tab brings its document back.
TEST_F(ArtistWindow, TwoDocumentsShowTwoNamedTabs) {
  const auto blue = folder.path / "blue.quoril";
  const auto red = folder.path / "red.quoril";
  test::write_solid_document(blue, 256, 256, 0, 0, 255);
  test::write_solid_document(red, 256, 256, 255, 0, 0);
  program = std::make_unique<test::Program>(display.name, std::vector<std::string>{blue.string(), red.string()});
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  settle();
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(255, 0, 0) > 1000; })) << "the second document shows";
  ASSERT_TRUE(eventually([&] { return title().find("(2/2)") != std::string::npos; })) << title();
  shot("two_tabs");
  const auto tabs = test::document_tab_row();
  ASSERT_TRUE(tabs);
  const UiRect row = *tabs;
  click(static_cast<int>(row.min.x + 24), static_cast<int>(row.center().y));
  EXPECT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 1000 && screen.count(255, 0, 0) < 100; }))
      << "the first document is back";
  EXPECT_NE(title().find("blue"), std::string::npos) << title();
  EXPECT_NE(title().find("(1/2)"), std::string::npos) << title();
  shot("first_tab");
  EXPECT_EQ(program->terminate(), 0);
}

// The palette finds the adjustments and filters by their menu names and runs the first row
// that can run: "invert" opens Invert, whose preview turns the blue canvas yellow.
TEST_F(ArtistWindow, ThePaletteFindsAdjustmentsAndFiltersByName) {
  Screen screen(display.name);
  start_blue(screen);
  if (HasFatalFailure()) return;
  for (const char* query : {"gaussian", "levels", "hue/saturation", "curves"}) {
    key("ctrl+k");
    run(display.name, std::string("xdotool type --delay 60 '") + query + "'");
    std::this_thread::sleep_for(500ms);
    shot(std::string("palette_") + (query[0] == 'h' ? "hue" : query));
    key("Escape");
  }
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 invert");
  std::this_thread::sleep_for(500ms);
  key("Return");
  EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 0) > 1000; })) << "the Invert preview shows";
  shot("invert_preview");
  EXPECT_EQ(program->terminate(), 0);
}

// Ctrl+= zooms in: the canvas grows over the backdrop beside it.
TEST_F(ArtistWindow, ControlEqualsZoomsIn) {
  Screen screen(display.name);
  start_blue(screen);
  if (HasFatalFailure()) return;
  shot("zoom_before");
  const int before = screen.count(0, 0, 255);
  key("ctrl+equal");
  EXPECT_TRUE(eventually([&] { return screen.count(0, 0, 255) > before + 500; })) << "the canvas grows";
  shot("zoom_after_ctrl_equal");
  const int zoomed = screen.count(0, 0, 255);
  key("ctrl+minus");
  EXPECT_TRUE(eventually([&] { return screen.count(0, 0, 255) < zoomed - 500; })) << "and shrinks again";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// The first window row, from the top, that shows the blue canvas; -1 when none does.
int first_blue_row(test::Screen& screen, const std::string& window) {
  for (int y = 0; y < 800; ++y) {
    const int n = test::count_window_points(screen.display, window, {200, y, 800, 1}, [](int r, int g, int b) {
      return r < 24 && g < 24 && b > 230;
    });
    if (n > 0) return y;
  }
  return -1;
}

// Canvas Focus hides the mode bar with its menus, so the canvas moves up into its place;
// Escape brings the bar back and the canvas returns to where it was.
TEST_F(ArtistWindow, CanvasFocusHidesTheModeBarAndEscapeBringsItBack) {
  Screen screen(display.name);
  start_blue(screen);
  if (HasFatalFailure()) return;
  const int top = first_blue_row(screen, window);
  ASSERT_GT(top, 0) << "the canvas shows";
  shot("focus_before");
  key("ctrl+k");
  run(display.name, "xdotool type --delay 60 'canvas focus'");
  std::this_thread::sleep_for(500ms);
  key("Return");
  EXPECT_TRUE(eventually([&] { return first_blue_row(screen, window) < top - 8; })) << "the canvas moves up";
  shot("focus_on");
  key("Escape");
  EXPECT_TRUE(eventually([&] { return first_blue_row(screen, window) == top; })) << "the bar is back";
  shot("focus_off");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril

namespace quoril {
namespace {

// A backup left by a session that ended without quitting is offered at start-up in the
// program's own dialog, inside the window; Return restores it as an unsaved document.
TEST_F(ArtistWindow, TheRecoveryPromptShowsInTheWindowAndRestoresTheBackup) {
  program = std::make_unique<test::Program>(display.name, std::vector<std::string>{},
                                            std::vector<std::pair<std::string, std::string>>{},
                                            [](const std::filesystem::path& settings) {
                                              std::filesystem::create_directories(settings / "autosave");
                                              test::write_solid_document(settings / "autosave" / "tab3-999-dead-0.morvinel",
                                                                         256, 256, 255, 0, 0);
                                            });
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  settle();
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  std::this_thread::sleep_for(1s);
  shot("recovery_prompt");
  EXPECT_TRUE(run(display.name, "xdotool search --onlyvisible --name '^Recover unsaved work[?]$'").empty())
      << "no separate message box window";
  EXPECT_LT(screen.count(255, 0, 0), 100) << "nothing is reopened before the choice";
  click(200, 450);  // a click beside the prompt leaves it up
  std::this_thread::sleep_for(300ms);
  EXPECT_LT(screen.count(255, 0, 0), 100) << "still waiting for the choice";
  key("Return");
  EXPECT_TRUE(eventually([&] { return screen.count(255, 0, 0) > 1000; })) << "the backup opens";
  shot("recovery_restored");
  EXPECT_NE(title().find("Recovered"), std::string::npos) << title();
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
