// A canvas too large to composite in one frame, as a user meets it: Create at 16384 x 16384
// shows the document at once and fills it in over the following frames, with the progress and
// a Cancel in the status bar; the window keeps drawing meanwhile, and Cancel closes the new
// document again (the Home screen returns). Set QUORIL_TEST_SHOTS to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::run;
using test::Screen;

struct LargeCanvasWindow : test::ProgramWindow {
  LargeCanvasWindow() : ProgramWindow("quoril-large-canvas-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
  // Types a number into the New Document field at this point (a double click edits it).
  void enter(int x, int y, const std::string& value) {
    run(display.name, "xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                          " click --repeat 2 1");
    settle();
    run(display.name, "xdotool key ctrl+a type " + value);
    key("Return");
  }
};

TEST_F(LargeCanvasWindow, ALargeCanvasFillsInWhileTheWindowDrawsAndCancelClosesIt) {
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  const int home = screen.count(255, 255, 255);  // white text and marks of the Home screen
  click(640, 700);  // the empty part of the Home screen takes the keyboard
  key("ctrl+n");
  enter(593, 314, "16384");
  enter(593, 340, "16384");
  shot("large_new_document");
  // From Create on, the window composites the canvas in every frame and never idles: each
  // step then waits for a frame drawn after it instead of for the program to go quiet.
  const auto while_filling = [&](const std::string& input) {
    run(display.name, "xdotool " + input);
    settle_or_drawing();
  };
  // Create, below the dialog's note about the canvas's memory.
  run(display.name, "xdotool mousemove --window " + window + " 787 586");
  settle();
  while_filling("click 1");
  while_filling("key Escape");  // "Not now" on the offer to record the new drawing as a timelapse
  // The document shows while its canvas is still being composited: some paper, not all of it
  // (the dialog's white swatch is far smaller).
  int first = 0;
  ASSERT_TRUE(eventually([&] {
    first = screen.count(255, 255, 255);
    return first > home + 500;
  })) << "the new canvas never began to show";
  shot("large_canvas_filling");
  // Frames keep arriving: more of the paper shows a little later.
  EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) > first + 300; }))
      << "the canvas stopped filling in (" << first << " white points)";
  // Cancel, at the right of the status bar's progress line, closes the unchanged document.
  while_filling("mousemove --window " + window + " 420 780");
  while_filling("click 1");
  EXPECT_TRUE(eventually([&] { return screen.count(255, 255, 255) < home + 100; })) << "Cancel left the canvas open";
  shot("large_canvas_cancelled");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
