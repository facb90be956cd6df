// The main status bar in the real window, on a private virtual display with synthetic input
// (xdotool): a status text too long for the room before the view controls ends with an
// ellipsis there, and the controls keep their place. Help > Quoril Manual (F1) says where the
// manual is, a long path; a stand-in browser that opens nothing answers it. Set
// QUORIL_TEST_SHOTS to a folder to keep screenshots.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "app/program_window.h"

// Xlib's macros clash with GoogleTest's names: included last.
#include "app/screen_sampler.h"

namespace quoril {
namespace {

// The status bar along the window's bottom: the room after the readout, where the notes show,
// and the view controls centred under the canvas (zoom, Fit, 100%, rotation).
constexpr std::array<int, 4> kNotes{170, 772, 170, 16};
constexpr std::array<int, 4> kViewControls{345, 772, 620, 16};

// Text on the bar's near-black, the quiet grey of an information line included.
bool text(int r, int g, int b) { return r + g + b > 200; }

struct StatusBarWindow : test::ProgramWindow {
  StatusBarWindow() : ProgramWindow("quoril-status-bar-window") {}
  void SetUp() override {
    if (!display.ok()) GTEST_SKIP() << "needs Xvfb and xdotool";
  }
};

TEST_F(StatusBarWindow, ALongStatusEndsBeforeTheViewControlsWhichKeepTheirPlace) {
  const auto doc = folder.path / "white.quoril";
  test::write_solid_document(doc, 256, 256, 255, 255, 255);
  // A browser that takes the page and opens nothing.
  const auto bin = folder.path / "bin";
  std::filesystem::create_directories(bin);
  {
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\ntouch '" << (folder.path / "opened").string() << "'\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  program = std::make_unique<test::Program>(
      display.name, std::vector<std::string>{doc.string()},
      std::vector<std::pair<std::string, std::string>>{{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
  window = program->window();
  ASSERT_FALSE(window.empty()) << "the main window never appeared";
  settle();
  test::Screen screen(display.name);
  ASSERT_NE(screen.display, nullptr);
  click(200, 650);  // the window takes the keyboard (a bare part of the tool settings)
  hover(640, 300);
  // The controls' face, as a list of their pixels.
  const auto controls = [&] {
    std::vector<unsigned long> face;
    if (XImage* image = XGetImage(screen.display, std::stoul(window), kViewControls[0], kViewControls[1],
                                  kViewControls[2], kViewControls[3], AllPlanes, ZPixmap)) {
      for (int y = 0; y < kViewControls[3]; ++y)
        for (int x = 0; x < kViewControls[2]; ++x) face.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
      XDestroyImage(image);
    }
    return face;
  };
  const auto notes_text = [&] { return test::count_window_points(screen.display, window, kNotes, text); };
  const auto face_before = controls();
  ASSERT_FALSE(face_before.empty());
  const int quiet = notes_text();

  key("F1");
  const bool shown = test::eventually([&] { return notes_text() > quiet + 10; });
  shot("status-bar-long-status");
  ASSERT_TRUE(shown) << "no status showed where the manual is: " << notes_text() << " text points against " << quiet
                     << (std::filesystem::exists(folder.path / "opened") ? "" : " (the manual was not opened)");
  EXPECT_TRUE(controls() == face_before) << "the view controls moved or were drawn over";
  EXPECT_EQ(program->terminate(), 0);
}

}  // namespace
}  // namespace quoril
