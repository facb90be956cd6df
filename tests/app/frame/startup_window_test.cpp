// The window as it starts, on a private virtual display: its fonts are baked behind its first
// frame in two steps (the glyphs of the interface's own texts, then all of them), and a
// window left alone still comes to draw every letter it shows. Set QUORIL_TEST_SHOTS to a
// folder to keep screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_window.h"
#include "ui/real_display.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quoril {
namespace {

using namespace std::chrono_literals;
using test::Program;
using test::run;

// The window's pixels as the display holds them (empty when it cannot be read).
std::vector<unsigned long> window_pixels(const std::string& display_name, const std::string& window) {
  std::vector<unsigned long> pixels;
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return pixels;
  XWindowAttributes a;
  if (XGetWindowAttributes(d, std::stoul(window), &a)) {
    if (XImage* image = XGetImage(d, std::stoul(window), 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return pixels;
}

struct StartupWindow : test::ProgramWindow {
  StartupWindow() : ProgramWindow("quoril-startup-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

// Home lists a work whose name has letters no interface text has ("Ł", "ź"). Left without
// input from its start, the window shows them as it does once the pointer has passed over it:
// before, the letters stayed the missing-glyph mark until the next input, when the whole
// atlas came after the window had gone idle.
TEST_F(StartupWindow, AWindowLeftAloneDrawsEveryLetterOfTheNamesItShows) {
  const auto work = folder.path / "Łódź.quoril";
  test::write_solid_document(work, 64, 64, 255, 0, 0);
  run(display.name, "xdotool mousemove 1590 990");  // off the window: no input reaches it
  program = std::make_unique<Program>(display.name, std::vector<std::string>{},
                                      std::vector<std::pair<std::string, std::string>>{},
                                      [&work](const std::filesystem::path& dir) {
                                        std::filesystem::create_directories(dir);
                                        std::ofstream(dir / "settings.toml", std::ios::binary)
                                            << "recent_files = [\"" << work.string() << "\"]\n";
                                      });
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  settle();
  std::this_thread::sleep_for(1500ms);
  settle();
  const std::vector<unsigned long> alone = window_pixels(display.name, window);
  shot("startup_left_alone");
  hover(640, 700);
  run(display.name, "xdotool mousemove 1590 990");
  settle();
  std::this_thread::sleep_for(300ms);
  settle();
  const std::vector<unsigned long> touched = window_pixels(display.name, window);
  shot("startup_after_the_pointer");
  ASSERT_FALSE(alone.empty());
  ASSERT_EQ(alone.size(), touched.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < alone.size(); ++i) differing += alone[i] != touched[i];
  EXPECT_EQ(differing, 0u) << "pixels the window drew only after input";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
