// The Open panel as a user types into it while the program is busy: the keys reach the panel
// together once the program goes on, and each must land where it was aimed.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

using test::eventually;
using test::run;

struct OpenPanelWindow : test::ProgramWindow {
  OpenPanelWindow() : ProgramWindow("quoril-open-panel-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
    start_with(std::nullopt);
  }
};

// Ctrl+L and the path right after it, typed while the program was stopped: the location field
// Ctrl+L shows takes the whole path, though it had no window yet when the keys arrived, and
// Return opens the document.
TEST_F(OpenPanelWindow, APathTypedRightAfterCtrlLWhileTheProgramIsBusyIsTakenWhole) {
  const auto document = folder.path / "typed while busy.quoril";
  test::write_solid_document(document, 256, 256, 0, 0, 255);
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  click(640, 700);  // the empty part of the Home screen takes the keyboard
  key("ctrl+o");
  const std::string panel = visible_panel("Open");
  ASSERT_FALSE(panel.empty()) << "the Open panel never appeared";
  ::kill(program->pid, SIGSTOP);
  run(display.name, "xdotool windowfocus --sync " + panel);
  run(display.name, "xdotool key ctrl+l");
  run(display.name, "xdotool type --delay 10 '" + document.string() + "'");
  ::kill(program->pid, SIGCONT);
  std::string field;
  ASSERT_TRUE(eventually([&] { return (field = file_panel_field()) == document.string(); }))
      << "the location field holds \"" << field << "\"";
  settle_file_panel();
  run(display.name, "xdotool key Return");
  EXPECT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 1000; })) << "the document never showed";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
