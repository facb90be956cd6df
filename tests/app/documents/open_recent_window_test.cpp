// Open Recent as a user meets it in the real window: a document opened through the Open
// panel joins the recent list, and choosing the earlier one from File > Open Recent shows it
// again. Set QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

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

struct OpenRecentWindow : test::ProgramWindow {
  OpenRecentWindow() : ProgramWindow("quoril-open-recent-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

TEST_F(OpenRecentWindow, AnOpenedDocumentIsListedAndTheEarlierOneReopensFromTheList) {
  const auto red = folder.path / "red.quoril";
  const auto blue = folder.path / "blue.quoril";
  test::write_solid_document(red, 256, 256, 255, 0, 0);
  test::write_solid_document(blue, 256, 256, 0, 0, 255);
  start_with(red);
  Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  ASSERT_TRUE(eventually([&] { return screen.count(255, 0, 0) > 1000; })) << "the red document shows";

  // Ctrl+O: the Open panel, a window of its own (no window manager focuses it).
  click(640, 60);
  key("ctrl+o");
  ASSERT_TRUE(answer_file_panel("Open", blue)) << "the Open panel never appeared";
  ASSERT_TRUE(eventually([&] { return screen.count(0, 0, 255) > 1000; })) << "the blue document shows";
  std::this_thread::sleep_for(500ms);

  // File > Open Recent lists blue, then red: the second entry is the red document.
  click(28, 14);
  run(display.name, "xdotool mousemove --window " + window + " 65 114");
  std::this_thread::sleep_for(600ms);
  shot("open_recent_menu");
  click(220, 132);
  EXPECT_TRUE(eventually([&] { return screen.count(255, 0, 0) > 1000 && screen.count(0, 0, 255) < 100; }))
      << "choosing red.quoril from Open Recent shows it again";
  shot("open_recent_chosen");
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
