// A stroke begun as the window gets the keyboard back, as a user meets it after a file
// panel: the panel closes, the program is busy (here: stopped) while the desktop gives the
// window the keyboard again and the user's stroke begins, so the program reads the focus and
// the press together. The stroke paints, and one undo takes it back. Set QUORIL_TEST_SHOTS to keep
// screenshots.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;
namespace fs = std::filesystem;

struct FocusStrokeWindow : test::ProgramWindow {
  FocusStrokeWindow() : ProgramWindow("quoril-focus-stroke-window") {}
  // The window's title as the program set it; a bullet marks unsaved changes.
  bool unsaved() {
    return test::run(display.name, "xdotool getwindowname " + window).find("\u2022") != std::string::npos;
  }
  // The black stroke's pixels on the red canvas, along its middle (clear of the brush ring
  // at its end).
  int stroke_pixels() { return test::dark_pixels_in(display.name, window, 560, 385, 120, 65); }
};

TEST_F(FocusStrokeWindow, AStrokeBegunAsTheKeyboardComesBackAfterThePanelPaints) {
  if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  const fs::path document = folder.path / "sketch.quoril";
  const fs::path copy = folder.path / "sketch copy.quoril";
  test::write_solid_document(document, 512, 512, 220, 30, 30);
  start_with(document);
  key("ctrl+shift+s");
  ASSERT_TRUE(answer_file_panel("Save As", copy)) << "Save As opened no panel";
  ASSERT_TRUE(eventually([&] { return fs::exists(copy) && !unsaved(); })) << "the copy was never saved";
  shot("focus_stroke_after_panel");

  ::kill(program->pid, SIGSTOP);
  test::run(display.name, "xdotool windowfocus --sync " + window);
  test::run(display.name, drag_command(520, 380, 760, 460));
  ::kill(program->pid, SIGCONT);
  settle();
  EXPECT_TRUE(eventually([&] { return unsaved(); })) << "the stroke begun with the focus painted nothing";
  shot("focus_stroke_painted");
  EXPECT_TRUE(eventually([&] { return stroke_pixels() > 200; })) << "the stroke shows on no canvas pixel";
  key("ctrl+z");
  shot("focus_stroke_undone");
  EXPECT_TRUE(eventually([&] { return stroke_pixels() == 0; })) << "one undo did not take the stroke back";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
